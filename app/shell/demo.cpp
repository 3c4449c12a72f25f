/*
 * Plays a script of steps, taken from an environment variable, that puts the running window into
 * chosen states. The script is split into `key:argument` strings, and run() takes at most one of
 * them per call once the window is ready. outcome() turns that string into a plain record of
 * actions and requests without touching the application. apply() then writes part of the record
 * into the reader, settings and demo state, and appends the actions to the frame's list. The rest
 * of the record goes back to run()'s caller.
 */
#include "app/shell/demo.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <ostream>

#include <fmt/format.h>

#include "app/shell/bible_app.h"
#include "core/recording/manifest.h"
#include "core/scripture/reference.h"
#include "core/unicode.h"

namespace tolvane::app {

// Takes the first suggestion, where parsed_verse below goes through `reference::parse`. A reading
// without a verse gets verse 1, so "John 3" becomes John 3:1.
std::optional<books::VerseRef> parse_verse(std::string_view text) {
  auto readings = reference::suggest(text, 1);
  if (readings.empty()) return std::nullopt;
  const auto& r = readings.front();
  // Through the chapter index, so a chapter past the book's end cannot make
  // a verse of no chapter.
  const books::ChapterIdx idx = r.chapter_idx();
  return books::VerseRef{idx.book(), idx.chapter(), r.verse.value_or(1)};
}

// The result is the name's place in the table, counted from 0, so "library" gives 4. The order is
// therefore part of the meaning: a name inserted in the middle would renumber those after it.
std::optional<std::uint8_t> parse_page(std::string_view name) {
  static constexpr std::string_view PAGES[] = {"reader", "bookmarks", "highlights", "history", "library"};
  for (std::uint8_t i = 0; i < std::size(PAGES); ++i)
    if (name == PAGES[i]) return i;
  return std::nullopt;
}

// Matches exactly; an empty or unknown word means the whole Bible.
SearchScope parse_scope(std::string_view text) {
  if (text == "ot") return SearchScope::OldTestament;
  if (text == "nt") return SearchScope::NewTestament;
  return SearchScope::Bible;
}

}  // namespace tolvane::app

