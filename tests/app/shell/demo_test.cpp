/*
 * Checks the demo scripts that drive the application without a user. A script is cut at semicolons
 * into a queue of steps, and outcome() turns one step into a description of what to do: actions to
 * append, and optional values such as a selection or a window size. The first tests check that
 * translation with no application present, mostly through tables of good and bad arguments. The
 * gate test then covers when the next step may run, and the last tests use a fixture that calls
 * run() once per frame, to see the steps change a real application.
 */
#include "app/shell/demo.h"

#include <gtest/gtest.h>

#include <sstream>

#include "app/shell/bible_app.h"
#include "app/shell/startup.h"
#include "tests/core/study/study_support.h"
#include "tests/support/ui_harness.h"

namespace tolvane::demo {
namespace {

using actions::Action;
using Acts = std::vector<Action>;

const books::ChapterIdx JOHN_3 = *books::ChapterIdx::make(books::BookId(42), 3);
constexpr books::VerseRef JOHN_3_16{books::BookId(42), 3, 16};
// A reference that names a chapter but no verse resolves to verse 1, so several steps below expect
// this for "John 3".
constexpr books::VerseRef JOHN_3_1{books::BookId(42), 3, 1};

// Turns a step that is known into its outcome and fails the test if anything is reported. A bad
// argument to a known step must therefore fall back or do nothing in silence; steps with unknown
// names are tested separately.
Outcome run_step(std::string_view step) {
  std::ostringstream err;
  Outcome out = outcome(step, err);
  EXPECT_EQ(err.str(), "") << step;
  return out;
}

// Blanks, tabs and line breaks around a step are trimmed, and steps left empty are dropped, so the
// second script yields "ask" alone. Spaces inside a step stay, as in "search:a b".
TEST(DemoScript, SplitsTrimsAndDropsEmptySteps) {
  struct Case {
    std::string_view script;
    std::vector<std::string> steps;
  };
  const Case cases[] = {
      {" ; jump:Psalm 23 ;; share ", {"jump:Psalm 23", "share"}},
      {"  ask \t;  \n ;", {"ask"}},
      {"", {}},
      {"search:a b ;item:x@p2", {"search:a b", "item:x@p2"}},
  };
  for (const auto& c : cases) {
    Demo d = Demo::parse(c.script);
    EXPECT_EQ(std::vector<std::string>(d.steps.begin(), d.steps.end()), c.steps) << c.script;
  }
}

// Cutting at the first colon keeps "John 3:16" whole as the argument. A step without a colon has
// an empty argument, and the argument is not trimmed here.
TEST(DemoScript, SplitsAtTheFirstColonOnly) {
  EXPECT_EQ(split_step("jump:John 3:16"), (std::pair<std::string_view, std::string_view>{"jump", "John 3:16"}));
  EXPECT_EQ(split_step("ask"), (std::pair<std::string_view, std::string_view>{"ask", ""}));
  EXPECT_EQ(split_step("search: grace "), (std::pair<std::string_view, std::string_view>{"search", " grace "}));
}

// Names are matched with their case: "page:library" opens a page, while "page:Library" appends
// nothing. The last member of GoToChapter is true when the reference names a verse and false for a
// whole chapter.
TEST(DemoScript, StepsAppendTheirActions) {
  struct Case {
    std::string_view step;
    Acts actions;
  };
  // A number has to be readable to its end, with at most one sign: "+7" gives 7, while "2x" and
  // "+-2" fall back to 1. An item's id ends at the first @, so "a@b@7" opens "a" and ignores "b@7"
  // as a place. A menu position without a comma is dropped whole and becomes 600, 352, but with a
  // comma each half falls back separately, so "100,abc" gives 100, 352.
  const Case cases[] = {
      {"ask", {Action::Ask{}}},
      {"share", {Action::Share{}}},
      {"focus", {Action::ToggleFocusMode{}}},
      {"jump:John 3:16", {Action::GoToChapter{JOHN_3, 16, true}}},
      {"jump:John 3", {Action::GoToChapter{JOHN_3, std::nullopt, false}}},
      {"jump:", {}},
      {"chat", {Action::OpenConversation{1}}},
      {"chat:+7", {Action::OpenConversation{7}}},
      {"chat:-2", {Action::OpenConversation{-2}}},
      {"chat:2x", {Action::OpenConversation{1}}},
      {"chat:+-2", {Action::OpenConversation{1}}},
      {"item:abc@1234", {Action::OpenItem{"abc", 1234, std::nullopt}}},
      {"item:abc@p3", {Action::OpenItem{"abc", std::nullopt, 3}}},
      {"item:abc", {Action::OpenItem{"abc", std::nullopt, std::nullopt}}},
      {"item:abc@p", {Action::OpenItem{"abc", std::nullopt, std::nullopt}}},
      {"item:abc@-5", {Action::OpenItem{"abc", std::nullopt, std::nullopt}}},
      {"item:a@b@7", {Action::OpenItem{"a", std::nullopt, std::nullopt}}},
      {"step", {Action::MoveSearchSelection{1}}},
      {"step:-3", {Action::MoveSearchSelection{-3}}},
      {"note:John 3:16", {Action::NoteAt{JOHN_3_16}}},
      {"note:John 3", {Action::NoteAt{JOHN_3_1}}},
      {"page:library", {Action::OpenPage{4}}},
      {"page:reader", {Action::OpenPage{0}}},
      {"page:Library", {}},
      {"settings:about", {Action::OpenSettings{6}}},
      {"settings:shortcuts", {Action::OpenSettings{3}}},
      {"settings", {Action::OpenSettings{0}}},
      {"search", {Action::Search{std::string()}}},
      {"search:grace", {Action::Search{std::string("grace")}}},
      {"menu:John 3:16", {Action::OpenVerseMenu{{600, 352}}}},
      {"menu:John 3:16@100", {Action::OpenVerseMenu{{600, 352}}}},
      {"menu:John 3:16@100,abc", {Action::OpenVerseMenu{{100, 352}}}},
      {"menu:John 3:16@+12.5,40", {Action::OpenVerseMenu{{12.5f, 40}}}},
      {"compare:John 3:16", {Action::Compare{}}},
  };
  for (const auto& c : cases) EXPECT_EQ(run_step(c.step).actions, c.actions) << c.step;
}

// The selection is an optional inside an optional. An empty outer one means that the step leaves
// the selection alone; a filled outer one with an empty inner one means that it clears it.
TEST(DemoScript, SelectingStepsSetOrClearTheSelection) {
  EXPECT_EQ(run_step("select:John 3:16").select, std::optional<books::VerseRef>(JOHN_3_16));
  EXPECT_EQ(run_step("select:John 3").select, std::optional<books::VerseRef>(JOHN_3_1));
  EXPECT_EQ(run_step("menu:John 3:16@1,2").select, std::optional<books::VerseRef>(JOHN_3_16));
  EXPECT_EQ(run_step("compare:John 3").select, std::optional<books::VerseRef>(JOHN_3_1));
  // An unreadable reference clears it.
  auto cleared = run_step("select:");
  // The outer value has to be checked first, since comparing with nullopt alone would not tell
  // clearing the selection from leaving it alone.
  ASSERT_TRUE(cleared.select);
  EXPECT_EQ(*cleared.select, std::nullopt);
  EXPECT_FALSE(run_step("share").select);
}

// Both halves must be usable or no size is set at all. A sign and a fraction are accepted, so
// "+960x680.4" gives 960 by 680, while zero, negative, not-a-number and huge values are refused.
TEST(DemoScript, SizeNeedsTwoUsableNumbers) {
  struct Case {
    std::string_view step;
    std::optional<std::pair<int, int>> size;
  };
  const Case cases[] = {
      {"size:1280x800", std::pair{1280, 800}},
      {"size:+960x680.4", std::pair{960, 680}},
      {"size:1280", std::nullopt},
      {"size:0x800", std::nullopt},
      {"size:-5x800", std::nullopt},
      {"size:nanx800", std::nullopt},
      {"size:1e30x800", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(run_step(c.step).inner_size, c.size) << c.step;
}

// "leaving" is not a state of its own: it shows Syncing with the number 3 and also asks for the
// sign-out confirmation. An unknown or missing name, including "Syncing" with a capital, falls
// back to Synced with 0.
TEST(DemoScript, SyncStates) {
  using S = SyncShown::State;
  struct Case {
    std::string_view step;
    SyncShown shown;
    bool confirm;
  };
  const Case cases[] = {
      {"sync:syncing", {S::Syncing, 2}, false},
      {"sync:offline", {S::Offline, 3}, false},
      {"sync:leaving", {S::Syncing, 3}, true},
      {"sync:Syncing", {S::Synced, 0}, false},
      {"sync", {S::Synced, 0}, false},
  };
  for (const auto& c : cases) {
    auto out = run_step(c.step);
    EXPECT_EQ(out.sync, c.shown) << c.step;
    EXPECT_EQ(out.confirm_sign_out, c.confirm) << c.step;
  }
}

TEST(DemoScript, ArgumentsWithDefaults) {
  struct Case {
    std::string_view step;
    std::optional<std::uint16_t> progress;
  };
  // The value has to fit 16 bits: 65535 is still taken, while 65536 overflows and falls back to
  // 47, as text and a missing argument do.
  const Case progress[] = {
      {"import-progress:12", 12}, {"import-progress:+65535", 65535}, {"import-progress:65536", 47},
      {"import-progress:abc", 47}, {"import-progress", 47},
  };
  for (const auto& c : progress) EXPECT_EQ(run_step(c.step).import_progress, c.progress) << c.step;

  // Scripts count the onboarding steps from 1 and the application from 0, so 3 becomes 2. A 0
  // stays 0 instead of wrapping below it, and unreadable text also gives the first step.
  EXPECT_EQ(run_step("onboarding:3").onboarding_step, 2u);
  EXPECT_EQ(run_step("onboarding:0").onboarding_step, 0u);
  EXPECT_EQ(run_step("onboarding:x").onboarding_step, 0u);
  EXPECT_EQ(run_step("more:2").open_more_menu, std::optional<std::optional<std::uint32_t>>(2u));
  // std::in_place builds an outer value that holds an empty inner one: open the menu, with no
  // entry named. A bare nullopt would mean that the step does not concern the menu.
  EXPECT_EQ(run_step("more").open_more_menu, std::optional<std::optional<std::uint32_t>>(std::in_place, std::nullopt));
  // Cut at the first bar only, so later bars stay in the message. Without a bar the message is
  // empty.
  EXPECT_EQ(run_step("import-review:a.usfm|b|c").import_review, (std::pair<std::string, std::string>{"a.usfm", "b|c"}));
  EXPECT_EQ(run_step("import-review:a").import_review, (std::pair<std::string, std::string>{"a", ""}));
  EXPECT_EQ(run_step("import:/tmp/x.xml").import_sheet, std::optional<std::optional<std::string>>("/tmp/x.xml"));
  EXPECT_EQ(run_step("import").import_sheet, std::optional<std::optional<std::string>>(std::in_place, std::nullopt));
  EXPECT_EQ(run_step("scope:nt").scope, app::SearchScope::NewTestament);
  EXPECT_EQ(run_step("scope:OT").scope, app::SearchScope::Bible);
  EXPECT_EQ(run_step("offline:John 3").offline_chapter, JOHN_3);
  EXPECT_EQ(offline_message("WEB"), "WEB: network error: io: failed to lookup address");
}

TEST(DemoScript, AccountConsentAndFlags) {
  struct Case {
    std::string_view step;
    std::optional<AccountState> account;
    bool sign_in;
  };
  // An unknown name after "account:" leaves the account as it is, whereas "sign-in" without an
  // argument shows the signed-out state.
  const Case cases[] = {
      {"account:error", AccountState::Error, false},
      {"account:waiting", AccountState::Waiting, false},
      {"account:signed-out", AccountState::SignedOut, false},
      {"account:other", std::nullopt, false},
      {"sign-in", AccountState::SignedOut, true},
      {"sign-in:error", AccountState::Error, true},
      {"sign-in:waiting", AccountState::Waiting, true},
      {"sign-in:signed-out", AccountState::SignedOut, true},
  };
  for (const auto& c : cases) {
    auto out = run_step(c.step);
    EXPECT_EQ(out.account, c.account) << c.step;
    EXPECT_EQ(out.sign_in, c.sign_in) << c.step;
  }
  // A bare "consent" turns asking on, and "no" turns it off. "library-consent" has a third result:
  // without an argument it sets the choice to unanswered, which differs from both yes and no.
  EXPECT_EQ(run_step("consent:no").ask_consent, false);
  EXPECT_EQ(run_step("consent").ask_consent, true);
  EXPECT_EQ(run_step("library-consent:no").library_consent, std::optional<std::optional<bool>>(false));
  EXPECT_EQ(run_step("library-consent:yes").library_consent, std::optional<std::optional<bool>>(true));
  EXPECT_EQ(run_step("library-consent").library_consent, std::optional<std::optional<bool>>(std::in_place, std::nullopt));
  EXPECT_EQ(run_step("recording:r1").edit_recording, std::optional<std::optional<std::string>>("r1"));
  EXPECT_EQ(run_step("recording").edit_recording, std::optional<std::optional<std::string>>(std::in_place, std::nullopt));
}

TEST(DemoScript, UnknownStepsAreReportedAndSkipped) {
  // The name before the colon must match in full and in case. "jump-to:x" is therefore not taken
  // as "jump", even though it begins the same way.
  for (std::string_view step : {"Jump:John 3", "ASK", "jump-to:x"}) {
    std::ostringstream err;
    Outcome out = outcome(step, err);
    EXPECT_TRUE(out.unknown);
    EXPECT_TRUE(out.actions.empty());
    EXPECT_EQ(err.str(), fmt::format("TOLVANE_DEMO: unknown step {}\n", step));
  }
}

TEST(DemoScript, GateWaitsForFramesAndFocus) {
  struct Case {
    std::uint32_t frames;
    bool focused, background;
    double since;
    bool runs;
  };
  // Three frames must have been drawn whatever else holds. After that one of three things opens
  // the gate: focus, background mode, or more than 4 s of waiting. 4.0 s is not enough and 4.01 s
  // is.
  const Case cases[] = {
      {2, true, true, 10, false}, {3, true, false, 0, true},   {3, false, false, 4.0, false},
      {3, false, false, 4.01, true}, {3, false, true, 0, true}, {9, false, false, 1, false},
  };
  for (const auto& c : cases) {
    // next() takes the step out of the queue when the gate is open, so each case needs a script of
    // its own.
    Demo d = Demo::parse("ask;share");
    EXPECT_EQ(d.next(c.frames, c.focused, c.background, c.since).has_value(), c.runs)
        << c.frames << " " << c.focused << " " << c.background << " " << c.since;
  }
  // One step at a time, in order, until the queue is empty.
  Demo d = Demo::parse("ask;share");
  EXPECT_EQ(d.next(3, true, false, 0), "ask");
  EXPECT_EQ(d.next(4, true, false, 0), "share");
  EXPECT_EQ(d.next(5, true, false, 0), std::nullopt);
}

// Stands in for the window. It always reports focus, so in the fixture the gate depends on the
// frame count alone, and it records the sizes it is asked for.
class FakeViewport final : public app::Viewport {
 public:
  void set_inner_size(int w, int h) override { sizes.emplace_back(w, h); }
  void centre() override {}
  void close() override {}
  void set_fullscreen(bool) override {}
  std::optional<bool> system_dark() const override { return std::nullopt; }
  void set_clipboard(const std::string&) override {}
  bool focused() const override { return true; }
  bool hidden() const override { return false; }
  std::vector<std::pair<int, int>> sizes;
};

// Members are destroyed in reverse order, so the application goes before the viewport it was given
// and before the folder that holds its data.
struct DemoFixture {
  test::TempFolder dir;
  FakeViewport viewport;
  test::UiHarness h;
  std::unique_ptr<app::BibleApp> app;
  Demo demo;

  DemoFixture() {
    auto init = app::initialize(dir.path(), library::no_change());
    EXPECT_TRUE(init) << init.error().full();
    app = std::make_unique<app::BibleApp>(std::move(*init), std::make_shared<std::atomic<std::uint64_t>>(0),
                                          app::StartupTiming{}, viewport, std::nullopt);
  }
  // One demo step as the frame loop runs it; the actions it appended.
  Acts step(std::optional<Outcome>* outcome = nullptr) {
    Acts acts;
    // The application's own ui() is not called here, so its frame counter stays where a test puts
    // it. Appended actions are collected and returned but not carried out.
    h.frame([&](test::UiFrame& f) {
      app::Frame fr{f.ia, f.painter, f.screen, viewport, nullptr};
      std::ostringstream err;
      auto out = run(demo, *app, fr, acts, err);
      if (outcome) *outcome = std::move(out);
    });
    return acts;
  }
};

TEST(DemoRun, WaitsThreeFramesThenRunsOneStepPerFrame) {
  DemoFixture f;
  f.demo = Demo::parse("select:John 3:16;size:1000x700;share;library-consent:no;sync:leaving;reveal");
  // One frame short of what the gate needs. The queue must stay whole at six steps, and no repaint
  // is asked for on the script's account.
  f.app->frames = 2;
  EXPECT_TRUE(f.step().empty());
  EXPECT_EQ(f.demo.steps.size(), 6u);
  EXPECT_EQ(f.h.repaint_after(), std::nullopt);

  f.app->frames = 3;
  f.step();
  EXPECT_EQ(f.app->reader.selection, (std::pair{JOHN_3_16, JOHN_3_16}));
  // With steps left in the queue the next frame is wanted at once; otherwise an idle window would
  // stall the script.
  EXPECT_EQ(f.h.repaint_after(), 0.0);
  const std::size_t sized = f.viewport.sizes.size();  // construction may size the window
  f.step();
  ASSERT_EQ(f.viewport.sizes.size(), sized + 1);
  EXPECT_EQ(f.viewport.sizes.back(), (std::pair{1000, 700}));
  EXPECT_EQ(f.step(), (Acts{Action::Share{}}));
  f.step();
  EXPECT_EQ(f.app->settings.library_consent, false);
  // The step both stores the answer in the settings and marks the demo as having dealt with
  // consent.
  EXPECT_TRUE(f.demo.consent);
  std::optional<Outcome> out;
  f.step(&out);
  EXPECT_EQ(f.demo.sync_status, (SyncShown{SyncShown::State::Syncing, 3}));
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->confirm_sign_out);
  // "reveal" is still queued behind "sync:leaving". Seeing it unset here proves that a frame runs
  // no more than one step.
  EXPECT_FALSE(f.demo.reveal);
  f.step();
  EXPECT_TRUE(f.demo.reveal);
  EXPECT_TRUE(f.demo.steps.empty());
  // The script is over; frames go on without steps.
  EXPECT_TRUE(f.step().empty());
}

TEST(DemoRun, StateStepsReachTheApplication) {
  DemoFixture f;
  f.app->frames = 3;
  f.demo = Demo::parse("consent:no;ask-beta;shortcuts;select:;recording;note-select:John 3:16");
  // The selection and the consent flag start out opposite to what the script sets, so that the
  // checks cannot pass by default.
  f.app->reader.selection = std::pair{JOHN_3_1, JOHN_3_1};
  f.app->settings.ask_consent = true;
  f.step();
  EXPECT_FALSE(f.app->settings.ask_consent);
  f.step();
  EXPECT_TRUE(f.app->settings.ask_beta);
  f.step();
  EXPECT_TRUE(f.app->shortcuts_open);
  f.step();
  EXPECT_EQ(f.app->reader.selection, std::nullopt);
  // No recordings: nothing to edit.
  EXPECT_TRUE(f.step().empty());
  // No note on the verse: no request for the library page.
  std::optional<Outcome> out;
  f.step(&out);
  ASSERT_TRUE(out);
  // run() looks the verse up in the store and drops the request when there is no note on it.
  EXPECT_EQ(out->note_select, std::nullopt);

  ASSERT_TRUE(f.app->store.set_note(JOHN_3_16, "love"));
  // The first script is used up, so the same step is queued again. With a note now on the verse,
  // the request is kept.
  f.demo = Demo::parse("note-select:John 3:16");
  f.step(&out);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->note_select, JOHN_3_16);
}

}  // namespace
}  // namespace tolvane::demo
