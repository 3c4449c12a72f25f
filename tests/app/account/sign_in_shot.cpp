// The real program with a sign-in service configured: the sign-in sheet in
// the small window while nobody is signed in, and the reader, with the
// account fetched from the API, once a session is in the keyring.

#include "tests/support/build_paths.h"
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/ui/png.h"
#include "core/auth/session.h"
#include "core/study/store.h"
#include "tests/support/fake_oauth.h"
#include "tests/support/keyring.h"
#include "tests/support/program_window.h"
#include "tests/support/wait.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

// Gives each test a home folder, a keyring service name and two fake servers, and env() hands
// their places to the real program. Nothing is stored in the keyring here, so a test that wants
// somebody signed in has to put a session there before it starts the program.
class SignInWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    test::shared_keyring();
    // The process id keeps two runs on one machine apart. Tests in one process share the folder's
    // name, so it is emptied here as well as in TearDown, in case an earlier run left it behind.
    home_ = fs::temp_directory_path() / ("tolvane-sign-in-" + std::to_string(::getpid()));
    fs::remove_all(home_);
    auto store = study::StudyStore::open(home_ / "study.sqlite");
    ASSERT_TRUE(store) << store.error().full();
    // Written before the program starts, so that it finds a reader already past onboarding.
    ASSERT_TRUE(store->set_setting("app", R"({"translation":"kjv","chapter":0,"verse":1,"onboarded":true})"));
    api_.server().Get("/v1/me", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"user":{"id":"user_1","email":"me@example.org"}})", "application/json");
    });
    api_.server().Delete("/v1/account", [this](const httplib::Request&, httplib::Response& res) {
      // Runs on the fake server's thread while the test waits on the count, hence the atomic.
      deleted_.fetch_add(1);
      res.status = 204;
    });
    // Started after the routes are in place, so that no request can meet a server that lacks them.
    api_.start();
    static int n = 0;
    // The counter gives each test in the process a name of its own, ending in -0, then -1, so a
    // session stored by one test is not found by the next.
    service_ = "tolvane-shot-" + std::to_string(::getpid()) + "-" + std::to_string(n++);
  }
  void TearDown() override { fs::remove_all(home_); }
  test::ProgramWindow::Env env() const {
    return {{"TOLVANE_CLERK_URL", oauth_.base()}, {"TOLVANE_API_URL", api_.base()}, {"TOLVANE_KEYCHAIN_SERVICE", service_}};
  }

  // Stores a signed-in session in the test's keyring.
  void store_session() {
    ::setenv("TOLVANE_KEYCHAIN_SERVICE", service_.c_str(), 1);
    secrets::KeyringStore keyring(home_);
    // An hour of life left lets the access token be used as it stands, without a refresh.
    const auth::Saved saved{"refresh-0", "access-0", test_support::unix_now() + 3600};
    ASSERT_TRUE(keyring.set(auth::SESSION_ENTRY, saved.to_json()));
    ::unsetenv("TOLVANE_KEYCHAIN_SERVICE");
  }

  fs::path home_;
  std::string service_;
  std::atomic<int> deleted_{0};
  test_support::FakeOAuth oauth_;
  test_support::FakeHttp api_;
};

TEST_F(SignInWindow, NobodySignedInSeesTheSheetInTheSmallWindow) {
  test::ProgramWindow program(home_, env());
  ASSERT_TRUE(program.started());
  // A window can be on screen before its contents are drawn, so the wait asks for colours and dark
  // pixels as well as the size.
  test::Shot shot = program.wait_for([](const test::Shot& s) {
    return s.image.width == 960 && s.image.height == 680 && s.colours >= 8 && s.dark_pixels > 300;
  });
  ASSERT_TRUE(program.found()) << "no window titled Tolvane appeared";
  (void)ui::write_png(std::string(TOLVANE_READER_SHOT_DIR) + "/sign-in.png", shot.image);
  // The same limits one at a time, so that a wait that ran out shows which of them was missed.
  EXPECT_EQ(shot.image.width, 960);
  EXPECT_EQ(shot.image.height, 680);
  EXPECT_GE(shot.colours, 8u) << "the window looks blank";
  EXPECT_GT(shot.dark_pixels, 300u) << "no text drawn";
  // With no session stored, nothing may be asked of the API.
  EXPECT_EQ(api_.count(), 0u);
  ASSERT_EQ(program.close(), 0);
}

