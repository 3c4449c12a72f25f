// The real window under X shows the recording details sheet for the demo
// step "recording" and leaves a screenshot of it in the build folder
// (recording-details.png).

#include "tests/support/build_paths.h"
#include <chrono>
#include <filesystem>
#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/ui/png.h"
#include "core/recording/manifest.h"
#include "core/study/store.h"
#include "tests/support/program_window.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

// Prepares a home folder holding one finished recording, starts the program on it and judges the
// outcome by the picture taken. The folder name carries the process id, so runs at the same time
// keep apart.
TEST(DetailsWindow, TheRecordingStepShowsTheDetailsSheet) {
  const fs::path home = fs::temp_directory_path() / ("tolvane-details-shot-" + std::to_string(getpid()));
  fs::remove_all(home);
  fs::create_directories(home);
  {
    // The inner scope closes the database before the program starts on the same home.
    auto store = study::StudyStore::open(home / "study.sqlite");
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->set_setting("app", R"({"translation":"kjv","onboarded":true,"home_church":"Grace Chapel"})"));
  }
  recording::Manifest m;
  m.id = "6b0e0c3a-2f4d-4b8e-9a1c-7d5e3f2a1b0c";
  m.started_at = 1'740'916'800;
  // 2,723 seconds is 45 min 23 s; the chunk below covers the same span in milliseconds, 2,723,000.
  m.ended_at = m.started_at + 2'723;
  m.recorded_on = "2025-03-02";
  m.chunks.push_back({0, "chunk-0000.wav", 0, 2'723'000});
  m.details.speaker = "Pastor Lee";
  fs::create_directories(home / "recordings" / m.id);
  ASSERT_TRUE(recording::write_recording_manifest(home / "recordings" / m.id, m));

  // The id after "recording:" must be the one that names the folder and stands in the manifest.
  test::ProgramWindow program(home, {{"TOLVANE_DEMO", "recording:" + m.id}, {"TOLVANE_BACKGROUND", "1"},
                                     {"TOLVANE_OFFSCREEN", "1"}});
  ASSERT_TRUE(program.started());
  test::Settled settled;
  const test::Shot shot = program.wait_for(std::ref(settled));
  ASSERT_TRUE(program.found()) << "no window titled Tolvane appeared";
  (void)ui::write_png(fmt::format("{}/recording-details.png", TOLVANE_READER_SHOT_DIR), shot.image);
  EXPECT_GE(shot.colours, 8u) << "the window looks blank";
  EXPECT_EQ(program.close(), 0) << "the program did not close cleanly";
  fs::remove_all(home);
}

}  // namespace
}  // namespace tolvane
