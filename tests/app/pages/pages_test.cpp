/*
 * Checks the helpers behind the pages: which query and item survive opening a page, the wording of
 * subtitles and history rows, calendar arithmetic, and the order of a library item's passages.
 * Tests that depend on the calendar hold a BerlinTime for their whole body, because the time zone
 * is shared by the process and the expected values are fixed moments in Berlin. The remaining
 * tests pass plain values in and compare what comes out.
 */
#include "app/pages/pages.h"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "app/pages/painters.h"
#include "core/scripture/reference.h"
#include "tests/core/study/study_support.h"

namespace tolvane::pages {
namespace {

// Local time in Berlin for the test, with the clocks going forward on
// 2026-03-29.
class BerlinTime {
 public:
  BerlinTime() {
    // Copied into a string, since the pointer from getenv may no longer be valid after the setenv
    // below.
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
  }
  ~BerlinTime() {
    if (saved_)
      ::setenv("TZ", saved_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  // Empty when TZ was not set at all, so that the destructor removes the variable instead of
  // leaving it set to an empty text.
  std::optional<std::string> saved_;
};

constexpr std::int64_t MAR_24_2330 = 1774391400, MAR_25 = 1774393200, MAR_25_0030 = 1774395000;
// MAR_30 is 82,800 seconds after MAR_29, which is 23 hours; MAR_31 is a full 86,400 after MAR_30.
constexpr std::int64_t MAR_29 = 1774738800, MAR_29_2359 = 1774821540, MAR_30 = 1774821600, MAR_30_0001 = 1774821660;
constexpr std::int64_t MAR_31 = 1774908000, MAR_31_NOON = 1774951200, FEB_1_10 = 1769936400;

TEST(Pages, OpeningKeepsTheQueryOnlyForTheSamePageAndShowsTheLibraryList) {
  Pages p;
  p.open(Page::Highlights);
  p.query = "love";
  p.open(Page::Highlights);
  EXPECT_EQ(p.query, "love");
  p.open(Page::Library);
  EXPECT_EQ(p.query, "");
  p.library.open("abc", std::nullopt);
  p.query = "x";
  p.open(Page::Library);
  // Opening the library again drops the open item but keeps the query, as the page itself is the
  // same.
  EXPECT_FALSE(p.library.open_item);
  EXPECT_EQ(p.query, "x");
  p.close();
  EXPECT_FALSE(p.is_open());
  EXPECT_EQ(page_named("history"), Page::History);
  EXPECT_FALSE(page_named("notes"));
}

TEST(Pages, SubtitlesAndColumns) {
  EXPECT_EQ(highlights::subtitle(0, 0), "Nothing highlighted yet");
  EXPECT_EQ(highlights::subtitle(1, 1), "1 highlight");
  EXPECT_EQ(highlights::subtitle(2, 1), "2 highlights in 1 book");
  EXPECT_EQ(highlights::subtitle(2, 2), "2 highlights in 2 books");
  EXPECT_EQ(bookmarks::subtitle(0, 0), "Nothing bookmarked yet");
  EXPECT_EQ(bookmarks::subtitle(1, 1), "1 verse");
  EXPECT_EQ(bookmarks::subtitle(3, 1), "3 verses in 1 book");
  EXPECT_EQ(bookmarks::subtitle(3, 2), "3 verses in 2 books");
  // Two columns start at 600 with a gap of 20: (600 - 20) / 2 = 290. They stop growing at 446,
  // reached at 912 = 2 × 446 + 20. A single column stops at 566, so 599 gives 566 while 400 is
  // used in full.
  struct Case {
    float w;
    int n;
    float cw;
  } cases[] = {{599, 1, 566}, {400, 1, 400}, {600, 2, 290}, {912, 2, 446}, {2000, 2, 446}};
  for (const auto& c : cases) EXPECT_EQ(highlights::columns(c.w), std::pair(c.n, c.cw)) << c.w;
}

TEST(PagesTime, MidnightsAndTheWeekFollowTheCalendarAcrossADaylightSavingChange) {
  BerlinTime tz;
  EXPECT_EQ(local_midnight(MAR_29_2359), MAR_29);  // a 23-hour day
  EXPECT_EQ(local_midnight(MAR_30_0001), MAR_30);
  EXPECT_EQ(local_midnight(MAR_31_NOON), MAR_31);
  EXPECT_EQ(add_days(MAR_31, -6), MAR_25);  // not 6 × 86,400 seconds back
  EXPECT_EQ(add_days(MAR_29, 1), MAR_30);
  // Six times 86,400 seconds back from MAR_31 would be 23:00 on March 24, and this moment at 23:30
  // would wrongly fall inside the week.
  EXPECT_LT(MAR_24_2330, add_days(MAR_31, -6));
  EXPECT_GE(MAR_25_0030, add_days(MAR_31, -6));
}

TEST(PagesHistory, TextsOfRowsAndDays) {
  BerlinTime tz;
  // Seconds round to the nearest minute before hours are split off. 3570 is 59.5 minutes, so it
  // becomes 60 and reads "1 h 0 m"; 7290 is 121.5, which becomes 122.
  struct Dur {
    std::uint64_t s;
    std::string_view text;
  } durations[] = {{29, "0 min"}, {30, "1 min"}, {3569, "59 min"}, {3570, "1 h 0 m"}, {7290, "2 h 2 m"}};
  for (const auto& d : durations) EXPECT_EQ(history::duration(d.s), d.text) << d.s;
  // Sums of many sessions do not wrap.
  EXPECT_EQ(history::duration(std::uint64_t{5'000'000'000}), "1388888 h 53 m");

  study::ReadingSession s;
  s.book = books::BookId(18);
  s.chapter = 23;
  // "Finished" needs the last verse: 175 of 176 is 99.4 % and still shows a percentage. A chapter
  // with no verse count gives 0 instead of dividing by zero.
  struct Prog {
    std::uint8_t furthest, verses;
    float fraction;
    std::string_view label;
  } progress[] = {{176, 176, 1, "Finished"}, {175, 176, 175.0f / 176, "99 % of chapter"}, {0, 0, 0, "0 % of chapter"},
                  {9, 20, 0.45f, "45 % of chapter"}};
  for (const auto& p : progress) {
    s.furthest = p.furthest;
    s.verses = p.verses;
    const auto [fraction, label] = history::progress(s);
    EXPECT_FLOAT_EQ(fraction, p.fraction);
    EXPECT_EQ(label, p.label);
  }

  // Days from the start of the week on need just their weekday. March 24 lies one day before it
  // and is a Tuesday like today, so its label carries the date.
  const std::int64_t week = add_days(MAR_31, -6);
  EXPECT_EQ(history::day_label(MAR_31, MAR_31, week), "Today \u00b7 Tuesday");
  EXPECT_EQ(history::day_label(MAR_25, MAR_31, week), "Wednesday");
  EXPECT_EQ(history::day_label(local_midnight(MAR_24_2330), MAR_31, week), "Tuesday \u00b7 Mar 24");
  EXPECT_EQ(history::day_label(local_midnight(FEB_1_10), MAR_31, week), "Sunday \u00b7 Feb 1");
}

TEST(PagesHistory, WhatADayRead) {
  test::TempFolder dir;
  auto none = ::tolvane::library::Library::open(dir.path(), ::tolvane::library::no_change());
  auto row = [](std::uint8_t book, std::uint8_t chapter) {
    study::ReadingSession s;
    s.translation = "missing";
    s.book = books::BookId(book);
    s.chapter = chapter;
    return s;
  };
  // The chapters come in as 3, 5, 4; they form a range whatever order they were read in.
  EXPECT_EQ(history::day_read({row(42, 3), row(42, 5), row(42, 4)}, none), "John 3\u20135");
  EXPECT_EQ(history::day_read({row(42, 3), row(40, 1)}, none), "2 chapters");
  // Distinct chapters: John 3 read twice around Mark 1 is two chapters.
  EXPECT_EQ(history::day_read({row(42, 3), row(40, 1), row(42, 3)}, none), "2 chapters");
  EXPECT_EQ(history::day_read({row(18, 23)}, none), "Psalm 23");
  EXPECT_EQ(history::session_title(row(18, 23), none), "Psalm 23");
}

TEST(PagesLibrary, PassagesPutTheUsersFirstWithoutRepeats) {
  auto anchor = [](books::VerseRef from, books::VerseRef to, records::AnchorOrigin origin) {
    records::Anchor a;
    a.from = records::VerseId::pack(from);
    a.to = records::VerseId::pack(to);
    a.origin = origin;
    return a;
  };
  const books::VerseRef gen1{books::BookId(0), 1, 1}, gen3{books::BookId(0), 1, 3};
  const books::VerseRef jn{books::BookId(42), 3, 16}, ro28{books::BookId(44), 8, 28}, ro30{books::BookId(44), 8, 30};
  records::Item item;
  // The typed passage stands first here but comes last in the result. John 3:16 appears under two
  // origins and is listed once, in the user's place.
  item.anchors = {anchor(gen1, gen3, records::AnchorOrigin::Typed), anchor(jn, jn, records::AnchorOrigin::User),
                  anchor(jn, jn, records::AnchorOrigin::Model), anchor(ro28, ro30, records::AnchorOrigin::User)};
  const auto got = library::passages(item);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], std::pair(jn, jn));
  EXPECT_EQ(got[1], std::pair(ro28, ro30));
  EXPECT_EQ(got[2], std::pair(gen1, gen3));
}

}  // namespace
}  // namespace tolvane::pages
