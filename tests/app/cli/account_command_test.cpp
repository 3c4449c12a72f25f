// `tolvane signin` and `tolvane signout` as a person runs them: the real
// executable, a real keyring, a fake sign-in service, and a fake xdg-open
// first on PATH that plays the browser.

#include "tests/support/build_paths.h"
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/auth/session.h"
#include "core/study/store.h"
#include "tests/core/study/study_support.h"
#include "tests/support/fake_oauth.h"
#include "tests/support/keyring.h"
#include "tests/support/program_args.h"


namespace tolvane::cli {
namespace {

namespace fs = std::filesystem;

// The defaults stand for a run that never finished: -1 can't be mistaken for an exit status, which
// is 0 to 255.
struct Ran {
  int status = -1;
  std::string err;
};

// Runs the program with these variables added; its status and standard error.
Ran run(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  const test_support::ProgramArgs program(args, env);

  // Both ends are close-on-exec, so the program inherits the pipe only as descriptor 2: the
  // duplicate that adddup2 makes does not carry the flag.
  int pipe_fds[2];
  EXPECT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, TOLVANE_EXE, &actions, nullptr, program.argv(), program.envp()), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  Ran ran;
  char buf[4096];
  // Reads to the end of the pipe before waitpid: a program that filled the pipe while the test
  // waited for its exit would block, and neither side would move. The end is reported only because
  // the parent has closed its own copy of the write end.
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) ran.err.append(buf, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Death by a signal becomes -1, so a crash matches neither status these tests expect, 0 or 1.
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

// Every byte of every file under `folder`.
std::string everything_in(const fs::path& folder) {
  std::string all;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    all.append(std::istreambuf_iterator<char>(in), {});
  }
  return all;
}

class AccountCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { keyring_ = &test::shared_keyring(); }
  void SetUp() override {
    fs::create_directories(bin_.path());
    const fs::path opener = bin_.path() / "xdg-open";
    // urlopen follows redirects, so fetching the sign-in page also fetches the address it
    // redirects to, as a browser would. The quotes around $1 stop the shell from splitting the URL
    // or treating its `?` as a wildcard.
    std::ofstream(opener) << "#!/bin/sh\n"
                             "exec python3 -c 'import sys, urllib.request; urllib.request.urlopen(sys.argv[1]).read()' "
                             "\"$1\"\n";
    fs::permissions(opener, fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    // The order matters: SignInWithoutAServiceSaysWhatToSet replaces the second entry by its
    // index. The keychain service is also set in the test's own process below, so that the
    // KeyringStore a test opens there uses the same name as the program.
    env_ = {"TOLVANE_HOME=" + data_.path().string(), "TOLVANE_CLERK_URL=" + oauth_.base(),
            "TOLVANE_KEYCHAIN_SERVICE=tolvane-commands-" + std::to_string(::getpid()),
            "PATH=" + bin_.path().string() + ":" + (path ? path : "/usr/bin:/bin")};
    ::setenv("TOLVANE_KEYCHAIN_SERVICE", ("tolvane-commands-" + std::to_string(::getpid())).c_str(), 1);
  }
  void TearDown() override { ::unsetenv("TOLVANE_KEYCHAIN_SERVICE"); }

  static test::PrivateKeyring* keyring_;
  test::TempFolder data_, bin_;
  test_support::FakeOAuth oauth_;
  std::vector<std::string> env_;
};

test::PrivateKeyring* AccountCommands::keyring_ = nullptr;

TEST_F(AccountCommands, SignInKeepsTheSessionInTheKeyringAndSignOutRevokesIt) {
  Ran signin = run({"signin"}, env_);
  ASSERT_EQ(signin.status, 0) << signin.err;
  EXPECT_TRUE(signin.err.starts_with("Opening the browser to sign in. If it doesn't open, visit:\n" + oauth_.base() +
                                     "/oauth/authorize?response_type=code&"))
      << signin.err;
  EXPECT_TRUE(signin.err.ends_with("\nSigned in.\n")) << signin.err;

  // Opened in the test's process on the same data folder the program was given, to see what the
  // program itself stored.
  secrets::KeyringStore keyring(data_.path());
  auto stored = keyring.get(auth::SESSION_ENTRY);
  // Two checks in one: the lookup worked, and it found an entry. An absent entry is a successful
  // lookup that holds nullopt, which is what the check after the forced sign-out expects.
  ASSERT_TRUE(stored && *stored);
  const auth::Saved saved = auth::Saved::parse(**stored);
  EXPECT_EQ(saved.refresh, oauth_.refresh_token());
  EXPECT_EQ(saved.access, oauth_.access_token());
  // Neither token is in the data folder or the output.
  if (fs::exists(data_.path())) {
    const std::string files = everything_in(data_.path());
    EXPECT_EQ(files.find(saved.refresh), std::string::npos);
    EXPECT_EQ(files.find(*saved.access), std::string::npos);
  }
  EXPECT_EQ(signin.err.find(saved.refresh), std::string::npos);

  // A change still waiting to be sent stops a plain sign-out.
  {
    // The inner scope ends the store's life before the program runs on the same folder. This
    // single highlight is the "1 changes" in the refusal below.
    auto store = study::StudyStore::open(data_.path() / "study.sqlite");
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->set_highlight({books::BookId(42), 3, 16}, records::HighlightColor::Green));
  }
  // The refusal must come before anything is undone: the session is still in the keyring and the
  // service has seen no revocation.
  Ran refused = run({"signout"}, env_);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "error: 1 changes haven't reached your library yet; run `tolvane sync --wait` first, or `tolvane "
            "signout --force` to lose them\n");
  EXPECT_TRUE(*keyring.get(auth::SESSION_ENTRY));
  EXPECT_TRUE(oauth_.revoked().empty());

  Ran forced = run({"signout", "--force"}, env_);
  ASSERT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(forced.err, "Signed out.\n");
  EXPECT_EQ(*keyring.get(auth::SESSION_ENTRY), std::nullopt);
  // Exactly one revocation is expected, for the refresh token; the access token is not sent
  // separately.
  EXPECT_EQ(oauth_.revoked(), std::vector<std::string>{saved.refresh});
}

TEST_F(AccountCommands, SignInWithoutAServiceSaysWhatToSet) {
  // Changes a copy by position; entry 1 is TOLVANE_CLERK_URL. An empty value counts as no service
  // at all.
  std::vector<std::string> env = env_;
  env[1] = "TOLVANE_CLERK_URL=";
  Ran ran = run({"signin"}, env);
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "error: no account service is configured; set TOLVANE_CLERK_URL to its address\n");
}

}  // namespace
}  // namespace tolvane::cli
