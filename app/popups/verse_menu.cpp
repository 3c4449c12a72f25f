/*
 * Rebuilds the menu each frame as a flat list of lines, sizes a card from it, draws it and turns
 * keys and clicks into actions. Keys are read before drawing, so a choice made with Enter returns
 * without drawing a card. The same list feeds the key navigation, the measuring and the row loop,
 * so an index into it means the same row in all three. Between frames VerseMenu keeps just the
 * highlighted index, the position and whether the card has appeared.
 */
#include "app/popups/verse_menu.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/menus/popup.h"
#include "app/pages/library.h"
#include "app/pages/text.h"
#include "app/ui/layers.h"
#include "app/ui/shadow.h"
#include "app/ui/widgets/badges.h"
#include "app/ui/widgets/buttons.h"
#include "core/unicode.h"

namespace tolvane::verse_menu {
namespace {

using A = actions::Action;

constexpr float RADIUS = 12;
constexpr float ITEM = 28;
constexpr float SEPARATOR = 9;
constexpr std::size_t TITLE_CHARS = 22;
// The rows' font, and the least room between a label and its keys.
const text::FontId ROW_FONT{"ui", 13};
constexpr float KEYS_GAP = 16;

void bookmark_outline(const ui::Painter& p, const ui::Rect& r, theme::Colour c) { icons::bookmark(p, r, c, false); }

Line item(std::string label, std::optional<A> action, icons::Icon icon, std::string keys) {
  return {false, std::move(label), std::move(action), icon, std::move(keys)};
}
Line separator() { return {true, {}, std::nullopt, nullptr, {}}; }

// "Delete “…”…" with the title cut to 22 characters (a cut at exactly 22
// shows the ellipsis too).
std::string delete_label(std::string_view title) {
  // `end` is a byte offset that moves a whole character at a time while `n` counts them, so the
  // substr below can't split a multi-byte character.
  std::size_t end = 0, n = 0;
  while (end < title.size() && n < TITLE_CHARS) {
    unicode::next_char(title, end);
    ++n;
  }
  std::string cut(title.substr(0, end));
  if (n == TITLE_CHARS) cut += "\u2026";
  return fmt::format("Delete \u201c{}\u201d\u2026", cut);
}

// The frame's presses of a key without Command or Control, consumed.
int take(ui::Input& input, ui::Key key) { return input.consume_key(key, {}); }

bool pressed_outside(const ui::Input& input, const ui::Rect& r) {
  for (const ui::Event& e : input.events())
    if (e.kind == ui::EventKind::Button && e.pressed && !r.contains(e.pos)) return true;
  return false;
}

}  // namespace

// An empty selection gives no lines. The note and bookmark labels and the delete rows look at the
// first verse alone, even when several are selected.
std::vector<Line> lines(study::StudyStore& store, std::span<const books::VerseRef> refs, const app::Settings& settings) {
  std::vector<Line> out;
  if (refs.empty()) return out;
  const books::VerseRef first = refs.front();
  out.push_back(item(store.note(first) ? "Edit Note\u2026" : "Add Note\u2026", A::Note{}, icons::note, "N"));
  out.push_back(item(store.bookmark(first) ? "Remove Bookmark" : "Bookmark", A::ToggleBookmark{}, bookmark_outline, "B"));
  out.push_back(separator());
  out.push_back(item("Copy", A::Copy{}, icons::copy, "Ctrl+C"));
  out.push_back(item("Copy with Reference", A::CopyWithReference{}, icons::quote, "Ctrl+Shift+C"));
  out.push_back(item("Share as Image\u2026", A::Share{}, icons::share, ""));
  out.push_back(separator());
  out.push_back(item("Compare Translations", A::Compare{}, icons::compare, "C"));
  // A toggle would turn an open parallel view off; adding the current
  // translation only sets it on.
  out.push_back(item("Open in Parallel",
                     settings.parallel_on ? A{A::AddColumn{settings.translation}} : A{A::ToggleParallel{}},
                     icons::columns, "Ctrl+Shift+P"));
  out.push_back(item("Ask About This", A::AskAt{}, icons::bubble, ""));
  out.push_back(separator());
  out.push_back(item("Select Verse Range", std::nullopt, icons::text_cursor, "Shift+click"));

  // Library items anchored at the first verse: one delete row each.
  const auto chapter = first.chapter_idx();
  if (!chapter) return out;
  auto spans = store.spans_in_chapter(*chapter);
  if (!spans) return out;
  std::vector<std::string> uids;
  // An item may have several spans over the verse but gets one row: spans 3 to 5 and 4 to 4 of one
  // item, with verse 4 selected, add its uid once.
  for (const auto& s : *spans)
    if (s.first <= first.verse && first.verse <= s.last && std::find(uids.begin(), uids.end(), s.uid) == uids.end())
      uids.push_back(s.uid);
  bool any = false;
  for (const auto& uid : uids) {
    auto found = store.item(uid);
    // The store matches a prefix; only the item of this exact uid counts.
    if (!found || !*found || (*found)->uid != uid || (*found)->deleted_at) continue;
    // The separator waits for the first item that passes the checks, so deleted or unmatched items
    // leave no rule dangling at the end.
    if (!any) out.push_back(separator());
    any = true;
    out.push_back(item(delete_label(pages::library::title(**found)), A::ConfirmDeleteItem{uid}, icons::trash, ""));
  }
  return out;
}

// The result holds positions in the full list, not in a filtered copy, so they can be compared
// with `active` and with the drawing loop's index.
std::vector<std::size_t> action_rows(std::span<const Line> lines) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (!lines[i].separator && lines[i].action) out.push_back(i);
  return out;
}

