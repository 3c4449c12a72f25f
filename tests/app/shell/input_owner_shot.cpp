// The real window under X: each press and key reaches the one control on
// top under the pointer or holding the focus, in the order they came. Keys
// over a sheet stay in it and one Esc closes it; the palette opened over
// the shortcuts overlay is the one on top; a field keeps its focus when the
// pointer leaves the window and comes back, and the first click after the
// pointer comes in is a click; a field's paste and Return typed together
// act in that order.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/study/store.h"
#include "tests/support/program_window.h"
#include "tests/support/wait.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using test::Control;
using test::ProgramWindow;

// A data folder reading John 3 in the KJV, past the walkthrough, with a
// note in the library.
fs::path john_home(const std::string& name) {
  return ProgramWindow::reading_home("owner-" + name, *books::ChapterIdx::make(books::BookId(42), 3), {},
                                     [](study::StudyStore& store) {
    const books::VerseRef v{books::BookId(42), 3, 16};
    EXPECT_TRUE(store.save_note_item("God so loved the world", {{v, v}}));
  });
}

ProgramWindow::Env env_for(const fs::path& home) {
  return {{"TOLVANE_BACKGROUND", "1"}, {"TOLVANE_OFFSCREEN", "1"}, {"TOLVANE_WIDGETS", ProgramWindow::controls_file(home)}};
}

bool shows(ProgramWindow& p, std::string_view label) {
  const auto c = p.controls();
  return std::any_of(c.begin(), c.end(), [&](const Control& w) { return w.label == label; });
}

bool shows_starting(ProgramWindow& p, std::string_view start) {
  const auto c = p.controls();
  return std::any_of(c.begin(), c.end(), [&](const Control& w) { return w.label.starts_with(start); });
}

bool soon(const std::function<bool()>& what) {
  return test_support::wait_until(what, std::chrono::milliseconds(10'000));
}

std::string all(ProgramWindow& p) {
  std::string out;
  for (const Control& c : p.controls()) out += fmt::format(" [{} {}]", c.role, c.label);
  return out;
}

void click(ProgramWindow& p, std::string_view label) {
  if (auto c = p.wait_control(label, std::chrono::seconds(10))) p.click(*c);
  else ADD_FAILURE() << "no \"" << label << "\" to click; the window shows:" << all(p);
}

std::string study_counts(const fs::path& home) {
  auto store = study::StudyStore::open(home / "study.sqlite");
  if (!store) return store.error().full();
  const study::Counts c = store->counts();
  return fmt::format("{} highlights, {} notes, {} bookmarks", c.highlights, c.notes, c.bookmarks);
}

class InputOwnerWindow : public ::testing::Test {
 protected:
  void start(const std::string& name) {
    home_ = john_home(name);
    program_.emplace(home_, env_for(home_));
    ASSERT_TRUE(program_->started());
    program_->wait_for(test::Settled{});
    ASSERT_TRUE(program_->found());
    program_->move_pointer(600, 400);
  }
  void TearDown() override {
    if (program_) {
      EXPECT_EQ(program_->close(), 0);
      program_.reset();
    }
    fs::remove_all(home_);
  }
  ProgramWindow& p() { return *program_; }

  fs::path home_;
  std::optional<ProgramWindow> program_;
};

// The sheets a person opens over the reader that the walk does not reach:
// the reader's shortcuts typed there do nothing under them, and one Esc
// closes the sheet and nothing else.
TEST_F(InputOwnerWindow, KeysOverASheetAreTheSheets) {
  struct Case {
    const char* name;
    std::function<void(ProgramWindow&)> open;
    const char* shown;  // a control only the sheet shows
  };
  const Case cases[] = {
      {"photo import",
       [](ProgramWindow& p) {
         p.press(XK_k, ControlMask);
         p.type("add photos");
         click(p, "Add photos to your library\u2026");
       },
       "Save photos"},
  };
  start("sheets");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.open(p());
    ASSERT_TRUE(soon([&] { return shows(p(), c.shown); })) << "the sheet did not open; the window shows:" << all(p());
    const std::string before = study_counts(home_);
    // A note, a bookmark, a comparison, a highlight, the next verse.
    p().type("nbc1j");
    EXPECT_TRUE(shows(p(), c.shown));
    EXPECT_FALSE(shows(p(), "Done")) << "a note editor opened behind the sheet";
    EXPECT_FALSE(shows_starting(p(), "Compare"));
    EXPECT_EQ(study_counts(home_), before);
    p().press(XK_Escape);
    EXPECT_TRUE(soon([&] { return !shows(p(), c.shown); })) << "one Esc did not close the sheet";
    EXPECT_EQ(study_counts(home_), before);
    if (shows(p(), "Back to reading")) click(p(), "Back to reading");
  }
}

// Opened over the Keyboard Shortcuts overlay, the palette is the one shown
// and typed into; Esc closes it and nothing is left over the reader.
TEST_F(InputOwnerWindow, ThePaletteOpenedOverTheShortcutsIsOnTop) {
  start("palette-over-shortcuts");
  p().press(XK_slash, ControlMask);
  ASSERT_TRUE(soon([&] { return shows(p(), "Keyboard Shortcuts"); }));
  p().press(XK_k, ControlMask);
  ASSERT_TRUE(soon([&] { return shows(p(), "Command palette"); }));
  EXPECT_FALSE(shows(p(), "Keyboard Shortcuts")) << "the overlay stayed over the palette";
  p().type("ps 2");
  p().type_and_return("3");
  EXPECT_TRUE(soon([&] { return !shows(p(), "Command palette") && shows(p(), "Psalm 23"); }))
      << "the palette did not take \"ps 23\" and Return; the window shows:" << all(p());
}

// The pointer leaves the window and comes back onto a field that has the
// focus and clicks it: the field keeps the focus, and what is typed next is
// its text, never the reader's shortcuts.
TEST_F(InputOwnerWindow, AFieldKeepsItsFocusWhenThePointerLeavesAndComesBack) {
  struct Case {
    const char* name;
    std::function<void(ProgramWindow&)> open;
    const char* field;
  };
  const Case cases[] = {
      {"ask composer", [](ProgramWindow& p) { p.press(XK_j, ControlMask); }, "Ask a question"},
      {"search field", [](ProgramWindow& p) { p.press(XK_f, ControlMask); }, "Search"},
  };
  start("focus");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.open(p());
    std::optional<Control> field = p().wait_control(c.field, std::chrono::seconds(10));
    ASSERT_TRUE(field);
    p().click(*field);
    p().leave();
    p().enter_and_click(field->cx(), field->cy());
    const std::string before = study_counts(home_);
    p().type("nbc");
    EXPECT_FALSE(shows(p(), "Done")) << "the letters reached the reader: a note opened";
    EXPECT_FALSE(shows_starting(p(), "Compare"));
    EXPECT_EQ(study_counts(home_), before);
    p().press(XK_Escape);
    p().press(XK_Escape);
    if (shows(p(), "Close (Ctrl+J)")) click(p(), "Close (Ctrl+J)");
  }
}

