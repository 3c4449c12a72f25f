/*
 * Checks how a menu's rows, cells, header, separator and popup are painted, placed and closed, by
 * running frames in a test harness and reading back the glyphs, colours and widget records they
 * leave. The painting tests draw an element at known coordinates and measure it. The popup tests
 * mostly go through Scene or WindowMenu, which hold the harness and the last frame's results, and
 * which declare the anchor button first, then show the popup, then read its rect. Input is given
 * ahead of a frame and its effect may need one more frame to appear, so the number and order of
 * frames matter.
 */
#include "app/menus/popup.h"

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/ui/icons.h"
#include "app/ui/scroll_area.h"
#include "tests/support/ui_harness.h"

namespace tolvane::menu {
namespace {

using test::UiFrame;
using test::UiHarness;
using ui::Colour;
using ui::Rect;
using ui::Vec2;

// Expected on top of the accent only when a row is enabled, highlighted and pressed at once.
constexpr Colour PRESSED_OVERLAY{0, 0, 0, 18};

// Lays the text out on its own with the harness's fonts, so expected widths follow the font in use
// instead of being fixed numbers. The colour plays no part in the width, hence the placeholder.
float text_width(UiHarness& h, std::string_view s, std::string_view family, float size) {
  return h.fonts().layout_no_wrap(std::string(s), {std::string(family), size}, text::PLACEHOLDER)->width();
}

// The extent of the glyphs painted in one colour inside `within`.
Rect glyphs_in(const UiHarness& h, Colour premultiplied, const Rect& within = ui::Interaction::everywhere()) {
  // Starts from the empty rect so that the first match sets the bounds; with no match it is
  // returned unchanged.
  Rect b = Rect::nothing();
  for (const test::Quad& q : h.glyph_quads())
    if (q.colour == ui::to_imgui(premultiplied) && within.contains(q.min) && within.contains(q.max))
      b = b.unite({q.min, q.max});
  return b;
}

// Counts a glyph of whatever colour that merely overlaps `within`, where glyphs_in wants it wholly
// inside. A false result therefore also rules out glyphs that straddle the edge.
bool any_glyphs(const UiHarness& h, const Rect& within) {
  for (const test::Quad& q : h.glyph_quads())
    if (within.intersects({q.min, q.max})) return true;
  return false;
}

// --- rows

constexpr Rect ROW{{100, 100}, {400, 128}};
// A 16-point square, 10 in from the row's left edge and centred in its height of 28, with 6 above
// and below. The label starts 8 after it, at 10 + 16 + 8 = 34.
constexpr Rect ICON_SQUARE{{110, 106}, {126, 122}};

// The table fixes two rules besides the colours: pressing shows only on a highlighted row, and a
// disabled row ignores both highlight and press, turning label, icon and shortcut to the same
// faint ink.
TEST(MenuRow, ColoursFollowEnabledHighlightedAndPressed) {
  using P = theme::Palette;
  struct Case {
    bool enabled, highlighted, pressed;
    bool accent, overlay;
    // Pointers to palette members, so a case names a role and the colour itself is looked up in
    // the harness's palette.
    Colour P::*label;
    Colour P::*icon;
    Colour P::*shortcut;
  } cases[] = {
      {true, true, false, true, false, &P::on_accent, &P::on_accent, &P::on_accent},
      {true, true, true, true, true, &P::on_accent, &P::on_accent, &P::on_accent},
      {true, false, false, false, false, &P::ink, &P::ink_2, &P::ink_3},
      {true, false, true, false, false, &P::ink, &P::ink_2, &P::ink_3},
      {false, true, true, false, false, &P::ink_3, &P::ink_3, &P::ink_3},
      {false, false, false, false, false, &P::ink_3, &P::ink_3, &P::ink_3},
  };
  UiHarness h;
  const P& p = h.palette();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.enabled << c.highlighted << c.pressed);
    h.frame([&](UiFrame& f) {
      paint_row(f.painter, f.palette, ROW,
                {.label = "Copy", .shortcut = "K", .icon = icons::copy, .enabled = c.enabled,
                 .highlighted = c.highlighted, .pressed = c.pressed});
    });
    EXPECT_EQ(h.painted_colour_in(ROW, p.accent), c.accent);
    EXPECT_EQ(h.painted_colour_in(ROW, PRESSED_OVERLAY), c.overlay);
    EXPECT_TRUE(h.painted_colour_in(ICON_SQUARE, p.*c.icon));

