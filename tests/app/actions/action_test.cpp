/*
 * Pins down how an action is numbered, printed, copied and compared. One table ties sample actions
 * to their index and printed text, so moving an alternative or renaming a field shows up as a
 * failed row. The other tests treat actions as values: a copy owns its nested action, and equality
 * needs both the same kind and the same payload.
 */
#include "app/actions/action.h"

#include <gtest/gtest.h>

#include "app/model/settings.h"

namespace tolvane::actions {
namespace {

// Books count from zero, so 42 is the forty-third, John.
const books::VerseRef JOHN_3_16{books::BookId(42), 3, 16};

TEST(Action, NumbersNamesAndPrinting) {
  struct Case {
    Action action;
    std::size_t index;
    std::string_view printed;
  };
  // Indexes are written out as plain numbers, so an alternative inserted in the middle fails the
  // rows after it. An empty optional prints as none, and quotes inside a text are escaped.
  const Case cases[] = {
      {Action::GoToChapter{books::ChapterIdx(500), 3, true}, 0,
       "GoToChapter { chapter: ChapterIdx(500), verse: 3, select: true }"},
      {Action::GoToChapter{books::ChapterIdx(0), std::nullopt, false}, 0,
       "GoToChapter { chapter: ChapterIdx(0), verse: none, select: false }"},
      {Action::InParallel{Action(Action::Compare{})}, 9, "InParallel { action: Compare }"},
      {Action::Highlight{255}, 14, "Highlight { colour: 255 }"},
      {Action::SaveNote{"u1", "say \"hi\"", JOHN_3_16}, 23,
       "SaveNote { uid: \"u1\", text: \"say \\\"hi\\\"\", verse: VerseRef { book: BookId(42), chapter: 3, verse: 16 } }"},
      {Action::Search{}, 46, "Search { query: none }"},
      {Action::Search{"grace"}, 46, "Search { query: \"grace\" }"},
      {Action::ShowSidebarTab{app::SidebarTab::Study}, 50, "ShowSidebarTab { tab: Study }"},
      {Action::OpenItem{"abc", 1500, std::nullopt}, 66, "OpenItem { uid: \"abc\", at: 1500, page: none }"},
      {Action::ToggleShortcuts{}, 74, "ToggleShortcuts"},
      {Action::StartRecording{recording::Source::SystemAudio}, 78, "StartRecording { source: SystemAudio }"},
      // A token never reaches a log line or a test failure.
      {Action::SetDevToken{"dev-secret"}, 89, "SetDevToken"},
      {Action::AcceptShareConsent{}, 92, "AcceptShareConsent"},
      {Action::Close{}, 93, "Close"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.action.index(), c.index) << c.printed;
    EXPECT_EQ(to_string(c.action), c.printed);
  }
  EXPECT_EQ(name(Action::ClearLibraryFromMac{}), "ClearLibraryFromMac");
}

TEST(Action, NestedActionsCopyDeeply) {
  Action outer = Action::InParallel{Action(Action::SetTranslation{"kjv"})};
  Action copy = outer;
  EXPECT_EQ(copy, outer);
  // Reaches through the copy into its nested action. Were the pointer shared, the change to "web"
  // would show in outer as well.
  auto& inner = *copy.get_if<Action::InParallel>()->action;
  inner.get_if<Action::SetTranslation>()->id = "web";
  EXPECT_NE(copy, outer);
  EXPECT_EQ(outer.get_if<Action::InParallel>()->action->get_if<Action::SetTranslation>()->id, "kjv");

  Action moved = std::move(copy);
  EXPECT_EQ(to_string(moved), "InParallel { action: SetTranslation { id: \"web\" } }");
}

TEST(Action, EqualityLooksAtThePayload) {
  EXPECT_EQ(Action(Action::TextSize{1}), Action(Action::TextSize{1}));
  EXPECT_NE(Action(Action::TextSize{1}), Action(Action::TextSize{-1}));
  // Both carry the payload 1, so it is the kind alone that tells them apart.
  EXPECT_NE(Action(Action::ScrollLines{1}), Action(Action::ScrollPages{1}));
  EXPECT_NE(Action(Action::Export{0}), Action(Action::Export{1}));
}

}  // namespace
}  // namespace tolvane::actions