// "/love" typed faster than the window draws: "/" opens the search field
// and every letter after it is the field's (a search for "ve" or "ove"
// finds other verses; "l" and "o" are no shortcuts, but a note's "n" would
// be).
TEST_F(InputOwnerWindow, TheLettersAfterASlashAreTheSearchFields) {
  start("slash-love");
  p().press_keys({XK_slash, XK_l, XK_o, XK_v, XK_e});
  // The KJV's verses with "love", as the search counts them.
  EXPECT_TRUE(soon([&] { return shows_starting(p(), "442 verses"); })) << "the window shows:" << all(p());
  p().press(XK_Escape);
  p().press(XK_Escape);
  p().press_keys({XK_slash, XK_n, XK_i, XK_c, XK_e});
  EXPECT_TRUE(soon([&] { return shows(p(), "Search"); }));
  EXPECT_FALSE(shows(p(), "Done")) << "the \"n\" after the slash opened a note";
}

// A paste and Return typed together in the Ask composer: the Return sends
// what the paste put there (with nobody signed in, the send answers with
// its sign-in notice and the "New conversation" button).
TEST_F(InputOwnerWindow, APasteAndReturnTogetherSendThePastedQuestion) {
  start("paste-return");
  p().press(XK_j, ControlMask);
  std::optional<Control> field = p().wait_control("Ask a question", std::chrono::seconds(10));
  ASSERT_TRUE(field);
  p().click(*field);
  p().type("who wrote");
  p().press(XK_a, ControlMask);
  p().press(XK_x, ControlMask);
  EXPECT_FALSE(shows(p(), "New conversation"));
  p().send_chord(XK_v, ControlMask);
  p().send_chord(XK_Return, 0);
  p().press_keys({});
  EXPECT_TRUE(soon([&] { return shows(p(), "New conversation"); })) << "Return did not send the pasted question";
}

// The first click after the pointer comes in reaches the button under it:
// the walkthrough's Continue, the Record button's menu.
TEST(InputOwnerClicks, TheFirstClickAfterThePointerComesInIsAClick) {
  const fs::path home = fs::temp_directory_path() / ("tolvane-owner-fresh-" + std::to_string(getpid()));
  fs::remove_all(home);
  {
    ProgramWindow p(home, env_for(home), ProgramWindow::Home::Fresh);
    ASSERT_TRUE(p.started());
    p.wait_for(test::Settled{});
    ASSERT_TRUE(p.found());
    std::optional<Control> next = p.wait_control("Continue");
    ASSERT_TRUE(next) << "no walkthrough";
    p.leave();
    p.enter_and_click(next->cx(), next->cy());
    EXPECT_TRUE(soon([&] { return shows(p, "Back"); })) << "Continue after the pointer came back did not go on";
    next = p.wait_control("Continue");
    ASSERT_TRUE(next);
    p.leave();
    p.enter_and_click(next->cx(), next->cy());
    std::optional<Control> record = p.wait_control("Record a sermon");
    ASSERT_TRUE(record) << "the walkthrough did not end";
    p.leave();
    p.enter_and_click(record->cx(), record->cy());
    EXPECT_TRUE(soon([&] { return shows(p, "Record from Microphone"); })) << "the Record menu did not open";
    EXPECT_EQ(p.close(), 0);
  }
  fs::remove_all(home);
}

}  // namespace
}  // namespace tolvane
