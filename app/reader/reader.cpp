#include "app/reader/reader.h"

#include "core/online/translation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "app/reader/layout_state.h"
#include "app/ui/colour.h"
#include "app/ui/fresh_press.h"
#include "app/ui/icons.h"
#include "platform/open_url.h"

namespace tolvane::reader {
namespace {

using books::ChapterIdx;
using books::VerseRef;
using ui::Rect;
using ui::Vec2;

// A verse's row fill reaches this far above and below its baseline (in
// text sizes): the height of the reading font's line box.
constexpr float FILL_ABOVE = 1.1345f;
constexpr float FILL_BELOW = 0.2655f;
// The dot beside a verse the assistant cited, and its gap to the number.
constexpr float CITED_RADIUS = 3;
constexpr float CITED_GAP = 4;
constexpr float LINE_OF_READING = 0.22f;  // of the viewport, where the current verse is read
constexpr float MARK_STEP = 24;
constexpr std::uint64_t SCROLL_LAYOUTS_PER_FRAME = 1;  // chapters above that a frame of scrolling may lay out

Rect intersect(const Rect& a, const Rect& b) {
  return {{std::max(a.min.x, b.min.x), std::max(a.min.y, b.min.y)},
          {std::min(a.max.x, b.max.x), std::min(a.max.y, b.max.y)}};
}

// The verses the selection covers: one chapter's run of verse numbers, as
// selected_refs expands it.
struct Selected {
  std::optional<VerseRef> first;
  std::uint8_t last = 0;

  explicit Selected(const std::vector<VerseRef>& refs) {
    if (refs.empty()) return;
    first = refs.front();
    last = refs.back().verse;
  }
  bool contains(VerseRef v) const {
    return first && v.book == first->book && v.chapter == first->chapter && v.verse >= first->verse &&
           v.verse <= last;
  }
};

// What the pointer is over, gathered while painting.
struct Hover {
  std::optional<VerseRef> verse;    // text of a verse
  std::optional<VerseRef> marked;   // its bookmark or note mark
  std::optional<VerseRef> library;  // its library mark
};

// Everything the painting of one frame's chapters shares.
struct Pass {
  ui::Ui& ui;
  const ui::Painter& painter;
  text::Fonts& fonts;
  const theme::Palette& palette;
  const ShowInput& input;
  std::vector<actions::Action>& actions;
  Rect area;
  float top_line = 0;  // T: the bottom of the toolbar band
  float reference_line = 0;
  Geometry geometry;
  float s = 20;
  bool parallel = false;
  std::optional<Vec2> pointer;  // P
  Selected selected;
  float flash_strength = 0;

  Hover hover;
  std::optional<std::pair<ChapterIdx, std::uint8_t>> current;
  // Per painted chapter, the highest verse number seen on screen.
  std::vector<std::pair<ChapterIdx, std::uint8_t>> seen;
  bool under_toolbar = false;
  std::optional<Rect> selection_rect;

