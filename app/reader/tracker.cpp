#include "app/reader/tracker.h"

namespace tolvane::reading {

Tracker::Tracker(WallClock wall_clock) : wall_clock_(std::move(wall_clock)) {}
void Tracker::tick(bool, books::ChapterIdx, std::uint8_t, std::string_view, double, const library::Library&,
                   study::StudyStore&) {}
void Tracker::finish(study::StudyStore&) { session.reset(); }

}  // namespace tolvane::reading
