/*
 * Runs the translation menu and the column menu inside a simulated window and checks the rows they
 * list, the marks on them and the actions a choice appends. A fill closure holds the library
 * entries and the settings; Scene calls it from the popup in each frame it draws and collects the
 * actions in one vector. A test opens the popup by clicking the anchor, reads the widget records
 * that the drawn frames leave in the harness, clicks one by its label and compares the collected
 * actions. Nothing applies those actions, so the menu keeps showing the settings it was built
 * with.
 */
#include "app/shell/translation_menu.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/support/ui_harness.h"

namespace tolvane::app {
namespace {

using actions::Action;
using test::UiFrame;
using test::UiHarness;
using ui::Rect;
using ui::Vec2;

// Corners, not a size: the button is 100 wide and 28 high, so its centre, where open() clicks, is
// (90, 34).
constexpr Rect ANCHOR{{40, 20}, {140, 48}};

// Entries "t1".."tN" with abbreviations "T1".. and names "Name 1"..
std::vector<library::SharedEntry> entries(int n) {
  // The order counts: the tests expect rows in list order and digit shortcuts on the first nine of
  // them.
  std::vector<library::SharedEntry> out;
  for (int i = 1; i <= n; ++i) {
    auto e = std::make_shared<library::Entry>();
    e->meta.id = fmt::format("t{}", i);
    e->meta.abbrev = fmt::format("T{}", i);
    e->meta.name = fmt::format("Name {}", i);
    out.push_back(std::move(e));
  }
  return out;
}

// Two spaces stand between abbreviation and name, so label(3) is "T3  Name 3". The tests compare
// labels whole, so a change of spacing in the menu fails them.
std::string label(int i) { return fmt::format("T{}  Name {}", i, i); }
std::string side(int i) { return fmt::format("T{} — side by side", i); }

// A window with one button that opens a menu filled by `fill`.
using Fill = std::function<void(menu::Menu&, std::vector<Action>&)>;

// Holds the window and what its last frame showed. `out` is not cleared between frames, so an
// action appended twice for one click shows up as a second element and fails the comparison.
struct Scene {
  explicit Scene(Fill f) : fill(std::move(f)) {}
  UiHarness h{{.size = {1000, 900}}};
  std::vector<Action> out;
  bool shown = false;
  Rect popup;
  Fill fill;

