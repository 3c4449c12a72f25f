/*
 * Tests the command palette at two levels. Most tests drive a palette object of their own on top
 * of an app fixture: they set its query, ask for its rows or draw a frame, and look at the rows,
 * the selection and the actions it returned. The last test opens the palette inside the app with
 * the keyboard and compares what is painted after several changes with a palette opened afresh,
 * because rows are kept between frames and kept rows must not go stale.
 */
#include "app/menus/palette.h"

#include <gtest/gtest.h>

#include <tuple>

#include "tests/app/shell/app_fixture.h"

namespace tolvane::palette {
namespace {

using actions::Action;
using test::AppFixture;
using ui::Key;
using ui::Mods;

// Book numbers start at 0: John is the 43rd book and Romans the 45th.
const books::BookId JOHN(42), ROMANS(44);

struct Palette : AppFixture {
  CommandPalette palette;
  std::vector<Action> actions;
  bool closed = false;

  std::uint64_t library_changes = 0;

  // The pointers lead to the app's live library, store and settings, so a change a test makes
  // there is seen by the next call.
  Sources sources() { return {&app->library, &app->store, &app->settings, study::now(), library_changes}; }
  // Sets the palette's query as a side effect, so the query stays changed for later calls.
  std::vector<Item> rows(std::string query) {
    palette.query = std::move(query);
    return palette.rows(sources());
  }
  std::vector<std::string> labels(std::string query) {
    std::vector<std::string> out;
    for (const Item& i : rows(std::move(query))) out.push_back(i.label);
    return out;
  }
  void show() {
    actions.clear();
    closed = h.frame([&](test::UiFrame& f) { return palette.show(f.ui, f.screen, sources(), f.palette, actions); });
  }
};

TEST(Palette, EmptyQueryShowsRecentChaptersThenEveryCommand) {
  Palette p;
  const std::int64_t now = study::now();
  // Newest first: John 3 twice (one row, the newer), then Romans 8.
  ASSERT_TRUE(p.app->store.record_reading({"kjv", now - 100, 60, ROMANS, 8, 39, 39}));
  ASSERT_TRUE(p.app->store.record_reading({"kjv", now - 50, 60, JOHN, 3, 1, 36}));
  // The last two numbers are the verse reached and the chapter's verse count: 16 of 36 reads as
  // stopped at verse 16, while Romans 8 with 39 of 39 counts as finished and has no verse in its
  // label.
  ASSERT_TRUE(p.app->store.record_reading({"web", now - 10, 60, JOHN, 3, 16, 36}));
  // Spaces alone count as no query, yet the text is left as typed.
  const auto rows = p.rows("   ");
  ASSERT_EQ(rows.size(), 2u + 22u);
  EXPECT_EQ(rows[0].label, "John 3:16");
  EXPECT_EQ(rows[0].detail, "WEB \u00b7 stopped at verse 16");
  EXPECT_EQ(rows[0].action, (Action::GoToChapter{*books::ChapterIdx::make(JOHN, 3), 16, false}));
  EXPECT_EQ(rows[1].label, "Romans 8");
  EXPECT_EQ(rows[1].detail, "KJV \u00b7 finished");
  EXPECT_EQ(rows[1].section, RECENT);
  EXPECT_EQ(rows[2].label, "Toggle parallel translations");
  EXPECT_EQ(rows[2].keycaps, (std::vector<std::string>{"Ctrl", "Shift", "P"}));
  EXPECT_EQ(rows.back().label, "Keyboard shortcuts");
  EXPECT_EQ(p.palette.query, "   ");
}

TEST(Palette, ReferenceRowsAndTheirCommands) {
  Palette p;
  struct Case {
    std::string query;
    std::vector<std::string> first;  // the first labels, in order
    std::vector<std::string> absent;
  };
  // "ps 23" names a whole chapter, so no row offers to compare its first verse.
  const Case cases[] = {
      {"john 3:16", {"John 3:16", "1 John 3:16", "Job 3:16", "John 3"}, {}},
      {"ps 23", {"Psalm 23"}, {"Compare Psalm 23:1 across translations"}},
  };
  for (const Case& c : cases) {
    const auto labels = p.labels(c.query);
    ASSERT_GE(labels.size(), c.first.size()) << c.query;
    for (std::size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(labels[i], c.first[i]) << c.query;
    for (const auto& a : c.absent) EXPECT_EQ(std::count(labels.begin(), labels.end(), a), 0) << c.query;
  }
  const auto john = p.rows("john 3:16");
  EXPECT_TRUE(john[0].detail_is_scripture);
  EXPECT_EQ(john[0].detail->rfind("For God so loved the world", 0), 0u);
  EXPECT_EQ(john[0].meta, "KJV");
  EXPECT_EQ(*john[0].alternate, Action::InParallel{john[0].action});
  EXPECT_EQ(john[3].detail, "Chapter \u00b7 36 verses");
  EXPECT_EQ(john[3].action, (Action::GoToChapter{*books::ChapterIdx::make(JOHN, 3), std::nullopt, false}));
  EXPECT_EQ(john[4].section, COMMANDS);  // three suggestions and the chapter at most
  const auto labels = p.labels("john 3:16");
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Search for \u201cjohn 3:16\u201d"), labels.end());
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Compare John 3:16 across translations"), labels.end());
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Open John 3 in parallel"), labels.end());

  const auto psalm = p.rows("ps 23");
  EXPECT_EQ(psalm[0].detail, "Chapter \u00b7 6 verses");
  const auto ps_labels = p.labels("ps 23");
  EXPECT_NE(std::find(ps_labels.begin(), ps_labels.end(), "Open Psalm 23 in parallel"), ps_labels.end());
}

TEST(Palette, TranslationsMatchAnyCaseButNeverTheCurrentOne) {
  Palette p;
  auto read = [&](std::string q) {
    std::vector<std::string> out;
    for (const Item& i : p.rows(std::move(q)))
      if (i.section == TRANSLATIONS) out.push_back(i.label);
    return out;
  };
  const auto web = read("WeB");
  EXPECT_NE(std::find(web.begin(), web.end(), "Read WEB"), web.end());
  // KJV is the translation in use here, so a query for it must give no row that switches to it.
  EXPECT_TRUE(read("kjv").empty());
  const auto rows = p.rows("web");
  const auto it = std::find_if(rows.begin(), rows.end(), [](const Item& i) { return i.section == TRANSLATIONS; });
  ASSERT_NE(it, rows.end());
  EXPECT_EQ(it->action, Action::SetTranslation{"web"});
  EXPECT_EQ(*it->alternate, Action::AddColumn{"web"});
}

TEST(Palette, MatchMasks) {
  struct Case {
    std::string label, query, marks;  // '1' marked
  };
  // Letters match in order, whatever their case, and may skip: jn marks J and n of John. A digit
  // in the query marks the whole number at the label's end with the space before it: "jn 3" marks
  // " 3:16" and "PSA 2" marks " 23". In "1jo" the digit marks the closing " 2" and leaves the
  // leading 1 unmarked.
  const Case cases[] = {
      {"John 3:16", "jn 3", "100111111"},
      {"Romans 8:28", "rom", "11100000000"},
      {"1 John 2", "1jo", "00110011"},
      {"Psalm 23", "PSA 2", "11100111"},
      {"", "x", ""},
  };
  for (const Case& c : cases) {
    std::string got;
    for (bool b : match_mask(c.label, c.query)) got += b ? '1' : '0';
    EXPECT_EQ(got, c.marks) << c.label << " / " << c.query;
  }
}

TEST(Palette, KeysMoveWrapChooseAndClose) {
  Palette p;
  p.palette.query = "theme: ";
  const auto rows = p.rows("theme: ");
  const std::size_t n = rows.size();
  const auto tolvane = std::find_if(rows.begin(), rows.end(), [](const Item& i) { return i.label == "Theme: Tolvane"; });
  ASSERT_NE(tolvane, rows.end());
  p.show();
  EXPECT_EQ(p.palette.selected, 0u);
  p.h.press_key(Key::ArrowUp);
  p.show();
  EXPECT_EQ(p.palette.selected, n - 1);
  // From the last row a single step down wraps to 0; counting both presses would end at 1.
  p.h.press_key(Key::ArrowDown);
  p.h.press_key(Key::ArrowDown);
  p.show();
  EXPECT_EQ(p.palette.selected, 0u);  // two presses in a frame count once
  p.palette.selected = static_cast<std::size_t>(tolvane - rows.begin());
  p.h.press_key(Key::Enter, Mods::command());
  p.show();
  EXPECT_TRUE(p.closed);
  EXPECT_EQ(p.actions, std::vector<Action>{Action::SetTheme{0}});

  p.palette = CommandPalette::with_query("theme");
  // Both keys arrive in one frame: Escape wins over Enter, so the palette closes and nothing is
  // chosen.
  p.h.press_key(Key::Enter);
  p.h.press_key(Key::Escape);
  p.show();
  EXPECT_TRUE(p.closed);
  EXPECT_TRUE(p.actions.empty());

  p.palette = CommandPalette::with_query("zzzz qqqq");
  p.h.press_key(Key::Enter);
  p.show();
  EXPECT_TRUE(p.closed);
  EXPECT_EQ(p.actions, std::vector<Action>{Action::Search{"zzzz qqqq"}});
}

TEST(Palette, CardHeightFollowsTheRows) {
  Palette p;
  EXPECT_EQ(results_height({}, 800), 12);
  p.palette = CommandPalette::with_query("zzzz qqqq");
  p.show();
  const ui::WidgetRecord* card = p.h.find(ui::Id("palette-card"));
  ASSERT_NE(card, nullptr);
  // An empty list is 12 high; here 26 and 42 come on top, and with the 57 and 40 outside the list
  // the card is 177 high.
  EXPECT_EQ(card->rect.height(), 57 + (12 + 26 + 42) + 40);
  EXPECT_EQ(card->rect.width(), 600);
  // Many rows: the list is as high as the window leaves, at least 120.
  EXPECT_EQ(results_height(p.rows(""), 300), 120);
  // The parts taken off add up to 241, so a window of 600 leaves 359, while 300 would leave 59 and
  // gets the least height of 120.
  EXPECT_EQ(results_height(p.rows(""), 600), 600 - 96 - 56 - 1 - 40 - 48);
}

TEST(Palette, TypingSelectsTheFirstRowAgain) {
  Palette p;
  p.palette.query = "theme";
  p.show();
  p.h.press_key(Key::ArrowDown);
  p.show();
  EXPECT_EQ(p.palette.selected, 1u);
  p.h.type(":");
  p.show();
  EXPECT_EQ(p.palette.selected, 0u);
  EXPECT_EQ(p.palette.query, "theme:");
}

TEST(Palette, RowsAreBuiltAgainOnlyWhenWhatTheyShowChanges) {
  struct Step {
    const char* what;
    void (*change)(Palette&);
    bool builds;
  };
  // The steps run in order on one palette and their changes add up, so the "nothing" steps check
  // that the change before them was taken in and does not cause a second build.
  const Step steps[] = {
      {"nothing", [](Palette&) {}, false},
      {"the query", [](Palette& p) { p.palette.query = "john 3:16"; }, true},
      {"nothing again", [](Palette&) {}, false},
      {"a row moved to", [](Palette& p) { p.h.press_key(Key::ArrowDown); }, false},
      // The palette's keycaps are its own, not the keymap's.
      {"a shortcut rebound", [](Palette& p) { p.app->settings.shortcuts["sidebar"] = "cmd+shift+B"; }, false},
      {"red letters", [](Palette& p) { p.app->settings.typo.red_letters = !p.app->settings.typo.red_letters; }, true},
      {"the translation", [](Palette& p) { p.app->settings.translation = "web"; }, true},
      {"a translation decoded", [](Palette& p) { ++p.library_changes; }, true},
      {"the theme", [](Palette& p) { p.h.set_palette(true, 2); }, true},
      {"the width", [](Palette& p) { p.h.resize({520, 800}); }, true},
      {"nothing at last", [](Palette&) {}, false},
  };
  Palette p;
  p.show();
  ASSERT_EQ(p.palette.builds(), 1u);
  for (const Step& s : steps) {
    const std::size_t before = p.palette.builds();
    s.change(p);
    p.show();
    EXPECT_EQ(p.palette.builds(), before + (s.builds ? 1 : 0)) << s.what;
  }
}

// What the open palette shows: the labels of its rows and every glyph
// painted over its card.
struct Painted {
  std::vector<std::string> rows;
  std::vector<std::tuple<float, float, float, float, ImU32>> glyphs;
  // Positions are compared exactly, so both sides must have come to rest before they are read.
  bool operator==(const Painted&) const = default;
};

Painted painted(const AppFixture& f) {
  Painted out;
  const ui::WidgetRecord* card = f.h.find(ui::Id("palette-card"));
  // Without a card the result is empty, and two empty results are equal; hence the test first
  // makes sure that its picture has content.
  if (card == nullptr) return out;
  for (const ui::WidgetRecord* w : f.h.all(ui::Role::Row))
    if (card->rect.contains(w->rect.center())) out.rows.push_back(w->label);
  for (const test::Quad& q : f.h.glyph_quads())
    if (card->rect.contains(q.min)) out.glyphs.emplace_back(q.min.x, q.min.y, q.max.x, q.max.y, q.colour);
  return out;
}

// Frames until the palette's own animations have ended.
void settle(AppFixture& f) {
  // A repaint after 0 asks for another frame at once; the limit of 5 seconds on the harness's
  // clock ends the loop if an animation never stops.
  const double limit = f.h.clock().now() + 5;
  do {
    f.frames(1);
  } while (f.h.repaint_after() == std::optional<double>(0) && f.h.clock().now() < limit);
}

// The same query typed into a palette opened afresh.
Painted afresh(AppFixture& f, std::string_view query) {
  // Escape discards the open palette and the shortcut makes a new one, which has no kept rows. It
  // stays open afterwards, so the caller's next input goes to this new palette.
  f.chord(Key::Escape);
  EXPECT_FALSE(f.app->command_palette);
  f.chord(Key::K, Mods::command());
  f.frame();
  f.h.type(query);
  settle(f);
  return painted(f);
}

TEST(Palette, KeptRowsShowWhatAFreshPaletteShows) {
  AppFixture f;
  f.frame();
  f.chord(Key::K, Mods::command());
  ASSERT_TRUE(f.app->command_palette);
  f.frame();
  f.h.type("john");
  settle(f);
  const Painted john = painted(f);
  ASSERT_FALSE(john.rows.empty());
  ASSERT_FALSE(john.glyphs.empty());
  EXPECT_EQ(john, afresh(f, "john"));

  // Adds to the "john" that the fresh palette still holds, giving "john 3:16" on rows first built
  // for the shorter query.
  f.h.type(" 3:16");
  settle(f);
  const Painted verse = painted(f);
  EXPECT_NE(verse.rows, john.rows);
  EXPECT_EQ(verse.rows.front(), "John 3:16");
  EXPECT_EQ(verse, afresh(f, "john 3:16"));

  // A rebinding, as the Shortcuts page stores it, leaves the palette's
  // own keycaps.
  f.app->settings.shortcuts["sidebar"] = "cmd+shift+B";
  settle(f);
  EXPECT_EQ(painted(f), verse);
  EXPECT_EQ(painted(f), afresh(f, "john 3:16"));

  // A narrower window cuts the verse's text shorter.
  f.h.resize({560, 800});
  settle(f);
  const Painted narrow = painted(f);
  EXPECT_NE(narrow.glyphs.size(), verse.glyphs.size());
  EXPECT_EQ(narrow, afresh(f, "john 3:16"));
}

}  // namespace
}  // namespace tolvane::palette
