// The row moves of the migration steps 0→1 and 1→2: version-0 marks and
// notes keyed by book text, chapter and verse become rows keyed by verse id
// and note items, and conversations get uids; each is queued for sync.

#include "core/study/carry.h"

#include <sqlite3.h>

#include <optional>
#include <string_view>

#include "core/json_tree.h"
#include "core/scripture/books.h"
#include "core/json.h"
#include "core/records/item.h"
#include "core/records/verse.h"
#include "core/study/items.h"
#include "core/study/outbox.h"
#include "core/study/uuid.h"

namespace tolvane::study {
namespace {

std::optional<std::uint32_t> book_of_code(std::string_view text) {
  auto book = books::BookId::from_usfm(text);
  if (!book) return std::nullopt;
  return std::uint32_t{book->value};
}

// The verse id of an old row's first three columns (book, chapter, verse),
// or none when the row is to be dropped. A chapter or verse that is not an
// integer from 0 to 255 cannot name a verse id.
std::optional<std::uint32_t> old_verse(const Statement& row) {
  if (row.type(0) != SQLITE_TEXT || row.type(1) != SQLITE_INTEGER || row.type(2) != SQLITE_INTEGER)
    return std::nullopt;
  auto book = book_of_code(row.text(0));
  auto chapter = row.integer(1);
  auto verse = row.integer(2);
  if (!book || chapter < 0 || chapter > 255 || verse < 0 || verse > 255) return std::nullopt;
  return *book * 1'000'000u + static_cast<std::uint32_t>(chapter) * 1'000u + static_cast<std::uint32_t>(verse);
}

}  // namespace

Result<std::vector<CarriedMark>> carry_v0_marks(Connection& db) {
  std::vector<CarriedMark> carried;
  {
    auto rows = TRY(db.prepare("SELECT book, chapter, verse, color, created FROM highlights"));
    while (TRY(rows.step())) {
      auto verse = old_verse(rows);
      auto color = rows.integer(3);
      if (!verse || rows.type(3) != SQLITE_INTEGER || color < 0 || color > 5) continue;
      auto created = rows.integer(4);
      auto insert = TRY(db.cached(
          "INSERT OR REPLACE INTO highlights_v1(verse, color, created, updated) VALUES(?1, ?2, ?3, ?3)"));
      TRY(insert.run(std::int64_t{*verse}, color, created));
      carried.push_back({false, *verse, std::string(records::HIGHLIGHT_COLORS[static_cast<std::size_t>(color)])});
    }
  }
  {
    auto rows = TRY(db.prepare("SELECT book, chapter, verse, label, created FROM bookmarks"));
    while (TRY(rows.step())) {
      auto verse = old_verse(rows);
      if (!verse) continue;
      std::string label(rows.text(3));
      auto insert = TRY(db.cached(
          "INSERT OR REPLACE INTO bookmarks_v1(verse, label, created, updated) VALUES(?1, ?2, ?3, ?3)"));
      TRY(insert.run(std::int64_t{*verse}, label, rows.integer(4)));
      carried.push_back({true, *verse, std::move(label)});
    }
  }
  return carried;
}

Result<void> queue_carried_marks(Connection& db, const std::vector<CarriedMark>& marks, std::int64_t now) {
  // Highlights first, then bookmarks, each in the order they were read.
  for (bool bookmark : {false, true}) {
    for (const auto& mark : marks) {
      if (mark.bookmark != bookmark) continue;
      TRY(queue_verse_change(db, bookmark ? Kind::Bookmark : Kind::Highlight, mark.verse, json::Ordered(mark.value),
                             now));
    }
  }
  return {};
}

Result<void> carry_v0_notes(Connection& db, std::int64_t now) {
  auto rows = TRY(db.prepare("SELECT book, chapter, verse, body, created, updated FROM notes"));
  while (TRY(rows.step())) {
    auto verse = old_verse(rows);
    if (!verse) continue;
    std::string uid = random_uuid();
    auto created = rows.integer(4);
    auto updated = rows.integer(5);
    records::Anchor anchor{.from = *verse, .to = *verse, .origin = records::AnchorOrigin::User, .at_ms = {}, .page = {}};
    auto item = note_item(uid, {anchor}, std::string(rows.text(3)), created);
    TRY(upsert_item(db, item, created, updated));
    // A note beyond the canon's verses stays on this device.
    if (records::VerseId::is_valid(*verse)) TRY(enqueue_outbox(db, Kind::Note, uid, now));
  }
  return {};
}

Result<void> carry_chats(Connection& db, std::int64_t now) {
  std::vector<std::int64_t> ids;
  {
    auto rows = TRY(db.prepare("SELECT id FROM chats"));
    while (TRY(rows.step())) ids.push_back(rows.integer(0));
  }
  if (ids.empty()) return {};
  // Queueing looks each conversation up by its new uid; until the step makes
  // the uid index, a scratch one keeps that from scanning the table per row.
  TRY(db.exec("CREATE INDEX chats_carry_uid ON chats(uid)"));
  for (auto id : ids) {
    std::string uid = random_uuid();
    auto update = TRY(db.cached("UPDATE chats SET uid = ?2 WHERE id = ?1"));
    TRY(update.run(id, uid));
    TRY(enqueue_outbox(db, Kind::Chat, uid, now));
  }
  return db.exec("DROP INDEX chats_carry_uid");
}

}  // namespace tolvane::study
