#pragma once
// The reading-time tracker: turns the reader's frames into reading sessions
// (one chapter of one translation) for the reading history, counting only
// focused time without long pauses, and writing a session once it has 8 s
// of it: every 20 s, when it ends and at exit.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "core/scripture/books.h"
#include "core/library/library.h"
#include "core/study/store.h"

namespace tolvane::reading {

inline constexpr double MIN_ACTIVE = 8.0;    // seconds before a session is kept
inline constexpr double SAVE_EVERY = 20.0;   // seconds between periodic writes
inline constexpr double MAX_GAP = 120.0;     // a longer pause counts nothing

class Tracker {
 public:
  // Seconds since 1970 on the wall clock; the system's by default.
  using WallClock = std::function<std::int64_t()>;
  explicit Tracker(WallClock wall_clock = {});

  std::optional<double> last_tick;
  std::optional<study::ReadingSession> session;
  double active = 0;
  double last_save = 0;

  // Once per frame; `now` is the frame's clock in seconds.
  void tick(bool focused, books::ChapterIdx chapter, std::uint8_t verse, std::string_view translation,
            double now, const library::Library& library, study::StudyStore& store);
  // At exit: writes the open session when it has enough active time, then
  // drops it.
  void finish(study::StudyStore& store);
  // The reading history from `since` (seconds since 1970) was cleared at
  // frame time `now`. An open session that started there is gone with it:
  // the reading goes on as a new session from now, so the next write does
  // not bring the cleared time back.
  void cleared(std::int64_t since, double now, study::StudyStore& store);

 private:
  // A start no stored row has, at or after the wall clock and past the
  // previous session's: the table is keyed by it.
  std::int64_t fresh_start(study::StudyStore& store);

  WallClock wall_clock_;
  std::optional<std::int64_t> last_started_;
};

}  // namespace tolvane::reading
