/*
 * Drives toolbar() one frame at a time in a UI test harness and checks what comes out: the widgets
 * drawn, the actions appended, the recording requests and the state left for the next frame. A
 * test builds a Bar, adjusts its inputs, queues clicks, keys or text on the harness and then runs
 * a frame, which is when the toolbar sees them. Bar::frame() empties the output lists first, so
 * what a test reads afterwards belongs to the latest frame. A popup takes one frame to be measured
 * before it is shown, hence the extra frame between opening a menu and using its rows.
 */
#include "app/shell/toolbar.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/actions/keymap.h"
#include "app/menus/popup.h"
#include "app/sidebar/sidebar.h"
#include "app/ui/colour.h"
#include "tests/support/ui_harness.h"

namespace tolvane::app {
namespace {

using actions::Action;
using ui::Key;
using ui::Rect;
using ui::Role;
using ui::Vec2;

// Books count from 0 and chapters from 1. The result of make is dereferenced unchecked, so the
// chapter named here has to exist.
const books::ChapterIdx GENESIS_1 = *books::ChapterIdx::make(books::BookId(0), 1);
const books::ChapterIdx PSALM_23 = *books::ChapterIdx::make(books::PSALMS, 23);

// Builds a library entry with just what the toolbar's labels need. Without a name for the Psalms
// the book list is left untouched, which stands for a translation that does not name the book.
library::SharedEntry entry(std::string id, std::string abbrev, std::string psalms = {}) {
  auto e = std::make_shared<library::Entry>();
  e->meta.id = std::move(id);
  e->meta.abbrev = std::move(abbrev);
  if (!psalms.empty()) {
    // The list is indexed by book number, so it needs its full length before the title of the
    // Psalms can be set. The other 65 books stay as default-constructed.
    e->meta.books.resize(66);
    e->meta.books[books::PSALMS.value].short_title = std::move(psalms);
  }
  return e;
}

// A toolbar over the top of a 1200-point window, the sidebar closed, the
// traffic lights ending at 96.
struct Bar {
  test::UiHarness h;
  Settings settings;
  SidebarSearch search;
  // Lives across frames, as the toolbar keeps the More menu's highlight and the requests to open
  // it here.
  ToolbarState state;
  std::vector<library::SharedEntry> library{entry("kjv", "KJV"), entry("web", "WEB")};
  std::string page_query;
  RecordingStatus recording;
  // Points at palette, settings, search and page_query inside this same Bar. A copied Bar would
  // still read and write the first one's members, so each case builds its own.
  ToolbarInputs in;
  std::vector<Action> actions;

