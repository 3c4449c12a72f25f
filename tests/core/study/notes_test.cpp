/*
 * Exercises notes kept against verses, both through the store and through the database rows
 * underneath. Each test opens a store in its own temporary folder, so none sees another's rows. A
 * change is judged in four places: the cached note, the items row with its anchors, the outbox
 * row, and the revision together with the outbox callback. Rows that set_note would not produce
 * are written with write or raw SQL; when the cached note must show such a change, reload_cache
 * has to run first.
 */
#include "core/study/notes.h"

#include <gtest/gtest.h>

#include "core/records/verse.h"
#include "core/study/items.h"
#include "core/study/store.h"
#include "tests/core/study/study_support.h"

namespace tolvane::study {
namespace {

using records::Anchor;
using records::AnchorOrigin;
using test::exec;
using test::int_of;
using test::TempFolder;
using test::text_of;

// Book ids count from zero: 0 is Genesis, 42 John and 65 Revelation.
constexpr books::VerseRef JOHN_3_16{books::BookId(42), 3, 16};
constexpr books::VerseRef JOHN_3_40{books::BookId(42), 3, 40};  // beyond the grid's 36 verses
const std::uint32_t J316 = records::VerseId::pack(JOHN_3_16);

// Packs a verse as the anchors hold it, with the zero-based book: id(44, 8, 28) is 44008028,
// Romans 8:28.
constexpr std::uint32_t id(int book, int chapter, int verse) {
  return static_cast<std::uint32_t>(book * 1'000'000 + chapter * 1'000 + verse);
}

Anchor anchor(std::uint32_t from, std::uint32_t to, AnchorOrigin origin = AnchorOrigin::User) {
  return {from, to, origin, std::nullopt, std::nullopt};
}

// The callback keeps a pointer to this object, so a Counting must not be copied or moved, and
// nothing may be queued through the store once it is gone.
struct Counting {
  int calls = 0;
  explicit Counting(StudyStore& s) {
    s.on_outbox([this] { ++calls; });
  }
};

// Goes around set_note so a test can choose uid, anchors and times. On failure the assertion
// leaves only this helper; the calling test runs on.
void write(Connection& db, const records::Item& item, std::int64_t created) {
  auto r = in_immediate(db, [&] { return upsert_item(db, item, created, created); });
  ASSERT_TRUE(r) << r.error().full();
}

TEST(StudyNotes, SavingTheSameTextTwiceWritesOnce) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  Counting n(store);
  auto rev = store.revision();
  ASSERT_TRUE(store.set_note(JOHN_3_16, "For God so loved"));
  ASSERT_TRUE(store.set_note(JOHN_3_16, "For God so loved"));
  EXPECT_EQ(n.calls, 1);
  // Both saves move the revision, though only the first writes a row and calls back.
  EXPECT_EQ(store.revision(), rev + 2);
  // An outbox row starts at rev 0 and a repeated change would raise it, so 0 shows that the second
  // save queued nothing.
  EXPECT_EQ(int_of(db, "SELECT rev FROM outbox WHERE kind = 'note'"), 0);
  const Note* note = store.note(JOHN_3_16);
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->text, "For God so loved");
  EXPECT_FALSE(note->changed);
  EXPECT_EQ(text_of(db, "SELECT uid FROM items"), note->uid);
}

TEST(StudyNotes, EditingKeepsTheItemAndRenewsTypedAnchors) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  ASSERT_TRUE(store.set_note(JOHN_3_16, "Compare Romans 8:28–30 and Psalm 23"));
  auto first = *store.note(JOHN_3_16);
  auto item = item_record(db, first.uid);
  ASSERT_TRUE(item && *item);
  // The verse the note sits on comes first, as a user anchor; the references found in the text
  // follow in text order. A whole chapter becomes its full range: Psalm 23 spans verses 1 to 6.
  std::vector<Anchor> expected = {anchor(J316, J316), anchor(id(44, 8, 28), id(44, 8, 30), AnchorOrigin::Typed),
                                  anchor(id(18, 23, 1), id(18, 23, 6), AnchorOrigin::Typed)};
  EXPECT_EQ((*item)->item.anchors, expected);

