/*
 * Tests the import of a JSON export into a study store: which documents are read or refused, the
 * size budget, and how highlights, bookmarks, notes, reading history and plans merge with what is
 * stored. Small helpers build documents as text, which go through read_export or import_json;
 * results are then checked through the store's accessors and through SQL on its connection. A
 * counter on the outbox callback and a text dump of the tables show whether a refused import left
 * traces. The last test feeds generated notes to the import and to a plain, slower merge and
 * demands the same outcome.
 */
#include "core/study/import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include <fmt/format.h>

#include "core/records/item.h"
#include "core/study/items.h"
#include "core/study/notes.h"
#include "core/study/uuid.h"
#include "core/time.h"
#include "core/unicode.h"
#include "tests/core/study/study_support.h"

namespace tolvane::study {
namespace {

using test::exec;
using test::int_of;
using test::TempFolder;
using test::text_of;

// Book numbers count from zero. The SQL below uses packed verse numbers, book * 1,000,000 +
// chapter * 1,000 + verse, so GEN 1:1 is 1001 and PSA 23:1 is 18023001.
constexpr books::VerseRef GEN_1_1{books::BookId(0), 1, 1};
constexpr books::VerseRef PSA_23_1{books::BookId(18), 23, 1};
constexpr books::VerseRef JHN_3_16{books::BookId(42), 3, 16};
constexpr books::VerseRef JHN_3_17{books::BookId(42), 3, 17};

// The callback holds a pointer to this object, so it must stay where it was built and outlive the
// store calls it counts. A copy would have a counter of its own that nothing increments.
struct Counting {
  int calls = 0;
  explicit Counting(StudyStore& s) {
    s.on_outbox([this] { ++calls; });
  }
};

// Every row the import could touch, as text.
std::string snapshot(Connection& db) {
  std::string out;
  // None of these queries sorts, so a comparison relies on an unchanged table giving its rows in
  // the same order both times.
  for (const char* sql : {
           "SELECT verse || ' ' || color || ' ' || created || ' ' || updated || ' ' || deleted FROM highlights",
           "SELECT verse || ' ' || label || ' ' || created || ' ' || updated || ' ' || deleted FROM bookmarks",
           "SELECT uid || ' ' || deleted || ' ' || created || ' ' || updated || ' ' || record FROM items",
           "SELECT kind || ' ' || key || ' ' || rev || ' ' || created FROM outbox",
           "SELECT started || ' ' || book || ' ' || seconds FROM reading",
           "SELECT id || ' ' || started FROM plans",
           "SELECT plan || ' ' || day || ' ' || at FROM plan_reads",
       }) {
    auto stmt = db.prepare(sql);
    EXPECT_TRUE(stmt) << sql;
    if (!stmt) continue;
    while (true) {
      auto row = stmt->step();
      // Stops on a failed step as well as at the end of the rows.
      if (!row || !*row) break;
      out += stmt->text(0);
      out += '\n';
    }
    // The separator is written for empty tables too, so the same line appearing under a different
    // table changes the snapshot.
    out += "--\n";
  }
  return out;
}

// A header with the given lists (each a JSON array text, or empty to leave
// the key out).
std::string doc(std::string highlights, std::string notes = "", std::string bookmarks = "",
                std::string rest = "") {
  // The object is left open here so that lists can follow. Each piece brings its own leading
  // comma, and rest is pasted in unchanged, so it must start with one as well.
  std::string out = R"({"app": "tolvane", "format": 1, "exported_at": "x", "translation": "KJV")";
  if (!highlights.empty()) out += ", \"highlights\": " + highlights;
  if (!notes.empty()) out += ", \"notes\": " + notes;
  if (!bookmarks.empty()) out += ", \"bookmarks\": " + bookmarks;
  out += rest;
  return out + "}";
}

// text and extra go in unescaped: text must already be valid inside a JSON string, and extra must
// start with a comma. The times lie in 2099, later than what set_note stores, so a creation time
// that was kept can be told from one taken from the entry.
std::string note(std::string_view book, int chapter, int verse, std::string_view text, std::string_view extra = "") {
  return fmt::format(
      R"({{"reference": "r", "book": "{}", "chapter": {}, "verse": {}, "note": "{}", "created": "2099-01-01T00:00:00Z", "updated": "2099-01-01T00:00:00Z"{}}})",
      book, chapter, verse, text, extra);
}

TEST(StudyImport, ReadsExportTimes) {
  // Only the first 19 characters decide the result. The offset is ignored: 10:00:00+02:00 gives
  // the same 1,714,557,600 as 10:00:00Z, not two hours less, and the fraction .999 is dropped. A
  // plus sign before a digit is accepted, as in "+5" for the month, but a lone "+" is not. Times
  // before 1970 are negative, so -1 is a real result and failure needs the empty optional.
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> seconds;
  } cases[] = {
      {"2024-05-01T10:00:00Z", 1'714'557'600},
      {"2024-05-01T10:00:00+02:00", 1'714'557'600},
      {"2024-05-01T10:00:00.999Z", 1'714'557'600},
      {"1970-01-01T00:00:00Z", 0},
      {"2024-02-29T00:00:00Z", 1'709'164'800},
      {"1969-12-31T23:59:59Z", -1},
      {"2024-+5-01T10:00:00Z", 1'714'557'600},
      {"2024-05-01", std::nullopt},
      {"2024-05-01T10:00:0", std::nullopt},
      {"2024-05-01T10:0x:00Z", std::nullopt},
      {"2024-05-01T10:+:00Z", std::nullopt},
      {"2024-05-0\xc3\xa9T10:00:00Z", std::nullopt},  // the day's slice ends inside "é"
      {"word", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_export_time(c.text), c.seconds) << c.text;
}

// A store with one of each, so that "untouched" means something.
StudyStore filled(const TempFolder& dir) {
  auto store = test::open_store(dir.db());
  EXPECT_TRUE(store.set_highlight(GEN_1_1, records::HighlightColor::Blue));
  EXPECT_TRUE(store.set_bookmark(GEN_1_1, "start"));
  EXPECT_TRUE(store.set_note(JHN_3_16, "stored"));
  return store;
}

TEST(StudyImport, RefusedDocumentsLeaveTheDatabaseAsItWas) {
  const std::string good_highlight =
      R"({"reference": "r", "book": "GEN", "chapter": 1, "verse": 2, "color": "green", "created": "c"})";
  // Faults are reported in reading order: the entry that has book twice and also the colour red is
  // refused for the duplicate, which comes first. The app name is case-sensitive, while a
  // lower-case book code such as "gen" passes, so in the last case XYZ is the one named.
  struct Case {
    std::string text;
    std::string error;  // the whole error, or its start when it ends in "…"
  } cases[] = {
      {"{}", "not a tolvane export: missing field `app`…"},
      {"", "not a tolvane export: …"},
      {"[1, 2]", "not a tolvane export: invalid type: …"},
      {R"({"app": "Tolvane", "format": 1, "exported_at": "x", "translation": "y"})", "not a tolvane export"},
      {R"({"app": "tolvane", "format": -1, "exported_at": "x", "translation": "y"})",
       "not a tolvane export: invalid value: integer `-1`, expected u32…"},
      {R"({"app": "tolvane", "format": 1.5, "exported_at": "x", "translation": "y"})",
       "not a tolvane export: invalid type: floating point `1.5`, expected u32…"},
      {R"({"app": "tolvane", "format": "1", "exported_at": "x", "translation": "y"})",
       "not a tolvane export: invalid type: string \"1\", expected u32…"},
      {R"({"app": "tolvane", "app": "tolvane", "format": 1, "exported_at": "x", "translation": "y"})",
       "not a tolvane export: duplicate field `app`…"},
      {doc("[" + good_highlight + "]") + " x", "not a tolvane export: trailing characters…"},
      {doc(R"([["r", "GEN", 1, 1, null, "green", "c"]])"),
       "not a tolvane export: invalid type: sequence, expected struct ExportHighlight…"},
      {doc(R"([{"reference": "r", "book": "GEN", "chapter": 1, "verse": 256, "color": "green", "created": "c"}])"),
       "not a tolvane export: invalid value: integer `256`, expected u8…"},
      {doc(R"([{"reference": "r", "book": "GEN", "chapter": 1, "verse": 1, "color": "red", "created": "c"}])"),
       "not a tolvane export: unknown variant `red`, expected one of `yellow`, `green`, `blue`, `pink`, `purple`, "
       "`orange`…"},
      {doc(R"([{"reference": "r", "book": "GEN", "book": "GEN", "chapter": 1, "verse": 1, "color": "red"}])"),
       "not a tolvane export: duplicate field `book`…"},
      {doc("", "[" + note("GEN", 1, 1, "x") + "]", "",
           R"(, "plans": [{"id": "p", "started": "s", "read": [[1]]}])"),
       "not a tolvane export: invalid length 1, expected a tuple of size 2…"},
      {doc("", "", "", R"(, "history": [["s", "GEN", 1, "kjv", 5, 1]])"),
       "not a tolvane export: invalid length 6, expected struct ExportReading with 7 elements…"},
      {doc("", R"([{"reference": "r", "book": "GEN", "chapter": 1, "verse": 1, "note": "n", "created": "c"}])"),
       "not a tolvane export: missing field `updated`…"},
      // Unknown books of marks and notes fail the whole import, after a good entry.
      {doc("[" + good_highlight +
           R"(, {"reference": "r", "book": "Genesis", "chapter": 1, "verse": 1, "color": "green", "created": "c"}])"),
       "unknown book Genesis"},
      {doc("[" + good_highlight + "]", "[" + note("gen", 1, 1, "fine") + ", " + note("XYZ", 1, 1, "x") + "]"),
       "unknown book XYZ"},
  };
  TempFolder dir;
  auto store = filled(dir);
  auto& db = store.connection();
  // Attached after the store is filled, so the callbacks caused by filling it are not counted.
  Counting n(store);
  const auto before = snapshot(db);
  const auto revision = store.revision();
  // All cases share one store, and the snapshot is compared after each, so a leak is reported with
  // the document that caused it.
  for (const auto& c : cases) {
    auto r = store.import_json(c.text);
    ASSERT_FALSE(r) << c.text;
    auto full = r.error().full();
    // The ellipsis takes three bytes in UTF-8, hence the 3 cut off below. What follows the prefix
    // in the real message is left open.
    if (c.error.ends_with("…"))
      EXPECT_TRUE(full.starts_with(c.error.substr(0, c.error.size() - 3))) << c.text << "\n" << full;
    else
      EXPECT_EQ(full, c.error) << c.text;
    EXPECT_EQ(snapshot(db), before) << c.text;
  }
  EXPECT_EQ(n.calls, 0);
  EXPECT_EQ(store.revision(), revision);
  // A refusal must also close its transaction; one left open would still hold the connection when
  // the next write starts.
  EXPECT_FALSE(db.in_transaction());
}

// What the reader ignores is skipped whatever it holds, at every level, and
// a plan's long read list is taken mark by mark: the document imports as
// the same document without them would.
TEST(StudyImport, IgnoredValuesOfAnyShapeAndLongReadLists) {
  auto zeros = [](std::size_t n) {
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i) out += i ? ",0" : "0";
    return out + "]";
  };
  // Day d carries mark d % 7, so all pairs differ and none can merge with another in the database.
  // The last pair is [19999, 0], since 19,999 is 7 * 2,857.
  std::string marks = "[";
  for (int d = 0; d < 20'000; ++d) marks += fmt::format("{}[{}, {}]", d ? "," : "", d, d % 7);
  marks += "]";
  // Five thousand arrays inside one another: a reader with a lower nesting limit, or one that uses
  // much stack per level, would fail on a value it only has to skip.
  const std::string deep = std::string(5'000, '[') + std::string(5'000, ']');
  // The ignored key stands between color and created, so the entry is complete only if reading
  // resumes at the right place after the skip.
  const std::string highlight = R"({"reference": "r", "book": "GEN", "chapter": 1, "verse": 1, "color": "green",)"
                                R"( "junk": {"y": )" + zeros(50'000) + R"(, "z": )" + deep + R"(}, "created": "c"})";
  // One plan is written as an object and one as an array, whose order is id, started, finished,
  // read. Both carry the same marks and must give the same list.
  const std::string text = R"({"x": {"y": )" + zeros(50'000) + R"(}, "app": "tolvane", "format": 1,)"
                           R"( "later": [)" + deep + "," + zeros(1'000) + R"(], "exported_at": "x", "translation": "KJV",)"
                           R"( "highlights": [)" + highlight + R"(], "plans": [{"id": "p1", "skip": )" + deep +
                           R"(, "started": "s", "read": )" + marks + R"(}, ["p2", "s", null, )" + marks + "]]}";
  auto read = read_export(text);
  ASSERT_TRUE(read) << read.error().full();
  ASSERT_EQ(read->highlights.size(), 1u);
  EXPECT_EQ(read->highlights[0].color, records::HighlightColor::Green);
  ASSERT_EQ(read->plans.size(), 2u);
  for (const auto& plan : read->plans) {
    ASSERT_EQ(plan.read.size(), 20'000u) << plan.id;
    EXPECT_EQ(plan.read[19'999], (std::pair<std::uint16_t, std::uint8_t>{19'999, 19'999 % 7})) << plan.id;
  }
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto r = store.import_json(text);
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(r->highlights, 1u);
  EXPECT_EQ(store.plan_reads("p1").size(), 20'000u);
  EXPECT_EQ(store.plan_reads("p2").size(), 20'000u);
  // Still checked: a fault inside an ignored value, or in a mark, refuses
  // the document.
  for (const std::string& bad : std::vector<std::string>{R"({"x": {"y": [0, 0,]}, "app": "tolvane"})",
                                 R"({"app": "tolvane", "later": [)" + deep.substr(0, 4'000) + "}",
                                 doc("", "", "", R"(, "plans": [{"id": "p", "started": "s", "read": [[1, 2], [3, 4, 5]]}])"),
                                 doc("", "", "", R"(, "plans": [["p", "s", null, [[1, 2], 7]]])"),
                                 doc("", "", "", R"(, "plans": [{"id": "p", "started": "s", "read": [[1, 2]], "read": []}])")}) {
    // The faults are, in turn: a trailing comma, 4,000 arrays opened and never closed, a mark of
    // three numbers, a bare number in place of a mark, and a read list given twice. Only the start
    // of the text is printed on failure, as one document is thousands of characters long.
    auto refused = store.import_json(bad);
    ASSERT_FALSE(refused) << bad.substr(0, 120);
    EXPECT_TRUE(refused.error().full().starts_with("not a tolvane export: ")) << refused.error().full();
  }
}

// What the reader keeps is counted: past its budget the document is refused
// as too large, whatever its shape, before anything is written.
TEST(StudyImport, ADocumentPastTheBudgetIsTooLarge) {
  std::string entries = "[";
  // Verses run from 1 to 200 and start over, which keeps them within the u8 that a verse must fit.
  for (int i = 0; i < 1'000; ++i)
    entries += fmt::format(R"({}{{"reference": "r", "book": "GEN", "chapter": 1, "verse": {}, "color": "blue",)"
                           R"( "created": "2024-05-01T10:00:00Z"}})",
                           i ? "," : "", i % 200 + 1);
  entries += "]";
  std::string marks = "[";
  for (int d = 0; d < 10'000; ++d) marks += fmt::format("{}[{}, 1]", d ? "," : "", d);
  marks += "]";
  const std::string plans = R"(, "plans": [{"id": "p", "started": "s", "read": )" + marks + "}]";
  // The budgets bracket the cost instead of pinning it: 10,000 marks must pass at 200,000 and fail
  // at 30,000. The accounting can change between those bounds without touching this test.
  struct Case {
    std::string text;
    std::uint64_t budget;
    bool fits;
  } cases[] = {
      {doc(entries), 1'000'000, true},
      {doc(entries), 50'000, false},
      {doc("", "", "", plans), 200'000, true},
      {doc("", "", "", plans), 30'000, false},
  };
  for (const auto& c : cases) {
    auto read = read_export(c.text, c.budget);
    EXPECT_EQ(read.has_value(), c.fits) << c.budget;
    if (!read) {
      // Compared whole, because a syntax error would leave the result empty just the same.
      EXPECT_EQ(read.error().full(), EXPORT_TOO_LARGE);
    }
  }
}

TEST(StudyImport, AcceptsTheLooserFormsAndIgnoresUnknownKeys) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  Counting n(store);

  // Lists that are absent count as empty, and an import that brings nothing wakes nobody.
  auto header_only = store.import_json(R"({"app": "tolvane", "format": 1, "exported_at": "x", "translation": "y"})");
  ASSERT_TRUE(header_only) << header_only.error().full();
  EXPECT_EQ(header_only->highlights + header_only->notes + header_only->bookmarks, 0u);
  EXPECT_EQ(n.calls, 0);

  // The array form, "tolvane-beta", format 2, keys nobody knows, a one-key
  // colour object and a padded lower-case book code.
  auto r = store.import_json(R"( ["tolvane-beta", 2, "x", "y",
      [{"reference": "r", "book": " gen ", "chapter": 1, "verse": 1, "text": null, "color": {"pink": null},
        "created": "2024-05-01T10:00:00Z", "extra": [1, {"deep": true}], "extra": 2}],
      [], [], [["2024-05-01T10:00:00Z", "psa", 23, "web", 60, 3, 6], {"started": "s", "book": "Psalms",
        "chapter": 1, "translation": "kjv", "seconds": 1, "furthest": 1, "verses": 1}]] )");
  // The key "extra" appears twice in the highlight and is still accepted: only keys the reader
  // knows are refused as duplicates.
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(r->highlights, 1u);
  EXPECT_EQ(store.highlight(GEN_1_1), records::HighlightColor::Pink);
  EXPECT_EQ(n.calls, 1);
  // The history entry whose book is a name is skipped; the other is stored
  // under the table's code.
  auto& db = store.connection();
  // This is milder than for marks and notes, where an unknown book refuses the whole document.
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM reading"), 1);
  EXPECT_EQ(text_of(db, "SELECT book FROM reading WHERE started = 1714557600"), "PSA");
}

TEST(StudyImport, MarksTimesHistoryAndPlans) {
  TempFolder dir;
  auto store = filled(dir);
  auto& db = store.connection();
  Counting n(store);
  // Read before the import, as the row for GEN 1:1 is about to be written again with a document
  // time of 2020.
  const auto kept = int_of(db, "SELECT created FROM highlights WHERE verse = 1001");
  // Taken before the import, so a creation time at or after it shows that the import used its own
  // clock in place of a time it could not read.
  const auto start = now();
  auto r = store.import_json(doc(
      R"([{"reference": "r", "book": "GEN", "chapter": 1, "verse": 1, "color": "yellow", "created": "2020-01-01T00:00:00Z"},
          {"reference": "r", "book": "PSA", "chapter": 23, "verse": 1, "color": "green", "created": "2024-05-01T10:00:00+02:00"},
          {"reference": "r", "book": "JHN", "chapter": 0, "verse": 1, "color": "blue", "created": "word"}])",
      "[]", R"([{"reference": "r", "book": "PSA", "chapter": 23, "verse": 1, "label": "", "created": "x"}])",
      R"(, "plans": [{"id": "p1", "started": "2024-05-01T10:00:00Z", "finished": "no time", "read": [[3, 1], [0, 2]]},
                     ["p2", "1970-01-01T00:00:00Z", null, []]])"));
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(r->highlights, 3u);
  EXPECT_EQ(r->notes, 0u);
  EXPECT_EQ(r->bookmarks, 1u);
  // Three highlights, a bookmark and two plans arrive, yet the outbox callback fires once for the
  // whole import.
  EXPECT_EQ(n.calls, 1);

  // A stored highlight keeps its creation time and takes the new colour.
  EXPECT_EQ(store.highlight(GEN_1_1), records::HighlightColor::Yellow);
  EXPECT_EQ(int_of(db, "SELECT created FROM highlights WHERE verse = 1001"), kept);
  // The document says 10:00:00+02:00; the offset is ignored here as well.
  EXPECT_EQ(int_of(db, "SELECT created FROM highlights WHERE verse = 18023001"), 1'714'557'600);
  EXPECT_GE(int_of(db, "SELECT created FROM highlights WHERE verse = 42000001"), start);
  // Chapter 0 is stored, not queued.
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM outbox WHERE kind = 'highlight'"), 2);
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM outbox WHERE key = '42000001'"), 0);
  // An empty label is still a bookmark, unlike an empty note text, which deletes the note.
  EXPECT_EQ(store.bookmark(PSA_23_1)->label, "");
  EXPECT_EQ(store.bookmark(GEN_1_1)->label, "start");

  // An unreadable finish time and a null one both leave the plan unfinished, and neither refuses
  // the document.
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM plans WHERE finished IS NULL"), 2);
  EXPECT_EQ(int_of(db, "SELECT started FROM plans WHERE id = 'p1'"), 1'714'557'600);
  // Read marks carry no time in the document, so both get the time of the import. Day 0 is stored
  // like the rest.
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM plan_reads WHERE plan = 'p1' AND at >= " + std::to_string(start)), 2);
  EXPECT_EQ(store.plan_reads("p2").size(), 0u);
}

TEST(StudyImport, NotesMergeByUidTextAndVerse) {
  TempFolder dir;
  auto store = filled(dir);
  auto& db = store.connection();
  // Copied out because note() returns a pointer into the store's cached notes, which the import
  // below changes.
  const std::string stored_uid = store.note(JHN_3_16)->uid;
  const auto stored_created = store.note(JHN_3_16)->created;

  // A deleted note, and a sermon whose uid an entry borrows.
  ASSERT_TRUE(store.set_note(JHN_3_17, "gone"));
  const std::string deleted_uid = store.note(JHN_3_17)->uid;
  // Setting an empty text deletes the note, but its row and uid stay in the table, which lets an
  // entry refer to it later.
  ASSERT_TRUE(store.set_note(JHN_3_17, ""));
  records::Item sermon;
  sermon.uid = "sermon-1";
  sermon.kind = records::ItemKind::Sermon;
  sermon.text = "the sermon";
  ASSERT_TRUE(in_immediate(db, [&] { return upsert_item(db, sermon, 5, 5); }));
  // The whole record is kept as text, so even a small change to the sermon would show.
  const auto sermon_row = text_of(db, "SELECT record FROM items WHERE uid = 'sermon-1'");

  Counting n(store);
  // Order matters here. The two JHN 3:16 entries have no uid, so which of them takes over the
  // stored note depends on which comes first. In the blank entry the C++ text " \\n " reaches the
  // JSON as an escaped newline, which is only whitespace once read.
  auto r = store.import_json(doc(
      "", "[" + note("JHN", 3, 16, "first") + ", " + note("JHN", 3, 16, "second") + ", " +
              note("GEN", 1, 1, " \\n ") + ", " + note("GEN", 1, 1, "after blank") + ", " +
              note("JHN", 3, 17, "back", R"(, "uid": ")" + deleted_uid + R"(")") + ", " +
              note("PSA", 23, 1, "fresh", R"(, "uid": "u-new", "conflict_of": "u-orig")") + ", " +
              note("PSA", 23, 1, "fresh", R"(, "uid": "u-other")") + ", " +
              note("PSA", 23, 2, "borrowed", R"(, "uid": "sermon-1")") + "]"));
  ASSERT_TRUE(r) << r.error().full();
  // Entries are counted, not writes: the blank one and the repeated "fresh" are among the eight.
  EXPECT_EQ(r->notes, 8u);
  EXPECT_EQ(n.calls, 1);

  // The first entry without uid on a verse takes over its note; the second
  // becomes a note of its own.
  auto notes = all_notes(db);
  ASSERT_TRUE(notes);
  std::vector<std::string> on_316;
  for (const auto& x : *notes)
    if (x.verse == JHN_3_16) on_316.push_back(x.text);
  EXPECT_EQ(on_316, (std::vector<std::string>{"first", "second"}));
  // Taking over a note replaces its text only; the uid and creation time stay, although the entry
  // says 2099.
  EXPECT_EQ(store.note(JHN_3_16)->uid, stored_uid);
  EXPECT_EQ(store.note(JHN_3_16)->created, stored_created);
  // A blank entry writes nothing but counts as naming its verse.
  EXPECT_EQ(store.note(GEN_1_1)->text, "after blank");
  // A uid of a deleted note brings it back.
  EXPECT_EQ(store.note(JHN_3_17)->uid, deleted_uid);
  EXPECT_EQ(store.note(JHN_3_17)->text, "back");
  // A free uid makes a note under it, with its original named; the same
  // text on the same verse is not made twice.
  auto fresh = item_record(db, "u-new");
  // Two checks: the outer one for a failed query, the inner one for a row that is not there.
  ASSERT_TRUE(fresh && *fresh);
  EXPECT_EQ((*fresh)->item.conflict_of, "u-orig");
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM items WHERE uid = 'u-other'"), 0);
  // Another kind's uid leaves that item alone; the entry gets a uid of its own.
  EXPECT_EQ(text_of(db, "SELECT record FROM items WHERE uid = 'sermon-1'"), sermon_row);
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM items WHERE kind = 'note' AND record LIKE '%borrowed%' "
                       "AND uid <> 'sermon-1'"),
            1);
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM outbox WHERE kind = 'note' AND key = 'u-new'"), 1);
}

TEST(StudyImport, AnOriginalAppearingTurnsItsCopyAside) {
  // The verse note of John 3:16 names an original that does not exist yet.
  // Once an earlier entry creates that original, the note is a conflict copy
  // and no longer the verse's note: the later entry makes a new note rather
  // than overwriting the copy.
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  auto id = records::VerseId::pack(JHN_3_16);
  auto copy = note_item("copy", {{id, id, records::AnchorOrigin::User, std::nullopt, std::nullopt}}, "mine", 10);
  copy.conflict_of = "orig";
  ASSERT_TRUE(in_immediate(db, [&] { return upsert_item(db, copy, 10, 10); }));
  // The copy was written past the store, so its cached notes have to be reloaded before note() can
  // see it.
  ASSERT_TRUE(store.reload_cache());
  // The starting point the test needs: while no item "orig" exists, the copy still serves as the
  // verse's note.
  ASSERT_EQ(store.note(JHN_3_16)->uid, "copy");

  // The original lands on another verse, PSA 23:1. What sets the copy aside is the uid it names,
  // not a shared verse, so an import that only refreshed the verses it writes would miss the
  // change on JHN 3:16.
  auto r = store.import_json(
      doc("", "[" + note("PSA", 23, 1, "the original", R"(, "uid": "orig")") + ", " + note("JHN", 3, 16, "new") + "]"));
  ASSERT_TRUE(r) << r.error().full();
  auto kept = item_record(db, "copy");
  ASSERT_TRUE(kept && *kept);
  EXPECT_EQ((*kept)->item.text, "mine");
  ASSERT_NE(store.note(JHN_3_16), nullptr);
  EXPECT_EQ(store.note(JHN_3_16)->text, "new");
  EXPECT_NE(store.note(JHN_3_16)->uid, "copy");
}

TEST(StudyImport, RoundTripAndSecondImport) {
  TempFolder a_dir, b_dir;
  auto a = test::open_store(a_dir.db());
  ASSERT_TRUE(a.set_highlight(GEN_1_1, records::HighlightColor::Purple));
  ASSERT_TRUE(a.set_highlight(PSA_23_1, records::HighlightColor::Yellow));
  ASSERT_TRUE(a.set_bookmark(JHN_3_16, "love"));
  // Quotes, a line break and a non-ASCII character have to survive escaping on the way out and
  // reading on the way in.
  ASSERT_TRUE(a.set_note(JHN_3_16, "For God \"so\" loved\n\u2019"));
  ASSERT_TRUE(a.set_note(GEN_1_1, "In the beginning, see jn 1:1"));
  exec(a.connection(), "INSERT INTO reading VALUES(100, 'GEN', 1, 'kjv', 60, 3, 31)");
  exec(a.connection(), "INSERT INTO plans VALUES('p', 50, 70)");
  exec(a.connection(), "INSERT INTO plan_reads VALUES('p', 2, 1, 9)");
  // Gives a verse's reference as its text, so no translation has to be loaded.
  auto text = [](books::VerseRef v) -> std::optional<std::string> { return v.display(); };
  // The same fixed time is passed to each export in this test; otherwise the serialized documents
  // could differ in nothing but their export time.
  auto sent = build_export(a, "KJV", text, {true, true, true, true}, 1000);
  ASSERT_TRUE(sent);
  const auto exported = sent->serialize();

  auto b = test::open_store(b_dir.db());
  auto first = b.import_json(exported);
  ASSERT_TRUE(first) << first.error().full();
  EXPECT_EQ(first->highlights, 2u);
  EXPECT_EQ(first->notes, 2u);
  EXPECT_EQ(first->bookmarks, 1u);
  auto back = build_export(b, "KJV", text, {true, true, true, true}, 1000);
  ASSERT_TRUE(back);
  // Equal text means that what the export carries, times included, came through the import
  // unchanged.
  EXPECT_EQ(back->serialize(), exported);
  EXPECT_EQ(b.note(JHN_3_16)->uid, a.note(JHN_3_16)->uid);

  // Again: the same counts; unchanged notes are not written, marks are.
  auto& db = b.connection();
  // Emptied so that the counts below come from the second import alone.
  exec(db, "DELETE FROM outbox");
  // The updated column is part of the text, so rewriting a note with the same content but a new
  // time would be noticed.
  const auto items = text_of(db, "SELECT group_concat(uid || updated || record) FROM items");
  auto second = b.import_json(exported);
  ASSERT_TRUE(second) << second.error().full();
  EXPECT_EQ(second->highlights, 2u);
  EXPECT_EQ(second->notes, 2u);
  EXPECT_EQ(second->bookmarks, 1u);
  EXPECT_EQ(text_of(db, "SELECT group_concat(uid || updated || record) FROM items"), items);
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM outbox WHERE kind = 'note'"), 0);
  // Two highlights and one bookmark, queued again although nothing about them changed.
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM outbox WHERE kind IN ('highlight', 'bookmark')"), 3);
  auto again = build_export(b, "KJV", text, {true, true, true, true}, 1000);
  ASSERT_TRUE(again);
  // Also shows that history, plans and read marks were not doubled by the second import.
  EXPECT_EQ(again->serialize(), exported);
}


// The note steps done the plain way: every entry re-reads all live notes and
// reloads the per-verse notes. The import must come to the same notes.
Result<void> plain_note_merge(StudyStore& store, const std::vector<ExportNote>& entries) {
  auto& db = store.connection();
  return in_immediate(db, [&]() -> Result<void> {
    std::set<books::VerseRef> seen;
    // Starts from the database, since the lookups by verse below go through the cached notes.
    TRY(store.reload_cache());
    for (const auto& e : entries) {
      // Entries must hold known book codes and, further down, readable times. The one caller
      // builds them from real verses and time::rfc3339.
      books::VerseRef verse{*books::BookId::from_usfm(e.book), e.chapter, e.verse};
      // Recorded before the blank check, so a blank entry still makes the next one on its verse
      // count as a later entry.
      bool before = !seen.insert(verse).second;
      // A copy of the verse's note as it stands before this entry writes anything; it stays empty
      // when the verse has none.
      std::optional<Note> current;
      if (const Note* n = store.note(verse)) current = *n;
      auto created = *parse_export_time(e.created);
      auto updated = *parse_export_time(e.updated);
      // From here on done means the entry is settled, with or without a write.
      bool done = unicode::trim(e.note).empty();
      if (!done && e.uid) {
        // A stored item with the entry's uid settles it. Only a deleted item or a different text
        // leads to a write; the stored anchors and conflict_of stay, whatever the entry says.
        // Kinds are not compared, as this test stores nothing but notes.
        if (auto stored = TRY(item_record(db, *e.uid))) {
          done = true;
          auto item = stored->item;
          if (item.deleted_at || item.text != e.note) {
            set_note_text(item, e.note);
            item.deleted_at.reset();
            TRY(upsert_item(db, item, created, updated));
          }
        }
      }
      if (!done) {
        auto live = TRY(all_notes(db));
        // Looks at all live notes of the verse, not just the one shown for it, so a text already
        // held by a second note is not added again.
        done = std::any_of(live.begin(), live.end(),
                           [&](const AnyNote& n) { return n.verse == verse && n.text == e.note; });
      }
      // An entry with a uid, or a later one on the same verse, becomes a note of its own; only the
      // first entry without a uid may replace the verse's note. For "x" then "y" on one verse, "x"
      // goes to save_verse_note and "y" gets a random uid.
      if (!done && (e.uid || before)) {
        auto id = records::VerseId::pack(verse);
        auto item = note_item(e.uid.value_or(random_uuid()),
                              {{id, id, records::AnchorOrigin::User, std::nullopt, std::nullopt}}, e.note, created);
        item.conflict_of = e.conflict_of;
        TRY(upsert_item(db, item, created, updated));
      } else if (!done) {
        TRY(save_verse_note(db, current, verse, e.note, created, updated));
      }
      // The next entry must see this one's effect, for instance when a new original turns a
      // verse's note into a mere copy.
      TRY(store.reload_cache());
    }
    return {};
  });
}

// The items and verse notes of a store, with generated uids blotted out.
std::vector<std::string> outcome(StudyStore& store, const std::set<std::string>& known) {
  std::vector<std::string> out;
  auto stmt = store.connection().prepare("SELECT uid, deleted, created, updated, record FROM items");
  EXPECT_TRUE(stmt);
  while (stmt && *stmt->step()) {
    std::string uid(stmt->text(0));
    auto item = records::Item::from_json(stmt->text(4));
    EXPECT_TRUE(item);
    std::string anchors;
    for (const auto& a : item->anchors) anchors += fmt::format("{}-{} ", a.from, a.to);
    // Random uids differ between the two stores and are shown as "*"; uids the test chose stay
    // visible, so a note stored under the wrong one is still caught.
    out.push_back(fmt::format("item {} {} {} {} {} [{}] {} {}", known.contains(uid) ? uid : "*", stmt->integer(1),
                              stmt->integer(2), stmt->integer(3), item->text.value_or("-"), anchors,
                              item->conflict_of.value_or("-"), item->deleted_at.has_value()));
  }
  // The cached notes are listed beside the rows, so a cache that lags behind the table shows up as
  // a difference.
  for (const auto& [verse, note] : store.notes())
    out.push_back(fmt::format("note {} {} {} {}", verse.display(), known.contains(note.uid) ? note.uid : "*",
                              note.text, note.created));
  // Rows may come back in an order that depends on random uids, so sorting is needed before two
  // stores can be compared.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(StudyImport, NoteMergeMatchesThePlainWay) {
  const std::vector<books::VerseRef> verses = {GEN_1_1, JHN_3_16, JHN_3_17};
  // The blank text is last on purpose: stored notes pick from the first three, entries from all
  // four.
  const std::vector<std::string> texts = {"x", "y", "z", " "};
  const std::set<std::string> known = {"a", "b", "c", "d", "e", "f"};
  // The fixed seed repeats the same rounds on each run. pick takes a plain remainder because the
  // numbers mt19937 gives are set by the C++ standard, while those of the standard distributions
  // may vary between libraries.
  std::mt19937 rng(20240501);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  for (int round = 0; round < 25; ++round) {
    // Stored notes with fixed uids, times that tie, copies and deletions.
    std::vector<records::Item> stored;
    std::vector<std::int64_t> times;
    for (std::string uid : {"a", "b", "c", "d"}) {
      if (pick(4) == 0) continue;
      auto id = records::VerseId::pack(verses[pick(3)]);
      auto item = note_item(uid, {{id, id, records::AnchorOrigin::User, std::nullopt, std::nullopt}},
                            texts[pick(3)], 0);
      // Names one of "a" to "e", so a copy may point at itself, at a note that was left out this
      // round, or at "e", which only an entry can create.
      if (pick(3) == 0) item.conflict_of = std::string(1, static_cast<char>('a' + pick(5)));
      if (pick(4) == 0) item.deleted_at = 1000;
      stored.push_back(std::move(item));
      // Kept apart from the item because upsert_item takes the times as arguments. Up to four
      // notes share the values 1 to 3, so with all four stored at least two tie.
      times.push_back(static_cast<std::int64_t>(1 + pick(3)));
    }
    std::vector<ExportNote> entries;
    for (int i = 0; i < 8; ++i) {
      ExportNote e;
      auto verse = verses[pick(3)];
      e.book = std::string(verse.book.info().usfm);
      e.chapter = verse.chapter;
      e.verse = verse.verse;
      e.note = texts[pick(4)];
      // Unique times, so that notes made under new uids never tie.
      e.created = e.updated = time::rfc3339(10 + i);
      // Three picks in seven give no uid. "a" and "c" may be stored already, while "e" and "f" are
      // new the first time; two entries can also draw the same uid.
      const char* uids[] = {nullptr, nullptr, nullptr, "a", "c", "e", "f"};
      if (const char* uid = uids[pick(7)]) e.uid = uid;
      // Drawn independently of the uid, so an entry without a uid can name an original too.
      if (pick(3) == 0) e.conflict_of = pick(2) ? "a" : "f";
      entries.push_back(std::move(e));
    }

    TempFolder one, two;
    auto imported = test::open_store(one.db());
    auto plain = test::open_store(two.db());
    // Both stores get the same rows before either merge runs, so a later difference can only come
    // from the merging.
    for (auto* s : {&imported, &plain}) {
      auto& db = s->connection();
      for (std::size_t i = 0; i < stored.size(); ++i)
        ASSERT_TRUE(in_immediate(db, [&] { return upsert_item(db, stored[i], times[i], times[i]); }));
      ASSERT_TRUE(s->reload_cache());
    }
    ExportDoc d;
    d.notes = entries;
    // Set on the document's copies only; the plain merge does not read the reference.
    for (auto& e : d.notes) e.reference = "r";
    auto r = imported.import_json(d.serialize());
    ASSERT_TRUE(r) << r.error().full();
    auto p = plain_note_merge(plain, entries);
    ASSERT_TRUE(p) << p.error().full();
    ASSERT_TRUE(plain.reload_cache());
    // The round and the document are printed so that a failing mix can be replayed on its own.
    ASSERT_EQ(outcome(imported, known), outcome(plain, known)) << "round " << round << "\n" << d.serialize();
  }
}

}  // namespace
}  // namespace tolvane::study