    // Where label and shortcut share a colour this rect spans both texts. The checks still hold,
    // because they read only its left edge here and its right edge for the shortcut, and both
    // texts sit on one line.
    const Rect label = glyphs_in(h, p.*c.label);
    EXPECT_NEAR(label.min.x, ROW.min.x + 34, 2);
    EXPECT_NEAR(label.center().y, ROW.center().y, 3);
    const Rect shortcut = glyphs_in(h, p.*c.shortcut);
    EXPECT_NEAR(shortcut.max.x, ROW.max.x - 10, 2);
  }
  EXPECT_EQ(icons::WEIGHT, 1.5f);
}

TEST(MenuRow, EmptyShortcutPaintsNothingAtTheRight) {
  UiHarness h;
  h.frame([&](UiFrame& f) {
    paint_row(f.painter, f.palette, ROW, {.label = "Copy", .shortcut = {}, .icon = icons::copy});
  });
  const float label_end = ROW.min.x + 34 + text_width(h, "Copy", "ui", 13);
  EXPECT_TRUE(any_glyphs(h, {{ROW.min.x + 34, ROW.min.y}, {label_end, ROW.max.y}}));
  // Starts 2 points past the measured end of the label, so that rounding or overhang of its last
  // glyph is not taken for a shortcut.
  EXPECT_FALSE(any_glyphs(h, {{label_end + 2, ROW.min.y}, ROW.max}));
}

// --- cells

constexpr Rect CELL{{200, 200}, {320, 228}};

// Order of precedence: selected, then pressed, then highlighted. Unlike a row, a cell shows a
// press without being highlighted.
TEST(MenuCell, BackgroundIsTheFirstStateThatApplies) {
  using P = theme::Palette;
  struct Case {
    bool selected, pressed, highlighted;
    Colour P::*want;  // null: no background
  } cases[] = {
      {true, true, true, &P::selection},   {false, true, true, &P::fill_strong},
      {false, true, false, &P::fill_strong}, {false, false, true, &P::fill},
      {false, false, false, nullptr},
  };
  UiHarness h;
  const P& p = h.palette();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.selected << c.pressed << c.highlighted);
    h.frame([&](UiFrame& f) {
      paint_cell(f.painter, f.palette, CELL,
                 {.label = "12", .centred = true, .selected = c.selected,
                  .highlighted = c.highlighted, .pressed = c.pressed});
    });
    // Every background role is probed, not just the wanted one, so a second fill underneath or on
    // top would fail too. The point is (260, 226), 2 above the cell's bottom edge and clear of the
    // label. A null want equals none of the three, so that case needs all of them absent.
    for (Colour P::*role : {&P::selection, &P::fill_strong, &P::fill})
      EXPECT_EQ(h.covers(CELL.center() + Vec2{0, 12}, p.*role), role == c.want);
  }
}

// An icon moves a left-aligned label from 10 to 34, but a centred label stays centred on the whole
// cell, with the icon still at the left.
TEST(MenuCell, LabelPlacement) {
  struct Case {
    bool centred;
    icons::Icon icon;
    float left;  // from the cell's left edge; negative: centred
  } cases[] = {
      {false, nullptr, 10}, {false, icons::book, 34}, {true, nullptr, -1}, {true, icons::book, -1},
  };
  UiHarness h;
  const theme::Palette& p = h.palette();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.centred << (c.icon != nullptr));
    h.frame([&](UiFrame& f) {
      paint_cell(f.painter, f.palette, CELL, {.label = "Mark", .icon = c.icon, .centred = c.centred});
    });
    const Rect label = glyphs_in(h, p.ink);
    if (c.left >= 0)
      EXPECT_NEAR(label.min.x, CELL.min.x + c.left, 2);
    else
      EXPECT_NEAR(label.center().x, CELL.center().x, 2);
    EXPECT_NEAR(label.center().y, CELL.center().y, 3);
    // The same 16-point square as in a row: 10 from the cell's left edge and 6 from its top.
    EXPECT_EQ(h.painted_colour_in({{210, 206}, {226, 222}}, p.ink_2), c.icon != nullptr);
  }
}

