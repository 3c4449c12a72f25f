/*
 * Checks three ways of removing study data. erase_all turns the user's highlights, bookmarks and
 * notes into queued deletions and clears reading history and plans. clear_library empties the
 * synced tables and the queue without queueing anything, and removes the files folder next to the
 * database. wipe_library does the table work on a bare connection, without a store or its cache.
 * The helpers fill the tables, by SQL where a row is easier to write directly, and triggers force
 * failures part way.
 */
#include "core/study/erase.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/records/item.h"
#include "core/study/store.h"
#include "tests/core/study/study_support.h"

namespace tolvane::study {
namespace {

using records::HighlightColor;
using test::exec;
using test::int_of;
using test::TempFolder;
using test::text_of;

constexpr books::VerseRef GEN_1_1{books::BookId(0), 1, 1};
constexpr books::VerseRef JOHN_3_16{books::BookId(42), 3, 16};
constexpr books::VerseRef ROM_8_28{books::BookId(44), 8, 28};

// Counts outbox callbacks, to tell one report for a whole erase from one per row. Being in an
// unnamed namespace, it does not clash with the struct of the same name in the chats tests.
struct Counting {
  int calls = 0;
  void install(StudyStore& s) {
    s.on_outbox([this] { ++calls; });
  }
};

void write_file(const std::filesystem::path& path, const std::string& text) {
  // The stream is a temporary and closes at the end of the statement, so the text is on disk when
  // this returns. The folder must exist already: ofstream does not create it, and nothing here
  // reports a failure.
  std::ofstream(path) << text;
}

// Local data that erasing leaves alone and erases: reading history and plans.
void add_reading_and_plans(Connection& db) {
  // One row per table, so a later count of 1 or 0 says whether the table was kept. No columns are
  // named, so the values depend on the order in which the tables declare them.
  exec(db, "INSERT INTO reading VALUES (100, 'JHN', 3, 'kjv', 60, 16, 36)");
  exec(db, "INSERT INTO plans VALUES ('m-cheyne', 50, NULL)");
  exec(db, "INSERT INTO plan_reads VALUES ('m-cheyne', 1, 1, 60)");
}

// A sermon's row written by hand, as the sync engine would have stored it.
void add_sermon(Connection& db) {
  records::Item sermon;
  sermon.uid = "sermon-1";
  sermon.kind = records::ItemKind::Sermon;
  sermon.title = "On grace";
  auto stmt = db.prepare("INSERT INTO items(uid, kind, seq, created, updated, record) VALUES(?1, 'sermon', 3, 5, 5, ?2)");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(stmt->run(sermon.uid, sermon.to_json()));
}

TEST(StudyErase, EmptyStoreLosesItsHistoryAndQueuesNothing) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  add_reading_and_plans(db);
  Counting n;
  n.install(store);
  ASSERT_TRUE(store.erase_all());
  for (const char* table : {"reading", "plans", "plan_reads", "outbox"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(int_of(db, std::string("SELECT COUNT(*) FROM ") + table), 0);
  }
  // Reading history and plans are not synced, so removing them makes no callback.
  EXPECT_EQ(n.calls, 0);
}

TEST(StudyErase, MarksAndNotesBecomeSyncedDeletions) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  ASSERT_TRUE(store.set_note(JOHN_3_16, "For God so loved"));
  ASSERT_TRUE(store.set_note(ROM_8_28, "All things"));
  // With the two notes above and the bookmark below, these three highlights make six things to
  // erase.
  for (auto v : {GEN_1_1, JOHN_3_16, ROM_8_28}) ASSERT_TRUE(store.set_highlight(v, HighlightColor::Green));
  ASSERT_TRUE(store.set_bookmark(JOHN_3_16, "favourite"));
  auto chat = store.save_chat(std::nullopt, "Grace", {}, "{}").value();
  ASSERT_TRUE(store.set_setting("app", "{\"x\":1}"));
  add_sermon(db);
  add_reading_and_plans(db);
  // A highlight whose verse does not decode is not in the cache, so it stays.
  exec(db, "INSERT INTO highlights(verse, color, created, updated) VALUES (1001300, 1, 1, 1)");
  auto sermon_before = text_of(db, "SELECT record FROM items WHERE uid = 'sermon-1'");
  // Setting up queued its own changes. They are removed so that the counts below come from the
  // erase alone.
  exec(db, "DELETE FROM outbox");
  Counting n;
  n.install(store);

