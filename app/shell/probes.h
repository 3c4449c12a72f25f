#pragma once
// Self-driving timing runs for automated measurements: the start-up line
// (with its wait for the first sync), the scroll probe and the sidebar
// probe. Each is a small state machine over instants the frame loop hands
// in; results are JSON lines the caller prints, then it closes the window.

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/scripture/books.h"

namespace tolvane::ui {
class Interaction;
}

namespace tolvane::probe {

using Instant = std::chrono::steady_clock::time_point;

// Milliseconds as the probes write them; a negative span counts as 0.
double ms(std::chrono::nanoseconds span);
double ms_between(Instant from, Instant to);

struct Stats {
  double mean = 0, p50 = 0, p95 = 0, p99 = 0, max = 0;
  bool operator==(const Stats&) const = default;
};

// Sorts the values in place; all zero for none.
Stats stats(std::vector<double>& values);

// Writes the line and a line break and flushes. A stream that cannot be
// written (a closed pipe) loses the line and nothing else happens.
void write_line(std::ostream& out, std::string_view line);

// --- start-up ---------------------------------------------------------------

// Wall-clock milliseconds since the Unix epoch, 0 before it.
double epoch_ms_now();

// {"init_ms":..,"first_frame_built_ms":..,"first_frame_presented_ms":..,"epoch_ms":..}
std::string startup_line(std::chrono::nanoseconds init_time, std::chrono::nanoseconds first_frame,
                         std::chrono::nanoseconds presented, double epoch_ms);

// What the sync wait reads of the sync engine and the account. The shell
// fills it from the sync handle once that exists.
struct SyncView {
  enum class Status { SignedOut, Synced, Syncing, Offline, Error };
  bool engine_running = false;
  Status status = Status::SignedOut;  // when the engine runs
  std::string error_message;          // of Status::Error
  std::int64_t cursor = 0;            // when the engine runs
  std::optional<std::string> sync_error;
  bool signed_in = false;
  std::optional<std::string> account_error;
};

// "Synced", "Error(\"it \\\"broke\\\"\")" …
std::string status_text(const SyncView& view);

inline constexpr std::chrono::seconds SYNC_WAIT_LIMIT{15};
inline constexpr double SYNC_WAIT_REDRAW = 0.010;  // seconds

// One frame of the wait for the first sync, begun at `since`. A line means
// the wait is over: print it, clear the wait and close the window. None
// means ask for a redraw in SYNC_WAIT_REDRAW.
std::optional<std::string> sync_wait(Instant since, Instant now, const SyncView& view);

// --- scrolling --------------------------------------------------------------

inline constexpr float SCROLL_STEP = 37;  // points per frame
inline constexpr std::size_t SCROLL_FRAMES = 900;

struct ScrollProbe {
  std::vector<double> ui_ms;
  std::vector<double> interval_ms;
  std::optional<Instant> last_frame_start;
  std::optional<Instant> started;
  books::ChapterIdx start_chapter;

  // Present when TOLVANE_SCROLL_PROBE is.
  static std::optional<ScrollProbe> from_env(books::ChapterIdx start_chapter);

  // At the start of a frame, with the frames ended so far: the points to
  // add to the reader's scroll offset (0 for the first three frames).
  float begin(std::uint32_t frames_ended, Instant now);
  // In the frame tail, after the frame was counted. The report once
  // SCROLL_FRAMES frames are measured; then close the window and drop the
  // probe.
  std::optional<std::string> end(std::uint32_t frames_ended, Instant frame_start, Instant now,
                                 books::ChapterIdx chapter);
};

// --- the sidebar toggle ----------------------------------------------------

inline constexpr std::chrono::milliseconds SIDEBAR_FIRST_TOGGLE{1500};
inline constexpr std::chrono::milliseconds SIDEBAR_TOGGLE_EVERY{900};
inline constexpr std::chrono::milliseconds SIDEBAR_MEASURED{450};
inline constexpr std::uint32_t SIDEBAR_DEFAULT_TOGGLES = 8;

struct SidebarProbe {
  std::vector<double> ui_ms;
  std::vector<double> interval_ms;
  std::vector<std::uint32_t> frames_per_toggle;
  std::vector<std::uint64_t> layouts_per_toggle;
  Instant next_toggle_at{};
  std::optional<Instant> toggle_started;
  std::optional<Instant> last_frame_start;
  std::uint64_t last_layouts = 0;
  std::uint32_t remaining = 0;
  std::uint32_t idle_frames = 0;
  bool trace = false;

  // From TOLVANE_SIDEBAR_PROBE and TOLVANE_SIDEBAR_PROBE_TRACE.
  static std::optional<SidebarProbe> from_env();
  // The same from the variables' values (none: absent), as of `now`.
  static std::optional<SidebarProbe> from_values(std::optional<std::string_view> toggles,
                                                 std::optional<std::string_view> trace, Instant now);

  struct Begin {
    bool toggle = false;          // append the sidebar toggle first
    double redraw_after = 0;      // seconds
  };
  // Once per frame, as the frame's actions start.
  Begin begin(Instant now);
  // The same, asking `ia` for the redraw.
  bool begin(ui::Interaction& ia, Instant now);

  // In the frame tail, with the reader's count of chapter layouts so far and
  // the sidebar's open fraction. Trace lines go to `trace_out`. The report
  // once the last toggle's measuring is over; then close the window and
  // drop the probe.
  std::optional<std::string> end(Instant frame_start, Instant now, std::uint64_t layouts, float open_fraction,
                                 std::ostream& trace_out);
};

// "toggle T at SSSS.SS ms  ui UU.UUU ms  interval II.II ms  layouts L  open O.OOOO"
std::string sidebar_trace_line(std::uint32_t toggle, double since, double ui, double interval,
                               std::uint64_t layouts, float open_fraction);

}  // namespace tolvane::probe
