/*
 * Checks the verse panel's text helpers on their own, then the panel drawn inside a child area of
 * the window. A click on a row picks a translation, and the add button acts on that pick: it adds
 * it as a column, or offers a menu if it is one already. The panel changes its own pick but not
 * the columns; it asks for those through the action list, so the test's columns stay as they were.
 */
#include "app/popups/panel.h"

#include <gtest/gtest.h>

#include "tests/core/study/study_support.h"
#include "tests/support/ui_harness.h"

namespace tolvane::panel {
namespace {

using A = actions::Action;
using model::Mark;
using model::MarkKind;
using model::Span;
using model::Style;

constexpr books::VerseRef JOHN_3_16{books::BookId{42}, 3, 16};

// Spans count bytes in the stored text, but the wanted ranges count bytes in the plain text, where
// a poetry mark can put in a space. In "He said,Come." the mark at 8 adds one, so 8 to 13 becomes
// 9 to 14.
TEST(VersePanel, RedLetterRangesFollowTheInsertedSpaces) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Mark> marks;
    std::vector<Span> spans;
    std::vector<std::pair<std::size_t, std::size_t>> want;
  };
  auto mark = [](std::uint16_t at, MarkKind kind = MarkKind::Poetry) { return Mark{{}, at, 1, kind}; };
  const Case cases[] = {
      {"no marks", "Jesus said, Come.", {}, {{12, 17, Style::WordsOfJesus}}, {{12, 17}}},
      {"a line break before the words", "He said,Come.", {mark(8)}, {{8, 13, Style::WordsOfJesus}}, {{9, 14}}},
      {"a mark after a space inserts nothing", "He said, Come.", {mark(9)}, {{9, 14, Style::WordsOfJesus}}, {{9, 14}}},
      {"headings insert nothing", "He said,Come.", {mark(8, MarkKind::Heading)}, {{8, 13, Style::WordsOfJesus}},
       {{8, 13}}},
      {"other styles", "Come, Lord.", {}, {{6, 10, Style::DivineName}}, {}},
      {"past the end", "Come.", {}, {{2, 40, Style::WordsOfJesus}}, {}},
      {"reversed", "Come.", {}, {{4, 2, Style::WordsOfJesus}}, {}},
      {"inside a character", "\xC3\xA9t\xC3\xA9", {}, {{1, 4, Style::WordsOfJesus}}, {{0, 3}}},
  };
  // Spans that are reversed or run past the end yield no range. An end inside a character moves
  // back to its start: the two-byte letters begin at 0 and 3, so 1 to 4 becomes 0 to 3.
  for (const Case& c : cases) {
    model::VerseView v;
    v.text = c.text;
    v.marks = c.marks;
    v.spans = c.spans;
    const std::string plain = v.plain_text();
    EXPECT_EQ(red_letter_ranges(v, plain), c.want) << c.name;
  }
}

// One closing word is dropped, not several: "Bible Version" loses just "Version". A name that is
// nothing but such a word ends up empty.
TEST(VersePanel, ShortNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"King James Version", "King James"},
      {"World English Bible", "World English"},
      {"Berean Standard Bible Version", "Berean Standard Bible"},
      {"Young's Literal Translation", "Young's Literal"},
      {" Bible", ""},
      {"Darby", "Darby"},
  };
  for (auto [name, want] : cases) EXPECT_EQ(short_name(name), want) << name;
}

struct Shown {
  test::TempFolder dir;
  library::Library lib = library::Library::open(dir.path(), library::no_change());
  app::Settings settings;
  test::UiHarness h;
  // With no pick of its own the panel follows the current translation, kjv under default settings.
  VersePanel panel{std::nullopt, JOHN_3_16};
  std::vector<std::string> columns{"kjv", "web"};
  std::vector<A> actions;
  bool show() {
    return h.frame([&](test::UiFrame& f) {
      ui::Ui card = f.ui.child({{800, 60}, {1144, 792}}, "verse-panel");
      return panel.show(card, lib, settings, columns, actions);
    });
  }
  // Takes the result of a lookup straight away, so a widget that was not drawn fails here instead
  // of being dereferenced.
  void click(const ui::WidgetRecord* w) {
    ASSERT_NE(w, nullptr);
    h.click(w->rect.center());
  }
};

TEST(VersePanel, LabelsAndCopy) {
  Shown s;
  // The label does not depend on the translation being there, and one psalm is named in the
  // singular.
  EXPECT_EQ(reference_label(s.lib, "gone", {books::PSALMS, 23, 1}), "Psalm 23:1");
  const std::string copy = copy_text(s.lib, "John 3:16", JOHN_3_16);
  EXPECT_TRUE(copy.starts_with("John 3:16\n\nKJV: For God so loved")) << copy;
  EXPECT_FALSE(copy.ends_with("\n"));
  // The heading and the blank line give two newlines, and the rows one fewer than their number
  // since the last has none: n + 1 in all.
  EXPECT_EQ(std::count(copy.begin(), copy.end(), '\n'), 1 + static_cast<long>(s.lib.entries().size()));
}

TEST(VersePanel, PickAddAndClose) {
  Shown s;
  s.show();
  // The current translation is picked, and it carries the badge.
  EXPECT_TRUE(s.h.find(ui::Id("inspector-row", "kjv"))->selected);
  // Picked translation already a column: the button opens the menu of the others.
  s.click(s.h.find_label("Add to parallel"));
  // The first frame handles the click that opens the menu; its items are looked up after a second
  // one.
  s.show();
  s.show();
  const ui::WidgetRecord* bsb = nullptr;
  for (const auto& w : s.h.widgets())
    if (w.label.starts_with("BSB  ")) bsb = &w;
  ASSERT_NE(bsb, nullptr);
  s.click(bsb);
  s.show();
  ASSERT_EQ(s.actions.size(), 1u);
  EXPECT_EQ(s.actions[0], A{A::AddColumn{"bsb"}});
  s.actions.clear();
  // A picked translation that is not a column is added directly.
  s.click(s.h.find(ui::Id("inspector-row", "asv")));
  s.show();
  EXPECT_EQ(s.panel.translation, std::optional<std::string>("asv"));
  s.click(s.h.find_label("Add to parallel"));
  // Adding a column leaves the panel open; its Close button is what ends it below.
  EXPECT_FALSE(s.show());
  ASSERT_EQ(s.actions.size(), 1u);
  EXPECT_EQ(s.actions[0], A{A::AddColumn{"asv"}});
  s.click(s.h.find_label("Close"));
  EXPECT_TRUE(s.show());
}

TEST(VersePanel, DisabledWhenEveryTranslationIsAColumn) {
  Shown s;
  s.columns.clear();
  for (const auto& e : s.lib.entries()) s.columns.push_back(e->meta.id);
  s.show();
  const ui::WidgetRecord* add = s.h.find_label("Add to parallel");
  ASSERT_NE(add, nullptr);
  EXPECT_FALSE(add->enabled);
}

}  // namespace
}  // namespace tolvane::panel