// --- header and separator

TEST(MenuHeader, TakesTextWidthPlusTwentyByTwentyFour) {
  // The empty text checks that a header keeps its height and still records a label, 0 + 20 wide.
  for (std::string_view text : {"", "Parallel view"}) {
    SCOPED_TRACE(text);
    UiHarness h;
    Vec2 before, after;
    h.frame([&](UiFrame& f) {
      // The child's origin gives the numbers below: text starts at 50 + 10 = 60, and the 24-point
      // band runs from 60 to 84.
      ui::Ui ui = f.ui.child({{50, 60}, {500, 700}}, "m");
      before = ui.cursor();
      header(ui, f.palette, text);
      after = ui.cursor();
    });
    EXPECT_EQ(after.y - before.y, 24);
    const ui::WidgetRecord* rec = h.find(ui::Role::Label, text);
    ASSERT_NE(rec, nullptr);
    const float w = text.empty() ? 0 : text_width(h, text, "ui-semibold", 11);
    EXPECT_NEAR(rec->rect.width(), w + 20, 0.01);
    EXPECT_EQ(rec->rect.height(), 24);
    if (!text.empty()) {
      const Rect g = glyphs_in(h, h.palette().ink_3);
      EXPECT_NEAR(g.min.x, 60, 2);
      EXPECT_NEAR(g.center().y, 74, 3);
    }
  }
}

TEST(MenuSeparator, LineStopsTenShortOfEachSide) {
  UiHarness h;
  h.frame([&](UiFrame& f) {
    ui::Ui ui = f.ui.child({{50, 60}, {250, 700}}, "m");
    separator(ui, f.palette);
    // The separator takes 9 points, from 60 to 69, and its line runs through the middle at 64.5.
    EXPECT_EQ(ui.cursor().y, 69);
  });
  const std::optional<Rect> line = h.painted_bounds(h.palette().separator);
  ASSERT_TRUE(line);
  EXPECT_NEAR(line->min.x, 60, 1);
  EXPECT_NEAR(line->max.x, 240, 1);
  EXPECT_NEAR(line->center().y, 64.5, 0.6);
}

// A resting pointer must not take the highlight back from the keyboard, so follow_pointer may act
// only in a frame where the pointer moved.
TEST(MenuHighlight, FollowsThePointerOnlyWhileItMoves) {
  UiHarness h;
  std::optional<std::size_t> highlighted = 0;
  auto rows = [&](UiFrame& f) {
    for (std::size_t i = 0; i < 3; ++i) {
      const Rect r = Rect::from_min_size({100, 100 + 28.0f * i}, {200, 28});
      // Called for each row in each frame. All rows share one highlight, and the row under the
      // pointer claims it.
      follow_pointer(highlighted, i, f.ui.interact(ui::Id("row", i), r, ui::Sense::Click), f.input);
    }
  };
  h.move({150, 114});  // row 0
  h.frame(rows);
  h.move({150, 170});  // row 2
  h.frame(rows);
  EXPECT_EQ(highlighted, 2u);
  highlighted = 0;  // the keyboard chose row 0
  // No move comes before this frame: the pointer still rests on row 2, yet the highlight has to
  // stay on row 0.
  h.frame(rows);
  EXPECT_EQ(highlighted, 0u);
}

// --- the popup

constexpr Rect ANCHOR{{100, 50}, {180, 80}};

// A button with a popup holding a header, a row that closes the menu, a check box that does not,
// and a separator. The fields above `shown` carry the test's wishes and the menu's effects from
// frame to frame; the rest describe the last frame only.
struct Scene {
  UiHarness h;
  Inside inside = Inside::Closes;
  bool open_request = false;  // one-shot: opened from code in the next frame
  std::vector<int> chosen;
  bool flag = false;
  bool shown = false;
  bool escape_left = false;
  Rect popup;