std::optional<std::uint8_t> common_colour(const study::StudyStore& store, std::span<const books::VerseRef> refs) {
  if (refs.empty()) return std::nullopt;
  const auto c = store.highlight(refs.front());
  if (!c) return std::nullopt;
  for (const auto& v : refs)
    if (store.highlight(v) != c) return std::nullopt;
  return static_cast<std::uint8_t>(*c);
}

void swatch_dot(const ui::Painter& p, ui::Vec2 c, float radius, theme::Colour fill, bool chosen,
                const std::array<ui::Vec2, 3>& tick, float width, theme::Colour mark) {
  p.circle_filled(c, radius, fill);
  p.circle_stroke(c, radius - 0.25f, 0.5f, {0, 0, 0, 46});
  if (!chosen) return;
  const ui::Vec2 at[] = {c + tick[0], c + tick[1], c + tick[2]};
  p.polyline(at, false, width, mark);
}

// The widest row with keys decides, with WIDTH as the floor: a label of 150 and keys of 90 need 8
// + 34 + 150 + 16 + 90 + 10 + 8 = 316. Rows without keys are skipped and so don't widen the card.
float width(const ui::Painter& painter, std::span<const Line> lines) {
  // A row: 8 of card margin, the label from 34, a gap, the keys ending 10
  // inside the row, 8 of margin again.
  float w = WIDTH;
  for (const Line& l : lines) {
    if (l.separator || l.keys.empty()) continue;
    w = std::max(w, 8 + 34 + pages::text_width(painter, l.label, ROW_FONT) + KEYS_GAP +
                        pages::text_width(painter, l.keys, ROW_FONT) + 10 + 8);
  }
  return std::ceil(w);
}

// The 87 is the 77 above the first row, where show() starts drawing rows, plus 10 below the last.
// Without delete rows there are 9 items and 3 separators, so 87 + 252 + 27 = 366.
float height(std::span<const Line> lines) {
  float h = 87;
  for (const Line& l : lines) h += l.separator ? SEPARATOR : ITEM;
  return h;
}

