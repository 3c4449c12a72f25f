/*
 * Tests how the data folder is picked from the environment and how an error chain is written out.
 * Each folder case sets its variables through a guard made inside the loop, so the old values are
 * back before the next case starts.
 */
#include "app/run.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tolvane::app {
namespace {

// Sets or clears environment variables for one test and puts them back.
class Env {
 public:
  void set(const char* name, const char* value) {
    remember(name);
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~Env() {
    for (auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  void remember(const char* name) {
    // Only the value from before the first change counts; a second set of the same name must not
    // save the test's own value.
    for (auto& [n, v] : saved_) {
      if (n == name) return;
    }
    const char* old = std::getenv(name);
    // An empty optional records that the variable was unset, which differs from set but empty.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(DataDir, Choices) {
  struct Case {
    const char* tolvane_home;
    const char* xdg_data_home;
    const char* home;
    std::string want;
  };
  // XDG_DATA_HOME counts only when absolute: "relative" and "" both fall back to .local/share
  // under HOME.
  const Case cases[] = {
      {"", "/xdg", "/home/a", ""},  // taken unchanged, even empty
      {" rel/../x ", "/xdg", "/home/a", " rel/../x "},
      {nullptr, "/xdg", "/home/a", "/xdg/tolvane"},
      {nullptr, "", "/home/a", "/home/a/.local/share/tolvane"},
      {nullptr, "relative", "/home/a", "/home/a/.local/share/tolvane"},
      {nullptr, nullptr, "/home/a", "/home/a/.local/share/tolvane"},
  };
  for (const Case& c : cases) {
    Env env;
    env.set("TOLVANE_HOME", c.tolvane_home);
    env.set("XDG_DATA_HOME", c.xdg_data_home);
    env.set("HOME", c.home);
    EXPECT_EQ(data_dir().string(), c.want) << (c.tolvane_home ? c.tolvane_home : "-") << " "
                                          << (c.xdg_data_home ? c.xdg_data_home : "-");
  }
}

TEST(DebugForm, ListsCauses) {
  EXPECT_EQ(debug_form(Error("plain")), "plain");
  // The last context becomes the headline; the causes are numbered from 0 going inwards.
  Error e = Error("inner").context("middle").context("outer");
  EXPECT_EQ(debug_form(e), "outer\n\nCaused by:\n    0: middle\n    1: inner");
}

}  // namespace
}  // namespace tolvane::app
