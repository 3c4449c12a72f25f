/*
 * Keeps library items in SQLite, where the JSON record in the items table is the source and the
 * anchor and file rows are derived from it. An upsert stores the record first, then replaces the
 * anchor rows and reconciles the file rows. Deletion leaves a tombstone record and clears what
 * hung on it, on disk and in the database. A body comes from the record's own text, or else from a
 * file reached through the files row and kept under "files" beside the database. No function here
 * opens a transaction, so a caller that needs its several statements applied together must hold
 * one.
 */
#include "core/study/items.h"
#include "core/study/photos.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>
#include <unordered_set>

#include "core/scripture/books.h"
#include "core/records/checked.h"
#include "core/records/enum.h"
#include "core/records/verse.h"
#include "core/recording/manifest.h"
#include "core/scripture/reference.h"

namespace tolvane::study {
namespace {

// Record times and sizes are unsigned; SQLite keeps signed 64-bit integers.
std::int64_t to_column(std::uint64_t value) {
  // A larger value is clamped, where a plain cast would wrap to a negative number: 2^63 is stored
  // as 2^63 - 1.
  constexpr auto MAX = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(value, MAX));
}

// Zero and negative seconds give 0, because casting a negative to unsigned would make a huge time;
// 5 gives 5000.
std::uint64_t to_ms(std::int64_t seconds) { return seconds > 0 ? static_cast<std::uint64_t>(seconds) * 1000 : 0; }

// Removing never follows a link: std::filesystem::remove and remove_all
// take a symbolic link away itself, and remove_all does not descend
// through links inside the folder either.
void remove_local_copy(const std::optional<std::filesystem::path>& folder, std::string_view uid) {
  if (!folder) return;
  auto path = local_copy(*folder, uid);
  if (!path) return;
  // With an error code a failed removal does not throw, and the result is dropped: a copy that is
  // already gone or cannot be removed does not stop the database work.
  std::error_code ec;
  std::filesystem::remove(*path, ec);
}

void remove_recording_folder(const std::optional<std::filesystem::path>& folder, std::string_view uid) {
  if (!folder) return;
  auto path = recording::recording_dir(*folder, uid);
  if (!path) return;
  // As with local copies, a failed removal is ignored and the caller goes on.
  std::error_code ec;
  std::filesystem::remove_all(*path, ec);
}

// A body file is read only from inside the data folder's "files" (after
// links are resolved) and only up to this size.
constexpr std::uintmax_t BODY_CAP = 64u << 20;

// All or nothing: every failure gives none, without saying which step failed, and a partly read
// file is never returned.
std::optional<std::string> read_body_file(const std::filesystem::path& folder, const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path files = std::filesystem::canonical(folder / "files", ec);
  if (ec) return std::nullopt;
  // A relative path is taken from the data folder, not the working directory. canonical needs the
  // file to exist and resolves links and "..", so the containment test below sees the real
  // location.
  const std::filesystem::path real = std::filesystem::canonical(path.is_absolute() ? path : folder / path, ec);
  if (ec) return std::nullopt;
  // The paths are compared by whole components, so "files2/a" does not pass as being inside
  // "files". All of the folder's components must match, and at least one more must follow, which
  // rules out the folder itself.
  auto [f, r] = std::mismatch(files.begin(), files.end(), real.begin(), real.end());
  if (f != files.end() || r == real.end()) return std::nullopt;
  if (!std::filesystem::is_regular_file(real, ec)) return std::nullopt;
  const std::uintmax_t size = std::filesystem::file_size(real, ec);
  if (ec || size > BODY_CAP) return std::nullopt;
  std::ifstream in(real, std::ios::binary);
  if (!in) return std::nullopt;
  std::string out(static_cast<std::size_t>(size), '\0');
  in.read(out.data(), static_cast<std::streamsize>(size));
  // A file that shrank after it was measured gives a short read and counts as unreadable.
  if (in.gcount() != static_cast<std::streamsize>(size)) return std::nullopt;
  return out;
}

// The item's anchor rows: one per chapter that each anchor touches, for
// anchors whose ends are verses of the canon and run forwards.
Result<void> write_anchor_rows(Connection& db, const records::Item& item) {
  for (const auto& anchor : item.anchors) {
    auto from = records::VerseId::verse_ref(anchor.from);
    auto to = records::VerseId::verse_ref(anchor.to);
    if (!from || !to) continue;
    // A reversed anchor would otherwise index every chapter up to the end
    // of the canon; it stays in the record but indexes nothing.
    if (*to < *from) continue;
    auto first_chapter = *from->chapter_idx();
    auto last_chapter = *to->chapter_idx();
    auto origin = records::name(anchor.origin);
    // An anchor from 3:16 to 5:2 gives three rows: 3:16 to the last verse of chapter 3, the whole
    // of chapter 4, and 5:1 to 5:2. An anchor within one chapter keeps both of its own ends.
    for (auto c = first_chapter.value; c <= last_chapter.value; ++c) {
      books::ChapterIdx chapter(c);
      auto book = chapter.book();
      auto number = chapter.chapter();
      std::uint32_t first = c == first_chapter.value ? anchor.from : records::VerseId::pack({book, number, 1});
      std::uint32_t last = c == last_chapter.value
                               ? anchor.to
                               : records::VerseId::pack({book, number, books::kjv_verse_count(chapter)});
      // This is a plain insert that replaces nothing, so the item's earlier rows must already be
      // gone; upsert_item deletes them before calling.
      auto stmt = TRY(db.cached(
          "INSERT INTO item_anchors(uid, book, chapter, first, last, origin) VALUES(?1, ?2, ?3, ?4, ?5, ?6)"));
      TRY(stmt.run(item.uid, int{book.value}, int{number}, first, last, origin));
    }
  }
  return {};
}

// Brings the item's file rows in step with its record. A row belongs to the
// item that last listed it: rows another item has taken over are left to it.
Result<void> write_file_rows(Connection& db, const records::Item& item) {
  bool live = !item.deleted_at;
  // The set holds views into the item's own strings, so the item must stay unchanged while it is
  // in use. For a deleted item it stays empty, which makes every row the item owns stale.
  std::unordered_set<std::string_view> listed;
  if (live)
    for (const auto& f : item.files) listed.insert(f.uid);

  // Uids are copied out and the query is finished before anything is deleted: SQLite's column text
  // lasts only until the next step, and the loop below changes the table being read.
  std::vector<std::string> stale;
  {
    auto stmt = TRY(db.cached("SELECT uid FROM files WHERE owner = ?1"));
    stmt.bind(1, item.uid);
    while (TRY(stmt.step())) {
      auto uid = stmt.text(0);
      if (!listed.contains(uid)) stale.emplace_back(uid);
    }
  }
  auto folder = data_folder(db);
  for (const auto& uid : stale) {
    remove_local_copy(folder, uid);
    auto stmt = TRY(db.cached("DELETE FROM files WHERE uid = ?1"));
    TRY(stmt.run(uid));
  }
  if (!live) return {};
  for (const auto& f : item.files) {
    // A new row has no local copy yet; an existing one keeps its copy, its
    // request and its error, and takes the new url and this owner.
    auto stmt = TRY(db.cached(
        "INSERT INTO files(uid, owner, role, url, bytes, path) VALUES(?1, ?2, ?3, ?4, ?5, '') "
        "ON CONFLICT(uid) DO UPDATE SET url = excluded.url, owner = excluded.owner"));
    TRY(stmt.run(f.uid, item.uid, records::name(f.role), f.url, to_column(f.bytes)));
  }
  return {};
}

// The path the sync engine stored for a downloaded file; none before then.
Result<std::optional<std::string>> stored_file_path(Connection& db, const std::string& uid) {
  // An empty path is what write_file_rows inserts for a file that has no copy yet, so it reads as
  // none here.
  auto stmt = TRY(db.cached("SELECT path FROM files WHERE uid = ?1 AND path != ''"));
  stmt.bind(1, uid);
  if (!TRY(stmt.step())) return std::nullopt;
  return std::string(stmt.text(0));
}

// A text file's content as the item's kind reads it.
Result<Body> parse_body(const records::Item& item, const std::string& content) {
  // Every kind that is not a photo kind is read as a transcript. A parse error goes back to the
  // caller: item_body turns it into none, item_text reports it.
  if (is_photo_kind(item.kind)) return Body{Body::Photos{TRY(records::PhotoText::from_json(content))}};
  return Body{Body::Transcript{TRY(records::Transcript::from_json(content))}};
}

}  // namespace

