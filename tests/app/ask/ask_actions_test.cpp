// The shell's Ask actions: opening and closing the panel, saved
// conversations and the refusals while a question runs.

#include <gtest/gtest.h>

#include "app/ask/ask_panel.h"
#include "tests/app/shell/app_fixture.h"

namespace tolvane::test {
namespace {

// Gives null both when no panel is open and when the slot holds some other type, so one null check
// in a test covers both.
ask_panel::AskPanel* open_panel(app::BibleApp& app) {
  return dynamic_cast<ask_panel::AskPanel*>(app.panels.ask.get());
}

bool toasted(const app::BibleApp& app, std::string_view text) {
  for (const app::Toast& t : app.toasts)
    if (t.text == text) return true;
  return false;
}

TEST(AskActions, OpenCloseAndConversations) {
  AppFixture f;
  f.dispatch(Action::Ask{});
  ASSERT_NE(open_panel(*f.app), nullptr);
  // The same action again closes the panel, so Ask works as a toggle.
  f.dispatch(Action::Ask{});
  EXPECT_EQ(f.app->panels.ask, nullptr);

  // No id is passed, so the store makes a new row and returns its id.
  auto id = f.app->store.save_chat(std::nullopt, "Born again",
                                   {{chat::Role::User, "q"}, {chat::Role::Assistant, "a {{John 3:3}}"}}, "[]");
  ASSERT_TRUE(id);
  f.dispatch(Action::OpenConversation{*id});
  ASSERT_NE(open_panel(*f.app), nullptr);
  EXPECT_EQ(open_panel(*f.app)->messages.size(), 2u);
  EXPECT_EQ(open_panel(*f.app)->chat_id, *id);
  // Draws the reopened conversation, citation included, to show that painting it works too.
  f.frames(3);

  // Only one conversation has been saved, so an id 100 higher names none.
  f.dispatch(Action::OpenConversation{*id + 100});
  EXPECT_TRUE(toasted(*f.app, "Couldn't open that conversation"));

  // Deleting the shown conversation replaces the panel with a new one.
  f.dispatch(Action::DeleteConversation{*id});
  ASSERT_NE(open_panel(*f.app), nullptr);
  EXPECT_TRUE(open_panel(*f.app)->messages.empty());
  // The row has to be gone from the store as well as from the panel.
  EXPECT_FALSE(f.app->store.chat(*id));
}

TEST(AskActions, AQuestionInFlightRefusesAnotherConversation) {
  AppFixture f;
  f.dispatch(Action::Ask{});
  open_panel(*f.app)->demo_answer("steps");  // never ends
  f.dispatch(Action::NewConversation{});
  EXPECT_TRUE(toasted(*f.app, "Wait for the answer to finish first"));
  EXPECT_TRUE(open_panel(*f.app)->receiving());
  // The id hardly matters here: what counts is that the running question is still there
  // afterwards.
  f.dispatch(Action::OpenConversation{1});
  EXPECT_TRUE(open_panel(*f.app)->receiving());
}

TEST(AskActions, AskAtSelectsTheCurrentVerseAndFocuses) {
  AppFixture f;
  // Cleared so that the selection checked below can only come from the action.
  f.app->reader.selection.reset();
  f.dispatch(Action::AskAt{});
  ASSERT_NE(open_panel(*f.app), nullptr);
  ASSERT_TRUE(f.app->reader.selection);
  // A selection is a pair of ends, and equal ends mean a single verse.
  EXPECT_EQ(f.app->reader.selection->first, f.app->reader.selection->second);
  EXPECT_TRUE(open_panel(*f.app)->focus_requested);

  auto uid = f.app->store.save_note_item("About grace", {});
  ASSERT_TRUE(uid);
  // Sent while the panel is already open, so the item has to reach the existing conversation as
  // its subject.
  f.dispatch(Action::AskAboutItem{*uid});
  ASSERT_TRUE(open_panel(*f.app)->about);
  EXPECT_EQ(open_panel(*f.app)->about->first, *uid);
}

TEST(AskActions, TheDemoStepsFillThePanel) {
  AppFixture f;
  demo::Outcome out;
  out.ask = std::pair{demo::Outcome::Ask::Notice, std::string("signin")};
  f.app->demo_ask(out);
  ASSERT_NE(open_panel(*f.app), nullptr);
  EXPECT_EQ(open_panel(*f.app)->composer, "What does it mean to be born of water and the Spirit?");
  f.frames(2);
  // The notice's button exists only once the panel has been drawn, hence the frames before it.
  EXPECT_NE(f.h.find_label("Sign In\u2026"), nullptr);
}

}  // namespace
}  // namespace tolvane::test
