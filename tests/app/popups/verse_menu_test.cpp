/*
 * Drives the verse menu one frame at a time against a real study store in a temporary folder.
 * Input queued on the harness waits for the next show(), which hands the store, the selected
 * verses and the settings to the menu and collects the actions it emits. A test that clicks a
 * swatch or walks the rows shows the menu once beforehand, while checks of wording and row order
 * read lines() and need no frame.
 */
#include "app/popups/verse_menu.h"

#include <gtest/gtest.h>

#include "tests/core/study/study_support.h"
#include "tests/support/ui_harness.h"

namespace tolvane::verse_menu {
namespace {

using A = actions::Action;
using ui::Key;

// Book numbers start at 0, so John, the 43rd book, is 42.
constexpr books::BookId JOHN{42};
constexpr books::VerseRef V16{JOHN, 3, 16}, V17{JOHN, 3, 17}, V18{JOHN, 3, 18};

// dir comes before store because the store opens its database there; destruction runs in reverse,
// so the store goes before its folder.
struct Menu {
  test::TempFolder dir;
  study::StudyStore store = test::open_store(dir.db());
  app::Settings settings;
  test::UiHarness h;
  VerseMenu menu{std::nullopt, {100, 100}, false};
  std::vector<books::VerseRef> refs{V16};
  std::vector<A> actions;
  bool closed = false;

  // Runs one frame and returns whether the menu closes. actions is not cleared here, so finding
  // one action after several frames also proves that the earlier frames emitted none.
  bool show() {
    closed = h.frame([&](test::UiFrame& f) {
      return menu.show(f.ui, f.palette, store, refs, settings, actions);
    });
    return closed;
  }
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const Line& l : lines(store, refs, settings))
      if (!l.separator) out.push_back(l.label);
    return out;
  }
  // The rectangle comes from a drawn frame, so call show() first; an unknown id fails the test
  // instead of dereferencing null.
  ui::Vec2 centre(const ui::Id& id) {
    const ui::WidgetRecord* w = h.find(id);
    if (w == nullptr) {
      ADD_FAILURE() << "no " << id.text();
      return {};
    }
    return w->rect.center();
  }
};

TEST(VerseMenu, LabelsFollowTheFirstVerseOnly) {
  Menu m;
  m.refs = {V16, V17};
  ASSERT_TRUE(m.store.set_note(V17, "later"));
  ASSERT_TRUE(m.store.set_bookmark(V17, std::string()));
  auto l = m.labels();
  EXPECT_EQ(l[0], "Add Note\u2026");
  EXPECT_EQ(l[1], "Bookmark");
  ASSERT_TRUE(m.store.set_note(V16, "first"));
  ASSERT_TRUE(m.store.set_bookmark(V16, std::string()));
  l = m.labels();
  EXPECT_EQ(l[0], "Edit Note\u2026");
  EXPECT_EQ(l[1], "Remove Bookmark");
  EXPECT_NE(std::find(l.begin(), l.end(), "Select Verse Range"), l.end());
}

TEST(VerseMenu, DeleteRowsForAnchoredItems) {
  Menu m;
  const std::string long_title = "A note whose title runs thirty";  // 30 characters
  auto a = m.store.save_note_item(long_title, {{V16, V16}, {V16, V17}});  // two spans, one item
  auto b = m.store.save_note_item("Exactly twenty-two cha", {{V16, V18}});
  auto c = m.store.save_note_item("Twenty-one characters", {{V16, V16}});
  auto elsewhere = m.store.save_note_item("Not here", {{V18, V18}});
  ASSERT_TRUE(a && b && c && elsewhere);
  const std::vector<Line> all = lines(m.store, m.refs, m.settings);
  std::vector<std::pair<std::string, std::string>> deletes;
  for (const Line& l : all)
    if (l.action && l.action->is<A::ConfirmDeleteItem>())
      deletes.emplace_back(l.label, l.action->get_if<A::ConfirmDeleteItem>()->uid);
  // The item on verse 18 alone does not touch the selected verse 16, which leaves three of the
  // four. Those three rows end the list, so the separator ahead of them sits at size() - 4.
  ASSERT_EQ(deletes.size(), 3u);
  auto label_of = [&](const std::string& uid) {
    for (const auto& [label, u] : deletes)
      if (u == uid) return label;
    return std::string("(none)");
  };
  // A title is cut after 22 characters. The ellipsis inside the quotes appears from 22 characters
  // on, so b keeps its whole text and still gets one, while c with 21 does not.
  EXPECT_EQ(label_of(*a), "Delete \u201cA note whose title run\u2026\u201d\u2026");
  EXPECT_EQ(label_of(*b), "Delete \u201cExactly twenty-two cha\u2026\u201d\u2026");
  EXPECT_EQ(label_of(*c), "Delete \u201cTwenty-one characters\u201d\u2026");
  // A separator comes before them, and none without them.
  EXPECT_TRUE(all[all.size() - 4].separator);
  ASSERT_TRUE(m.store.delete_item(*a) && m.store.delete_item(*b) && m.store.delete_item(*c));
  const std::vector<Line> none = lines(m.store, m.refs, m.settings);
  EXPECT_FALSE(none.back().separator);
  EXPECT_EQ(none.back().label, "Select Verse Range");
}

