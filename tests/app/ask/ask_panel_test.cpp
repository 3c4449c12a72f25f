// The Ask panel through the headless frame harness: real questions through
// a fake model server on 127.0.0.1, the reveal on a fake clock, the
// composer's keys, notices, chips, sources, rating and saving.

#include "app/ask/ask_panel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "core/auth/token_source.h"
#include "core/library/library.h"
#include "core/study/items.h"
#include "core/study/store.h"
#include "core/unicode.h"
#include "tests/core/study/study_support.h"
#include "tests/support/fake_http.h"
#include "tests/support/fake_model.h"
#include "tests/support/refused_threads.h"
#include "tests/support/ui_harness.h"
#include "tests/support/wait.h"

namespace tolvane::ask_panel {
namespace {

namespace fs = std::filesystem;
using actions::Action;
using test::UiFrame;
using test::UiHarness;
using test_support::ModelRound;
using test_support::ReplyBuilder;

// Takes the book as a number counted from zero, like the constants below; chapters and verses
// count from one.
books::VerseRef vr(std::uint8_t book, std::uint8_t chapter, std::uint8_t verse) {
  return {books::BookId(book), chapter, verse};
}
// Dereferences the result of make() unchecked, so it may only be given chapters that the book has.
books::ChapterIdx chapter_of(std::uint8_t book, std::uint8_t chapter) {
  return *books::ChapterIdx::make(books::BookId(book), chapter);
}
constexpr std::uint8_t GENESIS = 0, EXODUS = 1, PSALMS = 18, JOHN = 42;

// A panel in a 372 × 760 card, a study store and the built-in translations.
struct PanelFixture {
  // Declared first because the store and the library are opened inside it. Members are destroyed
  // in reverse order, so the folder also outlives both.
  test::TempFolder dir;
  study::StudyStore store = std::move(study::StudyStore::open(dir.db()).value());
  library::Library library = library::Library::open(dir.path(), library::no_change());
  Workers workers;
  UiHarness h{test::UiOptions{{1200, 1400}}};
  AskPanel panel;
  // Empty until sign_in() fills it; context.api then points at the value inside.
  std::optional<api::Api> api;
  app::AskContext context;
  std::vector<Action> actions;
  // The card is 372 wide and 1360 high (772 - 400 and 1380 - 20), and a test may replace it with a
  // shorter one to force scrolling.
  ui::Rect card{{400, 20}, {772, 1380}};

  PanelFixture() {
    // Drops any configuration the panel was built with, so that a test has no way to a model until
    // it calls direct() or sign_in().
    panel.config.reset();
    context.translation = "bsb";
    context.assistant_translation = "bsb";
    context.ask_consent = true;
    context.chapter = chapter_of(JOHN, 3);
    // These pointers lead to members of this same fixture, so a fixture must stay where it was
    // built and not be copied or moved.
    context.library = &library;
    context.store = &store;
    context.workers = &workers;
  }
  // Sends questions straight to a model address with a test key. The wait hook returns at once, so
  // a pause between attempts costs the test no time.
  void direct(const std::string& url) {
    assistant::Config c;
    c.route = assistant::Direct{url, "test-key", "model"};
    c.wait = [](std::chrono::seconds) {};
    panel.config = std::move(c);
  }
  // Gives the context an API client with a fixed token, which is what the panel takes as being
  // signed in.
  void sign_in(const std::string& base) {
    api.emplace(base, std::make_shared<auth::StaticToken>("token"));
    context.api = &*api;
  }
  // Draws the panel once inside the card and then lets it save, so a question that finishes in
  // show() reaches the store in the same frame. Returns what show() returned, its wish to close.
  bool frame() {
    return h.frame([&](UiFrame& f) {
      ui::Ui inside = f.ui.child(card, "ask-card");
      const bool close = panel.show(inside, f.palette, context, actions);
      (void)panel.save(context);
      return close;
    });
  }
  // Frames until the question in flight ends (the worker is real).
  void until_idle() {
    (void)test_support::wait_until([&] { return !panel.receiving(); }, [&] {
      // The worker needs real time while the panel runs on the fake clock, so each round gives 2
      // ms to one and a sixtieth of a second to the other. The frame then takes in what the worker
      // has sent, which is how receiving() comes to turn false.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      h.advance(1.0 / 60);
      frame();
    });
    ASSERT_FALSE(panel.receiving());
  }
  // Asks as a person would. Each step gets its own frame, so the field has the focus before the
  // text arrives and holds the text before Return is pressed.
  void ask(const std::string& question) {
    frame();  // the field takes the focus
    h.type(question);
    frame();
    h.press_key(ui::Key::Enter);
    frame();
  }
  // Finds the first widget whose id ends with the given text, so a test need not know the ids of
  // the parents around it.
  const ui::WidgetRecord& widget(std::string_view id) {
    for (const auto& w : h.widgets())
      if (w.id.text().ends_with(id)) return w;
    ADD_FAILURE() << "no widget " << id;
    // Static so that the reference returned after a failure stays valid.
    static ui::WidgetRecord none;
    return none;
  }
};

// One complete reply of the fake model: start, the whole text, stop.
ModelRound answer_round(const std::string& text, std::optional<std::string> request_id = std::nullopt) {
  return ReplyBuilder().start(std::move(request_id)).text(text).stop();
}

TEST(AskPanel, ARefusedWorkerThreadFailsTheQuestionAndKeepsIt) {
  test_support::FakeModel model("/v1/messages", {answer_round("Never sent.")});
  PanelFixture f;
  f.direct(model.url("/v1/messages"));
  {
    test::RefusedThreads refused;
    // Threads are refused only within this block, which covers the moment of sending. The ending
    // of the notice below is the system's text for EAGAIN, the error of a thread that could not be
    // started.
    f.ask("What does born again mean?");
  }
  f.until_idle();
  ASSERT_TRUE(f.panel.notice);
  EXPECT_EQ(f.panel.notice->text,
            "Tolvane couldn't get an answer: starting the thread ask: Resource temporarily unavailable.");
  EXPECT_EQ(f.panel.composer, "What does born again mean?");
  // The question failed before any request was made, so the prepared reply was never used.
  EXPECT_EQ(model.count(), 0u);
}

TEST(AskPanel, ALongProviderErrorWrapsInsideItsCard) {
  // A gateway's error naming a long address: one word wider than the card.
  const std::string body =
      R"({"error":{"message":"upstream failed at https://gateway.example/)" + std::string(160, 'a') + R"("}})";
  // Four identical failures, so that further attempts meet the same error and not a server that
  // has run out of replies.
  std::vector<ModelRound> rounds(4, ModelRound{500, {}, body});
  test_support::FakeModel model("/v1/messages", rounds);
  PanelFixture f;
  f.direct(model.url("/v1/messages"));
  f.ask("Why?");
  f.until_idle();
  ASSERT_TRUE(f.panel.notice);
  // Looks for 120 of the 160 letters, enough to prove that the overlong word reached the notice
  // even if its end is cut.
  EXPECT_NE(f.panel.notice->text.find(std::string(120, 'a')), std::string::npos) << f.panel.notice->text;
  f.frame();
  const auto quads = f.h.glyph_quads();
  // Without this the loop below would pass on a panel that drew nothing.
  ASSERT_FALSE(quads.empty());
  for (const auto& q : quads) {
    EXPECT_GE(q.min.x, f.card.min.x);
    EXPECT_LE(q.max.x, f.card.max.x - 16) << "a glyph runs past the card";
  }
}

TEST(AskPanel, AsksThroughTheModelAndSavesTheConversation) {
  test_support::FakeModel model("/v1/messages", {answer_round("Born {{John 3:3}} from above.")});
  PanelFixture f;
  f.direct(model.url("/v1/messages"));
  f.ask("What does born again mean?");
  // Sending empties the composer at once, while the answer is still on its way.
  ASSERT_TRUE(f.panel.receiving());
  EXPECT_TRUE(f.panel.composer.empty());
  f.until_idle();
  ASSERT_EQ(f.panel.messages.size(), 2u);
  EXPECT_EQ(f.panel.messages[1].text, "Born {{John 3:3}} from above.");
  EXPECT_EQ(model.count(), 1u);
  // The words typed into the field have to arrive in the body of the request.
  EXPECT_NE(model.requests()[0].body.find("What does born again mean?"), std::string::npos);

  // Saved as a chats row titled by the question, and back whole.
  ASSERT_TRUE(f.panel.chat_id);
  std::optional<study::SavedChat> saved = f.store.chat(*f.panel.chat_id);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->title, chat::title_for("What does born again mean?"));
  // Rebuilds a panel from the saved row alone. The messages and the conversation sent to the model
  // have to match the live panel, while ratings and the reveal are not brought back.
  std::unique_ptr<AskPanel> reopened = AskPanel::open(*saved);
  EXPECT_EQ(reopened->messages, f.panel.messages);
  EXPECT_TRUE(reopened->ratings.empty());
  EXPECT_FALSE(reopened->reveal);
  EXPECT_EQ(reopened->conversation.to_json(), f.panel.conversation.to_json());