namespace tolvane::demo {
namespace {

using actions::Action;

// A whole number with an optional "+" (a "-" only where T is signed).
template <class T>
std::optional<T> whole(std::string_view text) {
  // from_chars does not accept a leading "+", so it is removed here. The second test stops "+-5"
  // from being read as -5.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  T n{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // The number must fill the whole text and fit T: "12a" gives none, and so does 70000 for a
  // 16-bit T.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

std::optional<float> number(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  float n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // from_chars also reads "inf" and "nan". They are refused here, so callers can compare and round
  // the result without checking again.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(n)) return std::nullopt;
  return n;
}

// `reference::parse` with verse 1 when the reference names none.
std::optional<books::VerseRef> parsed_verse(std::string_view text) {
  auto r = reference::parse(text);
  if (!r) return std::nullopt;
  const books::ChapterIdx idx = r->chapter_idx();
  return books::VerseRef{idx.book(), idx.chapter(), r->verse.value_or(1)};
}

// Cuts at the first `c` only and drops it; without one, the whole text comes first and the second
// part is empty. Both parts are views into `text`, which must outlive them.
std::pair<std::string_view, std::string_view> split_at(std::string_view text, char c) {
  auto at = text.find(c);
  if (at == std::string_view::npos) return {text, {}};
  return {text.substr(0, at), text.substr(at + 1)};
}

// Any other word leaves `out.account` as it was.
void account_step(Outcome& out, std::string_view arg) {
  if (arg == "error") out.account = AccountState::Error;
  else if (arg == "waiting") out.account = AccountState::Waiting;
  else if (arg == "signed-out") out.account = AccountState::SignedOut;
}

// Counted from 1, unlike parse_page: "data" gives 4, and 0 is left for a missing or unknown name.
std::uint8_t settings_page(std::string_view name) {
  static constexpr std::string_view PAGES[] = {"appearance", "translations", "shortcuts", "data", "account", "about"};
  for (std::uint8_t i = 0; i < std::size(PAGES); ++i)
    if (name == PAGES[i]) return static_cast<std::uint8_t>(i + 1);
  return 0;
}

}  // namespace

std::string offline_message(std::string_view abbrev) {
  return fmt::format("{}: network error: io: failed to lookup address", abbrev);
}

// Only the first colon separates, so "jump:John 3:16" gives "jump" and "John 3:16" with the verse
// intact.
std::pair<std::string_view, std::string_view> split_step(std::string_view step) { return split_at(step, ':'); }

// An argument that cannot be read is not reported: the step falls back to a default or leaves its
// field unset. Only an unknown key sets `unknown` and writes to `err`.
Outcome outcome(std::string_view step, std::ostream& err) {
  Outcome out;
  const auto [key, arg] = split_step(step);
  auto& acts = out.actions;

  if (key == "ask") {
    acts.push_back(Action::Ask{});
  } else if (key == "jump") {
    // "John 3:16" carries the verse and true; "John 3" carries no verse and false.
    if (auto r = reference::parse(arg))
      acts.push_back(Action::GoToChapter{r->chapter_idx(), r->verse, r->verse.has_value()});
  } else if (key == "chat") {
    acts.push_back(Action::OpenConversation{whole<std::int64_t>(arg).value_or(1)});
  } else if (key == "item") {
    // The suffix is an offset or a page: "abc@90" sets `at` to 90, while "abc@p3" fails as a
    // number and sets `page` to 3.
    const auto [uid, suffix] = split_at(arg, '@');
    Action::OpenItem item{std::string(uid), std::nullopt, std::nullopt};
    // A negative offset names no place in a recording.
    if (auto at = whole<std::int64_t>(suffix); at && *at >= 0) item.at = static_cast<std::uint64_t>(*at);
    if (suffix.starts_with('p')) item.page = whole<std::uint32_t>(suffix.substr(1));
    acts.push_back(std::move(item));
  } else if (key == "step") {
    acts.push_back(Action::MoveSearchSelection{whole<std::int32_t>(arg).value_or(1)});
  } else if (key == "note") {
    if (auto v = app::parse_verse(arg)) acts.push_back(Action::NoteAt{*v});
  } else if (key == "more") {
    out.open_more_menu = whole<std::uint32_t>(arg);
  } else if (key == "menu") {
    const auto [ref, place] = split_at(arg, '@');
    out.select = parsed_verse(ref);
    // A place without a comma is replaced whole by the default point. With a comma each coordinate
    // falls back alone, so "@100,x" gives 100 and 352.
    std::string_view point = place.find(',') == std::string_view::npos ? "600,352" : place;
    const auto [xs, ys] = split_at(point, ',');
    acts.push_back(Action::OpenVerseMenu{{number(xs).value_or(600), number(ys).value_or(352)}});
  } else if (key == "size") {
    const auto [ws, hs] = split_at(arg, 'x');
    auto w = number(ws), h = number(hs);
    // A window needs a size it can have.
    constexpr float LIMIT = 1 << 16;
    // The limits are checked before rounding, so lround's result fits an int. "1280x800" is
    // accepted; "0x800" or a missing half leaves the size unset.
    if (w && h && *w >= 1 && *h >= 1 && *w <= LIMIT && *h <= LIMIT)
      out.inner_size = std::pair{static_cast<int>(std::lround(*w)), static_cast<int>(std::lround(*h))};
  } else if (key == "page") {
    if (auto p = app::parse_page(arg)) acts.push_back(Action::OpenPage{*p});
  } else if (key == "sync") {
    using S = SyncShown::State;
    if (arg == "syncing") out.sync = SyncShown{S::Syncing, 2};
    else if (arg == "offline") out.sync = SyncShown{S::Offline, 3};
    else if (arg == "leaving") {
      out.sync = SyncShown{S::Syncing, 3};
      out.confirm_sign_out = true;
    } else out.sync = SyncShown{S::Synced, 0};
  } else if (key == "study") {
    out.open_study = std::string(arg);
  } else if (key == "scope") {
    out.scope = app::parse_scope(arg);
  } else if (key == "share") {
    acts.push_back(Action::Share{});
  } else if (key == "save-image") {
    out.save_image = true;
  } else if (key == "focus") {
    acts.push_back(Action::ToggleFocusMode{});
  } else if (key == "select") {
    out.select = parsed_verse(arg);
  } else if (key == "search") {
    acts.push_back(Action::Search{std::string(arg)});
  } else if (key == "reveal") {
    out.reveal = true;
  } else if (key == "import") {
    out.import_sheet = arg.empty() ? std::nullopt : std::optional<std::string>(arg);
  } else if (key == "record") {
    out.record_chord = std::string(arg);
  } else if (key == "palette") {
    out.palette_query = std::string(arg);
  } else if (key == "compare") {
    // A reference that gives no verse still fills the outer optional, so apply() clears the
    // selection, and the action is queued either way.
    out.select = app::parse_verse(arg);
    acts.push_back(Action::Compare{});
  } else if (key == "offline") {
    if (auto r = reference::parse(arg)) out.offline_chapter = r->chapter_idx();
  } else if (key == "account") {
    account_step(out, arg);
  } else if (key == "sign-in") {
    out.sign_in = true;
    if (arg == "error" || arg == "waiting") account_step(out, arg);
    else out.account = AccountState::SignedOut;
  } else if (key == "consent") {
    // Everything but "no" counts as true, the bare step included.
    out.ask_consent = arg != "no";
  } else if (key == "settings") {
    acts.push_back(Action::OpenSettings{settings_page(arg)});
  } else if (key == "ask-beta") {
    out.ask_beta = true;
  } else if (key == "recording") {
    out.edit_recording = arg.empty() ? std::nullopt : std::optional<std::string>(arg);
  } else if (key == "shortcuts") {
    out.shortcuts_open = true;
  } else if (key == "ask-rated") {
    out.ask = std::pair{Outcome::Ask::Rated, std::string(arg)};
  } else if (key == "onboarding") {
    const std::uint32_t n = whole<std::uint32_t>(arg).value_or(0);
    // The script counts from 1 and the field from 0, so "onboarding:3" stores 2. Zero is handled
    // apart because subtracting 1 from an unsigned 0 would wrap to a huge number.
    out.onboarding_step = n == 0 ? 0 : n - 1;
  } else if (key == "ask-answer") {
    out.ask = std::pair{Outcome::Ask::Answer, std::string(arg)};
  } else if (key == "ask-notice") {
    out.ask = std::pair{Outcome::Ask::Notice, std::string(arg)};
  } else if (key == "note-select") {
    out.note_select = parsed_verse(arg);
  } else if (key == "import-drag") {
    out.import_drag = true;
  } else if (key == "import-review") {
    const auto [a, b] = split_at(arg, '|');
    out.import_review = std::pair{std::string(a), std::string(b)};
  } else if (key == "import-progress") {
    out.import_progress = whole<std::uint16_t>(arg).value_or(47);
  } else if (key == "library-consent") {
    // A word other than "yes" or "no" stores an empty inner value, which apply() copies into the
    // setting, returning it to unanswered.
    out.library_consent = arg == "no" ? std::optional<bool>(false)
                          : arg == "yes" ? std::optional<bool>(true)
                                         : std::nullopt;
  } else {
    out.unknown = true;
    err << fmt::format("TOLVANE_DEMO: unknown step {}", step) << '\n';
  }
  return out;
}

// Pieces are trimmed and blank ones dropped, so "ask; ;share;" gives two steps. A semicolon always
// separates, so an argument cannot contain one. Each step is copied, and the script need not
// outlive the call.
Demo Demo::parse(std::string_view script) {
  Demo demo;
  while (true) {
    const auto at = script.find(';');
    std::string_view piece = unicode::trim(script.substr(0, at));
    if (!piece.empty()) demo.steps.emplace_back(piece);
    if (at == std::string_view::npos) break;
    script.remove_prefix(at + 1);
  }
  return demo;
}

// An unset variable or one that is not valid UTF-8 gives a demo without steps.
Demo Demo::from_env() {
  const char* script = std::getenv("TOLVANE_DEMO");
  if (!script || !unicode::is_valid_utf8(script)) return {};
  return parse(script);
}

std::optional<std::string> Demo::next(std::uint32_t frames_ended, bool focused, bool background,
                                      double seconds_since_start) {
  // Steps wait until three frames have ended, and each call hands out at most one.
  if (steps.empty() || frames_ended < 3) return std::nullopt;
  // An unfocused window holds the script back until UNFOCUSED_START seconds have passed, unless
  // `background` lifts the wait.
  if (!focused && !background && !(seconds_since_start > UNFOCUSED_START)) return std::nullopt;
  std::string step = std::move(steps.front());
  steps.pop_front();
  return step;
}

void apply(Outcome& out, Demo& demo, app::BibleApp& app, app::Frame& frame, std::vector<actions::Action>& actions) {
  // The outer optional says whether the step concerns the selection at all, the inner one which
  // verse. An empty inner value clears the selection. This is set before the step's actions are
  // queued, so they find the new selection when they are dispatched.
  if (out.select) {
    if (*out.select) app.reader.selection = std::pair{**out.select, **out.select};
    else app.reader.selection.reset();
  }
  if (out.inner_size) frame.viewport.set_inner_size(out.inner_size->first, out.inner_size->second);
  if (out.shortcuts_open) app.shortcuts_open = true;
  if (out.ask_consent) app.settings.ask_consent = *out.ask_consent;
  if (out.ask_beta) app.settings.ask_beta = true;
  if (out.library_consent) {
    app.settings.library_consent = *out.library_consent;
    demo.consent = true;
  }
  // `out` lasts for one step, so what later frames must still see is kept in `demo`. Nothing here
  // turns these flags off again.
  if (out.reveal) demo.reveal = true;
  if (out.sign_in) demo.sign_in = true;
  if (out.sync) demo.sync_status = out.sync;
  // Dropped when the store has no note at that verse, so the caller receives only a verse whose
  // note exists.
  if (out.note_select && !app.store.note(*out.note_select)) out.note_select.reset();

  for (auto& a : out.actions) actions.push_back(std::move(a));
  // run() returns `out` after this; emptying the moved-from list keeps its caller from dispatching
  // the actions twice.
  out.actions.clear();
  // With an id, that recording is opened; without one, the first that the listing returns, or
  // nothing when the list is empty.
  if (out.edit_recording) {
    if (*out.edit_recording) {
      actions.push_back(Action::EditRecording{**out.edit_recording});
    } else {
      // Unreadable manifests are passed over by the listing.
      auto all = recording::list(app.data_dir);
      if (!all.empty()) actions.push_back(Action::EditRecording{all.front().id});
    }
  }
}

std::optional<Outcome> run(Demo& demo, app::BibleApp& app, app::Frame& frame, std::vector<actions::Action>& actions,
                           std::ostream& err) {
  const double since = std::chrono::duration<double>(std::chrono::steady_clock::now() - app.started).count();
  // The variable's presence is what counts, even with an empty value.
  auto step = demo.next(app.frames, frame.viewport.focused(), std::getenv("TOLVANE_BACKGROUND") != nullptr, since);
  if (!step) return std::nullopt;
  Outcome out = outcome(*step, err);
  apply(out, demo, app, frame, actions);
  // Requests another frame, so the step's effect is drawn and the next step gets its turn without
  // waiting for input.
  frame.interaction.request_repaint();
  return out;
}

}  // namespace tolvane::demo
