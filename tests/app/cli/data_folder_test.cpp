// The data folder as a person may leave it: a named pipe, or a file far
// larger than any valid one, where a file of the program's belongs. The
// real program runs each command under a time limit, so a command that
// would wait on a pipe fails the test instead of holding it.

#include "tests/support/build_paths.h"
#include "tests/support/program_args.h"
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/scripture/builder.h"
#include "core/scripture/bundled.h"
#include "core/scripture/format.h"
#include "core/search/kept.h"
#include "tests/core/study/study_support.h"


namespace tolvane::cli {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Ran {
  int status = -1;
  bool timed_out = false;
  std::string out, err;
  long peak_kib = 0;  // the child's largest resident size
};

// Runs the program on the data folder `home`; a run past `limit` is killed
// (by its process id) and reported as timed out.
Ran run(const std::vector<std::string>& args, const fs::path& home,
        std::chrono::seconds limit = std::chrono::seconds(30)) {
  const test_support::ProgramArgs program(args, {"TOLVANE_HOME=" + home.string()});

  int out_fds[2], err_fds[2];
  EXPECT_EQ(::pipe2(out_fds, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(err_fds, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, TOLVANE_EXE, &actions, nullptr, program.argv(), program.envp()), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_fds[1]);
  ::close(err_fds[1]);

  Ran ran;
  pollfd fds[2] = {{out_fds[0], POLLIN, 0}, {err_fds[0], POLLIN, 0}};
  std::string* into[2] = {&ran.out, &ran.err};
  const auto deadline = Clock::now() + limit;
  int open = 2;
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      ran.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    if (::poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        into[i]->append(buf, static_cast<std::size_t>(n));
      } else {
        fds[i].fd = -1;
        --open;
      }
    }
  }
  ::close(out_fds[0]);
  ::close(err_fds[0]);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ran.peak_kib = usage.ru_maxrss;
  return ran;
}

void make_fifo(const fs::path& path) {
  fs::create_directories(path.parent_path());
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

// A sparse file: its size costs no disk, and reading it would cost memory.
void make_sparse(const fs::path& path, std::uint64_t size, const std::vector<std::uint8_t>& start = {}) {
  fs::create_directories(path.parent_path());
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(start.data()), static_cast<std::streamsize>(start.size()));
  }
  fs::resize_file(path, size);
}

// Where the search index of the built-in King James Version is kept.
fs::path kept_kjv_index(const fs::path& home) {
  const auto& kjv = bundled::TRANSLATIONS[0];
  return home / "cache" / search::kept_file_name(kjv.id, search::content_hash(kjv.bytes()));
}

constexpr std::string_view NLT_LIST =
    R"([{"id":"nlt","abbrev":"NLT","name":"New Living Translation","provider":{"kind":"nlt"}}])";