  void frame() {
    h.frame([&](UiFrame& f) {
      const ui::Response anchor =
          f.ui.interact(ui::Id("anchor"), ANCHOR, ui::Sense::Click, {ui::Role::Button, "Open"});
      Popup p = menu::popup(f.ui, anchor, f.palette, inside);
      // The exchange clears the request as it is read, so one request opens the popup in one frame
      // and cannot reopen it later.
      if (std::exchange(open_request, false)) p.open();
      shown = p.show(f.ui, [&](Menu& m) {
        m.set_min_width(200);
        m.header("Section");
        if (m.button("one", "One", "K", false).clicked) {
          // Appends instead of setting a flag, so a click handled twice would show as two entries.
          chosen.push_back(1);
          m.close();
        }
        if (m.checkbox("flag", "Flag", flag).clicked) flag = !flag;
        m.separator();
      });
      popup = p.rect();
      // Read after show(), so it tells whether the popup took the key or left it for code that
      // runs later in the frame.
      escape_left = f.input.key_pressed(ui::Key::Escape);
    });
  }
  // Three frames: the first puts the pointer in place, the second handles the click, and the third
  // shows the outcome, since a newly opened popup is laid out unseen at first.
  void click(Vec2 pos) {
    h.move(pos);
    frame();
    h.click(pos);
    frame();
    frame();
  }
  void open() { click(ANCHOR.center()); }
};

TEST(MenuPopup, OpensRightBelowItsButtonInTheMenuFrame) {
  Scene s;
  s.frame();
  EXPECT_FALSE(s.shown);
  s.open();
  ASSERT_TRUE(s.shown);
  // 200 wide inside an 8-point margin; header 24, two rows of 28, separator 9,
  // inside a 10-point margin.
  const Rect want = Rect::from_min_size({100, 80}, {216, 24 + 28 + 28 + 9 + 20});
  EXPECT_EQ(s.popup, want);
  const std::optional<Rect> face = s.h.painted_bounds(s.h.palette().surface);
  ASSERT_TRUE(face);
  EXPECT_NEAR(face->min.x, want.min.x, 0.6);
  EXPECT_NEAR(face->max.x, want.max.x, 0.6);
  EXPECT_NEAR(face->max.y, want.max.y, 0.6);
  EXPECT_TRUE(s.h.painted_in({{120, want.max.y + 2}, {200, want.max.y + 12}}));  // the drop shadow
  const ui::WidgetRecord* one = s.h.find(ui::Role::MenuItem, "One");
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->rect, Rect::from_min_size({108, 114}, {200, 28}));
}

