/*
 * Checks the host text that provider_text gives for an online entry, both with the service's base
 * address replaced through the environment and without. Every case adds its entry to a fresh
 * library in a temporary folder and looks it up again by id.
 */
#include "app/shell/offline_online.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include "core/library/library.h"
#include "core/online/esv.h"
#include "core/online/nlt.h"
#include "core/secrets/store.h"
#include "tests/core/study/study_support.h"

namespace tolvane::offline::online_seam {
namespace {

using online::ProviderKind;

// The offline notice names where the requests really go: an address from
// the environment replaces the service's own.
TEST(OfflineOnline, TheNoticeNamesTheHostRequestsGoTo) {
  struct Case {
    const char* env;
    const char* value;  // nullptr: unset
    ProviderKind kind;
    const char* host;
  } cases[] = {
      {online::esv::BASE_ENV, "http://127.0.0.1:8089/", {ProviderKind::Esv{}}, "127.0.0.1:8089"},
      {online::esv::BASE_ENV, nullptr, {ProviderKind::Esv{}}, "api.esv.org"},
      {online::nlt::BASE_ENV, "https://nlt.example.net/base", {ProviderKind::Nlt{}}, "nlt.example.net"},
      {online::nlt::BASE_ENV, nullptr, {ProviderKind::Nlt{}}, "api.nlt.to"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    // A null value clears the variable, so an address already set where the tests run can't reach
    // the default-host cases.
    if (c.value)
      ::setenv(c.env, c.value, 1);
    else
      ::unsetenv(c.env);
    test::TempFolder dir;
    auto lib = library::Library::open(dir.path(), library::no_change(), std::make_shared<secrets::MemoryStore>());
    ASSERT_TRUE(lib.add_online({"x", "X", c.kind, "X", ""}));
    library::SharedEntry entry = lib.get("x");
    ASSERT_TRUE(entry);
    EXPECT_EQ(provider_text(*entry), c.host);
    ::unsetenv(c.env);
  }
}

}  // namespace
}  // namespace tolvane::offline::online_seam
