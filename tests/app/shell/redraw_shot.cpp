// The real window under X, walked as a person does: every screen a person
// reaches, every control on it clicked with the pointer then left still,
// and what the click did must be on the screen without the pointer moving
// again. Each click comes right after the pointer left the window and came
// back, and must reach the control aimed at; each layer is typed into with
// the reader's shortcuts, which must change nothing under it, and one Esc
// must close it; each text field gets its text and Return in one frame,
// which must do what they do one after the other; then every control is
// double-clicked the same way. A control or field added
// later is walked without a new test. Then toasts
// made at the end of a long wait (another process holding the study
// database) are seen, through a key and through a click.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/ui/fresh_press.h"
#include "app/ui/interact.h"
#include "app/ui/png.h"
#include "core/study/db.h"
#include "core/study/store.h"
#include "tests/support/program_window.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test::Control;
using test::ProgramWindow;
using ui::Role;

// A data folder reading John 3 in the KJV, past the walkthrough, with a
// bookmark, a highlight and a library note so the study lists and pages
// have rows.
fs::path home_for(const std::string& name) {
  return ProgramWindow::reading_home("redraw-" + name, *books::ChapterIdx::make(books::BookId(42), 3), {},
                                     [](study::StudyStore& store) {
    EXPECT_TRUE(store.set_highlight(books::VerseRef{books::BookId(42), 3, 16}, records::HighlightColor::Blue));
    EXPECT_TRUE(store.set_bookmark(books::VerseRef{books::BookId(42), 3, 17}, std::string()));
    const books::VerseRef first{books::BookId(42), 3, 16}, last{books::BookId(42), 3, 17};
    EXPECT_TRUE(store.save_note_item("God so loved the world", {{first, last}}));
  });
}

