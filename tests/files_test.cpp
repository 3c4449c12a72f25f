#include "core/files.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/core/study/study_support.h"

namespace tolvane::files {
namespace {

namespace fs = std::filesystem;

std::size_t entries(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(Files, ReadingNamesWhatIsThereInstead) {
  test::TempFolder dir;
  const fs::path file = dir.path() / "a.json";
  std::ofstream(file) << "0123456789";
  EXPECT_EQ(read_file(file).value(), "0123456789");
  EXPECT_EQ(read_file(dir.path()).error().full(), "Is a directory");
  EXPECT_EQ(read_file(dir.path() / "missing").error().full(), "No such file or directory");
  EXPECT_EQ(read_file(file, 9).error().full(), "a.json is larger than 9 bytes");
  EXPECT_EQ(read_file(file, 10).value(), "0123456789");
  // A device of no known size is held to the limit while it is read.
  EXPECT_EQ(read_file("/dev/zero", 100000).error().full(), "zero is larger than 100000 bytes");
}

// What a data-folder file may be found to be instead of the file it should
// be: each is refused at once by name, never waited on or read whole.
TEST(Files, ReadingADataFileRefusesWhatIsNoRegularFileAndWhatIsTooLarge) {
  test::TempFolder dir;
  const fs::path plain = dir.path() / "device-id";
  std::ofstream(plain) << "0123456789";
  const fs::path pipe = dir.path() / "online.json";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Sparse: costs no disk, and must be refused by its size alone.
  const fs::path huge = dir.path() / "nlt-requests";
  { std::ofstream(huge) << "x"; }
  fs::resize_file(huge, std::uint64_t{3} << 30);

  struct Case {
    fs::path path;
    std::size_t limit;
    std::string outcome;  // the text read, or the error
  };
  const Case cases[] = {
      {plain, 10, "0123456789"},
      {plain, 9, "device-id is larger than 9 bytes"},
      {pipe, 4096, "online.json is not a regular file"},
      {huge, 4096, "nlt-requests is larger than 4096 bytes"},
      {dir.path(), 4096, "Is a directory"},
      {"/dev/zero", 4096, "zero is not a regular file"},
      {dir.path() / "missing", 4096, "No such file or directory"},
  };
  for (const Case& c : cases) {
    auto read = read_regular(c.path, c.limit);
    EXPECT_EQ(read ? *read : read.error().full(), c.outcome) << c.path;
  }
  auto opened = open_regular(plain, 100);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->size(), 10u);
}

TEST(Files, ReplacingKeepsTheOldFileWhenTheDiskIsFull) {
  test::TempFolder dir;
  const fs::path file = dir.path() / "bible-notes.json";
  ASSERT_TRUE(replace_file(file, "first"));
  EXPECT_EQ(read_file(file).value(), "first");
  ASSERT_TRUE(replace_file(file, "second, longer"));
  EXPECT_EQ(read_file(file).value(), "second, longer");

  // A file size limit stands in for a full disk: writes past it fail.
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto full = replace_file(file, std::string(100000, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().full(), "File too large");
  EXPECT_EQ(read_file(file).value(), "second, longer");
  EXPECT_EQ(entries(dir.path()), 1u);  // no partial file left beside it

  EXPECT_EQ(replace_file(dir.path() / "missing" / "x.json", "x").error().full(), "No such file or directory");
}

}  // namespace
}  // namespace tolvane::files
