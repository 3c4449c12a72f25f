#pragma once
// The strip across the top of the main window, level with the traffic
// lights: the sidebar button, the location capsule with its pickers, the
// recording control and the Search / Ask / More capsule or the search field
// in reading mode; a "Back to reading" capsule and the page's search field
// while a list page is open. It requests everything by appending actions,
// and records the rectangle of every control it draws so the rest of the
// title area can drag the window.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/actions/action.h"
#include "app/model/settings.h"
#include "app/ui/interact.h"
#include "app/ui/theme.h"
#include "core/scripture/books.h"
#include "core/library/library.h"

namespace tolvane::app {

// Where a recording takes its sound from.
enum class RecordingSource : std::uint8_t { Microphone, SystemAudio };

// What the toolbar shows of a recording in progress. The recorder is not
// part of the program yet; whoever owns it fills this in.
struct RecordingStatus {
  bool waiting_for_permission = false;
  RecordingSource source = RecordingSource::Microphone;
  std::uint64_t samples = 0;  // 16 kHz samples captured so far
  float level = 0;            // recent input level, 0 and up
  bool failed = false;        // the recorder's thread ended on its own
};

// A request to the recorder, until recording actions exist.
struct RecordRequest {
  enum class Kind : std::uint8_t { Start, Stop };
  Kind kind = Kind::Start;
  RecordingSource source = RecordingSource::Microphone;
  bool operator==(const RecordRequest&) const = default;
};

// The sidebar's search fields (app/sidebar/sidebar.h), which the toolbar's
// search field shares.
struct SidebarSearch;

// What the toolbar keeps between frames; owned by the application. Whether
// the More and Record menus are open is their popups' own state.
struct ToolbarState {
  std::optional<std::size_t> more_highlight;  // row of the More menu; none while closed
  bool open_more_menu = false;                // one-shot request to open the More menu
  // Every control drawn this frame, in drawing order; the frame loop empties it.
  std::vector<ui::Rect> toolbar_rects;
  // Recorder requests of this frame; the application takes them.
  std::vector<RecordRequest> record_requests;
};

// One frame's inputs.
struct ToolbarInputs {
  const theme::Palette* palette = nullptr;
  float left = 0, top = 0, right = 0;
  float background_opacity = 0;

  float toolbar_height = 52;
  float traffic_lights_end = 20;
  float sidebar_width = 0;
  float sidebar_fraction = 0;
  double sidebar_target = 0;
  float panel_fraction = 0;
  double panel_target = 0;

  std::uint8_t open_page = 0;            // 0 none, 1 bookmarks, 2 highlights, 3 history, 4 library
  std::string* page_query = nullptr;     // the open page's search text
  books::ChapterIdx chapter;
  Settings* settings = nullptr;          // `sidebar_open` is written when a search is typed
  std::span<const library::SharedEntry> library;
  std::vector<std::string> columns;      // the reading columns' translation ids, main first
  bool ask_open = false;
  const RecordingStatus* recording = nullptr;
  SidebarSearch* search = nullptr;

  // Seams to the neighbours that draw into the toolbar's popups; each may be
  // empty. The book and chapter picker, given the chapter picker's response.
  std::function<void(const ui::Response& picker, const library::Entry* entry, books::ChapterIdx chapter,
                     std::vector<actions::Action>& actions)>
      book_picker;
  // The quick text settings popover, anchored below the More button.
  std::function<void(ui::Ui& ui, const ui::Rect& anchor, std::vector<actions::Action>& actions)>
      text_popover;
  // The search field's Down, Up and Return, given while the field has the
  // focus, after it took this frame's typing.
  std::function<void(ui::Input& input, std::vector<actions::Action>& actions)> search_keys;
  // The card shadow another part of the frame asked for.
  std::function<void(const ui::Painter& painter)> card_shadow;
};

// Draws the toolbar for this frame.
void toolbar(ui::Ui& ui, ToolbarState& state, const ToolbarInputs& in,
             std::vector<actions::Action>& actions);

// The recording's elapsed time: "59:59" below an hour, "1:02:03" from then on.
std::string recording_clock(std::uint64_t samples);

// The book's name in the toolbar's chapter label: the canon's short name
// when `narrow`, else the translation's own name (or the canon's), with
// Psalms as "Psalm".
std::string_view toolbar_book_name(const library::Entry* entry, books::BookId book, bool narrow);

}  // namespace tolvane::app
