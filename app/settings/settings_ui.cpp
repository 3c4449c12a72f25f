/*
 * Draws the frame around a settings page and the parts the pages are built from: lines of text,
 * cards cut into rows, notes, a theme preview and the shortcut filter. The navigation column sets
 * the current page, and page_frame draws that page in a scrolling column, then decides what Escape
 * does. The parts that allocate do so at the ui's cursor, so the order of calls is the order down
 * the page. The page, its scroll position, a running recording and the text focus are kept in
 * SettingsUi between calls, while closing the settings is pushed as an action for the caller.
 */
#include "app/settings/settings_ui.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/settings/page_parts.h"
#include "app/ui/fresh_press.h"
#include "app/ui/widgets/badges.h"
#include "app/ui/widgets/scroll.h"
#include "core/unicode.h"

namespace tolvane::settings_ui {

// Looks the page up by its position in the table, while the navigation goes by each entry's own
// number, so the two must agree. A number past the end gets the general title.
std::string_view page_label(std::uint8_t page) { return page < PAGES.size() ? PAGES[page].label : "Settings"; }

SettingsUi::SettingsUi(std::uint8_t p, const library::Library&) : page(p) {}

void SettingsUi::record(std::string_view id) {
  // Ends a running recording first, so an id that isn't in the shortcut table leaves nothing being
  // recorded.
  recording.reset();
  for (const auto& row : keymap::SHORTCUTS)
    if (row.id == id) recording = row.id;
}

// Leaves 96 points beside the column but keeps it between 656 and 800: a page of 700 gives 656,
// one of 800 gives 704 and one of 1000 gives 800.
float column_width(float page_width) { return std::min(std::max(page_width - 96, 656.0f), 800.0f); }

// --- text -----------------------------------------------------------------------

float text_left(const ui::Painter& painter, std::string_view text, const text::FontId& font, Colour colour, float x,
                float centre_y) {
  return pages::centred_line(painter, text, font, colour, false, x, centre_y);
}

float text_right(const ui::Painter& painter, std::string_view text, const text::FontId& font, Colour colour,
                 float right, float centre_y) {
  // Returns the left edge of the drawn text, where text_left returns its width, so a caller can
  // place something before it.
  return right - pages::centred_line(painter, text, font, colour, true, right, centre_y);
}

// --- cards ----------------------------------------------------------------------

Card card(ui::Ui& ui, const theme::Palette& palette, std::span<const float> heights) {
  float total = 0;
  for (float h : heights) total += h;
  // One point between neighbouring rows: four rows of 44 make 179. Without the check for no rows,
  // the unsigned size minus 1 would wrap to a huge number.
  total += heights.empty() ? 0 : static_cast<float>(heights.size() - 1);
  Card c;
  c.rect = ui.allocate({ui.available_width(), total});
  const ui::Painter& p = ui.painter();
  p.rect_filled(c.rect, 12, palette.surface);
  widgets::stroke_outside(p, c.rect, 12, 0.5f, palette.border);
  float y = c.rect.min.y;
  for (std::size_t i = 0; i < heights.size(); ++i) {
    if (i > 0) {
      // The line runs through the middle of the 1-point space above the row. It starts at the
      // label's inset but goes on to the card's right edge.
      p.line_segment({c.rect.min.x + 16, y - 0.5f}, {c.rect.max.x, y - 0.5f}, 1, palette.separator);
    }
    c.rows.push_back({{c.rect.min.x, y}, {c.rect.max.x, y + heights[i]}});
    y += heights[i] + 1;
  }
  return c;
}

void row_label(const ui::Painter& painter, const theme::Palette& palette, const ui::Rect& row, std::string_view label,
               std::optional<std::string_view> hint) {
  const float cy = row.center().y;
  if (!hint) {
    text_left(painter, label, UI_13, palette.ink, row.min.x + 16, cy);
    return;
  }
  // With a hint the pair is spread about the row's centre, the label 8 points above and the hint
  // 10 below, so such rows need more height.
  text_left(painter, label, UI_13, palette.ink, row.min.x + 16, cy - 8);
  text_left(painter, *hint, UI_12, palette.ink_3, row.min.x + 16, cy + 10);
}

ui::Response row_button(ui::Ui& ui, const theme::Palette& palette, const ui::Id& id, std::string_view label,
                        icons::Icon icon, widgets::ButtonStyle style, float height, float right, float centre_y,
                        bool enabled) {
  // Gives only the response; a caller that has to place something beside the button uses
  // show_right itself for the rectangle.
  return button(label, style, height, icon, enabled).show_right(ui, palette, id, right, centre_y).second;
}

// The caller owns the flag and must keep it between calls, with one flag for each card. The click
// that sets it still returns false, and the second texts appear on the next call.
bool two_step_card(ui::Ui& ui, const theme::Palette& palette, const ui::Id& id, bool& confirming,
                   const StepTexts& first, const StepTexts& second) {
  const Card c = card(ui, palette, {56});
  const ui::Rect& row = c.rows[0];
  const float R = c.rect.max.x - 16, cy = row.center().y;
  using Style = widgets::ButtonStyle;
  if (!confirming) {
    row_label(ui.painter(), palette, row, first.label, first.hint);
    if (row_button(ui, palette, id, first.button, nullptr, Style::Danger, 24, R, cy).clicked) confirming = true;
    return false;
  }
  row_label(ui.painter(), palette, row, second.label, second.hint);
  // Drawn where the first button was: the second click of a double-click
  // on that button lands here and must not confirm.
  ui::confirmation(ui.interaction(), id.with("confirm"));
  // The rectangle is needed to put Cancel 8 points to its left, whatever the width of the button's
  // text.
  auto [rect, confirmed] = button(second.button, Style::Danger, 24).show_right(ui, palette, id.with("confirm"), R, cy);
  if (row_button(ui, palette, id.with("cancel"), "Cancel", nullptr, Style::Plain, 24, rect.min.x - 8, cy).clicked)
    confirming = false;
  if (!confirmed.clicked) return false;
  // Cleared before reporting, so the card is back at its first step on the next call and the
  // action is reported once.
  confirming = false;
  return true;
}

// --- shared functions --------------------------------------------------------------

void section_header(ui::Ui& ui, Colour colour, std::string_view text) {
  const ui::Rect strip = ui.allocate({ui.available_width(), 20});
  text_left(ui.painter(), text, SEMIBOLD_13, colour, strip.min.x, strip.center().y);
  ui.add_space(8);
}

void note(ui::Ui& ui, Colour colour, std::string_view text) {
  text::LayoutJob job;
  job.append(text, 0, format(UI_12, colour, 16.0f));
  job.wrap.max_width = ui.available_width() - 4;
  // The text is laid out before the strip is allocated because its height depends on how many
  // lines it wraps to.
  auto g = ui.painter().fonts().layout_shared(std::move(job));
  const ui::Rect strip = ui.allocate({ui.available_width(), g->height()});
  ui.painter().galley({strip.min.x + 4, strip.min.y}, *g, colour);
}

void pair_card(const theme::Palette& palette, ui::Ui& ui,
               std::span<const std::pair<std::string_view, std::string_view>> rows) {
  std::vector<float> heights(rows.size(), 40.0f);
  const Card c = card(ui, palette, heights);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const float cy = c.rows[i].center().y;
    text_left(ui.painter(), rows[i].first, {"ui-bold", 12}, palette.ink, c.rect.min.x + 16, cy);
    text_left(ui.painter(), rows[i].second, UI_12, palette.ink_2, c.rect.min.x + 166, cy);
  }
}

