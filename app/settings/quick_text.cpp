// The quick text settings: look, size, layout switches and a way on to the
// full settings, in the toolbar's and the focus bar's text popover.

#include <fmt/format.h>

#include "app/settings/page_parts.h"
#include "app/ui/widgets/toggles.h"

namespace tolvane::settings_ui {

namespace {

// One choice of scheme and theme. The scheme is a number and not a bool because a click derives
// the action's value from it.
struct Swatch {
  std::string_view label;
  std::uint8_t dark;
  std::uint8_t theme;
};
// Theme 1 is offered only in the light scheme, so with a dark scheme and theme 1 no swatch is
// marked as current.
constexpr Swatch SWATCHES[] = {{"Light", 0, 0}, {"Paper", 0, 1}, {"Dark", 1, 0}};
constexpr float GAP = 8;

// Draws each swatch in the palette it would switch to, not the one in use, so it doubles as a
// preview.
void theme_swatches(ui::Ui& ui, const app::Settings& s, std::vector<actions::Action>& actions) {
  const ui::Rect row = ui.allocate({ui.available_width(), 44});
  for (std::size_t i = 0; i < std::size(SWATCHES); ++i) {
    const Swatch& sw = SWATCHES[i];
    const theme::Palette& p = theme::palette(sw.dark == 1, sw.theme);
    // Swatches have a fixed width and start at 0, 80 and 160, so the three need 232 points.
    const ui::Rect r = ui::Rect::from_min_size({row.min.x + static_cast<float>(i) * (72 + GAP), row.min.y}, {72, 44});
    // Both parts must match, since Light and Dark share theme 0 and Light and Paper share the
    // light scheme.
    const bool current = s.dark == (sw.dark == 1) && s.theme == sw.theme;
    const ui::Response resp =
        ui.interact(ui.id().with("swatch").with(sw.label), r, ui::Sense::Click, {ui::Role::Radio, sw.label, true, current});
    ui.painter().rect_filled(r, 8, p.paper);
    if (current)
      widgets::stroke_inside(ui.painter(), r, 8, 2, p.accent);
    else
      widgets::stroke_inside(ui.painter(), r, 8, 1, p.separator);
    const float w = text_width(ui.painter(), sw.label, {"serif", 13});
    text_left(ui.painter(), sw.label, {"serif", 13}, p.ink, r.center().x - w / 2, r.center().y);
    if (resp.clicked) {
      actions.push_back(actions::Action::SetTheme{sw.theme});
      // The scheme value is one above the swatch's own: 1 for light, 2 for dark. Both actions are
      // pushed even if only one part differs.
      actions.push_back(actions::Action::SetScheme{static_cast<std::uint8_t>(sw.dark + 1)});
    }
  }
}

}  // namespace

// Draws top to bottom from the ui's cursor. Apart from the justify flag, changes go out as
// actions, so the values shown here follow once the caller has carried them out.
void quick_text_settings(ui::Ui& ui, app::Settings& s, std::vector<actions::Action>& actions,
                         const std::function<void()>& close) {
  const theme::Palette& p = theme::palette(s.dark, s.applied_theme);
  const ui::Id id = ui.id();
  theme_swatches(ui, s, actions);
  ui.add_space(6);

  // The size stepper.
  {
    const ui::Rect row = ui.allocate({ui.available_width(), 28});
    const float cy = row.center().y;
    const widgets::Button smaller = button("A\u2212", widgets::ButtonStyle::Secondary, 24);
    // show_right places a button by its right edge, so passing the left edge plus the button's own
    // width aligns it left. The other buttons here do the same.
    auto [srect, sresp] = smaller.show_right(ui, p, id.with("smaller"), row.min.x + smaller.width(ui.painter()), cy);
    ui.interaction().tooltip(sresp, "Smaller (Ctrl+\u2212)");
    if (sresp.clicked) actions.push_back(actions::Action::TextSize{-1.0f});
    // The drawn width comes back and places the next button, so "A+" moves along when the number
    // gets wider, as from 9 to 10.
    const float lw = text_left(ui.painter(), fmt::format("{} pt", shortest(s.typo.size)), UI_13, p.ink,
                               srect.max.x + GAP, cy);
    const widgets::Button bigger = button("A+", widgets::ButtonStyle::Secondary, 24);
    const float left = srect.max.x + GAP + lw + GAP;
    auto [brect, bresp] = bigger.show_right(ui, p, id.with("bigger"), left + bigger.width(ui.painter()), cy);
    (void)brect;
    ui.interaction().tooltip(bresp, "Bigger (Ctrl+Plus)");
    if (bresp.clicked) actions.push_back(actions::Action::TextSize{1.0f});
  }
  ui.add_space(4);

  // Three boxes: two push actions, the third writes its flag.
  auto box = [&](std::string_view label, bool checked) {
    const ui::Rect row = ui.allocate({ui.available_width(), 24});
    return widgets::checkbox(ui, p, {{row.min.x, row.center().y - 8}, {row.min.x + 16, row.center().y + 8}}, checked,
                             label)
        .clicked;
  };
  // The box only reports a click; the tick it draws comes from the setting passed in.
  if (box("Verse per line (Ctrl+L)", s.typo.mode == app::ReadingMode::VersePerLine))
    actions.push_back(actions::Action::ToggleMode{});
  if (box("Red letters (Ctrl+R)", s.typo.red_letters)) actions.push_back(actions::Action::ToggleRedLetters{});
  if (box("Justify paragraphs", s.typo.justify)) s.typo.justify = !s.typo.justify;

  // The strip is 9 points high with the line through its middle, which leaves about 4 points free
  // on each side.
  const ui::Rect sep = ui.allocate({ui.available_width(), 9});
  ui.painter().line_segment({sep.min.x, sep.center().y}, {sep.max.x, sep.center().y}, 1, p.separator);

  const ui::Rect more = ui.allocate({ui.available_width(), 28});
  const widgets::Button b = button("More settings\u2026", widgets::ButtonStyle::Secondary, 24);
  // show_right returns the rectangle and the response; only the response matters here.
  if (b.show_right(ui, p, id.with("more-settings"), more.min.x + b.width(ui.painter()), more.center().y).second.clicked) {
    actions.push_back(actions::Action::OpenSettings{0});
    // The action is queued before the popover closes, and close may be empty where there is
    // nothing to shut.
    if (close) close();
  }
}

}  // namespace tolvane::settings_ui
