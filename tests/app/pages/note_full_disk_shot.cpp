// The real program under X with its data folder on a small disk of its own
// that fills up while a note is typed on the notes page: the failure is
// told once, the window is not kept busy retrying, and once space returns
// the note is saved with everything that was typed.

#include "tests/support/build_paths.h"
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/model/settings.h"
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

const books::VerseRef JOHN_3_16{books::BookId(42), 3, 16};
constexpr std::string_view FAILED = "Couldn't save note: ";

// A tmpfs of `size` mounted on a folder of the test's; unmounted and
// removed when the test ends, however it ends.
struct SmallDisk {
  fs::path dir;
  bool mounted = false;
  SmallDisk(const fs::path& at, const char* size) : dir(at) {
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    mounted = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted) ::umount2(dir.c_str(), MNT_DETACH);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Writes `file` until the disk has no room left.
  bool fill(const fs::path& file) const {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    const std::vector<char> block(64 * 1024, 'x');
    for (std::size_t size = block.size(); size > 0; size /= 2)
      while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
      }
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
  }
};

// How many "Couldn't save note" toasts the last drawn frame shows.
std::size_t failure_toasts(ProgramWindow& p) {
  std::size_t n = 0;
  for (const Control& c : p.controls())
    if (c.role == static_cast<int>(ui::Role::Label) && c.label.starts_with(FAILED)) ++n;
  return n;
}

TEST(NoteFullDisk, AFailingSaveIsToldOnceAndMadeWhenSpaceReturns) {
  const fs::path home = fs::temp_directory_path() / ("tolvane-note-full-disk-" + std::to_string(getpid()));
  SmallDisk disk(home, "6m");
  if (!disk.mounted) GTEST_SKIP() << "no tmpfs could be mounted here (mounting needs root)";
  const std::string text = "Grace upon grace";
  {
    auto store = study::StudyStore::open(home / "study.sqlite");
    ASSERT_TRUE(store) << store.error().full();
    app::Settings settings = app::Settings::load(*store);
    settings.onboarded = true;
    settings.translation = "kjv";
    settings.chapter = *books::ChapterIdx::make(books::BookId(42), 3);
    settings.sidebar_open = true;
    settings.sidebar_tab = app::SidebarTab::Study;
    ASSERT_TRUE(settings.save(*store));
    ASSERT_TRUE(store->set_note(JOHN_3_16, text));
  }
  ProgramWindow program(home, {{"TOLVANE_BACKGROUND", "1"}, {"TOLVANE_OFFSCREEN", "1"}}, ProgramWindow::Home::Fresh);
  ASSERT_TRUE(program.started());
  program.wait_for(test::Settled{});
  ASSERT_TRUE(program.found());
  ASSERT_TRUE(test::open_library(program, "Grace upon grace"));
  const auto editor = program.wait_control_with(ui::Role::TextField, "Write a note");
  ASSERT_TRUE(editor) << "the note's page shows no editor";
  // Settled before the disk fills: the settings of the page it opened are saved.
  program.wait_for(test::Settled{});

  // The write-ahead log emptied, so the next write needs new room; then
  // the disk filled.
  {
    auto other = study::Connection::open_file(home / "study.sqlite");
    ASSERT_TRUE(other) << other.error().full();
    ASSERT_TRUE(other->exec("PRAGMA wal_checkpoint(TRUNCATE)"));
  }
  const fs::path filler = home / "filler";
  ASSERT_TRUE(disk.fill(filler));

  program.click(static_cast<int>(editor->x1) - 8, static_cast<int>(editor->y1) - 8);
  program.type(" and truth");
  ASSERT_TRUE(test_support::wait_until([&] { return failure_toasts(program) > 0; },
                                       [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); },
                                       std::chrono::seconds(10)))
      << "no \"" << FAILED << "\" toast on the full disk";
  // For eight seconds more: never two at once, and none again once the
  // first has gone.
  std::size_t most = 0, appearances = 1;
  bool shown = true;
  const auto watch_until = Clock::now() + std::chrono::seconds(8);
  while (Clock::now() < watch_until) {
    const std::size_t n = failure_toasts(program);
    most = std::max(most, n);
    if (n > 0 && !shown) ++appearances;
    shown = n > 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(most, 1u) << "toasts stacked up";
  EXPECT_EQ(appearances, 1u) << "the failure was told again and again";
  // Between tries the window rests.
  program.wait_for(test::Settled{});
  {
    auto still = study::StudyStore::open(home / "study.sqlite");
    ASSERT_TRUE(still) << still.error().full();
    ASSERT_NE(still->note(JOHN_3_16), nullptr);
    EXPECT_EQ(still->note(JOHN_3_16)->text, text) << "a save went through on a full disk";
  }

  // Room again: the next try saves all of it, and says nothing more.
  fs::remove(filler);
  std::string saved;
  EXPECT_TRUE(test_support::wait_until([&] {
    auto store = study::StudyStore::open(home / "study.sqlite");
    const study::Note* n = store ? store->note(JOHN_3_16) : nullptr;
    saved = n ? n->text : "";
    return saved == text + " and truth";
  }, [] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); }, std::chrono::seconds(45)))
      << "saved \"" << saved << "\"";
  EXPECT_EQ(failure_toasts(program), 0u);
  EXPECT_EQ(program.close(), 0);
}

}  // namespace
}  // namespace tolvane
