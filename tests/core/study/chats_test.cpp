/*
 * Checks how the store saves, lists and deletes sources and conversations. A save writes the row
 * and its outbox entry in one transaction, and the tests follow both sides: the tables by SQL, the
 * results through the store's getters. Two counters show what callers are told: the store's
 * revision, and the number of outbox callbacks seen by Counting. Rows that the store would not
 * write itself, such as broken JSON or a missing uid, are put in by SQL on the store's connection.
 */
#include <gtest/gtest.h>

#include "core/chat/message.h"
#include "core/records/source.h"
#include "core/study/store.h"
#include "tests/core/study/study_support.h"

namespace tolvane::study {
namespace {

using test::exec;
using test::int_of;
using test::TempFolder;
using test::text_of;

// Counts how often the store reports a change to its outbox. The callback holds a pointer to this
// object, so it must stay where it is and live for as long as the store may call back.
struct Counting {
  int calls = 0;
  void install(StudyStore& s) {
    s.on_outbox([this] { ++calls; });
  }
};

// Builds a source with just the fields these tests vary. The kind is fixed, which is why
// "preacher" turns up in the payloads below.
records::Source source(std::string uid, std::string title, std::uint64_t seq = 0) {
  records::Source s;
  s.uid = std::move(uid);
  s.seq = seq;
  s.kind = records::SourceKind::Preacher;
  s.title = std::move(title);
  return s;
}

const std::vector<chat::Message> MESSAGES = {{chat::Role::User, "Who was Melchizedek?"},
                                             {chat::Role::Assistant, "A priest-king of Salem."}};

TEST(StudySources, BlankTitleIsRefusedAndAPaddedOneKept) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  Counting n;
  n.install(store);
  auto rev = store.revision();
  // Space, tab and the ideographic space U+3000 count as blank, so the check is not limited to
  // ASCII. The refusal comes before anything is written: no row, no queue entry, no new revision
  // and no callback.
  auto r = store.save_source(source("s1", " \t\u3000"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "A source needs a title");
  EXPECT_EQ(int_of(store.connection(), "SELECT COUNT(*) FROM sources"), 0);
  EXPECT_EQ(store.pending_changes(), 0u);
  EXPECT_EQ(store.revision(), rev);
  EXPECT_EQ(n.calls, 0);

  // The blank check only looks at the title. What is stored keeps its padding.
  ASSERT_TRUE(store.save_source(source("s1", "  Spurgeon  ")));
  auto listed = store.sources().value();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].title, "  Spurgeon  ");
  EXPECT_EQ(store.revision(), rev + 1);
  EXPECT_EQ(n.calls, 1);
}

TEST(StudySources, SecondSaveKeepsTheFirstSeqAndRefreshesTheQueuedPayload) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  // The first save brings seq 4 and the second seq 0. The seq column keeps 4, so a local edit that
  // does not know the number cannot reset it, while the record is replaced by the second save's
  // JSON.
  ASSERT_TRUE(store.save_source(source("s1", "Sermons", 4)));
  auto second = source("s1", "Sermons on Hebrews", 0);
  second.author = "C. H. Spurgeon";
  ASSERT_TRUE(store.save_source(second));
  EXPECT_EQ(int_of(db, "SELECT seq FROM sources WHERE uid = 's1'"), 4);
  EXPECT_EQ(text_of(db, "SELECT record FROM sources WHERE uid = 's1'"), second.to_json());
  // The second save reuses the waiting outbox row instead of adding one. Its payload is the newer
  // text and rev has gone up to 1, which tells a refreshed row from one queued once.
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM outbox"), 1);
  EXPECT_EQ(text_of(db, "SELECT kind || ' ' || key FROM outbox"), "source s1");
  EXPECT_EQ(text_of(db, "SELECT payload FROM outbox"),
            R"({"uid":"s1","kind":"preacher","title":"Sermons on Hebrews","author":"C. H. Spurgeon"})");
  EXPECT_EQ(int_of(db, "SELECT base_seq FROM outbox"), 0);
  EXPECT_EQ(int_of(db, "SELECT rev FROM outbox"), 1);
}

