/*
 * Tests sharing an image through a private folder and through the clipboard programs. The
 * ShareFolder tests point XDG_RUNTIME_DIR at a temporary folder and look at what is created,
 * replaced and removed there, including what a killed process leaves behind. The clipboard test
 * points PATH at a folder of fake scripts, which record their arguments and input for comparison.
 * In both cases Env must be set before the code under test runs, and it restores the old values at
 * the end of the test.
 */
#include "platform/share.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include "tests/core/study/study_support.h"

namespace tolvane::platform {
namespace {

namespace fs = std::filesystem;

// The environment variables a test changes, put back afterwards.
class Env {
 public:
  void set(const char* name, const std::optional<std::string>& value) {
    // Only the first change saves the old value, so a second set() of the same name cannot replace
    // it with the test's own. The text is copied because setenv may invalidate what getenv
    // returned.
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~Env() {
    for (const auto& [name, value] : saved_) {
      // An empty optional means the variable did not exist before, so it is removed and not set to
      // an empty string.
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// A file that cannot be opened reads as an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A fake program in `dir` that writes its arguments, and the first line of
// its standard input, into files beside it and exits with `status`.
void fake(const fs::path& dir, const std::string& name, int status) {
  // The script needs nothing but what the shell has built in, so it works while PATH holds only
  // the test's folder.
  const fs::path script = dir / name;
  std::ofstream(script) << "#!/bin/sh\n"
                        << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << (dir / (name + ".args")).string()
                        << "'\n"
                        << "IFS= read -r first; printf '%s' \"$first\" > '" << (dir / (name + ".in")).string() << "'\n"
                        << "exit " << status << "\n";
  fs::permissions(script, fs::perms::owner_all);
}

TEST(ShareFolder, PrivateReplacingAndRemoved) {
  test::TempFolder runtime;
  Env env;
  env.set("XDG_RUNTIME_DIR", runtime.path().string());
  fs::path folder;
  {
    ShareFolder share;
    auto a = share.write("John 3.16.png", "first");
    ASSERT_TRUE(a) << a.error().full();
    folder = a->parent_path();
    EXPECT_EQ(folder.parent_path(), runtime.path());
    struct stat st{};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    auto b = share.write("John 3.16.png", "second");
    ASSERT_TRUE(b);
    EXPECT_EQ(slurp(*b), "second");
    // A link planted under the name is replaced, never followed.
    const fs::path target = runtime.path() / "elsewhere";
    std::ofstream(target) << "keep";
    // The real file has to go first, since a symlink cannot be created under a name in use.
    fs::remove(*b);
    fs::create_symlink(target, *b);
    ASSERT_TRUE(share.write("John 3.16.png", "third"));
    EXPECT_EQ(slurp(target), "keep");
    // A name that is empty or could lead out of the folder is refused.
    for (const char* bad : {"", "..", "a/b", "../x"}) EXPECT_FALSE(share.write(bad, "x")) << bad;
  }
  EXPECT_FALSE(fs::exists(folder));
}

TEST(ShareFolder, TheNextStartClearsWhatEndedRunsLeft) {
  test::TempFolder runtime;
  Env env;
  env.set("XDG_RUNTIME_DIR", runtime.path().string());

  // A run killed while it had shared an image.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Never deleted, and SIGKILL lets no destructor run, so the folder stays behind. If the write
    // fails, _exit ends the child without a signal, which the WIFSIGNALED check below catches.
    auto* share = new ShareFolder;
    if (!share->write("John 3.16.png", "card")) ::_exit(1);
    ::raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));

  auto folders = [&] {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(runtime.path())) out.insert(e.path().filename().string());
    return out;
  };
  // Read before the live folder is made, while the killed run's folder is the only entry.
  ASSERT_EQ(folders().size(), 1u);
  const std::string killed = *folders().begin();

  // A run still going, folders from before locks (one old, one just made),
  // a link of the same name and somebody else's name.
  ShareFolder live;
  auto mine = live.write("Psalm 23.1.png", "card");
  ASSERT_TRUE(mine) << mine.error().full();
  const fs::path old = runtime.path() / "tolvane-share-old", fresh = runtime.path() / "tolvane-share-fresh";
  fs::create_directories(old);
  std::ofstream(old / "John 1.1.png") << "card";
  // Set after the image is written, because adding a file to a folder renews the folder's own
  // time.
  fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::minutes(5));
  fs::create_directories(fresh);
  const fs::path elsewhere = runtime.path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, runtime.path() / "tolvane-share-link");
  // The link's target is made old too, so a cleanup that judged the link by its target would take
  // it for stale.
  fs::last_write_time(elsewhere, fs::file_time_type::clock::now() - std::chrono::minutes(5));
  fs::create_directories(runtime.path() / "other-folder");

  clear_stale_share_folders();
  const std::set<std::string> left = folders();
  // This folder is only moments old and still goes, whereas the fresh one without a lock stays:
  // age counts only where there is no lock to tell.
  EXPECT_FALSE(left.contains(killed));
  EXPECT_FALSE(left.contains("tolvane-share-old"));
  for (const std::string& kept : {mine->parent_path().filename().string(), std::string("tolvane-share-fresh"),
                                 std::string("tolvane-share-link"), std::string("elsewhere"),
                                 std::string("other-folder")})
    EXPECT_TRUE(left.contains(kept)) << kept;
  EXPECT_TRUE(fs::exists(*mine));
}

TEST(CopyImage, XclipOrWlCopyByArgumentsOnly) {
  test::TempFolder bin;
  Env env;
  // PATH holds nothing else, so programs installed on the computer cannot be found.
  env.set("PATH", bin.path().string());
  env.set("WAYLAND_DISPLAY", std::nullopt);
  // A shell would split this name at the blanks and the semicolon; the recorded arguments show
  // that it arrives whole.
  const fs::path png = bin.path() / "a card; rm -rf.png";
  std::ofstream(png, std::ios::binary) << "\x89PNG\r\nrest";

  EXPECT_FALSE(can_copy_image());
  // An empty optional means there was no program to run. A program that ran and failed gives a
  // value holding an error, as at the end of this test.
  EXPECT_FALSE(copy_image(png).has_value());

  fake(bin.path(), "xclip", 0);
  EXPECT_TRUE(can_copy_image());
  auto done = copy_image(png);
  ASSERT_TRUE(done.has_value());
  EXPECT_TRUE(*done) << done->error().full();
  EXPECT_EQ(slurp(bin.path() / "xclip.args"),
            "-selection\nclipboard\n-t\nimage/png\n-i\n" + png.string() + "\n");

  // Under Wayland wl-copy reads the file on its standard input.
  env.set("WAYLAND_DISPLAY", "wayland-0");
  // The xclip script is still there, so the Wayland variable decides which program runs.
  fake(bin.path(), "wl-copy", 0);
  done = copy_image(png);
  ASSERT_TRUE(done && *done);
  EXPECT_EQ(slurp(bin.path() / "wl-copy.args"), "--type\nimage/png\n");
  EXPECT_NE(slurp(bin.path() / "wl-copy.in").find("PNG"), std::string::npos);

  fake(bin.path(), "wl-copy", 3);
  done = copy_image(png);
  ASSERT_TRUE(done.has_value());
  ASSERT_FALSE(*done);
  EXPECT_NE(done->error().full().find("status 3"), std::string::npos);
}

}  // namespace
}  // namespace tolvane::platform