// Clicking green sends 255, which clears, only if all three verses are already green; with one
// blue or bare verse it sends green's own index, 1.
TEST(VerseMenu, SwatchOfTheCommonColourRemovesIt) {
  struct Case {
    const char* name;
    std::vector<std::optional<records::HighlightColor>> colours;  // of 16, 17, 18
    std::uint8_t clicked_green;
  };
  using C = records::HighlightColor;
  const Case cases[] = {
      {"all green", {C::Green, C::Green, C::Green}, 255},
      {"one blue", {C::Green, C::Blue, C::Green}, 1},
      {"one without", {C::Green, std::nullopt, C::Green}, 1},
      {"none", {std::nullopt, std::nullopt, std::nullopt}, 1},
  };
  for (const Case& c : cases) {
    Menu m;
    m.refs = {V16, V17, V18};
    for (std::size_t i = 0; i < 3; ++i) ASSERT_TRUE(m.store.set_highlight(m.refs[i], c.colours[i]));
    // The first frame places the swatches so that centre() can find one; the click is handled in
    // the second.
    m.show();
    m.h.click(m.centre(ui::Id("swatch", 1)));
    EXPECT_TRUE(m.show()) << c.name;
    ASSERT_EQ(m.actions.size(), 1u) << c.name;
    EXPECT_EQ(m.actions[0], A{A::Highlight{c.clicked_green}}) << c.name;
  }
}

TEST(VerseMenu, KeysMoveSkipHintsWrapAndChoose) {
  Menu m;
  m.show();
  const std::vector<std::size_t> rows = action_rows(lines(m.store, m.refs, m.settings));
  ASSERT_EQ(rows.size(), 8u);
  // Return with nothing highlighted does nothing.
  m.h.press_key(Key::Enter);
  EXPECT_FALSE(m.show());
  EXPECT_TRUE(m.actions.empty());
  m.h.press_key(Key::ArrowUp);  // fresh: the last navigable row
  m.show();
  EXPECT_EQ(m.menu.active, rows.back());
  m.h.press_key(Key::ArrowDown);  // wraps to the first
  m.show();
  EXPECT_EQ(m.menu.active, rows.front());
  // Both keys reach the same frame and act in order: Down moves from the first row to Bookmark,
  // then Enter chooses it.
  m.h.press_key(Key::ArrowDown);
  m.h.press_key(Key::Enter);
  EXPECT_TRUE(m.show());
  ASSERT_EQ(m.actions.size(), 1u);
  EXPECT_EQ(m.actions[0], A{A::ToggleBookmark{}});
  // The keys were the menu's.
  EXPECT_FALSE(m.h.input().key_pressed(Key::Enter));
}

TEST(VerseMenu, EscapeAndEmptySelectionCloseWithoutActions) {
  Menu m;
  m.show();
  m.h.press_key(Key::Escape);
  EXPECT_TRUE(m.show());
  Menu empty;
  empty.refs.clear();
  EXPECT_TRUE(empty.show());
  EXPECT_EQ(empty.h.find(ui::Id("verse-menu")), nullptr);
  EXPECT_TRUE(m.actions.empty() && empty.actions.empty());
}

// A click that arrives with the menu's very first frame must not dismiss it; the same click one
// frame later does.
TEST(VerseMenu, OutsideClickClosesOnlyAfterTheFirstFrame) {
  Menu m;
  m.h.click({900, 700});
  EXPECT_FALSE(m.show());
  m.h.click({900, 700});
  EXPECT_TRUE(m.show());
  EXPECT_TRUE(m.actions.empty());
}

TEST(VerseMenu, KeptInsideTheWindow) {
  Menu m;
  m.menu.pos = {1190, 790};
  m.show();
  const ui::WidgetRecord* card = m.h.find(ui::Id("verse-menu"));
  ASSERT_NE(card, nullptr);
  EXPECT_FLOAT_EQ(card->rect.max.x, 1200 - 8);
  EXPECT_FLOAT_EQ(card->rect.max.y, 800 - 8);
  // The full height shows that the card was moved back inside the window, not squeezed.
  EXPECT_FLOAT_EQ(card->rect.height(), height(lines(m.store, m.refs, m.settings)));
}

TEST(VerseMenu, OpenInParallelNeverTurnsItOff) {
  Menu m;
  auto parallel_action = [&] {
    for (const Line& l : lines(m.store, m.refs, m.settings))
      if (l.label == "Open in Parallel") return *l.action;
    // Returned when the row is absent, so the comparison fails instead of the test crashing.
    return A{A::Escape{}};
  };
  EXPECT_EQ(parallel_action(), A{A::ToggleParallel{}});
  m.settings.parallel_on = true;
  EXPECT_EQ(parallel_action(), A{A::AddColumn{m.settings.translation}});
}

TEST(VerseMenu, OutsideTextIsNeverAFormat) {
  Menu m;
  m.settings.highlight_names = {"{} {:>99999}", "", "", "", "", ""};
  ASSERT_TRUE(m.store.save_note_item("{0} {1} %s", {{V16, V16}}));
  m.show();
  EXPECT_NE(m.h.find_label("Delete \u201c{0} {1} %s\u201d\u2026"), nullptr);
  EXPECT_NE(m.h.find_label("{} {:>99999}"), nullptr);
}

}  // namespace
}  // namespace tolvane::verse_menu