TEST(StudySources, DeletedSourceIsQueuedWithItsDeletionAndNoLongerListed) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  // Bunyan goes in before Augustine, so the order checked below cannot be insertion order.
  ASSERT_TRUE(store.save_source(source("b", "Bunyan")));
  ASSERT_TRUE(store.save_source(source("a", "Augustine")));
  auto gone = source("c", "Calvin", 9);
  gone.deleted_at = 1'700'000'000'000;
  ASSERT_TRUE(store.save_source(gone));
  // Deleting is a save with deleted_at set: the row stays in the table and only the listing leaves
  // it out. The payload carries the deletion time but not the source's seq of 9.
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM sources"), 3);
  // The deletion has to reach the backend, so it stays in the payload.
  EXPECT_EQ(text_of(db, "SELECT payload FROM outbox WHERE key = 'c'"),
            R"({"uid":"c","deletedAt":1700000000000,"kind":"preacher","title":"Calvin"})");
  auto listed = store.sources().value();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].uid, "a");
  EXPECT_EQ(listed[1].uid, "b");
}

TEST(StudySources, UnreadableRecordFailsTheListing) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  ASSERT_TRUE(store.save_source(source("a", "Augustine")));
  // The record lacks its closing brace. One such row fails the whole listing instead of being
  // skipped, and the error names its uid so that it can be found.
  exec(store.connection(), "INSERT INTO sources(uid, seq, record) VALUES ('b', 0, '{\"uid\":\"b\"')");
  auto listed = store.sources();
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().message(), "reading source b");
}

TEST(StudyChats, LatestSavedComesFirst) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  Counting n;
  n.install(store);
  // Each save takes the next ord: 1 for the first conversation, 2 for the second, then 3 when the
  // first is saved again. The listing goes by ord, highest first, so it does not depend on the
  // clock when saves fall in the same second.
  auto first = store.save_chat(std::nullopt, "Melchizedek", MESSAGES, "{\"api\":1}").value();
  EXPECT_EQ(int_of(db, "SELECT ord FROM chats WHERE id = " + std::to_string(first)), 1);
  auto second = store.save_chat(std::nullopt, "Jethro", {}, "{}").value();
  EXPECT_EQ(int_of(db, "SELECT ord FROM chats WHERE id = " + std::to_string(second)), 2);
  auto listed = store.chats();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, second);

  auto rev = store.revision();
  // Saving under a live id updates that row and returns the same id.
  EXPECT_EQ(store.save_chat(first, "Melchizedek again", MESSAGES, "{\"api\":2}").value(), first);
  EXPECT_EQ(int_of(db, "SELECT ord FROM chats WHERE id = " + std::to_string(first)), 3);
  listed = store.chats();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, first);
  EXPECT_EQ(listed[0].title, "Melchizedek again");
  EXPECT_EQ(store.revision(), rev + 1);
  EXPECT_EQ(n.calls, 3);

  auto opened = store.chat(first);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->title, "Melchizedek again");
  EXPECT_EQ(opened->messages, MESSAGES);
  EXPECT_EQ(opened->api, "{\"api\":2}");

  // One queued row per conversation, keyed by its uid.
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM chats WHERE length(uid) = 36"), 2);
  // The queued payload is an empty object. The title and messages stay in the chats row, which the
  // outbox key leads to.
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM outbox o JOIN chats c ON o.key = c.uid WHERE o.kind = 'chat' AND "
                       "o.payload = '{}'"),
            2);
  // This conversation was saved twice, so its single queued row has rev 1.
  EXPECT_EQ(int_of(db, "SELECT rev FROM outbox o JOIN chats c ON o.key = c.uid WHERE c.id = " +
                           std::to_string(first)),
            1);
}

TEST(StudyChats, SavingADeletedConversationStartsANewOne) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  auto id = store.save_chat(std::nullopt, "Ruth", MESSAGES, "{}").value();
  auto old_uid = text_of(db, "SELECT uid FROM chats");
  // Deleting sets a flag and keeps the row, and both ways of reading then act as if it were gone.
  ASSERT_TRUE(store.delete_chat(id));
  EXPECT_EQ(int_of(db, "SELECT deleted FROM chats"), 1);
  EXPECT_FALSE(store.chat(id));
  EXPECT_TRUE(store.chats().empty());

  // A deleted row is not brought back. The save gets a new id and a new uid, so it cannot be mixed
  // up with the deletion queued under the old uid.
  auto again = store.save_chat(id, "Ruth", MESSAGES, "{}").value();
  EXPECT_NE(again, id);
  auto new_uid = text_of(db, "SELECT uid FROM chats WHERE id = " + std::to_string(again));
  ASSERT_TRUE(new_uid);
  EXPECT_NE(new_uid, old_uid);
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM outbox WHERE kind = 'chat' AND key = '" + *new_uid + "'"), 1);
  // The deleted row keeps its content for the deletion being sent.
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM chats WHERE deleted = 1 AND title = 'Ruth' AND id = " +
                           std::to_string(id)),
            1);
}