bool is_photo_kind(records::ItemKind kind) {
  return kind == records::ItemKind::Handwritten || kind == records::ItemKind::Slide ||
         kind == records::ItemKind::Page;
}

std::optional<std::filesystem::path> data_folder(Connection& db) {
  auto name = db.filename();
  if (!name) return std::nullopt;
  return std::filesystem::path(*name).parent_path();
}

std::optional<std::filesystem::path> local_copy(const std::filesystem::path& data_folder, std::string_view uid) {
  // The uid comes from a record and becomes part of a path, so it is checked before the join; a
  // name with separators could lead out of "files".
  if (!records::checked_file_name(uid)) return std::nullopt;
  return data_folder / "files" / std::string(uid);
}

Result<void> upsert_item(Connection& db, const records::Item& item, std::int64_t created, std::int64_t updated) {
  auto record = item.to_json();
  {
    // seq never goes back: with 7 stored and 5 incoming, the row keeps 7. The other columns take
    // the incoming values, created included.
    auto stmt = TRY(db.cached(
        "INSERT INTO items(uid, kind, seq, deleted, created, updated, record) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7) "
        "ON CONFLICT(uid) DO UPDATE SET kind = excluded.kind, seq = max(seq, excluded.seq), "
        "deleted = excluded.deleted, created = excluded.created, updated = excluded.updated, "
        "record = excluded.record"));
    TRY(stmt.run(item.uid, records::name(item.kind), to_column(item.seq), item.deleted_at ? 1 : 0, created,
                 updated, record));
  }
  {
    // Anchor rows are replaced as a whole, so anchors dropped from the record leave no rows, and a
    // deleted item ends with none.
    auto stmt = TRY(db.cached("DELETE FROM item_anchors WHERE uid = ?1"));
    TRY(stmt.run(item.uid));
  }
  if (!item.deleted_at) TRY(write_anchor_rows(db, item));
  // This runs for a deleted item too, since that is what removes its file rows and local copies.
  return write_file_rows(db, item);
}