  exec(db, "UPDATE items SET created = 5");  // as if written long ago
  // The raw update reaches only the table, so the cache is read again before the edit, which must
  // then carry created = 5 through.
  ASSERT_TRUE(store.reload_cache());
  ASSERT_TRUE(store.set_note(JOHN_3_16, "  Only Genesis 1:1 now  "));
  const Note* now = store.note(JOHN_3_16);
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->uid, first.uid);
  // The text is kept exactly as typed, outer spaces included.
  EXPECT_EQ(now->text, "  Only Genesis 1:1 now  ");
  EXPECT_EQ(now->created, 5);
  item = item_record(db, first.uid);
  // The Romans and Psalm anchors are gone and Genesis 1:1 is in their place, while the user anchor
  // stays. Three anchor rows became two, so old rows are removed, not added to.
  expected = {anchor(J316, J316), anchor(id(0, 1, 1), id(0, 1, 1), AnchorOrigin::Typed)};
  EXPECT_EQ((*item)->item.anchors, expected);
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM items"), 1);
  EXPECT_EQ(int_of(db, "SELECT created FROM items"), 5);
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM item_anchors"), 2);
  EXPECT_EQ(int_of(db, "SELECT rev FROM outbox"), 1);
}

TEST(StudyNotes, ABlankTextDeletesTheNote) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  Counting n(store);
  ASSERT_TRUE(store.set_note(JOHN_3_16, "text"));
  auto uid = store.note(JOHN_3_16)->uid;
  // U+3000, the ideographic space, counts as blank too, not just ASCII white space.
  ASSERT_TRUE(store.set_note(JOHN_3_16, " \t\u3000\n"));
  EXPECT_EQ(store.note(JOHN_3_16), nullptr);
  // The row stays with deleted set, and the deletion is queued under the same uid, folding into
  // the first save's outbox row (rev 0 to 1).
  EXPECT_EQ(int_of(db, "SELECT deleted FROM items"), 1);
  EXPECT_EQ(text_of(db, "SELECT key FROM outbox"), uid);
  EXPECT_EQ(int_of(db, "SELECT rev FROM outbox"), 1);
  EXPECT_EQ(n.calls, 2);

  // Nothing to delete: nothing written, nobody woken, the revision still moves.
  auto rev = store.revision();
  ASSERT_TRUE(store.set_note(JOHN_3_16, ""));
  EXPECT_EQ(n.calls, 2);
  EXPECT_EQ(store.revision(), rev + 1);
  EXPECT_EQ(int_of(db, "SELECT rev FROM outbox"), 1);
}

TEST(StudyNotes, ANoteBeyondTheCanonGridIsKeptButNotQueued) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  Counting n(store);
  ASSERT_TRUE(store.set_note(JOHN_3_40, "odd verse"));
  ASSERT_NE(store.note(JOHN_3_40), nullptr);
  EXPECT_EQ(store.pending_changes(), 0u);
  EXPECT_EQ(n.calls, 0);
  // Reading the cache afresh shows that the note reached the database and was not held in memory
  // alone.
  ASSERT_TRUE(store.reload_cache());
  ASSERT_NE(store.note(JOHN_3_40), nullptr);
  ASSERT_TRUE(store.set_note(JOHN_3_40, ""));
  EXPECT_EQ(store.note(JOHN_3_40), nullptr);
  EXPECT_EQ(store.pending_changes(), 0u);
  EXPECT_EQ(n.calls, 0);
}

TEST(StudyNotes, AFailedSaveLeavesTheStoreAsItWas) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  Counting n(store);
  ASSERT_TRUE(store.set_note(JOHN_3_16, "before"));
  // A record cut to a lone brace is not valid JSON and makes the next save fail. The transaction
  // must be closed, and the cached text, revision and callback count must stay as they were after
  // the first save.
  exec(db, "UPDATE items SET record = '{'");
  auto rev = store.revision();
  EXPECT_FALSE(store.set_note(JOHN_3_16, "after"));
  EXPECT_FALSE(db.in_transaction());
  EXPECT_EQ(store.note(JOHN_3_16)->text, "before");
  EXPECT_EQ(store.revision(), rev);
  EXPECT_EQ(n.calls, 1);
}

TEST(StudyNotes, EditingANoteDeletedElsewhereBringsItBack) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  ASSERT_TRUE(store.set_note(JOHN_3_16, "mine"));
  auto uid = store.note(JOHN_3_16)->uid;

  // Another device's deletion arrives through the sync engine's connection.
  auto other = test::raw_connection(dir.db());
  // The store's cache is not reloaded after this, so the edit below comes from a store that has
  // not yet taken in the deletion.
  auto gone = in_immediate(other, [&] { return delete_item_cascade(other, uid, 50); });
  ASSERT_TRUE(gone && *gone);

  ASSERT_TRUE(store.set_note(JOHN_3_16, "mine, edited"));
  // The edit revives the row under its old uid: the deleted column and the record's own deleted_at
  // are both cleared, and the verse anchor is there.
  EXPECT_EQ(int_of(store.connection(), "SELECT deleted FROM items"), 0);
  auto item = item_record(store.connection(), uid);
  ASSERT_TRUE(item && *item);
  EXPECT_FALSE((*item)->item.deleted_at);
  EXPECT_EQ((*item)->item.anchors, std::vector<Anchor>{anchor(J316, J316)});
  ASSERT_TRUE(store.reload_cache());
  ASSERT_NE(store.note(JOHN_3_16), nullptr);
  EXPECT_EQ(store.note(JOHN_3_16)->text, "mine, edited");
}

