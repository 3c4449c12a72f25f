#include "app/sheets/import_sheet.h"

#include <filesystem>
#include <fstream>
#include <utility>

#include <gtest/gtest.h>

#include "tests/support/paths.h"
#include "tests/support/scripted_dialog.h"
#include "tests/support/ui_harness.h"

namespace tolvane::import_sheet {
namespace {

namespace fs = std::filesystem;
using ui::Role;

// Gives nothing when the sample isn't there, so the test can skip itself. The error-code form of
// exists() keeps a file system error from throwing.
std::optional<fs::path> sample(std::string_view relative) {
  const fs::path p = test_support::shared_data() / "import-samples" / relative;
  std::error_code ec;
  if (!fs::exists(p, ec)) return std::nullopt;
  return p;
}

TEST(ImportProgress, Texts) {
  EXPECT_EQ(step_line(0), "Reading the file\u2026");
  EXPECT_EQ(step_line(1), "Detecting the format\u2026");
  EXPECT_EQ(step_line(2), "Converting books\u2026");
  EXPECT_EQ(step_line(7), "Checking the text\u2026");
  // The second argument is a book number counted from 1, so 43 is John; 0 means no book yet and
  // leaves the name out. A count above 66 is capped.
  EXPECT_EQ(book_counter(5, 0), "5 of 66");
  EXPECT_EQ(book_counter(22, 43), "22 of 66 \u00b7 John");
  EXPECT_EQ(book_counter(300, 66), "66 of 66 \u00b7 Revelation");

  struct Estimate {
    std::uint16_t books;
    double since_convert;
    std::string text;
  };
  // The time left is the time per book so far times the books to go: 22 books in 11 s is 0.5 s
  // each, and 44 more take 22 s. Minutes round up: 4 books in 20 s leave 62 * 5 = 310 s, shown as
  // 6 min. Two books are too few to judge by, and 66 leave nothing to estimate.
  const Estimate cases[] = {
      {2, 5, "Estimating\u2026"},          {22, 11, "About 22 seconds left"}, {65, 0.5, "About 1 second left"},
      {6, 30, "About 5 min left"},         {4, 20, "About 6 min left"},        {66, 10, "Estimating\u2026"},
  };
  for (const Estimate& c : cases) {
    const double starts[] = {0, 1, 2};
    EXPECT_EQ(time_left(starts, c.books, 2 + c.since_convert), c.text) << c.books;
  }
  // Only two steps have started, so converting hasn't begun and there is no pace to go by.
  const double two[] = {0, 1};
  EXPECT_EQ(time_left(two, 22, 30), "Estimating\u2026");
  // A clock that went backwards leaves nothing elapsed.
  const double starts[] = {0, 1, 50};
  EXPECT_EQ(time_left(starts, 22, 40), "About 1 second left");

  // 2 / 66 * 512 is 15.5, cut down to 15. Before the converting step the bar stays empty whatever
  // the count, and a count above 66 stops at the full width.
  EXPECT_EQ(bar_width(2, 2, 512), 15);
  EXPECT_EQ(bar_width(1, 40, 512), 0);
  EXPECT_EQ(bar_width(2, 99, 512), 512);
}

// One sheet on the headless harness, with a scripted dialog.
struct Sheet {
  test::UiHarness h;
  std::shared_ptr<test::ScriptedDialog> dialog = std::make_shared<test::ScriptedDialog>();
  std::string clipboard;
  // Built from the members above it, so it must stay below the dialog. The clipboard callback
  // holds this object's address, so a Sheet must not be copied or moved.
  Env env{dialog->asker(), [this](const std::string& t) { clipboard = t; }, {}};
  std::unique_ptr<ImportSheet> sheet = std::make_unique<ImportSheet>();
  Outcome last;

