// The real window's Ask panel under X: the demo script's Ask states, each
// left in the build folder as ask-*.png, and a question sent with Return
// that reaches a fake model server on 127.0.0.1 and is saved.

#include "tests/support/build_paths.h"
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/ui/png.h"
#include "core/chat/answer.h"
#include "core/study/store.h"
#include "tests/support/fake_model.h"
#include "tests/support/program_window.h"
#include "tests/support/wait.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A data folder past the walkthrough at John 3, with the Ask consent given
// when asked.
fs::path fresh_home(const std::string& name, bool consented = false) {
  // The process id keeps test processes running at the same time out of each other's folders, and
  // the remove_all below clears anything an earlier process with the same id left behind.
  const fs::path home = fs::temp_directory_path() / ("tolvane-ask-" + name + "-" + std::to_string(getpid()));
  fs::remove_all(home);
  // The store is local, so this handle is gone before the caller starts the program on the same
  // file. A failed open is recorded as a test failure, but the path is still returned.
  auto store = study::StudyStore::open(home / "study.sqlite");
  EXPECT_TRUE(store);
  if (store) {
    app::Settings settings = app::Settings::load(*store);
    settings.onboarded = true;
    settings.translation = "bsb";
    // Books count from zero here: John is the 43rd book, hence 42. The result of make is
    // dereferenced unchecked, so the pair must be a real chapter.
    settings.chapter = *books::ChapterIdx::make(books::BookId(42), 3);
    // Without the flag the loaded value stays as it is, and the demo script has to deal with
    // consent itself.
    if (consented) settings.ask_consent = true;
    settings.save(*store);
  }
  return home;
}

// Dark pixels (text) right of x0: the Ask card is the window's right edge.
std::size_t dark_right_of(const test::Shot& shot, int x0) {
  // A count rather than a yes or no lets the caller set a threshold. The caller scales its
  // 380-pixel strip to the shot: a width of 1280 gives x0 = 900, a width of 2560 gives 1800.
  std::size_t n = 0;
  for (int y = 0; y < shot.image.height; ++y)
    for (int x = std::max(x0, 0); x < shot.image.width; ++x) {
      // Pixels are four bytes each, row by row. With a width of 1280, x = 5 and y = 2 start at
      // byte (2 * 1280 + 5) * 4 = 10260. The cast makes the whole product size_t.
      const auto* p = &shot.image.rgba[(static_cast<std::size_t>(y) * shot.image.width + x) * 4];
      // Below 240 in total means an average under 80 per channel; alpha is ignored.
      if (p[0] + p[1] + p[2] < 240) ++n;
    }
  return n;
}

// The name serves as test suffix, picture name and part of the data folder's name, so it must be
// unique and hold only letters, digits and underscores.
struct Case {
  const char* name;
  const char* script;
};

class AskWindow : public ::testing::TestWithParam<Case> {};

TEST_P(AskWindow, LeavesAScreenshotOfItsState) {
  const Case& c = GetParam();
  const fs::path home = fresh_home(c.name);
  test::ProgramWindow program(home, {{"TOLVANE_DEMO", c.script}, {"TOLVANE_BACKGROUND", "1"},
                                     {"TOLVANE_OFFSCREEN", "1"}});
  ASSERT_TRUE(program.started());
  // Passed by std::ref so that the wait works on this object and not on a copy of it.
  test::Settled settled;
  const test::Shot shot = program.wait_for(std::ref(settled));
  ASSERT_TRUE(program.found());
  (void)ui::write_png(fmt::format("{}/ask-{}.png", TOLVANE_READER_SHOT_DIR, c.name), shot.image);
  EXPECT_GE(shot.colours, 8u) << "the window looks blank";
  // The card holds text.
  EXPECT_GT(dark_right_of(shot, shot.image.width - 380 * shot.image.width / 1280), 400u);
  // The program has to exit before its data folder is deleted. A failed ASSERT above returns early
  // and leaves the folder in place.
  EXPECT_EQ(program.close(), 0);
  fs::remove_all(home);
}

