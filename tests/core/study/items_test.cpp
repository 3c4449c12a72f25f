/*
 * Runs the item half of the study store against a new database in a temporary folder for each
 * test. Most tests build an Item in memory, store it through a helper that wraps upsert_item in an
 * immediate transaction, then compare two views of it: the SQL columns and side tables, and the
 * record that item_record reads back. Tests of deletion and of bodies also lay out copies under
 * "files" or folders under "recordings" beside the database, because rows and disk have to change
 * together. Tests of the store's own methods watch the outbox, the callback count and the revision
 * as well.
 */
#include "core/study/items.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/records/verse.h"
#include "core/study/outbox.h"
#include "core/study/store.h"
#include "tests/core/study/study_support.h"

namespace tolvane::study {
namespace {

namespace fs = std::filesystem;
using records::Anchor;
using records::AnchorOrigin;
using records::FileRef;
using records::FileRole;
using records::Item;
using records::ItemKind;
using test::exec;
using test::int_of;
using test::TempFolder;
using test::text_of;

// Packs a verse into one number that sorts in canon order: id(42, 3, 16) is 42,003,016. Books
// count from 0, so id(0, 1, 1) is just 1,001. Chapter and verse must stay below 1,000 or they
// spill into the next field.
constexpr std::uint32_t id(int book, int chapter, int verse) {
  return static_cast<std::uint32_t>(book * 1'000'000 + chapter * 1'000 + verse);
}

// The last two optional members stay empty, so comparing a stored anchor with one built here also
// checks that the store filled in neither.
Anchor anchor(std::uint32_t from, std::uint32_t to, AnchorOrigin origin = AnchorOrigin::User) {
  return {from, to, origin, std::nullopt, std::nullopt};
}

// The size is always 10, whatever content a test later puts on disk for the uid. BodiesOfItems
// reads longer copies under such a reference, so a body does not depend on the sizes agreeing.
FileRef file(std::string uid, FileRole role, std::string url) {
  FileRef f;
  f.uid = std::move(uid);
  f.role = role;
  f.content_type = "application/octet-stream";
  f.bytes = 10;
  f.url = std::move(url);
  return f;
}

Item item_of(std::string uid, ItemKind kind) {
  Item item;
  item.uid = std::move(uid);
  item.kind = kind;
  item.title = "Untitled";
  return item;
}

// The times are passed beside the item because they go to columns of the row. A failed ASSERT
// leaves only this helper: the calling test goes on and fails again at its own checks.
void write(Connection& db, const Item& item, std::int64_t created = 100, std::int64_t updated = 100) {
  auto r = in_immediate(db, [&] { return upsert_item(db, item, created, updated); });
  ASSERT_TRUE(r) << r.error().full();
}

// Creates the parent folders first, since an ofstream does not make them. The temporary stream
// closes at the end of the statement, so the content is on disk before the next line runs. An
// existing file is overwritten, which the recording test uses to end a recording.
void put_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// One row of item_anchors with the origin as its stored text. The defaulted comparison lets a test
// compare whole lists at once.
struct Row {
  int book, chapter;
  std::uint32_t first, last;
  std::string origin;
  bool operator==(const Row&) const = default;
};

// Reads in rowid order, which is the order of insertion, so the expected lists also fix that
// chapters are written from first to last.
std::vector<Row> anchor_rows(Connection& db, const std::string& uid) {
  std::vector<Row> out;
  auto stmt = db.prepare("SELECT book, chapter, first, last, origin FROM item_anchors WHERE uid = ?1 ORDER BY rowid");
  EXPECT_TRUE(stmt);
  stmt->bind(1, uid);
  while (*stmt->step())
    out.push_back({int(stmt->integer(0)), int(stmt->integer(1)), std::uint32_t(stmt->integer(2)),
                   std::uint32_t(stmt->integer(3)), std::string(stmt->text(4))});
  return out;
}

// An older copy may arrive after a newer one. Its content is still taken, but the row's seq column
// stays at the higher of the two numbers.
TEST(StudyItems, WritingNeverLowersTheRowsSeq) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  auto item = item_of("s1", ItemKind::Sermon);
  item.seq = 5;
  write(db, item);
  item.seq = 3;
  item.title = "Second";
  write(db, item, 100, 200);
  EXPECT_EQ(int_of(db, "SELECT seq FROM items WHERE uid = 's1'"), 5);
  EXPECT_EQ(int_of(db, "SELECT updated FROM items WHERE uid = 's1'"), 200);
  auto stored = item_record(db, "s1");
  ASSERT_TRUE(stored && *stored);
  // The column and the record differ on purpose here: the column holds 5, the highest seq seen,
  // while the record holds the 3 of the item written last.
  EXPECT_EQ((*stored)->seq, 5);
  EXPECT_EQ((*stored)->item.title, "Second");
  EXPECT_EQ((*stored)->item.seq, 3u);
}

// An anchor gets one row per chapter, cut at the chapter's ends. John 3:16 to 4:2 becomes 3:16-36
// and 4:1-2, and a span from book 0 chapter 50 to book 1 chapter 1 is split the same way. An
// anchor with an end missing, out of the grid or before its start gets no row at all.
TEST(StudyItems, AnchorRowsCoverEachChapterTouched) {
  const std::uint32_t john_3_16 = id(42, 3, 16), john_4_2 = id(42, 4, 2);
  struct Case {
    const char* name;
    Anchor anchor;
    std::vector<Row> rows;
  } cases[] = {
      {"across chapters",
       anchor(john_3_16, john_4_2),
       {{42, 3, john_3_16, id(42, 3, 36), "user"}, {42, 4, id(42, 4, 1), john_4_2, "user"}}},
      {"across books",
       anchor(id(0, 50, 20), id(1, 1, 7), AnchorOrigin::Model),
       {{0, 50, id(0, 50, 20), id(0, 50, 26), "model"}, {1, 1, id(1, 1, 1), id(1, 1, 7), "model"}}},
      {"one verse", anchor(john_3_16, john_3_16, AnchorOrigin::Typed), {{42, 3, john_3_16, john_3_16, "typed"}}},
      {"last chapter of the canon", anchor(id(65, 22, 20), id(65, 22, 21)), {{65, 22, id(65, 22, 20), id(65, 22, 21), "user"}}},
      {"to is zero", anchor(john_3_16, 0), {}},
      {"verse beyond the chapter", anchor(john_3_16, id(42, 3, 40)), {}},
      {"reversed across books", anchor(id(42, 4, 2), id(1, 1, 1)), {}},
      {"reversed in one chapter", anchor(id(42, 3, 18), john_3_16), {}},
  };
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  for (const auto& c : cases) {
    // Every case writes the same uid, so each write must also clear the rows of the case before
    // it. The cases that expect an empty list would fail if old rows stayed.
    auto item = item_of("a", ItemKind::Page);
    item.anchors = {c.anchor};
    write(db, item);
    EXPECT_EQ(anchor_rows(db, "a"), c.rows) << c.name;
    auto stored = item_record(db, "a");
    ASSERT_TRUE(stored && *stored) << c.name;
    EXPECT_EQ((*stored)->item.anchors, item.anchors) << c.name;  // the record keeps every anchor
  }
}

// The files table is brought in line with the record's list at each write: a file no longer listed
// loses its row and its copy on disk, a listed one keeps its local state, and a new one starts
// blank.
TEST(StudyItems, FileRowsFollowTheRecord) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  auto item = item_of("p1", ItemKind::Page);
  item.files = {file("fa", FileRole::Photo, "u/a"), file("fb", FileRole::Photo, "u/b")};
  write(db, item);
  // Puts local state into the row that the record knows nothing about, so that the next write
  // could lose it.
  exec(db, "UPDATE files SET path = '/kept/b.jpg', requested = 1 WHERE uid = 'fb'");
  put_file(dir.path() / "files" / "fa", "a");
  put_file(dir.path() / "files" / "fb", "b");

