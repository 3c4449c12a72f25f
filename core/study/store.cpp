/*
 * Opens the study database and fills the in-memory copies that the views read. `StudyStore::open`
 * prepares the connection, migrates it and loads the caches; after that `refresh_if_changed`
 * compares SQLite's data version and reloads everything when another connection has committed. The
 * reload is forgiving about single rows: a mark or note that cannot be decoded is skipped, while a
 * failing query is returned as an error. Settings, conflicts and the outbox count are read from
 * the database on each call.
 */
#include "core/study/store.h"

#include <sqlite3.h>

#include <chrono>
#include <system_error>
#include <unordered_set>

#include "core/records/enum.h"
#include "core/study/schema.h"

namespace tolvane::study {
namespace {

Result<void> make_parent(const std::filesystem::path& path) {
  auto parent = path.parent_path();
  // A bare file name has no parent, so there is no folder to make.
  if (parent.empty()) return {};
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  // The folder is named: a data folder that cannot be made is the one
  // thing a person can mend here.
  if (ec) return fail(Error(ec.message()).context(fmt::format("making the data folder {}", parent.string())));
  return {};
}

}  // namespace

// Anchors of another origin are ignored. A second user anchor, or one that spans several verses,
// makes the item a free note rather than the note of a verse.
std::optional<books::VerseRef> note_verse(const records::Item& item) {
  const records::Anchor* user = nullptr;
  for (const auto& a : item.anchors) {
    if (a.origin != records::AnchorOrigin::User) continue;
    if (user) return std::nullopt;
    user = &a;
  }
  if (!user || user->from != user->to) return std::nullopt;
  return decode_verse(user->from);
}

std::int64_t now() {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
               .count();
  return s < 0 ? 0 : s;
}

// The id is book * 1,000,000 + chapter * 1,000 + verse: 43,003,016 gives book 43, chapter 3, verse
// 16. Chapter and verse are checked before the narrowing casts, since 256 would wrap to 0 and
// point at another verse.
std::optional<books::VerseRef> decode_verse(std::int64_t id) {
  if (id < 0 || id > 65'999'999) return std::nullopt;
  auto chapter = (id / 1000) % 1000;
  auto verse = id % 1000;
  if (chapter > 255 || verse > 255) return std::nullopt;
  return books::VerseRef{books::BookId(static_cast<std::uint8_t>(id / 1'000'000)), static_cast<std::uint8_t>(chapter),
                         static_cast<std::uint8_t>(verse)};
}

Result<Connection> open_connection(const std::filesystem::path& path) {
  // A NUL would cut the path short in every system call below.
  if (path.native().find('\0') != std::string::npos)
    return fail(Error("path contains a NUL byte").context(fmt::format("opening {}", path.string())));
  TRY(make_parent(path));
  auto db = TRY_CTX(Connection::open_file(path), "opening {}", path.string());
  TRY(use_wal(db, 5000));
  // This setting belongs to the connection, not the file, so it is made on every open. With a WAL
  // journal, NORMAL can lose the last commits on a power cut but does not corrupt the database.
  TRY(db.exec("PRAGMA synchronous = NORMAL"));
  return db;
}

Result<std::uint64_t> outbox_len(Connection& db) {
  return static_cast<std::uint64_t>(TRY(query_integer(db, "SELECT COUNT(*) FROM outbox")));
}

Result<StudyStore> StudyStore::open(const std::filesystem::path& path) {
  StudyStore store;
  store.db_ = TRY(open_connection(path));
  TRY(migrate(store.db_));
  if (auto name = store.db_.filename()) store.folder_ = std::filesystem::path(*name).parent_path();
  // Taken before the caches are loaded: a commit by another connection during the load then shows
  // as a change at the next refresh.
  store.data_version_ = TRY(store.data_version());
  TRY(store.reload_cache());
  return store;
}

// The number moves when another connection commits, not on this connection's own commits, so it
// cannot be used to notice writes made through this store.
Result<std::int64_t> StudyStore::data_version() {
  auto stmt = TRY(db_.cached("PRAGMA data_version"));
  if (!TRY(stmt.step())) return fail("no data version");
  return stmt.integer(0);
}

Result<void> StudyStore::refresh_if_changed() {
  auto version = TRY(data_version());
  if (version == data_version_) return {};
  data_version_ = version;
  return reload_cache();
}

Result<void> StudyStore::reload_cache() {
  highlights_.clear();
  bookmarks_.clear();

  {
    auto stmt = TRY(db_.cached("SELECT verse, color, created FROM highlights WHERE deleted = 0"));
    while (TRY(stmt.step())) {
      auto verse = decode_verse(stmt.integer(0));
      auto color = stmt.integer(1);
      // The range is checked before the cast, so no value outside 0 to 5 reaches the enum.
      if (!verse || color < 0 || color > 5) continue;
      highlights_[*verse] = {static_cast<records::HighlightColor>(color), stmt.integer(2)};
    }
  }

  // Built beside the cached notes, which are still needed below to find out which texts changed.
  std::unordered_map<books::VerseRef, Note, VerseHash> notes;
  std::unordered_map<books::VerseRef, std::vector<Note>, VerseHash> copies;
  {
    struct Row {
      std::string uid;
      std::int64_t created, updated;
      records::Item item;
    };
    std::vector<Row> rows;
    auto stmt = TRY(db_.cached(
        "SELECT uid, created, updated, record FROM items WHERE kind = 'note' AND deleted = 0 ORDER BY created, uid"));
    while (TRY(stmt.step())) {
      auto item = records::Item::from_json(stmt.text(3));
      if (!item) continue;
      rows.push_back({std::string(stmt.text(0)), stmt.integer(1), stmt.integer(2), std::move(*item)});
    }
    // These views point into the strings in `rows`, so they are taken only once the vector has
    // stopped growing.
    std::unordered_set<std::string_view> uids;
    for (const auto& r : rows) uids.insert(r.uid);
    auto as_note = [](const Row& r) { return Note{r.uid, r.item.text.value_or(""), r.created, r.updated, false}; };
    std::unordered_map<std::string_view, books::VerseRef> placed;
    for (const auto& r : rows) {
      // The row's columns were already filtered by the query; the record itself must also say that
      // it is a live note.
      if (r.item.kind != records::ItemKind::Note || r.item.deleted_at) continue;
      // A conflict copy does not compete for the verse while its original is among the loaded
      // rows. Once the original is gone, the copy can become the verse's note.
      if (r.item.conflict_of && uids.contains(*r.item.conflict_of)) continue;
      auto verse = note_verse(r.item);
      // Rows come oldest first, so when two notes claim one verse the older one is shown; equal
      // times are settled by uid.
      if (!verse || notes.contains(*verse)) continue;
      notes.emplace(*verse, as_note(r));
      placed.emplace(r.uid, *verse);
    }
    // A second pass, because an original may come later in the order than its copy. A copy is
    // filed under its original's verse, whatever its own anchors say.
    for (const auto& r : rows) {
      if (!r.item.conflict_of) continue;
      auto it = placed.find(*r.item.conflict_of);
      if (it != placed.end()) copies[it->second].push_back(as_note(r));
    }
  }
  // Keyed by uid, so a note that moved to another verse is still compared with its earlier text.
  // The pointers lead into `notes_` and must be done with before it is replaced below.
  std::unordered_map<std::string_view, const Note*> before;
  for (const auto& [verse, note] : notes_) before.emplace(note.uid, &note);
  for (auto& [verse, note] : notes) {
    auto it = before.find(note.uid);
    if (it == before.end()) continue;
    // A flag already set is carried over: text going from "a" to "b" sets it, and a further reload
    // that finds "b" again keeps it.
    note.changed = it->second->text != note.text || it->second->changed;
  }
  notes_ = std::move(notes);
  note_copies_ = std::move(copies);

  {
    auto stmt = TRY(db_.cached("SELECT verse, label, created FROM bookmarks WHERE deleted = 0"));
    while (TRY(stmt.step())) {
      auto verse = decode_verse(stmt.integer(0));
      if (!verse) continue;
      bookmarks_[*verse] = {std::string(stmt.text(1)), stmt.integer(2)};
    }
  }

  {
    auto stmt = TRY(db_.cached("SELECT scheme, theme, reading FROM preferences WHERE uid = ?1"));
    stmt.bind(1, "preferences");
    // Defaults come first, so a missing row or a name this build does not know leaves a valid
    // value.
    scheme_ = records::Scheme::System;
    theme_ = records::Theme::Tolvane;
    reading_.reset();
    if (TRY(stmt.step())) {
      if (auto s = records::variant_of<records::Scheme>(stmt.text(0))) scheme_ = *s;
      if (auto t = records::variant_of<records::Theme>(stmt.text(1))) theme_ = *t;
      if (!stmt.is_null(2))
        if (auto r = records::Reading::from_json(stmt.text(2))) reading_ = std::move(*r);
    }
  }

  // Moved only after every cache has loaded, so a view that compares revisions redraws from the
  // complete set.
  ++revision_;
  ++reading_revision_;
  return {};
}

// An error means the read failed; an empty optional inside a success means there is no such row.
Result<std::optional<std::string>> StudyStore::read_setting(std::string_view key) {
  auto stmt = TRY(db_.cached("SELECT value FROM settings WHERE key = ?1"));
  stmt.bind(1, key);
  if (!TRY(stmt.step())) return std::optional<std::string>();
  return std::optional<std::string>(std::string(stmt.text(0)));
}

std::optional<std::string> StudyStore::setting(std::string_view key) { return read_setting(key).value_or(std::nullopt); }

Result<void> StudyStore::set_setting(std::string_view key, std::string_view value) {
  auto stmt = TRY(db_.cached(
      "INSERT INTO settings(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
  return stmt.run(key, value);
}

std::uint64_t StudyStore::pending_changes() { return outbox_len(db_).value_or(0); }

// Newest first by id. A failed read ends the list early with what was gathered so far, without
// reporting it.
std::vector<Conflict> StudyStore::conflicts() {
  std::vector<Conflict> out;
  auto stmt = db_.prepare("SELECT kind, key, mine, theirs, at FROM conflicts ORDER BY id DESC");
  if (!stmt) return out;
  while (true) {
    auto row = stmt->step();
    if (!row || !*row) break;
    // SQLite does not hold a column to its declared type, so each value's real type is checked and
    // an unexpected one skips the row.
    if (stmt->type(1) != SQLITE_INTEGER || stmt->type(4) != SQLITE_INTEGER || stmt->type(0) != SQLITE_TEXT ||
        stmt->type(2) != SQLITE_TEXT || stmt->type(3) != SQLITE_TEXT)
      continue;
    auto verse = decode_verse(stmt->integer(1));
    if (!verse) continue;
    out.push_back({std::string(stmt->text(0)), *verse, std::string(stmt->text(2)), std::string(stmt->text(3)),
                   stmt->integer(4)});
  }
  return out;
}

Counts StudyStore::counts() const { return {highlights_.size(), notes_.size(), bookmarks_.size()}; }

void StudyStore::notify() const {
  // Calling an empty `std::function` would throw, and a store may have no callback installed.
  if (on_outbox_) on_outbox_();
}

}  // namespace tolvane::study
