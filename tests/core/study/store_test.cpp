/*
 * Checks that what the store answers from memory matches the database, and which rows it leaves
 * out. Rows are written with raw SQL, either on the store's own connection followed by
 * reload_cache, or on a second connection followed by refresh_if_changed; until one of these runs,
 * the cached answers are not expected to follow. The remaining tests cover settings, conflicts,
 * the outbox count and opening a locked file.
 */
#include "core/study/store.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "core/records/item.h"
#include "tests/core/study/study_support.h"

namespace tolvane::study {
namespace {

using test::exec;
using test::int_of;
using test::TempFolder;

constexpr books::VerseRef JOHN_3_16{books::BookId(42), 3, 16};
constexpr books::VerseRef ROM_8_28{books::BookId(44), 8, 28};

// Both ends are packed verse numbers and both are included, so equal ends mean a single verse.
records::Anchor user_anchor(std::uint32_t from, std::uint32_t to) {
  return {from, to, records::AnchorOrigin::User, std::nullopt, std::nullopt};
}

// Writes a note item's row by hand, as another device's sync would.
void put_note(Connection& db, const std::string& uid, std::int64_t created, std::vector<records::Anchor> anchors,
              const std::string& text, std::optional<std::string> conflict_of = std::nullopt) {
  records::Item item;
  item.uid = uid;
  item.kind = records::ItemKind::Note;
  item.text = text;
  item.anchors = std::move(anchors);
  item.conflict_of = std::move(conflict_of);
  // ?2 fills both created and updated. A second call with the same uid replaces only the record,
  // so a test can change a note's text while its place by age stays the same.
  auto stmt = db.prepare(
      "INSERT INTO items(uid, kind, created, updated, record) VALUES(?1, 'note', ?2, ?2, ?3) "
      "ON CONFLICT(uid) DO UPDATE SET record = excluded.record");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(stmt->run(uid, created, item.to_json()));
}

const std::uint32_t J316 = records::VerseId::pack(JOHN_3_16);

TEST(StudyStoreCache, UndecodableMarksAreLeftOut) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  // A verse number is book, chapter and verse as book * 1000000 + chapter * 1000 + verse, so
  // 43003017 is book 43, 3:17. That row alone survives: 66000001 has chapter 0, 43256001 has
  // chapter 256, and color 7 is no known color. Of the bookmarks, one is deleted and one is
  // negative.
  exec(db, "INSERT INTO highlights(verse, color, created, updated) VALUES (66000001, 1, 1, 1), (43003016, 7, 1, 1), "
           "(43003017, 2, 5, 5), (43256001, 0, 1, 1)");
  exec(db, "INSERT INTO bookmarks(verse, label, created, updated, deleted) VALUES (43003016, 'x', 1, 1, 1), "
           "(1001001, 'b', 3, 3, 0), (-5, 'neg', 1, 1, 0)");
  ASSERT_TRUE(store.reload_cache());
  EXPECT_EQ(store.highlights().size(), 1u);
  EXPECT_EQ(store.highlight({books::BookId(43), 3, 17}), records::HighlightColor::Blue);
  auto bookmarks = store.bookmarks();
  ASSERT_EQ(bookmarks.size(), 1u);
  EXPECT_EQ(bookmarks[0].second.label, "b");
}

TEST(StudyStoreCache, NoteOfAVerseIsTheOldestItemWithOneSingleVerseUserAnchor) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  // The later note goes in first, so insertion order cannot give the right answer. Of the two
  // created at 10, the smaller uid wins.
  put_note(db, "b-later", 20, {user_anchor(J316, J316)}, "second");
  put_note(db, "a-first", 10, {user_anchor(J316, J316)}, "first");
  put_note(db, "c-same-time", 10, {user_anchor(J316, J316)}, "same second, larger uid");
  const auto r828 = records::VerseId::pack(ROM_8_28);
  // This note and the next are older than the other notes on the verse but must not be chosen: one
  // spans two verses, the other has two anchors, even though both name the same verse.
  put_note(db, "d-range", 5, {user_anchor(r828, r828 + 1)}, "two verses");
  put_note(db, "e-two", 5, {user_anchor(r828, r828), user_anchor(r828, r828)}, "two anchors");
  put_note(db, "f-copy", 30, {user_anchor(r828, r828)}, "copy", "a-first");
  put_note(db, "g-orphan", 31, {user_anchor(r828, r828)}, "conflict of nothing", "zzz");
  ASSERT_TRUE(store.reload_cache());