  // Drops fa, changes both role and address of fb, and adds fc, so one write covers removal,
  // update and insertion.
  item.files = {file("fb", FileRole::Thumbnail, "u/b2"), file("fc", FileRole::Text, "u/c")};
  write(db, item);
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM files WHERE uid = 'fa'"), 0);
  EXPECT_FALSE(fs::exists(dir.path() / "files" / "fa"));
  EXPECT_TRUE(fs::exists(dir.path() / "files" / "fb"));
  // Only the url is taken from the new record. Path and requested are kept, and so is the role: it
  // still reads photo although the record now says Thumbnail.
  EXPECT_EQ(text_of(db, "SELECT url || ' ' || path || ' ' || requested || ' ' || role FROM files WHERE uid = 'fb'"),
            "u/b2 /kept/b.jpg 1 photo");
  // The two blanks after p1 surround an empty path. In SQL a NULL operand would turn the whole
  // joined text into NULL, so this also shows that path starts as an empty string.
  EXPECT_EQ(text_of(db, "SELECT owner || ' ' || path || ' ' || requested || ' ' || role FROM files WHERE uid = 'fc'"),
            "p1  0 text");
  EXPECT_EQ(int_of(db, "SELECT error IS NULL FROM files WHERE uid = 'fc'"), 1);

