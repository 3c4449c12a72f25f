/*
 * Measures frames and start-up and turns the results into JSON text. A probe's `begin` runs at the
 * start of a frame and drives the window, by a scroll step or a sidebar toggle; its `end` runs in
 * the frame's tail, records the timings and returns nothing until the run is complete. The report
 * goes through `stats`, which reorders the samples, so a probe is spent once it has reported.
 * `sync_wait` and `startup_line` keep no state and work from what they are given. Instants are
 * passed in by the caller, which lets the state machines run without a real clock.
 */
#include "app/shell/probes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ostream>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/ui/interact.h"
#include "core/json.h"
#include "core/json_tree.h"
#include "core/unicode.h"

namespace tolvane::probe {
namespace {

// A variable that is set but empty still counts as present. The view points into the environment's
// own storage, so it must be used before the environment changes.
std::optional<std::string_view> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string_view(v);
}

// Picks an existing sample by rounded rank, without interpolating: for 900 values, p = 0.95 gives
// 0.95 * 899 = 854.05 and so index 854. The values must be sorted and not empty, since the size
// minus one would wrap around at zero.
double percentile(const std::vector<double>& sorted, double p) {
  // std::round goes half away from zero.
  auto i = static_cast<std::size_t>(std::round(p * static_cast<double>(sorted.size() - 1)));
  return sorted[std::min(i, sorted.size() - 1)];
}

std::string full_stats(const Stats& s) {
  return fmt::format(R"({{"mean":{:.3f},"p50":{:.3f},"p95":{:.3f},"p99":{:.3f},"max":{:.3f}}})", s.mean, s.p50,
                     s.p95, s.p99, s.max);
}

std::string interval_stats(const Stats& s) {
  return fmt::format(R"({{"mean":{:.3f},"p50":{:.3f},"p95":{:.3f},"max":{:.3f}}})", s.mean, s.p50, s.p95, s.max);
}

template <class T>
std::string spaced_list(const std::vector<T>& values) {
  return fmt::format("[{}]", fmt::join(values, ", "));
}

// The whole text must be a number that fits 32 bits: "8" and "+8" give 8, while "", "8x", "-1" and
// "4294967296" give none. The plus is stripped here because `from_chars` does not accept one.
std::optional<std::uint32_t> parse_count(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint32_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

}  // namespace

double ms(std::chrono::nanoseconds span) {
  if (span.count() < 0) return 0;
  auto s = std::chrono::duration_cast<std::chrono::seconds>(span);
  // Seconds and remainder are converted apart, as a wall-clock count of nanoseconds since 1970 is
  // too large for a double to hold exactly. 1,234,567,890 ns becomes 1000 + 234.56789 ms.
  return static_cast<double>(s.count()) * 1000.0 + static_cast<double>((span - s).count()) / 1e6;
}

double ms_between(Instant from, Instant to) {
  return ms(std::chrono::duration_cast<std::chrono::nanoseconds>(to - from));
}

Stats stats(std::vector<double>& values) {
  if (values.empty()) return {};
  // The percentiles and the maximum below depend on this order. For 4, 1, 3, 2 the mean is 2.5,
  // but p50 is 3, as rank 1.5 rounds up to index 2.
  std::sort(values.begin(), values.end());
  double sum = 0;
  for (double v : values) sum += v;
  Stats s;
  s.mean = sum / static_cast<double>(values.size());
  s.p50 = percentile(values, 0.5);
  s.p95 = percentile(values, 0.95);
  s.p99 = percentile(values, 0.99);
  s.max = values.back();
  return s;
}

void write_line(std::ostream& out, std::string_view line) {
  // A failed write only sets the stream's state; a measuring run has no
  // one to tell.
  out << line << '\n';
  // Flushed with each line, so a reader on a pipe gets it without waiting for the buffer to fill.
  out.flush();
}

double epoch_ms_now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  return ms(std::chrono::duration_cast<std::chrono::nanoseconds>(since));
}

std::string startup_line(std::chrono::nanoseconds init_time, std::chrono::nanoseconds first_frame,
                         std::chrono::nanoseconds presented, double epoch_ms) {
  return fmt::format(
      R"({{"init_ms":{:.2f},"first_frame_built_ms":{:.2f},"first_frame_presented_ms":{:.2f},"epoch_ms":{:.3f}}})",
      ms(init_time), ms(first_frame), ms(presented), std::max(epoch_ms, 0.0));
}