ProgramWindow::Env env_for(const fs::path& home) {
  return {{"TOLVANE_BACKGROUND", "1"}, {"TOLVANE_OFFSCREEN", "1"}, {"TOLVANE_WIDGETS", ProgramWindow::controls_file(home)}};
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool clickable(int role) {
  switch (static_cast<Role>(role)) {
    case Role::Button: case Role::Link: case Role::Checkbox: case Role::Toggle: case Role::Radio:
    case Role::TextField: case Role::SearchField: case Role::SelectField: case Role::Picker: case Role::Segment:
    case Role::Tab: case Role::Row: case Role::MenuItem:
      return true;
    default:
      return false;
  }
}

// What a click must not do in a walk: quit, destroy or send data, sign in
// or out, or hand over to another program (a browser, a file dialog, the
// share picker, the recorder).
bool walked(const Control& c) {
  if (!clickable(c.role)) return false;
  static constexpr std::string_view NOT[] = {
      "quit", "erase everything", "delete", "remove", "clear", "reset", "restore", "forget", "sign", "log out",
      "import", "export", "choose", "reveal", "show in", "file manager", "open in", "share", "save", "record",
      "download", "install", "website", "github", "privacy", "terms", "licen", "update", "minimize", "full screen",
      "focus mode", "back up", "backup", "send", "retry", "api key", "browser", "release", "email", "report", "photos",
      "transcribe", "upgrade"};
  const std::string label = lower(c.label);
  for (std::string_view word : NOT)
    if (label.find(word) != std::string::npos) return false;
  return true;
}

// A control as the walk names it: its role, its label and which of the
// controls with both it is.
struct Key {
  int role = 0;
  std::string label;
  int nth = 0;
  bool operator<(const Key& o) const { return std::tie(role, label, nth) < std::tie(o.role, o.label, o.nth); }
};

std::vector<std::pair<Key, Control>> keyed(const std::vector<Control>& controls) {
  std::map<std::pair<int, std::string>, int> seen;
  std::vector<std::pair<Key, Control>> out;
  for (const Control& c : controls) {
    const int nth = seen[{c.role, c.label}]++;
    out.push_back({{c.role, c.label, nth}, c});
  }
  return out;
}

// Waits until the window says it is at rest; whether it came.
bool at_rest(ProgramWindow& program, std::chrono::milliseconds limit = std::chrono::milliseconds(10'000)) {
  return test_support::wait_until([&] { return program.rest().first; }, limit);
}

// After a click: once the window says it is at rest and a deadline close by
// has passed, what it shows must be what a one-pixel move
// of the pointer shows. Quicker than unchanged_by_nudge, for many controls;
// the move is downwards, which a tooltip under its control does not follow.
::testing::AssertionResult drawn_still(ProgramWindow& program, const std::string& name) {
  if (!at_rest(program)) return ::testing::AssertionFailure() << "the window did not come to rest: " << program.rest().second;
  // Deadlines close by (a tooltip's delay, a toast's time and its redraws)
  // are let pass first; a timer further off is no part of the click.
  for (const auto until = Clock::now() + std::chrono::seconds(8); Clock::now() < until;) {
    const std::optional<double> next = program.next_deadline();
    const double now = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
    if (!next || *next > now + 1.0) break;
    std::this_thread::sleep_for(std::chrono::duration<double>(std::max(0.0, *next - now) + 0.05));
    at_rest(program);
  }
  const test::Shot still = program.shot();
  if (still.image.rgba.empty()) return ::testing::AssertionFailure() << "no shot";
  const auto [x, y] = program.pointer();
  program.move_pointer(x, y + 1);
  at_rest(program);
  if (test::Shot moved = program.shot(); moved.image.rgba != still.image.rgba) {
    std::string file = "stale-walk-" + name;
    for (char& c : file)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '_';
    const std::string stem = std::string(TOLVANE_READER_SHOT_DIR) + "/" + file;
    (void)ui::write_png(stem + "-still.png", still.image);
    (void)ui::write_png(stem + "-moved.png", moved.image);
    return ::testing::AssertionFailure() << "the window changed when the pointer moved (" << stem << "-*.png)";
  }
  return ::testing::AssertionSuccess();
}

bool has(const std::vector<Control>& controls, std::string_view label) {
  return std::any_of(controls.begin(), controls.end(), [&](const Control& c) { return c.label == label; });
}

// A screen a person reaches from the reader: the keys and clicks that bring
// it, and what tells it shows.
struct Screen {
  const char* name;
  std::function<void(ProgramWindow&)> reach;
  std::function<bool(const std::vector<Control>&)> shows;
};

bool showing(ProgramWindow& program, const Screen& screen) { return screen.shows(program.controls()); }

void click_label(ProgramWindow& p, std::string_view label) {
  if (auto c = p.wait_control(label, std::chrono::seconds(5))) p.click(*c);
}

// A screen told by one control only it shows.
std::function<bool(const std::vector<Control>&)> by(std::string_view label) {
  return [label = std::string(label)](const std::vector<Control>& c) { return has(c, label); };
}

// The reader alone: no sidebar, page, settings, popover or menu.
bool reader_alone(const std::vector<Control>& c) {
  const bool layer = std::any_of(c.begin(), c.end(), [](const Control& w) {
    return w.role == static_cast<int>(Role::Popup) || w.role == static_cast<int>(Role::Backdrop);
  });
  return has(c, "More") && !has(c, "Recents") && !has(c, "Back to reading") && !has(c, "Appearance") && !layer;
}

bool suggested(const std::vector<Control>& c) {
  return std::any_of(c.begin(), c.end(), [](const Control& w) { return w.label.starts_with("\u201c"); });
}

void open_sidebar(ProgramWindow& p) {
  at_rest(p);
  if (!has(p.controls(), "Recents")) p.press(XK_b, ControlMask);
}

// The panels slide in: what is clicked is where the panel comes to rest.
void settings_page(ProgramWindow& p, const char* page) {
  if (!has(p.controls(), "Appearance")) p.press(XK_comma, ControlMask);
  at_rest(p);
  click_label(p, page);
}

void sidebar_page(ProgramWindow& p, const char* row) {
  open_sidebar(p);
  at_rest(p);
  click_label(p, row);
}

// Back to the reader alone from a page, the settings or the sidebar.
void to_reader(ProgramWindow& p) {
  if (has(p.controls(), "Back to reading")) click_label(p, "Back to reading");
  if (has(p.controls(), "Appearance")) p.press(XK_Escape);
  at_rest(p);
  if (has(p.controls(), "Recents")) p.press(XK_b, ControlMask);
  at_rest(p);
}

// Brings the window back to the screen: Escape, a click on the title bar's
// empty middle, then the way there from the reader.
bool return_to(ProgramWindow& p, const Screen& screen) {
  if (showing(p, screen)) return true;
  // One Esc closes one layer: a menu over the Ask panel takes two.
  for (int i = 0; i < 2; ++i) {
    p.press(XK_Escape);
    if (showing(p, screen)) return true;
  }
  // The Ask panel narrows the reading area, which moves the chapter's
  // title under the click below.
  if (has(p.controls(), "Close (Ctrl+J)")) {
    click_label(p, "Close (Ctrl+J)");
    at_rest(p);
    if (showing(p, screen)) return true;
  }
  p.click(420, 26);
  if (showing(p, screen)) return true;
  to_reader(p);
  screen.reach(p);
  return test_support::wait_until([&] { return showing(p, screen); }, std::chrono::milliseconds(5'000));
}

// --- who owns the input: the walk's checks of presses, keys and fields -----------

// The walk's click: the pointer leaves the window, comes back onto the
// control and clicks at once, as a person who moved the mouse aside does.
// The press must reach the control on top under the pointer.
::testing::AssertionResult clicked_after_return(ProgramWindow& program, const Control& target) {
  const std::uint64_t before = program.last_press() ? program.last_press()->count : 0;
  program.leave();
  program.enter_and_click(target.cx(), target.cy());
  const std::optional<ProgramWindow::Pressed> took = program.last_press();
  if (!took || took->count == before) {
    // A control that takes no press (a row of a list to read) takes none
    // either way; one that takes a plain click must have taken this one.
    program.click(target);
    if (const auto plain = program.last_press(); plain && plain->count != before)
      return ::testing::AssertionFailure() << "the press after the pointer came back was lost; a plain click reaches \""
                                           << plain->control.label << "\"";
    return ::testing::AssertionSuccess();
  }
  // The control on top at the point takes it: the one aimed at, one inside
  // it, or one of a layer over it (a menu left open).
  const Control& c = took->control;
  const float x = static_cast<float>(target.cx()), y = static_cast<float>(target.cy());
  const bool under = c.x0 - 1 <= x && x <= c.x1 + 1 && c.y0 - 1 <= y && y <= c.y1 + 1;
  if (c.label != target.label && !under)
    return ::testing::AssertionFailure() << "the press after the pointer came back went to \"" << c.label << "\" (role "
                                         << c.role << ")";
  return ::testing::AssertionSuccess();
}

// What the study data holds, in counts: what keys that leak under a layer
// would change (a bookmark, a highlight, a note saved out of sight).
// A layer with a text field of its own (a note) may keep what is typed
// into it: its notes are then not counted.
std::string study_counts(const fs::path& home, bool with_notes) {
  auto store = study::StudyStore::open(home / "study.sqlite");
  if (!store) return "unreadable: " + store.error().full();
  const study::Counts c = store->counts();
  const auto items = store->item_count();
  std::string out = fmt::format("{} highlights, {} bookmarks", c.highlights, c.bookmarks);
  if (with_notes) out += fmt::format(", {} notes, {} items", c.notes, items ? *items : -1);
  return out;
}

bool has_field(const std::vector<Control>& c) {
  return std::any_of(c.begin(), c.end(), [](const Control& w) {
    return w.role == static_cast<int>(Role::TextField) || w.role == static_cast<int>(Role::SearchField);
  });
}

// A screen that is a layer over the reader: a popup, a menu or a sheet.
bool is_layer(const std::vector<Control>& c) {
  return std::any_of(c.begin(), c.end(), [](const Control& w) {
    return w.role == static_cast<int>(Role::Popup) || w.role == static_cast<int>(Role::Backdrop);
  });
}

// A layer typed into: letters that are the reader's shortcuts (a note, a
// bookmark, a comparison, a highlight, the next verse) change nothing
// under it and leave it open; one Esc closes it and brings back the
// reader alone.
void typed_into_layer(ProgramWindow& program, const Screen& screen, const fs::path& home) {
  if (!return_to(program, screen)) {
    ADD_FAILURE() << "could not come back to the " << screen.name << " screen to type into it";
    return;
  }
  at_rest(program);
  if (!is_layer(program.controls())) return;
  const bool with_notes = !has_field(program.controls());
  const std::string before = study_counts(home, with_notes);
  program.type("nbc1jx");
  at_rest(program);
  EXPECT_TRUE(showing(program, screen)) << "letters typed into the " << screen.name << " layer closed it";
  EXPECT_EQ(study_counts(home, with_notes), before)
      << "letters typed into the " << screen.name << " layer reached the reader under it";
  program.press(XK_Escape);
  EXPECT_TRUE(test_support::wait_until([&] { return reader_alone(program.controls()); }, std::chrono::milliseconds(5'000)))
      << "one Esc did not close the " << screen.name << " layer (or closed more than it)";
}

// The controls as a frame registered them, without their places.
std::multiset<std::pair<int, std::string>> named(const std::vector<Control>& controls) {
  std::multiset<std::pair<int, std::string>> out;
  for (const Control& c : controls) out.insert({c.role, c.label});
  return out;
}

// Every text field of the screen gets its text and Return in one frame: what
// shows after is what shows when the text came first and Return after it.
void fields_in_one_frame(ProgramWindow& program, const Screen& screen, const std::vector<Key>& fields) {
  for (const Key& key : fields) {
    std::multiset<std::pair<int, std::string>> seen[2];
    for (int fast = 0; fast < 2; ++fast) {
      if (!return_to(program, screen)) {
        ADD_FAILURE() << "could not come back to the " << screen.name << " screen before \"" << key.label << "\"";
        return;
      }
      at_rest(program);
      std::optional<Control> field;
      for (const auto& [k, c] : keyed(program.controls()))
        if (k.role == key.role && k.label == key.label && k.nth == key.nth) field = c;
      if (!field) break;
      program.click(*field);
      // What an earlier pass left in it goes first.
      program.press(XK_a, ControlMask);
      program.press(XK_BackSpace);
      if (fast) {
        program.type_and_return("love");
      } else {
        program.type("love");
        at_rest(program);
        program.press_return();
      }
      at_rest(program);
      seen[fast] = named(program.controls());
    }
    EXPECT_EQ(seen[0], seen[1]) << "\"love\" and Return typed together in \"" << key.label << "\" on the "
                                << screen.name << " screen did not do what they do one after the other";
  }
}

// --- double-clicks ---------------------------------------------------------------

// The clickable control drawn last (on top) under (x, y), if any.
std::optional<Control> under(const std::vector<Control>& controls, int x, int y) {
  std::optional<Control> top;
  for (const Control& c : controls)
    if (clickable(c.role) && c.x0 <= x && x < c.x1 && c.y0 <= y && y < c.y1) top = c;
  return top;
}

bool same(const std::optional<Control>& a, const Control& b) { return a && a->role == b.role && a->label == b.label; }

// What one click on each walked control left under the pointer.
using AfterOne = std::map<Key, std::optional<Control>>;

// Every control the walk clicked is double-clicked too, each on the screen
// as reached: what it does is drawn with the pointer still, and where one
// click drew in the control's place another that the walk never clicks
// (the confirmation of a step that cannot be undone), that one is still
// there after the double-click: its second click confirmed nothing.
void double_click_walk(ProgramWindow& program, const Screen& screen, const std::vector<Key>& todo,
                       const AfterOne& after_one) {
  for (const Key& key : todo) {
    if (!return_to(program, screen)) {
      ADD_FAILURE() << "could not come back to the " << screen.name << " screen before double-clicking \"" << key.label
                    << "\"";
      break;
    }
    at_rest(program);
    std::optional<Control> target;
    for (const auto& [k, c] : keyed(program.controls()))
      if (k.role == key.role && k.label == key.label && k.nth == key.nth) target = c;
    if (!target) continue;
    const std::string name = fmt::format("{}-{}-{}-double", screen.name, key.label, key.nth);
    const double gap = program.double_click(*target);
    EXPECT_TRUE(drawn_still(program, name)) << "after double-clicking \"" << key.label << "\" (role " << key.role
                                                 << ", " << key.nth << ") on the " << screen.name << " screen";
    const auto drawn = under(program.controls(), target->cx(), target->cy());
    const auto one = after_one.find(key);
    if (one == after_one.end() || !one->second || same(one->second, *target) || walked(*one->second)) continue;
    // A machine too slow for two clicks to make a double-click proves nothing.
    if (gap >= ui::DOUBLE_CLICK_INTERVAL) continue;
    EXPECT_TRUE(same(drawn, *one->second))
        << "the second click of a double-click on \"" << key.label << "\" on the " << screen.name
        << " screen pressed \"" << one->second->label << "\", which the first click drew in its place";
  }
}

// Clicks every walked control of the screen, each on the screen as reached,
// and checks each result is drawn with the pointer still; then double-clicks
// each (double_click_walk).
void walk(const Screen& screen) {
  SCOPED_TRACE(screen.name);
  const fs::path home = home_for(std::string("walk-") + screen.name);
  ProgramWindow program(home, env_for(home));
  ASSERT_TRUE(program.started());
  program.wait_for(test::Settled{});
  ASSERT_TRUE(program.found());
  program.move_pointer(420, 26);
  // What the reader alone shows is walked on the reader's screen; the
  // others walk what they add.
  std::set<std::pair<int, std::string>> reader;
  if (std::string_view(screen.name) != "reader")
    for (const Control& c : program.controls()) reader.insert({c.role, c.label});
  // The sidebar's own rows are the sidebar screen's; a page beside it walks
  // the page.
  const bool page = std::string_view(screen.name) != "sidebar" && !std::string_view(screen.name).starts_with("settings");
  screen.reach(program);
  ASSERT_TRUE(test_support::wait_until([&] { return showing(program, screen); }, std::chrono::milliseconds(10'000)))
      << "the " << screen.name << " screen did not show; it shows:" << [&] {
           std::string all;
           for (const Control& c : program.controls()) all += fmt::format(" [{} {}]", c.role, c.label);
           return all;
         }();
  at_rest(program);
  const auto [width, height] = program.size();
  std::vector<Key> todo;
  for (const auto& [key, control] : keyed(program.controls()))
    if (walked(control) && !reader.contains({control.role, control.label}) &&
        !(page && control.role == static_cast<int>(Role::Row) && control.x1 <= 270) && control.cx() > 0 && control.cy() > 0 && control.cx() < width && control.cy() < height)
      todo.push_back(key);
  EXPECT_FALSE(todo.empty()) << "nothing to click on the " << screen.name << " screen; it shows:" << [&] {
    std::string all;
    for (const Control& c : program.controls()) all += fmt::format(" [{} {}]", c.role, c.label);
    return all;
  }();
  AfterOne after_one;
  for (const Key& key : todo) {
    if (!return_to(program, screen)) {
      ADD_FAILURE() << "could not come back to the " << screen.name << " screen before \"" << key.label << "\"";
      break;
    }
    at_rest(program);
    std::optional<Control> target;
    for (const auto& [k, c] : keyed(program.controls()))
      if (k.role == key.role && k.label == key.label && k.nth == key.nth) target = c;
    if (!target) continue;  // what it hung on changed (a row that went)
    const std::string name = fmt::format("{}-{}-{}", screen.name, key.label, key.nth);
    EXPECT_TRUE(clicked_after_return(program, *target)) << "clicking \"" << key.label << "\" on the " << screen.name
                                                        << " screen";
    EXPECT_TRUE(drawn_still(program, name)) << "after clicking \"" << key.label << "\" (role " << key.role
                                                     << ", " << key.nth << ") on the " << screen.name << " screen";
    after_one[key] = under(program.controls(), target->cx(), target->cy());
  }
  typed_into_layer(program, screen, home);
  std::vector<Key> fields;
  for (const Key& key : todo)
    if (key.role == static_cast<int>(Role::TextField) || key.role == static_cast<int>(Role::SearchField))
      fields.push_back(key);
  fields_in_one_frame(program, screen, fields);
  double_click_walk(program, screen, todo, after_one);
  EXPECT_EQ(program.close(), 0);
  fs::remove_all(home);
}

// Each screen a person reaches, from the reader.
const Screen SCREENS[] = {
    {"reader", to_reader, reader_alone},
    {"sidebar", open_sidebar, by("Recents")},
    {"text-settings", [](ProgramWindow& p) { p.press(XK_t, ControlMask); }, by("Justify paragraphs")},
    {"more-menu", [](ProgramWindow& p) { click_label(p, "More"); }, by("Text & Layout")},
    {"palette", [](ProgramWindow& p) { p.press(XK_k, ControlMask); }, by("Command palette")},
    {"shortcuts", [](ProgramWindow& p) { p.press(XK_slash, ControlMask); }, by("Keyboard Shortcuts")},
    {"note", [](ProgramWindow& p) { p.press(XK_n); }, by("Done")},
    {"compare", [](ProgramWindow& p) { p.press(XK_c); }, by("Compare")},
    {"import-sheet", [](ProgramWindow& p) { p.press(XK_i, ControlMask); }, by("Choose File\u2026")},
    // A misspelt search: the "Did you mean" card under "No verses match".
    {"search",
     [](ProgramWindow& p) {
       p.press(XK_f, ControlMask);
       p.type("lvoe");
     },
     suggested},
    {"bookmarks", [](ProgramWindow& p) { sidebar_page(p, "Bookmarks"); }, by("Search bookmarks")},
    {"highlights", [](ProgramWindow& p) { sidebar_page(p, "Highlights"); }, by("Search highlights")},
    {"library", [](ProgramWindow& p) { sidebar_page(p, "Library"); }, by("Search your library")},
    {"history", [](ProgramWindow& p) { sidebar_page(p, "History"); }, by("Search history")},
    {"settings-reading", [](ProgramWindow& p) { settings_page(p, "Reading"); }, by("Reset to Defaults")},
    {"settings-appearance", [](ProgramWindow& p) { settings_page(p, "Appearance"); }, by("Forest")},
    {"settings-translations", [](ProgramWindow& p) { settings_page(p, "Translations"); }, by("Show All")},
    {"settings-shortcuts", [](ProgramWindow& p) { settings_page(p, "Shortcuts"); }, by("Filter shortcuts")},
    // Tall enough for the page's last card, whose "Erase…" arms a
    // confirmation in its own place.
    {"settings-data",
     [](ProgramWindow& p) {
       if (p.size().second < 1000) p.resize(1280, 1000);
       settings_page(p, "Data");
     },
     by("Erase\u2026")},
    {"settings-about", [](ProgramWindow& p) { settings_page(p, "About"); }, by("Check for Updates\u2026")},
};

// One program a screen: every control it shows is clicked and its result
// must be drawn with the pointer still.
class Walk : public ::testing::TestWithParam<Screen> {};

TEST_P(Walk, EveryControlIsDrawnWithThePointerStill) { walk(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Screens, Walk, ::testing::ValuesIn(SCREENS), [](const auto& info) {
  std::string name = info.param.name;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
});

// Another process holds the study database's write lock for 6 s, past the
// program's 5 s busy time-out: the command's failure is told in a toast
// that is seen, with the pointer still, for its whole life.
struct BusyCase {
  const char* name;
  // What the person does before the other process takes the database, and
  // what they do, writing, while it holds it.
  std::function<void(ProgramWindow&)> before, act;
  const char* toast;  // the start of the toast's text
};

std::optional<Control> toast_shown(ProgramWindow& p, std::string_view start) {
  for (Control& c : p.controls())
    if (c.role == static_cast<int>(Role::Label) && c.label.starts_with(start)) return std::move(c);
  return std::nullopt;
}

TEST(Redraw, AToastMadeAfterALongBusyWaitIsSeenWhole) {
  const BusyCase cases[] = {
      // A verse selected with J, then a highlight key.
      {"key", [](ProgramWindow& p) { p.press(XK_j); }, [](ProgramWindow& p) { p.press(XK_1); },
       "Couldn't save highlight: "},
      // A note typed, then its Done button.
      {"click",
       [](ProgramWindow& p) {
         p.press(XK_n);
         if (p.wait_control("Done", std::chrono::seconds(10))) p.type("grace");
       },
       [](ProgramWindow& p) {
         if (auto done = p.wait_control("Done", std::chrono::seconds(5))) p.click(*done);
       },
       "Couldn't save note: "},
  };
  for (const BusyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path home = home_for(std::string("busy-") + c.name);
    ProgramWindow program(home, env_for(home));
    ASSERT_TRUE(program.started());
    program.wait_for(test::Settled{});
    ASSERT_TRUE(program.found());
    program.move_pointer(4, program.size().second - 4);
    c.before(program);
    // The other process's transaction, from its first write to 6 s later.
    auto other = study::Connection::open_file(home / "study.sqlite");
    ASSERT_TRUE(other) << other.error().full();
    ASSERT_TRUE(other->exec("BEGIN IMMEDIATE"));
    const auto held = Clock::now();
    std::atomic<bool> released{false};
    std::jthread holder([&] {
      std::this_thread::sleep_until(held + std::chrono::seconds(6));
      (void)other->exec("ROLLBACK");
      released = true;
    });
    c.act(program);
    std::optional<Control> toast;
    ASSERT_TRUE(test_support::wait_until([&] { return (toast = toast_shown(program, c.toast)).has_value(); }))
        << "no toast starting \"" << c.toast << "\"; the window shows:" << [&] {
             std::string all;
             for (const Control& w : program.controls()) all += fmt::format(" [{} {}]", w.role, w.label);
             return all;
           }();
    const auto first_seen = Clock::now();
    // Still there 3 s after it first showed, then gone by itself.
    std::this_thread::sleep_until(first_seen + std::chrono::seconds(3));
    EXPECT_TRUE(toast_shown(program, c.toast)) << "the toast went before its four seconds";
    EXPECT_TRUE(test_support::wait_until([&] { return !toast_shown(program, c.toast); }, std::chrono::milliseconds(5'000)))
        << "the toast did not go";
    holder.join();
    EXPECT_TRUE(released);
    // Its going was drawn as a moved pointer would draw it.
    EXPECT_TRUE(test::unchanged_by_nudge(program, std::string("busy-") + c.name));
    EXPECT_EQ(program.close(), 0);
    fs::remove_all(home);
  }
}

// A control of the last drawn frame with this label whose middle is the
// window's, waiting for one (a sheet centred in a resized window).
bool centred(ProgramWindow& p, std::string_view label) {
  return test_support::wait_until([&] {
    const int middle = p.size().first / 2;
    for (const Control& c : p.controls())
      if (c.label == label && std::abs(c.cx() - middle) <= 2) return true;
    return false;
  });
}

// Each of the system's file dialogs stays open until the test answers it:
// meanwhile the window goes on drawing what a person does (a sheet behind
// the dialog follows the window's new size), and what the dialog chose is
// drawn once it answers, with the pointer still.
struct DialogCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> env;  // beyond the dialog's PATH
  // Opens the dialog as a person does.
  std::function<void(ProgramWindow&)> open;
  // What the person does, and sees drawn, while the dialog is open.
  std::function<void(ProgramWindow&)> meanwhile;
  const char* answer;  // the file the dialog chooses, in the home
  // Waits for the chosen file's result on the screen; then checks it in
  // the home.
  std::function<bool(ProgramWindow&, const fs::path& chosen)> shown;
  std::function<void(const fs::path& chosen)> check;
};

void click_when_shown(ProgramWindow& p, const char* label) {
  const auto control = p.wait_control(label, std::chrono::seconds(10));
  ASSERT_TRUE(control) << "no \"" << label << "\"";
  p.click(*control);
}

// A sheet behind the dialog is laid out anew in a resized window.
std::function<void(ProgramWindow&)> resized_around(const char* panel) {
  return [panel](ProgramWindow& p) {
    p.resize(1100, 760);
    EXPECT_TRUE(centred(p, panel)) << "the window stopped while the dialog was open: \"" << panel
                                   << "\" is not in the middle of the resized window";
  };
}

TEST(Redraw, TheWindowDrawsWhileAFileDialogIsOpen) {
  const DialogCase cases[] = {
      {"export",
       {},
       [](ProgramWindow& p) {
         p.move_pointer(420, 26);
         p.press(XK_e, ControlMask);  // Export Notes as Markdown…
       },
       // The sidebar still opens and is drawn.
       [](ProgramWindow& p) {
         p.press(XK_b, ControlMask);
         EXPECT_TRUE(p.wait_control("Recents", std::chrono::seconds(10)))
             << "the window stopped while the dialog was open";
       },
       "notes.md",
       [](ProgramWindow& p, const fs::path&) {
         return test_support::wait_until([&] { return toast_shown(p, "Exported to ").has_value(); });
       },
       [](const fs::path& chosen) { EXPECT_TRUE(fs::exists(chosen)); }},
      {"photos",
       {},
       [](ProgramWindow& p) {
         p.press(XK_k, ControlMask);
         ASSERT_TRUE(p.wait_control("Command palette")) << "Ctrl+K opened no palette";
         p.type("add photos");
         click_when_shown(p, "Add photos to your library\u2026");
         click_when_shown(p, "Choose photos\u2026");
       },
       resized_around("Add photos"),
       "page one.jpg",
       [](ProgramWindow& p, const fs::path&) { return p.wait_control("1. page one.jpg").has_value(); },
       [](const fs::path&) {}},
      {"import",
       {},
       [](ProgramWindow& p) {
         p.press(XK_i, ControlMask);  // Import a translation…
         click_when_shown(p, "Choose File\u2026");
       },
       resized_around("Import"),
       "mine.usfm",
       [](ProgramWindow& p, const fs::path&) {
         return p.wait_control("\u201cmine.usfm\u201d").has_value() && p.wait_control("Choose Another\u2026").has_value();
       },
       [](const fs::path&) {}},
      {"share",
       {{"TOLVANE_DEMO", "jump:John 3:16; select:John 3:16; share"}},
       [](ProgramWindow& p) { click_when_shown(p, "Save Image\u2026"); },
       resized_around("Share"),
       "card.png",
       [](ProgramWindow& p, const fs::path& chosen) {
         return test_support::wait_until([&] { return toast_shown(p, "Saved " + chosen.string()).has_value(); });
       },
       [](const fs::path& chosen) {
         auto png = ui::read_png(chosen);
         EXPECT_TRUE(png) << png.error().full();
       }},
  };
  for (const DialogCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path home = home_for(std::string("dialog-") + c.name);
    const fs::path bin = home / "bin", answer = home / "answer", chosen = home / c.answer;
    fs::create_directories(bin);
    std::ofstream(home / "page one.jpg") << "not decoded before saving";
    std::ofstream(home / "mine.usfm") << "\\id PHM\n";
    // A dialog that waits for the test's answer, then gives the chosen path.
    std::ofstream(bin / "zenity") << "#!/bin/sh\nwhile [ ! -e '" << answer.string() << "' ]; do sleep 0.05; done\n"
                                  << "printf '%s\\n' '" << chosen.string() << "'\n";
    fs::permissions(bin / "zenity", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    ProgramWindow::Env env = env_for(home);
    env.emplace_back("PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin"));
    env.insert(env.end(), c.env.begin(), c.env.end());
    ProgramWindow program(home, env);
    ASSERT_TRUE(program.started());
    program.wait_for(test::Settled{});
    ASSERT_TRUE(program.found());
    c.open(program);
    c.meanwhile(program);
    std::ofstream(answer) << "";
    EXPECT_TRUE(c.shown(program, chosen))
        << "what the dialog chose was not drawn; the window shows:" << [&] {
             std::string all;
             for (const Control& w : program.controls()) all += fmt::format(" [{} {}]", w.role, w.label);
             return all;
           }();
    c.check(chosen);
    EXPECT_TRUE(test::unchanged_by_nudge(program, std::string("dialog-") + c.name));
    EXPECT_EQ(program.close(), 0);
    fs::remove_all(home);
  }
}

}  // namespace
}  // namespace tolvane
