// The settings mode through the headless frame harness: the column rule,
// navigation, the Esc rule, chord recording with its clash rules, the
// Translations list, the Data page's texts and the Account page's states.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "app/settings/settings_ui.h"
#include "app/ui/fresh_press.h"
#include "tests/core/study/study_support.h"
#include "tests/support/ui_harness.h"

namespace tolvane {
namespace {

using actions::Action;
using settings_ui::SettingsUi;
using ui::Key;
using ui::Mods;

// A settings page with its own library, store and harness. The order of the members matters: dir
// comes first because library and store live in it, and state is built from library. Tests change
// state, settings or account between frames and see the effect in the next one.
struct Pages {
  test::TempFolder dir;
  library::Library library = library::Library::open(dir.path(), library::no_change());
  study::StudyStore store = test::open_store(dir.path() / "study.sqlite");
  app::Settings settings;
  SettingsUi state{0, library};
  test::UiHarness h;
  std::vector<Action> actions;
  settings_ui::AccountView account;

  // One frame of the page over the whole screen; the actions it pushed.
  std::vector<Action> frame() {
    // Cleared first so that a test sees the actions of one frame, not a sum over several.
    actions.clear();
    h.frame([&](test::UiFrame& f) {
      // Filled anew in each frame, so a change to account between two frames reaches the page.
      settings_ui::PageInputs in;
      in.library = &library;
      in.settings = &settings;
      in.store = &store;
      in.account = account;
      // A fixed clock and a zero offset make the date texts independent of the machine.
      in.unix_now = [] { return std::int64_t{1'700'000'000}; };
      in.utc_offset = [](std::int64_t) { return std::int64_t{0}; };
      state.page_frame(f.ui, f.screen, in, actions);
    });
    // Returned by value, so a caller can keep the result while later frames clear the member.
    return actions;
  }
  const ui::WidgetRecord* widget(const ui::Id& id) const { return h.find(id); }
};

bool has_close(const std::vector<Action>& a) {
  for (const auto& x : a)
    if (x.is<Action::CloseSettings>()) return true;
  return false;
}

TEST(SettingsFrame, ColumnIsClampedBetween656And800) {
  // The column is the page less 96, held between 656 and 800: 752 - 96 = 656 and 896 - 96 = 800
  // are the two edges, and 800 gives 704 in between.
  const std::pair<float, float> cases[] = {{700, 656}, {752, 656}, {800, 704}, {896, 800}, {2000, 800}};
  for (auto [page, column] : cases) EXPECT_EQ(settings_ui::column_width(page), column) << page;
}

TEST(SettingsFrame, PageLabelsAndUnknownPage) {
  EXPECT_EQ(settings_ui::page_label(2), "Translations");
  // A number with no page gets the general title instead of failing, and page 9 below is likewise
  // laid out without a body.
  EXPECT_EQ(settings_ui::page_label(7), "Settings");
  Pages p;
  p.state.page = 9;
  p.frame();
  // No body: nothing but the title was laid out in the column.
  EXPECT_EQ(p.h.find_label("Default translation"), nullptr);
}

TEST(SettingsFrame, RecordTakesOnlyTableIds) {
  test::TempFolder dir;
  auto lib = library::Library::open(dir.path(), library::no_change());
  SettingsUi s(3, lib);
  // A string the test can overwrite in place. The later text has the same length, so a state that
  // had kept a view of this one would read "gone".
  std::string id = "note";
  s.record(id);
  ASSERT_TRUE(s.recording);
  id = "gone";  // the state keeps the table's own text
  EXPECT_EQ(*s.recording, "note");
  // An unknown id is not just refused: it also ends the recording that was running.
  s.record("nothing");
  EXPECT_FALSE(s.recording);
}

TEST(SettingsFrame, NavigationRowsSwitchPagesAndBackCloses) {
  Pages p;
  std::vector<Action> acts;
  // Draws the navigation alone and collects what it pushes. It has to run once before a click, as
  // the rows have no rectangles until they are drawn.
  auto nav = [&] {
    acts.clear();
    p.h.frame([&](test::UiFrame& f) {
      p.state.nav(f.ui, f.palette, {{0, 36}, {256, 756}}, {{0, 756}, {256, 800}}, acts, {16, 26});
    });
  };
  nav();
  const auto* data = p.h.find(ui::Role::Row, "Data");
  ASSERT_NE(data, nullptr);
  // The click takes effect in the next frame, so nav runs between it and the check. It runs once
  // more before selected is read, so that the rows are drawn with the new page.
  p.h.click(data->rect.center());
  nav();
  EXPECT_EQ(p.state.page, 4);
  nav();
  EXPECT_TRUE(p.h.find(ui::Role::Row, "Data")->selected);
  const auto* back = p.h.find(ui::Role::Row, "Back");
  ASSERT_NE(back, nullptr);
  // Back asks for the close through an action, which the caller has to carry out.
  p.h.click(back->rect.center());
  nav();
  EXPECT_TRUE(has_close(acts));
}

TEST(SettingsFrame, EscLeavesATextFieldFirst) {
  Pages p;
  p.state.page = 3;
  p.frame();
  const auto* field = p.h.find(ui::Role::TextField, "Filter shortcuts");
  ASSERT_NE(field, nullptr);
  p.h.click(field->rect.center());
  // The click has to be handled and the focus be in place before Escape arrives, or the key would
  // go to the page and close it at once.
  p.frame();
  p.frame();
  // The first Escape is used up by the field. With the focus gone, the second reaches the page and
  // closes it.
  p.h.press_key(Key::Escape);
  EXPECT_FALSE(has_close(p.frame()));
  p.h.press_key(Key::Escape);
  EXPECT_TRUE(has_close(p.frame()));
}

TEST(SettingsFrame, EscWhileRecordingEndsOnlyTheRecording) {
  Pages p;
  p.state.page = 3;
  p.state.record("note");
  p.frame();
  // The recording takes Escape before the page's own rule can act on it, so one press does not end
  // both.
  p.h.press_key(Key::Escape);
  EXPECT_FALSE(has_close(p.frame()));
  EXPECT_FALSE(p.state.recording);
}

TEST(SettingsFrame, EachPageKeepsItsScrollPosition) {
  Pages p;
  p.frame();
  // The wheel acts on what lies under the pointer, so the pointer goes over the page first. A
  // negative amount scrolls down, which gives a positive offset.
  p.h.move({400, 400});
  p.h.wheel({0, -3});
  p.frame();
  const float reading = p.state.scroll[0].offset.y;
  EXPECT_GT(reading, 0);
  p.state.page = 1;
  p.frame();
  // Offsets are kept by page number, so page 1 starts at the top and does not take over the offset
  // of page 0.
  EXPECT_EQ(p.state.scroll[1].offset.y, 0);
  p.state.page = 0;
  p.frame();
  EXPECT_EQ(p.state.scroll[0].offset.y, reading);
}

TEST(SettingsFrame, RowsAndColumnFollowTheGeometry) {
  Pages p;
  struct Case {
    std::uint8_t page;
    ui::Id id;
    float height;
  };
  // The backup row's id is built up from the page, its title and the column, so moving the row out
  // of that nesting would change it.
  const Case cases[] = {
      {2, ui::Id("translation-row", "kjv"), 52},
      {4, ui::Id("settings-page").with("Data").with("column").with("last-backup"), 44},
      {4, ui::Id("stat", "notes"), 44},
  };
  for (const auto& c : cases) {
    p.state.page = c.page;
    p.frame();
    const auto* w = p.h.find(c.id);
    ASSERT_NE(w, nullptr) << c.id.text();
    EXPECT_EQ(w->rect.height(), c.height) << c.id.text();
  }
  // At 1200 points the column is 800 wide from 48 in: rows span it.
  p.state.page = 2;
  p.frame();
  const auto* row = p.h.find(ui::Id("translation-row", "kjv"));
  // 1200 - 96 is 1104, above the limit, so the column is 800. It starts at the left margin of 48
  // and is not centred, which would put it at 200.
  EXPECT_EQ(row->rect.min.x, 48);
  EXPECT_EQ(row->rect.width(), 800);
}

// --- shortcuts -------------------------------------------------------------------------

struct Press {
  Key key;
  Mods mods;
};

TEST(ShortcutRecording, ChordsClashesAndRefusals) {
  test::TempFolder dir;
  auto lib = library::Library::open(dir.path(), library::no_change());
  struct Case {
    const char* name;
    Press press;
    bool still_recording;
    // The complete map expected afterwards, so a stray extra binding fails as well as a wrong one.
    std::map<std::string, std::string> after;
  };
  // Accepted chords and Escape end the recording, while refused keys leave it running so that
  // another can be tried. A chord equal to the shortcut's default stores nothing, since a missing
  // entry already means the default.
  const Case cases[] = {
      {"new chord", {Key::G, Mods::command()}, false, {{"jump", "cmd+G"}}},
      // The note shortcut's N: note is unbound, not reset to its default.
      {"clash", {Key::N, {}}, false, {{"jump", "N"}, {"note", ""}}},
      {"own default", {Key::K, Mods::command()}, false, {}},
      {"tab", {Key::Tab, {}}, true, {{"jump", "cmd+B"}}},
      {"enter", {Key::Enter, {}}, true, {{"jump", "cmd+B"}}},
      {"fixed arrow", {Key::ArrowLeft, {}}, true, {{"jump", "cmd+B"}}},
      {"fixed digit", {Key::Num3, {}}, true, {{"jump", "cmd+B"}}},
      {"fixed size", {Key::Minus, Mods::command()}, true, {{"jump", "cmd+B"}}},
      {"escape", {Key::Escape, {}}, false, {{"jump", "cmd+B"}}},
  };
  for (const auto& c : cases) {
    SettingsUi s(3, lib);
    keymap::Overrides overrides;
    // The refused keys and Escape start from a custom chord, which shows that they leave it as it
    // was. The three accepted chords start from the defaults.
    if (std::string_view(c.name) != "new chord" && std::string_view(c.name) != "clash" &&
        std::string_view(c.name) != "own default")
      overrides["jump"] = "cmd+B";
    s.record("jump");
    ui::FakeClock clock;
    ui::Input input(clock);
    // The key goes in before begin_frame so that it is among the events take_chord reads in this
    // frame.
    input.key(c.press.key, true, c.press.mods);
    input.begin_frame();
    s.take_chord(input, overrides);
    EXPECT_EQ(s.recording.has_value(), c.still_recording) << c.name;
    EXPECT_EQ(overrides, c.after) << c.name;
    // Refused keys are used up too, so Tab or an arrow does not also act on the page.
    for (const auto& e : input.events()) EXPECT_TRUE(e.consumed) << c.name << ": keys go nowhere else";
  }
}

TEST(ShortcutRows, FilterAndGroups) {
  // An empty filter lets the whole group through.
  const auto all = settings_ui::shortcut_rows(keymap::SHORTCUTS, "Navigate", "");
  EXPECT_EQ(all.size(), 5u);
  // The filter looks at more than the id: "parallel" does not contain "trans", yet it is found.
  const auto some = settings_ui::shortcut_rows(keymap::SHORTCUTS, "View", "trans");
  ASSERT_EQ(some.size(), 2u);
  EXPECT_EQ(some[0]->id, "translation");
  EXPECT_EQ(some[1]->id, "parallel");
  EXPECT_TRUE(settings_ui::shortcut_rows(keymap::SHORTCUTS, "Verses", "zzz").empty());
}

TEST(ShortcutsPage, UnboundShowsNoneAndFixedRowsDoNotRecord) {
  Pages p;
  p.state.page = 3;
  // An empty chord means unbound, which differs from a missing entry. The row keeps its record
  // widget, or the shortcut could not be bound again by a click.
  p.settings.shortcuts["note"] = "";
  p.frame();
  EXPECT_NE(p.h.find(ui::Id("record", "note")), nullptr);
  // Fixed shortcuts get no record widget, so a click cannot start a recording for them.
  EXPECT_EQ(p.h.find(ui::Id("record", "chapter")), nullptr);
  p.h.click(p.h.find(ui::Id("record", "note"))->rect.center());
  p.frame();
  ASSERT_TRUE(p.state.recording);
  EXPECT_EQ(*p.state.recording, "note");
  // While recording, another row's keycaps take the recording over, and the
  // close button ends it.
  p.h.click(p.h.find(ui::Id("record", "bookmark"))->rect.center());
  p.frame();
  ASSERT_TRUE(p.state.recording);
  EXPECT_EQ(*p.state.recording, "bookmark");
  // The recording moved to bookmark during the frame before, so one more frame draws that row with
  // its cancel button before the button is looked up.
  p.frame();
  p.h.click(p.h.find(ui::Id("cancel-record", "bookmark"))->rect.center());
  p.frame();
  EXPECT_FALSE(p.state.recording);
}

// --- translations ----------------------------------------------------------------------

std::vector<std::string> ids(const std::vector<library::SharedEntry>& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e->meta.id);
  return out;
}

TEST(TranslationsPage, ShownAndHiddenBuiltins) {
  test::TempFolder dir;
  auto lib = library::Library::open(dir.path(), library::no_change());
  const auto builtin = settings_ui::builtin_entries(lib.entries());
  ASSERT_EQ(builtin.size(), 7u);
  app::Settings s;
  s.translation = "kjv";
  s.parallel = {"web"};
  const auto order = ids(builtin);
  // The default and the parallel translation are shown with one further entry, in the order of the
  // built-in list. Three of seven leave the four hidden ones checked below.
  auto shown = ids(settings_ui::shown_builtins(builtin, s, false));
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0], order[0]);
  EXPECT_EQ(settings_ui::hidden_builtins(builtin, s).size(), 4u);

