// The real window with a fixed token, library sync agreed and the loopback
// fake backend: another device's highlight reaches this computer's study
// database and shows in the reader, and this computer's own highlight
// reaches the fake. The screenshot stays in the build folder (sync.png).

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "app/ui/png.h"
#include "core/study/store.h"
#include "tests/support/fake_convex.h"
#include "tests/support/program_window.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

TEST(WindowSync, AnotherDevicesHighlightArrivesAndOursLeaves) {
  const fs::path home = fs::temp_directory_path() / ("tolvane-sync-" + std::to_string(getpid()));
  fs::remove_all(home);
  fs::create_directories(home);
  test::ProgramWindow::seed_onboarded(home);
  {
    auto store = study::StudyStore::open(home / "study.sqlite");
    ASSERT_TRUE(store);
    app::Settings settings = app::Settings::load(*store);
    settings.library_consent = true;
    settings.chapter = *books::ChapterIdx::make(books::BookId(42), 3);
    settings.verse = 14;
    settings.save(*store);
    ASSERT_TRUE(store->set_highlight({books::BookId(42), 3, 15}, records::HighlightColor::Blue));
  }
  auto lib = std::make_shared<test_support::FakeLibrary>();
  const std::uint32_t john_3_16 = 42'003'016;
  lib->put("highlight:42003016", {{"type", "highlight"}, {"uid", "other"}, {"seq", 0}, {"verse", john_3_16},
                                  {"color", "green"}});
  test_support::FakeConvex server(lib);
  test::ProgramWindow program(home, {{"TOLVANE_API_TOKEN", test_support::test_token("user-1")},
                                     {"TOLVANE_CONVEX_URL", server.url()}});
  ASSERT_TRUE(program.started());
  auto both = [&](const test::Shot&) {
    {
      std::lock_guard lock(lib->mutex);
      if (!lib->records.contains("highlight:42003015")) return false;
    }
    auto db = study::open_connection(home / "study.sqlite");
    if (!db) return false;
    auto stmt = db->prepare("SELECT color FROM highlights WHERE verse = 42003016 AND deleted = 0");
    return stmt && stmt->step().value_or(false) && stmt->integer(0) == 1;
  };
  test::Shot shot = program.wait_for(both);
  EXPECT_TRUE(both(shot));
  (void)ui::write_png(fs::path(TOLVANE_READER_SHOT_DIR) / "sync.png", shot.image);
  EXPECT_EQ(program.close(), 0);
  {
    std::lock_guard lock(lib->mutex);
    EXPECT_EQ(lib->records["highlight:42003015"].record["color"], "blue");
  }
  fs::remove_all(home);
}

}  // namespace
}  // namespace tolvane
