/*
 * Checks the JSON and Markdown exports of the study data against complete expected texts. fill
 * puts highlights, notes and bookmarks with fixed times into a store, and texts stands for a
 * translation that lacks one of the verses. build_export and build_markdown take the time as a
 * parameter, so their output can be compared byte for byte; the store's own export functions are
 * then held against the same texts. Other tests cover the flags that choose the sections, and the
 * reading history and plans.
 */
#include "core/study/export.h"

#include <gtest/gtest.h>

#include <map>

#include "core/records/item.h"
#include "core/study/items.h"
#include "tests/core/study/study_support.h"

namespace tolvane::study {
namespace {

using test::exec;
using test::TempFolder;

constexpr books::VerseRef GEN_1_1{books::BookId(0), 1, 1};
constexpr books::VerseRef PSA_23_1{books::BookId(18), 23, 1};
constexpr books::VerseRef JHN_3_16{books::BookId(42), 3, 16};
constexpr std::int64_t MAY_1_10AM = 1'714'557'600;  // 2024-05-01T10:00:00Z
// 1800 seconds before the time above, so the two differ in the exported clock time but not in the
// date.
constexpr std::int64_t MAY_1_0930 = 1'714'555'800;

// The export translation has Genesis 1:1 and Psalm 23:1, not John 3:16.
VerseText texts() {
  return [](books::VerseRef v) -> std::optional<std::string> {
    if (v == GEN_1_1) return "In the beginning";
    // The quotes, the tab, the control character and the curly apostrophe are there to test
    // escaping. The space after \x01 also ends the hex escape, which would otherwise take in any
    // hex digit that followed.
    if (v == PSA_23_1) return "The LORD is my \"shepherd\"\t\x01 \u2019";
    return std::nullopt;
  };
}

void note(Connection& db, std::string uid, books::VerseRef verse, std::optional<std::string> text,
          std::int64_t created, std::int64_t updated, std::optional<std::string> conflict_of = std::nullopt) {
  // The anchor starts and ends on the same verse.
  auto id = records::VerseId::pack(verse);
  auto item = note_item(std::move(uid), {{id, id, records::AnchorOrigin::User, std::nullopt, std::nullopt}},
                        text.value_or(""), created);
  // note_item takes a plain string, so a missing text goes in as "" and is put right here. That
  // keeps a note with no text apart from one with an empty text.
  item.text = std::move(text);
  item.conflict_of = std::move(conflict_of);
  // Writes the item directly, which lets the test choose its uid and times. The store's cache does
  // not learn of it, so the caller has to reload.
  auto r = in_immediate(db, [&] { return upsert_item(db, item, created, updated); });
  ASSERT_TRUE(r) << r.error().full();
}

// Three highlights (one on a verse the translation lacks), three notes (two
// on one verse, the later one a conflict copy without text) and two
// bookmarks, all at fixed times.
void fill(StudyStore& store) {
  auto& db = store.connection();
  // The marks go in against the order of the Bible, so the order in the export must come from
  // sorting.
  ASSERT_TRUE(store.set_highlight(JHN_3_16, records::HighlightColor::Orange));
  ASSERT_TRUE(store.set_highlight(PSA_23_1, records::HighlightColor::Green));
  ASSERT_TRUE(store.set_highlight(GEN_1_1, records::HighlightColor::Yellow));
  ASSERT_TRUE(store.set_bookmark(PSA_23_1, "Shepherd"));
  ASSERT_TRUE(store.set_bookmark(GEN_1_1, ""));
  // The setters take no time, so fixed ones are written over theirs. Genesis 1:1, key 1001, gets 0
  // to test the epoch, and the other highlights get 09:30.
  exec(db, "UPDATE highlights SET created = CASE verse WHEN 1001 THEN 0 ELSE 1714555800 END");
  exec(db, "UPDATE bookmarks SET created = 1714555800");
  // n-b is written before n-a although it was created later. The export has to list n-a first.
  note(db, "n-b", JHN_3_16, std::nullopt, 200, 300, "n-a");
  note(db, "n-a", JHN_3_16, "For God so loved\n\n  ", 100, 100);
  note(db, "n-c", PSA_23_1, "Shepherd note", MAY_1_0930, MAY_1_10AM);
  // The statements above went past the cache, and reloading makes the store see the new times and
  // notes.
  ASSERT_TRUE(store.reload_cache());
}

const char* const STUDY_DOC = R"({
  "app": "tolvane",
  "format": 1,
  "exported_at": "2024-05-01T10:00:00Z",
  "translation": "KJV",
  "highlights": [
    {
      "reference": "Genesis 1:1",
      "book": "GEN",
      "chapter": 1,
      "verse": 1,
      "text": "In the beginning",
      "color": "yellow",
      "created": "1970-01-01T00:00:00Z"
    },
    {
      "reference": "Psalm 23:1",
      "book": "PSA",
      "chapter": 23,
      "verse": 1,
      "text": "The LORD is my \"shepherd\"\t\u0001 ’",
      "color": "green",
      "created": "2024-05-01T09:30:00Z"
    },
    {
      "reference": "John 3:16",
      "book": "JHN",
      "chapter": 3,
      "verse": 16,
      "color": "orange",
      "created": "2024-05-01T09:30:00Z"
    }
  ],
  "notes": [
    {
      "reference": "Psalm 23:1",
      "book": "PSA",
      "chapter": 23,
      "verse": 1,
      "text": "The LORD is my \"shepherd\"\t\u0001 ’",
      "note": "Shepherd note",
      "created": "2024-05-01T09:30:00Z",
      "updated": "2024-05-01T10:00:00Z",
      "uid": "n-c"
    },
    {
      "reference": "John 3:16",
      "book": "JHN",
      "chapter": 3,
      "verse": 16,
      "note": "For God so loved\n\n  ",
      "created": "1970-01-01T00:01:40Z",
      "updated": "1970-01-01T00:01:40Z",
      "uid": "n-a"
    },
    {
      "reference": "John 3:16",
      "book": "JHN",
      "chapter": 3,
      "verse": 16,
      "note": "",
      "created": "1970-01-01T00:03:20Z",
      "updated": "1970-01-01T00:05:00Z",
      "uid": "n-b",
      "conflict_of": "n-a"
    }
  ],
  "bookmarks": [
    {
      "reference": "Genesis 1:1",
      "book": "GEN",
      "chapter": 1,
      "verse": 1,
      "text": "In the beginning",
      "label": "",
      "created": "2024-05-01T09:30:00Z"
    },
    {
      "reference": "Psalm 23:1",
      "book": "PSA",
      "chapter": 23,
      "verse": 1,
      "text": "The LORD is my \"shepherd\"\t\u0001 ’",
      "label": "Shepherd",
      "created": "2024-05-01T09:30:00Z"
    }
  ]
})";

