// The recording details sheet: what it shows of a manifest, its geometry,
// its outcomes, and what the window does with them (saving, the home
// church, "Transcribe Now" through the sync engine).

#include "app/sheets/details_sheet.h"

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/auth/token_source.h"
#include "core/json_tree.h"
#include "core/recording/manifest.h"
#include "core/study/items.h"
#include "core/sync/handle.h"
#include "tests/app/shell/app_fixture.h"
#include "tests/support/fake_sync.h"
#include "tests/support/ui_harness.h"
#include "tests/support/wait.h"

namespace tolvane::details_sheet {
namespace {

namespace fs = std::filesystem;
using K = Outcome::Kind;
using recording::Source;

// One id serves as the recording's folder name, the library item's uid and the key of its held
// details, which is how the tests tie the three together.
constexpr const char* ID = "0d6f1a2e-8b7c-4c3d-9e5f-1a2b3c4d5e6f";

// Builds a one-chunk manifest of the given length. The end time drops the fraction of a second, so
// 72'345 ms ends 72 s after the start. A length of 0 leaves the chunk list empty, which gives a
// recording with no audio.
recording::Manifest manifest(Source source, std::uint64_t ms, recording::Details details = {}) {
  recording::Manifest m;
  m.id = ID;
  m.source = source;
  m.started_at = 1'740'916'800;  // Mar 2, 2025, 12:00 UTC
  m.ended_at = m.started_at + static_cast<std::int64_t>(ms / 1'000);
  m.recorded_on = "2025-03-02";
  if (ms) m.chunks.push_back({0, "chunk-0000.wav", 0, ms});
  m.details = std::move(details);
  return m;
}

// Puts the manifest where the sheet and the window look for it, under recordings/<id>. A failed
// ASSERT returns from this helper only; the calling test is marked failed but runs on.
void write(const fs::path& data, const recording::Manifest& m) {
  const fs::path dir = data / "recordings" / m.id;
  fs::create_directories(dir);
  ASSERT_TRUE(recording::write_recording_manifest(dir, m));
}

// Looks up a widget that should be there. A missing one fails the test and yields an empty record,
// so callers can read its fields without a null check.
const ui::WidgetRecord& widget(const test::UiHarness& h, std::string_view id) {
  const ui::WidgetRecord* w = h.find(ui::Id(id));
  EXPECT_NE(w, nullptr) << id;
  // Static, because the function returns a reference to it that has to outlive the call.
  static const ui::WidgetRecord none{};
  return w ? *w : none;
}

// One sheet in the harness, with the inputs a frame takes.
struct Sheet {
  test::UiHarness h;
  DetailsSheet sheet;
  std::optional<records::ItemStatus> status;
  bool starting = false;

  explicit Sheet(DetailsSheet s) : sheet(std::move(s)) {}
  // Runs one frame and hands back what the sheet decided in it. Input queued by click(), type() or
  // press_key() takes effect in the next call, so tests act first and then read the outcome.
  Outcome frame() {
    return h.frame([&](test::UiFrame& f) { return sheet.show(f.ui, f.screen, f.palette, status, starting); });
  }
  void click(std::string_view id) { h.click(widget(h, id).rect.center()); }
  std::string label(std::string_view id) { return widget(h, id).label; }
};

TEST(DetailsSheet, BuildsItsTextsFromTheManifest) {
  struct Case {
    const char* name;
    recording::Manifest m;
    std::optional<std::string> home;
    const char* summary;
    const char* from;
    bool mine;
  };
  // A microphone recording with no From of its own takes the home church, spaces included, and is
  // ticked. Computer audio in the same position stays blank and unticked. A From that is already
  // set is kept, and the tick depends on whether it matches the home church regardless of case.
  // Lengths drop the fraction: 3'723'400 ms is 3'723 s, shown as 1:02:03.
  const Case cases[] = {
      {"microphone, home church", manifest(Source::Microphone, 72'345), " grace chapel ",
       "Mar 2, 2025 \u00B7 1:12 \u00B7 Recorded with the microphone", " grace chapel ", true},
      {"computer audio, app", manifest(Source::SystemAudio, 3'723'400, {{}, {}, {}, "Zoom"}), "Grace Chapel",
       "Mar 2, 2025 \u00B7 1:02:03 \u00B7 Played on this computer, in Zoom", "", false},
      {"computer audio", manifest(Source::SystemAudio, 0), std::nullopt,
       "Mar 2, 2025 \u00B7 0:00 \u00B7 Played on this computer", "", false},
      {"file, other church", manifest(Source::File, 1'000, {{}, {}, "St Mark's", {}}), "Grace Chapel",
       "Mar 2, 2025 \u00B7 0:01 \u00B7 Imported from a file", "St Mark's", false},
      {"its own from is the church", manifest(Source::Microphone, 1'000, {{}, {}, "GRACE chapel", {}}),
       "Grace Chapel", "Mar 2, 2025 \u00B7 0:01 \u00B7 Recorded with the microphone", "GRACE chapel", true},
  };
  test::TempFolder dir;
  for (const Case& c : cases) {
    DetailsSheet s(dir.path(), c.m, c.home);
    EXPECT_EQ(s.summary, c.summary) << c.name;
    EXPECT_EQ(s.from, c.from) << c.name;
    EXPECT_EQ(s.mine, c.mine) << c.name;
    // Without a transcript the placeholder falls back to the word Sermon and the recording date.
    EXPECT_EQ(s.placeholder, "Sermon \u00B7 Mar 2, 2025") << c.name;
    EXPECT_EQ(s.app, c.m.details.app) << c.name;
  }
  // With a transcript the placeholder names its passage, even when a title
  // was typed.
  auto m = manifest(Source::Microphone, 1'000, {"Typed", "Pastor Lee", {}, {}});
  // This has to come before the transcript is written, since it creates the folder and an ofstream
  // doesn't make directories.
  write(dir.path(), m);
  records::Transcript t;
  t.segments = {{0, 1'000, {}, "Turn to Romans 8."}, {1'000, 2'000, {}, "Romans 8 says so."}};
  // The stream is a temporary, so the file is flushed and closed by the end of the statement,
  // before the sheet below is built and reads it.
  std::ofstream(dir.path() / "recordings" / ID / "transcript.json") << t.to_json();
  DetailsSheet s(dir.path(), m, std::nullopt);
  EXPECT_EQ(s.placeholder, "Romans 8 \u00B7 Mar 2, 2025");
  EXPECT_EQ(s.title, "Typed");
  EXPECT_EQ(s.speaker, "Pastor Lee");
}

TEST(DetailsSheet, StatusFollowsTheLibraryItem) {
  using S = records::ItemStatus;
  struct Case {
    std::optional<S> status;
    bool starting;
    const char* text;
    bool button;
  };
  // Waiting is the one status that offers the button, and it loses it again while a request is
  // starting. Review reads the same as Processing. No status at all means that the library has no
  // item for the recording yet.
  const Case cases[] = {
      {std::nullopt, false, "Only on this computer until your library syncs.", false},
      {S::Recording, false, "Recording.", false},
      {S::Uploading, false, "Uploading to your library\u2026", false},
      {S::Waiting, false, "Waiting to be transcribed.", true},
      {S::Waiting, true, "Starting\u2026", false},
      {S::Processing, false, "Transcribing\u2026", false},
      {S::Review, false, "Transcribing\u2026", false},
      {S::Ready, false, "Transcribed, and in your library.", false},
      {S::Error, false, "Transcription failed.", false},
  };
  for (const Case& c : cases) {
    Sheet s(DetailsSheet({}, manifest(Source::Microphone, 1'000), std::nullopt));
    s.status = c.status;
    s.starting = c.starting;
    // Showing the sheet without any input must not produce an outcome.
    EXPECT_EQ(s.frame().kind, K::None);
    EXPECT_EQ(s.label("details-status"), c.text);
    EXPECT_EQ(s.h.find(ui::Id("details-transcribe")) != nullptr, c.button) << c.text;
  }
}

TEST(DetailsSheet, LaysOutThePanelItsFieldsAndButtons) {
  Sheet s(DetailsSheet({}, manifest(Source::Microphone, 1'000), "Grace Chapel"));
  s.status = records::ItemStatus::Waiting;
  s.frame();
  // The panel is 440 by 482, centred across and 96 from the top: (1200 - 440) / 2 = 380. At a
  // width of 1001 the left edge is 280.5, which becomes 281.
  const ui::Rect panel = DetailsSheet::panel_rect({{0, 0}, {1200, 800}});
  EXPECT_EQ(widget(s.h, "details-panel").rect, panel);
  EXPECT_EQ(panel, ui::Rect::from_min_size({380, 96}, {440, 482}));
  EXPECT_EQ(DetailsSheet::panel_rect({{0, 0}, {1001, 700}}).min.x, 281) << "a half rounds away from zero";
  // The panel's edges: 380 + 440 = 820 and 96 + 482 = 578. The expectations below are written as
  // offsets from them, so they read as distances from the nearest side.
  const float L = 380, T = 96, R = 820, B = 578;
  EXPECT_EQ(widget(s.h, "details-scrim").rect, ui::Rect({0, 0}, {1200, 800}));
  EXPECT_EQ(s.label("details-heading"), "About This Recording");
  EXPECT_EQ(widget(s.h, "details-heading").rect.min, (ui::Vec2{L + 24, T + 16}));
  // Each y is the top of a field's block, and the input starts 22 below it and is 32 tall. For the
  // title that is 96 + 130 = 226, with the input from 248 to 280. The blocks repeat every 72.
  for (auto [id, y] : {std::pair{"details-title", T + 130}, {"details-speaker", T + 202}, {"details-from", T + 274}})
    EXPECT_EQ(widget(s.h, id).rect, ui::Rect({L + 24, y + 22}, {R - 24, y + 54})) << id;
  const ui::Rect transcribe = widget(s.h, "details-transcribe").rect;
  EXPECT_EQ(transcribe.max, (ui::Vec2{R - 24, T + 112}));
  EXPECT_EQ(transcribe.min.y, T + 84);
  const ui::Rect save = widget(s.h, "details-save").rect, skip = widget(s.h, "details-skip").rect;
  EXPECT_EQ(save.max, (ui::Vec2{R - 24, B - 16}));
  EXPECT_EQ(save.min.y, B - 48);
  EXPECT_EQ(skip.max.x, save.min.x - 10);
  const ui::WidgetRecord* check = s.h.find(ui::Role::Checkbox, "This is my church");
  ASSERT_NE(check, nullptr);
  // The drawn box is 16 by 16 at the fields' left edge, but the recorded area may be a little
  // larger, so the test asks for containment and allows 4 of slack at the top.
  EXPECT_TRUE(check->rect.contains({L + 24, T + 346}) && check->rect.contains({L + 40, T + 362}));
  EXPECT_NEAR(check->rect.min.y, T + 346, 4);
  // The first frame put the focus in the title.
  EXPECT_TRUE(s.h.interaction().has_focus(ui::Id("details-title")));
  // The request for focus is used up by the first frame, so later frames don't ask for it again.
  EXPECT_FALSE(s.sheet.focus_title);
}

TEST(DetailsSheet, SavesCleanedFieldsWithTheChurchMark) {
  Sheet s(DetailsSheet({}, manifest(Source::SystemAudio, 1'000, {{}, {}, {}, "Zoom"}), std::nullopt));
  // Typing goes to whatever has the focus, so a frame must run first to put it in the title.
  s.frame();
  s.h.type("  Living Hope ");  // into the focused title
  s.frame();
  s.sheet.speaker = "   ";
  s.sheet.from = " Grace Chapel ";
  // The checkbox exists only while From has text, so this frame has to draw it before it can be
  // found and clicked.
  s.frame();
  s.h.click(s.h.find(ui::Role::Checkbox, "This is my church")->rect.center());
  s.frame();
  EXPECT_TRUE(s.sheet.mine);
  s.click("details-save");
  const Outcome out = s.frame();
  ASSERT_EQ(out.kind, K::Save);
  EXPECT_EQ(out.id, ID);
  // Texts are trimmed, and a speaker of spaces becomes no speaker at all. The app name isn't
  // edited by this test, yet it must come through a save unchanged.
  EXPECT_EQ(out.details, (recording::Details{"Living Hope", std::nullopt, "Grace Chapel", "Zoom"}));
  EXPECT_TRUE(out.mine);

  // Emptying From hides the box and clears the mark; Return saves.
  s.sheet.from = "  ";
  // Save is only reported to the caller. The sheet itself stays usable, which is why the same one
  // can be edited and saved a second time here.
  s.frame();
  EXPECT_EQ(s.h.find(ui::Role::Checkbox, "This is my church"), nullptr);
  EXPECT_NE(s.h.find_label("Name where it's from to mark it as your church."), nullptr);
  s.h.press_key(ui::Key::Enter);
  const Outcome enter = s.frame();
  ASSERT_EQ(enter.kind, K::Save);
  EXPECT_FALSE(enter.details.from);
  EXPECT_FALSE(enter.mine);
}

TEST(DetailsSheet, ClosesOnNotNowTheScrimAndEscapeAndAsksForATranscript) {
  for (const char* how : {"details-skip", "scrim", "escape", "escape over save", "details-transcribe"}) {
    Sheet s(DetailsSheet({}, manifest(Source::Microphone, 1'000), std::nullopt));
    s.status = records::ItemStatus::Waiting;
    s.frame();
    // An unsaved edit must not hold back closing or change the outcome.
    s.sheet.title = "Changed";
    const std::string_view h = how;
    if (h == "scrim") {
      s.h.click({10, 10});
    } else if (h.starts_with("escape")) {
      // Leaves a click on Save and the Escape below waiting for the same frame. Escape wins, so
      // the outcome is Close and nothing is saved.
      if (h == "escape over save") s.click("details-save");
      s.h.press_key(ui::Key::Escape);
    } else {
      s.click(how);
    }
    // One frame handles the queued input, whichever way was chosen.
    const Outcome out = s.frame();
    if (h == "details-transcribe") {
      EXPECT_EQ(out.kind, K::TranscribeNow);
      EXPECT_EQ(out.id, ID);
    } else {
      EXPECT_EQ(out.kind, K::Close) << how;
    }
  }
}

// --- in the window ---------------------------------------------------------

// The window's sheet, found through the harness.
struct Window : test::AppFixture {
  // Starts each window test with a home church and a 90-second microphone recording on disk that
  // has no details. Opening it therefore fills From with Grace Chapel and ticks the box.
  Window() {
    frames(2);
    app->settings.home_church = "Grace Chapel";
    write(app->data_dir, manifest(Source::Microphone, 90'000));
  }
  const ui::WidgetRecord* find(std::string_view id) const { return h.find(ui::Id(id)); }
  // Clicks and then runs the frame that acts on it, so callers can check the result straight away.
  // The widget must have been drawn in the last frame.
  void click(std::string_view id) {
    ASSERT_NE(find(id), nullptr) << id;
    h.click(find(id)->rect.center());
    frames(1);
  }
  // Gives an empty string when there are no toasts, so a comparison fails instead of reading from
  // an empty list.
  std::string last_toast() const { return app->toasts.empty() ? "" : app->toasts.back().text; }
  // Stores a library item under the recording's own id, which is what gives the sheet a status to
  // show. Calling it again with the same id updates the item.
  void sermon(records::ItemStatus status) {
    records::Item item;
    item.uid = ID;
    item.kind = records::ItemKind::Sermon;
    item.status = status;
    ASSERT_TRUE(study::upsert_item(app->store.connection(), item, 1, 1));
  }
};

TEST(DetailsSheetWindow, EditRecordingOpensItAndSaveStoresTheDetails) {
  Window f;
  // This id differs from the written one in its second group, so no folder matches: the window
  // answers with a toast and opens no sheet.
  f.dispatch(actions::Action::EditRecording{"0d6f1a2e-0000-4c3d-9e5f-1a2b3c4d5e6f"});
  EXPECT_EQ(f.last_toast(), "That recording is no longer on this computer");
  EXPECT_FALSE(f.app->details_sheet);
  f.dispatch(actions::Action::EditRecording{ID});
  f.frames(1);
  ASSERT_NE(f.find("details-panel"), nullptr);
  EXPECT_EQ(f.app->details_sheet->from, "Grace Chapel");
  f.app->details_sheet->title = "On grace";
  f.app->details_sheet->from = "St Mark's";  // still ticked
  f.frames(1);
  f.click("details-save");
  EXPECT_FALSE(f.app->details_sheet);
  // Read back from disk, to prove that the details reached the manifest and not just the window's
  // state.
  const auto m = recording::read(f.app->data_dir / "recordings" / ID);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->details.title, "On grace");
  EXPECT_EQ(m->details.from, "St Mark's");
  EXPECT_EQ(f.app->settings.home_church, "St Mark's") << "ticked for another church";
  EXPECT_EQ(app::Settings::load(f.app->store).home_church, "St Mark's") << "saved at once";

  // Unticked for the home church: it is cleared.
  f.dispatch(actions::Action::EditRecording{ID});
  f.frames(1);
  // The last save made St Mark's both the recording's From and the home church, so the reopened
  // sheet finds them equal and comes up ticked.
  EXPECT_TRUE(f.app->details_sheet->mine);
  f.h.click(f.h.find(ui::Role::Checkbox, "This is my church")->rect.center());
  f.frames(1);
  f.h.press_key(ui::Key::Enter);
  f.frames(1);
  EXPECT_FALSE(f.app->details_sheet);
  // Unticking clears the home church because From still names it.
  EXPECT_EQ(f.app->settings.home_church, std::nullopt);
}

// Saved after the recording's start row went out and before its item came
// back: the details wait for the item instead of being dropped.
TEST(DetailsSheetWindow, DetailsSavedBeforeTheItemArrivesWaitForIt) {
  Window f;
  auto& db = f.app->store.connection();
  // Sets up the gap by hand: the recording has its row, but there is no library item with its uid
  // yet.
  ASSERT_TRUE(db.exec(fmt::format("INSERT INTO recordings(uid, parts, ended) VALUES('{}', 0, 0)", ID).c_str()));
  f.dispatch(actions::Action::EditRecording{ID});
  f.frames(1);
  f.app->details_sheet->title = "On grace";
  f.click("details-save");
  EXPECT_FALSE(f.app->details_sheet);
  // The details are parked in a setting named after the recording's uid, as JSON text, so the
  // check looks for the title as it is spelled there.
  auto held = f.app->store.setting(fmt::format("held_details/{}", ID));
  ASSERT_TRUE(held) << "nothing kept for the item";
  EXPECT_NE(held->find("\"title\":\"On grace\""), std::string::npos) << *held;
}

TEST(DetailsSheetWindow, AFailedSaveKeepsTheSheetAndWhatWasTyped) {
  Window f;
  f.dispatch(actions::Action::EditRecording{ID});
  f.frames(1);
  f.app->details_sheet->title = "Kept";
  // Removing the folder while the sheet is open makes the save itself fail, after the sheet has
  // already read the manifest.
  fs::remove_all(f.app->data_dir / "recordings" / ID);
  f.click("details-save");
  ASSERT_TRUE(f.app->details_sheet);
  EXPECT_EQ(f.app->details_sheet->title, "Kept");
  EXPECT_EQ(f.last_toast(), fmt::format("Couldn't save the details: no recording {}", ID));
  EXPECT_EQ(f.app->settings.home_church, "Grace Chapel");
  // A failed save must not trap the user: the sheet that stayed open can still be dismissed.
  f.h.press_key(ui::Key::Escape);
  f.frames(1);
  EXPECT_FALSE(f.app->details_sheet);
}

// The sync engine over the in-process fake; its answer to the request is
// the test's to choose.
struct Synced : Window {
  // Shared between the fixture and the backend that the engine owns, so the test can script the
  // library after handing it over.
  std::shared_ptr<test_support::FakeLibrary> lib = std::make_shared<test_support::FakeLibrary>();
  std::shared_ptr<test_support::TestClock> clock = std::make_shared<test_support::TestClock>();
  // Held by the call handler below while it records a request and picks the answer, and by the
  // test while it reads what was asked.
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> asked;  // name, arguments
  std::optional<sync::CallResult> answer;                   // none: hold the call

  Synced() {
    app->account->api = api::Api("http://127.0.0.1:1", std::make_shared<auth::StaticToken>("tok"));
    // A signed-in user who hasn't answered the library question can be shown it, so the answer is
    // set in advance to keep it off the details sheet.
    app->settings.library_consent = true;
    // Other calls return before the lock is taken, so `asked` holds transcribe requests alone and
    // its size is the number of times one was made.
    lib->override_call = [this](std::string_view name, const json::Ordered& args) -> std::optional<sync::CallResult> {
      if (name != "library/sermons:transcribeNow") return std::nullopt;
      std::unique_lock lock(mutex);
      asked.emplace_back(std::string(name), args.dump());
      return answer;
    };
    auto h = sync::start(app->data_dir, std::make_unique<test_support::FakeBackend>(lib, clock),
                         std::make_shared<auth::StaticToken>(test_support::test_token("user-1")),
                         test_support::test_options(clock));
    EXPECT_TRUE(h) << h.error().full();
    app->sync_handle = std::move(*h);
    // The button is offered only for a waiting item, so one has to exist before the sheet is
    // opened.
    sermon(records::ItemStatus::Waiting);
  }
  // Frames until the pending request is answered (real time).
  void settle() {
    (void)test_support::wait_until([&] { return !app->transcription; }, [&] {
      // The reply is picked up during a frame, so frames have to keep running while the engine
      // works. The short sleep leaves it time to do so.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      frames(1);
    });
    // The wait's own result is ignored; a request still pending after it is reported here.
    EXPECT_FALSE(app->transcription);
  }
};

TEST(DetailsSheetWindow, TranscribeNowAsksTheSyncEngine) {
  struct Case {
    std::optional<sync::CallResult> answer;
    const char* toast;
  };
  // An accepted request shows a fixed message, while a refused one adds the library's reason to
  // the toast.
  const Case cases[] = {
      {sync::CallResult(json::Value()), "Transcribing in the cloud"},
      {std::unexpected(sync::CallError::refused("not waiting")), "Couldn't transcribe it now: not waiting"},
  };
  for (const Case& c : cases) {
    Synced f;
    f.answer = c.answer;
    f.dispatch(actions::Action::EditRecording{ID});
    f.frames(1);
    EXPECT_EQ(f.find("details-status")->label, "Waiting to be transcribed.");
    f.click("details-transcribe");
    ASSERT_TRUE(f.app->details_sheet) << "the sheet stays";
    f.settle();
    EXPECT_EQ(f.last_toast(), c.toast);
    std::lock_guard lock(f.mutex);
    ASSERT_EQ(f.asked.size(), 1u);
    // The arguments are compared as dumped text. The doubled braces are fmt's escape for single
    // ones, so the expected text is an object with the uid as its one field.
    EXPECT_EQ(f.asked[0].second, fmt::format(R"({{"uid":"{}"}})", ID));
  }
}

TEST(DetailsSheetWindow, APendingRequestShowsStartingAndEndsWhenSyncStops) {
  Window f;
  f.sermon(records::ItemStatus::Waiting);
  // Here the test plays the engine: the reply given to the window and the responder kept by the
  // test share this state. The responder sits in an optional so that it can be destroyed on cue.
  auto state = std::make_shared<sync::Reply::State>();
  auto responder = std::make_optional<sync::Responder>(state);
  f.app->transcription = app::BibleApp::Transcription{ID, sync::Reply(state)};
  f.dispatch(actions::Action::EditRecording{ID});
  f.frames(1);
  EXPECT_EQ(f.find("details-status")->label, "Starting\u2026");
  // With the button gone, a second request can't be started from the sheet while the first is
  // pending.
  EXPECT_EQ(f.find("details-transcribe"), nullptr);
  ASSERT_TRUE(f.h.repaint_after()) << "polled again soon";
  // The window has to ask for another frame by itself, since no input arrives when the reply does.
  EXPECT_LE(*f.h.repaint_after(), 0.1);
  f.click("details-skip");
  EXPECT_TRUE(f.app->transcription) << "the request outlives the sheet";
  responder.reset();  // the engine went without answering
  // Destroying the responder settles the reply as an error, and this frame collects it and clears
  // the request although the sheet is closed.
  f.frames(1);
  EXPECT_FALSE(f.app->transcription);
  EXPECT_EQ(f.last_toast(), "Couldn't transcribe it now: sync stopped");
}

TEST(DetailsSheetWindow, WithoutSyncTranscribeNowSaysSo) {
  Window f;
  f.sermon(records::ItemStatus::Waiting);
  f.dispatch(actions::Action::EditRecording{ID});
  f.frames(1);
  // This fixture never starts the sync engine, so the click leads to a hint, no request is left
  // pending and the sheet stays open.
  f.click("details-transcribe");
  EXPECT_EQ(f.last_toast(), "Turn on sync to transcribe in the cloud");
  EXPECT_FALSE(f.app->transcription);
  EXPECT_TRUE(f.app->details_sheet);
}

}  // namespace
}  // namespace tolvane::details_sheet