  // A deleted record takes every row and copy along, anchors too.
  item.anchors = {anchor(id(42, 3, 16), id(42, 3, 16))};
  write(db, item);
  // Here the deletion comes in as an ordinary write of a record with deleted_at set, not through
  // delete_item_cascade, and it has to clean up just the same.
  item.deleted_at = 5000;
  write(db, item);
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM files"), 0);
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM item_anchors"), 0);
  EXPECT_EQ(int_of(db, "SELECT deleted FROM items"), 1);
  // The row's path was '/kept/b.jpg', yet the copy named after the uid in "files" is removed too.
  EXPECT_FALSE(fs::exists(dir.path() / "files" / "fb"));
}

// A file uid has one row and one owner, the item that listed it last. The former owner must not
// remove the row or the copy when it lets go of the file.
TEST(StudyItems, AFileTakenOverByAnotherItemStaysWithIt) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  auto first = item_of("one", ItemKind::Page);
  first.files = {file("shared", FileRole::Photo, "u/1")};
  write(db, first);
  auto second = item_of("two", ItemKind::Page);
  second.files = {file("shared", FileRole::Photo, "u/2")};
  write(db, second);
  EXPECT_EQ(text_of(db, "SELECT owner FROM files WHERE uid = 'shared'"), "two");
  put_file(dir.path() / "files" / "shared", "x");

  // The first item lets go twice, once by writing an empty list and once by being deleted. Both
  // must check the owner, which is "two" by now.
  first.files.clear();
  write(db, first);
  ASSERT_TRUE(in_immediate(db, [&] { return delete_item_cascade(db, "one", 10); }));
  EXPECT_EQ(text_of(db, "SELECT owner || ' ' || url FROM files WHERE uid = 'shared'"), "two u/2");
  EXPECT_TRUE(fs::exists(dir.path() / "files" / "shared"));
}

// Looks items up by the start of their uid. A result comes back only if exactly one item matches;
// none or several give an empty result, not an error.
TEST(StudyItems, PrefixLookupIsExactAndCaseSensitive) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  auto only = item_of("Ab_c1", ItemKind::Note);
  // Deleted on purpose: a lookup by uid also finds deleted items, unlike the listing.
  only.deleted_at = 1;
  write(db, only);
  // With one item even the empty prefix is unique. "A%" and "A_" would match as LIKE patterns but
  // must be taken literally, "ab" fails on case, and "b" shows that a match inside the uid does
  // not count.
  struct Case {
    const char* prefix;
    bool found;
  } one_item[] = {{"", true}, {"Ab_c1", true}, {"Ab", true}, {"ab", false}, {"A%", false},
                  {"A_", false}, {"Ab_c12", false}, {"b", false}};
  for (const auto& c : one_item) {
    auto got = store.item(c.prefix);
    ASSERT_TRUE(got) << c.prefix;
    EXPECT_EQ(got->has_value(), c.found) << c.prefix;
    if (c.found) {
      EXPECT_EQ((*got)->uid, "Ab_c1");
    }
  }
  write(db, item_of("Ab_c2", ItemKind::Sermon));
  // The uid goes on with a character beyond ASCII, so a search done as a range from "B" to some
  // upper bound must not stop short of such characters.
  write(db, item_of("B\u00ff", ItemKind::Sermon));
  // A null uid marks a prefix that should give nothing. "Ab" now fits both Ab_c1 and Ab_c2, and
  // the empty prefix fits all three items.
  struct Case2 {
    const char* prefix;
    const char* uid;
  } two_items[] = {{"", nullptr}, {"Ab", nullptr}, {"Ab_c2", "Ab_c2"}, {"B", "B\u00ff"}, {"B\u00ff", "B\u00ff"}};
  for (const auto& c : two_items) {
    auto got = store.item(c.prefix);
    ASSERT_TRUE(got) << c.prefix;
    if (c.uid) {
      ASSERT_TRUE(got->has_value()) << c.prefix;
      EXPECT_EQ((*got)->uid, c.uid);
    } else {
      EXPECT_FALSE(got->has_value()) << c.prefix;
    }
  }
}