TEST_F(SignInWindow, AStoredSessionOpensTheReaderAndFetchesTheAccount) {
  ::setenv("TOLVANE_KEYCHAIN_SERVICE", service_.c_str(), 1);
  secrets::KeyringStore keyring(home_);
  const auth::Saved saved{"refresh-0", "access-0", test_support::unix_now() + 3600};
  ASSERT_TRUE(keyring.set(auth::SESSION_ENTRY, saved.to_json()));
  ::unsetenv("TOLVANE_KEYCHAIN_SERVICE");

  test::ProgramWindow program(home_, env());
  ASSERT_TRUE(program.started());
  // Waits for the request too, because the account is fetched apart from the drawing and the
  // reader may show first.
  test::Shot shot = program.wait_for([&](const test::Shot& s) {
    return s.image.width > 960 && s.colours >= 8 && s.dark_pixels > 500 && api_.count() > 0;
  });
  ASSERT_TRUE(program.found()) << "no window titled Tolvane appeared";
  (void)ui::write_png(std::string(TOLVANE_READER_SHOT_DIR) + "/signed-in.png", shot.image);
  EXPECT_GT(shot.image.width, 960);
  EXPECT_GE(shot.colours, 8u) << "the window looks blank";
  EXPECT_GT(shot.dark_pixels, 500u) << "no text drawn";
  auto seen = api_.requests();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].target, "/v1/me");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer access-0");
  // The stored token is still good for an hour, so the token endpoint must not be called.
  EXPECT_EQ(oauth_.token_calls(), 0);
  ASSERT_EQ(program.close(), 0);
}

// The notice that the account was deleted is shown where the window goes
// after the deletion, the sign-in sheet, not to whoever signs in next.
TEST_F(SignInWindow, ADeletedAccountIsToldOnTheSignInSheet) {
  store_session();
  test::ProgramWindow program(home_, env());
  ASSERT_TRUE(program.started());
  (void)program.wait_for([&](const test::Shot& s) { return s.image.width > 960 && api_.count() > 0; });
  ASSERT_TRUE(program.found());
  // Finds a control by its label once the window has settled, then clicks it. On failure the
  // message lists the labels that are there, which tells a renamed button from a page that never
  // opened.
  auto click = [&](const char* label) {
    // Clicked where it rests, once what opened it has come to rest.
    (void)program.wait_for(test::Settled{});
    const auto control = program.wait_control(label);
    ASSERT_TRUE(control) << "no \"" << label << "\"; the window shows:" << [&] {
      std::string all;
      for (const test::Control& w : program.controls()) all += " [" + w.label + "]";
      return all;
    }();
    program.click(*control);
  };
  click("Keep on This Computer");  // the sync question comes first
  // Ctrl+comma brings up the settings, where the Account page is picked next.
  program.press(XK_comma, ControlMask);
  click("Account");
  click("Delete\u2026");
  test::reads_first();
  click("Delete Account");
  // The request arrives on another thread some time after the click, so the count is polled.
  ASSERT_TRUE(test_support::wait_until([&] { return deleted_.load() > 0; })) << "the account was not deleted";
  EXPECT_TRUE(program.wait_control("Your Tolvane account was deleted.")) << "the sign-in sheet does not say so";
  EXPECT_TRUE(program.wait_control("Sign In"));
  ASSERT_EQ(program.close(), 0);
}

}  // namespace
}  // namespace tolvane
