#include "core/files.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <string>
#include <thread>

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

// A file the user names may be a pipe or a device: read to its end, never
// past the limit; a regular one is held to the data-folder rules.
TEST(Files, ReadingANamedFileTakesPipesWithinTheLimit) {
  test::TempFolder dir;
  const fs::path plain = dir.path() / "notes.json";
  std::ofstream(plain) << "0123456789";
  struct Case {
    std::string name;
    std::string piped;  // written into an anonymous pipe named /dev/fd/N, when no path
    fs::path path;
    std::size_t limit;
    std::string outcome;
  };
  const std::string many(200'000, 'x');
  const Case cases[] = {
      {"a pipe", "{\"app\":1}", {}, 100, "{\"app\":1}"},
      {"a pipe past the limit", many, {}, 100'000, "N is larger than 100000 bytes"},
      {"a pipe at the limit", many, {}, 200'000, many},
      {"a regular file", "", plain, 10, "0123456789"},
      {"a regular file past the limit", "", plain, 9, "notes.json is larger than 9 bytes"},
      {"a device without end", "", "/dev/zero", 4096, "zero is larger than 4096 bytes"},
      {"a folder", "", dir.path(), 4096, "Is a directory"},
  };
  for (const Case& c : cases) {
    int fds[2] = {-1, -1};
    fs::path path = c.path;
    std::thread writer;
    if (path.empty()) {
      ASSERT_EQ(::pipe(fds), 0);
      path = "/dev/fd/" + std::to_string(fds[0]);
      writer = std::thread([&] {
        // A reader that stops early leaves it EPIPE, not a signal.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        (void)!::write(fds[1], c.piped.data(), c.piped.size());
        ::close(fds[1]);
      });
    }
    auto read = read_named(path, c.limit);
    std::string expected = c.outcome;
    if (fds[0] >= 0 && expected.starts_with("N ")) expected.replace(0, 1, std::to_string(fds[0]));
    // The writer may be held by a full pipe that is no longer read.
    if (fds[0] >= 0) ::close(fds[0]);
    if (writer.joinable()) writer.join();
    EXPECT_EQ(read ? *read : read.error().full(), expected) << c.name;
  }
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