// Draws a small page in the given palette, which need not be the one in use. It paints inside r
// and allocates nothing, so the caller reserves the space.
void theme_preview(const ui::Painter& p, const ui::Rect& r, const theme::Palette& palette) {
  p.rect_filled(r, 10, palette.paper);
  {
    // The top strip, rounded at its top corners only.
    ui::ClipScope clip(p, {r.min, {r.max.x, r.min.y + 18}});
    // The shape is 28 points high but clipped at 18, so its lower corners, rounded by 10, fall
    // outside and the strip ends in a straight edge.
    p.rect_filled({r.min, {r.max.x, r.min.y + 28}}, 10, palette.sidebar);
  }
  text_left(p, "8", {"serif", 17}, palette.ink, r.min.x + 14, r.min.y + 32);
  const float shares[] = {0.72f, 0.6f, 0.68f, 0.44f};
  const float tops[] = {48, 60, 72, 84};
  const Colour bar = ui::fade(palette.ink, 0.55f);
  for (int i = 0; i < 4; ++i) {
    const float y = r.min.y + tops[i];
    // The 37 is the 23 points left of the bars and 14 to their right. A preview 137 wide makes the
    // first bar 72 long.
    const float len = shares[i] * (r.width() - 37);
    // The second line shows the highlight colour; it is painted before the bar so that it lies
    // behind it.
    if (i == 1)
      p.rect_filled({{r.min.x + 23 - 2, y - 3}, {r.min.x + 23 + len + 2, y + 4 + 3}}, 2, palette.highlight[3]);
    p.rect_filled({{r.min.x + 14, y}, {r.min.x + 19, y + 4}}, 1, palette.verse);
    p.rect_filled({{r.min.x + 23, y}, {r.min.x + 23 + len, y + 4}}, 2, bar);
  }
  p.rect_filled({{r.max.x - 44, r.min.y + 26}, {r.max.x - 14, r.min.y + 36}}, 5, palette.accent);
}