Result<std::optional<StoredItem>> item_record(Connection& db, std::string_view uid) {
  auto stmt = TRY(db.cached("SELECT record, seq FROM items WHERE uid = ?1"));
  stmt.bind(1, uid);
  if (!TRY(stmt.step())) return std::nullopt;
  auto item = TRY_CTX(records::Item::from_json(stmt.text(0)), "reading item {}", uid);
  // seq is taken from the column, which keeps the highest value seen by upsert_item. A missing row
  // gives none, while a record that does not parse is an error.
  return StoredItem{std::move(item), stmt.integer(1)};
}

records::Item note_item(std::string uid, std::vector<records::Anchor> anchors, std::string text,
                        std::int64_t created) {
  records::Item item;
  item.uid = std::move(uid);
  item.kind = records::ItemKind::Note;
  item.status = records::ItemStatus::Ready;
  item.anchors = std::move(anchors);
  // The text is searched before it is moved into the item. The given anchors stay in front and the
  // typed ones follow, with no check for duplicates between the two groups.
  auto typed = typed_anchors(text);
  item.anchors.insert(item.anchors.end(), typed.begin(), typed.end());
  item.text = std::move(text);
  item.captured_at = to_ms(created);
  return item;
}

void set_note_text(records::Item& item, std::string text) {
  // Only typed anchors are dropped, so a reference removed from the text loses its anchor while
  // anchors of other origins keep their place.
  std::erase_if(item.anchors, [](const records::Anchor& a) { return a.origin == records::AnchorOrigin::Typed; });
  auto typed = typed_anchors(text);
  item.anchors.insert(item.anchors.end(), typed.begin(), typed.end());
  item.text = std::move(text);
}

