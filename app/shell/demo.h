#pragma once
// The demo script: TOLVANE_DEMO lists steps ("jump:John 3:16; share") that
// the window carries out one per frame, to bring it into the states wanted
// for screenshots and recordings without a person at the keyboard.
//
// A step becomes an Outcome first (pure, testable); `apply` then does what
// the application object already has, and leaves the requests for parts
// the caller wires in (sheets, panels, account) in the outcome.

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/actions/action.h"
#include "core/scripture/books.h"

namespace tolvane::app {

class BibleApp;
struct Frame;

// The verse a typed reference names: the best reading's book, chapter and
// verse (1 when it names none); none when it cannot be read.
std::optional<books::VerseRef> parse_verse(std::string_view text);
// "reader" 0, "bookmarks" 1, "highlights" 2, "history" 3, "library" 4.
std::optional<std::uint8_t> parse_page(std::string_view name);

enum class SearchScope { Bible, OldTestament, NewTestament };
// "ot", "nt"; anything else the whole Bible.
SearchScope parse_scope(std::string_view text);

}  // namespace tolvane::app

namespace tolvane::demo {

// The sync status the sidebar footer shows while no sync engine runs.
struct SyncShown {
  enum class State { Synced, Syncing, Offline };
  State state = State::Synced;
  std::uint32_t waiting = 0;  // changes not yet sent
  bool operator==(const SyncShown&) const = default;
};

enum class AccountState { Error, Waiting, SignedOut };
inline constexpr std::string_view SIGN_IN_ERROR = "Couldn't sign in: sign-in was cancelled: access_denied";
inline constexpr std::string_view SIGN_IN_WAITING = "Waiting for the browser…";

// The failure an `offline` step records for an online translation.
std::string offline_message(std::string_view abbrev);

// What one step asks for. Every member but `actions` is a request that
// stays unset when the step does not make it.
struct Outcome {
  std::vector<actions::Action> actions;

  // Application state.
  std::optional<std::optional<books::VerseRef>> select;  // set to one verse, or cleared
  std::optional<std::pair<int, int>> inner_size;         // points
  bool shortcuts_open = false;
  std::optional<bool> ask_consent;
  bool ask_beta = false;
  std::optional<std::optional<bool>> library_consent;  // also sets the demo consent flag
  // EditRecording: with an id, or (inner none) the newest recording.
  std::optional<std::optional<std::string>> edit_recording;

  // Demo flags.
  bool reveal = false;
  bool sign_in = false;
  std::optional<SyncShown> sync;
  bool confirm_sign_out = false;  // as if `sync->waiting` changes were still to send

  // Parts wired in by the caller.
  std::optional<std::optional<std::uint32_t>> open_more_menu;  // with the highlight
  std::optional<std::string> open_study;
  std::optional<app::SearchScope> scope;
  std::optional<std::optional<std::string>> import_sheet;  // on a file, or fresh
  bool import_drag = false;
  std::optional<std::pair<std::string, std::string>> import_review;
  std::optional<std::uint16_t> import_progress;
  std::optional<std::string> record_chord;   // when the settings pages are open
  std::optional<std::string> palette_query;  // replaces an open palette
  bool save_image = false;                   // the open share sheet's "Save Image…"
  std::optional<books::ChapterIdx> offline_chapter;  // when the translation is online
  std::optional<AccountState> account;
  enum class Ask { Rated, Answer, Notice };
  std::optional<std::pair<Ask, std::string>> ask;  // creates the panel when needed
  std::optional<std::uint32_t> onboarding_step;    // 0-based, when it shows
  std::optional<books::VerseRef> note_select;      // library page with that note

  bool unknown = false;
};

// "keyword" or "keyword:argument", split at the first ":".
std::pair<std::string_view, std::string_view> split_step(std::string_view step);

// What a step asks for. An unknown keyword writes "TOLVANE_DEMO: unknown
// step {}" to `err`.
Outcome outcome(std::string_view step, std::ostream& err);

// The script's state, owned by the application object.
struct Demo {
  std::deque<std::string> steps;
  bool sign_in = false;
  bool consent = false;
  bool reveal = false;
  std::optional<SyncShown> sync_status;

  // Steps split at ";", trimmed, empty ones dropped.
  static Demo parse(std::string_view script);
  // From TOLVANE_DEMO; no steps when it is unset or not valid UTF-8.
  static Demo from_env();

  // The next step, when three frames have ended and the window has the
  // focus, runs in the background (TOLVANE_BACKGROUND) or has been up more
  // than 4 s.
  std::optional<std::string> next(std::uint32_t frames_ended, bool focused, bool background,
                                   double seconds_since_start);
};

inline constexpr double UNFOCUSED_START = 4.0;  // seconds

// Does what the application object has of an outcome: appends its actions
// (resolving the newest recording), sets the selection, the window size,
// the settings and the demo flags, and drops a note request without a
// note. The members of the last group are left for the caller.
void apply(Outcome& out, Demo& demo, app::BibleApp& app, app::Frame& frame, std::vector<actions::Action>& actions);

// The frame loop's demo step: at most one step, applied, then a redraw.
// Returns the applied outcome for the caller's parts, none when no step ran.
std::optional<Outcome> run(Demo& demo, app::BibleApp& app, app::Frame& frame, std::vector<actions::Action>& actions,
                           std::ostream& err);

}  // namespace tolvane::demo