  ASSERT_TRUE(store.erase_all());
  // One callback for the whole erase, not one for each of the six deletions.
  EXPECT_EQ(n.calls, 1);
  // Two notes, three highlights and one bookmark. The conversation, the sermon and the setting add
  // nothing.
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM outbox"), 6);
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM outbox WHERE kind = 'note'"), 2);
  // A removed highlight is sent as a null colour.
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM outbox WHERE kind = 'highlight' AND payload LIKE '%\"color\":null%'"), 3);
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM outbox WHERE kind = 'bookmark' AND key = 42003016"), 1);
  // A note is marked deleted twice: in the column that queries use, and as deletedAt inside its
  // record.
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM items WHERE kind = 'note' AND deleted = 1 AND record LIKE "
                       "'%\"deletedAt\":%'"),
            2);
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM items WHERE kind = 'note' AND deleted = 0"), 0);
  // The rows stay as deleted markers instead of being removed, while the store's lists no longer
  // show them.
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM highlights WHERE deleted = 1"), 3);
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM highlights WHERE deleted = 0 AND verse = 1001300"), 1);
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM bookmarks WHERE deleted = 1"), 1);
  EXPECT_TRUE(store.highlights().empty());
  EXPECT_TRUE(store.bookmarks().empty());
  EXPECT_TRUE(store.notes().empty());
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM reading"), 0);
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM plan_reads"), 0);

  // What is not the user's marks and notes stays as it was.
  EXPECT_EQ(text_of(db, "SELECT record FROM items WHERE uid = 'sermon-1'"), sermon_before);
  EXPECT_EQ(int_of(db, "SELECT deleted FROM items WHERE uid = 'sermon-1'"), 0);
  EXPECT_TRUE(store.chat(chat));
  EXPECT_EQ(store.setting("app"), "{\"x\":1}");
}

TEST(StudyErase, FailureRollsEverythingBack) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  ASSERT_TRUE(store.set_note(JOHN_3_16, "For God so loved"));
  ASSERT_TRUE(store.set_highlight(GEN_1_1, HighlightColor::Pink));
  ASSERT_TRUE(store.set_bookmark(ROM_8_28, "x"));
  add_reading_and_plans(db);
  // set_bookmark has already queued a row for this verse, so erasing refreshes that row and fires
  // the UPDATE trigger. A trigger on INSERT alone could not tell a refreshed row from a new one.
  exec(db, "CREATE TRIGGER stop BEFORE UPDATE ON outbox WHEN NEW.kind = 'bookmark' "
           "BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
  Counting n;
  n.install(store);
  auto rev = store.revision();
  auto r = store.erase_all();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "disk is full");
  EXPECT_FALSE(db.in_transaction());
  // The note, the highlight and the reading history are all back, although the failure came from
  // the bookmark alone. The cache is checked as well, since it must not drop marks that the
  // database still holds.
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM items WHERE deleted = 0"), 1);
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM highlights WHERE deleted = 0"), 1);
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM reading"), 1);
  EXPECT_TRUE(store.note(JOHN_3_16));
  EXPECT_TRUE(store.highlight(GEN_1_1));
  EXPECT_EQ(store.revision(), rev);
  EXPECT_EQ(n.calls, 0);
}

// Fills every table that mirrors the synced library with one row.
void fill_library(StudyStore& store) {
  auto& db = store.connection();
  ASSERT_TRUE(store.set_highlight(GEN_1_1, HighlightColor::Blue));
  ASSERT_TRUE(store.set_bookmark(GEN_1_1, "start"));
  ASSERT_TRUE(store.set_note(JOHN_3_16, "loved"));
  ASSERT_TRUE(store.save_chat(std::nullopt, "Grace", {}, "{}"));
  exec(db, "INSERT INTO files(uid, owner, role, url, bytes, path) VALUES ('f1', 'x', 'photo', '', 1, '')");
  exec(db, "INSERT INTO sync_state VALUES ('cursor', 99)");
  exec(db, "INSERT INTO conflicts(kind, key, mine, theirs, at) VALUES ('highlight', 1001001, '{}', '{}', 1)");
  exec(db, "INSERT INTO recordings(uid) VALUES ('r1')");
  exec(db, "INSERT INTO sources VALUES ('s1', 0, '{}')");
  exec(db, "INSERT INTO photo_reviews VALUES ('p1', '{}', 'conflict')");
  ASSERT_TRUE(store.set_appearance(records::Scheme::Dark, records::Theme::Forest));
  // Sets a seq other than 0, so that the reset to 0 can be seen later.
  exec(db, "UPDATE preferences SET seq = 12");
  ASSERT_TRUE(store.set_setting("library_owner", "me"));
  add_reading_and_plans(db);
}