// Items are listed by creation time, newest first, so "new" at 30 precedes "old" at 10. The
// deleted one at 20 lies between them, and neither the list nor the count includes it.
TEST(StudyItems, ListingAndCountingSkipDeletedItems) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  write(db, item_of("old", ItemKind::Sermon), 10);
  write(db, item_of("new", ItemKind::Note), 30);
  auto gone = item_of("gone", ItemKind::Slide);
  gone.deleted_at = 1;
  write(db, gone, 20);
  auto items = store.items();
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[0].uid, "new");
  EXPECT_EQ((*items)[1].uid, "old");
  EXPECT_EQ(store.item_count(), 2);

  // A record that cannot be read is left out of the list, and named.
  exec(db, "UPDATE items SET record = '{' WHERE uid = 'old'");
  // Starts with an entry in it to show that items() replaces the content of the list instead of
  // adding to it.
  std::vector<std::string> unreadable{"left over"};
  items = store.items(&unreadable);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].uid, "new");
  EXPECT_EQ(unreadable, std::vector<std::string>{"old"});
  EXPECT_EQ(store.items()->size(), 1u);
  // Asking for the damaged item by name is a different matter: both lookups return an error, not
  // an empty result, so the caller can tell damage from absence.
  EXPECT_FALSE(store.item("old"));
  EXPECT_FALSE(item_record(db, "old"));
}

// Finds verse references in free text. A hyphen and an en dash both make a range, and a span named
// twice is reported once. In a reversed range such as 8:30-28 only the first verse counts, and a
// chapter alone covers all its verses, as Psalm 23 gives 1 to 6.
TEST(StudyItems, TypedAnchorsOfANoteText) {
  // Base number of book 44; adding 8'028 gives 44,008,028, the same as id(44, 8, 28).
  const std::uint32_t rom = 44'000'000;
  struct Case {
    const char* text;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
  } cases[] = {
      {"see Romans 8:28", {{rom + 8'028, rom + 8'028}}},
      {"Romans 8:28-30 and Romans 8:28–30 again", {{rom + 8'028, rom + 8'030}}},
      {"Romans 8:30-28", {{rom + 8'030, rom + 8'030}}},
      {"Psalm 23", {{id(18, 23, 1), id(18, 23, 6)}}},
      {"nothing here", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> got;
    for (const auto& a : typed_anchors(c.text)) {
      EXPECT_EQ(a.origin, AnchorOrigin::Typed);
      got.emplace_back(a.from, a.to);
    }
    EXPECT_EQ(got, c.spans) << c.text;
  }
}

// Saving a note joins the anchors the caller passes with those found in its text, stores the item
// and queues it, all in one call that reports a single change.
TEST(StudyItems, SavingAFreeNote) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  int calls = 0;
  store.on_outbox([&] { ++calls; });
  const books::VerseRef john{books::BookId(42), 3, 16};
  const books::VerseRef beyond{books::BookId(42), 3, 40};
  // Of the four spans two survive: the second repeats the first, and the third ends at verse 40 of
  // a chapter with 36. The reference in the text is then added behind them with origin Typed.
  auto uid = store.save_note_item("God so loved; compare Romans 8:28",
                                  {{john, john}, {john, john}, {john, beyond}, {john, {books::BookId(42), 3, 18}}});
  ASSERT_TRUE(uid) << uid.error().full();
  // 36 characters is the length of a UUID in its usual text form with hyphens.
  EXPECT_EQ(uid->size(), 36u);
  auto item = store.item(*uid);
  ASSERT_TRUE(item && *item);
  const std::uint32_t j = id(42, 3, 16);
  std::vector<Anchor> expected = {anchor(j, j), anchor(j, id(42, 3, 18)),
                                  anchor(id(44, 8, 28), id(44, 8, 28), AnchorOrigin::Typed)};
  EXPECT_EQ((*item)->anchors, expected);
  EXPECT_EQ((*item)->kind, ItemKind::Note);
  EXPECT_EQ((*item)->text, "God so loved; compare Romans 8:28");
  // Each of the three anchors stays within one chapter, so each gives exactly one row.
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM item_anchors"), 3);
  EXPECT_EQ(text_of(db, "SELECT kind || ' ' || key FROM outbox"), "note " + *uid);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(store.item_count(), 1);
}

