// The program's files as a person meets them in a shell: standard output
// behind /dev/full or a full disk, `export -o` over a file of another mode,
// a link, a pipe, a device, an open descriptor or a file in a read-only
// folder, a disk that fills, a file-size limit, two commands started
// together on a new data folder, and the files a person names to read: a
// pipe, or a folder of links.

#include "tests/support/build_paths.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/study/study_support.h"
#include "tests/support/small_disk.h"

extern char** environ;

namespace tolvane {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Ran {
  int status = -1;
  std::string out, err;
};

// Runs a line of /bin/sh in `folder` with $EXE the program and
// TOLVANE_HOME the folder's "home"; standard input is empty.
Ran shell(const fs::path& folder, const std::string& script) {
  const fs::path out = folder / ".sh-out", err = folder / ".sh-err";
  const std::string line = "cd '" + folder.string() + "' && export EXE='" + TOLVANE_EXE + "' TOLVANE_HOME='" +
                           (folder / "home").string() + "' && " + script;
  std::vector<std::string> words{"/bin/sh", "-c", line};
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  Ran ran;
  const int spawned = posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0);
  if (spawned != 0) return ran;
  int status = 0;
  ::waitpid(pid, &status, 0);
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  ran.out = slurp(out);
  ran.err = slurp(err);
  fs::remove(out);
  fs::remove(err);
  return ran;
}

// The names in a folder, hidden ones included.
std::set<std::string> names(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

bool is_export(const std::string& text) { return text.starts_with("{\n  \"app\": \"tolvane\""); }

TEST(ProgramWrites, StandardOutputThatTakesNothingFailsTheCommand) {
  test::TempFolder dir;
  struct Case {
    const char* script;
  };
  for (const Case c : {Case{"\"$EXE\" export --json > /dev/full"}, Case{"\"$EXE\" read jn 3:16 > /dev/full"},
                       Case{"\"$EXE\" --help > /dev/full"}}) {
    const Ran ran = shell(dir.path(), c.script);
    EXPECT_EQ(ran.status, 1) << c.script;
    EXPECT_EQ(ran.err, "error: writing standard output: No space left on device\n") << c.script;
  }
  // The same commands with somewhere to write succeed.
  const Ran fine = shell(dir.path(), "\"$EXE\" export --json > out.json");
  EXPECT_EQ(fine.status, 0) << fine.err;
  EXPECT_TRUE(is_export(slurp(dir.path() / "out.json")));
}

TEST(ProgramWrites, ExportKeepsTheModeOwnerAndLinkOfWhatItReplaces) {
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* name;
    const char* prepare;  // shell lines run before the export
    const char* target;   // the -o value
    const char* written;  // the file that must hold the export
    const char* check;    // a shell test that must hold afterwards
    bool needs_root;
  };
  const Case cases[] = {
      {"a private file", "echo old > notes.json && chmod 600 notes.json", "notes.json", "notes.json",
       "[ \"$(stat -c %a notes.json)\" = 600 ]", false},
      {"a link", "mkdir -p keep && echo old > keep/real.json && chmod 640 keep/real.json && ln -s keep/real.json link.json",
       "link.json", "keep/real.json", "[ -L link.json ] && [ \"$(stat -c %a keep/real.json)\" = 640 ]", false},
      {"a chain of links", "mkdir -p a b && echo old > b/real.json && ln -s ../b/real.json a/one && ln -s a/one two",
       "two", "b/real.json", "[ -L two ] && [ -L a/one ] && [ -f b/real.json ]", false},
      {"a link to nothing yet", "mkdir -p later && ln -s later/new.json dangling", "dangling", "later/new.json",
       "[ -L dangling ]", false},
      {"another's file", "echo old > theirs.json && chown 1234:1234 theirs.json && chmod 640 theirs.json",
       "theirs.json", "theirs.json", "[ \"$(stat -c %u:%g:%a theirs.json)\" = 1234:1234:640 ]", true},
      {"a device", "mknod null c 1 3", "null", nullptr, "[ -c null ]", true},
  };
  for (const Case& c : cases) {
    if (c.needs_root && !root) continue;
    test::TempFolder dir;
    const std::string script = std::string(c.prepare) + " && \"$EXE\" export --json -o " + c.target + " && " + c.check;
    const Ran ran = shell(dir.path(), script);
    EXPECT_EQ(ran.status, 0) << c.name << ": " << ran.err;
    EXPECT_EQ(ran.out, "") << c.name;
    if (c.written) {
      EXPECT_TRUE(is_export(slurp(dir.path() / c.written))) << c.name;
    }
  }
}

