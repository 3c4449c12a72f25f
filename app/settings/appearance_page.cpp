// The Appearance page: colour scheme, theme, window options, highlight
// names and motion.

#include <array>

#include "app/settings/page_parts.h"
#include "app/ui/widgets/badges.h"
#include "app/ui/widgets/fields.h"
#include "app/ui/widgets/segmented.h"
#include "app/ui/widgets/toggles.h"

namespace tolvane::settings_ui {
namespace {

// The page is redrawn from the settings each frame, and a change leaves it in one of two ways.
// Scheme, theme and reduced motion are pushed as actions for others to apply, while the toolbar,
// sidebar, highlight names and verse flash are written straight into the settings. The tile
// functions draw and test for clicks in the same pass, so a pushed choice shows as current only
// once the settings hold it. Theme names are looked up by theme number, so their order must match
// that of the palettes.
constexpr std::array<std::string_view, 6> THEME_NAMES = {"Tolvane", "Paper", "Forest", "Oxblood", "Plum", "Graphite"};
// The index here is also that of the swatch, of the stored highlight name and, plus one, of the
// key shown. Reordering this list alone would put names beside the wrong colours.
constexpr std::array<std::string_view, 6> COLOUR_NAMES = {"Yellow", "Green", "Blue", "Pink", "Purple", "Orange"};

void scheme_tiles(ui::Ui& ui, const theme::Palette& p, const app::Settings& s, std::vector<actions::Action>& actions) {
  const ui::Rect area = ui.allocate({ui.available_width(), 132});
  // Three tiles and two gaps of 16 fill the width: 632 gives tiles of 200.
  const float w = (area.width() - 32) / 3;
  const std::string_view labels[] = {"System", "Light", "Dark"};
  // The previews show both modes of the applied theme, whatever mode the window itself is in.
  const theme::Palette& light = theme::palette(false, s.applied_theme);
  const theme::Palette& dark = theme::palette(true, s.applied_theme);
  for (std::uint8_t i = 0; i < 3; ++i) {
    const ui::Rect preview{{area.min.x + i * (w + 16), area.min.y}, {area.min.x + i * (w + 16) + w, area.min.y + 104}};
    const bool current = s.scheme == i;
    // The click area runs on to the bottom of the allocated space, so the label under the preview
    // can be pressed too.
    const ui::Response r = ui.interact(ui::Id("scheme", i), {preview.min, {preview.max.x, area.max.y}}, ui::Sense::Click,
                                       {ui::Role::Radio, labels[i], true, current});
    const ui::Painter& painter = ui.painter();
    // The ring is made of filled rectangles, the wider one first, and the preview then covers
    // their middle. Drawing them later would hide the preview. Each radius is the preview's 10
    // plus the expansion, 15 for 5 and 12 for 2, which keeps the corners concentric.
    if (current) {
      painter.rect_filled(preview.expand(5), 15, p.focus);
      painter.rect_filled(preview.expand(2), 12, p.accent);
    } else if (r.hovered) {
      painter.rect_filled(preview.expand(3), 13, p.fill_strong);
    }
    // The System tile is split: the full preview is painted twice in the same place, light clipped
    // to the left half and dark to the right. The inner braces end the first clip before the
    // second begins.
    if (i == 0) {
      {
        ui::ClipScope left(painter, {preview.min, {preview.center().x, preview.max.y}});
        theme_preview(painter, preview, light);
      }
      ui::ClipScope right(painter, {{preview.center().x, preview.min.y}, preview.max});
      theme_preview(painter, preview, dark);
    } else {
      theme_preview(painter, preview, i == 1 ? light : dark);
    }
    widgets::stroke_outside(painter, preview, 10, 0.5f, p.border);
    const text::FontId font = current ? text::FontId{"ui-semibold", 12} : UI_12;
    // The current label is semibold, so the width is taken in the font chosen for this tile;
    // otherwise the label would sit off centre.
    const float tw = text_width(painter, labels[i], font);
    text_left(painter, labels[i], font, current ? p.accent : p.ink_2, preview.center().x - tw / 2, preview.max.y + 18);
    // Choosing the current scheme again pushes nothing.
    if (r.clicked && !current) actions.push_back(actions::Action::SetScheme{i});
  }
}

void theme_tiles(ui::Ui& ui, const theme::Palette& p, const app::Settings& s, std::vector<actions::Action>& actions) {
  // The height holds two rows of 60 with a gap of 12 between them; more than six themes would need
  // more space here.
  const ui::Rect area = ui.allocate({ui.available_width(), 132});
  const float w = (area.width() - 24) / 3;
  for (std::uint8_t t = 0; t < 6; ++t) {
    // Tiles run in rows of three. Theme 4 lands in column 1 of row 1, at one tile plus 12 across
    // and 72 down; the division is between integers, so it gives the whole row.
    const float x = area.min.x + (t % 3) * (w + 12), y = area.min.y + (t / 3) * 72.0f;
    const ui::Rect tile{{x, y}, {x + w, y + 60}};
    const bool current = s.theme == t;
    const ui::Response r = ui.interact(ui::Id("theme", t), tile, ui::Sense::Click,
                                       {ui::Role::Radio, THEME_NAMES[t], true, current});
    const ui::Painter& painter = ui.painter();
    painter.rect_filled(tile, 12, r.hovered && !current ? p.fill : p.surface);
    if (current)
      widgets::stroke_inside(painter, tile, 12, 1.5f, p.accent);
    else
      widgets::stroke_inside(painter, tile, 12, 0.5f, p.border);
    const float cy = tile.center().y;
    // Each tile shows its theme twice, light at 30 from the left and dark at 64, with the paper
    // colour around the accent. The name starts at 96, clear of both circles.
    for (int d = 0; d < 2; ++d) {
      const theme::Palette& sw = theme::palette(d == 1, t);
      const ui::Vec2 c{tile.min.x + 30 + 34.0f * d, cy};
      painter.circle_filled(c, 14, sw.paper);
      painter.circle_stroke(c, 14, 0.5f, p.border);
      painter.circle_filled(c, 6, sw.accent);
      // The badge marks the one circle in use, the current theme in the current mode. It tests
      // `s.dark` because the scheme may be System, which names neither mode.
      if (current && (d == 1) == s.dark) {
        painter.circle_stroke(c, 17, 2, p.accent);
        const ui::Vec2 b{c.x + 11, c.y + 11};
        painter.circle_filled(b, 8, p.accent);
        const ui::Rect icon{{b.x - 5.5f, b.y - 5.5f}, {b.x + 5.5f, b.y + 5.5f}};
        if (d == 1)
          icons::moon(painter, icon, p.on_accent);
        else
          icons::sun(painter, icon, p.on_accent);
      }
    }
    text_left(painter, THEME_NAMES[t], current ? SEMIBOLD_13 : MEDIUM_13, current ? p.accent : p.ink, tile.min.x + 96,
              cy);
    if (r.clicked && !current) actions.push_back(actions::Action::SetTheme{t});
  }
}

}  // namespace

void SettingsUi::appearance(ui::Ui& ui, const theme::Palette& p, PageInputs& in,
                            std::vector<actions::Action>& actions) {
  // This is a reference to the shared settings, so controls handed one of its fields change the
  // setting at once, with no action pushed.
  app::Settings& s = *in.settings;
  const ui::Id id = ui.id();
  section_header(ui, p.ink, "Colour scheme");
  scheme_tiles(ui, p, s, actions);
  ui.add_space(16);
  section_header(ui, p.ink, "Theme");
  theme_tiles(ui, p, s, actions);
  ui.add_space(8);
  note(ui, p.ink_3, "The scheme and theme are the same on your phone and your other computers while your library syncs.");

  ui.add_space(24);
  section_header(ui, p.ink, "Window");
  {
    const Card c = card(ui, p, {44, 44});
    const float R = c.rect.max.x - 16;
    row_label(ui.painter(), p, c.rows[0], "Show translation in toolbar");
    widgets::toggle(ui, p, id.with("toolbar-translation"), s.toolbar_translation, R, c.rows[0].center().y);
    row_label(ui.painter(), p, c.rows[1], "Sidebar");
    const std::string_view modes[] = {"Floating", "Attached"};
    // `chosen` holds a value only when a segment was picked in this frame, so the setting is left
    // alone otherwise. Segment 1 is "Attached", both here and in the line that stores it.
    auto [track, chosen] =
        widgets::segmented_tight(ui, p, id.with("sidebar"), modes, R, c.rows[1].center().y, s.sidebar_attached ? 1 : 0);
    (void)track;
    if (chosen) s.sidebar_attached = *chosen == 1;
  }

  ui.add_space(24);
  section_header(ui, p.ink, "Highlight colours");
  // The rows below index six names without checking. A shorter stored list gains empty names and a
  // longer one loses the rest.
  s.highlight_names.resize(6);
  {
    const Card c = card(ui, p, {48, 48, 48, 48, 48, 48});
    for (std::size_t i = 0; i < 6; ++i) {
      const ui::Rect& row = c.rows[i];
      const float cy = row.center().y;
      ui.painter().circle_filled({row.min.x + 25, cy}, 9, p.swatch[i]);
      // The outline is 0.5 wide on a radius of 8.75, so its outer edge meets the disc's edge at 9.
      ui.painter().circle_stroke({row.min.x + 25, cy}, 8.75f, 0.5f, Colour{0, 0, 0, 46});
      // The field edits the stored name in place; the default colour name is passed beside it and
      // is not written to the settings here.
      widgets::text_field(ui, p, {{row.min.x + 46, row.min.y + 8}, {row.min.x + 46 + 280, row.min.y + 40}},
                          s.highlight_names[i], COLOUR_NAMES[i], nullptr, false, false, ui::Id("highlight-name", i));
      // Row 0 shows "1" and row 5 shows "6". Adding to a character works only for a single digit,
      // so for nine rows at most.
      const std::string digit(1, static_cast<char>('1' + i));
      // The right side is placed from the edge inwards: the keycap needs its width first, and
      // "Key" then ends 12 before it.
      const float kw = widgets::keycap_width(ui.painter(), digit);
      const ui::Rect cap = widgets::keycap(ui, p, digit, row.max.x - 16 - kw, cy);
      text_right(ui.painter(), "Key", UI_12, p.ink_2, cap.min.x - 12, cy);
    }
  }
  ui.add_space(8);
  note(ui, p.ink_3, "Names appear in the highlight menu and the Highlights filter.");

  ui.add_space(24);
  section_header(ui, p.ink, "Motion");
  {
    const Card c = card(ui, p, {48, 44});
    const float R = c.rect.max.x - 16;
    row_label(ui.painter(), p, c.rows[0], "Reduce motion", "Follows the system setting by default");
    // The toggle flips the variable it is given, so it gets a copy: a click on a setting that is
    // off sends true, and the stored value is left to the action's handler.
    bool reduce = s.reduce_motion;
    if (widgets::toggle(ui, p, id.with("reduce-motion"), reduce, R, c.rows[0].center().y).clicked)
      actions.push_back(actions::Action::SetReduceMotion{reduce});
    row_label(ui.painter(), p, c.rows[1], "Flash a verse after jumping to it");
    // Here the toggle gets the setting itself, so nothing has to be pushed.
    widgets::toggle(ui, p, id.with("flash-jumps"), s.flash_jumps, R, c.rows[1].center().y);
  }
}

}  // namespace tolvane::settings_ui
