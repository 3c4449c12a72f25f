// The window's side of library sync over the loopback fake backend: the
// waiting sign-out and the sign-out anyway, the export and transcription
// replies, and the start-up probe's wait for the first sync.

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/account/account.h"
#include "core/json_tree.h"
#include "tests/app/shell/app_fixture.h"
#include "tests/support/fake_convex.h"
#include "tests/support/wait.h"

namespace tolvane::test {
namespace {

using namespace std::chrono_literals;
using test_support::FakeConvex;
using test_support::FakeLibrary;

struct Env {
  const char* name;
  Env(const char* n, const char* value) : name(n) { setenv(n, value, 1); }
  ~Env() { unsetenv(name); }
};

// A window signed in with a fixed token; with `consent` the sync tick
// starts an engine against the fake.
struct SyncFixture {
  std::shared_ptr<FakeLibrary> lib = std::make_shared<FakeLibrary>();
  FakeConvex server{lib};
  Env url{"TOLVANE_CONVEX_URL", server.url().c_str()};
  AppFixture f;

  // `wake` stands for the window loop's wake-up, which the engine's
  // change callback captures when it starts.
  explicit SyncFixture(bool consent, std::function<void()> wake = {}) {
    f.app->wake = std::move(wake);
    f.app->account->api = api::Api("http://127.0.0.1:9", std::make_shared<auth::StaticToken>(test_support::test_token("user-1")));
    if (consent) f.app->settings.library_consent = true;
    f.frames(2);
  }
  app::BibleApp& app() { return *f.app; }
  bool signed_in() { return app().account->api.has_value(); }
  // Frames until the engine reports the library in step with the fake.
  void settle() {
    ASSERT_TRUE(app().sync_handle);
    auto idle = app().sync_handle->wait_idle(20s);
    ASSERT_TRUE(idle) << idle.error().debug();
    f.frames(1);
  }
  // Frames until `done`, within a time limit (the engine runs on its own
  // thread; between frames the wait is on its status).
  template <class Done>
  bool frames_until(Done done) {
    return test_support::wait_until(done, [&] {
      if (app().sync_handle) (void)app().sync_handle->wait_idle(10ms);
      f.frames(1);
    });
  }
  std::string last_toast() { return app().toasts.empty() ? std::string() : app().toasts.back().text; }
};

const books::VerseRef JOHN_3_16{books::BookId(42), 3, 16};

// Three highlights waiting in the outbox.
void three_changes(app::BibleApp& app) {
  for (std::uint8_t v = 16; v <= 18; ++v)
    ASSERT_TRUE(app.store.set_highlight({books::BookId(42), 3, v}, records::HighlightColor::Blue));
  ASSERT_EQ(app.store.pending_changes(), 3u);
}

TEST(SyncDriving, ASignOutWaitsForTheChangesThenWipesAndSignsOut) {
  SyncFixture s(true);
  s.settle();
  s.server.silent = true;  // the first write is held back
  three_changes(s.app());
  s.f.dispatch(actions::Action::SignOut{});
  s.f.frames(3);
  ASSERT_TRUE(s.app().account->sign_out_pending);
  EXPECT_EQ(*s.app().account->sign_out_pending, 3u) << "the account page shows what still waits";
  EXPECT_TRUE(s.signed_in());
  EXPECT_TRUE(s.app().store.highlight(JOHN_3_16));

  s.server.silent = false;
  s.server.kill_all();  // the held write is sent again on the next link
  ASSERT_TRUE(s.frames_until([&] { return !s.signed_in(); }));
  EXPECT_FALSE(s.app().account->sign_out_pending);
  EXPECT_FALSE(s.app().sync_handle);
  EXPECT_FALSE(s.app().store.highlight(JOHN_3_16)) << "the library was cleared from this computer";
  std::lock_guard lock(s.lib->mutex);
  EXPECT_TRUE(s.lib->records.contains("highlight:42003018")) << "every change reached the library first";
}

// Without an engine nothing sends what waits, so a sign-out waits for it;
// with nothing waiting it wipes at once. Sign Out Anyway never waits.
TEST(SyncDriving, ASignOutWithoutAnEngineWipesOnlyWhenNothingWaits) {
  struct Case {
    const char* name;
    bool pending;
    actions::Action action;
    bool wiped;
  };
  const std::vector<Case> cases = {
      {"nothing waits", false, actions::Action::SignOut{}, true},
      {"changes wait", true, actions::Action::SignOut{}, false},
      {"sign out anyway", true, actions::Action::ClearLibraryFromMac{}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SyncFixture s(false);
    ASSERT_FALSE(s.app().sync_handle);
    three_changes(s.app());
    if (!c.pending) {
      ASSERT_TRUE(s.app().store.connection().exec("DELETE FROM outbox"));
    }
    s.f.dispatch(c.action);
    s.f.frames(3);
    EXPECT_EQ(s.signed_in(), !c.wiped);
    EXPECT_EQ(s.app().store.highlight(JOHN_3_16).has_value(), !c.wiped);
    if (!c.wiped) {
      ASSERT_TRUE(s.app().account->sign_out_pending);
      EXPECT_EQ(*s.app().account->sign_out_pending, 3u);
    }
  }
}

TEST(SyncDriving, ClearingTheLibraryStopsTheEngineAndClosesTheOpenItem) {
  SyncFixture s(true);
  s.settle();
  auto uid = s.app().store.save_note_item("kept here", {{JOHN_3_16, JOHN_3_16}});
  ASSERT_TRUE(uid);
  s.f.dispatch(actions::Action::OpenItem{*uid, std::nullopt, std::nullopt});
  ASSERT_TRUE(s.app().pages.library.open_item);
  s.app().sync_error = "an earlier failure";
  s.f.dispatch(actions::Action::ClearLibraryFromMac{});
  EXPECT_FALSE(s.app().sync_handle);
  EXPECT_FALSE(s.app().sync_error);
  EXPECT_FALSE(s.app().pages.library.open_item);
  EXPECT_FALSE(s.signed_in());
  auto items = s.app().store.items();
  ASSERT_TRUE(items);
  EXPECT_TRUE(items->empty());
  EXPECT_EQ(s.app().store.pending_changes(), 0u);
}

// What each answer to the export and the transcription request shows.
TEST(SyncDriving, CallRepliesBecomeToasts) {
  struct Case {
    const char* name;
    bool transcribe;
    std::optional<json::Ordered> answer;  // none: refused
    std::string toast;
    std::string opened;
  };
  const std::vector<Case> cases = {
      {"export link", false, json::Ordered{{"url", "https://files.example/export.zip"}}, "Your library is downloading",
       "https://files.example/export.zip"},
      {"export without a link", false, json::Ordered::object(), "Couldn't export your library", ""},
      {"export link that is a number", false, json::Ordered{{"url", 7}}, "Couldn't export your library", ""},
      {"export link to a local file", false, json::Ordered{{"url", "file:///etc/passwd"}},
       "Couldn't export your library", ""},
      {"export refused", false, std::nullopt, "Couldn't export your library: no export today", ""},
      {"transcription started", true, json::Ordered(nullptr), "Transcribing in the cloud", ""},
      {"transcription refused", true, std::nullopt, "Couldn't transcribe it now: no export today", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SyncFixture s(true);
    s.settle();
    const char* name = c.transcribe ? "library/sermons:transcribeNow" : "library/export:start";
    s.lib->override_call = [&](std::string_view udf, const json::Ordered&) -> std::optional<sync::CallResult> {
      if (udf != name) return std::nullopt;
      if (!c.answer) return std::unexpected(sync::CallError::refused("no export today"));
      return test_support::to_value(*c.answer);
    };
    std::vector<std::string> opened;
    s.app().url_opener = [&](std::string_view url) { opened.emplace_back(url); };
    if (c.transcribe)
      s.app().transcribe_now("rec-1");
    else
      s.f.dispatch(actions::Action::ExportLibrary{});
    ASSERT_TRUE(s.frames_until([&] { return !s.app().export_reply && !s.app().transcription; }));
    EXPECT_EQ(s.last_toast(), c.toast);
    EXPECT_EQ(opened, c.opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.opened});
  }
}

TEST(SyncDriving, AReplyLostWithTheEngineSaysSyncStopped) {
  SyncFixture s(true);
  s.settle();
  s.server.silent = true;
  s.f.dispatch(actions::Action::ExportLibrary{});
  s.f.frames(2);
  ASSERT_TRUE(s.app().export_reply) << "still waiting";
  s.app().settings.library_consent = false;
  s.f.frames(2);
  EXPECT_FALSE(s.app().sync_handle);
  EXPECT_FALSE(s.app().export_reply);
  EXPECT_EQ(s.last_toast(), "Couldn't export your library: sync stopped");
}

TEST(SyncDriving, ExportNeedsARunningEngine) {
  SyncFixture s(false);
  s.f.dispatch(actions::Action::ExportLibrary{});
  EXPECT_EQ(s.last_toast(), "Sign in to export your library");
  EXPECT_FALSE(s.app().export_reply);
}

// Minimised, the window still takes in another device's change: `logic`
// runs the sync tick, the caches reload and the window asks to be redrawn
// (the loop wakes for it every 250 ms) until a frame shows it.
TEST(SyncDriving, AHiddenWindowTakesInRemoteChanges) {
  SyncFixture s(true);
  s.settle();
  s.f.viewport.minimised = true;
  EXPECT_FALSE(s.app().hidden_redraw);
  s.lib->put(FakeLibrary::verse_key("highlight", 42'003'016),
             {{"type", "highlight"}, {"uid", "remote"}, {"seq", 0}, {"verse", 42'003'016}, {"color", "green"}});
  const auto limit = std::chrono::steady_clock::now() + 20s;
  while (!s.app().store.highlight(JOHN_3_16) && std::chrono::steady_clock::now() < limit) {
    (void)s.app().sync_handle->wait_idle(10ms);
    s.app().logic(s.f.viewport, s.f.h.interaction());
  }
  ASSERT_TRUE(s.app().store.highlight(JOHN_3_16)) << "the change reached the hidden window's caches";
  EXPECT_TRUE(s.app().hidden_redraw);
  const auto due = s.app().deadlines.deadline("hidden");
  ASSERT_TRUE(due);
  EXPECT_NEAR(*due - s.f.h.interaction().clock().now(), 0.25, 1e-9);

  // Shown again, one frame draws it and the redraws stop.
  s.f.viewport.minimised = false;
  s.f.frames(1);
  EXPECT_FALSE(s.app().hidden_redraw);
}

// The engine retries and sends on its own thread, at its own times; the
// window draws no time of it, only the status it publishes, and each change
// of that wakes the loop without a frame or any input in between.
TEST(SyncDriving, TheEnginesStatusChangesWakeTheWindow) {
  auto wakes = std::make_shared<std::atomic<int>>(0);
  SyncFixture s(true, [wakes] { wakes->fetch_add(1); });
  s.settle();
  const int before = wakes->load();
  ASSERT_TRUE(s.app().store.set_highlight(JOHN_3_16, records::HighlightColor::Blue));
  // The change leaves for the fake and the status it passes through wakes
  // the loop; no frame is drawn meanwhile.
  auto arrived = [&] {
    std::lock_guard lock(s.lib->mutex);
    return s.lib->records.contains(FakeLibrary::verse_key("highlight", 42'003'016));
  };
  EXPECT_TRUE(test_support::wait_until([&] { return arrived() && wakes->load() > before; }));
  auto idle = s.app().sync_handle->wait_idle(20s);
  EXPECT_TRUE(idle) << idle.error().debug();
}

// The start-up line at the end of frame 2, then, signed in with sync
// agreed, the first sync's line once the engine reports Synced.
TEST(SyncDriving, TheStartUpProbeWaitsForTheFirstSync) {
  auto lib = std::make_shared<FakeLibrary>();
  for (int v = 1; v <= 20; ++v)
    lib->put(FakeLibrary::verse_key("highlight", 42'003'000 + v),
             {{"type", "highlight"}, {"uid", "h" + std::to_string(v)}, {"seq", 0}, {"verse", 42'003'000 + v},
              {"color", "green"}});
  FakeConvex server(lib);
  Env url("TOLVANE_CONVEX_URL", server.url().c_str());
  AppFixture f;
  f.app->account->api = api::Api("http://127.0.0.1:9", std::make_shared<auth::StaticToken>(test_support::test_token("user-1")));
  f.app->settings.library_consent = true;
  f.app->startup_probe = true;
  testing::internal::CaptureStdout();
  f.frames(2);
  EXPECT_FALSE(f.viewport.closed) << "the wait for the first sync goes on";
  ASSERT_TRUE(f.app->sync_probe_since);
  ASSERT_TRUE(f.app->sync_handle);
  (void)f.app->sync_handle->wait_idle(20s);
  f.frames(1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(f.viewport.closed);
  EXPECT_FALSE(f.app->sync_probe_since);
  const auto lines = out.find('\n');
  ASSERT_NE(lines, std::string::npos) << out;
  EXPECT_TRUE(out.starts_with("{\"init_ms\":")) << out;
  const std::string second = out.substr(lines + 1);
  EXPECT_TRUE(second.starts_with("{\"sync_ms\":")) << out;
  EXPECT_TRUE(second.ends_with(",\"cursor\":20}\n")) << out;
}

}  // namespace
}  // namespace tolvane::test