void font_menu(menu::Menu& menu) {
  // The one reading face there is; choosing it changes nothing.
  if (menu.button("literata", "Literata", "", true).clicked) menu.close();
}

// Skips presses that something else has already consumed, and doesn't consume the one it returns.
std::optional<std::pair<ui::Key, ui::Mods>> first_key_press(const ui::Input& input) {
  for (const auto& e : input.events())
    if (e.kind == ui::EventKind::Key && e.pressed && !e.consumed) return std::pair{e.key, e.mods};
  return std::nullopt;
}

// The filter must be lower case already, since only the label is lowered here. It matches anywhere
// in the label, and an empty one accepts the whole group.
bool shortcut_matches(const keymap::Shortcut& row, std::string_view group, std::string_view lower_filter) {
  if (row.group != group) return false;
  if (lower_filter.empty()) return true;
  return unicode::to_lower(row.label).find(lower_filter) != std::string::npos;
}

// Keeps the table's order. The pointers lead into the table, so it must outlive the result.
std::vector<const keymap::Shortcut*> shortcut_rows(std::span<const keymap::Shortcut> table, std::string_view group,
                                                   std::string_view lower_filter) {
  std::vector<const keymap::Shortcut*> out;
  for (const auto& row : table)
    if (shortcut_matches(row, group, lower_filter)) out.push_back(&row);
  return out;
}

// The fewest digits that read back as the same float, so 1.45f gives "1.45" without padding.
std::string shortest(float value) { return fmt::format("{}", value); }

// --- the navigation column ------------------------------------------------------------

void SettingsUi::nav(ui::Ui& ui, const theme::Palette& palette, const ui::Rect& rows, const ui::Rect& footer,
                     std::vector<actions::Action>& actions, ui::Vec2 title) {
  text_left(ui.painter(), "Settings", SEMIBOLD_13, palette.ink, title.x, title.y);

  ui::Ui list = ui.child({{rows.min.x + 8, rows.min.y + 4}, {rows.max.x - 8, rows.max.y}}, "settings-nav");
  for (const auto& entry : PAGES) {
    // An entry numbered 255 ends the list: neither it nor what follows is shown.
    if (entry.page == 255) break;
    widgets::DisclosureRow row;
    row.label = std::string(entry.label);
    row.icon = entry.icon;
    row.selected = entry.page == page;
    // The page changes here at once, without an action.
    if (widgets::disclosure_row(list, palette, row).clicked) page = entry.page;
  }

  ui.painter().line_segment({footer.min.x + 8, footer.min.y + 0.5f}, {footer.max.x - 8, footer.min.y + 0.5f}, 1,
                            palette.separator);
  const float cy = footer.center().y;
  ui::Ui back = ui.child({{footer.min.x + 8, cy - 16}, {footer.max.x - 8, cy + 16}}, "settings-footer");
  widgets::DisclosureRow row;
  row.label = "Back";
  row.icon = icons::chevron_left;
  row.icon_colour = palette.ink_2;
  const ui::Response r = widgets::disclosure_row(back, palette, row);
  ui.interaction().tooltip(r, "Back (Esc)");
  if (r.clicked) actions.push_back(actions::Action::CloseSettings{});
}

