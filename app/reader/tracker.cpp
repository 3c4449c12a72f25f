#include "app/reader/tracker.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace tolvane::reading {
namespace {

std::int64_t system_seconds() {
  using namespace std::chrono;
  return floor<seconds>(system_clock::now()).time_since_epoch().count();
}

// The highest verse number of the chapter, range ends included; 0 when the
// translation cannot be loaded or has no rows there.
std::uint8_t verse_count(const library::Library& library, std::string_view translation,
                         books::ChapterIdx chapter) {
  auto loaded = library.load(translation);
  if (!loaded || !*loaded) return 0;
  const model::Translation& t = **loaded;
  if (chapter.value + 1u >= t.chapter_starts.size()) return 0;
  std::size_t first = t.chapter_starts[chapter.value];
  std::size_t end = std::min<std::size_t>(t.chapter_starts[chapter.value + 1], t.verses.size());
  std::uint8_t most = 0;
  for (std::size_t i = first; i < end; ++i) most = std::max({most, t.verses[i].number, t.verses[i].number_end});
  return most;
}

void save(const study::ReadingSession& session, study::StudyStore& store) {
  // A failed write stays quiet; the next one carries the same row.
  (void)store.record_reading(session);
}

}  // namespace

Tracker::Tracker(WallClock wall_clock) : wall_clock_(std::move(wall_clock)) {
  if (!wall_clock_) wall_clock_ = system_seconds;
}

std::int64_t Tracker::fresh_start(study::StudyStore& store) {
  std::int64_t started = std::max<std::int64_t>(wall_clock_(), 0);
  if (last_started_) started = std::max(started, *last_started_ + 1);
  // Rows are upserted by their start alone: a clock stepped back (or a
  // start in the same second as an older run's) would otherwise rewrite
  // an older session's row.
  while (true) {
    auto taken = store.has_reading(started);
    if (!taken || !*taken) break;
    ++started;
  }
  last_started_ = started;
  return started;
}

void Tracker::tick(bool focused, books::ChapterIdx chapter, std::uint8_t verse, std::string_view translation,
                   double now, const library::Library& library, study::StudyStore& store) {
  bool same = session && books::ChapterIdx::make(session->book, session->chapter) == chapter &&
              session->translation == translation;
  if (!same) {
    if (session && active >= MIN_ACTIVE) save(*session, store);
    session.reset();
    study::ReadingSession opened;
    opened.translation = std::string(translation);
    opened.started = fresh_start(store);
    opened.book = chapter.book();
    opened.chapter = chapter.chapter();
    opened.verses = verse_count(library, translation, chapter);
    session = std::move(opened);
    active = 0;
    last_save = now;
  }

  if (focused && last_tick) {
    double d = now - *last_tick;
    if (d > 0 && d < MAX_GAP) active += d;
  }
  last_tick = now;

  if (session) {
    session->furthest = std::max(session->furthest, verse);
    session->seconds = static_cast<std::uint32_t>(std::clamp(active, 0.0, 4294967295.0));
  }

  if (now - last_save > SAVE_EVERY) {
    if (session && active >= MIN_ACTIVE) save(*session, store);
    last_save = now;
  }
}

void Tracker::cleared(std::int64_t since, double now, study::StudyStore& store) {
  if (!session || session->started < since) return;
  // A start of its own, past the cleared one's.
  session->started = fresh_start(store);
  session->seconds = 0;
  session->furthest = 0;
  active = 0;
  last_save = now;
}

void Tracker::finish(study::StudyStore& store) {
  if (session && active >= MIN_ACTIVE) save(*session, store);
  session.reset();
}

}  // namespace tolvane::reading