TEST(StudyItems, DetailsAreSetOnlyOnLiveItemsThatAreNotNotes) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  int calls = 0;
  store.on_outbox([&] { ++calls; });
  write(db, item_of("note1", ItemKind::Note));
  auto gone = item_of("gone", ItemKind::Sermon);
  gone.deleted_at = 1;
  write(db, gone);
  // Taken after the setup writes, so the later comparisons count only what set_item_details does.
  auto rev = store.revision();
  // A note, a deleted item and an unknown uid are refused with the same message, and a refusal
  // must leave queue and revision as they were.
  for (const char* uid : {"note1", "gone", "missing"}) {
    auto r = store.set_item_details(uid, "T", std::nullopt, std::nullopt);
    ASSERT_FALSE(r) << uid;
    EXPECT_EQ(r.error().full(), fmt::format("no item {} with details here", uid));
  }
  EXPECT_EQ(store.pending_changes(), 0u);
  EXPECT_EQ(store.revision(), rev);
  // A refusal must also close its transaction: SQLite does not allow a BEGIN inside an open one,
  // so a leftover would block later writes on this connection.
  EXPECT_FALSE(db.in_transaction());

  auto sermon = item_of("s1", ItemKind::Sermon);
  // Old link values, there to be overwritten by the link to "parent" and 9000 below.
  sermon.sermon_uid = "older";
  sermon.offset_ms = 5;
  // The unusual creation time 42 would show if the edit wrote the row anew with the current time.
  write(db, sermon, 42);
  records::ItemDetails details{"Grace", "Ann", std::nullopt, 1000, std::nullopt};
  ASSERT_TRUE(store.set_item_details("s1", "New title", details, SermonLink{"parent", 9000}));
  auto got = item_record(db, "s1");
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((*got)->item.title, "New title");
  EXPECT_EQ((*got)->item.details, details);
  EXPECT_EQ((*got)->item.sermon_uid, "parent");
  EXPECT_EQ((*got)->item.offset_ms, 9000u);
  EXPECT_EQ(int_of(db, "SELECT created FROM items WHERE uid = 's1'"), 42);
  EXPECT_EQ(store.revision(), rev + 1);
  EXPECT_EQ(calls, 1);

  // An empty argument clears the field; it does not mean "leave as it is". Details and both halves
  // of the link are gone afterwards.
  ASSERT_TRUE(store.set_item_details("s1", "New title", std::nullopt, std::nullopt));
  got = item_record(db, "s1");
  EXPECT_FALSE((*got)->item.sermon_uid || (*got)->item.offset_ms || (*got)->item.details);
  // Two edits of the same item leave one queued entry, because the second replaces the first.
  EXPECT_EQ(store.pending_changes(), 1u);
}

// recording.json as the recorder leaves it; `ended` none while it runs.
void put_manifest(const fs::path& folder, const std::string& uid, std::optional<int> ended) {
  // Doubled braces are how fmt writes a literal brace. The end time is passed as text so that the
  // same slot can hold either a number or a bare null.
  put_file(folder / "recording.json",
           fmt::format(R"({{"id": "{}", "source": "microphone", "started_at": 1700000000, "ended_at": {},
                          "sample_rate": 16000, "chunks": []}})",
                       uid, ended ? std::to_string(*ended) : "null"));
}

