/*
 * Keeps fetched chapters in one SQLite table and holds each translation's rows to the Policy that
 * comes with a call. `put` writes a chapter and then evicts older ones until the verse cap and the
 * book rule hold, while `get` and `chapters` apply the age limit. The methods share one
 * connection, so each holds `mutex_` throughout its database work. No policy is stored: a row is
 * judged by the policy of the current call.
 */
#include "core/online/disk_cache.h"

#include <sqlite3.h>

#include <map>
#include <set>
#include <system_error>

#include "core/scripture/format.h"

namespace tolvane::online {
namespace {

// The primary key allows one row per chapter of a translation, which the INSERT OR REPLACE in
// `put` relies on.
constexpr const char* CREATE =
    "CREATE TABLE IF NOT EXISTS chapters("
    "translation TEXT NOT NULL, chapter INTEGER NOT NULL, fetched INTEGER NOT NULL, "
    "verses INTEGER NOT NULL, payload BLOB NOT NULL, fums TEXT, "
    "PRIMARY KEY(translation, chapter))";

// The loop stops before the next book's first chapter, so FIRST_CHAPTER needs one entry past the
// last book.
std::uint64_t book_verses(books::BookId book) {
  std::uint64_t total = 0;
  for (std::uint16_t c = books::FIRST_CHAPTER[book.value]; c < books::FIRST_CHAPTER[book.value + 1]; ++c)
    total += books::KJV_VERSES[c];
  return total;
}

// Rule 1 allows half of the book's KJV verse count, doubled to avoid rounding: of 25 verses, 12
// pass (24 <= 25) and 13 do not. Rule 2 forbids a complete book, so a one-chapter book is never
// stored.
bool book_rule_holds(std::uint8_t rule, books::BookId book, std::uint64_t verses, std::size_t chapters) {
  switch (rule) {
    case 1: return 2 * verses <= book_verses(book);
    case 2: return chapters < book.info().chapters;
    default: return true;
  }
}

}  // namespace

Result<std::shared_ptr<DiskCache>> DiskCache::open(const std::filesystem::path& path,
                                                    std::shared_ptr<const Clock> clock) {
  // A bare file name has no parent, and a directory that already exists is not an error.
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return fail(Error(ec.message()).context(fmt::format("creating {}", path.parent_path().string())));
  }
  std::shared_ptr<DiskCache> cache(new DiskCache());
  cache->clock_ = std::move(clock);
  cache->db_ = TRY_CTX(study::Connection::open_file(path), "opening {}", path.string());
  TRY_CTX(study::use_wal(cache->db_, 5000), "opening {}", path.string());
  TRY_CTX(cache->db_.exec(CREATE), "opening {}", path.string());
  return cache;
}

std::int64_t DiskCache::now() const { return clock_->unix_secs(); }

Result<std::optional<CachedChapter>> DiskCache::get(std::string_view id, books::ChapterIdx chapter,
                                                    const Policy& policy) {
  std::lock_guard guard(mutex_);
  // A row fetched exactly at the cutoff survives, in line with the ">=" in `chapters`. At time
  // 2,000,000,000 with an age limit of 1,209,600, rows before 1,998,790,400 go.
  const std::int64_t cutoff = now() - static_cast<std::int64_t>(policy.max_age_secs);
  {
    auto del = TRY(db_.cached("DELETE FROM chapters WHERE translation = ?1 AND fetched < ?2"));
    TRY(del.run(id, cutoff));
  }
  auto sel = TRY(db_.cached("SELECT payload, fums FROM chapters WHERE translation = ?1 AND chapter = ?2"));
  sel.bind_all(id, std::int64_t{chapter.value});
  if (!TRY(sel.step())) return std::optional<CachedChapter>();
  // The blob is SQLite's own memory, valid only while the statement stays on this row, so it is
  // decoded before `sel` moves or ends.
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(sel.raw(), 0));
  const int size = sqlite3_column_bytes(sel.raw(), 0);
  auto decoded = TRY(format::decode(std::span<const std::uint8_t>(data, static_cast<std::size_t>(size))));
  return std::optional<CachedChapter>(CachedChapter{std::move(decoded), sel.optional_text(1)});
}

