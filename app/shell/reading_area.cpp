// The reading area: the central panel around the reader — its width beside
// a right-side card, the column heads of a parallel view, the reader itself,
// the band that hides text scrolled under the heads, and the chapter
// capsule at its foot. Controls only append actions.

#include <cmath>

#include <fmt/format.h>

#include "app/shell/bible_app.h"
#include "app/shell/focus_bar.h"
#include "app/shell/toolbar.h"
#include "app/shell/translation_menu.h"
#include "app/menus/popup.h"
#include "app/ui/icons.h"
#include "app/ui/shadow.h"
#include "app/ui/widgets/buttons.h"
#include "app/ui/widgets/capsules.h"

namespace tolvane::app {
namespace {

constexpr float ASK_CARD_WIDTH = 380;
constexpr float COLUMN_HEADS = 66;
constexpr float CAPSULE_WIDTH = 73;
constexpr float CAPSULE_HEIGHT = 32;

float round_half_away(float x) { return std::round(x); }

// The translation's abbreviation and name in a column head, and its close
// button (columns after the first).
void column_head(ui::Ui& ui, const theme::Palette& palette, const library::Library& library,
                 const library::Entry& entry, std::size_t index, float x, float w, float y0,
                 std::vector<actions::Action>& actions) {
  ui::Painter& p = ui.painter();
  text::Fonts& fonts = p.fonts();
  if (index >= 1) {
    const ui::Rect close = ui::Rect::from_min_size({x + w - 24, y0 + 5}, {24, 24});
    const ui::Response r = ui.interact(ui::Id("column-close", index), close, ui::Sense::Click,
                                       {ui::Role::Button, "Close"});
    if (auto fill = widgets::hover_fill(ui, r, palette, false); fill && r.hovered)
      p.circle_filled(close.center(), 12, *fill);
    const ui::Rect box = ui::Rect::from_min_size(close.center() - ui::Vec2{7, 7}, {14, 14});
    icons::close(p, box, r.hovered ? palette.ink : palette.ink_3);
    ui.interaction().tooltip(r, fmt::format("Close {}", entry.meta.abbrev));
    if (r.clicked) actions.push_back(actions::Action::RemoveColumn{entry.meta.id});
  }
  auto abbrev = fonts.layout_no_wrap(entry.meta.abbrev, {"ui-semibold", 13}, palette.ink);
  p.galley({x, y0 + 8 - abbrev->height() / 2}, *abbrev, palette.ink);
  const float wide = abbrev->width();
  // The head toggles the column's menu.
  const ui::Response head = ui.interact(ui::Id("column-head", index), {{x - 4, y0 - 4}, {x + wide + 20, y0 + 20}},
                                        ui::Sense::Click, {ui::Role::Button, entry.meta.abbrev});
  menu::popup(ui, head, palette).show(ui, [&](menu::Menu& m) {
    app::column_menu(m, library, entry.meta.id, index, actions);
  });
  icons::chevron_down(p, ui::Rect::from_min_size({x + wide + 4, y0 + 2}, {12, 12}), palette.ink_2);
  auto name = fonts.layout_no_wrap(entry.meta.name, {"ui-medium", 11}, palette.ink_3);
  p.galley({x, y0 + 26 - name->height() / 2}, *name, palette.ink_3);
}

}  // namespace

void BibleApp::reading_area(Frame& frame, ui::Ui& ui, std::vector<actions::Action>& actions, float panel_fraction,
                            const theme::Palette& palette, bool first) {
  const ui::Rect R = ui.max_rect();
  reading_rect = R;
  ui::Painter& painter = ui.painter();

  // R1. The reading column's right edge, beside the Ask card.
  const float X = R.max.x - ASK_CARD_WIDTH * std::clamp(panel_fraction, 0.0f, 1.0f);
  const ui::Rect column{R.min, {X, R.max.y}};

  // R2.–R4. Columns; online chapters that cannot load are the offline
  // notice's, with the online translations' issue. Top bands: the column
  // heads (the search-result bar comes with the sidebar's search).
  const std::vector<std::string> ids = columns();
  const float T = toolbar_height;
  const float h1 = ids.size() >= 2 ? COLUMN_HEADS : 0;
  const float top_offset = h1;

  // R5. The reader.
  ui::Ui area = ui.child(column, "reading");
  reader::ShowInput input;
  input.columns = ids;
  input.library = &library;
  input.store = &store;
  input.typography = reading_typography();
  input.generation = library_changes;
  input.inset = focus_mode ? 40 : T + top_offset;
  input.dark = settings.dark;
  input.theme = settings.applied_theme;
  input.continuous = settings.continuous_scroll || scroll_probe.has_value();
  // The note popover and the Ask panel mark verses with their issues.
  reader.note_open.reset();
  reader.cited.clear();
  reader.show(area, input, actions);
  if (first) trace(started, "reader laid out and painted");

  // R6. Reading time.
  track_reading(frame, ids);

  // R7. Text scrolled under the heads is hidden.
  if (top_offset > 0) painter.rect_filled({R.min, {X, R.min.y + T + top_offset}}, 0, palette.paper);

  // R8. Column heads.
  if (ids.size() >= 2 && !reader.column_rects.empty()) {
    const float y0 = R.min.y + T + 16;
    const auto [first_x, first_w] = reader.column_rects.front();
    const auto [last_x, last_w] = reader.column_rects.back();
    painter.line_segment({first_x - 8, y0 + 49.5f}, {last_x + last_w + 8, y0 + 49.5f}, 1, palette.separator);
    for (std::size_t i = 0; i < ids.size() && i < reader.column_rects.size(); ++i)
      if (auto entry = library.get(ids[i]))
        column_head(ui, palette, library, *entry, i, reader.column_rects[i].first, reader.column_rects[i].second, y0,
                    actions);
  }

  // R10. Chapter navigation.
  const float margin = focus_mode ? 42 : 20;
  const float left = round_half_away((R.min.x + X) / 2 - CAPSULE_WIDTH / 2);
  const float centre = round_half_away(R.max.y - margin - CAPSULE_HEIGHT / 2);
  const ui::Rect card = ui::Rect::from_min_size({left, centre - CAPSULE_HEIGHT / 2}, {CAPSULE_WIDTH, CAPSULE_HEIGHT});
  ui::paint_shadow(painter, card, 16, palette.popover);
  painter.rect_filled(card, 16, palette.surface);
  const books::ChapterIdx here = reader.current.first;
  const bool previous = here.value > 0 || (settings.continuous_scroll && reader.top == here && reader.offset > 40);
  const widgets::CapsuleItem items[] = {
      {"Previous chapter (\u2190)", icons::chevron_left, previous, false},
      {"Next chapter (\u2192)", icons::chevron_right, here.value < reader::LAST_CHAPTER, false},
  };
  auto [capsule_rect, clicks] = widgets::button_capsule(ui, palette, true, items, left, centre, 36);
  if (clicks[0].clicked) actions.push_back(actions::Action::PreviousChapter{});
  if (clicks[1].clicked) actions.push_back(actions::Action::NextChapter{});

  // R12. The toolbar over the top, or in focus mode the focus bar.
  if (!focus_mode) {
    const float opacity = ui.interaction().animate_bool(ui::Id("toolbar-backdrop"),
                                                        top_offset == 0 && reader.under_toolbar, 0.12f);
    ToolbarInputs in;
    in.palette = &palette;
    in.left = R.min.x;
    in.top = R.min.y;
    in.right = X;
    in.background_opacity = opacity;
    in.toolbar_height = T;
    in.traffic_lights_end = traffic_lights_end;
    in.chapter = here;
    in.settings = &settings;
    in.library = library.entries();
    in.columns = ids;
    in.search = &sidebar_search;
    toolbar_state.toolbar_rects.clear();
    app::toolbar(ui, toolbar_state, in, actions);
    toolbar_rects.insert(toolbar_rects.end(), toolbar_state.toolbar_rects.begin(), toolbar_state.toolbar_rects.end());
    if (first) trace(started, "toolbar laid out");
  } else {
    FocusInputs in;
    in.palette = &palette;
    in.area = R;
    in.shortcuts = &settings.shortcuts;
    if (auto t = library.load(settings.translation)) in.translation = *t;
    in.chapter = here;
    in.reading_verse = reader.current.second;
    focus_overlay(ui, focus_bar, in, actions);
  }
}

}  // namespace tolvane::app