  const Note* n = store.note(JOHN_3_16);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->uid, "a-first");
  const Note* rom = store.note(ROM_8_28);
  ASSERT_NE(rom, nullptr);
  EXPECT_EQ(rom->uid, "g-orphan");  // an unknown conflictOf is an ordinary note
  // A copy is listed under the verse of the note it conflicts with, not under its own anchor.
  // f-copy is anchored elsewhere and is older than g-orphan there, yet is not taken as that
  // verse's note.
  const auto* copies = store.note_copies(JOHN_3_16);
  ASSERT_NE(copies, nullptr);
  ASSERT_EQ(copies->size(), 1u);
  EXPECT_EQ((*copies)[0].uid, "f-copy");
  EXPECT_EQ(store.counts().notes, 2u);
}

TEST(StudyStoreCache, AnotherConnectionsEditMarksTheNoteChanged) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto other = test::raw_connection(dir.db());
  const auto r828 = records::VerseId::pack(ROM_8_28);
  put_note(other, "n1", 10, {user_anchor(J316, J316)}, "before");
  put_note(other, "n2", 11, {user_anchor(r828, r828)}, "stays");
  ASSERT_TRUE(store.refresh_if_changed());
  ASSERT_NE(store.note(JOHN_3_16), nullptr);
  // A note seen for the first time is not a changed one; the mark needs an earlier text to differ
  // from.
  EXPECT_FALSE(store.note(JOHN_3_16)->changed);

  put_note(other, "n1", 10, {user_anchor(J316, J316)}, "after");
  ASSERT_TRUE(store.refresh_if_changed());
  EXPECT_EQ(store.note(JOHN_3_16)->text, "after");
  EXPECT_TRUE(store.note(JOHN_3_16)->changed);
  EXPECT_FALSE(store.note(ROM_8_28)->changed);

  // A write elsewhere that leaves the text alone keeps the mark.
  exec(other, "INSERT INTO settings VALUES ('x', 'y')");
  ASSERT_TRUE(store.refresh_if_changed());
  EXPECT_TRUE(store.note(JOHN_3_16)->changed);
}

TEST(StudyStoreCache, RefreshReloadsOnlyForOtherConnectionsWrites) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto rev = store.revision();
  ASSERT_TRUE(store.refresh_if_changed());
  EXPECT_EQ(store.revision(), rev);
  ASSERT_TRUE(store.set_highlight(JOHN_3_16, records::HighlightColor::Green));
  // The revision is read again because the store's own write may have moved it. From here a
  // refresh must leave it alone until another connection writes, and then raise it by exactly one.
  rev = store.revision();
  ASSERT_TRUE(store.refresh_if_changed());
  EXPECT_EQ(store.revision(), rev);

  auto other = test::raw_connection(dir.db());
  exec(other, "UPDATE highlights SET color = 4");
  ASSERT_TRUE(store.refresh_if_changed());
  EXPECT_EQ(store.revision(), rev + 1);
  EXPECT_EQ(store.highlight(JOHN_3_16), records::HighlightColor::Purple);
}