// The recording exists only as a folder with its manifest and has no row in items. Deleting it has
// to build a deleted item from the manifest, drop the waiting uploads and queue the deletion.
TEST(StudyItems, DeletingARecordingThatNeverReachedTheLibrary) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  int calls = 0;
  store.on_outbox([&] { ++calls; });
  const std::string uid = "0f8e6a52-1d4c-4b7e-9a0c-3f2b1c5d6e7f";
  auto folder = dir.path() / "recordings" / uid;
  put_manifest(folder, uid, std::nullopt);
  // The two entries name the recording in different ways: the sermon by its key, the part by the
  // uid in its payload. Both have to be found and removed.
  exec(db, "INSERT INTO outbox(kind, key, payload, base_seq, created) VALUES ('sermon', '" + uid + "', '{}', 0, 1), "
           "('sermon_part', '" + uid + "/0', '{\"uid\":\"" + uid + "\"}', 0, 1)");

  auto refused = store.delete_item(uid);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().full(), "Stop the recording before deleting it.");
  EXPECT_TRUE(fs::exists(folder));
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM items"), 0);

  // The same manifest with an end time turns the refusal into a deletion. The start time stays
  // 1700000000 and becomes the creation time of the new row.
  put_manifest(folder, uid, 1700000100);
  ASSERT_TRUE(store.delete_item(uid));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(text_of(db, "SELECT kind || ' ' || deleted || ' ' || created FROM items"), "sermon 1 1700000000");
  // Both upload entries are gone. The one left has kind "note" although the item is a sermon.
  EXPECT_EQ(text_of(db, "SELECT group_concat(kind || ' ' || key) FROM outbox"), "note " + uid);
  EXPECT_EQ(calls, 1);
  auto stored = item_record(db, uid);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->item.status, records::ItemStatus::Recording);
  EXPECT_FALSE((*stored)->item.text);
  EXPECT_TRUE((*stored)->item.deleted_at);

  // A second deletion finds nothing to do: no queue, no reload.
  auto rev = store.revision();
  ASSERT_TRUE(store.delete_item(uid));
  // A uid that is found nowhere counts as already deleted, so the call succeeds.
  ASSERT_TRUE(store.delete_item("never-there"));
  EXPECT_EQ(store.revision(), rev);
  EXPECT_EQ(calls, 1);
  // The queued entry still has its first rev, so the second deletion did not write it again.
  EXPECT_EQ(int_of(db, "SELECT rev FROM outbox"), 0);
}

// Deleting a recording removes its folder with all content. A link, whether it is the folder
// itself or lies inside it, must be removed as a link, leaving its target alone.
TEST(StudyItems, RemovingARecordingFolderNeverFollowsALink) {
  TempFolder dir;
  TempFolder outside;
  put_file(outside.path() / "keep.txt", "precious");
  auto store = test::open_store(dir.db());
  auto& db = store.connection();

  // The recording's folder is itself a link to a folder elsewhere.
  fs::create_directories(dir.path() / "recordings");
  fs::create_directory_symlink(outside.path(), dir.path() / "recordings" / "linked");
  write(db, item_of("linked", ItemKind::Sermon));
  // A real folder that holds a link to the same place.
  auto real = dir.path() / "recordings" / "real";
  put_file(real / "part-0000.aac", "aac");
  fs::create_directory_symlink(outside.path(), real / "escape");
  write(db, item_of("real", ItemKind::Sermon));

  for (const char* uid : {"linked", "real"}) {
    auto r = in_immediate(db, [&] { return delete_item_cascade(db, uid, 10); });
    // The outer value says that the call worked, the inner one that there was something to delete.
    ASSERT_TRUE(r && *r) << uid;
  }
  // symlink_status looks at the link and not at its target, so a link left dangling would be
  // noticed too.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "recordings" / "linked")));
  EXPECT_FALSE(fs::exists(real));
  EXPECT_TRUE(fs::exists(outside.path() / "keep.txt"));
}