std::string status_text(const SyncView& view) {
  using S = SyncView::Status;
  switch (view.status) {
    case S::SignedOut: return "SignedOut";
    case S::Synced: return "Synced";
    case S::Syncing: return "Syncing";
    case S::Offline: return "Offline";
    case S::Error: break;
  }
  // Quotes and backslashes in the message are escaped here, and the JSON writer escapes the result
  // once more when `sync_wait` puts it in its line.
  std::string out = "Error(\"";
  for (char c : view.error_message) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += "\")";
  return out;
}

// Success is tested before the time limit, so a sync first seen after 15 seconds still reports its
// time. At exactly 15 seconds the wait goes on; past that, a longer line tells what state things
// were in.
std::optional<std::string> sync_wait(Instant since, Instant now, const SyncView& view) {
  if (view.engine_running && view.status == SyncView::Status::Synced)
    return fmt::format(R"({{"sync_ms":{:.2f},"cursor":{}}})", ms_between(since, now), view.cursor);
  if (now - since <= SYNC_WAIT_LIMIT) return std::nullopt;
  json::Ordered o = json::Ordered::object();
  // A null time marks the wait that ran out. Cursor and status are null without a running engine,
  // which keeps a missing cursor apart from a real 0.
  o["sync_ms"] = nullptr;
  o["cursor"] = view.engine_running ? json::Ordered(view.cursor) : json::Ordered(nullptr);
  o["status"] = view.engine_running ? json::Ordered(status_text(view)) : json::Ordered(nullptr);
  o["error"] = view.sync_error ? json::Ordered(*view.sync_error) : json::Ordered(nullptr);
  o["signed_in"] = view.signed_in;
  o["account_error"] = view.account_error ? json::Ordered(*view.account_error) : json::Ordered(nullptr);
  // Server texts may hold broken UTF-8; replace rather than throw.
  return o.dump(-1, ' ', false, json::Ordered::error_handler_t::replace);
}

// Presence alone turns the probe on, so even a value of "0" does.
std::optional<ScrollProbe> ScrollProbe::from_env(books::ChapterIdx start_chapter) {
  if (!env("TOLVANE_SCROLL_PROBE")) return std::nullopt;
  ScrollProbe p;
  p.start_chapter = start_chapter;
  return p;
}

float ScrollProbe::begin(std::uint32_t frames_ended, Instant now) {
  if (frames_ended < 3) return 0;
  // The first driven frame has no predecessor, so there is one interval fewer than measured
  // frames: 899 for 900.
  if (last_frame_start) interval_ms.push_back(ms_between(*last_frame_start, now));
  last_frame_start = now;
  if (!started) started = now;
  return SCROLL_STEP;
}

std::optional<std::string> ScrollProbe::end(std::uint32_t frames_ended, Instant frame_start, Instant now,
                                            books::ChapterIdx chapter) {
  // By now the frame itself has been counted, so above 3 here selects the same frames as 3 or more
  // does in `begin`.
  if (frames_ended > 3) ui_ms.push_back(ms_between(frame_start, now));
  if (ui_ms.size() < SCROLL_FRAMES) return std::nullopt;
  const std::size_t n = ui_ms.size();
  Stats ui = stats(ui_ms);
  Stats interval = stats(interval_ms);
  // Both values are widened to a signed type first, so a reader that ends before its start chapter
  // gives a negative count.
  const long crossed = static_cast<long>(chapter.value) - static_cast<long>(start_chapter.value);
  return fmt::format(R"({{"frames":{},"chapters_crossed":{},"ui_ms":{},"frame_interval_ms":{}}})", n, crossed,
                     full_stats(ui), interval_stats(interval));
}

std::optional<SidebarProbe> SidebarProbe::from_env() {
  return from_values(env("TOLVANE_SIDEBAR_PROBE"), env("TOLVANE_SIDEBAR_PROBE_TRACE"),
                     std::chrono::steady_clock::now());
}

std::optional<SidebarProbe> SidebarProbe::from_values(std::optional<std::string_view> toggles,
                                                      std::optional<std::string_view> trace, Instant now) {
  if (!toggles || !unicode::is_valid_utf8(*toggles)) return std::nullopt;
  SidebarProbe p;
  // Text that is no count falls back to 8 toggles. A count of "0" is kept, and such a probe
  // reports at its first `end`.
  p.remaining = parse_count(*toggles).value_or(SIDEBAR_DEFAULT_TOGGLES);
  p.next_toggle_at = now + SIDEBAR_FIRST_TOGGLE;
  p.trace = trace && !trace->empty() && unicode::is_valid_utf8(*trace);
  return p;
}