TEST(ProgramWrites, ExportToAPipeOrStandardOutputWritesInPlace) {
  test::TempFolder dir;
  struct Case {
    const char* name;
    const char* script;
  };
  for (const Case c : {Case{"/dev/stdout into a pipe", "\"$EXE\" export --json -o /dev/stdout | cat > got"},
                       Case{"/dev/stdout onto a file", "\"$EXE\" export --json -o /dev/stdout > got"},
                       Case{"a named pipe", "mkfifo p && { cat p > got & } && \"$EXE\" export --json -o p && wait && "
                                            "[ -p p ]"}}) {
    fs::remove(dir.path() / "got");
    const Ran ran = shell(dir.path(), c.script);
    EXPECT_EQ(ran.status, 0) << c.name << ": " << ran.err;
    EXPECT_TRUE(is_export(slurp(dir.path() / "got"))) << c.name;
    fs::remove(dir.path() / "p");
  }
}

// What the shell opened for the program stays as the shell opened it: a
// file behind `>>` keeps what it held and takes the export after it.
TEST(ProgramWrites, ExportToAnOpenDescriptorAppendsWhereTheShellSaid) {
  test::TempFolder dir;
  struct Case {
    const char* name;
    const char* script;
    const char* kept;  // what log.txt holds before the export
  };
  for (const Case c : {Case{"/dev/stdout behind >>", "\"$EXE\" export --json -o /dev/stdout >> log.txt", "old\n"},
                       Case{"/dev/fd/3 behind 3>>", "\"$EXE\" export --json -o /dev/fd/3 3>> log.txt", "old\n"},
                       Case{"/proc/self/fd/1 behind >", "\"$EXE\" export --json -o /proc/self/fd/1 > log.txt", ""}}) {
    std::ofstream(dir.path() / "log.txt") << "old\n";
    const fs::path log = dir.path() / "log.txt";
    const auto mode = fs::status(log).permissions();
    struct stat before {};
    ASSERT_EQ(::stat(log.c_str(), &before), 0);
    const Ran ran = shell(dir.path(), c.script);
    EXPECT_EQ(ran.status, 0) << c.name << ": " << ran.err;
    const std::string got = slurp(log);
    EXPECT_TRUE(got.starts_with(c.kept) && is_export(got.substr(std::string_view(c.kept).size()))) << c.name << ": " << got.substr(0, 80);
    struct stat after {};
    ASSERT_EQ(::stat(log.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << c.name << ": the file was replaced";
    EXPECT_EQ(fs::status(log).permissions(), mode);
  }
}

// A file the user may write in a folder they may not: no temporary can go
// beside it, so it is written in place.
TEST(ProgramWrites, ExportOverAWritableFileInAReadOnlyFolder) {
  test::TempFolder dir;
  const bool root = ::geteuid() == 0;
  // Root writes any folder: the export then runs as another user.
  const std::string as_user = root ? "setpriv --reuid=4321 --regid=4321 --clear-groups " : "";
  const std::string script = std::string("mkdir -p home locked && echo old > locked/notes.json && ") +
                             (root ? "chown 4321 home locked/notes.json && " : "") + "chmod 555 locked && " + as_user +
                             "\"$EXE\" export --json -o locked/notes.json";
  const Ran ran = shell(dir.path(), script);
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_TRUE(is_export(slurp(dir.path() / "locked" / "notes.json")));
  EXPECT_EQ(names(dir.path() / "locked"), std::set<std::string>{"notes.json"});
  // A file it may not write either is still refused.
  const Ran refused = shell(dir.path(), std::string("chmod 444 locked/notes.json && ") + as_user +
                                            "\"$EXE\" export --json -o locked/notes.json");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "error: locked/notes.json: Permission denied\n");
  fs::permissions(dir.path() / "locked", fs::perms::owner_all);
}

// The files a person names to read may be pipes (`/dev/stdin`, `<(…)`), and
// a folder of links to the books a Bible file holds.
TEST(ProgramReads, PipesAndFoldersOfLinksThatAPersonNames) {
  test::TempFolder dir;
  fs::create_directories(dir.path() / "kept");
  {
    auto store = test::open_store(dir.path() / "kept" / "study.sqlite");
    ASSERT_TRUE(store.set_highlight({books::BookId(42), 3, 16}, records::HighlightColor::Yellow));
  }
  std::ofstream(dir.path() / "john.usfm") << "\\id JHN\n\\c 3\n\\v 16 For God so loved the world.\n\\v 17 For God sent.\n";
  std::ofstream(dir.path() / "gen.usfm") << "\\id GEN\n\\c 1\n\\v 1 In the beginning.\n";
  const Ran exported = shell(dir.path(), "TOLVANE_HOME=kept \"$EXE\" export --json -o notes.json");
  ASSERT_EQ(exported.status, 0) << exported.err;
  struct Case {
    const char* name;
    const char* script;
    const char* out;  // the start of what it prints
  };
  const Case cases[] = {
      {"notes on standard input", "cat notes.json | \"$EXE\" import-notes /dev/stdin",
       "Imported 1 highlights, 0 notes and 0 bookmarks\n"},
      {"notes from a process", "bash -c '\"$EXE\" import-notes <(cat notes.json)'",
       "Imported 1 highlights, 0 notes and 0 bookmarks\n"},
      {"a Bible file on standard input", "cat john.usfm | \"$EXE\" import /dev/stdin --name Piped",
       "Imported Piped (USFM, 2 verses)"},
      {"a Bible file from a process", "bash -c '\"$EXE\" import <(cat john.usfm) --name Substituted'",
       "Imported Substituted (USFM, 2 verses)"},
      {"a folder of links", "mkdir -p books && ln -s ../john.usfm books/43JHN.usfm && ln -s ../gen.usfm books/01GEN.usfm "
                            "&& ln -s .. books/up && \"$EXE\" import books --name Linked",
       "Imported Linked (USFM, 3 verses)"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string home = "home-" + std::to_string(n++);
    const Ran ran = shell(dir.path(), "TOLVANE_HOME=" + home + " && " + c.script);
    EXPECT_EQ(ran.status, 0) << c.name << ": " << ran.err;
    EXPECT_TRUE(ran.out.starts_with(c.out)) << c.name << ": " << ran.out;
  }
}

TEST(ProgramWrites, AFullDiskLeavesTheOldFileAndNoTemporary) {
  test::SmallDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << "no disk to fill: " << disk.why();
  test::TempFolder dir;
  std::ofstream(disk.path() / "notes.json") << "the old notes";
  disk.fill();
  const std::set<std::string> before = names(disk.path());
  const std::string target = (disk.path() / "notes.json").string();

  const Ran over = shell(dir.path(), "\"$EXE\" export --json -o '" + target + "'");
  EXPECT_EQ(over.status, 1);
  EXPECT_EQ(over.err, "error: " + target + ": No space left on device\n");
  EXPECT_EQ(slurp(target), "the old notes");
  EXPECT_EQ(names(disk.path()), before);

  const Ran redirected = shell(dir.path(), "\"$EXE\" export --json > '" + (disk.path() / "out.json").string() + "'");
  EXPECT_EQ(redirected.status, 1);
  EXPECT_EQ(redirected.err, "error: writing standard output: No space left on device\n");
}

// A book of varied words, so that its translation file does not shrink to
// a few blocks.
std::string big_usfm() {
  std::mt19937 random(7);
  const char* words[] = {"grace", "and", "truth", "light", "came", "into", "world", "word", "was", "with", "God"};
  std::string out = "\\id JHN\n";
  for (int c = 1; c <= 21; ++c) {
    out += "\\c " + std::to_string(c) + "\n";
    for (int v = 1; v <= 40; ++v) {
      out += "\\v " + std::to_string(v);
      for (int w = 0; w < 30; ++w) out += std::string(" ") + words[random() % std::size(words)] + std::to_string(random() % 1000);
      out += "\n";
    }
  }
  return out;
}

TEST(ProgramWrites, AFileSizeLimitFailsTheWriteInsteadOfEndingTheProgram) {
  test::TempFolder dir;
  std::ofstream(dir.path() / "john.usfm") << big_usfm();
  // 32 blocks of 1 KiB: the study data fits, a translation file does not.
  const Ran imported = shell(dir.path(), "ulimit -f 32 && \"$EXE\" import john.usfm");
  EXPECT_EQ(imported.status, 1) << imported.err;
  EXPECT_NE(imported.err.find("File too large"), std::string::npos) << imported.err;
  EXPECT_EQ(imported.err.substr(0, 7), "error: ");
  const fs::path translations = dir.path() / "home" / "translations";
  if (fs::exists(translations)) {
    EXPECT_EQ(names(translations), std::set<std::string>{}) << "a temporary was left";
  }

  // A search still answers; the index it could not keep leaves nothing.
  const Ran searched = shell(dir.path(), "ulimit -f 32 && \"$EXE\" search \"living water\"");
  EXPECT_EQ(searched.status, 0) << searched.err;
  EXPECT_NE(searched.out.find("John 4:10"), std::string::npos) << searched.out;
  for (const auto& e : fs::recursive_directory_iterator(dir.path() / "home")) {
    const std::string name = e.path().filename().string();
    EXPECT_EQ(name.find("tmp"), std::string::npos) << "left behind: " << e.path();
  }
}

TEST(ProgramWrites, CommandsStartedTogetherOnANewDataFolderAllRun) {
  for (int round = 0; round < 3; ++round) {
    test::TempFolder dir;
    // Eight at once, each on the same new folder.
    const Ran ran = shell(dir.path(),
                          "for i in 1 2 3 4 5 6 7 8; do { \"$EXE\" export --json > out$i 2> err$i; echo $? > st$i; } & "
                          "done; wait");
    ASSERT_EQ(ran.status, 0) << ran.err;
    for (int i = 1; i <= 8; ++i) {
      const std::string n = std::to_string(i);
      EXPECT_EQ(slurp(dir.path() / ("st" + n)), "0\n") << "round " << round << ": " << slurp(dir.path() / ("err" + n));
      EXPECT_TRUE(is_export(slurp(dir.path() / ("out" + n)))) << "round " << round << " command " << n;
    }
  }
}

}  // namespace
}  // namespace tolvane