INSTANTIATE_TEST_SUITE_P(Scripts, AskWindow,
                         ::testing::Values(Case{"answer_steps", "consent; ask-answer:steps"},
                                           Case{"answer_writing", "consent; ask-answer:writing"},
                                           Case{"answer_full", "consent; ask-answer:full"},
                                           Case{"rated_thumbs", "consent; ask-rated:thumbs"},
                                           Case{"rated_share", "consent; ask-rated:share"},
                                           Case{"rated_sent", "consent; ask-rated:sent"},
                                           Case{"notice", "consent; ask-notice:signin"},
                                           Case{"consent_sheet", "jump:John 3; library-consent; ask-answer:full"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AskWindow, AQuestionSentWithReturnReachesTheModelAndIsSaved) {
  // Declared before the program so that it is destroyed after it, and because its url goes into
  // the program's environment.
  test_support::FakeModel model(
      "/v1/messages", {test_support::ReplyBuilder().start().text("Born from above {{John 3:3}}.").stop()});
  // Consent is stored up front because this script, unlike most of the ones above, has no consent
  // step.
  const fs::path home = fresh_home("send", true);
  // The notice step leaves a question in the composer; Return sends it.
  test::ProgramWindow program(home, {{"TOLVANE_DEMO", "ask-notice:other"}, {"TOLVANE_BACKGROUND", "1"},
                                     {"TOLVANE_OFFSCREEN", "1"}, {"AI_GATEWAY_API_KEY", "test-key"},
                                     {"TOLVANE_AI_URL", model.url("/v1/messages")}});
  ASSERT_TRUE(program.started());
  test::Settled settled;
  (void)program.wait_for(std::ref(settled));
  ASSERT_TRUE(program.wait_control("Ask a question")) << "no composer";
  program.press_return();
  // Taken right after Return, so the time spent waiting for the request counts against the 30
  // seconds for saving too.
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  (void)test_support::wait_until([&] { return model.count() > 0; });
  ASSERT_EQ(model.count(), 1u) << "the question never reached the fake";
  EXPECT_NE(model.requests()[0].body.find("born of water and the Spirit"), std::string::npos);
  // The answer is saved once it has arrived.
  std::optional<study::SavedChat> saved;
  // The program is still running, so each pass opens the store afresh and reads what has been
  // written by then. A chat with only one message keeps the loop going.
  while (Clock::now() < deadline) {
    auto store = study::StudyStore::open(home / "study.sqlite");
    if (store) {
      auto chats = store->chats();
      if (!chats.empty()) saved = store->chat(chats.front().id);
    }
    if (saved && saved->messages.size() == 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // These two checks guard the dereference and the index below: message 0 is the question, message
  // 1 the answer.
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->messages.size(), 2u);
  EXPECT_EQ(saved->messages[1].text, "Born from above {{John 3:3}}.");
  EXPECT_EQ(saved->title, chat::title_for("What does it mean to be born of water and the Spirit?"));
  // The predicate accepts any shot, so this doesn't wait for the window to settle.
  const test::Shot shot = program.wait_for([](const test::Shot&) { return true; });
  (void)ui::write_png(fmt::format("{}/ask-sent.png", TOLVANE_READER_SHOT_DIR), shot.image);
  EXPECT_EQ(program.close(), 0);
  fs::remove_all(home);
}

// An answer much taller than the panel: once it is revealed, its end (the
// answer's Copy button) is in view above the composer, with nothing done.
TEST(AskWindow, ARevealedAnswerEndsInView) {
  std::string text;
  // In a fmt string each doubled brace prints one, so the four here give two and the text reads
  // {{John 3:3}}, while the single pair takes i.
  for (int i = 1; i <= 40; ++i) text += fmt::format("Paragraph {} of a long answer about {{{{John 3:3}}}}.\n\n", i);
  test_support::FakeModel model("/v1/messages", {test_support::ReplyBuilder().start().text(text).stop()});
  const fs::path home = fresh_home("long", true);
  test::ProgramWindow program(home, {{"TOLVANE_DEMO", "ask-notice:other"}, {"TOLVANE_BACKGROUND", "1"},
                                     {"TOLVANE_OFFSCREEN", "1"}, {"AI_GATEWAY_API_KEY", "test-key"},
                                     {"TOLVANE_AI_URL", model.url("/v1/messages")}});
  ASSERT_TRUE(program.started());
  (void)program.wait_for(test::Settled{});
  ASSERT_TRUE(program.wait_control("Ask a question")) << "no composer";
  program.press_return();
  // Copy belongs to the finished answer, so its appearance marks the end of the reply.
  ASSERT_TRUE(program.wait_control("Copy", std::chrono::seconds(30))) << "the answer did not finish";
  (void)program.wait_for(test::Settled{});
  // Looked up again after settling, since the position found above may have been taken while the
  // panel was still moving.
  const auto copy = program.wait_control("Copy");
  const auto composer = program.wait_control("Ask a question");
  ASSERT_TRUE(copy && composer);
  // y grows downwards: the button's bottom edge may touch the composer's top edge but not pass it.
  // The next check catches a button scrolled off the top.
  EXPECT_LE(copy->y1, composer->y0) << "the answer's end is under the composer";
  EXPECT_GE(copy->y0, 0);
  EXPECT_EQ(program.close(), 0);
  fs::remove_all(home);
}

}  // namespace
}  // namespace tolvane