SidebarProbe::Begin SidebarProbe::begin(Instant now) {
  Begin b;
  if (remaining > 0 && now >= next_toggle_at) {
    --remaining;
    // Counted from this frame, not from the planned time, so a late frame shifts the later
    // toggles: one at 1510 ms puts the next at 2410 ms.
    next_toggle_at = now + SIDEBAR_TOGGLE_EVERY;
    toggle_started = now;
    // Forgets the previous frame, so the idle gap before the toggle is not taken for a frame
    // interval.
    last_frame_start.reset();
    frames_per_toggle.push_back(0);
    layouts_per_toggle.push_back(0);
    b.toggle = true;
  }
  // Converted from milliseconds to seconds. After the last toggle the next time still lies 900 ms
  // ahead, which brings a frame past the 450 ms window so that `end` can report.
  b.redraw_after = now >= next_toggle_at ? 0 : ms_between(now, next_toggle_at) / 1000.0;
  return b;
}

bool SidebarProbe::begin(ui::Interaction& ia, Instant now) {
  Begin b = begin(now);
  ia.request_repaint_after(b.redraw_after);
  return b.toggle;
}

std::optional<std::string> SidebarProbe::end(Instant frame_start, Instant now, std::uint64_t layouts,
                                             float open_fraction, std::ostream& trace_out) {
  // A layout count that went down gives 0 instead of wrapping around. The last count is also
  // updated on idle frames, so their layouts are not charged to the next toggle.
  const std::uint64_t delta = layouts > last_layouts ? layouts - last_layouts : 0;
  last_layouts = layouts;
  if (toggle_started) {
    // The frame's start decides: one begun 449 ms after the toggle is measured, one at 450 ms is
    // idle. Frames before the first toggle are counted as neither.
    if (frame_start - *toggle_started < SIDEBAR_MEASURED) {
      const double ui = ms_between(frame_start, now);
      ui_ms.push_back(ui);
      // A toggle's first frame has no interval; its trace line shows 0, and nothing enters the
      // samples.
      double interval = 0;
      if (last_frame_start) {
        interval = ms_between(*last_frame_start, frame_start);
        interval_ms.push_back(interval);
      }
      if (trace)
        write_line(trace_out, sidebar_trace_line(static_cast<std::uint32_t>(frames_per_toggle.size()),
                                                 ms_between(*toggle_started, frame_start), ui, interval, delta,
                                                 open_fraction));
      last_frame_start = frame_start;
      if (!frames_per_toggle.empty()) {
        ++frames_per_toggle.back();
        layouts_per_toggle.back() += delta;
      }
    } else {
      ++idle_frames;
    }
  }
  // The run goes on while toggles are left or the last one's window is still open.
  if (remaining > 0 || (toggle_started && now - *toggle_started < SIDEBAR_MEASURED)) return std::nullopt;

  Stats ui = stats(ui_ms);
  Stats interval = stats(interval_ms);
  // An interval is long when it exceeds one and a half times the median: with a p50 of 16 ms,
  // anything above 24 ms.
  const double limit = 1.5 * interval.p50;
  const auto long_intervals = std::count_if(interval_ms.begin(), interval_ms.end(), [&](double v) { return v > limit; });
  return fmt::format(
      R"({{"toggles":{},"frames_per_toggle":{},"chapter_layouts_per_toggle":{},"ui_ms":{},"frame_interval_ms":{},"long_intervals":{},"idle_frames":{}}})",
      frames_per_toggle.size(), spaced_list(frames_per_toggle), spaced_list(layouts_per_toggle), full_stats(ui),
      interval_stats(interval), long_intervals, idle_frames);
}

std::string sidebar_trace_line(std::uint32_t toggle, double since, double ui, double interval,
                               std::uint64_t layouts, float open_fraction) {
  return fmt::format("toggle {} at {:7.2f} ms  ui {:6.3f} ms  interval {:6.2f} ms  layouts {}  open {:.4f}", toggle,
                     since, ui, interval, layouts, static_cast<double>(open_fraction));
}

}  // namespace tolvane::probe