TEST(StudyClearLibrary, ForgetsTheLibraryAndKeepsWhatIsLocal) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  fill_library(store);
  // Makes sure the queue holds something first, or finding it empty afterwards would prove
  // nothing.
  ASSERT_GT(store.pending_changes(), 0u);
  std::filesystem::create_directories(dir.path() / "files");
  write_file(dir.path() / "files" / "f1", "jpeg");

  ASSERT_TRUE(store.clear_library());
  for (const char* table : {"highlights", "bookmarks", "items", "item_anchors", "files", "chats", "outbox",
                            "sync_state", "conflicts", "recordings", "sources", "photo_reviews"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(int_of(db, std::string("SELECT COUNT(*) FROM ") + table), 0);
  }
  for (const char* table : {"reading", "plans", "plan_reads", "preferences"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(int_of(db, std::string("SELECT COUNT(*) FROM ") + table), 1);
  }
  // The preferences row survives with its values, here the dark scheme, but its seq goes back to 0
  // like the rest of the sync state.
  EXPECT_EQ(int_of(db, "SELECT seq FROM preferences"), 0);
  EXPECT_EQ(store.setting("library_owner"), "me");
  EXPECT_EQ(store.scheme(), records::Scheme::Dark);
  EXPECT_TRUE(store.highlights().empty());
  EXPECT_TRUE(store.notes().empty());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "files"));

  // Nothing left to remove is no failure.
  ASSERT_TRUE(store.clear_library());
}

TEST(StudyClearLibrary, SymbolicLinksAreRemovedNotFollowed) {
  // Both places where a link can sit are tried. In either case the link has to go and the folder
  // it points to must keep its file.
  struct Case {
    const char* name;
    bool folder_is_link;
  } cases[] = {{"link inside the folder", false}, {"the folder itself a link", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    TempFolder elsewhere;
    write_file(elsewhere.path() / "keep.txt", "mine");
    auto files = dir.path() / "files";
    if (c.folder_is_link) {
      std::filesystem::create_directory_symlink(elsewhere.path(), files);
    } else {
      std::filesystem::create_directories(files);
      std::filesystem::create_directory_symlink(elsewhere.path(), files / "f1");
    }
    auto store = test::open_store(dir.db());
    ASSERT_TRUE(store.clear_library());
    // symlink_status looks at the link itself. A plain exists(files) follows it and would also say
    // no for a link left behind with its target gone.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(files)));
    EXPECT_TRUE(std::filesystem::exists(elsewhere.path() / "keep.txt"));
  }
}

TEST(StudyWipeLibrary, FailingStatementKeepsTheEarlierDeletions) {
  TempFolder dir;
  {
    // The inner block destroys the store before the bare connection is opened on the same file.
    auto store = test::open_store(dir.db());
    fill_library(store);
  }
  auto db = test::raw_connection(dir.db());
  exec(db, "CREATE TRIGGER busy BEFORE DELETE ON recordings BEGIN SELECT RAISE(ABORT, 'recording in use'); END");
  // This connection has no open transaction, so the statements that ran before the failure stay
  // done. A caller that needs all or nothing has to wrap the call in a transaction.
  auto r = wipe_library(db);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "recording in use");
  // The counts show the order of work: chats and conflicts go before recordings, while sources and
  // the reset of the preferences come after it and are not reached.
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM chats"), 0);
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM conflicts"), 0);
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM sources"), 1);
  EXPECT_EQ(int_of(db, "SELECT seq FROM preferences"), 12);

  exec(db, "DROP TRIGGER busy");
  // Running it again finishes the job, since deleting from tables that are already empty is no
  // error.
  ASSERT_TRUE(wipe_library(db));
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM sources"), 0);
  EXPECT_EQ(int_of(db, "SELECT seq FROM preferences"), 0);
}

}  // namespace
}  // namespace tolvane::study