  float bottom() const { return area.max.y; }
  float mark_x() const { return geometry.left + geometry.total + 32.0f / 20.0f * s; }
  void grow_selection(const Rect& r) { selection_rect = selection_rect ? selection_rect->unite(r) : r; }
};

// Vertical extents of the blocks of one chapter per first verse number,
// across every column: the parallel selection band spans a whole row.
using RowExtents = std::array<std::pair<float, float>, 256>;

RowExtents row_extents(const layout::ChapterLayout& L) {
  RowExtents rows;
  rows.fill({std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()});
  for (const auto& b : L.blocks) {
    if (b.starts.empty() || !b.galley) continue;
    auto& [top, bottom] = rows[b.starts.front().number];
    top = std::min(top, b.y + b.galley->rect.min.y);
    bottom = std::max(bottom, b.y + b.galley->rect.max.y);
  }
  return rows;
}

void paint_headings(Pass& p, const layout::ChapterLayout& L, float y0) {
  for (const auto& h : L.headings) {
    if (!h.galley) continue;
    const float top = y0 + h.y + h.galley->rect.min.y, bottom = y0 + h.y + h.galley->rect.max.y;
    if (top >= p.bottom() || bottom <= p.area.min.y) continue;
    p.painter.galley({p.geometry.left + h.x, y0 + h.y}, *h.galley, p.palette.ink);
    if (top < p.top_line) p.under_toolbar = true;
  }
}

void paint_links(Pass& p, const layout::ChapterLayout& L, ChapterIdx c, float y0) {
  for (std::size_t i = 0; i < L.links.size(); ++i) {
    const auto& link = L.links[i];
    const Rect r = link.rect.translate({p.geometry.left, y0});
    if (r.min.y >= p.bottom() || r.max.y <= p.top_line) continue;
    const ui::Response resp =
        p.ui.interact(ui::Id("link").with(c.value).with(i), r, ui::Sense::Click, {ui::Role::Link, link.link});
    if (resp.hovered) {
      p.ui.interaction().tooltip(resp, link.link);
      p.ui.interaction().set_cursor(ui::CursorIcon::PointingHand);
    }
    if (resp.clicked) platform::open_url(link.link);
  }
}

// The left edge of each verse's gutter number in the first column, by verse
// number; none where the number stands in the text.
using GutterLefts = std::array<std::optional<float>, 256>;

GutterLefts gutter_lefts(const layout::ChapterLayout& L) {
  GutterLefts out;
  for (const auto& b : L.blocks)
    // A gutter number belongs to the verse that opens its block.
    if (b.column == 0 && b.number && !b.starts.empty() && !out[b.starts.front().number])
      out[b.starts.front().number] = b.number_pos.x;
  return out;
}

bool is_cited(const Reader& r, const VerseRef& v) {
  return std::any_of(r.cited.begin(), r.cited.end(), [&](const auto& range) {
    return range.first <= v && v <= range.second;
  });
}

// The numbers of cited verses as painted, beside which their dots stand:
// a look at the drawn controls tells the two apart.
void record_cited_numbers(const Reader& r, Pass& p, const layout::Block& b, ChapterIdx c, float y0, float bx,
                          float by) {
  if (r.cited.empty()) return;
  for (std::size_t i = 0; i < b.starts.size(); ++i) {
    const layout::VerseStart& start = b.starts[i];
    if (!is_cited(r, {c.book(), c.chapter(), start.number})) continue;
    std::optional<Rect> number;
    if (i == 0 && b.number) {
      number = b.number->rect.translate(Vec2{p.geometry.left, y0} + b.number_pos);
    } else {
      const std::size_t end = i + 1 < b.starts.size() ? b.starts[i + 1].offset : b.galley->char_count();
      // An inline number: the digits before the no-break space.
      const std::size_t from = b.text_chars(start.offset, end).first;
      if (from > start.offset + 1)
        for (const layout::RowRun& run : b.char_runs(start.offset, from - 1))
          number = Rect{{bx + run.left, by + run.baseline - FILL_ABOVE * p.s},
                        {bx + run.right, by + run.baseline + FILL_BELOW * p.s}};
    }
    if (number)
      p.ui.record(ui::Id("verse-number").with(c.value).with(start.number), *number,
                  {ui::Role::Label, fmt::format("Verse {}", start.number)});
  }
}

void paint_blocks(Reader& r, Pass& p, const layout::ChapterLayout& L, ChapterIdx c, float y0) {
  const books::BookId book = c.book();
  const std::uint8_t chapter = c.chapter();
  const float s = p.s;
  std::optional<RowExtents> rows;  // made when a band is first needed
  std::array<bool, 256> banded{};
  study::StudyStore* store = p.input.store;

  for (const auto& b : L.blocks) {
    if (!b.galley) continue;
    const text::Galley& g = *b.galley;
    const float bx = p.geometry.left + b.x, by = y0 + b.y;
    const float top = by + g.rect.min.y, bottom = by + g.rect.max.y;
    if (top > p.bottom() || bottom < p.area.min.y) continue;
    if (top < p.top_line) p.under_toolbar = true;

    // Parallel columns: one band across every column for a selected row.
    if (p.parallel && b.column == 0 && !b.starts.empty()) {
      const std::uint8_t n = b.starts.front().number;
      if (!banded[n] && p.selected.contains({book, chapter, n})) {
        banded[n] = true;
        if (!rows) rows = row_extents(L);
        const auto [row_top, row_bottom] = (*rows)[n];
        const Rect band{{p.geometry.left - 8, y0 + row_top - (6 + 0.2f * s)},
                        {p.geometry.left + p.geometry.total + 8, y0 + row_bottom + 6}};
        p.painter.rect_filled(band, 10, p.palette.selection);
        p.grow_selection(band);
      }
    }

    for (std::size_t i = 0; i < b.starts.size(); ++i) {
      const layout::VerseStart& start = b.starts[i];
      const VerseRef v{book, chapter, start.number};
      std::array<ui::Colour, 3> fills;
      std::size_t count = 0;
      std::optional<std::size_t> selection_fill;
      if (store)
        if (auto colour = store->highlight(v)) fills[count++] = p.palette.highlight[static_cast<std::size_t>(*colour)];
      if (!p.parallel && p.selected.contains(v)) {
        selection_fill = count;
        fills[count++] = p.palette.selection;
      }
      if (p.flash_strength > 0 && r.flash && r.flash->verse == v)
        fills[count++] = flash_colour(p.palette, p.flash_strength);
      if (count == 0) continue;

      const std::size_t end = i + 1 < b.starts.size() ? b.starts[i + 1].offset : g.char_count();
      const auto [from, to] = b.text_chars(start.offset, end);
      const std::vector<layout::RowRun> runs = b.char_runs(from, to);
      for (std::size_t k = 0; k < count; ++k)
        for (const layout::RowRun& run : runs) {
          const Rect fill{{bx + run.left, by + run.baseline - FILL_ABOVE * s},
                          {bx + run.right, by + run.baseline + FILL_BELOW * s}};
          if (selection_fill == k) p.grow_selection(fill);
          // Only what shows is painted: a verse may be far taller than the view.
          if (fill.max.y < p.area.min.y || fill.min.y > p.bottom()) continue;
          p.painter.rect_filled(fill, 4, fills[k]);
        }
    }

    p.painter.galley({bx, by}, g, p.palette.ink);
    if (b.number) p.painter.galley(Vec2{p.geometry.left, y0} + b.number_pos, *b.number, p.palette.verse);
    if (b.column == 0) record_cited_numbers(r, p, b, c, y0, bx, by);

    // The verse under the pointer: the start at or before its character.
    if (!p.pointer || b.starts.empty()) continue;
    const Rect reach = g.rect.translate({bx, by});
    const Rect grown{{reach.min.x - 8, reach.min.y - 2}, {reach.max.x + 8, reach.max.y + 2}};
    if (!grown.contains(*p.pointer)) continue;
    const std::size_t at = g.char_at(*p.pointer - Vec2{bx, by});
    auto after = std::upper_bound(b.starts.begin(), b.starts.end(), at,
                                  [](std::size_t ch, const layout::VerseStart& st) { return ch < st.offset; });
    if (after == b.starts.begin()) continue;
    const std::uint32_t row = std::prev(after)->verse;
    auto first = std::find_if(b.starts.begin(), b.starts.end(),
                              [row](const layout::VerseStart& st) { return st.verse == row; });
    p.hover.verse = VerseRef{book, chapter, first->number};
  }
}

std::size_t distinct_items(std::span<const study::ItemSpan> spans) {
  std::vector<std::string_view> uids;
  uids.reserve(spans.size());
  for (const auto& sp : spans) uids.push_back(sp.uid);
  std::sort(uids.begin(), uids.end());
  return static_cast<std::size_t>(std::unique(uids.begin(), uids.end()) - uids.begin());
}

void paint_library_chip(Pass& p, const layout::ChapterLayout& L, ChapterIdx c, float y0,
                        std::span<const study::ItemSpan> spans) {
  if (spans.empty() || L.headings.empty() || !L.headings.front().galley) return;
  const auto& h = L.headings.front();
  const float yc = y0 + h.y + std::min(h.galley->height(), 1.5f * p.s) / 2;
  if (!(p.top_line < yc && yc < p.bottom())) return;

  const std::size_t n = distinct_items(spans);
  const float x = p.mark_x();
  const text::FontId font{std::string(layout::UI), 12};
  std::string label = fmt::format("{} in your library", n);
  text::GalleyRef text = p.fonts.layout_no_wrap(label, font, p.palette.accent);
  if (x + 22 + text->width() > p.area.max.x - 8) {
    label = fmt::format("{}", n);
    text = p.fonts.layout_no_wrap(label, font, p.palette.accent);
  }
  const Rect chip{{x, yc - 10}, {x + 22 + text->width(), yc + 10}};
  const ui::Response resp =
      p.ui.interact(ui::Id("in-library").with(c.value), chip, ui::Sense::Click, {ui::Role::Button, label});
  if (resp.hovered) p.ui.interaction().set_cursor(ui::CursorIcon::PointingHand);
  {
    icons::WeightScope weight;
    icons::folder(p.painter, {{x, yc - 8}, {x + 16, yc + 8}},
                  resp.hovered ? p.palette.accent : ui::fade(p.palette.accent, 0.8f));
  }
  p.painter.galley({x + 22, yc - text->height() / 2}, *text, p.palette.accent);
  if (resp.clicked)
    p.actions.push_back(actions::Action::OpenLibraryPage{fmt::format("{} {}", c.book().display_name(), c.chapter())});
}

void paint_verse_marks(Reader& r, Pass& p, const layout::ChapterLayout& L, ChapterIdx c, float y0,
                       std::span<const study::ItemSpan> spans) {
  const books::BookId book = c.book();
  const std::uint8_t chapter = c.chapter();
  const float s = p.s;
  const float first_line = layout::round_half_away(s * p.input.typography.line_height) / 2 - 1;
  const float mark_x = p.mark_x();
  study::StudyStore* store = p.input.store;
  icons::WeightScope weight;
  std::optional<GutterLefts> gutter;  // made when a cited verse first needs it

  // A chapter whose first verse starts in view above the reading line is
  // read from that verse, however short it is: at a chapter's top that is
  // verse 1, not the verse the line happens to cross.
  if (!p.current)
    for (const auto& a : L.anchors)
      if (a.column == 0) {
        if (y0 + a.top >= p.top_line && y0 + a.top <= p.reference_line) p.current = std::pair{c, a.number};
        break;
      }

  for (const auto& a : L.anchors) {
    if (a.column != 0) continue;
    const float t = y0 + a.top;
    if (t > p.bottom() || t + 2 * s < p.area.min.y) continue;
    // The verse read: the first whose paragraph reaches below the line, but
    // never one whose own text lies wholly above the toolbar's band (a
    // verse inside a long paragraph ends where the next begins).
    if (!p.current && y0 + a.bottom > p.reference_line && y0 + text_end(L, a) > p.top_line)
      p.current = std::pair{c, a.number};
    if (t < p.bottom() - s) {
      if (!p.seen.empty() && p.seen.back().first == c)
        p.seen.back().second = std::max(p.seen.back().second, a.number);
      else
        p.seen.emplace_back(c, a.number);
    }

    const float yc = t + first_line;
    const VerseRef v{book, chapter, a.number};
    if (is_cited(r, v)) {
      // Beside the verse's gutter number, never over it.
      if (!gutter) gutter = gutter_lefts(L);
      const std::optional<float> number_left = (*gutter)[a.number];
      const float x = p.geometry.left + (number_left ? *number_left - CITED_GAP - CITED_RADIUS : -14.0f);
      p.painter.circle_filled({x, yc}, CITED_RADIUS, p.palette.accent);
      p.ui.record(ui::Id("cited-dot").with(c.value).with(a.number),
                  {{x - CITED_RADIUS, yc - CITED_RADIUS}, {x + CITED_RADIUS, yc + CITED_RADIUS}},
                  {ui::Role::Badge, fmt::format("Cited {}", a.number)});
    }

    float slot = mark_x;
    auto square = [&] { return Rect{{slot + 2, yc - 8}, {slot + 18, yc + 8}}; };
    auto hovered = [&](const Rect& sq) { return p.pointer && sq.expand(4).contains(*p.pointer); };

    if (store && store->bookmark(v)) {
      const Rect sq = square();
      icons::bookmark(p.painter, sq, p.palette.accent, true);
      p.ui.record(ui::Id("bookmark-mark").with(c.value).with(a.number), sq,
                  {ui::Role::Button, fmt::format("Bookmark {}", a.number)});
      if (hovered(sq)) p.hover.marked = v;
      slot += MARK_STEP;
    }
    const study::Note* note = store ? store->note(v) : nullptr;
    const bool open = r.note_open && *r.note_open == v;
    if (note || open) {
      const Rect sq = square();
      if (open) {
        const Vec2 centre = sq.center();
        const Rect box{{centre.x - 10, centre.y - 10}, {centre.x + 10, centre.y + 10}};
        p.painter.rect_filled(box, 6, p.palette.accent_soft);
        r.note_anchor = box;
      }
      icons::note(p.painter, sq, p.palette.accent);
      p.ui.record(ui::Id("note-mark").with(c.value).with(a.number), sq,
                  {ui::Role::Button, fmt::format("Note {}", a.number)});
      if (hovered(sq)) p.hover.marked = v;
      slot += MARK_STEP;
    }
    const bool other_item = std::any_of(spans.begin(), spans.end(), [&](const study::ItemSpan& sp) {
      return sp.first <= a.number && a.number <= sp.last && !(note && note->uid == sp.uid);
    });
    if (other_item) {
      const Rect sq = square();
      icons::folder(p.painter, sq, p.palette.accent);
      if (hovered(sq)) p.hover.library = v;
      slot += MARK_STEP;
    }
  }
}

// Online columns tell their provider which chapters were shown.
void report_displayed(const library::Entry& entry, ChapterIdx chapter) {
  if (const auto* online = std::get_if<library::EntrySource::Online>(&entry.source.value))
    online->translation->displayed(chapter);
}

std::string passage(VerseRef v) { return fmt::format("{} {}:{}", v.book.display_name(), v.chapter, v.verse); }

}  // namespace

Reader::Reader(books::ChapterIdx chapter, std::uint8_t verse)
    : top(books::ChapterIdx(std::min<std::uint16_t>(chapter.value, LAST_CHAPTER))),
      current{top, verse < 2 ? std::uint8_t{1} : verse},
      furthest(current.second) {
  if (verse >= 2) jump = Jump{top, verse, false};
}

void Reader::show(ui::Ui& ui, const ShowInput& input, std::vector<actions::Action>& actions) {
  ui::Interaction& ia = ui.interaction();
  const ui::Painter& painter = ui.painter();
  text::Fonts& fonts = painter.fonts();
  const theme::Palette& palette = theme::palette(input.dark, input.theme);
  const double now = ui.time();
  const float s = input.typography.size;

  // 1. The area, its paper and the toolbar band over its top.
  const Rect area{ui.cursor(), ui.max_rect().max};
  painter.rect_filled(area, 0, palette.paper);
  inset = input.inset;
  text_top = inset + 24;
  continuous = input.continuous;
  selection_rect.reset();
  note_anchor.reset();
  const float top_line = area.min.y + inset;

  // 2. The reading column's own region.
  const Rect column_area = intersect({{area.min.x, top_line}, area.max}, painter.clip_rect());
  const ui::Response region = ui.interact(ui::Id("reader"), column_area, ui::Sense::Click | ui::Sense::Drag);
  const std::vector<books::VerseRef> refs = selected_refs();

  // 3. Column geometry; a side panel starting to move may keep the width.
  const std::size_t n = std::max<std::size_t>(input.columns.size(), 1);
  const float ppp = painter.pixels_per_point();
  Geometry geometry = column_geometry(area.min.x, area.max.x, n, s, input.typography.measure, ppp);
  const float width = keep_width(input, geometry.width);
  if (width != geometry.width) geometry = geometry_with_width(area.min.x, area.max.x, n, s, width, ppp);
  column_rects.clear();
  for (std::size_t i = 0; i < n; ++i)
    column_rects.emplace_back(geometry.left + static_cast<float>(i) * (geometry.width + geometry.gap), geometry.width);

  // 4.–6. Sizes, the layout key, restore and jumps.
  size = s;
  line_height = layout::round_half_away(s * input.typography.line_height);
  viewport_height = area.height();
  check_key(input, geometry.width);
  const std::uint64_t built_before = layouts_built;
  const LayoutOf layout_of = [&](books::ChapterIdx c) { return chapter_columns(fonts, input, geometry, c); };
  step_jumps(layout_of, now);

  // 7. Scroll input. The bar's region is made now so that it lies over the
  // chapters' regions, and painted after them.
  const Rect track = bar_track(area, inset);
  const ui::Response bar = ui.interact(ui::Id("reader").with("bar"), track, ui::Sense::Click | ui::Sense::Drag);
  const bool over = region.contains_pointer || region.hovered;
  const float lines = over ? ui.input().consume_wheel().y : 0;
  const double dt = last_frame < 0 ? 0.0 : std::max(now - last_frame, 0.0);
  last_frame = now;
  ScrollFrame frame;
  frame.now = now;
  frame.wheel = smooth_wheel_pixels(lines, dt, painter.pixels_per_point());
  frame.hovered = over;
  if ((bar.dragged || bar.clicked) && bar.pointer) frame.bar_pointer_y = bar.pointer->y;
  frame.track_top = track.min.y;
  frame.track_bottom = track.max.y;
  const auto position_before = std::pair{top, offset};
  const double scrolled_before = last_scroll;
  // A fast fling must not lay out many chapters in one frame. Moving down
  // lays out no new chapter (painting lays out the one coming into view),
  // moving up at most the one above; what is left of the movement waits for
  // the next frame, so no chapter is passed without its layout.
  const std::uint64_t built_before_scroll = layouts_built;
  bool short_of_layouts = false;
  const LayoutOf scroll_layout_of = [&](books::ChapterIdx c) -> layout::SharedLayout {
    const bool above = c.value + 1 == top.value && layouts_built - built_before_scroll < SCROLL_LAYOUTS_PER_FRAME;
    if (!cache.contains(c) && c != top && !above) {
      short_of_layouts = true;
      return nullptr;
    }
    return chapter_columns(fonts, input, geometry, c);
  };
  // Easing towards a scroll target is an animation at the display's rate.
  if (step_scroll(frame, scroll_layout_of)) ia.request_animation_frame();
  if (short_of_layouts && continuous) {
    if (offset < 0) {
      scroll_pending += offset;
      offset = 0;
    } else if (auto at = cache.find(top); at != cache.end() && at->second.layout &&
                                           offset >= at->second.layout->height) {
      const float keep = std::max(at->second.layout->height - 1, 0.0f);
      scroll_pending += offset - keep;
      offset = keep;
    }
    ia.request_repaint();
  }
  if (wheel_pending != 0) ia.request_animation_frame();
  const bool scrolled = last_scroll != scrolled_before || std::pair{top, offset} != position_before;

  // 8. The jump flash.
  const float strength = step_flash(now);
  if (strength > 0) ia.request_animation_frame();

  // 9. The chapters.
  if (input.store) check_spans(*input.store);
  Pass p{ui, painter, fonts, palette, input, actions, area, top_line,
         area.min.y + LINE_OF_READING * viewport_height, geometry, s, input.columns.size() >= 2,
         region.contains_pointer ? ui.input().pointer() : std::nullopt, Selected(refs), strength,
         {}, {}, {}, false, {}};
  std::vector<library::SharedEntry> online;
  if (input.library)
    for (const auto& id : input.columns)
      if (auto entry = input.library->get(id); entry && entry->source.is_online()) online.push_back(entry);

  static const std::vector<study::ItemSpan> no_spans;
  float y0 = area.min.y + text_top - offset;
  books::ChapterIdx c = top;
  books::ChapterIdx last = top;
  if (y0 <= area.max.y) {
    // The chapters in a clip of their own: a scroll moves all that it
    // holds alike, which the window moves instead of drawing again.
    const ui::ClipScope clip(painter, area);
    while (true) {
      const layout::SharedLayout shared = layout_of(c);
      if (!shared) break;
      const layout::ChapterLayout& L = *shared;
      const std::vector<study::ItemSpan>& spans = input.store ? spans_in(*input.store, c) : no_spans;
      paint_headings(p, L, y0);
      paint_links(p, L, c, y0);
      paint_blocks(*this, p, L, c, y0);
      paint_library_chip(p, L, c, y0, spans);
      paint_verse_marks(*this, p, L, c, y0, spans);
      if (!L.blocks.empty())
        for (const auto& entry : online) report_displayed(*entry, c);
      if (!p.current && y0 + L.height > p.reference_line)
        p.current = std::pair{c, L.anchors.empty() ? std::uint8_t{1} : L.anchors.front().number};
      y0 += L.height;
      last = c;
      if (!continuous || c.value >= LAST_CHAPTER || y0 > area.max.y) break;
      c = books::ChapterIdx(static_cast<std::uint16_t>(c.value + 1));
    }
  }
  selection_rect = p.selection_rect;
  if (p.current) current = *p.current;
  for (const auto& [chapter, number] : p.seen)
    if (chapter == current.first) furthest = number;
  under_toolbar = p.under_toolbar;

  // 10.–11. The frame count and the idle prefetch of a neighbouring chapter.
  frames += 1;
  if (!scrolled && frames >= 3 && scroll_pending == 0 && !region.dragged && !input.animating &&
      layouts_built == built_before) {
    std::array<std::optional<books::ChapterIdx>, 3> next;
    if (last.value <= LAST_CHAPTER - 1) next[0] = books::ChapterIdx(static_cast<std::uint16_t>(last.value + 1));
    if (top.value > 0) next[1] = books::ChapterIdx(static_cast<std::uint16_t>(top.value - 1));
    if (last.value <= LAST_CHAPTER - 2) next[2] = books::ChapterIdx(static_cast<std::uint16_t>(last.value + 2));
    for (const auto& chapter : next)
      if (chapter && !cache.contains(*chapter) && !would_fetch(input, *chapter)) {
        chapter_columns(fonts, input, geometry, *chapter);
        ia.request_repaint();
        break;
      }
  }

  // 12. The pointer over verses and marks, and clicks.
  const Hover& hover = p.hover;
  if (hover.verse || hover.marked || hover.library) ia.set_cursor(ui::CursorIcon::PointingHand);
  // A note that a press has just opened or closed is not closed or opened
  // again by the second click of that double-click on its mark.
  const ui::Id marks("reader-note-marks");
  auto& open_before = ia.memory<std::optional<VerseRef>>(marks.with("open"));
  if (open_before != note_open) {
    open_before = note_open;
    ui::stepped(ia, marks);
  }
  // When the press of this frame's click began (a click ends with the last
  // press before its release).
  double& pressed_at = ia.memory<double>(marks.with("pressed"), now);
  for (const ui::Event& e : ui.input().events())
    if (e.kind == ui::EventKind::Button && e.pressed && e.button == ui::PointerButton::Primary) pressed_at = e.time;
  const bool marks_take_clicks = ui::step_settled(ia, marks, pressed_at);  // every frame, to keep the step
  if (region.clicked) {
    if (hover.marked) {
      if (marks_take_clicks) actions.push_back(actions::Action::NoteAt{*hover.marked});
    }
    else if (hover.library)
      actions.push_back(actions::Action::OpenLibraryPage{passage(*hover.library)});
    else if (hover.verse)
      click_verse(*hover.verse, region.mods.shift);
    else
      selection.reset();
  }
  if (region.double_clicked && hover.verse) {
    selection = std::pair{*hover.verse, *hover.verse};
    actions.push_back(actions::Action::NoteAt{*hover.verse});
  }
  if (region.secondary_clicked) {
    const auto target = hover.marked ? hover.marked : hover.library ? hover.library : hover.verse;
    if (target) {
      secondary_click(*target, refs);
      if (region.pointer) actions.push_back(actions::Action::OpenVerseMenu{*region.pointer});
    }
  }

  // 13. The scroll bar, over the chapters.
  paint_scroll_bar(ui, bar, input, palette);
}

const std::vector<study::ItemSpan>& Reader::spans_in(study::StudyStore& store, books::ChapterIdx chapter) {
  auto it = spans_.chapters.find(chapter);
  if (it != spans_.chapters.end()) return it->second;
  // A chapter whose spans cannot be read shows no library marks.
  auto spans = store.spans_in_chapter(chapter);
  return spans_.chapters.emplace(chapter, spans ? std::move(*spans) : std::vector<study::ItemSpan>{}).first->second;
}

void Reader::check_spans(study::StudyStore& store) {
  // Our own writes raise the revision; another connection's commits (the
  // sync engine's) raise the data version.
  const std::uint64_t revision = store.revision();
  auto version = store.data_version();
  const std::int64_t data_version = version ? *version : -1;
  if (revision == spans_.revision && data_version == spans_.data_version && version) return;
  spans_.chapters.clear();
  spans_.revision = revision;
  spans_.data_version = data_version;
}

}  // namespace tolvane::reader
