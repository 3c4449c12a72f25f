/*
 * Keeps highlights and bookmarks by verse, in SQLite rows and in maps held in memory. A setter
 * writes the rows and queues the changes for the outbox in one immediate transaction, and only
 * after that succeeds updates the map, raises the revision and notifies. The getters read the maps
 * alone, so a row written by other means must be brought into them as well. The row writers open
 * no transaction themselves; callers provide it so that a row and its queued change stand or fall
 * together.
 */
#include "core/study/marks.h"

#include <algorithm>

#include "core/json_tree.h"
#include "core/records/enum.h"
#include "core/study/outbox.h"
#include "core/study/store.h"

namespace tolvane::study {

// Returns whether a row was written and a change queued. Clearing keeps the row and marks it
// deleted.
Result<bool> upsert_highlight_row(Connection& db, books::VerseRef verse, std::optional<records::HighlightColor> color,
                                  std::int64_t created) {
  auto id = records::VerseId::pack(verse);
  auto moment = now();
  if (!color) {
    auto stmt = TRY(db.cached("UPDATE highlights SET deleted = 1, updated = ?2 WHERE verse = ?1 AND deleted = 0"));
    TRY(stmt.run(std::int64_t{id}, moment));
    // Clearing a verse without a live row matches nothing, so nothing is queued. The count belongs
    // to the latest statement and must be read before the queue writes.
    if (db.changes() == 0) return false;
    TRY(queue_verse_change(db, Kind::Highlight, id, nullptr, moment));
    return true;
  }
  // The CASE sees the row as it was before this update. A highlight created at 100 and recolored
  // at 200 keeps 100; one that was cleared and is set again at 300 takes 300.
  auto stmt = TRY(db.cached(
      "INSERT INTO highlights(verse, color, created, updated) VALUES(?1, ?2, ?3, ?4) "
      "ON CONFLICT(verse) DO UPDATE SET color = excluded.color, updated = excluded.updated, "
      "created = CASE WHEN deleted = 1 THEN excluded.created ELSE created END, deleted = 0"));
  TRY(stmt.run(std::int64_t{id}, static_cast<std::int64_t>(*color), created, moment));
  // The row stores the color as a number, while the queued change carries its name.
  TRY(queue_verse_change(db, Kind::Highlight, id, std::string(records::name(*color)), moment));
  return true;
}

Result<bool> upsert_bookmark_row(Connection& db, books::VerseRef verse, const std::optional<std::string>& label,
                                 std::int64_t created) {
  auto id = records::VerseId::pack(verse);
  auto moment = now();
  // No label means remove; an empty label is still a bookmark.
  if (!label) {
    auto stmt = TRY(db.cached("UPDATE bookmarks SET deleted = 1, updated = ?2 WHERE verse = ?1 AND deleted = 0"));
    TRY(stmt.run(std::int64_t{id}, moment));
    if (db.changes() == 0) return false;
    TRY(queue_verse_change(db, Kind::Bookmark, id, nullptr, moment));
    return true;
  }
  // created follows the same rule as for highlights: kept on a live row, renewed on a deleted one.
  auto stmt = TRY(db.cached(
      "INSERT INTO bookmarks(verse, label, created, updated) VALUES(?1, ?2, ?3, ?4) "
      "ON CONFLICT(verse) DO UPDATE SET label = excluded.label, updated = excluded.updated, "
      "created = CASE WHEN deleted = 1 THEN excluded.created ELSE created END, deleted = 0"));
  TRY(stmt.run(std::int64_t{id}, *label, created, moment));
  TRY(queue_verse_change(db, Kind::Bookmark, id, *label, moment));
  return true;
}

Result<void> StudyStore::set_highlight(books::VerseRef verse, std::optional<records::HighlightColor> color) {
  const books::VerseRef one[] = {verse};
  return set_highlights(one, color);
}

Result<void> StudyStore::set_highlights(std::span<const books::VerseRef> verses,
                                        std::optional<records::HighlightColor> color) {
  if (verses.empty()) return {};
  auto moment = now();
  // All verses or none: one transaction, and the cache follows only after it.
  bool changed = TRY(in_immediate(db_, [&]() -> Result<bool> {
    bool any = false;
    // The call stands to the left of ||, so it runs for every verse; the other way round, the loop
    // would stop writing after the first change.
    for (const auto& verse : verses) any = TRY(upsert_highlight_row(db_, verse, color, moment)) || any;
    return any;
  }));
  for (const auto& verse : verses) {
    if (!color) {
      highlights_.erase(verse);
    } else {
      // One clock reading for the row and the cache, so both keep one time.
      auto it = highlights_.find(verse);
      // This mirrors the CASE in the SQL: a live highlight keeps its time, and a cleared one is no
      // longer in the map, so it takes the new moment.
      std::int64_t created = it != highlights_.end() ? it->second.created : moment;
      highlights_[verse] = {*color, created};
    }
  }
  ++revision_;
  // Clearing verses that had no highlight raises the revision but notifies nobody. Setting the
  // color a verse already has still counts as a change.
  if (changed) notify();
  return {};
}

Result<void> StudyStore::set_bookmark(books::VerseRef verse, std::optional<std::string> label) {
  auto moment = now();
  // The label is only borrowed by the transaction and is moved into the map afterwards.
  bool changed = TRY(in_immediate(db_, [&] { return upsert_bookmark_row(db_, verse, label, moment); }));
  if (!label) {
    bookmarks_.erase(verse);
  } else {
    auto it = bookmarks_.find(verse);
    std::int64_t created = it != bookmarks_.end() ? it->second.created : moment;
    bookmarks_[verse] = {std::move(*label), created};
  }
  ++revision_;
  if (changed) notify();
  return {};
}

// The map decides the direction, and the result is the new state: true when the verse is now
// bookmarked. A failed write returns its error and leaves the map as it was.
Result<bool> StudyStore::toggle_bookmark(books::VerseRef verse) {
  if (bookmarks_.contains(verse)) {
    TRY(set_bookmark(verse, std::nullopt));
    return false;
  }
  TRY(set_bookmark(verse, std::string()));
  return true;
}

std::optional<records::HighlightColor> StudyStore::highlight(books::VerseRef verse) const {
  auto it = highlights_.find(verse);
  if (it == highlights_.end()) return std::nullopt;
  return it->second.color;
}

// The pointer leads into the map, so it must not be kept past the bookmark's removal.
const Bookmark* StudyStore::bookmark(books::VerseRef verse) const {
  auto it = bookmarks_.find(verse);
  return it == bookmarks_.end() ? nullptr : &it->second;
}

std::vector<std::pair<books::VerseRef, records::HighlightColor>> StudyStore::highlights() const {
  std::vector<std::pair<books::VerseRef, records::HighlightColor>> out;
  out.reserve(highlights_.size());
  for (const auto& [verse, h] : highlights_) out.emplace_back(verse, h.color);
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

std::vector<DatedHighlight> StudyStore::highlights_dated() const {
  std::vector<DatedHighlight> out;
  out.reserve(highlights_.size());
  for (const auto& [verse, h] : highlights_) out.push_back({verse, h.color, h.created});
  std::sort(out.begin(), out.end(), [](const DatedHighlight& a, const DatedHighlight& b) {
    // Verses set in one set_highlights call can share one time, so ties are ordinary; the verse
    // breaks them, as std::sort promises no order for equal elements.
    if (a.created != b.created) return a.created > b.created;
    return a.verse < b.verse;
  });
  return out;
}

std::vector<books::VerseRef> StudyStore::highlights_newest_first() const {
  std::vector<books::VerseRef> out;
  for (const auto& h : highlights_dated()) out.push_back(h.verse);
  return out;
}

std::vector<std::pair<books::VerseRef, Bookmark>> StudyStore::bookmarks() const {
  // Nothing is sorted here: the order is the map's own, and the Markdown export prints it as it
  // comes.
  return {bookmarks_.begin(), bookmarks_.end()};
}

}  // namespace tolvane::study