TEST(StudyExport, DocumentOfASmallStoreIsByteExact) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  fill(store);
  auto doc = build_export(store, "KJV", texts(), EXPORT_STUDY, MAY_1_10AM);
  ASSERT_TRUE(doc) << doc.error().full();
  EXPECT_EQ(doc->serialize(), STUDY_DOC);

  // The store's own entry point writes the same lists, stamped now.
  auto text = store.export_json("KJV", texts());
  ASSERT_TRUE(text) << text.error().full();
  auto stamped = std::string(STUDY_DOC);
  // Only the time of export differs here. Whatever comes before it is fixed, so it sits at the
  // same offset in both texts, and its 20 characters can be overwritten before comparing.
  auto at = stamped.find("2024-05-01T10:00:00Z");
  auto got = *text;
  // replace throws when the offset is past the end, so a text that is too short is caught first.
  ASSERT_GT(got.size(), at + 20);
  got.replace(at, 20, "2024-05-01T10:00:00Z");
  EXPECT_EQ(got, stamped);
}

TEST(StudyExport, EmptyListsAndTheHistorySections) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  // ASSERT cannot be used in a lambda that returns a value. A failed export therefore records the
  // failure and gives an empty string, without touching the missing document.
  auto serialized = [&](ExportInclude include) {
    // No verse lookup is passed. That is allowed, and verses are then exported without their text.
    auto doc = build_export(store, "WEB", nullptr, include, 0);
    EXPECT_TRUE(doc) << doc.error().full();
    return doc ? doc->serialize() : std::string();
  };
  // The closing brace is left off so that the optional sections can be added to this text.
  const std::string empty = R"({
  "app": "tolvane",
  "format": 1,
  "exported_at": "1970-01-01T00:00:00Z",
  "translation": "WEB",
  "highlights": [],
  "notes": [],
  "bookmarks": [])";
  // Empty lists are still written for the three kinds of marks, but "history" and "plans" are left
  // out when they have nothing to show, even with their flag on.
  EXPECT_EQ(serialized({true, true, true, true}), empty + "\n}");

  // A plan alone: "plans" is written, "history" is not; with the history
  // flag off neither is.
  exec(db, "INSERT INTO plans(id, started, finished) VALUES('mcheyne', 86400, NULL)");
  exec(db, "INSERT INTO plans(id, started, finished) VALUES('nt90', 0, 172800)");
  // The reads go in with day 1 first and come out as [0,3] and [1,2], sorted by day. The plan
  // without an end date has no "finished" member, yet keeps its empty "read" list.
  exec(db, "INSERT INTO plan_reads(plan, day, passage, at) VALUES('nt90', 1, 2, 5), ('nt90', 0, 3, 5)");
  const std::string plans = R"(,
  "plans": [
    {
      "id": "mcheyne",
      "started": "1970-01-02T00:00:00Z",
      "read": []
    },
    {
      "id": "nt90",
      "started": "1970-01-01T00:00:00Z",
      "finished": "1970-01-03T00:00:00Z",
      "read": [
        [
          0,
          3
        ],
        [
          1,
          2
        ]
      ]
    }
  ]
})";
  EXPECT_EQ(serialized({true, true, true, true}), empty + plans);
  EXPECT_EQ(serialized({true, true, true, false}), empty + "\n}");

  // History newest first; the stored book text is written as its USFM code.
  exec(db, "INSERT INTO reading VALUES(60, 'gen', 2, 'kjv', 4294967295, 3, 25)");
  exec(db, "INSERT INTO reading VALUES(120, 'PSA', 23, 'web', 89, 6, 6)");
  const std::string history = R"(,
  "history": [
    {
      "started": "1970-01-01T00:02:00Z",
      "book": "PSA",
      "chapter": 23,
      "translation": "web",
      "seconds": 89,
      "furthest": 6,
      "verses": 6
    },
    {
      "started": "1970-01-01T00:01:00Z",
      "book": "GEN",
      "chapter": 2,
      "translation": "kjv",
      "seconds": 4294967295,
      "furthest": 3,
      "verses": 25
    }
  ])";
  // History comes before the plans, and the history flag alone brings in both. The row from second
  // 120 is written ahead of the one from second 60.
  EXPECT_EQ(serialized({false, false, false, true}), empty + history + plans);
}

