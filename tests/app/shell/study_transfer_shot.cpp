// The real program under X: a study import that waits for another
// process's write lock and then fails, a large import and a large JSON
// export, each started from the Data settings page. While each runs the
// window goes on drawing and shows that it runs; its toast is then seen
// for its whole time.

#include "tests/support/build_paths.h"
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/ui/interact.h"
#include "core/study/db.h"
#include "core/study/store.h"
#include "tests/support/program_window.h"
#include "tests/support/wait.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test::Control;
using test::ProgramWindow;

constexpr int HIGHLIGHTS = 20000;

std::optional<Control> shown_starting(ProgramWindow& p, std::string_view start) {
  for (Control& c : p.controls())
    if (c.role == static_cast<int>(ui::Role::Label) && c.label.starts_with(start)) return std::move(c);
  return std::nullopt;
}

// Waits for a toast starting `start`, then checks that it is still there
// 3 s after it first showed and gone by itself within its four seconds
// and a little.
void toast_seen_whole(ProgramWindow& p, std::string_view start, std::chrono::seconds limit) {
  std::optional<Control> toast;
  ASSERT_TRUE(test_support::wait_until([&] { return (toast = shown_starting(p, start)).has_value(); },
                                       [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }, limit))
      << "no toast starting \"" << start << "\"; the window shows:" << [&] {
           std::string all;
           for (const Control& w : p.controls()) all += fmt::format(" [{} {}]", w.role, w.label);
           return all;
         }();
  const auto first_seen = Clock::now();
  std::this_thread::sleep_until(first_seen + std::chrono::seconds(3));
  EXPECT_TRUE(shown_starting(p, start)) << "the toast \"" << toast->label << "\" went before its four seconds";
  EXPECT_TRUE(test_support::wait_until([&] { return !shown_starting(p, start); },
                                       [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); },
                                       std::chrono::seconds(3)))
      << "the toast did not go";
}

void click_when_shown(ProgramWindow& p, const char* label) {
  const auto control = p.wait_control(label, std::chrono::seconds(10));
  ASSERT_TRUE(control) << "no \"" << label << "\"";
  p.click(*control);
}

TEST(StudyTransferWindow, ImportsAndExportsRunBesideTheWindowAndTellTheirEnd) {
  const fs::path home = ProgramWindow::reading_home("study-transfer", *books::ChapterIdx::make(books::BookId(42), 3));
  // An export document of many highlights, as a backup of a long study holds.
  const fs::path big = home / "big.json";
  {
    std::ofstream out(big);
    out << R"({"app":"tolvane","format":1,"exported_at":"2024-05-01T10:00:00Z","translation":"KJV","highlights":[)";
    for (int i = 0; i < HIGHLIGHTS; ++i) {
      const int book = i % 66, chapter = 1 + (i / 66) % 50, verse = 1 + i / (66 * 50);
      out << (i ? "," : "")
          << fmt::format(R"({{"reference":"x","book":"{}","chapter":{},"verse":{},"color":"blue","created":"2024-05-01T10:00:00Z"}})",
                         books::BOOKS[book].usfm, chapter, verse);
    }
    out << "]}";
  }
  // A dialog that answers at once with the path the test left in "choice".
  const fs::path bin = home / "bin", choice = home / "choice";
  fs::create_directories(bin);
  std::ofstream(bin / "zenity") << "#!/bin/sh\ncat '" << choice.string() << "'\n";
  fs::permissions(bin / "zenity", fs::perms::owner_all);
  auto choose = [&](const fs::path& path) { std::ofstream(choice) << path.string() << "\n"; };
  const char* path = std::getenv("PATH");
  ProgramWindow program(home, {{"TOLVANE_BACKGROUND", "1"},
                               {"TOLVANE_OFFSCREEN", "1"},
                               {"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}});
  ASSERT_TRUE(program.started());
  program.wait_for(test::Settled{});
  ASSERT_TRUE(program.found());
  program.move_pointer(4, program.size().second - 4);
  program.press(XK_comma, ControlMask);
  click_when_shown(program, "Data");
  // The settings of the page opened are saved before another process
  // takes the database, so no write of the window's own waits for it.
  ASSERT_TRUE(test_support::wait_until([&] {
    const double now = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
    const auto next = program.next_deadline();
    return program.rest().first && (!next || *next > now + 3);
  }, [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }, std::chrono::seconds(20)))
      << "the window did not come to rest";

  {
    SCOPED_TRACE("an import kept waiting by another process's write");
    auto other = study::Connection::open_file(home / "study.sqlite");
    ASSERT_TRUE(other) << other.error().full();
    ASSERT_TRUE(other->exec("BEGIN IMMEDIATE"));
    std::jthread holder([&] {
      std::this_thread::sleep_for(std::chrono::seconds(8));
      (void)other->exec("ROLLBACK");
    });
    choose(big);
    click_when_shown(program, "Import Backup\u2026");
    // It runs while the window draws: a pointer move is drawn meanwhile.
    EXPECT_TRUE(program.wait_control("Importing big.json\u2026", std::chrono::seconds(5)))
        << "the window does not show the import running";
    program.move_pointer(8, program.size().second - 8);
    EXPECT_TRUE(shown_starting(program, "Importing big.json")) << "the import ended before its wait";
    toast_seen_whole(program, "Import failed: ", std::chrono::seconds(20));
  }
  {
    SCOPED_TRACE("a large import");
    click_when_shown(program, "Import Backup\u2026");
    toast_seen_whole(program, fmt::format("Imported {} highlights, 0 notes, 0 bookmarks", HIGHLIGHTS),
                     std::chrono::seconds(60));
    auto store = study::StudyStore::open(home / "study.sqlite");
    ASSERT_TRUE(store) << store.error().full();
    EXPECT_EQ(store->counts().highlights, static_cast<std::size_t>(HIGHLIGHTS));
  }
  {
    SCOPED_TRACE("a large JSON export");
    const fs::path out = home / "out.json";
    choose(out);
    // The second "Export…" is the JSON backup's.
    click_when_shown(program, "Export\u2026");
    toast_seen_whole(program, "Exported to " + out.string(), std::chrono::seconds(60));
    std::ifstream in(out);
    const auto doc = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(doc.is_discarded());
    EXPECT_EQ(doc.at("highlights").size(), static_cast<std::size_t>(HIGHLIGHTS));
  }
  // At rest once nothing runs.
  program.wait_for(test::Settled{});
  EXPECT_EQ(program.close(), 0);
  fs::remove_all(home);
}

}  // namespace
}  // namespace tolvane
