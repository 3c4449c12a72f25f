/*
 * Checks the code that times startup, sync, scrolling and sidebar toggles and turns the results
 * into lines of JSON. Time is passed in as instants counted from a fixed start, so no test sleeps
 * and the expected numbers are exact. The scroll and sidebar probes keep state from frame to
 * frame: begin comes first and says what the frame should do, end then records its cost and
 * returns a report once enough has been measured. The expected texts fix key order, decimals and
 * spacing.
 */
#include "app/shell/probes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

namespace tolvane::probe {
namespace {

using namespace std::chrono_literals;

// Only differences from this instant matter, so its own value is free.
const Instant T0{};

TEST(ProbeStats, SortsAndPicksRoundedIndices) {
  std::vector<double> none;
  EXPECT_EQ(stats(none), Stats{});

  std::vector<double> one{7.25};
  EXPECT_EQ(stats(one), (Stats{7.25, 7.25, 7.25, 7.25, 7.25}));

  // 900 values 0..899, shuffled: p50 at index 450 (449.5 rounds up), p95 at
  // 854, p99 at 890.
  std::vector<double> many(900);
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<double>(i);
  // The order given must not matter. The fixed seed keeps the run repeatable.
  std::shuffle(many.begin(), many.end(), std::mt19937(7));
  Stats s = stats(many);
  // The caller's own vector is left sorted, so its original order is lost after the call.
  EXPECT_TRUE(std::is_sorted(many.begin(), many.end()));
  EXPECT_DOUBLE_EQ(s.mean, 449.5);
  EXPECT_EQ(s.p50, 450);
  // The index is the share times the last index, rounded: 0.95 × 899 = 854.05 gives 854 and 0.99 ×
  // 899 = 890.01 gives 890. Values equal their indices here, so each result shows which index was
  // picked.
  EXPECT_EQ(s.p95, 854);
  EXPECT_EQ(s.p99, 890);
  EXPECT_EQ(s.max, 899);

  std::vector<double> two{3, 1};
  EXPECT_EQ(stats(two), (Stats{2, 3, 3, 3, 3}));  // round(0.5) = 1
}

TEST(ProbeTimes, MillisecondsNeverNegative) {
  EXPECT_EQ(ms(-5ms), 0);
  EXPECT_DOUBLE_EQ(ms(2s + 1500us), 2001.5);
  // An end before its start counts as zero.
  EXPECT_EQ(ms_between(T0 + 1s, T0), 0);
  EXPECT_DOUBLE_EQ(ms_between(T0, T0 + 16667us), 16.667);
}

TEST(ProbeStartup, LineHasFixedDecimalsAndNoSpaces) {
  // Durations are rounded to two decimals, 12.345678 to 12.35 and 1000.006 to 1000.01, while the
  // epoch keeps three.
  EXPECT_EQ(startup_line(12345678ns, 250ms, 1s + 6us, 1766358000123.25),
            R"({"init_ms":12.35,"first_frame_built_ms":250.00,"first_frame_presented_ms":1000.01,)"
            R"("epoch_ms":1766358000123.250})");
  // Negative input is raised to zero, the epoch included.
  EXPECT_EQ(startup_line(-1ms, 0ns, 0ns, -3),
            R"({"init_ms":0.00,"first_frame_built_ms":0.00,"first_frame_presented_ms":0.00,"epoch_ms":0.000})");
}

TEST(ProbeSyncWait, SyncedReportsAtOnce) {
  SyncView v;
  v.engine_running = true;
  v.status = SyncView::Status::Synced;
  v.cursor = 42;
  // 1234567 µs is 1234.567 ms, written as 1234.57.
  EXPECT_EQ(sync_wait(T0, T0 + 1234567us, v), R"({"sync_ms":1234.57,"cursor":42})");
  // Synced without a running engine is not a sync.
  v.engine_running = false;
  EXPECT_EQ(sync_wait(T0, T0 + 1s, v), std::nullopt);
}

TEST(ProbeSyncWait, GivesUpAfterFifteenSecondsWithDiagnostics) {
  SyncView v;
  v.engine_running = true;
  v.status = SyncView::Status::Syncing;
  v.cursor = 9;
  v.signed_in = true;
  EXPECT_EQ(sync_wait(T0, T0 + 15s, v), std::nullopt);  // exactly 15 s still waits
  // The limit is passed only by more than 15 s. The line then has a null time and says what the
  // sync was doing.
  EXPECT_EQ(sync_wait(T0, T0 + 15s + 1ms, v),
            R"({"sync_ms":null,"cursor":9,"status":"Syncing","error":null,"signed_in":true,"account_error":null})");

  // With no engine running, cursor and status are written as null, while the two error texts still
  // come through.
  SyncView off;
  off.sync_error = "no network";
  off.account_error = "token expired";
  EXPECT_EQ(sync_wait(T0, T0 + 20s, off),
            R"({"sync_ms":null,"cursor":null,"status":null,"error":"no network","signed_in":false,)"
            R"("account_error":"token expired"})");
}

TEST(ProbeSyncWait, ErrorStatusEscapesItsMessage) {
  SyncView v;
  v.engine_running = true;
  v.status = SyncView::Status::Error;
  v.error_message = R"(bad "x" \ y)";
  EXPECT_EQ(status_text(v), R"(Error("bad \"x\" \\ y"))");
  // The whole text is escaped once more as a JSON string.
  auto line = sync_wait(T0, T0 + 16s, v);
  ASSERT_TRUE(line);
  // The quote was already escaped to \" in the status text; JSON escapes both of those characters
  // again, giving \\\". The raw string needs its x delimiter because the text itself contains a
  // parenthesis followed by a quote, which would end it early.
  EXPECT_NE(line->find(R"x("status":"Error(\"bad \\\"x\\\" \\\\ y\")")x"), std::string::npos) << *line;
}

TEST(ProbeScroll, ReportsAtFrame903WithIntervals) {
  ScrollProbe p;
  p.start_chapter = books::ChapterIdx(500);
  std::uint32_t frames = 0;
  float scrolled = 0;
  std::optional<std::string> report;
  int report_frame = 0;
  // The bound lies a little past the expected frame, so a late report is caught by the check below
  // and a missing one can't loop forever.
  for (int frame = 1; frame <= 910 && !report; ++frame) {
    const Instant start = T0 + frame * 16ms;
    // begin sees the count before this frame and end the count including it; swapping the order
    // would shift the frames that are measured.
    scrolled += p.begin(frames, start);
    ++frames;  // the frame tail counts the frame before the probe runs
    report = p.end(frames, start, start + 2500us, books::ChapterIdx(503));
    report_frame = frame;
  }
  ASSERT_TRUE(report);
  EXPECT_EQ(report_frame, 903);
  // Compared exactly, which holds only while adding the step 900 times in floating point loses
  // nothing.
  EXPECT_EQ(scrolled, 900 * SCROLL_STEP);  // frames 4 to 903
  // The first measured frame has no earlier one to measure from, so 900 frames give 899 intervals.
  EXPECT_EQ(p.interval_ms.size(), 899u);
  EXPECT_EQ(p.started, T0 + 4 * 16ms);
  EXPECT_EQ(*report,
            R"({"frames":900,"chapters_crossed":3,"ui_ms":{"mean":2.500,"p50":2.500,"p95":2.500,"p99":2.500,)"
            R"("max":2.500},"frame_interval_ms":{"mean":16.000,"p50":16.000,"p95":16.000,"max":16.000}})");
}

TEST(ProbeScroll, ChaptersCrossedIsSigned) {
  ScrollProbe p;
  p.start_chapter = books::ChapterIdx(10);
  // With 899 samples in place, the next frame is the 900th and brings the report without a long
  // loop.
  p.ui_ms.assign(899, 1.0);
  auto report = p.end(4, T0, T0 + 1ms, books::ChapterIdx(8));
  ASSERT_TRUE(report);
  EXPECT_NE(report->find(R"("chapters_crossed":-2,)"), std::string::npos) << *report;
}

TEST(ProbeSidebar, ReadsItsVariables) {
  struct Case {
    std::optional<std::string_view> toggles, trace;
    std::optional<std::uint32_t> remaining;  // none: no probe
    bool traced = false;
  };
  // The count is read as an unsigned 32-bit number: a leading plus is accepted, and 4294967295 is
  // the largest that fits. Text that is no such number gives 8 toggles, but a byte that isn't
  // valid UTF-8 gives no probe at all; in the trace variable it merely leaves tracing off.
  const Case cases[] = {
      {"+3", std::nullopt, 3},
      {"", std::nullopt, 8},
      {"abc", std::nullopt, 8},
      {"-1", std::nullopt, 8},
      {"4294967296", std::nullopt, 8},
      {"4294967295", std::nullopt, 4294967295u},
      {"0", "", 0, false},
      {"2", "1", 2, true},
      {"2", "\xff", 2, false},
      {"\xff", std::nullopt, std::nullopt},
      {std::nullopt, "1", std::nullopt},
  };
  for (const auto& c : cases) {
    auto p = SidebarProbe::from_values(c.toggles, c.trace, T0);
    SCOPED_TRACE(std::string(c.toggles.value_or("<absent>")));
    // Compared before either value is read, so the case without a probe can leave the loop early.
    ASSERT_EQ(p.has_value(), c.remaining.has_value());
    if (!p) continue;
    EXPECT_EQ(p->remaining, *c.remaining);
    EXPECT_EQ(p->trace, c.traced);
    EXPECT_EQ(p->next_toggle_at, T0 + 1500ms);
    EXPECT_TRUE(p->ui_ms.empty() && p->frames_per_toggle.empty() && !p->toggle_started);
  }
}

TEST(ProbeSidebar, ZeroTogglesReportAtOnce) {
  auto p = SidebarProbe::from_values("0", std::nullopt, T0);
  ASSERT_TRUE(p);
  std::ostringstream trace;
  // The usual 1.5 s wait doesn't apply when there is nothing to toggle: the first end reports,
  // with all statistics at zero.
  EXPECT_FALSE(p->begin(T0 + 20ms).toggle);
  EXPECT_EQ(p->end(T0 + 20ms, T0 + 21ms, 3, 0, trace),
            R"({"toggles":0,"frames_per_toggle":[],"chapter_layouts_per_toggle":[],)"
            R"("ui_ms":{"mean":0.000,"p50":0.000,"p95":0.000,"p99":0.000,"max":0.000},)"
            R"("frame_interval_ms":{"mean":0.000,"p50":0.000,"p95":0.000,"max":0.000},)"
            R"("long_intervals":0,"idle_frames":0})");
}

TEST(ProbeSidebar, TogglesOnScheduleAndMeasuresEachWindow) {
  auto p = SidebarProbe::from_values("2", "yes", T0);
  ASSERT_TRUE(p);
  std::ostringstream trace;
  std::vector<int> toggled_at;
  std::optional<std::string> report;
  std::uint64_t layouts = 0;
  int frame_ms = 0;
  // A frame every 10 ms, with one late frame in the second window.
  for (frame_ms = 0; frame_ms < 5000 && !report; frame_ms += (frame_ms == 2500 ? 30 : 10)) {
    const Instant start = T0 + std::chrono::milliseconds(frame_ms);
    auto b = p->begin(start);
    if (b.toggle) toggled_at.push_back(frame_ms);
    // Before the first toggle the probe asks to be woken in seconds: at 1000 ms it says 0.5.
    if (frame_ms < 1500) {
      EXPECT_NEAR(b.redraw_after, (1500 - frame_ms) / 1000.0, 1e-9);
    }
    // A running total that grows at every full 100 ms. The window from 1500 sees 1500 to 1900 and
    // the one from 2400 sees 2400 to 2800, five each; growth in the toggling frame itself counts.
    layouts += (frame_ms % 100 == 0) ? 1 : 0;
    report = p->end(start, start + 1ms, layouts, 0.5f, trace);
  }
  EXPECT_EQ(toggled_at, (std::vector<int>{1500, 2400}));
  ASSERT_TRUE(report);
  // The report comes with the first frame 450 ms past the last toggle.
  EXPECT_EQ(frame_ms - 10, 2850);
  // 45 frames in each 450 ms window (the late frame costs two).
  EXPECT_EQ(p->frames_per_toggle, (std::vector<std::uint32_t>{45, 43}));
  EXPECT_EQ(p->layouts_per_toggle, (std::vector<std::uint64_t>{5, 5}));
  EXPECT_EQ(p->idle_frames, 46u);  // 1950..2390 and the reporting frame
  EXPECT_NE(report->find(R"("toggles":2,"frames_per_toggle":[45, 43],"chapter_layouts_per_toggle":[5, 5],)"),
            std::string::npos)
      << *report;
  // The one long interval is the 30 ms step.
  EXPECT_NE(report->find(R"("long_intervals":1,"idle_frames":46})"), std::string::npos) << *report;
  // One trace line per measured frame.
  const std::string text = trace.str();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 88);
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "toggle 1 at    0.00 ms  ui  1.000 ms  interval   0.00 ms  layouts 1  open 0.5000");
  // A begun toggle with the probe done asks for no further wait.
  EXPECT_EQ(p->begin(T0 + 10s).redraw_after, 0);
}

TEST(ProbeSidebar, TraceLineKeepsItsWidths) {
  EXPECT_EQ(sidebar_trace_line(3, 5, 1.5, 16.666, 2, 0.25f),
            "toggle 3 at    5.00 ms  ui  1.500 ms  interval  16.67 ms  layouts 2  open 0.2500");
  // Widths are minimums: 1234.50 outgrows its column and is written in full instead of being cut.
  // 449.999 rounds up to 450.00.
  EXPECT_EQ(sidebar_trace_line(12, 449.999, 123.4567, 1234.5, 0, 1.0f),
            "toggle 12 at  450.00 ms  ui 123.457 ms  interval 1234.50 ms  layouts 0  open 1.0000");
}

TEST(ProbeSidebar, NoTraceWithoutTheSwitch) {
  auto p = SidebarProbe::from_values("1", "", T0);
  ASSERT_TRUE(p);
  std::ostringstream trace;
  // A first frame 500 ms past the schedule still toggles.
  ASSERT_TRUE(p->begin(T0 + 2s).toggle);
  // No report yet, as the 450 ms window has only begun; the frame's cost is recorded all the same.
  EXPECT_EQ(p->end(T0 + 2s, T0 + 2s + 1ms, 0, 0, trace), std::nullopt);
  EXPECT_EQ(p->ui_ms.size(), 1u);
  EXPECT_TRUE(trace.str().empty());
}

TEST(ProbeOutput, WriteLineSurvivesABrokenStream) {
  std::ostringstream out;
  write_line(out, "{\"a\":1}");
  EXPECT_EQ(out.str(), "{\"a\":1}\n");
  out.setstate(std::ios::badbit);
  write_line(out, "lost");  // nothing thrown, nothing written
  EXPECT_EQ(out.str(), "{\"a\":1}\n");
}

}  // namespace
}  // namespace tolvane::probe