// Deleting a photo item keeps its title and anchors in the record but strips files, pages and
// derived texts. Its review row, its local copy and its waiting photo uploads go as well.
TEST(StudyItems, ADeletedPhotoItemKeepsOnlyItsIdentity) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  auto item = item_of("ph1", ItemKind::Handwritten);
  item.title = "Notes on grace";
  item.anchors = {anchor(id(42, 3, 16), id(42, 3, 16))};
  item.files = {file("img1", FileRole::Photo, "u/1")};
  item.pages = {records::PhotoPage{}};
  item.text_file_uid = "t1";
  item.excerpt = "e";
  item.summary = "s";
  item.outline = "o";
  write(db, item);
  put_file(dir.path() / "files" / "img1", "jpeg");
  exec(db, "INSERT INTO photo_reviews(uid, payload, error) VALUES ('ph1', '{}', 'x'), ('ph2', '{}', 'y')");
  // Three entries belong to the deleted uploads: photo_begin and sermon_end by their key,
  // photo_file by the uid in its payload. The others stay: one names ph2, one is of kind source
  // despite the key ph1, and one has another key and a payload that is not JSON, which must not
  // make the deletion fail.
  exec(db,
       "INSERT INTO outbox(kind, key, payload, base_seq, created) VALUES "
       "('photo_begin', 'ph1', '{}', 0, 1), ('photo_file', 'img1', '{\"uid\":\"ph1\"}', 0, 1), "
       "('photo_submit', 'ph2', '{\"uid\":\"ph2\"}', 0, 1), ('source', 'ph1', '{}', 0, 1), "
       "('sermon_end', 'ph1', 'not json', 0, 1), ('photo_approve', 'x', 'not json', 0, 1)");

  auto deleted = in_immediate(db, [&] { return delete_item_cascade(db, "ph1", 7); });
  ASSERT_TRUE(deleted) << deleted.error().full();
  EXPECT_TRUE(*deleted);
  auto stored = item_record(db, "ph1");
  ASSERT_TRUE(stored && *stored);
  const auto& got = (*stored)->item;
  // The time is given in seconds and the record keeps milliseconds, so 7 becomes 7000 here while
  // the row's updated column stays 7.
  EXPECT_EQ(got.deleted_at, 7000u);
  EXPECT_EQ(got.title, "Notes on grace");
  EXPECT_EQ(got.anchors, item.anchors);
  EXPECT_TRUE(got.files.empty() && got.pages.empty());
  EXPECT_FALSE(got.text_file_uid || got.excerpt || got.summary || got.outline);
  EXPECT_FALSE(fs::exists(dir.path() / "files" / "img1"));
  EXPECT_EQ(text_of(db, "SELECT group_concat(uid) FROM photo_reviews"), "ph2");
  // The inner query puts the rows in id order before they are joined, since group_concat has no
  // order of its own here.
  EXPECT_EQ(text_of(db, "SELECT group_concat(kind, ',') FROM (SELECT kind FROM outbox ORDER BY id)"),
            "photo_submit,source,photo_approve");
  EXPECT_EQ(text_of(db, "SELECT deleted || ' ' || updated FROM items"), "1 7");

  // An item that is already deleted gives false, not an error, and the caller can skip any
  // follow-up work.
  auto again = in_immediate(db, [&] { return delete_item_cascade(db, "ph1", 8); });
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
}

// Unlike a photo item, a note loses nothing when deleted: the whole record must equal the old one
// apart from deleted_at.
TEST(StudyItems, ADeletedNoteKeepsItsText) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  auto note = note_item("n1", {anchor(id(42, 3, 16), id(42, 3, 16))}, "keep me", 50);
  write(db, note);
  ASSERT_TRUE(in_immediate(db, [&] { return delete_item_cascade(db, "n1", 0); }));
  auto stored = item_record(db, "n1");
  ASSERT_TRUE(stored && *stored);
  auto expected = note;
  // Zero is a set value and differs from an empty optional, so a deletion at time 0 still has to
  // count as one.
  expected.deleted_at = 0;
  EXPECT_EQ((*stored)->item, expected);
  EXPECT_EQ(note.captured_at, 50'000u);
}