// Each command the file concerns, run with a pipe in the file's place: it
// finishes at once, as it does without the file.
TEST(DataFolder, APipeWhereAFileBelongsHoldsNoCommand) {
  test::TempFolder root;
  const fs::path outside = root.path() / "chosen";
  fs::create_directories(outside);
  struct Case {
    std::string what;
    std::function<void(const fs::path& home)> lay;
    std::vector<std::string> args;
    int status;
    std::string shows;  // in standard output when the command succeeds, else in standard error
  };
  const Case cases[] = {
      {"an installed translation, listed", [](const fs::path& h) { make_fifo(h / "translations" / "pipe.bbl"); },
       {"list"}, 0, "kjv"},
      {"an installed translation, exported", [](const fs::path& h) { make_fifo(h / "translations" / "pipe.bbl"); },
       {"export", "--json"}, 0, "\"app\""},
      {"online.json", [](const fs::path& h) { make_fifo(h / "online.json"); }, {"list"}, 0, "kjv"},
      {"device-id and nlt-requests",
       [](const fs::path& h) {
         fs::create_directories(h);
         std::ofstream(h / "online.json") << NLT_LIST;
         make_fifo(h / "device-id");
         make_fifo(h / "nlt-requests");
       },
       {"list"}, 0, "nlt"},
      {"the online chapter cache",
       [](const fs::path& h) {
         fs::create_directories(h);
         std::ofstream(h / "online.json") << NLT_LIST;
         make_fifo(h / "online-cache.sqlite");
       },
       {"list"}, 0, "nlt"},
      {"the study database", [](const fs::path& h) { make_fifo(h / "study.sqlite"); }, {"export", "--json"}, 1,
       "study.sqlite is not a regular file"},
      {"the kept search index", [](const fs::path& h) { make_fifo(kept_kjv_index(h)); }, {"search", "love"}, 0,
       "love"},
      // A pipe the user names is read, and one that nobody writes is empty.
      {"a Bible file to import", [&](const fs::path&) { make_fifo(outside / "pipe.usfm"); },
       {"import", (outside / "pipe.usfm").string()}, 1, "no verses of the 66-book canon were found in pipe.usfm"},
      {"an export to import", [&](const fs::path&) { make_fifo(outside / "pipe.json"); },
       {"import-notes", (outside / "pipe.json").string()}, 1, "not a tolvane export"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path home = root.path() / ("home-" + std::to_string(n++));
    c.lay(home);
    const Ran ran = run(c.args, home);
    ASSERT_FALSE(ran.timed_out) << c.what << ": the command waited on the pipe";
    EXPECT_EQ(ran.status, c.status) << c.what << ": " << ran.err;
    EXPECT_NE((c.status == 0 ? ran.out : ran.err).find(c.shows), std::string::npos)
        << c.what << ":\n" << ran.out << ran.err;
  }
}

model::TranslationMeta huge_meta() {
  model::TranslationMeta m;
  m.id = "huge";
  m.abbrev = "HUGE";
  m.name = "Huge";
  return m;
}

// Files larger than any valid one of their kind are refused by their size:
// the command ends without reading them (its memory stays far below their
// size) and says so where there is something to say.
TEST(DataFolder, AFileLargerThanAnyValidOneIsRefusedByItsSize) {
  test::TempFolder root;
  const fs::path home = root.path() / "home";
  constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
  constexpr long FAR_BELOW_KIB = 700 * 1024;

  // A translation file of 1.5 GiB whose header is sound.
  model::TranslationBuilder b(huge_meta());
  auto bytes = format::encode(std::move(b).finish(), 3);
  ASSERT_TRUE(bytes);
  make_sparse(home / "translations" / "huge.bbl", GiB + GiB / 2, *bytes);
  Ran list = run({"list"}, home);
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("kjv"), std::string::npos);
  EXPECT_EQ(list.out.find("huge"), std::string::npos) << "no valid translation file is 1.5 GiB";
  EXPECT_LT(list.peak_kib, FAR_BELOW_KIB);

  // A Bible file past the import's 512 MB.
  make_sparse(root.path() / "big.usfm", 600 * (std::uint64_t{1} << 20));
  Ran import = run({"import", (root.path() / "big.usfm").string()}, home);
  EXPECT_EQ(import.status, 1);
  EXPECT_NE(import.err.find("file is larger than 512 MB"), std::string::npos) << import.err;
  EXPECT_LT(import.peak_kib, FAR_BELOW_KIB);

  // 1 GiB at the kept index's path: not mapped, and replaced by the index.
  const fs::path kept = kept_kjv_index(home);
  make_sparse(kept, GiB);
  Ran search = run({"search", "love"}, home);
  EXPECT_EQ(search.status, 0) << search.err;
  EXPECT_NE(search.out.find("love"), std::string::npos);
  EXPECT_LT(search.peak_kib, FAR_BELOW_KIB);
  EXPECT_LT(fs::file_size(kept), 64u << 20);
}

// Removing a translation leaves no kept search index of it behind.
TEST(DataFolder, RemovingATranslationRemovesItsKeptSearchIndex) {
  test::TempFolder root;
  const fs::path home = root.path() / "home";
  const fs::path usfm = root.path() / "mine.usfm";
  std::ofstream(usfm) << "\\id JHN\n\\c 3\n\\v 16 For God so loved the world.\n";
  Ran import = run({"import", usfm.string(), "--abbrev", "MINE"}, home);
  ASSERT_EQ(import.status, 0) << import.err;
  Ran search = run({"search", "loved", "--translation", "mine"}, home);
  ASSERT_EQ(search.status, 0) << search.err;

  auto kept_of_mine = [&] {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(home / "cache", ec)) {
      const std::string name = e.path().filename().string();
      if (name.starts_with("search-mine-")) names.push_back(name);
    }
    return names;
  };
  ASSERT_EQ(kept_of_mine().size(), 1u) << "the search kept no index to remove";
  Ran removed = run({"remove", "mine"}, home);
  ASSERT_EQ(removed.status, 0) << removed.err;
  EXPECT_TRUE(kept_of_mine().empty());
}

}  // namespace
}  // namespace tolvane::cli