// --- the page frame -----------------------------------------------------------------

void SettingsUi::page_frame(ui::Ui& ui, const ui::Rect& rect, PageInputs& in, std::vector<actions::Action>& actions) {
  app::Settings& settings = *in.settings;
  const theme::Palette& palette = theme::palette(settings.dark, settings.applied_theme);
  ui.painter().rect_filled(rect, 0, palette.paper);

  const float width = column_width(rect.width());
  // The background fills the whole rectangle, but the content starts below the inset.
  const ui::Rect area{{rect.min.x, rect.min.y + in.top_inset}, rect.max};
  {
    // Each page has its own scroll position, so coming back to one finds it where it was left. The
    // index stops at 7 to stay within the array.
    widgets::ScrollArea pane(ui, area, ui::Id("settings-page").with(page_label(page)),
                               this->scroll[std::min<std::size_t>(page, 7)], true, 48 + width + 32);
    ui::Ui& inner = pane.ui();
    const ui::Vec2 origin = inner.cursor();
    // The column is made far taller than any page, as its real height is known only once the page
    // has been drawn.
    ui::Ui col = inner.child({{origin.x + 48, origin.y}, {origin.x + 48 + width, origin.y + 1e7f}}, "column");
    const ui::Rect strip = col.allocate({width, 40});
    text_left(col.painter(), page_label(page), {"ui-bold", 22}, palette.ink, strip.min.x, strip.center().y);
    col.add_space(20);
    // A number without a case shows just the title.
    switch (page) {
      case 0: reading(col, palette, in); break;
      case 1: appearance(col, palette, in, actions); break;
      case 2: translations(col, palette, in, actions); break;
      case 3: shortcuts(col, palette, in); break;
      case 4: data(col, palette, in, actions); break;
      case 5: account(col, palette, in, actions); break;
      case 6: about(col, palette, in); break;
      default: break;
    }
    if (page <= 6) col.add_space(32);
    // The distance the cursor has moved is the content's height, so this must come after the page
    // and its bottom space.
    pane.end(ui::Vec2{48 + width + 32, col.cursor().y - origin.y}, &palette);
  }

  // Esc leaves a text field (or a recording) first, the settings only later;
  // over a sheet it is the sheet's.
  bool esc = false;
  // This runs after the page is drawn, so an Escape that one of its widgets has consumed no longer
  // counts.
  if (!in.covered)
    for (const auto& e : ui.input().events())
      if (e.kind == ui::EventKind::Key && e.pressed && !e.consumed && e.key == ui::Key::Escape) esc = true;
  // Whether a text field had the focus at the end of the last call. A field may drop its focus on
  // this very Escape, and the old value still tells that the key was meant for it.
  const bool before = text_focus;
  text_focus = false;
  // The focus is only an id, so the widget list is searched for its role.
  if (const ui::Id* focus = ui.interaction().focused())
    for (const auto& w : ui.interaction().widgets())
      if (w.id == *focus && (w.role == ui::Role::TextField || w.role == ui::Role::SearchField)) text_focus = true;
  if (text_focus && esc) {
    ui.interaction().surrender_focus(*ui.interaction().focused());
    text_focus = false;
  }
  // In a text field the first Escape finds before set and only gives up the focus; the second
  // finds it clear and closes the settings. A recording holds the closing back in the same way.
  if (!before && !recording && esc) actions.push_back(actions::Action::CloseSettings{});
}

}  // namespace tolvane::settings_ui
