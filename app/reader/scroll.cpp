// Moving the reading position: restores after a re-layout, jumps (with the
// rule that shows a verse with the start of its paragraph), the wheel and
// keyboard easing, the scroll bar, continuous scrolling across chapters and
// the flash on the verse jumped to.

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "app/reader/reader.h"
#include "app/ui/colour.h"

namespace tolvane::reader {
namespace {

// Reduces several kinds of movement to one position: `top`, a chapter, and `offset`, points from
// the start of that chapter's layout. step_jumps sets the position outright, step_scroll then
// moves it by the frame's distance and brings it back into range, and paint_scroll_bar only reads
// it. Layouts come through the LayoutOf callback, which may return null, so a position can stand
// in a chapter that has no layout yet. Wheel movement waits in `wheel_pending` and eased movement
// in `scroll_pending`; each gives up a share per call until the rest is small enough to take
// whole.
constexpr float WHEEL_POINTS_PER_LINE = 50;
constexpr double FLASH_FULL = 0.8, FLASH_FADE = 1.4;
// A share per frame, not per second: 100 pending points move 28 in the first frame and leave 72.
constexpr float EASE_SHARE = 0.28f;
constexpr float THUMB_MIN = 36;

// The first anchor of column 0 at or after the verse, else column 0's last.
const layout::VerseAnchor* anchor_for(const layout::ChapterLayout* layout, std::uint8_t verse) {
  if (layout == nullptr) return nullptr;
  const layout::VerseAnchor* last = nullptr;
  for (const layout::VerseAnchor& a : layout->anchors) {
    if (a.column != 0) continue;
    if (a.number >= verse) return &a;
    last = &a;
  }
  return last;
}

// Tells a chapter whose verses are laid out from one with no layout or none in column 0;
// step_jumps keeps a jump waiting on this.
bool has_anchor(const layout::ChapterLayout* layout) {
  if (layout == nullptr) return false;
  return std::any_of(layout->anchors.begin(), layout->anchors.end(),
                     [](const layout::VerseAnchor& a) { return a.column == 0; });
}

float height_of(const layout::SharedLayout& layout) { return layout ? layout->height : 0.0f; }

// The next verse of column 0 below this one.
const layout::VerseAnchor* next_of_column(const layout::ChapterLayout& layout, const layout::VerseAnchor& a) {
  // `a` must be an element of layout.anchors itself, not a copy, because the search walks on from
  // its address. Anchors at the same height are passed over, so an extent that ends at the next
  // one is never empty.
  for (const layout::VerseAnchor* next = &a + 1; next < layout.anchors.data() + layout.anchors.size(); ++next)
    if (next->column == 0 && next->top > a.top) return next;
  return nullptr;
}

}  // namespace

float extent_end(const layout::ChapterLayout& layout, const layout::VerseAnchor& a) {
  const layout::VerseAnchor* next = next_of_column(layout, a);
  return next != nullptr ? next->top : a.bottom;
}

float text_end(const layout::ChapterLayout& layout, const layout::VerseAnchor& a) {
  // With a paragraph bottom at 180, a next verse at 130 gives 130, while one at 200, after a gap,
  // gives 180.
  return std::min(a.bottom, extent_end(layout, a));
}

namespace {

}  // namespace

ui::Colour flash_colour(const theme::Palette& palette, float strength) {
  const float k = std::isfinite(strength) ? std::clamp(strength, 0.0f, 1.0f) : 0.0f;
  auto one = [k](std::uint8_t v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v * k), 0l, 255l));
  };
  const ui::Colour c = palette.accent_soft;
  return {one(c.r), one(c.g), one(c.b), one(c.a)};
}

// --- jumps ---------------------------------------------------------------------

std::optional<Reader::Restore> Reader::restore_point(const layout::ChapterLayout& layout, books::ChapterIdx chapter,
                                                      float offset) {
  const layout::VerseAnchor* a = layout.verse_at_y(offset);
  // Written as a negation so that a NaN offset also gives no restore point.
  if (a == nullptr || !(offset >= a->top)) return std::nullopt;
  const layout::VerseAnchor* next = next_of_column(layout, *a);
  // In the gap below a paragraph's last verse the top of the view shows the
  // next verse first: a jump leaves the view there, half a line above the
  // paragraph it shows.
  if (next != nullptr && offset >= a->bottom) return Restore{chapter, next->number, 0};
  const float end = next != nullptr ? next->top : a->bottom;
  // An extent from 100 to 180 with the view at 120 gives 0.25. The floor of 1 avoids dividing by
  // zero.
  const float fraction = (offset - a->top) / std::max(end - a->top, 1.0f);
  return Restore{chapter, a->number, std::clamp(fraction, 0.0f, 1.0f)};
}