  // The anchor is declared anew in each frame and its response handed to the popup, which is how a
  // click on it reaches the menu. `shown` and `popup` are overwritten each time and so describe
  // the latest frame.
  void frame() {
    h.frame([&](UiFrame& f) {
      const ui::Response a = f.ui.interact(ui::Id("anchor"), ANCHOR, ui::Sense::Click);
      menu::Popup p = menu::popup(f.ui, a, f.palette);
      shown = p.show(f.ui, [&](menu::Menu& m) { fill(m, out); });
      popup = p.rect();
    });
  }
  // The pointer is moved and a frame drawn before the press, so the widget below has already seen
  // it arrive. Of the two frames after the press the second sets `shown` and `popup`, so the tests
  // read the state after the click has been dealt with.
  void click(Vec2 pos) {
    h.move(pos);
    frame();
    h.click(pos);
    frame();
    frame();
  }
  void open() { click(ANCHOR.center()); }
  // ASSERT macros cannot be used in a function that returns a value, so a missing item is recorded
  // as a failure and an empty record returned. The test then goes on without dereferencing null.
  const ui::WidgetRecord& item(ui::Role role, std::string_view text) const {
    const ui::WidgetRecord* r = h.find(role, text);
    if (r == nullptr) ADD_FAILURE() << "no item " << text;
    static const ui::WidgetRecord none{};
    return r != nullptr ? *r : none;
  }
  void click_item(ui::Role role, std::string_view text) { click(item(role, text).rect.center()); }
};

Fill translation_fill(std::vector<library::SharedEntry> list, Settings settings) {
  // The closure owns its copies, since it runs in later frames, long after the arguments of
  // translation_fill are gone.
  return [list = std::move(list), settings = std::move(settings)](menu::Menu& m,
                                                                  std::vector<Action>& out) {
    translation_menu(m, list, settings, out);
  };
}

// With `on` false the parallel list is still filled in, which gives the state of columns
// remembered while the side by side view is off.
Settings reading(std::string main, std::vector<std::string> parallel, bool on) {
  Settings s;
  s.translation = std::move(main);
  s.parallel = std::move(parallel);
  s.parallel_on = on;
  return s;
}

// The extent of the glyphs painted inside a rectangle in one colour.
Rect glyph_extent(const UiHarness& h, const Rect& r, ui::Colour premultiplied) {
  // Starts from the empty rectangle, which is also the result when no glyph matches. A glyph that
  // crosses the edge of `r` is left out, as both its corners have to lie inside.
  Rect b = Rect::nothing();
  for (const test::Quad& q : h.glyph_quads())
    if (q.colour == ui::to_imgui(premultiplied) && r.contains(q.min) && r.contains(q.max))
      b = b.unite({q.min, q.max});
  return b;
}

// Glyphs painted inside a rectangle, in one colour.
bool glyphs_in(const UiHarness& h, const Rect& r, ui::Colour premultiplied) {
  for (const test::Quad& q : h.glyph_quads())
    if (q.colour == ui::to_imgui(premultiplied) && r.contains(q.min) && r.contains(q.max)) return true;
  return false;
}

// Eleven entries go past the nine that have a digit shortcut, and the main translation is the
// second, so leaving it out of the checkboxes shows as a gap near the front.
TEST(TranslationMenu, ListsEntriesThenSideBySideChoicesThenManage) {
  Scene s(translation_fill(entries(11), reading("t2", {"t3", "t5"}, true)));
  s.open();
  ASSERT_TRUE(s.shown);

  const auto items = s.h.all(ui::Role::MenuItem);
  // Eleven translations and the manage row; entry i is at index i - 1.
  ASSERT_EQ(items.size(), 12u);
  for (int i = 1; i <= 11; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(items[i - 1]->label, label(i));
    EXPECT_EQ(items[i - 1]->selected, i == 2);
  }
  EXPECT_EQ(items[11]->label, "Manage translations…");

  const auto boxes = s.h.all(ui::Role::Checkbox);
  ASSERT_EQ(boxes.size(), 10u);  // the main translation is not among them
  std::vector<std::string> labels;
  for (const auto* b : boxes) {
    labels.push_back(b->label);
    EXPECT_EQ(b->selected, b->label == side(3) || b->label == side(5)) << b->label;
  }
  EXPECT_EQ(labels.front(), side(1));
  // T2 is the main translation, so T3 follows T1 directly.
  EXPECT_EQ(labels[1], side(3));

  const ui::WidgetRecord& head = s.item(ui::Role::Label, "Parallel view");
  // The records carry no order on screen, so the sections are compared by their edges: last
  // translation, heading, first checkbox, last checkbox, manage row.
  EXPECT_GT(head.rect.min.y, items[10]->rect.max.y);
  EXPECT_LT(head.rect.max.y, boxes.front()->rect.min.y);
  EXPECT_GT(items[11]->rect.min.y, boxes.back()->rect.max.y);
  EXPECT_GE(s.popup.width(), 300 + 16);

  // The shortcut is the only ink_3 text in a row: the first nine have one.
  const ui::Colour ink_3 = s.h.palette().ink_3;
  EXPECT_TRUE(glyphs_in(s.h, items[0]->rect, ink_3));
  EXPECT_TRUE(glyphs_in(s.h, items[8]->rect, ink_3));
  EXPECT_FALSE(glyphs_in(s.h, items[9]->rect, ink_3));
  EXPECT_FALSE(glyphs_in(s.h, items[10]->rect, ink_3));

  // Command and the digit, in this platform's keycaps.
  for (int i : {0, 8}) {
    SCOPED_TRACE(i);
    const std::string caps = fmt::format("Ctrl+{}", i + 1);
    // The expected width is measured with the harness's own fonts rather than written down, so it
    // follows the font in use. For i = 8 the text measured is "Ctrl+9", and its right edge has to
    // end 10 points inside the row.
    const float want = s.h.fonts().layout_no_wrap(caps, {"ui", 13}, text::PLACEHOLDER)->width();
    const Rect shortcut = glyph_extent(s.h, items[i]->rect, ink_3);
    EXPECT_NEAR(shortcut.max.x, items[i]->rect.max.x - 10, 1.5);
    EXPECT_NEAR(shortcut.width(), want, 1.5);
  }
}

TEST(TranslationMenu, EmptyLibraryLeavesHeaderAndManage) {
  // The settings name a main and a parallel translation that the list lacks. Neither may get a
  // row, because rows come from the list and not from the settings.
  Scene s(translation_fill({}, reading("kjv", {"web"}, true)));
  s.open();
  ASSERT_TRUE(s.shown);
  ASSERT_EQ(s.h.all(ui::Role::MenuItem).size(), 1u);
  EXPECT_TRUE(s.h.all(ui::Role::Checkbox).empty());
  EXPECT_NE(s.h.find(ui::Role::Label, "Parallel view"), nullptr);
  // separator 9, header 24, separator 9, one row 28, margins 20
  EXPECT_EQ(s.popup.height(), 9 + 24 + 9 + 28 + 20);
}

TEST(TranslationMenu, ChoicesAppendTheirActions) {
  // `stays_open` tells the two kinds of row apart: a menu item closes the popup, a checkbox leaves
  // it open for further choices. In the "parallel off" case t2 is in the list but its box is
  // unchecked, so a click adds the column instead of removing it.
  struct Case {
    const char* what;
    Settings settings;
    ui::Role role;
    std::string item;
    Action want;
    bool stays_open;
  } cases[] = {
      {"main list", reading("t1", {}, false), ui::Role::MenuItem, label(3),
       Action::SetTranslation{"t3"}, false},
      {"the current one again", reading("t1", {}, false), ui::Role::MenuItem, label(1),
       Action::SetTranslation{"t1"}, false},
      {"turn a column on", reading("t1", {"t2"}, true), ui::Role::Checkbox, side(3),
       Action::AddColumn{"t3"}, true},
      {"turn a column off", reading("t1", {"t2"}, true), ui::Role::Checkbox, side(2),
       Action::RemoveColumn{"t2"}, true},
      {"listed but parallel off", reading("t1", {"t2"}, false), ui::Role::Checkbox, side(2),
       Action::AddColumn{"t2"}, true},
      {"manage", reading("t1", {}, false), ui::Role::MenuItem, "Manage translations…",
       Action::OpenSettings{2}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene s(translation_fill(entries(3), c.settings));
    s.open();
    s.click_item(c.role, c.item);
    // Compares the whole vector, so a missing action, a second one or a wrong one all fail.
    EXPECT_EQ(s.out, std::vector<Action>{c.want});
    EXPECT_EQ(s.shown, c.stays_open);
  }
}

TEST(TranslationMenu, ParallelOffShowsEveryBoxUnchecked) {
  // t2 and t3 are remembered as columns, yet with the view off they must not look chosen.
  Scene s(translation_fill(entries(4), reading("t1", {"t2", "t3"}, false)));
  s.open();
  for (const auto* b : s.h.all(ui::Role::Checkbox)) EXPECT_FALSE(b->selected) << b->label;
}

// --- column menu

Fill column_fill(std::string column, std::size_t position) {
  // `position` counts columns from the left: 0 is the main translation, 1 and up are the extra
  // ones.
  return [list = entries(4), column = std::move(column), position](menu::Menu& m,
                                                                  std::vector<Action>& out) {
    column_menu(m, list, column, position, out);
  };
}

TEST(ColumnMenu, ListsEntriesAndRemoveOnlyForExtraColumns) {
  // The main column cannot be removed, so position 0 has the four entries alone and the others a
  // fifth row.
  struct Case {
    std::size_t position;
    bool remove;
  } cases[] = {{0, false}, {1, true}, {3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    Scene s(column_fill("t2", c.position));
    s.open();
    const auto items = s.h.all(ui::Role::MenuItem);
    ASSERT_EQ(items.size(), c.remove ? 5u : 4u);
    for (int i = 1; i <= 4; ++i) {
      EXPECT_EQ(items[i - 1]->label, label(i));
      EXPECT_EQ(items[i - 1]->selected, i == 2);
    }
    if (c.remove) {
      EXPECT_EQ(items[4]->label, "Remove column");
    }
    EXPECT_GE(s.popup.width(), 240 + 16);
  }
}

TEST(ColumnMenu, ChoicesAppendTheirActionsAndClose) {
  // The column at position 0 is the main translation, so a choice there sets that. For an extra
  // column SetColumn counts among the extra ones: position 2 gives index 1. RemoveColumn takes the
  // translation's id instead of an index.
  struct Case {
    const char* what;
    std::string column;
    std::size_t position;
    std::string item;
    Action want;
  } cases[] = {
      {"first column", "t1", 0, label(3), Action::SetTranslation{"t3"}},
      {"first column, same one", "t1", 0, label(1), Action::SetTranslation{"t1"}},
      {"extra column", "t3", 2, label(4), Action::SetColumn{1, "t4"}},
      {"remove names the translation", "t3", 2, "Remove column", Action::RemoveColumn{"t3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene s(column_fill(c.column, c.position));
    s.open();
    s.click_item(ui::Role::MenuItem, c.item);
    EXPECT_EQ(s.out, std::vector<Action>{c.want});
    EXPECT_FALSE(s.shown);
  }
}

}  // namespace
}  // namespace tolvane::app