std::vector<records::Anchor> typed_anchors(std::string_view text) {
  std::vector<records::Anchor> out;
  std::unordered_set<std::uint64_t> seen;
  for (const auto& found : reference::find_all(text)) {
    const auto& r = found.reference;
    std::uint32_t start = r.verse.value_or(1);
    std::uint32_t end = 0;
    // The end is chosen in this order: verse 16 with end 18 gives 16 to 18; verse 16 with end 12
    // is no forward range and gives 16 alone; a chapter without a verse runs from 1 to its last
    // verse. For a chapter that does not exist the end stays 0.
    if (r.verse_end && (!r.verse || *r.verse_end > *r.verse)) {
      end = *r.verse_end;
    } else if (r.verse) {
      end = *r.verse;
    } else if (auto chapter = books::ChapterIdx::make(r.book, r.chapter)) {
      end = books::kjv_verse_count(*chapter);
    }
    // Book, chapter and verse share one decimal number: book 43, chapter 3, verse 16 is 43003016.
    std::uint32_t base = std::uint32_t{r.book.value} * 1'000'000u + std::uint32_t{r.chapter} * 1'000u;
    std::uint32_t from = base + start;
    std::uint32_t to = base + end;
    if (!records::VerseId::is_valid(from) || !records::VerseId::is_valid(to)) continue;
    // The key holds the start in the upper 32 bits and the end in the lower, so a range named
    // twice gives one anchor, while 16 to 16 and 16 to 18 both stay.
    if (!seen.insert(std::uint64_t{from} << 32 | to).second) continue;
    out.push_back({from, to, records::AnchorOrigin::Typed, std::nullopt, std::nullopt});
  }
  return out;
}

Result<bool> delete_item_cascade(Connection& db, std::string_view uid, std::int64_t now) {
  auto stored = TRY(item_record(db, uid));
  // A second deletion changes nothing, so the first deletion time stands.
  if (!stored || stored->item.deleted_at) return false;
  records::Item& item = stored->item;
  item.deleted_at = to_ms(now);

  // A note skips this block, so its tombstone keeps its text. For other kinds the record is
  // emptied, and the loop must run first because it needs the file list that is cleared after it.
  if (item.kind != records::ItemKind::Note) {
    auto folder = data_folder(db);
    for (const auto& f : item.files) {
      // A copy whose row another item has taken over stays for that item.
      auto stmt = TRY(db.cached("SELECT owner FROM files WHERE uid = ?1"));
      stmt.bind(1, f.uid);
      // A missing row or one without an owner does not count as taken, so the copy is removed.
      // This has to be asked before the file rows are deleted below.
      bool taken = TRY(stmt.step()) && !stmt.is_null(0) && stmt.text(0) != item.uid;
      if (!taken) remove_local_copy(folder, f.uid);
    }
    item.files.clear();
    item.pages.clear();
    item.text_file_uid.reset();
    item.excerpt.reset();
    item.summary.reset();
    item.outline.reset();
    {
      // A payload that is not JSON must not stop the deletion.
      auto stmt = TRY(db.cached(
          "DELETE FROM outbox WHERE (kind LIKE 'photo_%' OR kind LIKE 'sermon%') AND "
          "(key = ?1 OR (CASE WHEN json_valid(payload) THEN json_extract(payload, '$.uid') END) = ?1)"));
      // An entry goes when its key or the uid inside its payload is this item. For a payload that
      // is not JSON the CASE gives null, so only the key can match.
      TRY(stmt.run(uid));
    }
    {
      auto stmt = TRY(db.cached("DELETE FROM photo_reviews WHERE uid = ?1"));
      TRY(stmt.run(uid));
    }
    remove_recording_folder(folder, uid);
  }

  {
    // The row stays as a tombstone with its seq and created unchanged, and the record now carries
    // deleted_at.
    auto stmt = TRY(db.cached("UPDATE items SET deleted = 1, updated = ?2, record = ?3 WHERE uid = ?1"));
    TRY(stmt.run(uid, now, item.to_json()));
  }
  {
    auto stmt = TRY(db.cached("DELETE FROM item_anchors WHERE uid = ?1"));
    TRY(stmt.run(uid));
  }
  {
    // Matching by owner leaves alone the rows that another item has taken over.
    auto stmt = TRY(db.cached("DELETE FROM files WHERE owner = ?1"));
    TRY(stmt.run(uid));
  }
  return true;
}