// The order matters: a restore is applied first, so a jump in the same frame overrides it. A
// deferred jump is taken up only when no new one is set, and a new one replaces it.
void Reader::step_jumps(const LayoutOf& layout_of, double now) {
  if (restore) {
    const Restore r = *restore;
    // Cleared before the layout is asked for, so a restore gets one try; without an anchor the
    // position stays as it was.
    restore.reset();
    const layout::SharedLayout l = layout_of(r.chapter);
    if (const layout::VerseAnchor* a = anchor_for(l.get(), r.verse)) {
      const float fraction = std::isfinite(r.fraction) ? std::clamp(r.fraction, 0.0f, 1.0f) : 0.0f;
      // The inverse of restore_point: fraction 0.25 in an extent that now runs from 150 to 270
      // gives 180, the same place in the verse after the text was laid out anew.
      offset = a->top + fraction * (extent_end(*l, *a) - a->top);
      top = r.chapter;
    }
  }

  if (!jump && deferred) {
    if (!has_anchor(layout_of(deferred->chapter).get())) return;
    jump = deferred;
    deferred.reset();
  }

  if (!jump) return;
  const Jump j = *jump;
  jump.reset();
  const layout::SharedLayout l = layout_of(j.chapter);
  // Verse 1 never waits, since it goes to offset 0 and needs no anchor.
  const bool waits = !has_anchor(l.get()) && j.verse >= 2;
  deferred = waits ? std::optional<Jump>(j) : std::nullopt;

  float y_offset = 0;
  if (j.verse >= 2) {
    if (const layout::VerseAnchor* a = anchor_for(l.get(), j.verse)) {
      const float y = a->top;
      // Leaves 2.2 text sizes above the verse unless its paragraph's start is close enough. With
      // size 19 and the verse at 1000 this is 958.2.
      y_offset = y - 2.2f * size;
      // The block where the verse starts: when the verse sits near the top
      // of its paragraph, show the paragraph from its start.
      for (auto b = l->blocks.rbegin(); b != l->blocks.rend(); ++b) {
        // Going backwards, the first match is the last block of column 0 that starts at or above
        // the verse, with a point of tolerance.
        if (b->column != 0 || b->y > y + 1) continue;
        const float p = b->y - 0.5f * size;
        // With a viewport of 800 the limit is 280: for a verse at 1000, a block at 800 gives p =
        // 790.5, 209.5 above, and is used; one at 700 is 309.5 above and is not.
        if (y - p < 0.35f * viewport_height) y_offset = p;
        break;
      }
      y_offset = std::max(y_offset, 0.0f);
    }
  }
  // A waiting jump also moves here, to the chapter's start, and is run again once the anchors
  // exist.
  offset = y_offset;
  top = j.chapter;
  // A jump that waits for its chapter flashes when it lands.
  if (j.flash && !waits)
    flash = Flash{books::VerseRef{j.chapter.book(), j.chapter.chapter(), j.verse}, now};
}

// --- scrolling -------------------------------------------------------------------

float Reader::smooth_wheel(float lines, double dt) {
  // Lines towards the top are points upwards: negative in "down positive".
  wheel_pending -= lines * WHEEL_POINTS_PER_LINE;
  if (!std::isfinite(wheel_pending)) wheel_pending = 0;
  const double t = std::isfinite(dt) ? std::clamp(dt, 0.0, 0.1) : 0.0;
  // Nine tenths of the movement goes in 0.1 s whatever the frame rate: a 0.05 s frame leaves about
  // 0.316 of it, and two leave 0.1. Longer frames count as 0.1 s.
  const float share = static_cast<float>(1.0 - std::pow(0.1, t / 0.1));
  float take = wheel_pending * share;
  // The share alone would never reach zero, so a remainder under half a point is taken at once.
  if (std::abs(wheel_pending - take) < 0.5f) take = wheel_pending;
  wheel_pending -= take;
  return take;
}