  // The second question keeps the row and its title.
  test_support::FakeModel second("/v1/messages", {answer_round("More.")});
  // The first server had a single reply and has used it, so the next question is pointed at a
  // second one.
  f.direct(second.url("/v1/messages"));
  f.ask("And the wind?");
  f.until_idle();
  // Two questions and two answers, in the one row.
  EXPECT_EQ(f.store.chat(*f.panel.chat_id)->messages.size(), 4u);
  EXPECT_EQ(f.store.chat(*f.panel.chat_id)->title, saved->title);
  EXPECT_EQ(f.store.chats().size(), 1u);
}

TEST(AskPanel, AFailedQuestionGoesBackToTheComposerWithItsNotice) {
  test_support::FakeHttp server;
  server.server().Post("/v1/ask", [](const httplib::Request&, httplib::Response& res) {
    // The status 413 stands for a conversation that is too long. The notice below uses the app's
    // own wording and not the server's "too long".
    res.status = 413;
    res.set_content(R"({"error":{"type":"too_large","message":"too long"}})", "application/json");
  });
  server.start();
  PanelFixture f;
  f.sign_in(server.base());
  f.ask("Why?");
  f.until_idle();
  // The question is taken out of the conversation and put back into the composer, so it can be
  // sent again without typing it anew.
  EXPECT_TRUE(f.panel.messages.empty());
  EXPECT_EQ(f.panel.composer, "Why?");
  ASSERT_TRUE(f.panel.notice);
  EXPECT_EQ(f.panel.notice->text, "This conversation is too long to carry on. Start a new one to keep asking.");
  EXPECT_FALSE(f.panel.chat_id);  // nothing saved
}

TEST(AskPanel, ABibleThatCannotLoadFailsInsteadOfBeingSaved) {
  test_support::FakeModel model("/v1/messages", {answer_round("never")});
  PanelFixture f;
  f.direct(model.url("/v1/messages"));
  f.context.assistant_translation = "no-such-bible";
  f.ask("Who?");
  f.until_idle();
  EXPECT_TRUE(f.panel.messages.empty());
  EXPECT_EQ(f.panel.composer, "Who?");
  ASSERT_TRUE(f.panel.notice);
  EXPECT_TRUE(f.panel.notice->text.starts_with("Tolvane couldn't get an answer: couldn't open the Bible Ask reads"))
      << f.panel.notice->text;
  // The Bible is opened before the model is called, so a failure there costs no request.
  EXPECT_EQ(model.count(), 0u);
  EXPECT_TRUE(f.store.chats().empty());
}

TEST(AskPanel, WithoutAccountOrKeyTheQuestionStaysWithTheSignInNotice) {
  PanelFixture f;
  f.frame();
  EXPECT_NE(f.h.find_label("Sign In\u2026"), nullptr);  // the empty state's button
  f.panel.composer = "Hello?";
  // Calls send() directly: the question must be refused without starting a worker and without
  // losing the text.
  f.panel.send(f.context);
  EXPECT_FALSE(f.panel.receiving());
  EXPECT_EQ(f.panel.composer, "Hello?");
  ASSERT_TRUE(f.panel.notice && f.panel.notice->button);
  // One button carries two actions, in this order: signing in, then opening the settings.
  EXPECT_EQ(f.panel.notice->button->second,
            (std::vector<Action>{Action(Action::SignIn{}), Action(Action::OpenSettings{5})}));
}

TEST(AskPanel, ReturnSendsAndShiftReturnToo) {
  struct Case {
    std::string text;
    ui::Mods mods;
    bool sends;
  };
  const Case cases[] = {
      {"Why?", {}, true},
      {"Why?", ui::Mods::shift_key(), true},
      {"Why?", ui::Mods::command(), false},  // Ctrl+Return is the editor's
      {"   ", {}, false},
  };
  for (const Case& c : cases) {
    PanelFixture f;
    // No model needs to answer here. The test looks at whether a question has started, right after
    // Return, and then lets it end in failure.
    f.direct("http://127.0.0.1:1/v1/messages");
    f.frame();
    f.h.type(c.text);
    f.frame();
    f.h.press_key(ui::Key::Enter, c.mods);
    f.frame();
    // A composer with nothing but spaces counts as empty, so Return starts no question for it.
    EXPECT_EQ(f.panel.receiving(), c.sends) << c.text << " " << c.mods.shift << c.mods.cmd;
    // Return never becomes a line break in the composer.
    if (!c.mods.cmd) {
      EXPECT_EQ(f.panel.composer.find('\n'), std::string::npos);
    }
    f.until_idle();
  }
}

TEST(AskPanel, ReturnIsSwallowedWhileAQuestionRuns) {
  PanelFixture f;
  // Stands for a running question without a worker, so nothing can finish it between the frames.
  f.panel.demo_answer("steps");  // a question that never ends
  f.frame();
  f.h.type("next");
  f.frame();
  f.h.press_key(ui::Key::Enter);
  f.frame();
  // The key neither sends the text, nor clears it, nor adds a line break.
  EXPECT_EQ(f.panel.composer, "next");
}

// Beside the Deep study and beta chips the context chip keeps its whole
// label: on the bottom row when it fits there, else on a row of its own
// above it, the composer growing by that row.
TEST(AskPanel, TheContextChipKeepsItsWholeLabel) {
  struct Case {
    const char* what;
    bool signed_in, beta;
    std::optional<std::pair<books::VerseRef, books::VerseRef>> selection;
    const char* label;
    bool own_row;
  } cases[] = {
      {"signed out", false, false, std::nullopt, "Reading John 3", false},
      {"signed out, a range", false, false, std::pair{vr(JOHN, 3, 16), vr(JOHN, 3, 18)},
       "Reading John 3 \u00b7 verses 16\u201318 selected", false},
      {"both chips", true, false, std::nullopt, "Reading John 3", true},
      {"both chips, a range", true, false, std::pair{vr(JOHN, 3, 16), vr(JOHN, 3, 18)},
       "Reading John 3 \u00b7 verses 16\u201318 selected", true},
      {"beta alone", true, true, std::nullopt, "Reading John 3", false},
      {"beta alone, a range", true, true, std::pair{vr(JOHN, 3, 16), vr(JOHN, 3, 18)},
       "Reading John 3 \u00b7 verses 16\u201318 selected", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PanelFixture f;
    if (c.signed_in) f.sign_in("http://127.0.0.1:1");
    f.context.ask_beta = c.beta;
    f.context.selection = c.selection;
    f.frame();
    f.frame();
    const ui::WidgetRecord& chip = f.widget("ask-context");
    const ui::WidgetRecord& send = f.widget("ask-send");
    const ui::WidgetRecord& box = f.widget("ask-composer");
    EXPECT_EQ(chip.label, c.label);
    // Measures the full label in the chip's font and adds the 34 points the chip has around its
    // text. A chip that shortened its label would come out narrower than this.
    const float whole = f.h.fonts().layout_no_wrap(c.label, {"ui", 12}, text::PLACEHOLDER)->width() + 20 + 14;
    EXPECT_NEAR(chip.rect.width(), whole, 0.5);
    EXPECT_TRUE(box.rect.contains(chip.rect.min) && box.rect.contains(chip.rect.max));
    // On a row of its own the chip's centre lies above the top of the send button; on the shared
    // row it does not.
    EXPECT_EQ(chip.rect.center().y < send.rect.min.y, c.own_row);
    // An empty composer is 82 high, so it grows to 116 when the chip takes a row of its own.
    EXPECT_FLOAT_EQ(box.rect.height(), AskPanel::composer_height(0) + (c.own_row ? 34 : 0));
    for (std::string_view other : {"ask-deep", "ask-beta"})
      for (const auto& w : f.h.widgets())
        if (w.id.text().ends_with(other)) {
          // A chip that a case does not show is not among the widgets, so the check applies to
          // those that are there.
          EXPECT_FALSE(w.rect.intersects(chip.rect)) << other;
        }

    // It still answers its click.
    f.h.click(chip.rect.center());
    f.frame();
    EXPECT_TRUE(f.panel.context_dismissed);
  }
}

TEST(AskPanel, ComposerHeights) {
  // One line or none gives 82. Each further line adds 20, so three lines give 122, up to a ceiling
  // of 162, which five lines already reach.
  EXPECT_EQ(AskPanel::composer_height(0), 82);
  EXPECT_EQ(AskPanel::composer_height(1), 82);
  EXPECT_EQ(AskPanel::composer_height(2), 102);
  EXPECT_EQ(AskPanel::composer_height(3), 122);
  EXPECT_EQ(AskPanel::composer_height(10), 162);
}

TEST(AskPanel, RevealTakesAtMostOnePointEightSecondsAndAtLeastEightyASecond) {
  struct Case {
    std::size_t chars;
    double seconds;  // until the whole text shows
  };
  // 900 characters at 80 a second would take over 11 seconds, so the limit of 1.8 applies. 100
  // characters take 100 / 80 = 1.25 seconds, which is below the limit.
  for (const Case c : {Case{900, 1.8}, Case{100, 1.25}}) {
    PanelFixture f;
    // A channel set by hand takes the worker's place, so the test decides when the answer arrives.
    f.panel.receiver = std::make_shared<Channel<Msg>>();
    f.panel.messages.push_back({chat::Role::User, "q"});
    f.panel.receiver->send(Done{std::nullopt, {chat::Role::Assistant, std::string(c.chars, 'a')}, {}, "[]"});
    f.frame();
    // The reveal holds the index of the message being revealed: 0 is the question, 1 the answer.
    ASSERT_EQ(f.panel.reveal, 1u);
    double t = 0;
    // The bound of five seconds keeps a reveal that never ends from hanging the test.
    while (f.panel.reveal && t < 5) {
      f.h.advance(0.05);
      t += 0.05;
      f.frame();
    }
    // Time moves in steps of 0.05, so the end can be seen up to one step late; the extra 0.001 is
    // for rounding.
    EXPECT_NEAR(t, c.seconds, 0.051) << c.chars;
  }
}

// Waiting for an answer draws the in-flight area's pulse at its own rate,
// and a revealing answer at the display's: animation frames, never repaints
// the loop would follow with frames of their own.
TEST(AskPanel, AQuestionInFlightAsksOnlyForItsAnimationsFrames) {
  const struct {
    const char* what;
    std::vector<std::string> steps;
    std::string text;  // arrived so far
    bool display_rate;
  } cases[] = {
      {"thinking", {}, "", false},
      {"studying what it found", {"Reading John 3:1-21"}, "", false},
      {"an answer arriving", {}, "In the beginning was the Word, and the Word was with God.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PanelFixture f;
    f.panel.messages.push_back({chat::Role::User, "q"});
    f.panel.receiver = std::make_shared<Channel<Msg>>();
    f.panel.steps = c.steps;
    // Sends a piece of the answer without a Done, so the question stays in flight while there is
    // text to reveal.
    if (!c.text.empty()) f.panel.receiver->send(assistant::Event{assistant::Event::Text{c.text}});
    for (int i = 0; i < 3; ++i) {
      f.h.advance(0.05);
      f.frame();
      EXPECT_FALSE(f.h.interaction().repaint_after()) << i;
      ASSERT_TRUE(f.h.animation_after()) << i;
      // Arriving text wants a frame as soon as the display allows. A mere wait has its next frame
      // due within 0.125 seconds, at least eight a second, and must not ask for the display's
      // rate.
      if (c.display_rate)
        EXPECT_TRUE(f.h.interaction().animation_soon()) << i;
      else
        EXPECT_LE(*f.h.animation_after(), 0.125) << i;
      EXPECT_EQ(f.h.interaction().animation_soon(), c.display_rate) << i;
    }
  }
}

// An answer taller than the panel: while it is revealed and once its
// finished rows (sources, Save, Copy) appear, the view keeps its end in
// sight, unless the person has scrolled up meanwhile.
TEST(AskPanel, TheEndOfARevealedAnswerStaysInView) {
  std::string text;
  for (int i = 1; i <= 40; ++i) text += fmt::format("Paragraph {} of a long answer about being born again.\n\n", i);
  for (const bool scrolled_up : {false, true}) {
    PanelFixture f;
    // Only 600 high, far less than the forty paragraphs need, so the view has to scroll.
    f.card = {{400, 20}, {772, 620}};
    f.panel.receiver = std::make_shared<Channel<Msg>>();
    f.panel.messages.push_back({chat::Role::User, "What does it mean to be born again?"});
    f.frame();
    f.panel.receiver->send(Done{std::nullopt, {chat::Role::Assistant, text}, {}, "[]"});
    f.frame();
    ASSERT_EQ(f.panel.reveal, 1u);
    // Twenty steps of 0.1 make two seconds, a little more than the 1.8 a reveal may take.
    for (int step = 0; step < 20 && f.panel.reveal; ++step) {
      // One second in, with the answer partly shown, the wheel scrolls up over the panel.
      if (scrolled_up && step == 10) {
        f.h.move(f.card.center());
        f.h.wheel({0, 3});
      }
      f.h.advance(0.1);
      f.frame();
    }
    ASSERT_FALSE(f.panel.reveal) << "the reveal did not end";
    // One more frame after the reveal, because the row with Copy appears only on a finished
    // answer.
    f.h.advance(0.1);
    f.frame();
    const ui::WidgetRecord* copy = f.h.find_label("Copy");
    const ui::WidgetRecord* composer = f.h.find_label("Ask a question");
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(composer, nullptr);
    // After scrolling up, Copy has to lie below the card's lower edge, out of sight. Otherwise it
    // has to end above the composer.
    if (scrolled_up)
      EXPECT_GT(copy->rect.min.y, f.card.max.y) << "the view was taken back to the end";
    else
      EXPECT_LE(copy->rect.max.y, composer->rect.min.y) << "the answer's end is under the composer";
  }
}

TEST(AskPanel, ReopenedAnswersShowAtOnceWithoutRatings) {
  PanelFixture f;
  auto id = f.store.save_chat(std::nullopt, "T", {{chat::Role::User, "q"}, {chat::Role::Assistant, "a {{John 3:16}}"}},
                              "[]");
  ASSERT_TRUE(id);
  // Opened from the store's row, with no frame drawn: the answer must be complete from the start.
  auto panel = AskPanel::open(*f.store.chat(*id));
  EXPECT_FALSE(panel->reveal);
  EXPECT_TRUE(panel->ratings.empty());
  EXPECT_EQ(panel->chat_id, *id);
}

TEST(AskPanel, WaitTexts) {
  // Below 90 seconds the text counts seconds, with 1 as the least. Below 5400 it counts minutes
  // and from there on hours, both rounded up: 91 seconds give 2 minutes and 7201 give 3 hours. The
  // largest value shows that the limit of a day is applied before any rounding could overflow.
  const std::pair<std::uint64_t, std::string_view> cases[] = {
      {0, "1 second"},       {1, "1 second"},       {59, "59 seconds"},    {89, "89 seconds"},
      {90, "2 minutes"},     {91, "2 minutes"},     {3600, "60 minutes"},  {5399, "90 minutes"},
      {5400, "2 hours"},     {7201, "3 hours"},     {18000, "5 hours"},
      // Never more than a day, however long the server asks for.
      {86400, "24 hours"},   {86401, "24 hours"},   {UINT64_MAX, "24 hours"},
  };
  for (const auto& [s, text] : cases) EXPECT_EQ(wait_text(s), text) << s;
}

TEST(AskPanel, NoticesByFailure) {
  using K = api::ApiError::Kind;
  // A plain text is a failure that did not come from the API. It is put into a sentence of the
  // app's own, while some API errors show their message as it is.
  EXPECT_EQ(notice_for(std::string("no reply")).text, "Tolvane couldn't get an answer: no reply.");
  // The wait is added only when the error gives one; 90 seconds read as 2 minutes.
  EXPECT_EQ(notice_for(api::ApiError(K::Wait, "Slow down.", 90)).text, "Slow down. Try again in 2 minutes.");
  EXPECT_EQ(notice_for(api::ApiError(K::Wait, "Slow down.")).text, "Slow down.");
  EXPECT_EQ(notice_for(api::ApiError(K::Update, "x")).text, "Update Tolvane to keep using Ask.");
  EXPECT_EQ(notice_for(api::ApiError(K::Invalid, "bad question")).text, "bad question");
  // There is nothing to press when the service is down, so this notice has no button.
  EXPECT_FALSE(notice_for(api::ApiError(K::Unavailable, "down")).button);
  const Notice large = notice_for(api::ApiError(K::TooLarge, "x"));
  ASSERT_TRUE(large.button);
  EXPECT_EQ(large.button->first, "New Conversation");
  EXPECT_EQ(large.button->second, std::vector<Action>{Action(Action::NewConversation{})});
  EXPECT_EQ(notice_for(api::ApiError(K::SignIn, "x")).button->first, "Sign In\u2026");
}

TEST(AskPanel, ContextLines) {
  library::Library lib = library::Library::open(std::filesystem::temp_directory_path(), library::no_change());
  using Sel = std::optional<std::pair<books::VerseRef, books::VerseRef>>;
  EXPECT_EQ(context_line("bsb", chapter_of(JOHN, 3), Sel{}, &lib), "Reading John 3");
  // Equal ends are worded as one verse.
  EXPECT_EQ(context_line("bsb", chapter_of(JOHN, 3), Sel{{vr(JOHN, 3, 16), vr(JOHN, 3, 16)}}, &lib),
            "Reading John 3 \u00b7 verse 16 selected");
  EXPECT_EQ(context_line("bsb", chapter_of(JOHN, 3), Sel{{vr(JOHN, 3, 16), vr(JOHN, 3, 18)}}, &lib),
            "Reading John 3 \u00b7 verses 16\u201318 selected");
  // The selection ends in another chapter, so verse numbers alone would mislead and the whole
  // range is written out.
  EXPECT_EQ(context_line("bsb", chapter_of(JOHN, 3), Sel{{vr(JOHN, 3, 36), vr(JOHN, 4, 2)}}, &lib),
            "Reading John 3 \u00b7 " + reference::format_range(vr(JOHN, 3, 36), vr(JOHN, 4, 2)) + " selected");
  // Two books, same chapter number: still a range across chapters.
  EXPECT_EQ(context_line("bsb", chapter_of(GENESIS, 1), Sel{{vr(GENESIS, 1, 31), vr(EXODUS, 1, 3)}}, &lib),
            "Reading Genesis 1 \u00b7 " + reference::format_range(vr(GENESIS, 1, 31), vr(EXODUS, 1, 3)) +
                " selected");
  EXPECT_EQ(context_line("bsb", chapter_of(PSALMS, 23), Sel{}, &lib), "Reading Psalm 23");
  // Without a library, and with a translation nobody knows, the line still names the passage.
  EXPECT_EQ(context_line("missing", chapter_of(PSALMS, 23), Sel{}, nullptr), "Reading Psalm 23");
}

// The count is a least number of characters, carried on to the end of the word it falls in: 4
// reaches "In t" and gives "In the". Zero and negative counts give the first word, or nothing when
// the text starts with a space. A citation that has not been closed yet is held back, so its
// braces never show. Greek letters count as one character each, however many bytes they take.
TEST(AskPanel, RevealPrefixes) {
  EXPECT_EQ(reveal_prefix("In the beginning", 4), "In the");
  EXPECT_EQ(reveal_prefix("In the beginning", 0), "In");
  EXPECT_EQ(reveal_prefix("In the beginning", -3), "In");
  EXPECT_EQ(reveal_prefix("In the {{Gen 1:1", 30), "In the ");
  EXPECT_EQ(reveal_prefix(" lead", 0), "");
  EXPECT_EQ(reveal_prefix("ἐν ἀρχῇ ἦν", 1), "ἐν");
}

// --- chips, sources and the cache -----------------------------------------------------

TEST(AskPanel, ChipRectanglesFollowWrappedRowsAndClicksOpenTheReader) {
  PanelFixture f;
  const std::string text =
      "Read {{John 3:16}} and then a long stretch of words that runs on to the next row before "
      "{{John 3:16-18}} and {{John 3}} and {{Psalms 23}}.";
  std::vector<BlockLayout> blocks;
  // Laid out inside a frame, where there is a painter to measure with. The rectangles are relative
  // to the text, which wraps at 200.
  f.h.frame([&](UiFrame& u) { blocks = layout_answer(u.painter, u.palette, f.context, text, 200); });
  ASSERT_EQ(blocks.size(), 1u);
  ASSERT_EQ(blocks[0].chips.size(), 4u);
  EXPECT_EQ(blocks[0].chips[0].link.label, "John 3:16");
  // Labels are written anew from the parsed passage: the hyphen becomes an en dash, and "Psalms
  // 23" becomes "Psalm 23".
  EXPECT_EQ(blocks[0].chips[1].link.label, "John 3:16\u201318");
  EXPECT_EQ(blocks[0].chips[3].link.label, "Psalm 23");
  EXPECT_GT(blocks[0].galley->rows.size(), 2u);
  // Each chip sits in its own row's band and lies on the text.
  for (const Chip& c : blocks[0].chips) {
    // One rectangle means that the chip was not split over two rows.
    ASSERT_EQ(c.rects.size(), 1u) << c.link.label;
    EXPECT_GT(c.rects[0].width(), 20);
    EXPECT_LT(c.rects[0].max.x, 200 + 5);
  }
  // The words between the two citations fill the row, so the second chip starts below the first.
  EXPECT_GT(blocks[0].chips[1].rects[0].min.y, blocks[0].chips[0].rects[0].max.y);

  // Clicks: one verse, a range, a chapter, and a chapter the book lacks.
  const std::optional<Action> expected[] = {
      Action(Action::GoToChapter{chapter_of(JOHN, 3), 16, true}),
      Action(Action::GoToVerse{vr(JOHN, 3, 16), vr(JOHN, 3, 18)}),
      Action(Action::GoToChapter{chapter_of(JOHN, 3), std::nullopt, false}),
      Action(Action::GoToChapter{chapter_of(PSALMS, 23), std::nullopt, false}),
  };
  // A chapter the book lacks goes nowhere.
  EXPECT_EQ(passage_action(f.context, reference::Reference{books::BookId(JOHN), 40, 1, std::nullopt}), std::nullopt);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(blocks[0].chips[i].link.action, expected[i]) << i;
    // The column is 232 wide and the text 200, which leaves 16 on either side. Adding it turns a
    // place in the layout into a place on screen.
    const ui::Vec2 origin{16, 0};
    const ui::Vec2 at = blocks[0].chips[i].rects[0].center() + origin;
    auto draw = [&](UiFrame& u) {
      ui::Ui col = u.ui.child({{0, 0}, {232, 800}}, "col");
      paint_answer(col, u.palette, f.context, blocks, f.actions, 200);
    };
    f.actions.clear();
    // Drawn once so that the chip is there to be hit, and again after the click so that it can
    // answer it.
    f.h.frame(draw);
    f.h.click(at);
    f.h.frame(draw);
    if (expected[i]) {
      EXPECT_EQ(f.actions, std::vector<Action>{*expected[i]}) << i;
    } else {
      EXPECT_TRUE(f.actions.empty());
    }
  }
}

TEST(AskPanel, ACitedVerseBeyondTheChapterStopsAtItsLastVerse) {
  PanelFixture f;
  // John 3 has 36 verses.
  reference::Reference past{books::BookId(JOHN), 3, 40, 50};
  // Both ends, 40 and 50, come down to 36. The range is then a single verse and opens like one.
  EXPECT_EQ(passage_action(f.context, past), Action(Action::GoToChapter{chapter_of(JOHN, 3), 36, true}));
  reference::Reference across{books::BookId(JOHN), 3, 35, 50};
  // Only the end is beyond the chapter, so 35 to 50 becomes the range 35 to 36.
  EXPECT_EQ(passage_action(f.context, across), Action(Action::GoToVerse{vr(JOHN, 3, 35), vr(JOHN, 3, 36)}));
}

TEST(AskPanel, LibraryCitationsAndTheirLabels) {
  PanelFixture f;
  auto uid = f.store.save_note_item("Grace upon grace", {});
  ASSERT_TRUE(uid);
  // Moments are in milliseconds: 750,000 are 750 seconds, or 12:30. Hours appear only when needed,
  // so 3,723,000 reads 1:02:03.
  const Link found = item_label(&f.store, *uid, 750'000, std::nullopt);
  EXPECT_TRUE(found.label.ends_with(", 12:30")) << found.label;
  EXPECT_EQ(found.action, Action(Action::OpenItem{*uid, 750'000, std::nullopt}));
  EXPECT_TRUE(item_label(&f.store, *uid, 3'723'000, std::nullopt).label.ends_with(", 1:02:03"));
  EXPECT_TRUE(item_label(&f.store, *uid, std::nullopt, 3).label.ends_with(", page 3"));
  // A citation of an unknown item still gets a label with its page, but no source to open a card
  // for.
  const Link missing = item_label(&f.store, "deadbeef", std::nullopt, 3);
  EXPECT_EQ(missing.label, "an item not on this device, page 3");
  EXPECT_FALSE(missing.source);
  // A deleted item is told apart from one that was never here, so the store has to remember the
  // uid after the deletion.
  ASSERT_TRUE(f.store.delete_item(*uid));
  EXPECT_EQ(item_label(&f.store, *uid, std::nullopt, std::nullopt).label, "an item no longer in your library");
}

TEST(AskPanel, MergedSourcesListEachSourceOnce) {
  PanelFixture f;
  auto uid = f.store.save_note_item("A note", {});
  ASSERT_TRUE(uid);
  // Items are cited by the first eight characters of their uid, which have to be enough to find
  // them.
  const std::string text = "{{John 3:16}} again {{John 3:16}} and {{item " + uid->substr(0, 8) +
                           " 12:30}} and {{item " + uid->substr(0, 8) + " 13:00}} and {{item ffffffff}}";
  const std::vector<assistant::Source> read{
      assistant::Source{assistant::Source::Passage{reference::Reference{books::BookId(JOHN), 3, 16, std::nullopt}}},
      assistant::Source{assistant::Source::Passage{reference::Reference{books::BookId(JOHN), 3, 1, 21}}}};
  const std::vector<Src> list = answer_sources(f.context, text, read);
  // John 3:16 is cited twice and read once but counts once, and the note counts once despite its
  // two moments. With the unknown item and John 3:1-21, which was read but not cited, that makes
  // four.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(sources_label(list), "Sources \u00b7 2 passages, 2 from your library");
  EXPECT_EQ(sources_label({Src{reference::Reference{books::BookId(JOHN), 3, 16, std::nullopt}}}),
            "Sources \u00b7 1 passage");
  // Entries 1 and 2 are both library items, which shows the order: cited sources as they occur in
  // the text, then those that were only read.
  EXPECT_EQ(sources_label({list[1], list[2]}), "Sources \u00b7 2 from your library");
}

// An item's card quotes the transcript at the cited moment or the cited
// page, from the item's text file; else its stored excerpt.
TEST(AskPanel, ItemSourceCardsQuoteTheCitedMomentOrPage) {
  PanelFixture f;
  // Makes an item whose text file is already on this device: the record goes into the database,
  // the content into the files folder, and the file's row is given the path. Without that path
  // there would be no local text to quote.
  auto put = [&](const std::string& uid, records::ItemKind kind, const std::string& content) {
    records::Item item;
    item.uid = uid;
    item.kind = kind;
    item.title = "Untitled";
    item.excerpt = "kept excerpt";
    item.text_file_uid = uid + "-text";
    records::FileRef file;
    file.uid = *item.text_file_uid;
    file.role = records::FileRole::Text;
    file.content_type = "application/json";
    file.bytes = content.size();
    file.url = "u";
    item.files = {file};
    study::Connection& db = f.store.connection();
    auto written = study::in_immediate(db, [&] { return study::upsert_item(db, item, 100, 100); });
    ASSERT_TRUE(written) << written.error().full();
    const fs::path path = f.dir.path() / "files" / file.uid;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    ASSERT_TRUE(db.exec(("UPDATE files SET path = '" + path.string() + "' WHERE uid = '" + file.uid + "'").c_str()));
  };
  // Three segments, starting at 1, 60 and 120 seconds. The spaces around "Second." are there to
  // show that a quote is trimmed.
  put("sermon1", records::ItemKind::Sermon,
      R"({"language":"en","segments":[{"startMs":1000,"endMs":2000,"text":"First."},)"
      R"({"startMs":60000,"endMs":61000,"text":" Second. "},{"startMs":120000,"endMs":121000,"text":"Third."}],)"
      R"("durationMs":130000})");
  put("pages1", records::ItemKind::Page, R"({"pages":[{"page":1,"text":"Grace"},{"page":2,"text":"Mercy"}]})");
  // A quote runs from the last segment that starts at or before the moment through the one after
  // it. 90,000 lies between 60,000 and 120,000 and gives the second and third, 500,000 has nothing
  // after the third, and 10 comes before them all and starts at the first.
  struct Case {
    const char* name;
    SrcItem src;
    std::string text;
  } cases[] = {
      {"between two moments", {"sermon1", 90'000, std::nullopt}, "Second. Third."},
      {"after the last", {"sermon1", 500'000, std::nullopt}, "Third."},
      {"before the first", {"sermon1", 10, std::nullopt}, "First. Second."},
      {"a transcript without a moment", {"sermon1", std::nullopt, std::nullopt}, "kept excerpt"},
      {"a cited page", {"pages1", std::nullopt, 2}, "Mercy"},
      {"a page it lacks", {"pages1", std::nullopt, 3}, "kept excerpt"},
  };
  for (const Case& c : cases) {
    auto parts = source_parts(f.context, Src{c.src});
    ASSERT_EQ(parts.size(), 1u) << c.name;
    EXPECT_EQ(parts[0].text, c.text) << c.name;
  }
}

TEST(AskPanel, SourceCards) {
  PanelFixture f;
  auto one = source_parts(f.context, Src{reference::Reference{books::BookId(JOHN), 3, 16, std::nullopt}});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].number, 16);
  auto twelve = source_parts(f.context, Src{reference::Reference{books::BookId(JOHN), 3, 1, 12}});
  // A card shows eight verses at most. Twelve give eight parts and a note for the other four.
  ASSERT_EQ(twelve.size(), 9u);
  EXPECT_EQ(twelve.back(), (Part{Part::Kind::Note, 0, "and 4 more verses"}));
  auto nine = source_parts(f.context, Src{reference::Reference{books::BookId(JOHN), 3, 1, 9}});
  // Nine verses leave one over, which needs the singular.
  EXPECT_EQ(nine.back().text, "and 1 more verse");
  EXPECT_TRUE(source_parts(f.context, Src{reference::Reference{books::BookId(JOHN), 40, 1, 2}}).empty());

  // A long note is cut at 600 characters.
  std::string body(601, 'x');
  auto uid = f.store.save_note_item(body, {});
  ASSERT_TRUE(uid);
  auto parts = source_parts(f.context, Src{SrcItem{*uid, std::nullopt, std::nullopt}});
  ASSERT_EQ(parts.size(), 1u);
  // The note has 601 characters, one too many, so 600 remain and an ellipsis marks the cut.
  EXPECT_EQ(parts[0].text, std::string(600, 'x') + "\u2026");
  EXPECT_EQ(source_line(f.context, Src{SrcItem{*uid, 3'723'000, std::nullopt}}).detail, "Note \u00b7 1:02:03");
  EXPECT_EQ(source_line(f.context, Src{SrcItem{"nothing", std::nullopt, std::nullopt}}).title,
            "An item not on this device");

  // The card reads the store once per source.
  const std::uint64_t before = f.store.revision();
  // The first drawing reads the note from the store and fills the cache.
  f.h.frame([&](UiFrame& u) {
    auto a = source_card(u.ia, u.painter, u.palette.ink, u.palette.ink_3, f.context,
                         Src{SrcItem{*uid, std::nullopt, std::nullopt}}, 300);
    ASSERT_TRUE(a);
  });
  ASSERT_TRUE(f.store.delete_item(*uid));
  // Proves that the store did change, so the card below can only come from the cache.
  ASSERT_NE(f.store.revision(), before);
  f.h.frame([&](UiFrame& u) {
    // Cached: still the body read before the item went.
    EXPECT_TRUE(source_card(u.ia, u.painter, u.palette.ink, u.palette.ink_3, f.context,
                            Src{SrcItem{*uid, std::nullopt, std::nullopt}}, 300));
    // Another moment is another entry.
    EXPECT_FALSE(source_card(u.ia, u.painter, u.palette.ink, u.palette.ink_3, f.context,
                             Src{SrcItem{*uid, 1000, std::nullopt}}, 300));
  });
}

TEST(AskPanel, TheDemoAnswerDrawsItsSourcesOpenAndKeepsItsLayout) {
  PanelFixture f;
  // A prepared conversation with a finished answer as message 1, which is the number in the widget
  // ids used below.
  f.panel.demo_answer("full");
  f.frame();
  f.frame();
  EXPECT_NE(f.h.find_label("Open in the reader"), nullptr);
  const auto* pill = f.h.find(ui::Role::Row, "Sources \u00b7 8 passages");
  ASSERT_NE(pill, nullptr);
  // The row is marked selected while its list of sources is open.
  EXPECT_TRUE(pill->selected);
  // Copy puts the plain text on the clipboard.
  f.h.click(f.widget("ask-copy/1").rect.center());
  f.frame();
  const std::string copied = ImGui::GetClipboardText();
  // On the clipboard a citation's braces become round brackets, and a quoted passage keeps its ">
  // ".
  EXPECT_NE(copied.find("(John 3:3)"), std::string::npos);
  EXPECT_NE(copied.find("> For God so loved"), std::string::npos);
  f.frame();
  EXPECT_NE(f.h.find_label("Copied"), nullptr);
  // The confirmation is gone after 1.7 seconds, and the clock is fake, so nothing has to wait for
  // it.
  f.h.advance(1.7);
  f.frame();
  EXPECT_EQ(f.h.find_label("Copied"), nullptr);
  // Save hands the note to the shell with the verses it cites.
  f.actions.clear();
  f.h.click(f.widget("ask-save/1").rect.center());
  f.frame();
  // The panel does not write the note itself. It adds one action to the list, and its button shows
  // the confirmation on the next frame.
  ASSERT_EQ(f.actions.size(), 1u);
  EXPECT_TRUE(f.actions[0].is<Action::SaveNoteItem>());
  f.frame();
  EXPECT_NE(f.h.find_label("Saved to your library"), nullptr);
}

// --- rating ------------------------------------------------------------------------------

TEST(AskPanel, RatingSendsFeedbackToTheServer) {
  test_support::FakeHttp server;
  // The handler runs on the server's thread while the test reads the body on its own.
  std::mutex mutex;
  std::string body;
  server.server().Post("/v1/feedback", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    body = req.body;
    res.set_content("{}", "application/json");
  });
  server.start();
  PanelFixture f;
  f.sign_in(server.base());
  f.panel.demo_rated("share");
  f.frame();
  EXPECT_NE(f.h.find_label("Agree and Send"), nullptr);
  f.h.click(f.widget("ask-rate/1/send").rect.center());
  f.frame();
  // Pressing the button gives the consent and sends the rating in one go; the consent goes to the
  // shell as an action.
  EXPECT_EQ(f.actions, std::vector<Action>{Action(Action::AcceptShareConsent{})});
  ASSERT_TRUE(f.panel.ratings[0].pending);
  (void)test_support::wait_until([&] { return !f.panel.ratings[0].pending; }, [&] {
    // The reply comes from a real worker and is taken in by a frame, so the loop sleeps a little
    // and draws until the rating is no longer pending.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    f.frame();
  });
  ASSERT_TRUE(f.panel.ratings[0].sent());
  {
    std::lock_guard lock(mutex);
    // The request has to name the answer being rated and the reason chosen for it.
    EXPECT_NE(body.find("chatcmpl-demo"), std::string::npos) << body;
    EXPECT_NE(body.find("unsupported_claim"), std::string::npos) << body;
  }
  f.frame();
  EXPECT_NE(f.h.find_label("Thanks. Shared with the people who train it."), nullptr);
}

TEST(AskPanel, RatingRowStates) {
  PanelFixture f;
  f.panel.demo_rated("thumbs");
  f.frame();
  EXPECT_NE(f.h.find_label("Good answer"), nullptr);
  // Builds the same id that widget() finds by its ending "ask-rate/1/send". It uses find() because
  // widget() would report the missing button as a failure.
  EXPECT_EQ(f.h.find(ui::Id("ask-rate").with(std::size_t{1}).with("send")), nullptr);  // no verdict yet
  f.h.click(f.widget("ask-rate/1/down").rect.center());
  // The first frame takes the click; the second draws the row with the reasons that a bad verdict
  // opens.
  f.frame();
  f.frame();
  EXPECT_NE(f.h.find_label("Misread Scripture"), nullptr);
  f.h.click(f.widget("ask-rate/1/wrong_citation").rect.center());
  f.frame();
  EXPECT_EQ(f.panel.ratings[0].reasons, std::vector<std::string>{"wrong_citation"});
  // Good after bad empties the reasons.
  f.h.click(f.widget("ask-rate/1/up").rect.center());
  f.frame();
  f.frame();
  // Reasons belong to a bad verdict, so changing to a good one has to clear the data and hide the
  // choices.
  EXPECT_TRUE(f.panel.ratings[0].reasons.empty());
  EXPECT_EQ(f.h.find_label("Misread Scripture"), nullptr);
  // Signed out: not sent.
  f.h.click(f.widget("ask-rate/1/send").rect.center());
  f.frame();
  f.frame();
  ASSERT_TRUE(f.panel.ratings[0].result);
  // A result that holds a text is a failure and its message; this one comes without any request,
  // since there is no account.
  EXPECT_EQ(std::get<std::string>(*f.panel.ratings[0].result), "Sign in to rate answers.");
}

TEST(AskPanel, DemoStates) {
  PanelFixture f;
  f.panel.demo_rated("sent");
  f.frame();
  EXPECT_NE(f.h.find_label("Thanks. Shared with the people who train it."), nullptr);
  AskPanel writing;
  writing.demo_answer("writing");
  EXPECT_TRUE(writing.receiving());
  EXPECT_EQ(writing.steps.size(), 4u);
  // The demo stops at 42 percent of a text of 969 characters, which is about 407 shown.
  EXPECT_NEAR(writing.reveal_shown, 0.42 * 969, 1e-9);
  // Counts characters and not bytes, which differ as soon as the text has a dash or curly quotes.
  EXPECT_EQ(unicode::char_count(writing.answer_text), 969u);
  AskPanel notice;
  notice.demo_notice("update");
  EXPECT_EQ(notice.notice->text, "Update Tolvane to keep using Ask.");
}

}  // namespace
}  // namespace tolvane::ask_panel