TEST(MenuPopup, ClicksThatCloseWithoutChoosing) {
  struct Case {
    const char* what;
    // Each position falls on a part that is no row: y 102 is in the header, 174 in the separator,
    // and x 103 in the 8-point side margin.
    Vec2 pos;
  } cases[] = {
      {"the button again", ANCHOR.center()},
      {"outside", {700, 600}},
      {"the header", {130, 102}},
      {"the separator", {150, 174}},
      {"the margin", {103, 150}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene s;
    s.open();
    ASSERT_TRUE(s.shown);
    s.click(c.pos);
    EXPECT_FALSE(s.shown);
    EXPECT_TRUE(s.chosen.empty());
    EXPECT_FALSE(s.flag);
  }
}

TEST(MenuPopup, ChoosingARowActsOnceAndCloses) {
  Scene s;
  s.open();
  s.click({150, 128});
  EXPECT_EQ(s.chosen, std::vector<int>{1});
  EXPECT_FALSE(s.shown);
  s.open();  // opens again afresh
  EXPECT_TRUE(s.shown);
  // The list is not cleared between the two openings, so a single entry also proves that reopening
  // does not repeat the choice.
  EXPECT_EQ(s.chosen, std::vector<int>{1});
}

TEST(MenuPopup, CheckBoxesKeepItOpen) {
  Scene s;
  s.open();
  // The middle of the Flag row. The second click lands on the same spot without reopening, which
  // works only if the popup neither closed nor moved.
  s.click({122, 156});
  EXPECT_TRUE(s.flag);
  EXPECT_TRUE(s.shown);
  s.click({122, 156});
  EXPECT_FALSE(s.flag);
  EXPECT_TRUE(s.shown);
}

TEST(MenuPopup, EscapeClosesAnOpenPopupAndIsTaken) {
  Scene s;
  s.h.press_key(ui::Key::Escape);
  s.frame();
  EXPECT_TRUE(s.escape_left);  // a closed popup leaves it alone
  s.open();
  s.h.press_key(ui::Key::Escape);
  s.frame();
  // The key is taken in the frame it arrives, while the closed state is checked one frame later.
  EXPECT_FALSE(s.escape_left);
  s.frame();
  EXPECT_FALSE(s.shown);
}

TEST(MenuPopup, OpensFromCodeAndShowsOnTheNextFrame) {
  Scene s;
  s.frame();
  s.open_request = true;
  s.frame();  // opened and laid out unseen
  EXPECT_TRUE(s.shown);
  EXPECT_TRUE(popup_open(s.h.interaction(), ui::Id("anchor")));
  // The popup already reports itself shown here although none of its surface is painted, so
  // `shown` alone does not mean visible.
  EXPECT_FALSE(s.h.painted_colour_in({{100, 80}, {316, 189}}, s.h.palette().surface));
  s.frame();
  const Rect want = Rect::from_min_size({100, 80}, {216, 24 + 28 + 28 + 9 + 20});
  EXPECT_EQ(s.popup, want);
  EXPECT_TRUE(s.h.painted_colour_in(want, s.h.palette().surface));
  // A request while open leaves it open; only its button toggles.
  s.open_request = true;
  s.frame();
  EXPECT_TRUE(s.shown);

  // Closed from code where its button is not at hand.
  close_popup(s.h.interaction(), ui::Id("anchor"));
  // Checked before another frame runs: the open state lives in the interaction under the anchor's
  // id and changes at once.
  EXPECT_FALSE(popup_open(s.h.interaction(), ui::Id("anchor")));
  s.frame();
  EXPECT_FALSE(s.shown);
}

// The same positions as in ClicksThatCloseWithoutChoosing, with the header, separator and margin
// now leaving the popup open.
TEST(MenuPopup, KeepOpenPopupClosesOnlyOnOutsidePressesEscapeAndItsButton) {
  struct Case {
    const char* what;
    Vec2 pos;
    bool closes;
  } cases[] = {
      {"the header", {130, 102}, false},
      {"the separator", {150, 174}, false},
      {"the margin", {103, 150}, false},
      {"outside", {700, 600}, true},
      {"the button again", ANCHOR.center(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene s;
    s.inside = Inside::KeepsOpen;
    s.open();
    ASSERT_TRUE(s.shown);
    s.click(c.pos);
    EXPECT_EQ(s.shown, !c.closes);
    EXPECT_TRUE(s.chosen.empty());
  }

  Scene s;
  s.inside = Inside::KeepsOpen;
  s.open();
  s.h.press_key(ui::Key::Escape);
  s.frame();
  EXPECT_FALSE(s.escape_left);
  s.frame();
  EXPECT_FALSE(s.shown);

  // The owner still closes it after a choice.
  s.open();
  // It closes because the row's handler in Scene calls m.close(); with KeepsOpen the click would
  // not do so by itself.
  s.click({150, 128});
  EXPECT_EQ(s.chosen, std::vector<int>{1});
  EXPECT_FALSE(s.shown);
}

// A menu filled by `fill` under a button at `anchor` in a small window,
// opened by a click on the button; `under` draws first, beneath it.
struct WindowMenu {
  // The tests that use this struct take their window edges, 400 and 300, from here.
  UiHarness h{{.size = {400, 300}}};
  Rect anchor;
  std::function<void(Menu&)> fill;
  std::function<void(UiFrame&)> under = [](UiFrame&) {};
  Rect shown = {};

  void frame() {
    h.frame([&](UiFrame& f) {
      under(f);
      const ui::Response a = f.ui.interact(ui::Id("anchor"), anchor, ui::Sense::Click);
      Popup p = menu::popup(f.ui, a, f.palette);
      p.show(f.ui, fill);
      shown = p.rect();
    });
  }
  void open() {
    h.move(anchor.center());
    frame();
    h.click(anchor.center());
    frame();
    frame();
  }
};

TEST(MenuPopup, StaysInsideTheWindow) {
  WindowMenu w{.anchor = {{350, 250}, {390, 280}}, .fill = [](Menu& m) {
                 m.set_min_width(150);
                 m.button("a", "A", {}, false);
                 m.button("b", "B", {}, false);
               }};
  w.open();
  // Width 150 + 16 and height 2 * 28 + 20. Below the anchor only 20 points remain, so the menu
  // goes above it, and from x 350 it would end at 516, so it slides left to the window's edge.
  EXPECT_EQ(w.shown.size(), (Vec2{166, 76}));
  EXPECT_EQ(w.shown.max.x, 400);
  EXPECT_EQ(w.shown.max.y, w.anchor.min.y);
}

// A menu that fits on neither side goes to the roomier one and is cut 8 points short of the
// window's edge: below, 300 - 8 = 292; above, it starts at 8. Sideways it may touch the edge, as
// 350 + 150 = 500 is moved back to end at 400.
TEST(MenuPopup, PlacedBelowAboveOrCutToTheRoomierSide) {
  const Vec2 window{400, 300};
  struct Case {
    const char* what;
    Rect anchor;
    Vec2 size;
    Rect want;
  } cases[] = {
      {"fits below", {{10, 20}, {90, 50}}, {150, 100}, {{10, 50}, {160, 150}}},
      {"fits above only", {{10, 200}, {90, 230}}, {150, 150}, {{10, 50}, {160, 200}}},
      {"right edge", {{350, 20}, {390, 50}}, {150, 100}, {{250, 50}, {400, 150}}},
      {"too tall, more room below", {{10, 20}, {90, 50}}, {150, 900}, {{10, 50}, {160, 292}}},
      {"too tall, more room above", {{10, 230}, {90, 260}}, {150, 900}, {{10, 8}, {160, 230}}},
  };
  for (const Case& c : cases) EXPECT_EQ(place(c.anchor, c.size, window), c.want) << c.what;
}

// A menu taller than the window: the wheel over it scrolls its rows and
// never reaches a list drawn under it earlier in the frame.
TEST(MenuPopup, ATallMenuScrollsAndKeepsTheWheel) {
  float under = 0;
  WindowMenu w{.anchor = {{10, 10}, {90, 40}},
               .fill = [](Menu& m) {
                 for (int i = 0; i < 40; ++i) m.button(std::to_string(i), "Row " + std::to_string(i), {}, false);
               },
               .under = [&](UiFrame& f) {
                 // Runs before the popup in the frame, so it would get the wheel first unless the
                 // popup's claim to the pointer already holds.
                 ui::ScrollArea list(f.ui, f.screen, ui::Id("under"));
                 list.finish(list.content_top() + 5000);
                 under = list.offset();
               }};
  w.open();
  EXPECT_EQ(w.shown.min.y, w.anchor.max.y);
  EXPECT_EQ(w.shown.max.y, 300 - 8);
  auto row = [&](int i) { return w.h.find(ui::Role::MenuItem, "Row " + std::to_string(i)); };
  ASSERT_NE(row(39), nullptr);
  // Rows outside the visible part are still recorded: 40 rows of 28 need 1120 points, far more
  // than the menu's 252.
  EXPECT_GT(row(39)->rect.min.y, 300);

  w.h.move(w.shown.center());
  // Turns the wheel long enough to bring the last row into place; any turns left over at the end
  // must not pass to the list below either.
  for (int i = 0; i < 40; ++i) {
    w.h.wheel({0, -3});
    w.frame();
  }
  EXPECT_EQ(under, 0) << "the list under the menu scrolled";
  ASSERT_NE(row(39), nullptr);
  EXPECT_NEAR(row(39)->rect.max.y, w.shown.max.y - menu::PADDING_Y, 0.5);
  EXPECT_LT(row(0)->rect.max.y, w.shown.min.y);
}

}  // namespace
}  // namespace tolvane::menu