  // Given in reverse: the result follows the order of the built-in list, not the order in
  // parallel.
  s.parallel = {order[6], order[5], order[4]};
  shown = ids(settings_ui::shown_builtins(builtin, s, false));
  EXPECT_EQ(shown, (std::vector<std::string>{order[0], order[4], order[5], order[6]}));
  // With true, the choice in the settings no longer narrows the list.
  EXPECT_EQ(settings_ui::shown_builtins(builtin, s, true).size(), 7u);
}

TEST(TranslationsPage, BuiltinSubtitles) {
  // A subtitle is the year, a middle dot and a few words on the text. An unknown id gives an empty
  // one.
  EXPECT_EQ(settings_ui::builtin_subtitle("kjv"), "1769 \u00b7 red letters, italics");
  EXPECT_EQ(settings_ui::builtin_subtitle("bsb"), "2023 \u00b7 section headings, modern English");
  EXPECT_EQ(settings_ui::builtin_subtitle("asv"), "1901 \u00b7 literal, 1901");
  EXPECT_EQ(settings_ui::builtin_subtitle("nope"), "");
}

TEST(TranslationsPage, SummaryShowAllAndBadges) {
  Pages p;
  p.state.page = 2;
  p.frame();
  EXPECT_NE(p.h.find(ui::Role::Badge, "Default"), nullptr);
  // The row of a built-in translation has no remove button.
  EXPECT_EQ(p.h.find(ui::Id("remove", "kjv")), nullptr);
  const auto* show = p.h.find(ui::Role::Button, "Show All");
  ASSERT_NE(show, nullptr);
  p.h.click(show->rect.center());
  // The first frame handles the click, and the second draws the list in its new state with the
  // button's other text.
  p.frame();
  p.frame();
  EXPECT_TRUE(p.state.show_all_builtin);
  EXPECT_NE(p.h.find(ui::Role::Button, "Show Fewer"), nullptr);
  // Until the import sheet exists the import buttons are shown disabled.
  const auto* folder = p.h.find(ui::Role::Button, "Import Folder\u2026");
  ASSERT_NE(folder, nullptr);
  EXPECT_FALSE(folder->enabled);
}

TEST(TranslationsPage, ParallelRemovalTakesEveryOccurrence) {
  std::vector<std::string> list = {"web", "bsb", "web"};
  // The id stands at both ends, so erasing the first match alone would leave one behind.
  settings_ui::remove_all(list, "web");
  EXPECT_EQ(list, std::vector<std::string>{"bsb"});
}

// --- data -----------------------------------------------------------------------------

TEST(DataPage, LastBackupTexts) {
  // 2023-11-14 22:13:20 UTC is `now`.
  const std::int64_t now = 1'700'000'000;
  // Cuts the time at whole days of 86400 seconds, which gives 1,699,920,000. The 80,000 seconds
  // left over are 22:13:20.
  const std::int64_t midnight = now - (now % 86400);
  auto utc = [](std::int64_t) { return std::int64_t{0}; };
  struct Case {
    std::optional<app::LastBackup> backup;
    const char* text;
  };
  // Days are calendar days, not spans of 24 hours: a minute before midnight is Yesterday although
  // less than a day has passed. Sizes are rounded up to whole KB, so 1024 bytes give 1 KB, 1025
  // give 2 KB and 0 stays 0. Minutes have two digits, while hours are not padded.
  const Case cases[] = {
      {std::nullopt, "Never"},
      {app::LastBackup{midnight + 9 * 3600 + 5 * 60, 12 * 1024}, "Today at 9:05 \u00b7 12 KB"},
      {app::LastBackup{midnight - 60, 1024}, "Yesterday at 23:59 \u00b7 1 KB"},
      {app::LastBackup{midnight - 86400 - 60, 1025}, "Nov 12 at 23:59 \u00b7 2 KB"},
      {app::LastBackup{midnight, 0}, "Today at 0:00 \u00b7 0 KB"},
  };
  for (const auto& c : cases) EXPECT_EQ(settings_ui::last_backup_text(c.backup, now, utc), c.text);
  // A local offset moves the day.
  auto east = [](std::int64_t) { return std::int64_t{3 * 3600}; };
  // 22:13 plus 3 hours is 1:13 on the next day. It still reads Today because the offset moves the
  // present time as well as the backup.
  EXPECT_EQ(settings_ui::last_backup_text(app::LastBackup{now, 1}, now, east), "Today at 1:13 \u00b7 1 KB");
}

TEST(DataPage, HomeFolderIsWrittenAsTilde) {
  const std::optional<std::filesystem::path> home = "/home/ann";
  EXPECT_EQ(settings_ui::home_path("/home/ann/.local/share/tolvane", home), "~/.local/share/tolvane");
  // The match has to end at a whole folder name: this path begins with /home/ann as text, but anna
  // is another folder.
  EXPECT_EQ(settings_ui::home_path("/home/anna/x", home), "/home/anna/x");
  EXPECT_EQ(settings_ui::home_path("/srv/data", home), "/srv/data");
  // With no home folder known, the path is left as it is.
  EXPECT_EQ(settings_ui::home_path("/srv/data", std::nullopt), "/srv/data");
}

TEST(DataPage, EraseTakesTwoStepsAndStatsShowZero) {
  Pages p;
  p.state.page = 4;
  p.frame();
  EXPECT_EQ(p.h.find(ui::Id("stat", "highlights"))->label, "0");
  EXPECT_EQ(p.h.find_label("Erase Everything"), nullptr);
  const auto* erase = p.h.find(ui::Role::Button, "Erase\u2026");
  ASSERT_NE(erase, nullptr);
  p.h.click(erase->rect.center());
  // The first click just arms the question, so no erase may be pushed yet.
  for (const auto& a : p.frame()) EXPECT_FALSE(a.is<Action::EraseAll>());
  EXPECT_TRUE(p.state.confirm_erase);
  // Draws the confirmation, so that its button can be found and its waiting time begins.
  p.frame();
  const auto* everything = p.h.find(ui::Role::Button, "Erase Everything");
  ASSERT_NE(everything, nullptr);
  // A press within the double-click interval of the first drawing is ignored, so that time has to
  // pass before the click counts.
  p.h.advance(ui::DOUBLE_CLICK_INTERVAL);
  p.h.click(everything->rect.center());
  const auto acts = p.frame();
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_TRUE(acts[0].is<Action::EraseAll>());
  // Confirming also disarms the question, so another erase needs both steps again.
  EXPECT_FALSE(p.state.confirm_erase);
}

// Each confirmation drawn where the button that armed it was: the second
// click of a double-click on that button lands on it and does nothing, as
// does any press within the double-click interval of its first frame; the
// first press after it confirms.
TEST(SettingsPages, AConfirmationInTheArmingButtonsPlaceTakesOnlyAFreshPress) {
  const struct {
    const char* what;
    std::uint8_t page;
    bool signed_in;
    const char* arm;
    const char* confirm;
    std::function<bool(const Action&)> confirmed;
  } cases[] = {
      {"erase", 4, false, "Erase…", "Erase Everything", [](const Action& a) { return a.is<Action::EraseAll>(); }},
      {"delete account", 5, true, "Delete…", "Delete Account",
       [](const Action& a) { return a.is<Action::DeleteAccount>(); }},
      {"sign out", 5, true, "Sign Out", "Sign Out Anyway",
       [](const Action& a) { return a.is<Action::ClearLibraryFromMac>(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Pages p;
    p.state.page = c.page;
    p.account.signed_in = c.signed_in;
    p.frame();
    const auto* arm = p.h.find(ui::Role::Button, c.arm);
    ASSERT_NE(arm, nullptr);
    // Copied now, because the button at this place is a different one once the question is drawn.
    const ui::Vec2 at = arm->rect.center();
    p.h.click(at);
    // The dispatcher's part for Sign Out: changes are still waiting.
    for (const auto& a : p.frame())
      if (a.is<Action::SignOut>()) p.account.signing_out = true, p.account.waiting_changes = 2;
    auto confirms = [&](const std::vector<Action>& acts) { return std::any_of(acts.begin(), acts.end(), c.confirmed); };
    EXPECT_FALSE(confirms(p.frame()));
    const auto* confirm = p.h.find(ui::Role::Button, c.confirm);
    ASSERT_NE(confirm, nullptr);
    // Without this overlap the presses below would miss the button, and their lack of effect would
    // prove nothing.
    ASSERT_TRUE(confirm->rect.contains(at)) << "drawn where its button was";
    // The second click of the double-click, then one just inside the interval.
    for (double after : {0.15, ui::DOUBLE_CLICK_INTERVAL - 0.15 - 0.01}) {
      // The steps add up: the first press comes 0.15 seconds after the question appeared, the
      // second at 0.15 + (interval - 0.16), which is 0.01 short of the interval.
      p.h.advance(after);
      p.h.click(at);
      EXPECT_FALSE(confirms(p.frame()));
      EXPECT_NE(p.h.find(ui::Role::Button, c.confirm), nullptr) << "the question stays";
    }
    // This is 0.01 seconds past the interval, though the last ignored press was just 0.02 seconds
    // ago. The wait counts from the first drawing, and ignored presses do not start it again.
    p.h.advance(0.02);
    p.h.click(at);
    EXPECT_TRUE(confirms(p.frame()));
  }
}

// --- account -------------------------------------------------------------------------------

TEST(AccountPage, SignOutHints) {
  settings_ui::AccountView a;
  a.signed_in = true;
  // Being signed in gives no hint by itself; it takes a sign-out in progress.
  EXPECT_EQ(settings_ui::sign_out_hint(a), "");
  a.signing_out = true;
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "Sending 0 changes to your library before signing out\u2026"},
      {1, "Sending 1 change to your library before signing out\u2026"},
      {2, "Sending 2 changes to your library before signing out\u2026"},
  };
  // The singular is used for 1, the plural for 0 and 2.
  for (auto [n, text] : cases) {
    a.waiting_changes = n;
    EXPECT_EQ(settings_ui::sign_out_hint(a), text);
  }
  // waiting_changes is still 2 here, so the upload takes precedence over the count of changes.
  a.uploading_recording = true;
  EXPECT_EQ(settings_ui::sign_out_hint(a), "Uploading a sermon recording to your library before signing out\u2026");
}

TEST(AccountPage, StatesShowTheirControls) {
  Pages p;
  p.state.page = 5;
  p.frame();
  EXPECT_NE(p.h.find(ui::Role::Button, "Sign In\u2026"), nullptr);
  EXPECT_EQ(p.h.find(ui::Role::Button, "Export\u2026"), nullptr) << "export only while signed in";

  // A progress text marks a sign-in that is under way, and the page then offers Cancel.
  p.account.sign_in_progress = "Waiting for the browser\u2026";
  p.frame();
  EXPECT_NE(p.h.find(ui::Role::Button, "Cancel"), nullptr);

  // Resetting the whole view removes the progress text, so nothing of the sign-in is left when the
  // signed-in page is drawn.
  p.account = {};
  p.account.signed_in = true;
  p.account.details_loaded = true;
  p.account.email = "ann@example.org";
  p.frame();
  EXPECT_NE(p.h.find(ui::Role::Button, "Sign Out"), nullptr);
  const auto* del = p.h.find(ui::Role::Button, "Delete\u2026");
  ASSERT_NE(del, nullptr);
  p.h.click(del->rect.center());
  for (const auto& a : p.frame()) EXPECT_FALSE(a.is<Action::DeleteAccount>());
  p.frame();
  const auto* really = p.h.find(ui::Role::Button, "Delete Account");
  ASSERT_NE(really, nullptr);
  // The same wait as for erasing: an earlier click would be ignored.
  p.h.advance(ui::DOUBLE_CLICK_INTERVAL);
  p.h.click(really->rect.center());
  const auto acts = p.frame();
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_TRUE(acts[0].is<Action::DeleteAccount>());
}

// --- the quick text popover ----------------------------------------------------------------

TEST(QuickText, SwatchesPushThemeThenSchemeAndBoxesPushToggles) {
  test::UiHarness h;
  app::Settings s;
  s.dark = true;  // the system's dark, scheme 0
  std::vector<Action> acts;
  // Draws the popover's content into a child area and keeps the actions of one frame. The test
  // does not carry them out, so s changes just where the popover itself writes to it.
  auto frame = [&] {
    acts.clear();
    h.frame([&](test::UiFrame& f) {
      ui::Ui body = f.ui.child({{10, 10}, {260, 400}}, "popover");
      settings_ui::quick_text_settings(body, s, acts);
    });
  };
  frame();
  EXPECT_TRUE(h.find(ui::Role::Radio, "Dark")->selected);
  h.click(h.find(ui::Role::Radio, "Paper")->rect.center());
  frame();
  ASSERT_EQ(acts.size(), 2u);
  // One click on a swatch gives two actions, and their order is part of the check.
  EXPECT_EQ(acts[0], Action(Action::SetTheme{1}));
  EXPECT_EQ(acts[1], Action(Action::SetScheme{1}));

  h.click(h.find(ui::Role::Checkbox, "Verse per line (Ctrl+L)")->rect.center());
  frame();
  ASSERT_EQ(acts.size(), 1u);
  // The click asks for the mode change and leaves the setting alone until the action is carried
  // out.
  EXPECT_TRUE(acts[0].is<Action::ToggleMode>());
  EXPECT_EQ(s.typo.mode, app::ReadingMode::Paragraph) << "the box follows the settings";

  h.click(h.find(ui::Role::Checkbox, "Justify paragraphs")->rect.center());
  frame();
  // Justify works the other way from the mode: the box writes to the settings at once and pushes
  // nothing.
  EXPECT_TRUE(acts.empty());
  EXPECT_TRUE(s.typo.justify);
  // Whole numbers are written without a decimal part, and a fraction keeps the digits it needs.
  EXPECT_EQ(settings_ui::shortest(20), "20");
  EXPECT_EQ(settings_ui::shortest(20.5f), "20.5");
}

}  // namespace
}  // namespace tolvane