TEST(StudyStoreCache, PreferencesThatDoNotReadFallBack) {
  struct Case {
    const char* scheme;
    const char* theme;
    const char* reading;  // null for SQL NULL
    records::Scheme want_scheme;
    records::Theme want_theme;
    bool want_reading;
  };
  records::Reading r{"kjv", 100, 150, 32, false, true, true, true, true, false, {}};
  std::string good = r.to_json();
  // The text starts with valid JSON, so it is refused only if the whole value has to parse.
  std::string trailing = good + " x";
  // An unknown scheme or theme falls back to System or Tolvane. A reading that is NULL, has
  // trailing text or lacks its fields is dropped alone, and the scheme and theme of the same row
  // still count.
  const Case cases[] = {
      {"dark", "plum", good.c_str(), records::Scheme::Dark, records::Theme::Plum, true},
      {"sepia", "nope", nullptr, records::Scheme::System, records::Theme::Tolvane, false},
      {"light", "forest", trailing.c_str(), records::Scheme::Light, records::Theme::Forest, false},
      {"light", "forest", "{}", records::Scheme::Light, records::Theme::Forest, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scheme);
    TempFolder dir;
    auto store = test::open_store(dir.db());
    auto stmt = store.connection().prepare(
        "INSERT INTO preferences(uid, scheme, theme, updated, reading) VALUES('preferences', ?1, ?2, 1, ?3)");
    ASSERT_TRUE(stmt);
    stmt->bind(1, c.scheme).bind(2, c.theme);
    // A parameter left unbound is stored as NULL.
    if (c.reading) stmt->bind(3, c.reading);
    ASSERT_TRUE(stmt->run());
    ASSERT_TRUE(store.reload_cache());
    EXPECT_EQ(store.scheme(), c.want_scheme);
    EXPECT_EQ(store.theme(), c.want_theme);
    EXPECT_EQ(store.reading().has_value(), c.want_reading);
    if (c.want_reading) {
      EXPECT_EQ(*store.reading(), r);
    }
  }
}

TEST(StudyStoreSettings, OneRowPerKey) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  EXPECT_FALSE(store.setting("app"));
  ASSERT_TRUE(store.set_setting("app", "{\"a\":1}"));
  ASSERT_TRUE(store.set_setting("app", "{\"a\":2}"));
  EXPECT_EQ(store.setting("app"), "{\"a\":2}");
  EXPECT_EQ(int_of(store.connection(), "SELECT COUNT(*) FROM settings"), 1);
}

TEST(StudyStoreConflicts, NewestFirstAndOnlyVerseKeys) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  // The note's key is a uid and names no verse, so its row is skipped. The other two come back by
  // time, 300 before 100.
  exec(db, "INSERT INTO conflicts(id, kind, key, mine, theirs, at) VALUES "
           "(1, 'highlight', 43003016, 'm1', 't1', 100), (2, 'note', 'some-uid', 'm2', 't2', 200), "
           "(3, 'bookmark', 1001001, 'm3', 't3', 300)");
  auto list = store.conflicts();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].kind, "bookmark");
  EXPECT_EQ(list[0].verse, (books::VerseRef{books::BookId(1), 1, 1}));
  EXPECT_EQ(list[1].mine, "m1");
  EXPECT_EQ(list[1].at, 100);
}

TEST(StudyStoreOutboxCount, CountsEveryRow) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  EXPECT_EQ(store.pending_changes(), 0u);
  ASSERT_TRUE(store.set_highlight(JOHN_3_16, records::HighlightColor::Yellow));
  ASSERT_TRUE(store.set_bookmark(JOHN_3_16, "x"));
  // One verse gives two rows because a highlight and a bookmark are queued separately. The second
  // connection sees both, so each was committed when its call returned.
  EXPECT_EQ(store.pending_changes(), 2u);
  auto other = test::raw_connection(dir.db());
  EXPECT_EQ(outbox_len(other).value(), 2u);
}

// Another process holds the new file's write lock while this one opens it:
// the switch to WAL waits for the lock instead of failing at once.
TEST(StudyStoreOpen, WaitsForAnotherOpeningsLockOnANewFile) {
  TempFolder dir;
  auto other = Connection::open_file(dir.db());
  ASSERT_TRUE(other) << other.error().full();
  // IMMEDIATE takes the write lock at once, so it is held before the store starts to open.
  exec(*other, "BEGIN IMMEDIATE; CREATE TABLE held(x)");
  // The thread is declared after the connection it uses, so it is joined before that connection
  // closes. The main thread leaves the connection alone meanwhile. The 300 ms hold is far below
  // the store's busy timeout of 5000 ms, so waiting is enough to succeed.
  std::jthread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    exec(*other, "COMMIT");
  });
  auto store = StudyStore::open(dir.db());
  EXPECT_TRUE(store) << store.error().full();
}

}  // namespace
}  // namespace tolvane::study
