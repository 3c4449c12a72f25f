// Opens the real window and paints every painted control in its states and
// every icon, in a light and a dark palette, saving each screenshot as
// controls-light.png and controls-dark.png beside the palettes screenshot
// for a person to look at, and checks that neither is blank. It runs in the
// window test binary, whose X server environment (window_shot.cpp) it uses.

#include "tests/support/build_paths.h"
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ui/icons.h"
#include "app/ui/interact.h"
#include "app/ui/keys.h"
#include "app/ui/theme.h"
#include "app/ui/widgets/badges.h"
#include "app/ui/widgets/buttons.h"
#include "app/ui/widgets/capsules.h"
#include "app/ui/widgets/fields.h"
#include "app/ui/widgets/segmented.h"
#include "app/ui/widgets/toggles.h"
#include "app/ui/window.h"

namespace tolvane::widgets {
namespace {

using ui::Rect;
using ui::Vec2;

// The size asked of the window, in points. The gallery's fixed positions and the sample of bare
// ground near the bottom right corner depend on it, so change them together.
constexpr int WIDTH = 1240, HEIGHT = 960;

std::filesystem::path shot_dir() {
#ifdef TOLVANE_CONTROLS_SHOT_DIR
  return TOLVANE_CONTROLS_SHOT_DIR;
#else
  return std::filesystem::path(TOLVANE_SHOT_PATH).parent_path();
#endif
}

// What the gallery's frames keep between them: the callers' state.
struct Gallery {
  // The fields take these strings by name from one Gallery that outlives the frames, so their
  // contents carry over from frame to frame and from the light pass to the dark one.
  std::string empty_text, typed_text = "John 3:16", invalid_text = "Gen 51", search_text = "grace";
  bool toggle_off = false, toggle_on = true;
  float size = 20, spacing = 1.5f;
};

void heading(const ui::Painter& p, const theme::Palette& pal, std::string_view text, float x,
             float y) {
  const text::GalleyRef g = p.fonts().layout_no_wrap(std::string(text), {"ui-semibold", 13}, pal.ink_2);
  p.galley({x, y}, *g, pal.ink_2);
}

// Turns a corner and a size into the two corners that Rect holds: at(24, 16, 90, 32) spans 24 to
// 114 and 16 to 48.
Rect at(float x, float y, float w, float h) { return {{x, y}, {x + w, y + h}}; }

void paint_buttons(ui::Ui& ui, const theme::Palette& pal, float x, float y) {
  heading(ui.painter(), pal, "Buttons", x, y);
  y += 26;
  const ButtonStyle styles[] = {ButtonStyle::Primary, ButtonStyle::Secondary, ButtonStyle::Plain,
                                ButtonStyle::Link, ButtonStyle::Danger};
  const char* const names[] = {"Primary", "Secondary", "Plain", "Link", "Delete"};
  // Row 0 shows the five styles without an icon, row 1 adds one, and row 2 uses the 24-high size,
  // with the last flag false for its Secondary button.
  for (int row = 0; row < 3; ++row) {
    float bx = x;
    for (int s = 0; s < 5; ++s) {
      Button b{names[s], row == 1 ? icons::share : nullptr, row == 2 ? 24.0f : 32.0f, styles[s],
               false, row != 2 || s != 1};
      // The width is measured before showing, because it sets both the button's rectangle and
      // where the next one starts, 10 further on.
      const float w = b.width(ui.painter());
      // row * 5 + s runs from 0 to 14 without repeats, so no two buttons of the grid share an id.
      // Another style would need a larger factor than 5.
      b.show(ui, pal, at(bx, y, w, b.height), ui::Id("gallery-button").with(row * 5 + s));
      bx += w + 10;
    }
    y += 42;
  }
  float bx = x;
  plain_button(ui, pal, at(bx, y, 90, 32), "Done", ui::Id("gallery-plain"));
  bx += 100;
  round_button(ui, pal, at(bx, y, 32, 32), icons::close, ui::Id("gallery-round"));
  bx += 42;
  // Measured with the flag true because the button below has an icon; the two calls have to agree
  // or the label won't fit its rectangle.
  const float pw = primary_button_width(ui, "Continue", true);
  primary_button(ui, pal, at(bx, y, pw, 32), "Continue", icons::arrow_right, ui::Id("gallery-primary"));
  bx += pw + 10;
  const float sw = secondary_button_width(ui, "Cancel");
  secondary_button(ui, pal, at(bx, y, sw, 32), "Cancel", ui::Id("gallery-secondary"));
  bx += sw + 10;
  // pages::button is given no rectangle, so it gets a child Ui whose bounds say where it goes.
  ui::Ui row = ui.child(at(bx, y + 2, 200, 28), "gallery-pages");
  pages::button(row, pal, "Open", ButtonStyle::Secondary);
}

void paint_fields(ui::Ui& ui, const theme::Palette& pal, Gallery& g, float x, float y) {
  heading(ui.painter(), pal, "Fields", x, y);
  y += 26;
  text_field(ui, pal, at(x, y, 220, 32), g.empty_text, "Name", nullptr, false, false,
             ui::Id("gallery-field", 0));
  text_field(ui, pal, at(x + 236, y, 220, 32), g.typed_text, "Reference", icons::book, true, false,
             ui::Id("gallery-field", 1));
  y += 44;
  text_field(ui, pal, at(x, y, 220, 32), g.invalid_text, "Reference", nullptr, false, true,
             ui::Id("gallery-field", 2));
  select_field(ui, pal, at(x + 236, y, 220, 32), "King James Version", icons::book,
               ui::Id("gallery-select"));
  y += 44;
  ui::Ui row = ui.child(at(x, y, 460, 40), "gallery-search");
  // This reuses the empty string of the first text field. The two have different ids, but text
  // entered in one would appear in both.
  search_field(row, at(x, y, 176, 32), pal, g.empty_text, "Search", ui::Id("gallery-search", 0));
  search_field(row, at(x + 190, y, 176, 32), pal, g.search_text, "Search", ui::Id("gallery-search", 1));
  const Picker picker{ui.painter().fonts().layout_no_wrap("John 3", {"ui-semibold", 13}, text::PLACEHOLDER), 12};
  // The picker's rectangle follows the measured width of its label plus 40, and the capsule is
  // drawn first so that the picker lies on top of it.
  const Rect pr = at(x + 380, y, picker.galley->width() + 40, 32);
  capsule(ui.painter(), pr, pal);
  picker.show(ui, pr, pal, "book", "Jump to a book or chapter");
}

void paint_choices(ui::Ui& ui, const theme::Palette& pal, float x, float y) {
  heading(ui.painter(), pal, "Segmented controls and tabs", x, y);
  y += 26;
  const std::string_view labels[] = {"Square", "Portrait", "Wide"};
  ui::Ui seg = ui.child(at(x, y, 306, 32), "gallery-seg");
  segmented(seg, pal, labels, 1);
  segmented_fit(ui, pal, ui::Id("gallery-fit"), labels, 0, x + 580, y + 16);
  y += 44;
  segmented_tight(ui, pal, ui::Id("gallery-tight"), labels, x + 306, y + 16, 2);
  float tx = x + 330;
  struct Tab {
    const char* label;
    const char* count;
    bool dot, selected;
  };
  const Tab tabs[] = {{"All", "24", false, true}, {"Notes", "7", true, false}, {"Photos", nullptr, false, false}};
  for (const Tab& t : tabs) {
    // A string_view can't be built from a null pointer, so a tab without a count has to become an
    // empty optional first.
    const std::optional<std::string_view> count =
        t.count ? std::optional<std::string_view>(t.count) : std::nullopt;
    // Measured with the same label, count, selection and dot that are painted below. The tabs sit
    // 8 apart, so a width that left out the dot would make neighbours overlap.
    const float w = pill_tab_width(ui.painter(), t.label, count, t.selected, t.dot);
    pill_tab(ui, pal, at(tx, y + 2, w, 28), t.label, count,
             t.dot ? std::optional<Colour>(pal.swatch[1]) : std::nullopt, t.selected,
             ui::Id("gallery-tab").with(t.label));
    tx += w + 8;
  }
}

void paint_capsules(ui::Ui& ui, const theme::Palette& pal, float x, float y) {
  heading(ui.painter(), pal, "Toolbar capsules", x, y);
  y += 26;
  const CapsuleItem items[] = {{"Sidebar", icons::sidebar, true, true},
                               {"Back", icons::chevron_left, false, false},
                               {"Forward", icons::chevron_right, true, false}};
  const auto [left, responses] = button_capsule(ui, pal, true, items, x, y + 16, 36);
  const CapsuleItem more[] = {{"Search", icons::search, true, false},
                              {"Parallel", icons::columns, true, true},
                              {"Share", icons::share, true, false},
                              {"Focus", icons::expand, false, true}};
  // The first capsule's width comes from its items, so the second starts 16 past the right edge
  // that was returned, not at a fixed x.
  const float x2 = left.max.x + 16;
  ui::Ui other = ui.child(at(x2, y, 200, 32), "gallery-capsule");
  button_capsule(other, pal, false, more, x2, y + 16, 36);
  const Rect plain = at(x2 + 160, y, 120, 32);
  capsule(ui.painter(), plain, pal);
  capsule_divider(ui.painter(), pal, plain.center().x, plain.center().y);
}

void paint_toggles(ui::Ui& ui, const theme::Palette& pal, Gallery& g, float x, float y) {
  heading(ui.painter(), pal, "Toggles, checkboxes, radios and sliders", x, y);
  y += 26;
  toggle(ui, pal, ui::Id("gallery-toggle", 0), g.toggle_off, x + 40, y + 12);
  toggle(ui, pal, ui::Id("gallery-toggle", 1), g.toggle_on, x + 96, y + 12);
  checkbox(ui, pal, at(x + 130, y + 4, 16, 16), false, "Verse numbers");
  checkbox(ui, pal, at(x + 270, y + 4, 16, 16), true, "Red letters");
  radio(ui.painter(), pal, true, false, x + 408, y + 12);
  radio(ui.painter(), pal, false, false, x + 436, y + 12);
  radio(ui.painter(), pal, false, true, x + 464, y + 12);
  y += 36;
  // A size of 20 in the range 14 to 32 puts the knob a third of the way along, and a spacing of
  // 1.5 between 1 and 2 puts it in the middle, so both show a filled and an unfilled part.
  slider(ui, pal, at(x, y, 260, 30), ui::Id("gallery-size"), g.size, {14, 32}, 1, 0);
  slider(ui, pal, at(x + 280, y, 260, 30), ui::Id("gallery-spacing"), g.spacing, {1, 2}, 0.25f, 5);
}

void paint_badges(ui::Ui& ui, const theme::Palette& pal, float x, float y) {
  heading(ui.painter(), pal, "Badges, keycaps and rows", x, y);
  y += 26;
  const BadgeKind kinds[] = {BadgeKind::Neutral, BadgeKind::Accent, BadgeKind::Solid,
                             BadgeKind::Success, BadgeKind::Danger,  BadgeKind::Outline};
  const char* const texts[] = {"Draft", "In parallel", "New", "Synced", "Failed", "Offline"};
  float bx = x;
  // badge returns the rectangle it used, and its right edge plus 8 is where the next one starts.
  // The keycaps below chain in the same way with a gap of 4.
  for (int i = 0; i < 6; ++i) bx = badge(ui, pal, kinds[i], texts[i], bx, y + 10).max.x + 8;
  float kx = bx + 16;
  // The modifiers come first and the plain keys are appended, so the caps read in the order a
  // shortcut is written.
  std::vector<std::string_view> caps = ui::modifier_keycaps(ui::Mods::command() | ui::Mods::shift_key());
  caps.push_back(ui::keycap(ui::Key::C));
  caps.push_back(ui::keycap(ui::Key::ArrowUp));
  caps.push_back(ui::keycap(ui::Key::Escape));
  for (std::string_view cap : caps) kx = keycap(ui, pal, cap, kx, y + 10).max.x + 4;
  y += 32;
  // Room for four rows of 32. The rows are given no rectangles and take their places from this
  // child Ui, so a fifth row needs a taller one.
  ui::Ui nav = ui.child(at(x, y, 300, 4 * 32), "gallery-nav");
  disclosure_row(nav, pal, {.label = "Reading", .icon = icons::book, .selected = true,
                            .detail = "Literata"});
  disclosure_row(nav, pal, {.label = "Library", .icon = icons::folder, .disclosure = true,
                            .count = "12"});
  disclosure_row(nav, pal, {.label = "Sermon notes", .indent = 24, .disclosure = false,
                            .detail = "3 items"});
  disclosure_row(nav, pal, {.label = "Highlights", .icon = icons::highlighter,
                            .icon_colour = pal.swatch[0]});
}

// A scrim over part of a card, with a sheet shown above it.
void paint_backdrop(ui::Ui& ui, const theme::Palette& pal, float x, float y) {
  const Rect card = at(x, y, 300, 150);
  ui.painter().rect_filled(card, 12, pal.surface);
  heading(ui.painter(), pal, "Beneath the scrim", x + 16, y + 12);
  bool clicked = false;
  {
    // The inner block ends the scrim's Area before the sheet's is created, which keeps the sheet
    // above the scrim and the two from being open at once.
    Area scrim(ui, "gallery-scrim", card);
    modal_backdrop(scrim, card, pal, clicked);
  }
  Area sheet(ui, "gallery-sheet", at(x + 60, y + 40, 180, 80));
  // The face and its button are placed from the rectangle the Area reports, so they stay together
  // if it differs from the one requested.
  const Rect face = sheet.rect();
  sheet.ui().painter().rect_filled(face, 12, pal.raised);
  secondary_button(sheet.ui(), pal, at(face.min.x + 40, face.min.y + 24, 100, 32), "Close",
                   ui::Id("gallery-sheet-close"));
}

void paint_icons(const ui::Painter& p, const theme::Palette& pal, float x, float y) {
  heading(p, pal, "Icons", x, y);
  y += 26;
  // 13 columns of 88 make 1,144, so from x = 24 the grid ends at 1,168, inside the window and left
  // of the ground sample at 1,230.
  constexpr int COLUMNS = 13;
  constexpr float CELL_W = 88, CELL_H = 50;
  int i = 0;
  for (const icons::Entry& e : icons::table()) {
    // Cells fill row by row: icon 14 lands in column 1 of row 1, 88 to the right of the first icon
    // and 50 below it.
    const float cx = x + static_cast<float>(i % COLUMNS) * CELL_W;
    const float cy = y + static_cast<float>(i / COLUMNS) * CELL_H;
    e.paint(p, at(cx + CELL_W / 2 - 10, cy, 20, 20), pal.ink, pal.paper);
    const text::GalleyRef name =
        p.fonts().layout_no_wrap(std::string(e.name), {"ui", 10}, pal.ink_3);
    // Centres the name under its icon. The galley's own left edge is subtracted because its
    // rectangle need not begin at 0.
    p.galley({cx + CELL_W / 2 - name->width() / 2 - name->rect.min.x, cy + 26}, *name, pal.ink_3);
    ++i;
  }
}

// Paints one whole frame. The controls must run between begin_frame and end_frame on the same
// Interaction, which keeps their state from one frame to the next.
void paint_gallery(ui::Painter& p, const Rect& content, ui::Interaction& ia,
                   const theme::Palette& pal, Gallery& g) {
  ia.begin_frame();
  ui::Ui ui(ia, p, content);
  // The ground goes down first, or it would cover the controls.
  p.rect_filled(content, 0, pal.paper);
  paint_buttons(ui, pal, 24, 16);
  paint_fields(ui, pal, g, 640, 16);
  paint_choices(ui, pal, 24, 246);
  paint_capsules(ui, pal, 640, 246);
  paint_toggles(ui, pal, g, 640, 330);
  paint_badges(ui, pal, 24, 360);
  paint_backdrop(ui, pal, 400, 420);
  paint_icons(p, pal, 24, 600);
  ia.end_frame();
}

struct Scheme {
  bool dark;
  const char* file;
};

TEST(ControlsWindow, PaintsEveryControlAndIcon) {
  auto opened = ui::Window::open({.width = WIDTH, .height = HEIGHT, .title = "Tolvane controls"});
  ASSERT_TRUE(opened) << opened.error().full();
  ui::Window& window = **opened;
  ui::FakeClock clock;
  // The clock is declared before the Interaction built on it, so it is destroyed after it. Both
  // live outside the loop and serve the two schemes.
  ui::Interaction ia(clock);
  Gallery gallery;

  for (const Scheme s : {Scheme{false, "controls-light.png"}, Scheme{true, "controls-dark.png"}}) {
    // The window and pal take the same scheme and theme, so the pixel checks below compare against
    // the colours that were painted.
    window.apply_theme(s.dark, 0);
    const theme::Palette& pal = theme::palette(s.dark, 0);
    ui::Image shot;
    // Hover washes and knobs settle over the first frames.
    for (int frame = 0; frame < 4; ++frame) {
      // Four steps of 0.2 let 0.8 seconds pass on the fake clock, so the animations settle without
      // real waiting. The screenshot is taken on the last frame.
      clock.advance(0.2);
      window.frame([&](ui::Painter& p, Rect content) { paint_gallery(p, content, ia, pal, gallery); },
                   frame == 3 ? &shot : nullptr);
    }
    ASSERT_GT(shot.width, 0);
    const std::filesystem::path path = shot_dir() / s.file;
    auto written = ui::write_png(path.string(), shot);
    ASSERT_TRUE(written) << written.error().full();

    // Not blank: many colours, the palette's paper as the ground, and ink.
    std::set<std::uint32_t> colours;
    std::size_t inked = 0, accented = 0;
    // Sum of the differences in red, green and blue, from 0 for equal colours to 765 for black
    // against white. Alpha is ignored.
    auto distance = [](const std::uint8_t* px, ui::Colour c) {
      return std::abs(px[0] - c.r) + std::abs(px[1] - c.g) + std::abs(px[2] - c.b);
    };
    for (std::size_t i = 0; i + 3 < shot.rgba.size(); i += 4) {
      const std::uint8_t* px = &shot.rgba[i];
      colours.insert(px[0] << 16 | px[1] << 8 | px[2]);
      // The margin of 40 also takes in pixels slightly off the exact colour, such as the blended
      // edges of text.
      if (distance(px, pal.ink) < 40) ++inked;
      if (distance(px, pal.accent) < 40) ++accented;
    }
    // The screenshot is in pixels while the layout is in points: at 2 pixels per point the ground
    // sample at 1230, 950 is read from 2460, 1900.
    const float ppp = window.pixels_per_point();
    const std::uint8_t* ground =
        &shot.rgba[(static_cast<std::size_t>(950 * ppp) * shot.width + static_cast<std::size_t>(1230 * ppp)) * 4];
    EXPECT_LE(distance(ground, pal.paper), 6) << s.file;
    // A blank picture would have very few colours; the two counts after this also demand text and
    // accented controls in the scheme's own colours.
    EXPECT_GT(colours.size(), 200u) << s.file;
    EXPECT_GT(inked, 3000u) << s.file;
    EXPECT_GT(accented, 2000u) << s.file;
  }
}

}  // namespace
}  // namespace tolvane::widgets
