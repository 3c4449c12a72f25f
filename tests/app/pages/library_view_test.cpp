// The library's item view: the outline and a sermon's transcript with its
// times and the moment an opening asks to see.

#include <gtest/gtest.h>

#include <fstream>

#include "app/pages/pages.h"
#include "app/ui/colour.h"
#include "core/recording/manifest.h"
#include "core/study/items.h"
#include "tests/app/shell/app_fixture.h"

namespace tolvane::pages::library {
namespace {

using actions::Action;
using test::AppFixture;
namespace fs = std::filesystem;

// Times are cut to whole seconds, not rounded: 65,400 ms is 1:05, and 3,599,999 ms stays 59:59.
// Hours appear from 3,600,000 ms on, and minutes then take two digits, as in 1:02:03 for 3,723,000
// ms.
TEST(LibraryView, SegmentTimesAndTheMomentTheyHold) {
  const std::pair<std::uint64_t, std::string_view> times[] = {
      {0, "0:00"}, {65'400, "1:05"}, {3'599'999, "59:59"}, {3'600'000, "1:00:00"}, {3'723'000, "1:02:03"},
      {36'000'000, "10:00:00"}};
  for (auto [ms, want] : times) EXPECT_EQ(segment_time(ms), want) << ms;

  // A segment holds its start but not its end. One whose start and end are equal would then hold
  // nothing, so it is made to hold that single millisecond.
  const records::Segment seg{1000, 2000, std::nullopt, "x"}, point{5000, 5000, std::nullopt, "y"};
  EXPECT_FALSE(segment_holds(seg, 999));
  EXPECT_TRUE(segment_holds(seg, 1000));
  EXPECT_TRUE(segment_holds(seg, 1999));
  EXPECT_FALSE(segment_holds(seg, 2000));  // its end belongs to the next one
  EXPECT_TRUE(segment_holds(point, 5000));
  EXPECT_FALSE(segment_holds(point, 5001));
  // Stretching an empty segment by one millisecond would wrap to 0 at the largest value; moment 0
  // must still lie outside it.
  EXPECT_FALSE(segment_holds({UINT64_MAX, UINT64_MAX, std::nullopt, "z"}, 0));
}

TEST(LibraryView, OutlineLinesAreTrimmedAndBlankOnesDropped) {
  // The carriage return counts as white space, so lines ending in either style come out alike and
  // one holding only a tab is dropped. The results are views into the text passed in, which has to
  // outlive them.
  EXPECT_EQ(outline_lines("One\r\n  two  \n\n \t\r\nthree\n"), (std::vector<std::string_view>{"One", "two", "three"}));
  EXPECT_TRUE(outline_lines(" \n\r\n").empty());
}

// A sermon in the application's store, its transcript written by the test.
struct Sermon {
  AppFixture f;
  records::Item item;
  fs::path folder;
  // The application runs two frames before its data folder is read. A test then fills in the item,
  // calls synced or recorded if it wants a transcript, and calls open last, since open is what
  // stores the item.
  explicit Sermon(std::string uid = "sermon-1") {
    f.frames(2);
    folder = *f.app->store.data_folder();
    item.uid = std::move(uid);
    item.kind = records::ItemKind::Sermon;
    item.status = records::ItemStatus::Ready;
    item.title = "Sunday";
    item.captured_at = 1772712000000ull;
  }
  // Segments are ten seconds long and follow each other without gaps: number i runs from i *
  // 10,000 to i * 10,000 + 10,000 ms. The key names are passed in because the two transcript
  // layouts spell them differently.
  static std::string segments_json(std::size_t n, std::string_view start_key, std::string_view end_key) {
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i)
      out += fmt::format("{}{{\"{}\":{},\"{}\":{},\"text\":\"Segment {} of the sermon.\"}}", i ? "," : "", start_key,
                         i * 10'000, end_key, i * 10'000 + 10'000, i);
    return out + "]";
  }
  // The synced transcript file, under the data folder's "files".
  void synced(std::size_t n) {
    // The item points to its transcript by this uid, which must match both the file record and the
    // name on disk.
    item.text_file_uid = "tr-" + item.uid;
    records::FileRef file;
    file.uid = *item.text_file_uid;
    file.role = records::FileRole::Text;
    file.content_type = "application/json";
    file.url = "u";
    item.files = {file};
    const fs::path path = folder / "files" / file.uid;
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before anything reads it.
    std::ofstream(path) << "{\"durationMs\":" << n * 10'000 << ",\"segments\":" << segments_json(n, "startMs", "endMs")
                        << "}";
  }
  // A recording made here, its transcript in the earlier layout.
  void recorded(std::size_t n) {
    const fs::path dir = *recording::recording_dir(folder, item.uid);
    fs::create_directories(dir);
    std::ofstream(dir / "transcript.json")
        << "{\"duration_ms\":" << n * 10'000 << ",\"segments\":" << segments_json(n, "start_ms", "end_ms") << "}";
  }
  // Stores the item through the database connection and then opens it. The order matters: the
  // file's path is set on a row the insert creates, and the cache is reloaded after both so that
  // the page sees them.
  void open(std::optional<std::uint64_t> at) {
    auto& db = f.app->store.connection();
    auto w = study::in_immediate(db, [&] { return study::upsert_item(db, item, 100, 100); });
    ASSERT_TRUE(w) << w.error().full();
    if (item.text_file_uid)
      test::exec(db, "UPDATE files SET path = 'files/" + *item.text_file_uid + "' WHERE uid = '" + *item.text_file_uid + "'");
    ASSERT_TRUE(f.app->store.reload_cache());
    f.dispatch(Action::OpenItem{item.uid, at, std::nullopt});
    f.frames(3);
  }
  // Finds the marked segment by its colour. Passage chips are painted in the same one, so this is
  // meaningful only for an item without anchors.
  std::optional<ui::Rect> target() { return f.h.painted_bounds(f.h.palette().accent_soft); }
};

TEST(LibraryView, OpeningAtAMomentMarksItsSegmentAndScrollsToItOnce) {
  Sermon s;
  s.synced(300);
  // 1,505,000 / 10,000 = 150.5, so the moment falls inside segment 150 of 300, about halfway down
  // the transcript.
  s.open(1'505'000);  // segment 150
  const auto shown = s.target();
  ASSERT_TRUE(shown);
  // Both edges lie within the window's height, so the view has scrolled to the segment.
  EXPECT_GT(shown->min.y, 0);
  EXPECT_LT(shown->max.y, 800);
  EXPECT_TRUE(s.f.app->pages.library.open_item->revealed);

  // Scrolled away, it stays away.
  s.f.h.move({600, 400});
  s.f.h.wheel({0, 3});
  s.f.frames(3);
  const auto after = s.target();
  ASSERT_TRUE(after);
  EXPECT_GT(after->min.y, shown->min.y + 20);
  // If the page scrolled to the moment in every frame, these three without input would bring the
  // segment back.
  s.f.frames(3);
  ASSERT_TRUE(s.target());
  EXPECT_EQ(s.target()->min.y, after->min.y);
}

TEST(LibraryView, ASegmentsEndIsNotInIt) {
  Sermon s;
  s.synced(3);
  s.open(20'000);  // the end of segment 1, the start of segment 2
  const auto at_start = s.target();
  ASSERT_TRUE(at_start);
  Sermon t;
  t.synced(3);
  t.open(19'999);
  const auto at_end = t.target();
  ASSERT_TRUE(at_end);
  // 20,000 marks segment 2 and 19,999 still marks segment 1, so the first mark must lie lower on
  // the page.
  EXPECT_GT(at_start->min.y, at_end->min.y);
}

TEST(LibraryView, ARecordingMadeHereShowsItsOwnTranscript) {
  Sermon s;
  s.recorded(2);
  // 12,000 lies in the second segment, which runs from 10,000 to 20,000.
  s.open(12'000);
  EXPECT_TRUE(s.target());

  // Without any transcript a ready sermon says it has not arrived; no mark.
  Sermon t("sermon-2");
  t.open(12'000);
  EXPECT_FALSE(t.target());
}

TEST(LibraryView, TheOutlineComesBeforeTheTranscript) {
  Sermon plain;
  plain.synced(2);
  plain.open(0);
  Sermon outlined;
  // Blank lines and mixed line endings are put in on purpose; three lines must remain.
  outlined.item.outline = "First point\r\n\n  Second point  \n \nThird point";
  outlined.synced(2);
  // Both sermons mark their first segment, so the distance between the two marks is the height the
  // outline takes: 24 + 72 + 20 = 116.
  outlined.open(0);
  const auto a = plain.target(), b = outlined.target();
  ASSERT_TRUE(a && b);
  // The label and three one-row lines of 24 points each, and the gap after.
  EXPECT_NEAR(b->min.y - a->min.y, 24 + 3 * 24 + 20, 0.5);
}

TEST(LibraryView, PassageChipsTakeTheHoverColourAndThePointingHand) {
  Sermon s;
  // A verse is written as book * 1,000,000 + chapter * 1,000 + verse, so 42003016 is book 42,
  // chapter 3, verse 16.
  s.item.anchors = {{42003016, 42003018, records::AnchorOrigin::User, std::nullopt, std::nullopt}};
  s.open(std::nullopt);
  const ui::WidgetRecord* chip = s.f.h.find(ui::Role::Link, "John 3:16\u201318");
  ASSERT_NE(chip, nullptr);
  const ui::Rect r = chip->rect;
  const theme::Palette& p = s.f.h.palette();
  const ui::Vec2 inside{r.min.x + 4, r.center().y};  // clear of the label
  EXPECT_TRUE(s.f.h.covers(inside, p.accent_soft));

  s.f.h.move(r.center());
  s.f.frames(2);
  EXPECT_TRUE(s.f.h.covers(inside, ui::fade(p.accent, 0.2f)));
  EXPECT_EQ(s.f.h.cursor(), ui::CursorIcon::PointingHand);

  s.f.h.click(r.center());
  s.f.frames(2);
  EXPECT_FALSE(s.f.app->pages.is_open());
  // The chip names verses 16 to 18, but following it selects only the first: both ends of the
  // selection are verse 16.
  EXPECT_EQ(s.f.app->reader.selection, (std::pair{books::VerseRef{books::BookId(42), 3, 16},
                                                  books::VerseRef{books::BookId(42), 3, 16}}));
}

// The confirmation's shadow fades out well below the card, as the sheets'
// does; the card's own area does not cut it off.
TEST(LibraryView, TheDeleteConfirmationCastsTheSheetsSoftShadow) {
  Sermon s;
  s.open(std::nullopt);
  const ui::WidgetRecord* del = s.f.h.find(ui::Role::Button, "Delete\u2026");
  ASSERT_NE(del, nullptr);
  s.f.h.click(del->rect.center());
  s.f.frames(3);
  const ui::WidgetRecord* card = s.f.h.find(ui::Id("delete-item"));
  ASSERT_NE(card, nullptr);
  // Only something reaching more than 80 below the card counts, so a shadow cut off near its edge
  // would not pass.
  const float below = card->rect.max.y + 80;
  bool shadow_there = false;
  for (const test::Triangle& t : s.f.h.triangles()) {
    bool low = false, dark = false;
    // The corners are judged together: one may reach below the line while another carries the
    // shadow's colour, as in a triangle that fades out.
    for (int k = 0; k < 3; ++k) {
      low = low || t.p[k].y > below;
      const ImU32 c = t.colour[k];
      // The lower three bytes hold the colour and the top byte the alpha. Black with an alpha from
      // 1 to 59 is accepted, which leaves out fully transparent corners and strong black.
      dark = dark || ((c & 0x00FFFFFFu) == 0 && (c >> IM_COL32_A_SHIFT) > 0 && (c >> IM_COL32_A_SHIFT) < 60);
    }
    // The clip rectangle has to reach below the line too, since a triangle that is clipped away
    // there would never be seen.
    if (low && dark && t.clip.max.y > below) shadow_there = true;
  }
  EXPECT_TRUE(shadow_there);
}

}  // namespace
}  // namespace tolvane::pages::library