TEST(StudyExport, FlagsEmptyTheirListsButTheNotesAreReadAnyway) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  fill(store);
  // The flags stand for highlights, notes, bookmarks and history, in that order.
  auto doc = build_export(store, "KJV", texts(), {false, true, false, false}, 0);
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->highlights.empty());
  EXPECT_EQ(doc->notes.size(), 3u);
  EXPECT_TRUE(doc->bookmarks.empty());
  // An unchosen list is written as empty, so a reader of the file can count on the key being
  // there.
  EXPECT_NE(doc->serialize().find("\"highlights\": [],\n"), std::string::npos);

  // Unreadable notes end the export, even when notes are not chosen.
  exec(store.connection(), "DROP TABLE items");
  EXPECT_FALSE(build_export(store, "KJV", texts(), {true, false, true, false}, 0));
}

// Unlike the JSON, bookmarks come first, highlights are grouped by book, and n-b is left out
// because it has no text. The blank lines at the end of n-a are trimmed. The highlight on John
// 3:16 keeps the space after its colour, though no verse text follows.
const char* const STUDY_MARKDOWN =
    "# Bible study notes\n"
    "\n"
    "Exported from tolvane on 2024-05-01 \u00b7 verse text: KJV\n"
    "\n"
    "## Bookmarks\n"
    "\n"
    "- **Genesis 1:1**\n"
    "- **Psalm 23:1** \u2014 Shepherd\n"
    "\n"
    "## Highlights\n"
    "\n"
    "### Genesis\n"
    "\n"
    "- **Genesis 1:1** (yellow) In the beginning\n"
    "### Psalms\n"
    "\n"
    "- **Psalm 23:1** (green) The LORD is my \"shepherd\"\t\x01 \u2019\n"
    "### John\n"
    "\n"
    "- **John 3:16** (orange) \n"
    "\n"
    "## Notes\n"
    "\n"
    "### Psalm 23:1\n"
    "\n"
    "> The LORD is my \"shepherd\"\t\x01 \u2019\n"
    "\n"
    "Shepherd note\n"
    "\n"
    "### John 3:16\n"
    "\n"
    "For God so loved\n"
    "\n"
    "## Reading history\n"
    "\n"
    "- 2024-05-01 \u2014 Genesis 1 (kjv), 1 min, 12%\n"
    "- 2024-04-30 \u2014 Psalms 23 (web), 2 min, finished\n"
    "- 1970-01-01 \u2014 Mark 1 (kjv), 0 min, 80%\n"
    "- 1970-01-01 \u2014 John 3 (kjv), 0 min, 0%\n"
    "\n";

TEST(StudyExport, MarkdownOfASmallStoreIsByteExact) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  fill(store);
  auto& db = store.connection();
  // 89 seconds round to 1 minute and the 90 below to 2. One verse of 8 is 12.5 percent, cut to 12,
  // and 6 of 6 is shown as finished.
  exec(db, "INSERT INTO reading VALUES(1714557600, 'gen', 1, 'kjv', 89, 1, 8)");
  exec(db, "INSERT INTO reading VALUES(1714471200, 'PSA', 23, 'web', 90, 6, 6)");
  // No verses at all gives 0% instead of a division by zero. This row goes in before Mark's but
  // started a second earlier, so it is listed last.
  exec(db, "INSERT INTO reading VALUES(0, 'JHN', 3, 'kjv', 0, 0, 0)");
  exec(db, "INSERT INTO reading VALUES(1, 'MRK', 1, 'kjv', 29, 20, 25)");
  EXPECT_EQ(build_markdown(store, "KJV", texts(), {true, true, true, true}, MAY_1_10AM), STUDY_MARKDOWN);

  // The store's own form leaves the history out; every flag off leaves the
  // title and origin alone.
  auto study = store.export_markdown("KJV", texts());
  // The text ends with the last note, which shows that no history section follows.
  EXPECT_TRUE(study.ends_with("For God so loved\n\n")) << study;
  EXPECT_EQ(build_markdown(store, "KJV", texts(), {false, false, false, false}, 0),
            "# Bible study notes\n\nExported from tolvane on 1970-01-01 \u00b7 verse text: KJV\n\n");
}

}  // namespace
}  // namespace tolvane::study