  Bar() {
    in.palette = &h.palette();
    in.right = 1200;
    in.traffic_lights_end = 96;
    in.sidebar_width = 260;
    in.settings = &settings;
    in.search = &search;
    in.page_query = &page_query;
    in.chapter = GENESIS_1;
    in.library = library;
    in.columns = {"kjv"};
  }
  // Runs the toolbar once. The three output lists are cleared beforehand because the tests compare
  // whole lists; leftovers from an earlier frame would show up as extra actions, rects or
  // requests.
  void frame() {
    actions.clear();
    state.toolbar_rects.clear();
    state.record_requests.clear();
    h.frame([&](test::UiFrame& f) { toolbar(f.ui, state, in, actions); });
  }
  void click(Vec2 p) {
    h.click(p);
    frame();
  }
  void key(Key k) {
    h.press_key(k);
    frame();
  }
  // Looks a widget up by role and label. A missing one fails the test but yields an empty record,
  // so the caller can go on without a null pointer. ASSERT cannot be used here, since it returns
  // without a value.
  const ui::WidgetRecord& widget(Role role, std::string_view label) {
    const ui::WidgetRecord* w = h.find(role, label);
    EXPECT_NE(w, nullptr) << label;
    static const ui::WidgetRecord none{};
    return w ? *w : none;
  }
  std::string picker(std::string_view key) {
    const ui::WidgetRecord* w = h.find(ui::Id().with("picker").with(key));
    return w ? w->label : "<none>";
  }
  // Whether the menu of the capsule button labelled `label` is open.
  bool menu_open(std::string_view label) {
    // The button's label is part of its id, so the path here must match the one the toolbar
    // builds.
    return menu::popup_open(h.interaction(), ui::Id().with("toolbar-button").with(label));
  }
  bool more_open() { return menu_open("More"); }
  bool record_open() { return menu_open("Record a sermon"); }
  // Reads the highlight from what was drawn rather than from the state. Rows are numbered 0, 1, 3
  // and 4, since 2 is the separator; a selected item with none of the first three ids counts as 4.
  std::optional<std::size_t> highlighted_row() {
    for (const ui::WidgetRecord* w : h.all(Role::MenuItem))
      if (w->selected) return w->id == ui::Id("more-row", 0)   ? 0
                             : w->id == ui::Id("more-row", 1) ? 1
                             : w->id == ui::Id("more-row", 3) ? 3
                                                              : 4;
    return std::nullopt;
  }
};

constexpr float CY = 26;  // the centre line of a 52-high toolbar

// Closed, the button is a 40-wide capsule starting where the traffic lights end: 96 to 136, centre
// 116. Open, it is 32 wide and centred 20 inside the sidebar's edge: 260 - 20 = 240.
TEST(Toolbar, SidebarButtonFollowsTheSidebar) {
  struct Case {
    float left, fraction;
    double target;
    // The width shrinks from 40 to 32 while the sidebar's edge travels to 136, the closed
    // capsule's right end. That is a fraction of 136 / 260, about 0.523, so at 0.1 the width is 32
    // + 8 * (1 - 0.191), about 38.5.
    float centre_x, width;
    bool full_capsule;  // the capsule painted at full strength
    const char* tooltip;
  } cases[] = {
      {0, 0, 0, 116, 40, true, "Show sidebar (Ctrl+B)"},
      {260, 1, 1, 240, 32, false, "Hide sidebar (Ctrl+B)"},
      // Just starting to open: the tooltip already follows the target.
      {26, 0.1f, 1, 116, 32 + 8 * (1 - 0.1f / (136.0f / 260)), false, "Hide sidebar (Ctrl+B)"},
  };
  for (const Case& c : cases) {
    Bar b;
    b.in.left = c.left;
    b.in.sidebar_fraction = c.fraction;
    b.in.sidebar_target = c.target;
    b.frame();
    const Rect r = b.widget(Role::Button, "Sidebar").rect;
    EXPECT_NEAR(r.center().x, c.centre_x, 1e-3) << c.left;
    EXPECT_NEAR(r.width(), c.width, 1e-3) << c.left;
    EXPECT_EQ(r.height(), 32);
    // The rect is shrunk by 4 to look inside the capsule's edge. Once the sidebar starts to open,
    // the plain glass colour must no longer be found there.
    EXPECT_EQ(b.h.painted_colour_in(r.expand(-4), b.h.palette().glass), c.full_capsule) << c.left;
    const ui::Colour icon = c.fraction == 0 ? b.h.palette().ink : b.h.palette().ink_2;
    // The icon's colour is checked at the two ends alone; the case in between makes no claim about
    // it.
    if (c.fraction == 0 || c.fraction == 1) {
      EXPECT_TRUE(b.h.painted_colour_in(r, icon)) << c.left;
    }
    EXPECT_EQ(b.state.toolbar_rects.front(), r);

    b.h.move(r.center());
    b.frame();
    // A tooltip needs the pointer to rest: the frame before notices the hover, the clock moves on,
    // and the next frame shows the text.
    b.h.advance(0.5);
    b.frame();
    ASSERT_TRUE(b.h.tooltip()) << c.left;
    EXPECT_EQ(b.h.tooltip()->text, c.tooltip);
  }
}

TEST(Toolbar, ClicksAppendTheirActions) {
  struct Case {
    std::uint8_t page;
    // The three buttons on the right are 36 wide and end 16 before the window's edge, so they
    // start at 1076, 1112 and 1148; adding 18 hits a button's centre. On a list page, 150 falls on
    // the back button, which starts at 144.
    Vec2 at;
    Action action;
  } cases[] = {
      {0, {116, CY}, Action::ToggleSidebar{}},
      {0, {1076 + 18, CY}, Action::Search{}},
      {0, {1112 + 18, CY}, Action::Ask{}},
      {1, {116, CY}, Action::ToggleSidebar{}},
      {1, {150, CY}, Action::OpenPage{0}},
  };
  for (const Case& c : cases) {
    Bar b;
    b.in.open_page = c.page;
    b.frame();
    b.click(c.at);
    ASSERT_EQ(b.actions.size(), 1u) << c.at.x;
    EXPECT_EQ(b.actions[0], c.action);
  }
}

TEST(Toolbar, AskButtonIsSelectedWhileThePanelIsOpen) {
  Bar b;
  b.frame();
  EXPECT_FALSE(b.widget(Role::Button, "Ask (Ctrl+J)").selected);
  b.in.ask_open = true;
  b.frame();
  EXPECT_TRUE(b.widget(Role::Button, "Ask (Ctrl+J)").selected);
  EXPECT_FALSE(b.widget(Role::Button, "Search (Ctrl+F)").selected);
}

TEST(Toolbar, ReadingModeRecordsEveryControlInDrawingOrder) {
  Bar b;
  b.frame();
  const auto& rects = b.state.toolbar_rects;
  // The size is asserted because the lines below index the list. Rect 0 is the sidebar button,
  // checked in its own test.
  ASSERT_EQ(rects.size(), 4u);
  EXPECT_EQ(rects[1], (Rect{{1076, CY - 16}, {1184, CY + 16}}));  // Search, Ask, More
  EXPECT_EQ(rects[2], (Rect{{1032, CY - 16}, {1068, CY + 16}}));  // record
  // The location capsule: 2 right of the centre with the sidebar closed.
  EXPECT_NEAR(rects[3].center().x, 602, 0.5);
  EXPECT_EQ(b.picker("book"), "Genesis 1");
  EXPECT_EQ(b.picker("translation"), "KJV");
  // The two segments fill the capsule from end to end: the book starts at its left edge and the
  // translation ends at its right.
  EXPECT_EQ(b.h.find(ui::Id().with("picker").with("book"))->rect.min.x, rects[3].min.x);
  EXPECT_EQ(b.h.find(ui::Id().with("picker").with("translation"))->rect.max.x, rects[3].max.x);
}

// The layout turns roomy at 760, measured as if the sidebar had finished moving. At right 890 and
// opening, the present width is 890 - 130 = 760, but the settled one is 890 - 260 = 630, so it is
// narrow. At right 760 and closing, 630 now becomes 760, so it is already roomy. Deciding by the
// present width would switch the layout in mid-animation.
TEST(Toolbar, WidthDecisionsUseTheSettledWidth) {
  struct Case {
    float left, right, fraction;
    double target;
    float field;
    const char* label;
  } cases[] = {
      {0, 760, 0, 0, 176, "Genesis 1"},
      {0, 759, 0, 0, 136, "Gen 1"},
      // The sidebar halfway to open: laid out as it will be once open.
      {130, 890, 0.5f, 1, 136, "Gen 1"},
      // Halfway to closed: already the roomy layout.
      {130, 760, 0.5f, 0, 176, "Genesis 1"},
  };
  for (const Case& c : cases) {
    Bar b;
    b.in.left = c.left;
    b.in.right = c.right;
    b.in.sidebar_fraction = c.fraction;
    b.in.sidebar_target = c.target;
    // A query keeps the search field drawn without the focus, so its width can be measured.
    b.search.query = "love";
    b.frame();
    const Rect field = b.widget(Role::SearchField, "Search").rect;
    EXPECT_EQ(field.width(), c.field) << c.right;
    EXPECT_EQ(field.max.x, c.right - 16);
    EXPECT_EQ(b.picker("book"), c.label) << c.right;
  }
}

// A single chapter is a psalm, so "Psalms" and "Psalmen" both become "Psalm", while "Salmos" is
// kept as the translation has it. With no name to go by, the label falls back to "Psalm", and the
// narrow layout uses "Ps" whatever the translation says.
TEST(Toolbar, PsalmsAreNamedPsalm) {
  struct Case {
    const char* translation_name;  // empty: the translation has no name for the book
    bool in_library, narrow;
    const char* label;
  } cases[] = {
      {"Psalms", true, false, "Psalm 23"},
      {"Psalmen", true, false, "Psalm 23"},
      {"Salmos", true, false, "Salmos 23"},
      {"Psalm", true, false, "Psalm 23"},
      {"", true, false, "Psalm 23"},
      {"Salmos", false, false, "Psalm 23"},
      {"Psalmen", true, true, "Ps 23"},
  };
  for (const Case& c : cases) {
    Bar b;
    // Under the id "other" the entry is not found for the chosen translation, so its name for the
    // book must not be used.
    b.library = {entry(c.in_library ? "kjv" : "other", "KJV", c.translation_name)};
    if (c.translation_name[0] == '\0') b.library = {entry("kjv", "KJV")};
    // The constructor set in.library from the earlier list, so it has to be set again once the
    // list is replaced.
    b.in.library = b.library;
    b.in.chapter = PSALM_23;
    // 700 is below the 760 at which the roomy layout starts.
    b.in.right = c.narrow ? 700 : 1200;
    b.frame();
    EXPECT_EQ(b.picker("book"), c.label) << c.translation_name;
  }
}

// A translation missing from the library leaves an empty segment, whereas turning the setting off
// removes the segment. The book segment stays in each case.
TEST(Toolbar, TranslationLabel) {
  struct Case {
    bool shown, parallel;
    std::string translation;
    const char* label;  // nullptr: no translation segment
  } cases[] = {
      {true, false, "kjv", "KJV"},
      {true, false, "missing", ""},
      {true, true, "kjv", "KJV \u00b7 WEB"},
      {false, false, "kjv", nullptr},
  };
  for (const Case& c : cases) {
    Bar b;
    b.settings.toolbar_translation = c.shown;
    b.settings.parallel_on = c.parallel;
    b.settings.translation = c.translation;
    // The columns count in parallel mode alone: the first case has them too and still shows just
    // "KJV". "gone" is not in the library and is skipped, leaving no empty place between the dots.
    b.in.columns = {"kjv", "gone", "web"};
    b.frame();
    EXPECT_EQ(b.picker("translation"), c.label ? c.label : "<none>");
    EXPECT_EQ(b.picker("book"), "Genesis 1");
  }
}

TEST(Toolbar, TranslationPickerOpensTheTranslationMenu) {
  Bar b;
  b.frame();
  const Rect picker = b.h.find(ui::Id().with("picker").with("translation"))->rect;
  b.click(picker.center());
  b.frame();  // measured, then shown
  const ui::WidgetRecord* web = nullptr;
  for (const ui::WidgetRecord* w : b.h.all(Role::MenuItem))
    if (w->label.starts_with("WEB")) web = w;
  ASSERT_NE(web, nullptr);
  b.click(web->rect.center());
  EXPECT_EQ(b.actions, std::vector<Action>{Action::SetTranslation{"web"}});
}

// The controls on the right take 168, so at 400 the record button starts at 232. With a gap of 8
// that leaves 152 to 224, 72 points, too few even for the short label. At 480 the room is 152 to
// 304 and the capsule fits.
TEST(Toolbar, LocationCapsuleThatDoesNotFitIsLeftOut) {
  Bar b;
  b.in.right = 400;
  b.frame();
  EXPECT_EQ(b.picker("book"), "<none>");
  EXPECT_EQ(b.state.toolbar_rects.size(), 3u);
  b.in.right = 480;
  b.frame();
  EXPECT_EQ(b.picker("book"), "Gen 1");
  EXPECT_EQ(b.state.toolbar_rects.size(), 4u);
  // Pushed right of the sidebar button's room rather than centred over it.
  EXPECT_GE(b.state.toolbar_rects[3].min.x, 152);
  EXPECT_LE(b.state.toolbar_rects[3].max.x, b.state.toolbar_rects[2].min.x - 8);
}

// focus_search is a request that the frame uses up; search_focused reports the outcome. Typing
// opens the sidebar by changing the setting directly, and blanks are kept in the query but do not
// open it.
TEST(Toolbar, TypingIntoTheSearchFieldOpensTheSidebar) {
  struct Case {
    const char* typed;
    bool opens;
  } cases[] = {{"love", true}, {"   ", false}};
  for (const Case& c : cases) {
    Bar b;
    b.search.focus_search = true;
    b.frame();
    EXPECT_FALSE(b.search.focus_search);
    EXPECT_TRUE(b.search.search_focused);
    EXPECT_FALSE(b.settings.sidebar_open);
    b.h.type(c.typed);
    b.frame();
    EXPECT_EQ(b.search.query, c.typed);
    EXPECT_EQ(b.settings.sidebar_open, c.opens) << c.typed;
  }
}

TEST(Toolbar, EscapeOrClearEmptiesTheSearchAndBringsBackTheButtons) {
  for (bool escape : {true, false}) {
    Bar b;
    b.search.focus_search = true;
    b.frame();
    b.h.type("grace");
    b.frame();
    ASSERT_EQ(b.search.query, "grace");
    if (escape) {
      b.key(Key::Escape);
    } else {
      b.click(b.h.find(ui::Id().with("toolbar-search").with("clear"))->rect.center());
    }
    EXPECT_EQ(b.search.query, "") << escape;
    EXPECT_FALSE(b.search.search_focused);
    // The search is emptied while the field is still being handled, so the buttons are looked for
    // one frame later.
    b.frame();
    EXPECT_TRUE(b.h.all(Role::SearchField).empty());
    EXPECT_NE(b.h.find(Role::Button, "More"), nullptr);
  }
}

TEST(Toolbar, FocusedEmptyFieldStaysUntilItLosesTheFocus) {
  Bar b;
  b.search.focus_search = true;
  b.frame();
  // The first frame used up the focus request. The second shows that the focus itself, without a
  // query, keeps the field in place.
  b.frame();
  EXPECT_FALSE(b.h.all(Role::SearchField).empty());
  b.click({600, 400});  // elsewhere: the field loses the focus
  b.frame();
  EXPECT_FALSE(b.search.search_focused);
  b.frame();
  EXPECT_TRUE(b.h.all(Role::SearchField).empty());
}

// The arrows step through rows 0, 1, 3, 4 and wrap around. Down is applied before up, whatever the
// order of the presses: with no row chosen, down gives 0 and up then wraps to 4, whereas up first
// would end on 0.
TEST(Toolbar, MoreMenuKeyboard) {
  struct Case {
    std::optional<std::size_t> from;
    std::vector<Key> keys;
    std::size_t to;
  } cases[] = {
      {std::nullopt, {Key::ArrowUp}, 4},
      {std::nullopt, {Key::ArrowDown}, 0},
      {1, {Key::ArrowDown}, 3},
      {3, {Key::ArrowUp}, 1},
      {4, {Key::ArrowDown}, 0},
      {0, {Key::ArrowUp}, 4},
      {2, {Key::ArrowDown}, 0},  // the separator is no place to start from
      // Both in one frame: down first, then up.
      {std::nullopt, {Key::ArrowUp, Key::ArrowDown}, 4},
      {1, {Key::ArrowDown, Key::ArrowUp}, 1},
  };
  for (const Case& c : cases) {
    Bar b;
    b.state.open_more_menu = true;
    b.frame();
    ASSERT_TRUE(b.more_open());
    EXPECT_FALSE(b.state.open_more_menu);
    EXPECT_EQ(b.h.all(Role::MenuItem).size(), 4u);
    // Set after the menu has opened, so the arrows start from this row.
    b.state.more_highlight = c.from;
    // Pressed on the harness directly so that both keys fall into one frame; Bar::key would run a
    // frame for each.
    for (Key k : c.keys) b.h.press_key(k);
    b.frame();
    EXPECT_EQ(b.state.more_highlight, c.to);
    // The drawn highlight must match the state in the very frame that took the keys, not one frame
    // later.
    EXPECT_EQ(b.highlighted_row(), c.to);
  }
}

// Row 3 is the sidebar row, whose label follows the setting: with the sidebar open it reads "Hide
// Sidebar". Enter on it must append the action, close the menu and clear the highlight.
TEST(Toolbar, MoreMenuEnterAndClicks) {
  Bar b;
  b.settings.sidebar_open = true;
  b.frame();
  b.click({1148 + 18, CY});
  ASSERT_TRUE(b.more_open());
  EXPECT_TRUE(b.actions.empty());
  EXPECT_NE(b.h.find(Role::MenuItem, "Hide Sidebar"), nullptr);
  b.state.more_highlight = 3;
  b.key(Key::Enter);
  EXPECT_EQ(b.actions, std::vector<Action>{Action::ToggleSidebar{}});
  EXPECT_FALSE(b.more_open());
  EXPECT_FALSE(b.state.more_highlight);

  struct Row {
    const char* label;
    Action action;
  } rows[] = {
      {"Parallel Translations", Action::ToggleParallel{}},
      {"Text & Layout", Action::ShowTextSettings{}},
      {"Focus Mode", Action::ToggleFocusMode{}},
  };
  // One Bar serves all the rows, so the menu has to close after each choice or the next click on
  // More would shut it instead of opening it.
  for (const Row& r : rows) {
    b.click({1148 + 18, CY});
    ASSERT_TRUE(b.more_open());
    b.frame();  // measured, then shown
    const Rect row = b.widget(Role::MenuItem, r.label).rect;
    b.click(row.center());
    EXPECT_EQ(b.actions, std::vector<Action>{r.action}) << r.label;
    b.frame();
    EXPECT_FALSE(b.more_open()) << r.label;
  }

  // The More button and a press elsewhere both close it.
  b.click({1148 + 18, CY});
  // With the menu open, this press lies outside the popup and on the button too. It must count as
  // one closing; handled twice, the menu would open again at once.
  b.click({1148 + 18, CY});
  EXPECT_FALSE(b.more_open());
  b.click({1148 + 18, CY});
  b.click({600, 400});
  EXPECT_FALSE(b.more_open());
  EXPECT_TRUE(b.actions.empty());
}

TEST(Toolbar, MoreMenuKeysStandClearOfTheirLabels) {
  // The default keys, and a long chord of the user's own.
  const keymap::Overrides cases[] = {{}, {{"parallel", "ctrl+alt+shift+cmd+P"}}};
  for (const keymap::Overrides& overrides : cases) {
    SCOPED_TRACE(overrides.empty() ? "default keys" : "a long chord");
    Bar b;
    b.settings.shortcuts = overrides;
    b.frame();
    b.click(b.widget(Role::Button, "More").rect.center());
    b.frame();
    int rows = 0;
    for (const ui::WidgetRecord* keys : b.h.all(Role::Keycap)) {
      const ui::WidgetRecord* row = nullptr;
      // A keycap record does not name its row, so the row is found by position: the one that
      // contains the keycap's centre.
      for (const ui::WidgetRecord* r : b.h.all(Role::MenuItem))
        if (r->rect.contains(keys->rect.center())) row = r;
      ASSERT_NE(row, nullptr) << keys->label;
      const ui::WidgetRecord* label = b.h.find(Role::Label, row->label);
      ASSERT_NE(label, nullptr) << row->label;
      ++rows;
      EXPECT_LE(label->rect.max.x + 16, keys->rect.min.x) << row->label << " runs into " << keys->label;
      EXPECT_LE(keys->rect.max.x, row->rect.max.x);
    }
    // Without this count the test would pass when no keycaps were drawn at all.
    EXPECT_EQ(rows, 4);
  }
}

TEST(Toolbar, MenusOpenRightBelowTheirButtonsAndClose) {
  struct Menu {
    const char* button;
    const char* row;
    // Rows are 28 high and the separator takes 9, so the More menu holds 4 * 28 + 9 = 121. The
    // popup adds 16 to the width and 20 to the height, making it 141 high.
    float row_width, content_height;
    bool widens;  // for a label beside its keys
  } menus[] = {
      {"More", "Focus Mode", 220, 4 * 28 + 9, true},
      {"Record a sermon", "Record from Microphone", 250, 2 * 28, false},
  };
  // Margin is a press inside the popup but on none of its rows; it closes the menu as well.
  enum class Closer { Button, Outside, Escape, Margin };
  for (const Menu& m : menus) {
    for (Closer closer : {Closer::Button, Closer::Outside, Closer::Escape, Closer::Margin}) {
      SCOPED_TRACE(testing::Message() << m.button << " " << static_cast<int>(closer));
      Bar b;
      b.frame();
      const Rect button = b.widget(Role::Button, m.button).rect;
      b.click(button.center());
      b.frame();  // measured, then shown
      ASSERT_TRUE(b.menu_open(m.button));
      const ui::WidgetRecord* frame = b.h.find(ui::Id().with("toolbar-button").with(m.button).with("menu-popup"));
      ASSERT_NE(frame, nullptr);
      const Rect popup = frame->rect;
      EXPECT_EQ(popup.min.y, button.max.y);
      const Rect row = b.widget(Role::MenuItem, m.row).rect;
      if (m.widens)
        EXPECT_GE(row.width(), m.row_width);
      else
        EXPECT_EQ(row.width(), m.row_width);
      EXPECT_EQ(row.height(), 28);
      EXPECT_EQ(popup.size(), (Vec2{row.width() + 16, m.content_height + 20}));
      // The record menu's popup is 250 + 16 = 266 wide. Starting at its button's left edge, 1032,
      // it would reach 1298, past the window's 1200.
      EXPECT_EQ(popup.max.x, 1200);  // moved left to stay inside the window

      switch (closer) {
        case Closer::Button: b.click(button.center()); break;
        case Closer::Outside: b.click({600, 400}); break;
        case Closer::Escape: b.key(Key::Escape); break;
        case Closer::Margin: b.click({row.center().x, popup.max.y - 4}); break;
      }
      EXPECT_FALSE(b.menu_open(m.button));
      // Closing a menu must have no other effect: no row may be taken as chosen.
      EXPECT_TRUE(b.actions.empty());
      EXPECT_TRUE(b.state.record_requests.empty());
      b.frame();
      EXPECT_EQ(b.h.find(Role::MenuItem, m.row), nullptr);
    }
  }
}

TEST(Toolbar, OpenRequestShowsTheMoreMenuWithItsHighlight) {
  Bar b;
  b.frame();
  // As the demo script asks: open, with a row chosen.
  b.state.open_more_menu = true;
  b.state.more_highlight = 3;
  // The highlight set along with the request must survive the opening, though a frame with the
  // menu closed would clear it.
  b.frame();
  EXPECT_FALSE(b.state.open_more_menu);
  ASSERT_TRUE(b.more_open());
  b.frame();
  EXPECT_EQ(b.highlighted_row(), 3u);
  const ui::WidgetRecord* row = b.h.find(ui::Id("more-row", 3));
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(b.h.painted_colour_in(row->rect, b.h.palette().accent));
  // The More button shows that its menu is open.
  EXPECT_TRUE(b.h.painted_colour_in(b.widget(Role::Button, "More").rect.expand(-4), b.h.palette().fill));

  // A list page takes the toolbar's buttons and their menus with them.
  b.in.open_page = 1;
  b.frame();
  // Going back to reading must not bring the menu back, nor its old highlight.
  b.in.open_page = 0;
  b.frame();
  EXPECT_FALSE(b.more_open());
  EXPECT_FALSE(b.state.more_highlight);
  EXPECT_EQ(b.h.find(ui::Id("more-row", 3)), nullptr);
}

// The toolbar may take the arrow keys from the input only while its menu is open, or the reader
// could not scroll with them. A highlight left over from earlier is dropped as well.
TEST(Toolbar, ArrowsReachTheReaderWhileTheMenuIsClosed) {
  Bar b;
  b.state.more_highlight = 1;
  b.h.press_key(Key::ArrowDown);
  bool still_there = false;
  // Calls toolbar() without Bar::frame() because the input has to be examined after the toolbar
  // ran but within the same frame.
  b.h.frame([&](test::UiFrame& f) {
    toolbar(f.ui, b.state, b.in, b.actions);
    still_there = f.input.key_pressed(Key::ArrowDown);
  });
  EXPECT_TRUE(still_there);
  EXPECT_FALSE(b.state.more_highlight);
}

// A choice here goes to state.record_requests rather than to the actions, and carries the source
// that the row stands for.
TEST(Toolbar, RecordMenuStartsARecording) {
  struct Case {
    const char* row;
    RecordingSource source;
  } cases[] = {{"Record from Microphone", RecordingSource::Microphone},
               {"Record This Computer's Audio", RecordingSource::SystemAudio}};
  for (const Case& c : cases) {
    Bar b;
    b.frame();
    b.click({1032 + 18, CY});
    ASSERT_TRUE(b.record_open());
    b.frame();
    EXPECT_TRUE(b.widget(Role::Button, "Record a sermon").selected);
    b.click(b.widget(Role::MenuItem, c.row).rect.center());
    EXPECT_EQ(b.state.record_requests,
              (std::vector<RecordRequest>{{RecordRequest::Kind::Start, c.source}}));
    EXPECT_FALSE(b.record_open());
  }
}

// While recording, a 104-wide capsule replaces the 36-wide record button. Its right end stays at
// 1076 - 8 = 1068, so it grows to the left, to 964.
TEST(Toolbar, RecordingCapsule) {
  Bar b;
  b.recording.samples = 65ull * 16000;
  b.recording.level = 0.25f;  // v = 1: every bar lit
  b.in.recording = &b.recording;
  b.frame();
  const Rect rect = b.state.toolbar_rects[2];
  EXPECT_EQ(rect, (Rect{{1076 - 8 - 104, CY - 16}, {1076 - 8, CY + 16}}));
  EXPECT_TRUE(b.state.record_requests.empty());
  // The clock and the level move without input, so the toolbar must ask for another frame by
  // itself, within 0.1.
  ASSERT_TRUE(b.h.repaint_after());
  EXPECT_LE(*b.h.repaint_after(), 0.1);
  // The tallest bar: 14 high, in danger, 26 in from the right edge.
  const float bx = rect.max.x - 26;
  // A bar 14 high reaches 7 below the centre line. Probing from 6 to 6.5 below finds the colour
  // only if the bar has nearly its full height.
  EXPECT_TRUE(b.h.painted_colour_in({{bx - 1, CY + 6}, {bx + 1, CY + 6.5f}}, b.h.palette().danger));

  b.click(rect.center());
  EXPECT_EQ(b.state.record_requests,
            (std::vector<RecordRequest>{{RecordRequest::Kind::Stop, RecordingSource::Microphone}}));

  // A recorder that ended on its own is stopped without a click.
  b.recording.failed = true;
  b.h.move({600, 400});
  b.frame();
  // frame() cleared the list, so this one request is new and not the click's from before.
  EXPECT_EQ(b.state.record_requests.size(), 1u);
}

// The clock counts 16,000 samples to the second. Hours appear from 3600 s on, and then the minutes
// get two digits: 3723 s is 1 h, 2 min and 3 s, "1:02:03".
TEST(Toolbar, RecordingClock) {
  struct Case {
    std::uint64_t seconds;
    const char* text;
  } cases[] = {{0, "0:00"}, {59, "0:59"}, {59 * 60 + 59, "59:59"}, {3600, "1:00:00"}, {3723, "1:02:03"},
               {10 * 3600 + 5, "10:00:05"}};
  for (const Case& c : cases) EXPECT_EQ(recording_clock(c.seconds * 16000), c.text);
  // One sample short of the hour is still 3599 whole seconds: the clock rounds down.
  EXPECT_EQ(recording_clock(3600 * 16000 - 1), "59:59");
}

// On a list page three controls remain: the sidebar button, the back button 8 to its right (136 +
// 8 = 144) and a search field 200 wide. The hint tells which list will be searched.
TEST(Toolbar, PageMode) {
  struct Case {
    std::uint8_t page;
    const char* hint;
  } cases[] = {{1, "Search bookmarks"}, {2, "Search highlights"}, {3, "Search history"},
               {4, "Search your library"}};
  for (const Case& c : cases) {
    Bar b;
    b.in.open_page = c.page;
    b.frame();
    const Rect field = b.widget(Role::SearchField, c.hint).rect;
    EXPECT_EQ(field, (Rect{{984, CY - 16}, {1184, CY + 16}}));
    const Rect back = b.widget(Role::Button, "Back to reading").rect;
    EXPECT_EQ(back.min.x, 144);
    ASSERT_EQ(b.state.toolbar_rects.size(), 3u);
    EXPECT_EQ(b.state.toolbar_rects[1], back);
    EXPECT_EQ(b.state.toolbar_rects[2], field);
    EXPECT_EQ(b.h.find(Role::Button, "More"), nullptr);
    EXPECT_EQ(b.picker("book"), "<none>");
  }
}

TEST(Toolbar, PageSearchEscapeEmptiesTheQuery) {
  Bar b;
  b.in.open_page = 3;
  b.frame();
  // 1100 lies within the field, which runs from 984 to 1184, so the click gives it the focus for
  // typing.
  b.click({1100, CY});
  b.h.type("john");
  b.frame();
  ASSERT_EQ(b.page_query, "john");
  b.key(Key::Escape);
  EXPECT_EQ(b.page_query, "");
  EXPECT_EQ(b.h.interaction().focused(), nullptr);
  // The sidebar's search is not the page's.
  EXPECT_EQ(b.search.query, "");
}

TEST(Toolbar, BackgroundFollowsItsOpacity) {
  for (float opacity : {0.0f, 0.5f, 1.0f}) {
    Bar b;
    b.in.background_opacity = opacity;
    b.frame();
    const ui::Colour fill = ui::fade(b.h.palette().toolbar, opacity);
    // The point is below the buttons, which end at 42, and left of the location capsule, so
    // nothing but the background can cover it. At opacity 0 no background may be painted.
    EXPECT_EQ(b.h.covers({400, 50}, fill), opacity > 0) << opacity;
  }
}

}  // namespace
}  // namespace tolvane::app