  // Keeps the whole outcome in `last`, because an install carries a payload besides its kind.
  Outcome::Kind frame() {
    last = h.frame([&](test::UiFrame& f) { return sheet->show(f.ui, f.screen, f.palette, env); });
    return last.kind;
  }
  std::string label(std::string_view id) {
    const ui::WidgetRecord* w = h.find(ui::Id(id));
    return w ? w->label : "<none>";
  }
  // A widget that isn't there counts as disabled.
  bool enabled(std::string_view id) {
    const ui::WidgetRecord* w = h.find(ui::Id(id));
    return w != nullptr && w->enabled;
  }
  void click(std::string_view id) {
    const ui::WidgetRecord* w = h.find(ui::Id(id));
    ASSERT_NE(w, nullptr) << id;
    h.click(w->rect.center());
  }
};

TEST(ImportSheet, EmptySheetAsksForAFile) {
  Sheet s;
  s.frame();
  EXPECT_EQ(s.label("import-title"), "Import a Translation");
  EXPECT_EQ(s.label("import-headline"), "Drop a Bible file here");
  EXPECT_EQ(s.h.find(ui::Id("import-choose"))->label, "Choose File\u2026");
  EXPECT_FALSE(s.enabled("import-start"));
  EXPECT_EQ(s.sheet->panel().height(), 563);
  // Return is the shortcut for Import, but without a file it must do nothing.
  s.h.press_key(ui::Key::Enter);
  EXPECT_EQ(s.frame(), Outcome::Kind::Open);
  EXPECT_TRUE(std::holds_alternative<Phase::Choose>(s.sheet->phase.value));
  s.h.press_key(ui::Key::Escape);
  EXPECT_EQ(s.frame(), Outcome::Kind::Close);
}

TEST(ImportSheet, UnreadableDropKeepsTheFields) {
  Sheet s;
  s.frame();
  s.sheet->abbreviation = "MINE";
  // The process id keeps test runs going on at the same time from sharing the file.
  const fs::path bad = fs::temp_directory_path() / fmt::format("tolvane-sheet-{}.txt", ::getpid());
  std::ofstream(bad) << "nothing biblical here";
  s.h.input().drop({bad.string()});
  s.frame();
  // The frame that receives the drop only starts the peek; Import stays disabled until its result
  // is in.
  EXPECT_TRUE(s.sheet->peeking());
  EXPECT_FALSE(s.enabled("import-start"));
  s.sheet->settle();
  s.frame();
  EXPECT_FALSE(s.sheet->peeking());
  EXPECT_EQ(s.sheet->abbreviation, "MINE");
  // rfind with position 0 matches only at the start, so this is a prefix test.
  EXPECT_EQ(s.label("import-summary").rfind("unrecognized format", 0), 0u) << s.label("import-summary");
  EXPECT_FALSE(s.enabled("import-start"));
  fs::remove(bad);
}

TEST(ImportSheet, ChosenFileIsPeekedConvertedAndReviewed) {
  const auto file = sample("usfm-single/87-PHMeng-web.usfm");
  if (!file) GTEST_SKIP() << "no import samples";
  Sheet s;
  s.frame();
  // The answer has to be scripted before the click that opens the dialog.
  s.dialog->choose(*file);
  s.click("import-choose");
  s.frame();
  ASSERT_EQ(s.dialog->asked.size(), 1u);
  EXPECT_EQ(s.dialog->asked[0].title, "Import a translation (USFM, OSIS, Zefania, SWORD)");
  ASSERT_TRUE(s.dialog->asked[0].filter);
  EXPECT_EQ(s.dialog->asked[0].filter->name, "Bible files");
  EXPECT_EQ(s.dialog->asked[0].filter->extensions,
            (std::vector<std::string>{"xml", "osis", "usfm", "sfm", "zip", "conf", "txt"}));
  s.sheet->settle();
  s.frame();
  EXPECT_FALSE(s.sheet->abbreviation.empty());
  EXPECT_EQ(s.label("import-headline"), "\u201c87-PHMeng-web.usfm\u201d");
  EXPECT_EQ(s.label("import-summary").rfind("USFM \u00b7 ", 0), 0u);
  EXPECT_EQ(s.h.find(ui::Id("import-choose"))->label, "Choose Another\u2026");
  EXPECT_TRUE(s.enabled("import-start"));

  // An abbreviation of spaces disables Import; a name of spaces titles the
  // conversion with the abbreviation.
  const std::string abbreviation = s.sheet->abbreviation;
  s.sheet->abbreviation = "   ";
  s.frame();
  EXPECT_FALSE(s.enabled("import-start"));
  s.sheet->abbreviation = abbreviation;
  s.sheet->name = "  ";
  s.frame();
  s.h.press_key(ui::Key::Enter);
  s.frame();
  ASSERT_TRUE(std::holds_alternative<Phase::Converting>(s.sheet->phase.value));
  // The small book converts within a frame or two: the sheet sees an empty
  // slot until the conversion is meant to be seen.
  auto& converting = std::get<Phase::Converting>(s.sheet->phase.value);
  // The real slot is kept aside and the sheet gets one that nobody fills, which holds it in the
  // converting phase however fast the worker is.
  auto running = std::exchange(converting.result, std::make_shared<Slot<Converted>>());
  s.frame();
  EXPECT_EQ(s.label("import-title"), "Importing " + abbreviation);
  EXPECT_EQ(s.sheet->panel().height(), 502);
  ASSERT_TRUE(s.h.repaint_after());
  EXPECT_LE(*s.h.repaint_after(), 0.1);

  // Escape puts it away; the result with problems brings it back.
  s.h.press_key(ui::Key::Escape);
  s.frame();
  // Escape during a conversion only hides the sheet; the work goes on and its result is still
  // wanted.
  EXPECT_TRUE(s.sheet->hidden);
  // Handing the real slot back lets the sheet find the finished result. The file holds one book,
  // so 65 are missing and the result needs a review.
  std::get<Phase::Converting>(s.sheet->phase.value).result = running;
  s.sheet->settle();
  EXPECT_EQ(s.frame(), Outcome::Kind::Open);
  EXPECT_FALSE(s.sheet->hidden);
  ASSERT_TRUE(std::holds_alternative<Phase::Review>(s.sheet->phase.value));
  s.frame();
  EXPECT_EQ(s.label("import-title"), "Import finished with problems");
  EXPECT_EQ(s.label("import-review-headline"), "1 of 66 books imported");
  EXPECT_EQ(s.label("import-review-subtitle").rfind("87-PHMeng-web.usfm \u00b7 ", 0), 0u);

  s.click("import-copy-report");
  s.frame();
  EXPECT_EQ(s.clipboard.substr(0, s.clipboard.find('\n')), "87-PHMeng-web.usfm");
  EXPECT_NE(s.clipboard.find("\n1 of 66 books imported\n- 65 books not in this file: "), std::string::npos);

  s.click("import-add");
  ASSERT_EQ(s.frame(), Outcome::Kind::Install);
  // The payload carries both the imported translation and its encoded bytes, and their ids must
  // agree.
  ASSERT_NE(s.last.install, nullptr);
  EXPECT_FALSE(s.last.install->encoded.bytes.empty());
  EXPECT_EQ(s.last.install->encoded.id, s.last.install->imported.translation.meta.id);
}

TEST(ImportSheet, FailureOffersTryAgainAndAnotherFile) {
  Sheet s;
  s.sheet->path = fs::temp_directory_path() / "tolvane-no-such-file.usfm";
  // Puts the sheet straight into a failed review. The path names a file that doesn't exist, so
  // trying again really converts and really fails.
  s.sheet->demo_review("no XML document found");
  s.frame();
  EXPECT_EQ(s.label("import-title"), "Import didn\u2019t finish");
  EXPECT_EQ(s.label("import-review-headline"), "Nothing was imported");
  EXPECT_EQ(s.h.find(ui::Id("import-issue", 0))->label, "Couldn\u2019t read this file");
  s.click("import-retry");
  s.frame();
  ASSERT_TRUE(std::holds_alternative<Phase::Converting>(s.sheet->phase.value));
  s.sheet->settle();
  s.frame();
  ASSERT_TRUE(std::holds_alternative<Phase::Review>(s.sheet->phase.value));
  s.frame();
  s.click("import-choose-another");
  s.frame();
  EXPECT_TRUE(std::holds_alternative<Phase::Choose>(s.sheet->phase.value));
  // The frame before this one handled the click; the labels of the choosing phase are recorded
  // only when it is drawn.
  s.frame();
  EXPECT_EQ(s.label("import-headline"), "\u201ctolvane-no-such-file.usfm\u201d");
}

TEST(ImportSheet, CancelImportClosesAtOnceAndStopsTheWorker) {
  Sheet s;
  s.sheet->demo_converting(22, s.h.clock().now());
  s.frame();
  EXPECT_EQ(s.h.find(ui::Id("import-step-detail", 2))->label, "22 / 66");
  EXPECT_NE(s.h.find(ui::Id("import-step-detail", 0)), nullptr);
  // Copied before the click, since closing may drop the phase that holds it and the flag is read
  // afterwards.
  const auto progress = std::get<Phase::Converting>(s.sheet->phase.value).progress;
  s.click("import-cancel-conversion");
  EXPECT_EQ(s.frame(), Outcome::Kind::Close);
  EXPECT_TRUE(progress->cancelled.load());
}

}  // namespace
}  // namespace tolvane::import_sheet