Result<std::optional<Body>> item_body(Connection& db, const records::Item& item) {
  if (item.text) return Body{Body::Text{*item.text}};
  if (!item.text_file_uid) return std::nullopt;
  const std::optional<std::string> stored_path = TRY(stored_file_path(db, *item.text_file_uid));
  if (!stored_path) return std::nullopt;
  std::optional<std::string> content;
  if (auto folder = data_folder(db)) {
    // The copy named by the uid is tried first, then the stored path. A uid that is no plain file
    // name only skips the first try.
    if (auto copy = local_copy(*folder, *item.text_file_uid)) content = read_body_file(*folder, *copy);
    if (!content) content = read_body_file(*folder, *stored_path);
  }
  if (!content) return std::nullopt;
  auto body = parse_body(item, *content);
  // Content that does not parse counts as no body, so one damaged file does not fail the caller.
  if (!body) return std::nullopt;
  return std::move(*body);
}

// The strict counterpart of item_body: a bad file id, an unreadable file and content that does not
// parse are errors. None means that there is no body to read, that it has not been downloaded, or
// that the database has no folder. The stored path is tried before the copy named by the uid.
Result<std::optional<Body>> item_text(Connection& db, const records::Item& item) {
  if (item.text) return Body{Body::Text{*item.text}};
  if (!item.text_file_uid) return std::nullopt;
  const std::string& uid = *item.text_file_uid;
  auto folder = data_folder(db);
  std::optional<std::filesystem::path> copy;
  if (folder) {
    copy = local_copy(*folder, uid);
    // Checked before the lookup, so a bad id is reported even when nothing has been downloaded.
    if (!copy) return fail("Invalid file id");
  }
  const std::optional<std::string> stored_path = TRY(stored_file_path(db, uid));
  if (!stored_path) return std::nullopt;  // not downloaded yet
  if (!folder) return std::nullopt;
  std::optional<std::string> content = read_body_file(*folder, *stored_path);
  if (!content) content = read_body_file(*folder, *copy);
  if (!content) return fail("Couldn't read the text file {}", uid);
  return TRY_CTX(parse_body(item, *content), "reading the text file {}", uid);
}

Result<std::vector<std::string>> other_synced_notes(Connection& db, std::string_view uid) {
  // Records are returned as stored JSON, unparsed. Because upsert_item updates rows in place, an
  // edited note keeps its position in the rowid order.
  auto stmt = TRY(db.cached(
      "SELECT record FROM items WHERE kind = 'note' AND deleted = 0 AND seq > 0 AND uid != ?1 ORDER BY rowid"));
  stmt.bind(1, uid);
  std::vector<std::string> out;
  while (TRY(stmt.step())) out.emplace_back(stmt.text(0));
  return out;
}

}  // namespace tolvane::study
