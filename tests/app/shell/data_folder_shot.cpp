// The window started on a data folder that has named pipes where its files
// belong: it opens on the reader as it does without them, instead of
// waiting on a pipe with a black window.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core/scripture/bundled.h"
#include "core/search/kept.h"
#include "tests/support/program_window.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

TEST(DataFolderWindow, PipesWhereFilesBelongDoNotHoldTheWindow) {
  const fs::path home = fs::temp_directory_path() / ("tolvane-pipes-" + std::to_string(getpid()));
  fs::remove_all(home);
  fs::create_directories(home / "translations");
  fs::create_directories(home / "cache");
  std::ofstream(home / "online.json")
      << R"([{"id":"nlt","abbrev":"NLT","name":"New Living Translation","provider":{"kind":"nlt"}}])";
  const auto& kjv = bundled::TRANSLATIONS[0];
  for (const fs::path& p : {home / "translations" / "pipe.bbl", home / "device-id", home / "nlt-requests",
                            home / "cache" / search::kept_file_name(kjv.id, search::content_hash(kjv.bytes()))}) {
    ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0) << p;
  }
  {
    test::ProgramWindow program(home, {{"TOLVANE_OFFSCREEN", "1"}});
    ASSERT_TRUE(program.started());
    const test::Shot shot = program.wait_for(test::Settled{});
    ASSERT_TRUE(program.found()) << "no window came up";
    EXPECT_TRUE(shot.has_text()) << "the window shows no text";
    EXPECT_EQ(program.close(), 0);
  }
  fs::remove_all(home);
}

}  // namespace
}  // namespace tolvane