// The body of an item is its own text, a transcript or photo pages, told apart by the variant's
// index. Content that does not parse, does not fit the kind or lies outside "files" gives no body,
// and that is not an error.
TEST(StudyItems, BodiesOfItems) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  const std::string photo_text = R"({"pages":[{"page":1,"text":"Grace"}]})";
  const std::string transcript = R"({"language":"en","segments":[],"durationMs":1000})";
  struct Case {
    const char* name;
    ItemKind kind;
    std::optional<std::string> local;   // content of the local copy
    std::optional<std::string> stored;  // content at the stored path
    int body;                           // -1 none, else the variant's index
    const char* stored_in = "elsewhere";  // the stored path's folder in the data folder
    bool linked = false;  // the local copy is a link to the stored path
  } cases[] = {
      {"photo text with trailing blanks", ItemKind::Page, photo_text + " \n\t\n", std::nullopt, 2},
      {"photo text with a trailing word", ItemKind::Page, photo_text + " more", std::nullopt, -1},
      // Bodies are read only from inside "files".
      {"transcript at a stored path outside files", ItemKind::Sermon, std::nullopt, transcript, -1},
      {"transcript at a stored path inside files", ItemKind::Sermon, std::nullopt, transcript, 1, "files/sub"},
      {"local copy linked out of files", ItemKind::Sermon, std::nullopt, transcript, -1, "elsewhere", true},
      {"transcript read as photos", ItemKind::Slide, transcript, std::nullopt, -1},
      {"no file anywhere", ItemKind::Sermon, std::nullopt, std::nullopt, -1},
  };
  int n = 0;
  for (const auto& c : cases) {
    auto uid = "t" + std::to_string(n++);
    auto item = item_of("i" + uid, c.kind);
    item.text_file_uid = uid;
    item.files = {file(uid, FileRole::Text, "u")};
    write(db, item);
    auto stored_path = dir.path() / c.stored_in / uid;
    // Every case gets a stored path, even where no file is put there. The first case therefore
    // shows that the copy in "files" is used when nothing exists at the stored path.
    exec(db, "UPDATE files SET path = '" + stored_path.string() + "' WHERE uid = '" + uid + "'");
    if (c.local) put_file(dir.path() / "files" / uid, *c.local);
    if (c.stored) put_file(stored_path, *c.stored);
    if (c.linked) {
      std::filesystem::create_directories(dir.path() / "files");
      // The name lies inside "files" but the content does not, so a check of the path without
      // resolving links would let it through.
      std::filesystem::create_symlink(stored_path, dir.path() / "files" / uid);
    }
    auto body = item_body(db, item);
    ASSERT_TRUE(body) << c.name;
    EXPECT_EQ(body->has_value() ? int((*body)->value.index()) : -1, c.body) << c.name;
  }

  // This item is never written to the database, so its text can only come from the object passed
  // in, and it wins over the text file it also names.
  auto with_text = item_of("x", ItemKind::Sermon);
  with_text.text = "own words";
  with_text.text_file_uid = "t2";
  auto body = item_body(db, with_text);
  ASSERT_TRUE(body && *body);
  EXPECT_EQ(std::get<Body::Text>((*body)->value).text, "own words");

  // A text file that was never downloaded has no body, whatever lies in "files".
  auto pending = item_of("y", ItemKind::Page);
  pending.text_file_uid = "t9";
  pending.files = {file("t9", FileRole::Text, "u")};
  write(db, pending);
  // The same content gives a body in the first case above. Here the row's path is still empty, and
  // that alone decides the result.
  put_file(dir.path() / "files" / "t9", photo_text);
  body = item_body(db, pending);
  ASSERT_TRUE(body);
  EXPECT_FALSE(body->has_value());
}

// Returns the other notes that have a seq. Left out are the note asked about, one with seq 0, an
// item of another kind and a deleted note, so only "other" remains.
TEST(StudyItems, OtherSyncedNotes) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  auto synced = [](std::string uid, std::uint64_t seq) {
    auto item = item_of(std::move(uid), ItemKind::Note);
    item.seq = seq;
    return item;
  };
  write(db, synced("me", 3));
  write(db, synced("local", 0));
  write(db, synced("other", 4));
  write(db, synced("sermon", 5));
  // Changes only the column, while the record still says Note, so the filter has to go by the
  // column.
  exec(db, "UPDATE items SET kind = 'sermon' WHERE uid = 'sermon'");
  auto gone = synced("gone", 6);
  gone.deleted_at = 1;
  write(db, gone);
  auto got = other_synced_notes(db, "me");
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ(Item::from_json((*got)[0])->uid, "other");
}

}  // namespace
}  // namespace tolvane::study