float Reader::smooth_wheel_pixels(float lines, double dt, float pixels_per_point) {
  const float take = smooth_wheel(lines, dt);
  if (!(pixels_per_point > 0) || take == 0) return take;
  // What was still to come before this frame's share.
  const float left = wheel_pending + take;
  // At least a pixel while one is left; less than one comes whole.
  float pixels = std::trunc(take * pixels_per_point);
  // Without this a slow tail would stall. At 1.25 pixels per point, a take of 0.6 is 0.75 pixel
  // and truncates to 0, but with 2 points left one pixel (0.8 point) still moves.
  if (pixels == 0 && std::abs(left * pixels_per_point) >= 1) pixels = std::copysign(1.0f, take);
  if (pixels == 0) {
    wheel_pending = 0;
    return left;
  }
  const float whole = pixels / pixels_per_point;
  // Replaces the remainder smooth_wheel left, so that what is returned and what is kept still add
  // up to `left`.
  wheel_pending = left - whole;
  return whole;
}

bool Reader::step_scroll(const ScrollFrame& frame, const LayoutOf& layout_of) {
  bool more = false;
  float d = frame.hovered ? frame.wheel : 0.0f;

  if (std::abs(scroll_pending) > 0.5f) {
    float step = EASE_SHARE * scroll_pending;
    // Below about 1.8 pending points the step would be under half a point, so the rest goes in one
    // step.
    if (std::abs(step) < 0.5f) step = scroll_pending;
    d += step;
    scroll_pending -= step;
    more = true;
  } else {
    scroll_pending = 0;
  }

  if (frame.bar_pointer_y) {
    const float span = frame.track_bottom - frame.track_top;
    const float raw = span > 0 ? (*frame.bar_pointer_y - frame.track_top) / span : 0.0f;
    // Staying below 1 keeps the track's end inside the last chapter: 0.9999 × 1189 is about
    // 1188.9, which floors to 1188.
    const float f = std::isfinite(raw) ? std::clamp(raw, 0.0f, 0.9999f) : 0.0f;
    if (continuous) {
      // Each chapter has an equal part of the track whatever its length: f = 0.5 gives 594.5,
      // halfway down chapter index 594.
      const float x = f * CHAPTERS;
      const float whole = std::floor(x);
      top = books::ChapterIdx(static_cast<std::uint16_t>(std::min<float>(whole, LAST_CHAPTER)));
      offset = (x - whole) * height_of(layout_of(top));
    } else {
      offset = f * std::max(height_of(layout_of(top)) + text_top - viewport_height, 0.0f);
    }
    // The bar sets the position outright, so easing, a waiting jump and this frame's wheel
    // movement must not move it again.
    scroll_pending = 0;
    deferred.reset();
    d = 0;
  }

  offset += d;
  if (d != 0) {
    // Otherwise a chapter arriving late would pull the view away from where the reader has
    // scrolled.
    deferred.reset();
    last_scroll = frame.now;
  }

  if (continuous) {
    // One count for both loops, which bounds the layouts asked for in a frame even when a fast
    // scroll crosses many short chapters.
    int moves = 0;
    layout::SharedLayout l = layout_of(top);
    while (offset < 0 && moves < MAX_NORMALISE_MOVES) {
      if (top.value == 0) {
        offset = 0;
        scroll_pending = 0;
        break;
      }
      layout::SharedLayout above = layout_of(books::ChapterIdx(static_cast<std::uint16_t>(top.value - 1)));
      // `top` changes only once the neighbour's layout is there. Until then the offset stays
      // negative and the next frame tries again.
      if (!above) break;
      top = books::ChapterIdx(static_cast<std::uint16_t>(top.value - 1));
      // Keeps the same text in view: offset -30 under a chapter 800 high becomes 770 in that
      // chapter.
      offset += above->height;
      l = std::move(above);
      ++moves;
    }
    while (l && offset >= l->height && top.value < LAST_CHAPTER && moves < MAX_NORMALISE_MOVES) {
      layout::SharedLayout below = layout_of(books::ChapterIdx(static_cast<std::uint16_t>(top.value + 1)));
      if (!below) break;
      // Uses the height of the chapter being left, so it must come before `l` is replaced: 950 in
      // a chapter 900 high becomes 50 in the next.
      offset -= l->height;
      top = books::ChapterIdx(static_cast<std::uint16_t>(top.value + 1));
      l = std::move(below);
      ++moves;
    }
    if (top.value == LAST_CHAPTER && l) {
      // The last chapter may scroll until its end reaches half a viewport below the view's top:
      // height 1000 and viewport 800 give 600.
      const float limit = std::max(l->height - 0.5f * viewport_height, 0.0f);
      if (offset > limit) {
        offset = limit;
        scroll_pending = 0;
      }
    }
  } else if (layout::SharedLayout l = layout_of(top)) {
    // The layout starts text_top below the view's top, so that much is added to the range: 1000 +
    // 76 - 800 = 276. A chapter that fits stays at 0.
    const float clamped = std::min(std::max(offset, 0.0f), std::max(l->height + text_top - viewport_height, 0.0f));
    if (clamped != offset) {
      offset = clamped;
      scroll_pending = 0;
    }
  }
  return more;
}

