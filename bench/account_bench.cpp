// The account's costs: a keyring read on a private keyring, a whole browser
// sign-in against a fake service (bind, scripted browser, exchange, keyring
// write), an API call with a warm token, and one frame of the sign-in sheet.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/account/account.h"
#include "app/account/sign_in.h"
#include "core/api/api.h"
#include "core/auth/session.h"
#include "core/secrets/store.h"
#include "tests/core/study/study_support.h"
#include "tests/support/fake_oauth.h"
#include "tests/support/keyring.h"
#include "tests/support/ui_harness.h"

namespace {

using namespace tolvane;

// The private keyring of the benchmarks that need one.
void keyring() {
  test::shared_keyring();
  ::setenv("TOLVANE_KEYCHAIN_SERVICE", "tolvane-bench", 1);
}

void BM_SecretStoreGet(benchmark::State& state) {
  keyring();
  // Declared before the store so that it is destroyed after it.
  test::TempFolder dir;
  secrets::KeyringStore store(dir.path());
  // The write stays outside the timing; if it fails, the skip set here keeps the loop from running
  // at all.
  if (!store.set("esv-api-key", "bench-key")) state.SkipWithError("keyring write failed");
  for (auto _ : state) {
    auto value = store.get("esv-api-key");
    // Keeps the compiler from dropping a read whose result nothing uses.
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_SecretStoreGet)->Unit(benchmark::kMillisecond);

// The service, store and scripted browser are made once, untimed. Each pass is a full sign-in
// against that same store, so passes after the first meet whatever the earlier ones left in it.
void BM_SignInFake(benchmark::State& state) {
  keyring();
  test::TempFolder dir;
  test_support::FakeOAuth oauth;
  auto store = std::make_shared<secrets::KeyringStore>(dir.path());
  const auth::OAuthConfig config{oauth.base(), "bench"};
  auto browser = oauth.browser();
  for (auto _ : state) {
    auto session = auth::OAuthSession::sign_in(config, store, browser);
    if (!session) state.SkipWithError(session.error().full().c_str());
  }
}
BENCHMARK(BM_SignInFake)->Unit(benchmark::kMillisecond);

void BM_ApiMe(benchmark::State& state) {
  test_support::FakeHttp fake;
  // The route is in place before the server starts, and its fixed reply keeps the handler's own
  // share of the measured time small.
  fake.server().Get("/v1/me", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"user":{"id":"user_1","email":"me@example.org"}})", "application/json");
  });
  fake.start();
  api::Api client(fake.base(), std::make_shared<auth::StaticToken>("warm"));
  for (auto _ : state) {
    auto me = client.me();
    if (!me) state.SkipWithError(me.error().message().c_str());
    benchmark::DoNotOptimize(me);
  }
}
BENCHMARK(BM_ApiMe)->Unit(benchmark::kMillisecond);

void BM_SignInSheetFrame(benchmark::State& state) {
  test::UiHarness h(test::UiOptions{{960, 680}});
  // A memory store stands in for the keyring, so this benchmark has no need to call keyring()
  // first.
  account::Account account(std::make_shared<secrets::MemoryStore>(), std::nullopt, nullptr);
  // Set once before the loop, so the sheet is handed an account that carries a failure message
  // from the first frame.
  account.message = "Couldn't sign in: sign-in timed out";
  std::vector<actions::Action> acts;
  for (auto _ : state) {
    h.frame([&](test::UiFrame& f) { sign_in::SignIn::show(f.ui, account, acts, std::nullopt); });
    // Polled inside the loop, so the measured time covers the account's poll as well as the frame.
    account.poll(&h.interaction());
  }
}
BENCHMARK(BM_SignInSheetFrame)->Unit(benchmark::kMillisecond);

}  // namespace