bool VerseMenu::show(ui::Ui& screen, const theme::Palette& palette, study::StudyStore& store,
                     std::span<const books::VerseRef> refs, const app::Settings& settings,
                     std::vector<actions::Action>& actions) {
  if (refs.empty()) return true;
  ui::Input& input = screen.input();
  // Keys are taken from the input only while this layer owns them; otherwise they are left there.
  const bool keys = screen.interaction().owns_keys(ui::layer::VERSE_MENU);
  const int down = keys ? take(input, ui::Key::ArrowDown) : 0, up = keys ? take(input, ui::Key::ArrowUp) : 0;
  const int enter = keys ? take(input, ui::Key::Enter) : 0, escape = keys ? take(input, ui::Key::Escape) : 0;
  // Escape is checked before Enter, so when both arrive in one frame nothing is chosen.
  if (escape > 0) return true;

  const std::vector<Line> all = lines(store, refs, settings);
  const std::vector<std::size_t> rows = action_rows(all);
  if ((up > 0 || down > 0) && !rows.empty()) {
    // The list may have changed since the last frame, so an old `active` that is no longer an
    // action row counts as none, and the arrows start from an end.
    const auto at = active ? std::find(rows.begin(), rows.end(), *active) : rows.end();
    const std::size_t n = rows.size();
    if (at != rows.end()) {
      const std::size_t p = static_cast<std::size_t>(at - rows.begin());
      // Wraps at both ends; `n` is added first because p - 1 would underflow in an unsigned type.
      // With 8 rows, up from 0 gives (0 + 8 - 1) % 8 = 7 and down from 7 gives 0. Several presses
      // in one frame still move one row.
      active = up > 0 ? rows[(p + n - 1) % n] : rows[(p + 1) % n];
    } else {
      active = up > 0 ? rows.back() : rows.front();
    }
  }
  // Enter acts on the row the arrows have just reached in this same frame. The index is checked
  // against the new list because it may stem from a longer one.
  if (enter > 0 && active && *active < all.size() && all[*active].action) {
    actions.push_back(*all[*active].action);
    return true;
  }

  const std::optional<std::uint8_t> common = common_colour(store, refs);
  const float H = height(all);
  const float W = width(screen.painter(), all);
  const ui::Rect content = screen.max_rect();
  // Pulls the card back inside with a margin of 8: in a window 1000 wide, a card of 264 asked for
  // at 900 goes to 728. The max is applied last, so in a window too small for the card the left
  // and top edges win.
  const float x0 = std::max(content.min.x + 8, std::min(pos.x, content.max.x - W - 8));
  const float y0 = std::max(content.min.y + 8, std::min(pos.y, content.max.y - H - 8));
  const ui::Rect card = ui::Rect::from_min_size({x0, y0}, {W, H});

  bool close = false;
  widgets::Area area(screen, "verse-menu", card.expand(48));
  ui::Ui& ui = area.ui();
  const ui::Painter& p = ui.painter();
  ui.interact(ui::Id("verse-menu"), card, ui::Sense::Hover, {ui::Role::Menu, "Verse", true, false});
  ui::paint_shadow(p, card, RADIUS, palette.popover);
  p.rect_filled(card, RADIUS, palette.surface);

  pages::text(p, "Highlight", {"ui-semibold", 11}, palette.ink_3, false, x0 + 18, y0 + 14, 20);
  const float cy = y0 + 50;
  for (std::uint8_t i = 0; i < 6; ++i) {
    const ui::Vec2 c{x0 + 28 + 30.0f * i, cy};
    // An empty `common` equals no index, so a mixed selection marks no swatch.
    const bool mine = common == i;
    const ui::Response r = ui.interact(ui::Id("swatch", i), ui::Rect::from_min_size(c - ui::Vec2{12, 12}, {24, 24}),
                                       ui::Sense::Click, {ui::Role::Button, settings.highlight_name(i), true, mine});
    if (mine)
      p.circle_stroke(c, 12.75f, 1.5f, palette.ink);
    else if (r.hovered)
      p.circle_filled(c, 13, palette.fill_strong);
    swatch_dot(p, c, 10, palette.swatch[i], mine, {{{-4, 0.25f}, {-1.25f, 3}, {4, -2.75f}}}, 1.75f,
               {255, 255, 255, 255});
    ui.interaction().tooltip(r, fmt::format("{} ({})", settings.highlight_name(i), i + 1));
    if (r.clicked) {
      // Clicking the colour the selection already shares sends 255, the same value as the remove
      // button.
      actions.push_back(A::Highlight{mine ? std::uint8_t{255} : i});
      close = true;
    }
  }
  {
    const ui::Rect sq = ui::Rect::from_min_size({x0 + 198, cy - 10}, {20, 20});
    const ui::Response r =
        ui.interact(ui::Id("swatch-clear"), sq.expand(2), ui::Sense::Click, {ui::Role::Button, "Remove highlight"});
    if (r.hovered) p.circle_filled(sq.center(), 13, palette.fill_strong);
    icons::slash_circle(p, sq, palette.ink_3);
    ui.interaction().tooltip(r, "Remove highlight (0)");
    if (r.clicked) {
      actions.push_back(A::Highlight{255});
      close = true;
    }
  }
  p.line_segment({x0 + 18, y0 + 72.5f}, {x0 + W - 18, y0 + 72.5f}, 1, palette.separator);

  float y = y0 + 77;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Line& l = all[i];
    if (l.separator) {
      p.line_segment({x0 + 18, y + 4.5f}, {x0 + W - 18, y + 4.5f}, 1, palette.separator);
      y += SEPARATOR;
      continue;
    }
    const ui::Rect row{{x0 + 8, y}, {x0 + W - 8, y + ITEM}};
    const bool enabled = l.action.has_value();
    const ui::Response r = ui.interact(ui::Id("menu-item", i), row, enabled ? ui::Sense::Click : ui::Sense::Hover,
                                       {ui::Role::MenuItem, l.label, enabled, false});
    if (enabled) menu::follow_pointer(active, i, r, input);
    menu::paint_row(p, palette, row, {l.label, l.keys, l.icon, enabled, active == i, r.pressed && enabled});
    if (enabled && r.clicked && !close) {
      actions.push_back(*l.action);
      close = true;
    }
    y += ITEM;
  }
  area.close();

  // The first frame ignores presses outside, since the one that opened the menu may still be in
  // the input. `shown` isn't reset here, so a menu opened again needs it false to get the same
  // grace.
  if (shown && !close && pressed_outside(input, card)) close = true;
  shown = true;
  return close;
}

}  // namespace tolvane::verse_menu
