/*
 * Feeds recording manifests and edited sermon details to a store on a temporary database, then
 * reads the outbox table to see what waits to be sent. Manifests go in directly or as folders on
 * disk that the store scans. The outbox is dumped in id order with payload and rev, so exact rows
 * can be compared as well as counts. A recording has to be queued before the store takes details
 * for it.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/json_tree.h"
#include "core/recording/manifest.h"
#include "core/study/items.h"
#include "core/study/store.h"
#include "core/study/sync.h"
#include "tests/core/study/study_support.h"

namespace tolvane::study {
namespace {

namespace fs = std::filesystem;
using namespace tolvane::test;

constexpr std::string_view ID = "0b6c2f4e-8a51-4d7e-9c3b-2f1a6e5d4c3b";

std::vector<std::string> rows(Connection& db) {
  std::vector<std::string> out;
  auto stmt = db.prepare("SELECT kind, key, payload, rev FROM outbox ORDER BY id").value();
  while (stmt.step().value())
    out.push_back(fmt::format("{} {} {} {}", stmt.text(0), stmt.text(1), stmt.text(2), stmt.integer(3)));
  return out;
}

// Builds an open recording: ended_at stays unset until a test sets it. The 480'000 samples and the
// chunk's 30'000 agree at 16 samples per millisecond. started_at is midnight UTC on 2 March 2025,
// a day past recorded_on, so a date worked out from it in UTC would not match the payloads
// expected below.
recording::Manifest running(std::string_view id, std::size_t parts) {
  recording::Manifest m;
  m.id = std::string(id);
  m.started_at = 1'740'873'600;
  m.recorded_on = "2025-03-01";
  m.details.title = "Grace";
  m.chunks = {{0, "chunk-0000.wav", 0, 30'000}};
  m.samples = 480'000;
  m.aac = recording::Parts{1'024, {}};
  for (std::uint32_t i = 0; i < parts; ++i) m.aac->files.push_back({i, fmt::format("part-{:04}.aac", i), 4'688});
  return m;
}

// Each manifest is given twice and the repeat must add nothing. The first leaves the start and
// part 0, the second adds part 1 and the end: four rows, but only two runs of the hook, one for
// each call that queued something.
TEST(QueueRecording, StartPartsAndEndOnceEach) {
  TempFolder dir;
  auto store = open_store(dir.db());
  int woken = 0;
  store.on_outbox([&] { ++woken; });
  const fs::path folder = dir.path() / "recordings" / ID;
  ASSERT_TRUE(store.queue_recording(folder, running(ID, 1)));
  ASSERT_TRUE(store.queue_recording(folder, running(ID, 1)));
  EXPECT_EQ(woken, 1);
  auto ended = running(ID, 2);
  ended.ended_at = ended.started_at + 30;
  ASSERT_TRUE(store.queue_recording(folder, ended));
  ASSERT_TRUE(store.queue_recording(folder, ended));
  EXPECT_EQ(woken, 2);
  auto got = rows(store.connection());
  ASSERT_EQ(got.size(), 4u);
  // startedAt inside details is 0 because the manifest's details carry no time; the recording's
  // own start stands beside them, in seconds.
  EXPECT_EQ(got[0], fmt::format(R"(sermon {0} {{"uid":"{0}","details":{{"title":"Grace","startedAt":0}},)"
                                R"("recordedOn":"2025-03-01","startedAt":1740873600}} 0)",
                                ID));
  EXPECT_EQ(got[1], fmt::format(R"(sermon_part {0}/0 {{"uid":"{0}","index":0,"path":"{1}"}} 0)", ID,
                                (folder / "part-0000.aac").string()));
  EXPECT_EQ(got[3], fmt::format(R"(sermon_end {0} {{"uid":"{0}","dir":"{1}","durationMs":30000}} 0)", ID,
                                folder.string()));
  EXPECT_TRUE(store.uploading_recording());
}

TEST(QueueRecording, APartAlreadyQueuedCountsAsQueued) {
  TempFolder dir;
  auto store = open_store(dir.db());
  const fs::path folder = dir.path() / "recordings" / ID;
  ASSERT_TRUE(store.queue_recording(folder, running(ID, 1)));
  // The count is lost (a run that died between the two), the row is not.
  exec(store.connection(), "UPDATE recordings SET parts = 0");
  // Part 0 is tried again because the count says none are queued. Its existing row is accepted and
  // only part 1 adds one: start, part 0 and part 1 make 3 rows, with parts at 2.
  ASSERT_TRUE(store.queue_recording(folder, running(ID, 2)));
  EXPECT_EQ(rows(store.connection()).size(), 3u);
  EXPECT_EQ(int_of(store.connection(), "SELECT parts FROM recordings"), 2);
}

// The last digit of each id tells the cases apart: 1 is left open and gets closed, 2 is open but
// named as still running, 3 has no audio, 4 has an old transcript, 5 is already uploaded. Only 1,
// 2 and 4 may leave rows.
TEST(QueueRecordings, ClosesLeftOpenRecordingsSkipsEmptyOnesAndImportsOldTranscripts) {
  TempFolder dir;
  auto store = open_store(dir.db());
  auto write = [&](recording::Manifest m) {
    const fs::path folder = recording::recordings_dir(dir.path()) / m.id;
    fs::create_directories(folder);
    EXPECT_TRUE(recording::write_recording_manifest(folder, m));
    return folder;
  };
  write(running("00000000-0000-4000-8000-000000000001", 0));  // left open
  auto now = running("00000000-0000-4000-8000-000000000002", 0);
  now.started_at += 10;
  write(now);
  recording::Manifest empty = running("00000000-0000-4000-8000-000000000003", 0);
  empty.chunks.clear();
  empty.samples = 0;
  write(empty);
  recording::Manifest old = running("00000000-0000-4000-8000-000000000004", 0);
  // With no recorded_on and a transcript.json beside the manifest, this recording becomes one
  // import row in place of a start and an end.
  old.recorded_on.reset();
  auto old_folder = write(old);
  std::ofstream(old_folder / "transcript.json") << R"({"durationMs":1,"segments":[]})";
  recording::Manifest done = running("00000000-0000-4000-8000-000000000005", 0);
  done.uploaded = recording::Uploaded{"me", 3};
  write(done);
  ASSERT_TRUE(store.queue_recordings(dir.path(), "00000000-0000-4000-8000-000000000002"));
  auto& db = store.connection();
  // The one end belongs to recording 1; recording 2 gets a start without an end.
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM outbox WHERE kind = 'sermon_end'"), 1);
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM outbox WHERE kind = 'sermon'"), 2);
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM outbox WHERE kind = 'sermon_import'"), 1);
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM outbox WHERE key LIKE '%0003' OR key LIKE '%0005'"), 0);
  // Closing is also written to the manifest on disk, so a later read finds the recording ended.
  EXPECT_TRUE(recording::read(recording::recordings_dir(dir.path()) / "00000000-0000-4000-8000-000000000001")
                  ->ended_at);
  EXPECT_FALSE(recording::read(recording::recordings_dir(dir.path()) / "00000000-0000-4000-8000-000000000002")
                   ->ended_at);
  // Imports happen once.
  ASSERT_TRUE(store.queue_recordings(dir.path(), std::nullopt));
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM outbox WHERE kind = 'sermon_import'"), 1);
}

TEST(SetSermonDetails, RewritesTheQueuedStartAndRaisesItsRev) {
  TempFolder dir;
  auto store = open_store(dir.db());
  EXPECT_FALSE(store.set_sermon_details(ID, {}).value());
  ASSERT_TRUE(store.queue_recording(dir.path() / ID, running(ID, 0)));
  EXPECT_TRUE(store.set_sermon_details(ID, recording::Details{"Hope", "Ann", std::nullopt, std::nullopt}).value());
  auto got = rows(store.connection());
  ASSERT_EQ(got.size(), 1u);
  // The row is changed in place: still one row, its rev up from 0 to 1, and fields left unset are
  // missing from the payload.
  EXPECT_EQ(got[0], fmt::format(R"(sermon {0} {{"uid":"{0}","details":{{"title":"Hope","speaker":"Ann",)"
                                R"("startedAt":0}},"recordedOn":"2025-03-01","startedAt":1740873600}} 1)",
                                ID));
}

// Between the start row's send and its item's arrival the details wait,
// and the arriving item takes them (keeping its own times) and sends them.
TEST(SetSermonDetails, DetailsGivenBeforeTheItemArrivesGoOnTheItem) {
  TempFolder dir;
  auto store = open_store(dir.db());
  auto& db = store.connection();
  ASSERT_TRUE(store.queue_recording(dir.path() / "recordings" / std::string(ID), running(ID, 0)));
  exec(db, "DELETE FROM outbox");  // the start row was sent
  int woken = 0;
  store.on_outbox([&] { ++woken; });
  EXPECT_TRUE(store.set_sermon_details(ID, recording::Details{"Hope", "Ann", "Grace Church", std::nullopt}).value());
  EXPECT_EQ(woken, 1);
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM outbox"), 0);

  // The item still has the title Grace, so Hope in the stored item can only come from the held
  // details. Its startedAt is in milliseconds, 1000 times the manifest's started_at.
  json::Ordered item = {{"type", "item"},      {"uid", std::string(ID)}, {"seq", 4},
                        {"kind", "sermon"},    {"title", "Grace"},       {"status", "recording"},
                        {"capturedAt", 1000},  {"unreviewed", false},    {"anchors", json::Ordered::array()},
                        {"files", json::Ordered::array()},
                        {"details", {{"title", "Grace"}, {"startedAt", 1'740'873'600'000}}}};
  auto record = records::FeedRecord::deserialize(json::from_ordered(item));
  ASSERT_TRUE(record) << record.error().full();
  std::vector<records::FeedRecord> page;
  page.push_back(std::move(*record));
  ASSERT_TRUE(apply_verse_records(db, page, 4));
  auto stored = item_record(db, ID).value();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->item.title, "Hope");
  ASSERT_TRUE(stored->item.details);
  EXPECT_EQ(stored->item.details->speaker, "Ann");
  EXPECT_EQ(stored->item.details->from, "Grace Church");
  EXPECT_EQ(stored->item.details->started_at, 1'740'873'600'000u);
  // The edit goes out as a note row keyed by the item's uid with an empty payload, and its
  // base_seq is the seq 4 the item arrived with.
  EXPECT_EQ(rows(db), std::vector<std::string>{fmt::format("note {} {{}} 0", ID)});
  EXPECT_EQ(int_of(db, "SELECT base_seq FROM outbox"), 4);
  // Taken once: the item's next arrival keeps what the backend says.
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM settings WHERE key GLOB 'held_details/*'"), 0);
}

// A recording the store never queued keeps its details in its manifest,
// which its start row carries when it is queued.
TEST(SetSermonDetails, NothingIsHeldForARecordingNeverQueued) {
  TempFolder dir;
  auto store = open_store(dir.db());
  EXPECT_FALSE(store.set_sermon_details(ID, recording::Details{"Hope", std::nullopt, std::nullopt, std::nullopt}).value());
  EXPECT_EQ(int_of(store.connection(), "SELECT COUNT(*) FROM settings WHERE key GLOB 'held_details/*'"), 0);
}

}  // namespace
}  // namespace tolvane::study
