// Several `tolvane import` runs at once of different files that ask for the
// same translation id: each is kept under an id of its own, none replaces
// another's file.

#include "tests/support/build_paths.h"
#include "tests/support/program_args.h"
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/library/library.h"
#include "core/scripture/books.h"
#include "tests/support/wait.h"

namespace tolvane::cli {
namespace {

namespace fs = std::filesystem;

// A file that can't be opened reads as an empty string, so a run that wrote no output shows up
// later as a failed search in its text.
std::string slurp(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ImportsAtOnce, EachFileKeepsAnIdOfItsOwn) {
  constexpr int RUNS = 4;
  // The process id keeps test processes running at the same time apart; the removal clears what an
  // ended process with the same id may have left.
  const fs::path root = fs::temp_directory_path() / fmt::format("tolvane-imports-at-once-{}", ::getpid());
  fs::remove_all(root);
  fs::create_directories(root);
  // A few rounds: the runs race for the id each time.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(fmt::format("round {}", round));
    // A new data folder each round, so that "mine" is free again and the expected ids are the same
    // in all rounds.
    const fs::path home = root / fmt::format("home-{}", round);
    std::vector<std::string> texts;
    std::vector<std::unique_ptr<test_support::ProgramArgs>> args;
    for (int i = 0; i < RUNS; ++i) {
      // The number in the verse is the only difference between the files of a round, and it later
      // tells which file an id holds.
      texts.push_back(fmt::format("For God so loved the world, in file {}.", i));
      const fs::path file = root / fmt::format("john-{}-{}.usfm", round, i);
      std::ofstream(file) << "\\id JHN\n\\c 3\n\\v 16 " << texts.back() << "\n";
      args.push_back(std::make_unique<test_support::ProgramArgs>(
          std::vector<std::string>{"import", file.string(), "--id", "mine"},
          std::vector<std::string>{"TOLVANE_HOME=" + home.string()}));
    }
    // All started before any is waited for.
    std::vector<pid_t> pids;
    for (int i = 0; i < RUNS; ++i) {
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      // An output file for each run keeps the ids they print apart, and no run can block on a pipe
      // that nobody drains.
      const std::string out = (root / fmt::format("out-{}-{}", round, i)).string();
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
      pid_t pid = 0;
      EXPECT_EQ(posix_spawn(&pid, TOLVANE_EXE, &actions, nullptr, args[i]->argv(), args[i]->envp()), 0);
      posix_spawn_file_actions_destroy(&actions);
      pids.push_back(pid);
    }
    for (pid_t& pid : pids) {
      int status = -1;
      // With WNOHANG, waitpid gives 0 while the child still runs, so this holds only once the
      // child has ended and its status is stored.
      const bool ended = test_support::wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
      if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
      EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }

    // Every run told an id of its own, and each id reads that run's file.
    std::set<std::string> ids;
    for (int i = 0; i < RUNS; ++i) {
      const std::string out = slurp(root / fmt::format("out-{}-{}", round, i));
      const auto from = out.find(" as \"");
      ASSERT_NE(from, std::string::npos) << out;
      // The marker is 5 characters long: in ` as "mine-2"` the id starts at from + 5 and the
      // closing quote is at from + 11, which leaves a length of 6.
      const std::string id = out.substr(from + 5, out.find('"', from + 5) - from - 5);
      EXPECT_TRUE(ids.insert(id).second) << "two runs told the id " << id;
    }
    // Which run gets which id depends on the race, so only the set is compared.
    EXPECT_EQ(ids, (std::set<std::string>{"mine", "mine-2", "mine-3", "mine-4"}));
    auto library = library::Library::open(home, std::make_shared<const std::function<void()>>([] {}));
    std::set<std::string> read;
    for (const std::string& id : ids) {
      auto t = library.load(id);
      ASSERT_TRUE(t) << id << ": " << t.error().full();
      auto john = books::BookId::from_usfm("JHN");
      ASSERT_TRUE(john);
      auto verse = (*t)->find(books::VerseRef{*john, 3, 16});
      ASSERT_TRUE(verse) << id;
      read.insert(std::string(verse->plain_text()));
    }
    // Had one file replaced another, two ids would give the same verse and the set would hold
    // fewer than four texts.
    EXPECT_EQ(read, std::set<std::string>(texts.begin(), texts.end())) << "one file replaced another";
  }
  // A failed ASSERT returns before this line and leaves the folder in place.
  fs::remove_all(root);
}

}  // namespace
}  // namespace tolvane::cli
