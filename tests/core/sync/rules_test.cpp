// The small rules of the engine: back-off, due times, local seconds, file
// names, status texts and the two wire readers.

#include <gtest/gtest.h>

#include "core/study/sync.h"
#include "core/sync/handle.h"
#include "core/sync/wire.h"

namespace tolvane::sync {
namespace {

// Checks the engine's small helper functions with tables of inputs and expected results, then the
// readers that turn the backend's JSON into a page, a resync or a write answer. Nothing here needs
// a database, a thread or a network. The cases sit mostly at the borders, where a changed
// comparison or rounding would show first.
TEST(SyncRules, BackOffDoublesToFiveMinutes) {
  struct Case {
    std::int64_t k, ms;
  };
  for (auto c : {Case{-3, 1000}, Case{0, 1000}, Case{1, 2000}, Case{8, 256'000}, Case{9, 300'000},
                 Case{40, 300'000}})
    EXPECT_EQ(study::backoff_ms(c.k), c.ms) << c.k;
}

TEST(SyncRules, DueTimes) {
  const std::int64_t now = 1'000'000;
  struct Case {
    std::int64_t next_at;
    bool due;
  };
  // A wait of exactly 300,000 ms is still honoured, since the longest back-off can set it; one
  // millisecond more is not.
  for (auto c : {Case{0, true}, Case{now, true}, Case{now + 1, false}, Case{now + 300'000, false},
                 // further than any back-off: the clock was stepped back
                 Case{now + 300'001, true}})
    EXPECT_EQ(study::is_due(c.next_at, now), c.due) << c.next_at;
}

TEST(SyncRules, LocalSecondsFloorBothDivisions) {
  struct Case {
    std::int64_t t, offset, seconds;
  };
  // The time is floored to seconds and the offset is rounded to the nearest second before it is
  // subtracted. With t 0 and offset -501 the offset rounds to -1, giving 1, where a single
  // division of 501 would give 0. Flooring matters below zero: -1 ms belongs to second -1.
  for (auto c : {Case{10'000, -1'500, 11}, Case{10'000, 1'500, 8}, Case{10'000, 0, 10}, Case{-1, 0, -1},
                 Case{-1'500, 0, -2}, Case{0, -501, 1}, Case{999, 499, 0}})
    EXPECT_EQ(study::local_seconds(c.t, c.offset), c.seconds) << c.t << " " << c.offset;
  // 5,000 - 10,000 falls below zero and is clamped.
  EXPECT_EQ(study::server_ms(5'000, -10'000), 0);
}

TEST(SyncRules, OnlyPlainNamesNameFiles) {
  // The last name has 64 characters, the longest allowed; the bad list holds one of 65.
  for (const char* ok : {"a", "abc-DEF_09", "0123456789012345678901234567890123456789012345678901234567890123"})
    EXPECT_TRUE(study::safe_name(ok)) << ok;
  for (const char* bad : {"", "..", "a/b", "a.b", "01234567890123456789012345678901234567890123456789012345678901234",
                          "a b", "\xc3\xa9"})
    EXPECT_FALSE(study::safe_name(bad)) << bad;
}

TEST(SyncRules, StatusAndErrorDebugForms) {
  EXPECT_EQ(SyncStatus::syncing(3).debug(), "Syncing(3)");
  EXPECT_EQ(SyncStatus::offline(0).debug(), "Offline(0)");
  EXPECT_EQ(SyncStatus::synced().debug(), "Synced");
  EXPECT_EQ(SyncStatus::signed_out().debug(), "SignedOut");
  EXPECT_EQ(SyncStatus::error("a \"b\"").debug(), "Error(\"a \\\"b\\\"\")");
  EXPECT_EQ(CallError::offline("x").debug(), "Offline(\"x\")");
  EXPECT_NE(SyncStatus::syncing(1), SyncStatus::syncing(2));
}

// TRY hands a parse error straight back, so broken JSON and a wrong shape both arrive as a failed
// result.
Result<Changes> changes(std::string_view text) { return read_changes(TRY(json::parse(text))); }
Result<WriteAnswer> answer(std::string_view text) { return read_write_answer(TRY(json::parse(text))); }

TEST(SyncWire, ChangesForms) {
  auto page = changes(R"({"records":[],"seq":5,"serverTime":7})");
  ASSERT_TRUE(page);
  EXPECT_EQ(std::get<Page>(*page).seq, 5);
  // A complete page counts as a page even when it also says resync.
  EXPECT_TRUE(std::holds_alternative<Page>(*changes(R"({"records":[],"seq":5,"serverTime":7,"resync":true})")));
  EXPECT_TRUE(std::holds_alternative<Resync>(*changes(R"({"resync":true})")));
  // A resync must be true, a page needs all its fields, seq must be whole, and a repeated key is
  // refused.
  for (const char* bad : {R"({"resync":false})", R"({"records":[],"seq":5})", R"({"records":[],"seq":5.5,"serverTime":1})",
                          R"({"records":[],"records":[],"seq":5,"serverTime":1})", "[]"}) {
    auto r = changes(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message(), "data did not match any variant of untagged enum Changes") << bad;
  }
}

TEST(SyncWire, WriteAnswerForms) {
  auto ok = answer(R"({"result":"ok","seq":5})");
  ASSERT_TRUE(ok);
  EXPECT_FALSE(ok->conflict);
  EXPECT_FALSE(ok->record);
  // A null record counts as none.
  EXPECT_TRUE(answer(R"({"result":"ok","seq":5,"record":null})"));
  auto conflict = answer(
      R"({"seq":9,"result":"conflict","record":{"type":"highlight","uid":"h","seq":9,"verse":1001001,"color":"green"}})");
  ASSERT_TRUE(conflict) << conflict.error().full();
  EXPECT_TRUE(conflict->conflict);
  EXPECT_FALSE(conflict->copy);
  // A conflict without the kept record is refused, because there would be nothing to take over.
  for (const char* bad : {R"({"result":"conflict","seq":5})", R"({"result":"maybe","seq":5})", "[1]",
                          R"({"result":"ok","seq":5.5})", R"({"result":"ok"})", R"({"result":"ok","seq":1,"seq":2})",
                          R"({"result":"ok","seq":1,"record":{"type":"highlight"}})"})
    EXPECT_FALSE(answer(bad)) << bad;
}

}  // namespace
}  // namespace tolvane::sync