TEST(StudyNotes, AllNotesInVerseOrder) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  write(db, note_item("late", {anchor(J316, J316)}, "later", 30), 30);
  write(db, note_item("early", {anchor(J316, J316)}, "earlier", 10), 10);
  write(db, note_item("typed", {}, "Romans 8:28", 20), 20);  // its only anchor is typed
  write(db, note_item("genesis", {anchor(id(0, 1, 1), id(0, 2, 3))}, "", 40), 40);
  auto copy = note_item("copy", {anchor(J316, J316)}, "theirs", 50);
  copy.conflict_of = "early";
  write(db, copy, 50);
  write(db, note_item("bare", {}, "no anchors", 5), 5);
  write(db, note_item("broken", {anchor(J316, J316)}, "x", 6), 6);
  exec(db, "UPDATE items SET record = 'nope' WHERE uid = 'broken'");
  auto deleted = note_item("deleted", {anchor(J316, J316)}, "x", 7);
  deleted.deleted_at = 1;
  write(db, deleted, 7);

  auto notes = all_notes(db);
  ASSERT_TRUE(notes) << notes.error().full();
  std::vector<std::string> uids;
  for (const auto& n : *notes) uids.push_back(n.uid);
  // Sorted by first verse, then by created: Genesis, then John 3:16 at 10, 30 and 50, then Romans.
  // The conflict copy is listed like the other notes, while the note without anchors, the
  // unreadable record and the deleted one are left out and do not fail the call.
  EXPECT_EQ(uids, (std::vector<std::string>{"genesis", "early", "late", "copy", "typed"}));
  EXPECT_EQ((*notes)[3].conflict_of, "early");
  EXPECT_EQ((*notes)[4].verse, (books::VerseRef{books::BookId(44), 8, 28}));
  EXPECT_EQ((*notes)[4].text, "Romans 8:28");
  EXPECT_EQ((*notes)[0].text, "");
  EXPECT_EQ((*notes)[1].created, 10);
}

TEST(StudyNotes, SpansOfAChapter) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  // Spans are not limited to notes, so bare Page items serve here.
  auto page = [](std::string uid, std::vector<Anchor> anchors) {
    records::Item item;
    item.uid = std::move(uid);
    item.kind = records::ItemKind::Page;
    item.anchors = std::move(anchors);
    return item;
  };
  write(db, page("b", {anchor(id(42, 3, 16), id(42, 3, 18))}), 1);
  write(db, page("a", {anchor(id(42, 3, 16), id(42, 3, 16)), anchor(id(42, 2, 20), id(42, 4, 1))}), 1);
  write(db, page("reversed", {anchor(id(42, 3, 30), id(42, 3, 2))}), 1);
  write(db, page("gone", {anchor(id(42, 3, 1), id(42, 3, 1))}), 1);
  exec(db, "UPDATE items SET deleted = 1 WHERE uid = 'gone'");  // its anchor rows stay behind

  auto john3 = *books::ChapterIdx::make(books::BookId(42), 3);
  auto spans = store.spans_in_chapter(john3);
  ASSERT_TRUE(spans) << spans.error().full();
  // John 3 has 36 verses, so the anchor from 2:20 to 4:1 is cut to 1–36 here and to 1–1 in John 4.
  // The reversed anchor (30 down to 2) and the deleted item's give no span, and b follows a
  // although it was written first.
  std::vector<ItemSpan> expected = {{"a", 1, 36}, {"a", 16, 16}, {"b", 16, 18}};
  EXPECT_EQ(*spans, expected);
  auto john4 = *books::ChapterIdx::make(books::BookId(42), 4);
  EXPECT_EQ(store.spans_in_chapter(john4), (std::vector<ItemSpan>{{"a", 1, 1}}));
  auto rev1 = *books::ChapterIdx::make(books::BookId(65), 1);
  EXPECT_EQ(store.spans_in_chapter(rev1), std::vector<ItemSpan>{});
}

}  // namespace
}  // namespace tolvane::study
