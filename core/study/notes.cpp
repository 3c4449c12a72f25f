/*
 * Stores verse notes as item records in SQLite and keeps a per-verse map of them in memory.
 * set_note hands the map's note to save_verse_note inside one transaction, which writes or deletes
 * the item and queues its sync change; the map follows once that transaction has succeeded.
 * Lookups by verse answer from the map, while the full list and the chapter spans are read from
 * the tables. The spans are not limited to notes: the query does not filter by kind.
 */
#include "core/study/notes.h"

#include <algorithm>

#include "core/records/verse.h"
#include "core/study/items.h"
#include "core/study/outbox.h"
#include "core/study/uuid.h"
#include "core/unicode.h"

namespace tolvane::study {
namespace {

records::Anchor verse_anchor(std::uint32_t id) {
  return {id, id, records::AnchorOrigin::User, std::nullopt, std::nullopt};
}

// Both ends must equal the verse: a user range that merely contains it does not count, nor does an
// anchor of another origin.
bool is_verse_anchor(const records::Anchor& a, std::uint32_t id) {
  return a.origin == records::AnchorOrigin::User && a.from == id && a.to == id;
}

}  // namespace

// `old` picks the item to write: its uid and creation time are kept, and `created` matters for a
// first save alone.
Result<std::optional<Note>> save_verse_note(Connection& db, const std::optional<Note>& old, books::VerseRef verse,
                                            std::string_view text, std::int64_t created, std::int64_t updated) {
  auto id = records::VerseId::pack(verse);
  bool valid = records::VerseId::is_valid(id);

  // Trimming serves the blank test alone; a text with content is stored with its outer spaces.
  if (unicode::trim(text).empty()) {
    if (!old) return std::nullopt;
    bool deleted = TRY(delete_item_cascade(db, old->uid, updated));
    if (deleted && valid) TRY(enqueue_outbox(db, Kind::Note, old->uid, updated));
    return std::nullopt;
  }

  if (old && old->text == text) return *old;
  std::string uid = old ? old->uid : random_uuid();
  std::int64_t first = old ? old->created : created;
  records::Item item;
  // Starting from the stored record keeps its other fields and anchors, which a fresh item would
  // drop.
  if (auto stored = TRY(item_record(db, uid))) {
    item = std::move(stored->item);
    if (item.deleted_at) {
      // Another device deleted the note after this one last loaded it; the
      // edit brings it back rather than vanishing at the next reload.
      item.deleted_at.reset();
      // The anchor goes in front because all_notes files a note under its first one.
      if (std::none_of(item.anchors.begin(), item.anchors.end(),
                       [&](const records::Anchor& a) { return is_verse_anchor(a, id); }))
        item.anchors.insert(item.anchors.begin(), verse_anchor(id));
    }
  } else {
    item = note_item(uid, {verse_anchor(id)}, std::string(text), first);
  }
  set_note_text(item, std::string(text));
  // The item is written before it is queued, since enqueue_outbox reads base_seq from its row.
  TRY(upsert_item(db, item, first, updated));
  if (valid) TRY(enqueue_outbox(db, Kind::Note, uid, updated));
  return Note{std::move(uid), std::string(text), first, updated, false};
}

Result<std::vector<AnyNote>> all_notes(Connection& db) {
  auto stmt = TRY(db.cached(
      "SELECT uid, created, updated, record FROM items WHERE kind = 'note' AND deleted = 0 ORDER BY created, uid"));
  std::vector<AnyNote> out;
  while (TRY(stmt.step())) {
    // A record that does not parse, or has no anchor to file it under, is left out without failing
    // the list.
    auto item = records::Item::from_json(stmt.text(3));
    if (!item || item->anchors.empty()) continue;
    auto verse = decode_verse(item->anchors.front().from);
    if (!verse) continue;
    out.push_back({std::string(stmt.text(0)), item->text.value_or(""), std::move(item->conflict_of), stmt.integer(1),
                   stmt.integer(2), *verse});
  }
  // A stable sort keeps the query's order by created and uid within one verse.
  std::stable_sort(out.begin(), out.end(), [](const AnyNote& a, const AnyNote& b) { return a.verse < b.verse; });
  return out;
}

Result<void> StudyStore::set_note(books::VerseRef verse, std::string_view text) {
  auto moment = now();
  std::optional<Note> old;
  if (auto it = notes_.find(verse); it != notes_.end()) old = it->second;
  auto saved = TRY(in_immediate(db_, [&] { return save_verse_note(db_, old, verse, text, moment, moment); }));
  // Unchanged means a blank text where no note was, or the same uid and text as before. The
  // revision rises even then, but notify is skipped.
  bool unchanged = (!old && !saved) || (old && saved && old->uid == saved->uid && old->text == saved->text);
  if (saved)
    notes_[verse] = std::move(*saved);
  else
    notes_.erase(verse);
  ++revision_;
  if (!unchanged && records::VerseId::is_valid(records::VerseId::pack(verse))) notify();
  return {};
}

// The pointer leads into the map, so a later set_note on the verse can overwrite or erase what it
// shows.
const Note* StudyStore::note(books::VerseRef verse) const {
  auto it = notes_.find(verse);
  return it == notes_.end() ? nullptr : &it->second;
}

std::vector<std::pair<books::VerseRef, Note>> StudyStore::notes() const {
  std::vector<std::pair<books::VerseRef, Note>> out(notes_.begin(), notes_.end());
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

const std::vector<Note>* StudyStore::note_copies(books::VerseRef verse) const {
  auto it = note_copies_.find(verse);
  return it == note_copies_.end() ? nullptr : &it->second;
}

Result<std::vector<ItemSpan>> StudyStore::spans_in_chapter(books::ChapterIdx chapter) {
  // The reader asks for this while it draws: the chapter index finds the
  // rows, and the order (first, then uid) is made here, which is cheaper
  // than SQLite's sorter for a chapter's few rows.
  auto stmt = TRY(db_.cached(
      "SELECT a.uid, a.first, a.last FROM item_anchors AS a INDEXED BY item_anchors_chapter "
      "JOIN items AS i ON i.uid = a.uid WHERE a.book = ?1 AND a.chapter = ?2 AND i.deleted = 0"));
  stmt.bind_all(int{chapter.book().value}, int{chapter.chapter()});
  struct Row {
    std::int64_t first;
    ItemSpan span;
  };
  std::vector<Row> rows;
  while (TRY(stmt.step())) {
    auto first = decode_verse(stmt.integer(1));
    auto last = decode_verse(stmt.integer(2));
    if (!first || !last) continue;
    // The packed id is kept beside the span as the sort key, because the span itself holds plain
    // verse numbers.
    rows.push_back({stmt.integer(1), {std::string(stmt.text(0)), first->verse, last->verse}});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.first != b.first) return a.first < b.first;
    return a.span.uid < b.span.uid;
  });
  std::vector<ItemSpan> out;
  out.reserve(rows.size());
  for (auto& r : rows) out.push_back(std::move(r.span));
  return out;
}

}  // namespace tolvane::study