Result<void> DiskCache::put(std::string_view id, books::ChapterIdx chapter, const model::Translation& translation,
                            const std::optional<std::string>& usage_token, const Policy& policy) {
  const std::uint64_t verses = translation.verse_count();
  const books::BookId book = chapter.book();
  // A chapter that breaks the policy by itself must be refused here, because the eviction below
  // never removes the chapter just put.
  if (verses > policy.verse_cap || !book_rule_holds(policy.book_rule, book, verses, 1)) return {};
  // Encoded before the lock is taken, so other threads do not wait for it.
  auto payload = TRY(format::encode(translation, 3));

  std::lock_guard guard(mutex_);
  {
    // Replacing deletes the old row, so a chapter fetched again gets a new time and rowid and
    // moves to the end of the eviction order.
    auto ins = TRY(db_.cached(
        "INSERT OR REPLACE INTO chapters(translation, chapter, fetched, verses, payload, fums) "
        "VALUES(?1, ?2, ?3, ?4, ?5, ?6)"));
    ins.bind_all(id, std::int64_t{chapter.value}, now(), static_cast<std::int64_t>(verses));
    // SQLITE_TRANSIENT makes SQLite take its own copy of the payload.
    if (sqlite3_bind_blob(ins.raw(), 5, payload.data(), static_cast<int>(payload.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK)
      return fail(db_.error());
    ins.bind(6, usage_token);
    TRY(ins.run());
  }
  // Evict the oldest other rows until the translation's rows obey the policy.
  while (true) {
    struct Row {
      books::ChapterIdx chapter;
      std::uint64_t verses;
    };
    std::vector<Row> rows;
    {
      // The rowid settles the order of chapters stored within the same second.
      auto sel = TRY(db_.cached("SELECT chapter, verses FROM chapters WHERE translation = ?1 ORDER BY fetched, rowid"));
      sel.bind(1, id);
      while (TRY(sel.step())) {
        std::int64_t c = sel.integer(0);
        std::int64_t v = sel.integer(1);
        // Checked before the casts, which would turn a bad value into a wrong index or a huge
        // count.
        if (c < 0 || c > 1188 || v < 0) return fail("unreadable row in the chapter cache");
        rows.push_back({books::ChapterIdx(static_cast<std::uint16_t>(c)), static_cast<std::uint64_t>(v)});
      }
    }
    std::uint64_t total = 0;
    std::map<std::uint8_t, std::pair<std::uint64_t, std::set<std::uint16_t>>> per_book;
    for (const Row& r : rows) {
      total += r.verses;
      auto& b = per_book[r.chapter.book().value];
      b.first += r.verses;
      b.second.insert(r.chapter.value);
    }
    // With a cap of 500 and rows of 200, 180 and 150 verses, the total of 530 fails; removing the
    // oldest leaves 330.
    bool obeys = total <= policy.verse_cap;
    for (const auto& [b, stored] : per_book)
      obeys = obeys && book_rule_holds(policy.book_rule, books::BookId(b), stored.first, stored.second.size());
    if (obeys) break;
    const Row* victim = nullptr;
    // The oldest other row goes whichever book it belongs to, even when only one book breaks its
    // rule.
    for (const Row& r : rows) {
      if (r.chapter != chapter) {
        victim = &r;
        break;
      }
    }
    if (!victim) break;
    auto del = TRY(db_.cached("DELETE FROM chapters WHERE translation = ?1 AND chapter = ?2"));
    TRY(del.run(id, std::int64_t{victim->chapter.value}));
  }
  return {};
}

std::uint64_t DiskCache::stored_verses(std::string_view id) {
  std::lock_guard guard(mutex_);
  // SUM over no rows is NULL, hence the COALESCE. Stale rows count until a `get` deletes them.
  auto sel = db_.cached("SELECT COALESCE(SUM(verses), 0) FROM chapters WHERE translation = ?1");
  if (!sel) return 0;
  sel->bind(1, id);
  auto row = sel->step();
  if (!row || !*row) return 0;
  std::int64_t n = sel->integer(0);
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

Result<void> DiskCache::clear(std::string_view id) {
  std::lock_guard guard(mutex_);
  auto del = TRY(db_.cached("DELETE FROM chapters WHERE translation = ?1"));
  return del.run(id);
}

std::vector<books::ChapterIdx> DiskCache::chapters(std::string_view id, const Policy& policy) {
  std::lock_guard guard(mutex_);
  std::vector<books::ChapterIdx> out;
  const std::int64_t cutoff = now() - static_cast<std::int64_t>(policy.max_age_secs);
  // Stale rows are hidden here, not deleted. The order is the exact reverse of the eviction order.
  auto sel = db_.cached(
      "SELECT chapter FROM chapters WHERE translation = ?1 AND fetched >= ?2 ORDER BY fetched DESC, rowid DESC");
  if (!sel) return out;
  sel->bind_all(id, cutoff);
  while (true) {
    auto row = sel->step();
    if (!row || !*row) break;
    std::int64_t c = sel->integer(0);
    // An index out of range is skipped, where `put` fails on it.
    if (c >= 0 && c <= 1188) out.push_back(books::ChapterIdx(static_cast<std::uint16_t>(c)));
  }
  return out;
}

}  // namespace tolvane::online
