// A note of two thousand lines (2.4 MB) typed into in the real window's
// note popover: the letters land at the end and are saved, and the window's
// memory grows by a small multiple of the note, not by the hundreds of
// megabytes the whole note's laid-out glyphs would take.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/study/store.h"
#include "tests/support/program_window.h"
#include "tests/support/wait.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

// The process's peak resident memory, in KiB.
std::optional<long> peak_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long value = 0;
  while (in >> key) {
    if (key == "VmHWM:" && in >> value) return value;
    in.ignore(1 << 12, '\n');
  }
  return std::nullopt;
}

TEST(LongNoteWindow, TypingInALongNoteKeepsItsMemorySmall) {
  const std::string line = "And the LORD spake unto Moses, saying, Speak unto the children of Israel. ";
  std::string note;
  for (int i = 0; i < 2000; ++i) {
    std::string row;
    while (row.size() < 1200) row += line;
    note += row.substr(0, 1200) + (i + 1 < 2000 ? "\n" : "");
  }
  const books::VerseRef verse{books::BookId(42), 4, 1};
  const fs::path home = test::ProgramWindow::reading_home(
      "long-note", *books::ChapterIdx::make(books::BookId(42), 4), {},
      [&](study::StudyStore& store) { ASSERT_TRUE(store.set_note(verse, note)); });
  // Freed memory goes back at once, so the peak is what was held together.
  test::ProgramWindow program(home, {{"TOLVANE_BACKGROUND", "1"},
                                     {"TOLVANE_OFFSCREEN", "1"},
                                     {"ASAN_OPTIONS", "detect_leaks=0:quarantine_size_mb=0"}});
  ASSERT_TRUE(program.started());
  program.wait_for(test::Settled{});
  ASSERT_TRUE(program.found());
  program.move_pointer(4, program.size().second - 4);
  const std::optional<long> before = peak_kib(program.pid());
  ASSERT_TRUE(before);

  program.press(XK_n);
  const auto done = program.wait_control("Done");
  ASSERT_TRUE(done) << "N opened no note popover";
  program.type("amen");
  program.click(*done);
  std::string saved;
  EXPECT_TRUE(test_support::wait_until([&] {
    auto store = study::StudyStore::open(home / "study.sqlite");
    const study::Note* n = store ? store->note(verse) : nullptr;
    saved = n ? n->text : "";
    return saved.size() > note.size();
  }, [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }, std::chrono::seconds(20)));
  EXPECT_TRUE(saved == note + "amen") << "saved " << saved.size() << " bytes, ending "
                                      << saved.substr(saved.size() - std::min<std::size_t>(saved.size(), 20));

  const std::optional<long> after = peak_kib(program.pid());
  ASSERT_TRUE(after);
  // Laid out whole, the note's glyphs alone take about 115 MB.
  EXPECT_LT(*after - *before, 60 * 1024) << "the window's peak grew by " << (*after - *before) / 1024 << " MB";
  fs::remove_all(home);
}

}  // namespace
}  // namespace tolvane