float Reader::step_flash(double now) {
  if (!flash) return 0;
  const double e = now - flash->start;
  if (e > FLASH_FULL + FLASH_FADE) {
    flash.reset();
    return 0;
  }
  // Full for 0.8 s, then a straight fade over 1.4 s: at 1.5 s the strength is 0.5.
  return static_cast<float>(std::max(1.0 - std::max(e - FLASH_FULL, 0.0) / FLASH_FADE, 0.0));
}

// --- the scroll bar ------------------------------------------------------------------

ui::Rect Reader::bar_track(const ui::Rect& area, float inset) {
  return {{area.max.x - 12, area.min.y + inset + 4}, {area.max.x - 2, area.max.y - 4}};
}

void Reader::paint_scroll_bar(ui::Ui& ui, const ui::Response& bar, const ShowInput& input,
                              const theme::Palette& palette) {
  ui::Interaction& ia = ui.interaction();
  const double now = ui.time();
  const bool active = bar.hovered || bar.dragged;
  const bool recent = now - last_scroll < 1.0;
  const float t = ia.animate_bool(ui::Id("reader-scroller"), recent || active, 0.2f);
  // The fade after the last scroll needs frames even without input.
  if (recent) ia.request_repaint_after(0.25);
  if (t <= 0) return;

  const ui::Painter& painter = ui.painter();
  const ui::Rect track = bar.rect;
  const float track_h = track.height();
  if (active) painter.rect_filled(track.expand(1), 6, ui::fade(palette.fill, 0.8f));

  float h = 1;
  // Looks only in the cache, so painting never builds a layout; the height of 1 stands in to keep
  // the divisions below valid.
  if (auto it = cache.find(top); it != cache.end() && it->second.layout)
    h = std::max(it->second.layout->height, 1.0f);

  float length, p;
  if (continuous) {
    length = THUMB_MIN;
    // Mirrors the mapping in step_scroll: halfway down chapter index 594 gives 594.5 / 1189 = 0.5.
    p = (static_cast<float>(top.value) + std::clamp(offset / h, 0.0f, 1.0f)) / CHAPTERS;
  } else {
    const float content = h + text_top;
    const float range = std::max(content - viewport_height, 0.0f);
    if (range <= 0) return;
    // The thumb shows the visible share of the content: viewport 800 of 1600 on a track of 700
    // gives 350, and never less than THUMB_MIN.
    length = std::max(std::clamp(viewport_height / content, 0.0f, 1.0f) * track_h, THUMB_MIN);
    p = std::clamp(offset / range, 0.0f, 1.0f);
  }
  // The thumb's own length is taken off its travel, so at p = 1 it ends exactly at the track's
  // bottom.
  const float thumb_top = track.min.y + (track_h - length) * p;
  const ui::Rect thumb{{track.min.x + 2, thumb_top}, {track.max.x - 2, thumb_top + length}};
  painter.rect_filled(thumb, 4, active ? palette.ink_2 : ui::fade(palette.ink_3, 0.7f * t));

  if (!continuous) return;
  const float nt = track.min.y + static_cast<float>(NEW_TESTAMENT) / CHAPTERS * track_h;
  painter.line_segment({track.min.x + 1, nt}, {track.max.x - 1, nt}, 1, palette.separator);

  // A hover-only region under its own id carries the chapter tooltip.
  const ui::Response tip = ui.interact(ui::Id("bar-tip"), track, ui::Sense::Hover);
  if (!bar.hovered || !tip.hovered || !tip.pointer || track_h <= 0) return;
  // The same arithmetic as the drag in step_scroll, so the tooltip names the chapter that this
  // height on the track stands for.
  const float f = std::clamp((tip.pointer->y - track.min.y) / track_h, 0.0f, 0.9999f);
  const books::ChapterIdx c(static_cast<std::uint16_t>(std::min<float>(std::floor(f * CHAPTERS), LAST_CHAPTER)));
  library::SharedEntry entry;
  if (!input.columns.empty() && input.library != nullptr) entry = input.library->get(input.columns.front());
  const std::string text =
      entry ? fmt::format("{} {}", entry->meta.ref_name(c.book()), c.chapter()) : c.display();
  ia.tooltip(tip, text, ui::TooltipPlace::Beside);
}

}  // namespace tolvane::reader