TEST(StudyChats, DeletingNothingQueuesNothing) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  Counting n;
  n.install(store);
  auto rev = store.revision();
  ASSERT_TRUE(store.delete_chat(42));
  EXPECT_EQ(store.pending_changes(), 0u);
  EXPECT_EQ(n.calls, 0);
  // Deleting an unknown id succeeds and still raises the revision, though nothing is queued and no
  // callback runs.
  EXPECT_EQ(store.revision(), rev + 1);

  auto id = store.save_chat(std::nullopt, "Boaz", {}, "{}").value();
  // Empties the queue so that the count below shows only what the deletions add.
  exec(store.connection(), "DELETE FROM outbox");
  ASSERT_TRUE(store.delete_chat(id));
  ASSERT_TRUE(store.delete_chat(id));
  EXPECT_EQ(store.pending_changes(), 1u);
  // One callback for the save and one for the first deletion. The second finds the row already
  // deleted and adds nothing.
  EXPECT_EQ(n.calls, 2);
}

TEST(StudyChats, OpeningReadsOnlyWholeDownloadedConversations) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  // Whitespace after the array is accepted, but other trailing text is not, nor is an object in
  // place of the array. The last case holds good messages and is refused only because fetched is
  // 0.
  struct Case {
    const char* messages;
    int fetched;
    bool found;
  } cases[] = {
      {"[]  \n", 1, true},
      {"[] x", 1, false},
      {"{\"role\":\"user\",\"text\":\"hi\"}", 1, false},
      {R"([{"role":"user","text":"hi"}])", 0, false},  // still to be downloaded
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.messages);
    // The same id and uid are used for each case, so the row of the case before has to go first.
    exec(db, "DELETE FROM chats");
    auto stmt = db.prepare(
        "INSERT INTO chats(id, title, created, updated, messages, api, ord, uid, fetched) "
        "VALUES (7, 'Job', 1, 2, ?1, 'api', 1, 'u7', ?2)");
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(stmt->run(c.messages, c.fetched));
    auto opened = store.chat(7);
    EXPECT_EQ(opened.has_value(), c.found);
    if (opened) {
      EXPECT_TRUE(opened->messages.empty());
      // The api text is handed back as stored. 'api' is not JSON, so this would fail if the store
      // tried to parse it.
      EXPECT_EQ(opened->api, "api");
    }
    // Listed whether or not its content is here.
    ASSERT_EQ(store.chats().size(), 1u);
    EXPECT_EQ(store.chats()[0].updated, 2);
  }
}

TEST(StudyChats, RowWithoutAUidIsGivenOneWhenSaved) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  // Leaves uid out, so the row starts without one. Saving fills it in under the same id, because
  // the outbox key is taken from it.
  exec(db, "INSERT INTO chats(id, title, created, updated, messages, api, ord) VALUES (3, 'Old', 1, 1, '[]', '', 1)");
  EXPECT_EQ(store.save_chat(3, "Old", {}, "").value(), 3);
  auto uid = text_of(db, "SELECT uid FROM chats WHERE id = 3");
  ASSERT_TRUE(uid);
  EXPECT_EQ(uid->size(), 36u);
  EXPECT_EQ(text_of(db, "SELECT key FROM outbox WHERE kind = 'chat'"), uid);
}

TEST(StudyChats, FailedSaveChangesNothing) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  Counting n;
  n.install(store);
  // The trigger refuses the outbox row. The conversation shares its transaction and must vanish
  // too, or it would exist here and never be queued for sending. The closed transaction, the old
  // revision and the silent callback show that the failure leaves nothing half done.
  exec(db, "CREATE TRIGGER full BEFORE INSERT ON outbox BEGIN SELECT RAISE(ABORT, 'outbox is full'); END");
  auto rev = store.revision();
  auto r = store.save_chat(std::nullopt, "Esther", MESSAGES, "{}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "outbox is full");
  EXPECT_FALSE(db.in_transaction());
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM chats"), 0);
  EXPECT_EQ(store.revision(), rev);
  EXPECT_EQ(n.calls, 0);

  // Sources follow the same rule: if the change cannot be queued, the source is not stored.
  auto s = store.save_source(source("s", "Josephus"));
  ASSERT_FALSE(s);
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM sources"), 0);
  EXPECT_EQ(store.revision(), rev);
}

}  // namespace
}  // namespace tolvane::study
