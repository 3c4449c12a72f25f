// The engine end to end over a real study database and the in-process fake
// backend: push, pages, conflicts, failures, resync and downloads.

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "core/json_tree.h"
#include "core/study/items.h"
#include "core/study/outbox.h"
#include "core/study/sync.h"
#include "tests/core/sync/sync_support.h"
#include "tests/support/paths.h"

namespace tolvane::test {
namespace {

using test_support::Fault;
using namespace std::chrono_literals;

// Runs the sync engine against a real study database and a fake library held in memory, then
// compares the two sides. A test seeds the store, the database tables or the fake's records,
// faults and overrides before start(), because the engine begins talking to the fake from there.
// It then waits through idle(), until() or wait_idle() and reads rows back with SQL. The fake is
// shared with the running engine, so later reads take its mutex, run inside until(), or wait until
// the engine is idle or stopped.
const books::VerseRef GEN_1_1{books::BookId(0), 1, 1};
const books::VerseRef GEN_1_2{books::BookId(0), 1, 2};
// The fake keys a verse as book * 1,000,000 + chapter * 1,000 + verse. Genesis is book 0, so 1:1
// becomes 1001 and 1:2 becomes 1002, the same verses as the two constants above.
constexpr std::int64_t V1 = 1001, V2 = 1002;

records::Anchor anchor(std::uint32_t verse) {
  records::Anchor a;
  a.from = a.to = verse;
  return a;
}

std::string record_text(study::Connection& db, const std::string& uid) {
  return text_of(db, "SELECT json_extract(record, '$.text') FROM items WHERE uid = '" + uid + "'").value_or("<none>");
}

// Each side starts with a highlight the other lacks, on different verses, so one run has to both
// push and pull without a conflict.
TEST(SyncEngine, PushesLocalChangesAndPullsOtherDevices) {
  Engine e;
  ASSERT_TRUE(e.store->set_highlight(GEN_1_1, records::HighlightColor::Green));
  e.lib->put(test_support::FakeLibrary::verse_key("highlight", V2), highlight_record(V2, "blue"));
  e.start();
  // The count is the one outbox row queued before the start.
  EXPECT_EQ(e.handle->status(), sync::SyncStatus::syncing(1));
  std::int64_t cursor = e.idle();
  EXPECT_TRUE(e.handle->claimed());
  EXPECT_EQ(e.store->highlight(GEN_1_2), records::HighlightColor::Blue);
  EXPECT_EQ(int_of(e.db(), "SELECT COUNT(*) FROM outbox"), 0);
  // The owner comes from the account in the token, which Engine makes for "user-1" unless a test
  // changes it.
  EXPECT_EQ(text_of(e.db(), "SELECT value FROM settings WHERE key = 'library_owner'"), "user-1");
  {
    // The engine is still running here, so the fake's maps are read under its mutex.
    std::lock_guard lock(e.lib->mutex);
    EXPECT_EQ(cursor, e.lib->seq);
    EXPECT_EQ(e.lib->records.at("highlight:1001").record["color"].get<std::string>(), "green");
  }
  // A change made while running reaches the backend through the notifier.
  ASSERT_TRUE(e.store->set_highlight(GEN_1_2, records::HighlightColor::Pink));
  // until() already holds the fake's mutex while it calls this, so the lambda must not lock it
  // again. The key exists since the put() above, so at() cannot throw.
  EXPECT_TRUE(e.until([&] { return e.lib->records.at("highlight:1002").record["color"] == "pink"; }));
}

// The local yellow was set without having seen the backend's green, so the push meets a conflict.
// The backend's value wins and the lost one survives only in the conflict log.
TEST(SyncEngine, HighlightConflictTakesTheKeptValueAndLogsIt) {
  Engine e;
  ASSERT_TRUE(e.store->set_highlight(GEN_1_1, records::HighlightColor::Yellow));
  e.lib->put("highlight:1001", highlight_record(V1, "green"));
  e.start();
  e.idle();
  EXPECT_EQ(e.store->highlight(GEN_1_1), records::HighlightColor::Green);
  auto conflicts = e.store->conflicts();
  ASSERT_EQ(conflicts.size(), 1u);
  // Both sides are logged as JSON text, which is why the quotes are part of the value.
  EXPECT_EQ(conflicts[0].mine, "\"yellow\"");
  EXPECT_EQ(conflicts[0].theirs, "\"green\"");
  // Neither the test's own put() nor a push that ends in conflict counts as a write.
  EXPECT_EQ(e.lib->writes["highlight:1001"], 0);
}

// Stores a note as if it had last been seen from the backend at seq. It queues nothing, so a
// caller that wants a push adds the outbox row itself. A failed ASSERT leaves only this helper,
// not the test that called it.
void synced_note(Engine& e, const std::string& uid, const std::string& text, std::int64_t seq) {
  auto note = study::note_item(uid, {anchor(V1)}, text, 1'700'000'000);
  note.seq = static_cast<std::uint64_t>(seq);
  ASSERT_TRUE(study::upsert_item(e.db(), note, 1'700'000'000, 1'700'000'000));
}

TEST(SyncEngine, NoteConflictKeepsThisDevicesTextAsACopy) {
  Engine e;
  // Another device changed the note after this one last saw it at seq 1.
  auto theirs = test_support::note_record("n1", "theirs", json::Ordered::parse(R"([{"from":1001,"to":1001,"origin":"user"}])"), 5);
  e.lib->put("item:n1", theirs);
  // The second put moves the kept record on to seq 2, past the seq 1 this device knows.
  e.lib->put("item:n1", theirs);
  synced_note(e, "n1", "before", 1);
  auto local = study::note_item("n1", {anchor(V1)}, "mine", 1'700'000'000);
  // The edit keeps seq 1 as its base. That is behind the backend's record, and this is what turns
  // the push into a conflict.
  local.seq = 1;
  ASSERT_TRUE(study::upsert_item(e.db(), local, 1'700'000'000, 1'700'000'001));
  // The item was written directly rather than through the store, so its push has to be queued by
  // hand.
  ASSERT_TRUE(study::enqueue_outbox(e.db(), study::Kind::Note, "n1", 1'700'000'001));
  e.start();
  e.idle();
  EXPECT_EQ(record_text(e.db(), "n1"), "theirs");
  // The copy gets a uid the test cannot know in advance, so it is found as the one item that is
  // not n1.
  auto copy = text_of(e.db(), "SELECT uid FROM items WHERE uid != 'n1'");
  ASSERT_TRUE(copy);
  EXPECT_EQ(record_text(e.db(), *copy), "mine");
  EXPECT_EQ(int_of(e.db(), "SELECT COUNT(*) FROM items"), 2);
  auto conflicts = e.store->conflicts();
  ASSERT_EQ(conflicts.size(), 1u);
  EXPECT_EQ(conflicts[0].mine, "\"mine\"");
}

// A conflict normally leaves a copy beside the kept note. When both say the same, a second note
// would only be a duplicate, so the count must stay at one.
TEST(SyncEngine, ResentNoteWhoseCopyEqualsTheKeptOneAddsNoNote) {
  Engine e;
  auto kept = test_support::note_record("n1", "same", json::Ordered::parse(R"([{"from":1001,"to":1001,"origin":"user"}])"), 5);
  e.lib->put("item:n1", kept);
  e.lib->put("item:n1", kept);
  // The backend answers with a copy equal to what it keeps.
  e.lib->override_call = [&](std::string_view name, const json::Ordered&) -> std::optional<sync::CallResult> {
    // Returning nothing leaves the call to the fake's usual handling, so only the note push gets
    // the made-up answer.
    if (name != "library/notes:upsert") return std::nullopt;
    auto copy = test_support::note_record("n1-copy", "same", json::Ordered::parse(R"([{"from":1001,"to":1001,"origin":"user"}])"), 5);
    copy["seq"] = 2;
    json::Ordered a = {{"result", "conflict"}, {"seq", 2}, {"record", e.lib->records["item:n1"].record}, {"copy", copy}};
    return test_support::to_value(a);
  };
  synced_note(e, "n1", "same", 1);
  ASSERT_TRUE(study::enqueue_outbox(e.db(), study::Kind::Note, "n1", 1'700'000'001));
  e.start();
  e.idle();
  EXPECT_EQ(int_of(e.db(), "SELECT COUNT(*) FROM items"), 1);
}

TEST(SyncEngine, RefusedRowWaitsAndHoldsBackLaterRows) {
  Engine e;
  // The fault is used up by a single write, so the second try of the same row goes through.
  e.lib->faults.push_back(Fault::Refuse);
  ASSERT_TRUE(e.store->set_highlight(GEN_1_1, records::HighlightColor::Green));
  ASSERT_TRUE(e.store->set_highlight(GEN_1_2, records::HighlightColor::Blue));
  e.start();
  // Rows go out in order, so once the second verse is written the first must have been dealt with.
  ASSERT_TRUE(e.until([&] { return e.lib->writes["highlight:1002"] == 1; }));
  // Stopping first ends the engine, so the call list can be read without the lock and no longer
  // grows.
  e.stop();
  std::vector<std::string> writes;
  for (const auto& c : e.lib->calls)
    if (c == "library/highlights:set") writes.push_back(c);
  EXPECT_EQ(writes.size(), 3u);  // refused, again, then the second row
  EXPECT_EQ(e.lib->writes["highlight:1001"], 1);
  EXPECT_EQ(e.lib->writes["highlight:1002"], 1);
}

// An answer of the wrong shape is quoted in the error, but never more than
// 200 characters of it.
TEST(SyncEngine, UnexpectedAnswersAreQuotedShort) {
  // Declared before both engines because their overrides hold it by reference and may run until
  // the engine ends.
  std::string huge(2'000'000, 'x');
  // The limit covers the answer's own opening too: {"serverTime":" is 15 characters, so 185 of the
  // x's fit before the ellipsis.
  std::string quoted = "{\"serverTime\":\"" + std::string(200 - 15, 'x') + "…";
  {
    // The block ends this engine before the second one starts.
    Engine e;
    e.lib->override_call = [&](std::string_view name, const json::Ordered&) -> std::optional<sync::CallResult> {
      if (name != "library/sync:now") return std::nullopt;
      return test_support::to_value(json::Ordered{{"serverTime", huge}});
    };
    e.start();
    auto r = e.handle->wait_idle(20s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), sync::SyncStatus::error("unexpected answer from library/sync:now: " + quoted));
  }
  Engine e;
  e.lib->override_call = [&](std::string_view name, const json::Ordered&) -> std::optional<sync::CallResult> {
    if (name != "library/highlights:set") return std::nullopt;
    return test_support::to_value(json::Ordered{{"serverTime", huge}});
  };
  ASSERT_TRUE(e.store->set_highlight(GEN_1_1, records::HighlightColor::Green));
  e.start();
  auto r = e.handle->wait_idle(20s);
  ASSERT_FALSE(r);
  // An odd answer to a pushed row is reported without the name of the call, unlike the one to
  // sync:now above.
  EXPECT_EQ(r.error(), sync::SyncStatus::error("unexpected answer " + quoted));
}

TEST(SyncEngine, RowThatCannotBeBuiltWaitsLikeARefusal) {
  Engine e;
  // The store would not queue this kind, so the row is inserted with SQL. It goes in before the
  // highlight and therefore stands ahead of it in the queue.
  exec(e.db(), "INSERT INTO outbox(kind, key, payload, base_seq, created) VALUES ('journal', 'j1', '{}', 0, 1)");
  ASSERT_TRUE(e.store->set_highlight(GEN_1_1, records::HighlightColor::Green));
  e.start();
  auto r = e.handle->wait_idle(20s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), sync::SyncStatus::error("unknown outbox kind journal"));
  e.stop();
  // At least one, not exactly one: the engine may have tried the row again before it was stopped.
  EXPECT_GE(int_of(e.db(), "SELECT attempts FROM outbox WHERE kind = 'journal'"), 1);
  // A time above zero shows that the failed row was given a later moment for its next try.
  EXPECT_GT(int_of(e.db(), "SELECT next_at FROM outbox WHERE kind = 'journal'"), 0);
  EXPECT_EQ(e.lib->writes["highlight:1001"], 0);  // order kept
}

TEST(SyncEngine, ResyncPrunesRowsAndTheirFiles) {
  Engine e;
  auto item = study::note_item("n9", {}, "gone soon", 1);
  // A seq above zero marks the note as one the backend once held. The fake has no such record, so
  // a resync must treat it as deleted elsewhere.
  item.seq = 3;
  records::FileRef file;
  file.uid = "f9";
  file.role = records::FileRole::Text;
  file.url = "fake://f9";
  item.files.push_back(file);
  ASSERT_TRUE(study::upsert_item(e.db(), item, 1, 1));
  std::filesystem::create_directories(e.dir.path() / "files");
  std::ofstream(e.dir.path() / "files" / "f9") << "x";
  // Pointing the row at a file on disk makes it look downloaded. There is no WHERE because f9 is
  // the only row.
  exec(e.db(), "UPDATE files SET path = '" + (e.dir.path() / "files" / "f9").string() + "'");
  e.lib->resync_next = true;
  e.start();
  e.idle();
  EXPECT_EQ(int_of(e.db(), "SELECT COUNT(*) FROM items"), 0);
  EXPECT_EQ(int_of(e.db(), "SELECT COUNT(*) FROM files"), 0);
  EXPECT_FALSE(std::filesystem::exists(e.dir.path() / "files" / "f9"));
}

// A file's uid becomes its name under files/, so "../evil" would land one folder up if it were
// used as it stands.
TEST(SyncEngine, DownloadsOnlyPlainFileNames) {
  Engine e;
  auto item = test_support::note_record("n2", "t", json::Ordered::array(), 5);
  item["files"].push_back({{"uid", "good-1"}, {"role", "text"}, {"contentType", "text/plain"}, {"bytes", 2}, {"url", "fake://good"}});
  item["files"].push_back({{"uid", "../evil"}, {"role", "text"}, {"contentType", "text/plain"}, {"bytes", 2}, {"url", "fake://evil"}});
  e.lib->put("item:n2", item);
  e.lib->stored_files["fake://good"] = "ok";
  // The refused file can be fetched too, so only the check of its id keeps it off the disk.
  e.lib->stored_files["fake://evil"] = "no";
  e.start();
  e.idle();
  EXPECT_EQ(test_support::read_file(e.dir.path() / "files" / "good-1"), "ok");
  // The refusal is kept in the file's own row, and idle() above still succeeds: one bad file does
  // not stop the engine from reaching Synced.
  EXPECT_EQ(text_of(e.db(), "SELECT error FROM files WHERE uid = '../evil'"), "Invalid file id");
  EXPECT_FALSE(std::filesystem::exists(e.dir.path() / "evil"));
}

// Failures are remembered by file: one refused for its id holds back no
// other file that the backend serves from the same address.
TEST(SyncEngine, AFailedFileHoldsBackNoOtherFileAtItsAddress) {
  Engine e;
  auto item = test_support::note_record("n2", "t", json::Ordered::array(), 5);
  // The refused file comes first, so a failure remembered by address would make the engine skip
  // good-1 after it.
  item["files"].push_back({{"uid", "../evil"}, {"role", "text"}, {"contentType", "text/plain"}, {"bytes", 2}, {"url", "fake://same"}});
  item["files"].push_back({{"uid", "good-1"}, {"role", "text"}, {"contentType", "text/plain"}, {"bytes", 2}, {"url", "fake://same"}});
  e.lib->put("item:n2", item);
  e.lib->stored_files["fake://same"] = "ok";
  e.start();
  e.idle();
  EXPECT_EQ(test_support::read_file(e.dir.path() / "files" / "good-1"), "ok");
  EXPECT_EQ(text_of(e.db(), "SELECT error FROM files WHERE uid = '../evil'"), "Invalid file id");
  EXPECT_EQ(int_of(e.db(), "SELECT COUNT(*) FROM files WHERE uid = 'good-1' AND error IS NULL AND path != ''"), 1);
}

TEST(SyncEngine, NoAccountInTheTokenStopsBeforeAnyCall) {
  Engine e;
  // Must be set before start(), which hands the token over to the engine.
  e.token = "not-a-token";
  ASSERT_TRUE(e.store->set_highlight(GEN_1_1, records::HighlightColor::Green));
  e.start();
  // With no practical time limit, the wait can only come back because the engine's error ends it.
  auto r = e.handle->wait_idle(std::chrono::milliseconds::max());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().tag, sync::SyncStatus::Tag::Error);
  // The error text may be shown or logged, so it must not repeat the token.
  EXPECT_EQ(r.error().text.find("not-a-token"), std::string::npos);
  e.stop();
  EXPECT_TRUE(e.lib->calls.empty());
}

TEST(SyncEngine, CallsAnswerAndEndWithTheThread) {
  Engine e;
  e.start();
  auto bad = e.handle->request(sync::CallKind::Query, "library/items:read", json::Ordered::array());
  // Arguments that are not an object are refused on the spot: the reply is ready without any
  // waiting.
  ASSERT_EQ(bad.wait_for(0ms), sync::Reply::Wait::Ready);
  EXPECT_EQ(bad.take()->error(), sync::CallError::refused("bad arguments"));
  auto good = e.handle->request(sync::CallKind::Mutation, "library/sync:now", json::Ordered::object());
  ASSERT_EQ(good.wait_for(20s), sync::Reply::Wait::Ready);
  EXPECT_TRUE(*good.take());
  // Taken before the stop because the handle is gone afterwards. The caller outlives it and must
  // then answer with an offline error rather than hang.
  auto caller = e.handle->caller();
  e.stop();
  auto after = caller(sync::CallKind::Query, "x", json::Ordered::object());
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), sync::CallError::offline("sync stopped"));
}

// Random local edits, other devices' edits and dropped links; after running
// to idle both sides hold the same library and every change reached the
// backend once.
TEST(SyncEngine, ReliabilityUnderDroppedLinks) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Engine e;
    // The seed alone fixes every choice below, so a failing seed from the trace can be run again
    // with the same edits and faults.
    std::mt19937 rng(seed);
    // Small pages make the pull take several rounds, which gives the page faults something to
    // interrupt.
    e.lib->page_size = 3;
    std::set<std::int64_t> mine;
    for (int i = 0; i < 8; ++i) {
      std::uint8_t verse = static_cast<std::uint8_t>(1 + rng() % 20);
      // A set, because the same verse may be drawn twice. Repeated edits of one verse are expected
      // to arrive as a single write.
      mine.insert(1000 + verse);
      ASSERT_TRUE(e.store->set_highlight({books::BookId(0), 1, verse}, records::HighlightColor(rng() % 6)));
    }
    for (int i = 0; i < 6; ++i) {
      // Other devices write only in chapter 2 (2001 to 2020) and this one only in chapter 1, so no
      // highlight conflict can blur the counts.
      std::int64_t verse = 2001 + static_cast<std::int64_t>(rng() % 20);
      e.lib->put(test_support::FakeLibrary::verse_key("highlight", verse), highlight_record(verse, "purple"));
    }
    std::set<std::string> notes;
    for (int i = 0; i < 3; ++i) {
      auto uid = e.store->save_note_item("note " + std::to_string(i), {{GEN_1_1, GEN_1_1}});
      ASSERT_TRUE(uid);
      notes.insert(*uid);
    }
    const Fault kinds[] = {Fault::OfflineBefore, Fault::OfflineAfter, Fault::LosePage, Fault::DropAfterPage};
    for (int i = 0; i < 6; ++i) e.lib->faults.push_back(kinds[rng() % 4]);
    e.start();
    e.idle(60s);
    e.stop();
    EXPECT_EQ(int_of(e.db(), "SELECT COUNT(*) FROM outbox"), 0);
    std::size_t remote_highlights = 0;
    for (auto& [key, s] : e.lib->records) {
      if (key.starts_with("highlight:")) {
        ++remote_highlights;
        std::int64_t verse = s.record["verse"];
        auto local = text_of(e.db(), "SELECT color FROM highlights WHERE deleted = 0 AND verse = " + std::to_string(verse));
        ASSERT_TRUE(local) << key;
        // The database stores a colour as its index in HIGHLIGHT_COLORS, while the record carries
        // its name.
        EXPECT_EQ(records::HIGHLIGHT_COLORS[std::stoi(*local)], s.record["color"].get<std::string>()) << key;
      }
    }
    // The loop shows that the backend's highlights are all here; equal counts show that nothing
    // extra is.
    EXPECT_EQ(int_of(e.db(), "SELECT COUNT(*) FROM highlights WHERE deleted = 0"), std::int64_t(remote_highlights));
    // Exactly one, even where a dropped link made the engine send the same change again.
    for (std::int64_t v : mine) EXPECT_EQ(e.lib->writes[test_support::FakeLibrary::verse_key("highlight", v)], 1) << v;
    for (const auto& uid : notes) {
      EXPECT_EQ(e.lib->writes["item:" + uid], 1) << uid;
      EXPECT_TRUE(e.lib->records.contains("item:" + uid));
    }
    // Three notes saved and three items left: no resend came back as a conflict copy.
    EXPECT_EQ(int_of(e.db(), "SELECT COUNT(*) FROM items"), 3);
  }
}

}  // namespace
}  // namespace tolvane::test
