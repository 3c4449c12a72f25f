// tools/tolvane_photo: the files it writes, what it prints, how it fails.

#include "tests/support/build_paths.h"
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "core/photos/codec.h"
#include "tests/core/photos/fixtures.h"
#include "tests/core/study/study_support.h"
#include "tests/support/paths.h"

namespace tolvane {
namespace {

// The status stays -1 unless the tool exits normally, so a tool killed by a signal cannot pass for
// one of the expected exit codes.
struct Run {
  int status = -1;
  std::string out, err;
};

// Goes through the shell, with both streams redirected to files in `dir`, which must already
// exist. `args` is inserted as it stands, so callers quote their own paths. A second run in the
// same folder overwrites the captured output of the first.
Run run(const std::string& args, const std::filesystem::path& dir) {
  const auto out = dir / "stdout", err = dir / "stderr";
  const std::string cmd = std::string("'") + TOLVANE_PHOTO_TOOL + "' " + args + " > '" + out.string() + "' 2> '" +
                          err.string() + "'";
  const int status = std::system(cmd.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, test_support::read_file(out), test_support::read_file(err)};
}

TEST(PhotoTool, WritesThePhotoThumbnailAndMarkedCopy) {
  test::TempFolder dir;
  const auto png = photo_fixtures::rgb_png(30, 20, [](auto, auto) { return std::array<std::uint8_t, 3>{1, 2, 3}; });
  // PNG bytes under a .jpg name, to show that the name does not decide the type. The temporary
  // stream closes at the end of the statement, so the file is complete before the tool runs.
  std::ofstream(dir.path() / "page.jpg", std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                                  static_cast<std::streamsize>(png.size()));
  std::ofstream(dir.path() / "strokes.json")
      << R"([{"points":[{"x":0,"y":0},{"x":10000,"y":5000}],"pen":"circle","color":"green","width":100}])";
  const auto out = dir.path() / "out";
  auto r = run("'" + (dir.path() / "page.jpg").string() + "' '" + out.string() + "' '" +
                   (dir.path() / "strokes.json").string() + "'",
               dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "image/png\n");  // by content, whatever the name says
  for (const char* name : {"photo.jpg", "thumbnail.jpg", "marked.jpg"}) {
    auto size = photos::read_size(photo_fixtures::span(test_support::read_file(out / name)));
    ASSERT_TRUE(size) << name;
  }
  // The source is only 30 pixels wide, so the stored photo has been scaled up.
  EXPECT_EQ(photos::read_size(photo_fixtures::span(test_support::read_file(out / "photo.jpg")))->width, 2048u);

  // The failing case has a GIF signature and no image. It must give status 1 and an exact message,
  // and leave no photo behind.
  std::ofstream(dir.path() / "anim.gif") << "GIF89a";
  r = run("'" + (dir.path() / "anim.gif").string() + "' '" + (dir.path() / "gif").string() + "'", dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Import a JPEG or PNG photo\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "gif" / "photo.jpg"));
}

}  // namespace
}  // namespace tolvane
