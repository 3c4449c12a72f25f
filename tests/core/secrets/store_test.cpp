/*
 * Runs the keyring store against a test keyring and compares its effect with what secret-tool
 * sees. The fixture's tests share one keyring and stay apart through a service name passed in
 * TOLVANE_KEYCHAIN_SERVICE. Other tests lock the keyring or hide the bus: get then reads as
 * absent, while lookup, set and remove fail. The rest covers the file lock in the data folder and
 * which store open chooses.
 */
#include "core/secrets/store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "tests/core/study/study_support.h"
#include "tests/support/keyring.h"
#include "tests/support/refused_threads.h"

namespace tolvane::secrets {
namespace {

namespace fs = std::filesystem;

class Keyring : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { keyring_ = &test::shared_keyring(); }
  void SetUp() override {
    // A service of its own, so that tests never see each other's items.
    static std::atomic<int> n{0};
    service_ = "tolvane-test-" + std::to_string(::getpid()) + "-" + std::to_string(n++);
    ::setenv("TOLVANE_KEYCHAIN_SERVICE", service_.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("TOLVANE_KEYCHAIN_SERVICE"); }

  // How many items secret-tool sees for (service, account).
  int count(const std::string& service, const std::string& account) const {
    auto run = keyring_->run({"secret-tool", "search", "--all", "service", service, "account", account});
    int n = 0;
    // An item starts with its path in brackets at the beginning of a line. The loop finds those
    // after a newline, and the check below adds the one at the very start of the output: two items
    // give 1 + 1.
    for (std::size_t at = 0; (at = run.output.find("\n[/", at)) != std::string::npos; ++at) ++n;
    if (run.output.starts_with("[/")) ++n;
    return n;
  }

  static test::PrivateKeyring* keyring_;
  std::string service_;
  test::TempFolder dir_;
};

test::PrivateKeyring* Keyring::keyring_ = nullptr;

// Turns an error into a test failure and an empty result, so callers can compare with a plain
// value or nullopt.
std::optional<std::string> get(SecretStore& store, std::string_view name) {
  auto value = store.get(name);
  EXPECT_TRUE(value) << value.error().full();
  return value ? *value : std::nullopt;
}

TEST_F(Keyring, StoresReplacesAndRemoves) {
  KeyringStore store(dir_.path());
  EXPECT_EQ(get(store, "esv-api-key"), std::nullopt);
  // Removing what was never stored succeeds.
  ASSERT_TRUE(store.remove("esv-api-key"));

  ASSERT_TRUE(store.set("esv-api-key", "first"));
  EXPECT_EQ(get(store, "esv-api-key"), "first");
  ASSERT_TRUE(store.set("esv-api-key", "second · ünïcode"));
  EXPECT_EQ(get(store, "esv-api-key"), "second · ünïcode");
  EXPECT_EQ(count(service_, "esv-api-key"), 1);
  EXPECT_EQ(get(store, "nlt-api-key"), std::nullopt);

  // Another store of the same service sees the same item.
  KeyringStore other(dir_.path() / "elsewhere");
  EXPECT_EQ(get(other, "esv-api-key"), "second · ünïcode");

  ASSERT_TRUE(store.remove("esv-api-key"));
  EXPECT_EQ(get(store, "esv-api-key"), std::nullopt);
  EXPECT_EQ(count(service_, "esv-api-key"), 0);
  // Nothing of it reached the data folder.
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

TEST_F(Keyring, ARefusedDeadlineThreadFailsTheCallWithItsReason) {
  KeyringStore store(dir_.path());
  {
    // Threads are refused only inside this block. The same store has to work after it, so a failed
    // call must not leave it unusable.
    test::RefusedThreads refused;
    auto set = store.set("esv-api-key", "kept");
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().full(), "starting the thread keyring-limit: Resource temporarily unavailable");
  }
  ASSERT_TRUE(store.set("esv-api-key", "kept"));
  EXPECT_EQ(get(store, "esv-api-key"), "kept");
  ASSERT_TRUE(store.remove("esv-api-key"));
}

TEST_F(Keyring, ServiceNameIsTakenAsSetEvenWhenEmpty) {
  KeyringStore store(dir_.path());
  ::setenv("TOLVANE_KEYCHAIN_SERVICE", "", 1);
  // The store was built under the old service name yet writes under the new one, so the name is
  // looked up at each call.
  ASSERT_TRUE(store.set("dev-clerk-token", "empty-service"));
  EXPECT_EQ(count("", "dev-clerk-token"), 1);
  ::unsetenv("TOLVANE_KEYCHAIN_SERVICE");
  EXPECT_EQ(service_name(), "tolvane");
  EXPECT_EQ(get(store, "dev-clerk-token"), std::nullopt);
  ::setenv("TOLVANE_KEYCHAIN_SERVICE", "", 1);
  EXPECT_EQ(get(store, "dev-clerk-token"), "empty-service");
  // This item lies outside the test's own service, in a keyring other tests share, so it has to be
  // removed here.
  ASSERT_TRUE(store.remove("dev-clerk-token"));
}

TEST_F(Keyring, FindsAndReplacesItemsStoredBySecretTool) {
  auto stored = keyring_->run(
      {"secret-tool", "store", "--label=ESV key", "service", service_, "account", "esv-api-key"}, "typed-by-hand");
  ASSERT_EQ(stored.status, 0);
  KeyringStore store(dir_.path());
  EXPECT_EQ(get(store, "esv-api-key"), "typed-by-hand");

  // set must match on service and account and replace the item made by hand instead of adding a
  // second.
  ASSERT_TRUE(store.set("esv-api-key", "replaced"));
  EXPECT_EQ(count(service_, "esv-api-key"), 1);
  auto looked_up = keyring_->run({"secret-tool", "lookup", "service", service_, "account", "esv-api-key"});
  EXPECT_EQ(looked_up.output, "replaced");

  // Bytes that are not UTF-8 read as nothing stored.
  ASSERT_EQ(keyring_->run({"secret-tool", "store", "--label=x", "service", service_, "account", "bad"}, "\xff\xfe")
                .status,
            0);
  EXPECT_EQ(get(store, "bad"), std::nullopt);
}

// A locked keyring cannot be unlocked again without a prompt, so this runs
// in a child process with a keyring of its own.
TEST_F(Keyring, ALockedKeyringReadsAsAbsentAndRefusesWrites) {
  // The threadsafe style starts the test program anew for the child and runs this test there from
  // the beginning, SetUp included.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Each step has its own exit code, so a failure tells which one broke. get shows the locked
  // keyring as nothing stored; lookup is what tells it from an absent item.
  auto check = [&] {
    if (keyring_->run({"secret-tool", "store", "--label=x", "service", service_, "account", "clerk-refresh-token"},
                      "kept")
            .status != 0)
      return 2;
    if (!keyring_->relock()) return 3;
    KeyringStore store(dir_.path());
    if (*store.get("clerk-refresh-token")) return 4;
    auto looked = store.lookup("clerk-refresh-token");
    if (looked || looked.error().full() != "the keyring is locked") return 5;
    auto set = store.set("clerk-refresh-token", "new");
    if (set || set.error().full() != "the keyring is locked") return 6;
    auto removed = store.remove("clerk-refresh-token");
    if (removed || removed.error().full() != "the keyring is locked") return 7;
    return 0;
  };
  EXPECT_EXIT(std::exit(check()), ::testing::ExitedWithCode(0), "");
}

TEST(KeyringWithoutBus, ReadsAsAbsentAndFailsWrites) {
  test::TempFolder dir;
  // Copies the value, since a later setenv may invalidate the pointer from getenv, and keeps unset
  // apart from empty.
  auto saved = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  // Both variables matter: without an address, D-Bus clients can fall back to a socket in
  // XDG_RUNTIME_DIR, so that is pointed at a folder without one.
  const auto address = saved("DBUS_SESSION_BUS_ADDRESS"), runtime = saved("XDG_RUNTIME_DIR");
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);

  KeyringStore store(dir.path());
  EXPECT_EQ(get(store, "esv-api-key"), std::nullopt);
  auto looked = store.lookup("esv-api-key");
  ASSERT_FALSE(looked);
  EXPECT_EQ(looked.error().full(), "no D-Bus session bus");
  auto set = store.set("esv-api-key", "x");
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().full(), "no D-Bus session bus");
  EXPECT_FALSE(store.remove("esv-api-key"));

  for (auto [name, value] : {std::pair{"DBUS_SESSION_BUS_ADDRESS", address}, std::pair{"XDG_RUNTIME_DIR", runtime}}) {
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
}

// Whether another open file description can take the lock right now.
bool lock_is_free(const fs::path& file) {
  // flock belongs to the open file description, so a fresh open competes with a lock even within
  // one process. LOCK_NB answers at once, and closing drops a lock the probe gained. A missing
  // file counts as free.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

// The descriptor of `file` among ours, or -1.
int descriptor_of(const fs::path& file) {
  // An entry here is a link named after the descriptor number and pointing to the open file.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(entry.path(), ec) == file) return std::stoi(entry.path().filename().string());
  }
  return -1;
}

TEST(SecretLock, CreatesTheFolderAndHoldsAnExclusiveLockUntilDropped) {
  test::TempFolder dir;
  const fs::path folder = dir.path() / "not" / "yet";
  const fs::path file = folder / "secrets.lock";
  KeyringStore store(folder);
  {
    auto lock = store.lock();
    ASSERT_TRUE(lock) << lock.error().full();
    EXPECT_TRUE(lock->held());
    EXPECT_TRUE(fs::exists(file));
    EXPECT_FALSE(fs::exists(folder / "secrets.json"));
    EXPECT_FALSE(lock_is_free(file));
    // A child process (the browser, say) must not inherit it.
    int fd = descriptor_of(file);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);

    // Ownership moves with the lock: it stays held here, and the end of the block releases it.
    secrets::Lock moved = std::move(*lock);
    EXPECT_FALSE(lock_is_free(file));
  }
  EXPECT_TRUE(lock_is_free(file));

  // A memory store without a folder excludes its own callers.
  MemoryStore memory;
  auto first = memory.lock();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->held());
}

TEST(SecretLock, FailsWhenTheFolderCannotBeMade) {
  test::TempFolder dir;
  // A plain file stands where a folder is needed, which fails even for root, unlike a missing
  // permission.
  std::ofstream(dir.path() / "file") << "x";
  KeyringStore store(dir.path() / "file" / "sub");
  EXPECT_FALSE(store.lock());
}

TEST(SecretStoreOpen, AnUnattendedRunKeepsSecretsInMemory) {
  test::TempFolder dir;
  ::setenv("TOLVANE_OFFSCREEN", "1", 1);
  // open reads the variable when called, so clearing it lets the next call choose the keyring.
  auto unattended = open(dir.path());
  ::unsetenv("TOLVANE_OFFSCREEN");
  EXPECT_NE(dynamic_cast<MemoryStore*>(unattended.get()), nullptr);
  EXPECT_NE(dynamic_cast<KeyringStore*>(open(dir.path()).get()), nullptr);
}

}  // namespace
}  // namespace tolvane::secrets
