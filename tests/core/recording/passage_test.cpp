/*
 * Tests how a transcript gets its heading and how transcripts are listed. main_passage picks the
 * Bible chapter the segments name most, title() joins it with the day, and clock() formats times.
 * The last test writes recording folders to disk and reads them back through all and load, which
 * join a transcript to its recording's manifest.
 */
#include "core/recording/passage.h"

#include <gtest/gtest.h>

#include "core/recording/transcript.h"
#include "tests/core/recording/fixtures.h"

namespace tolvane::transcribe {
namespace {

std::vector<records::Segment> said(std::initializer_list<std::string_view> texts) {
  std::vector<records::Segment> out;
  for (auto t : texts) out.push_back(records::Segment{0, 0, std::nullopt, std::string(t)});
  return out;
}

TEST(MainPassage, TheChapterNamedMostAtLeastTwice) {
  struct Case {
    std::vector<records::Segment> segments;
    std::optional<std::string> passage;
  };
  // A verse counts for its chapter, so the first case has Romans 8 twice against John 3 once.
  // Equal counts go to the chapter named first: John 3 wins at two each. A name and its number may
  // lie in different segments. Genesis 51 counts for nothing, as Genesis has 50 chapters.
  const Case cases[] = {
      {said({"Romans 8 tells us.", "Again Romans 8:1 and John 3."}), "Romans 8"},
      {said({"John 3 then Romans 8, Romans 8 and John 3:16"}), "John 3"},
      {said({"Romans 8 once"}), std::nullopt},
      {said({"First Corinthians 13 and 1 Corinthians 13"}), "1 Corinthians 13"},
      {said({"first corinthians 13 and 1 Corinthians 13"}), std::nullopt},
      {said({"Psalm 23 and Psalms 23"}), "Psalm 23"},
      {said({"Song of Solomon 2 and Song of Solomon 2,"}), "Song of Solomon 2"},
      {said({"Song of Songs 2 and Song of Songs 2"}), std::nullopt},
      {said({"(John 3:16) and (John 3:16)"}), std::nullopt},
      {said({"John, 3 and John", "3"}), "John 3"},
      {said({"John chapter 3 and John chapter 3"}), std::nullopt},
      {said({"Genesis 51 Genesis 0 Genesis 300 Genesis 51"}), std::nullopt},
      {said({"1 John 4 and 1 John 4 and John 4"}), "1 John 4"},
      {said({"Ends with Romans 8 and Romans"}), std::nullopt},
      {said({"Éxodo 3 Romans 8 Romans 8"}), "Romans 8"},
      {said({"ROMANS’ 8 and Romans’ 8"}), "Romans 8"},
      {said({"SONG OF SOLOMON 2 and Song Of Solomon 2"}), "Song of Solomon 2"},
      {said({"Romansromansromansromansromansromans 8 Romansromansromansromansromansromans 8"}), std::nullopt},
      {{}, std::nullopt},
      {said({"", " "}), std::nullopt},
  };
  for (const auto& c : cases) {
    std::string all;
    for (auto& s : c.segments) all += s.text + " | ";
    EXPECT_EQ(main_passage(c.segments), c.passage) << all;
  }
}

TEST(Transcripts, TitlesClocksAndTheDayOfTheRecording) {
  Transcript t;
  t.started_at = 0;
  EXPECT_EQ(t.title(), "Sermon · Jan 1, 1970");
  t.about.passage = "Romans 8";
  t.started_at = 1'740'873'600;  // 2025-03-02 00:00 UTC
  EXPECT_EQ(t.title(), "Romans 8 · Mar 2, 2025");
  // One second before 1970 belongs to the previous day, so the day has to be rounded down and not
  // towards zero.
  t.started_at = -1;
  EXPECT_EQ(t.title(), "Romans 8 · Dec 31, 1969");
  // An evening sermon west of UTC keeps its local day.
  t.started_at = 1'740'880'800;
  // The start is 02:00 UTC on March 2, but recorded_on decides the day when it is set.
  t.recorded_on = "2025-03-01";
  EXPECT_EQ(t.title(), "Romans 8 · Mar 1, 2025");
  t.about.details.title = "Grace";
  EXPECT_EQ(t.title(), "Grace");
  // Milliseconds are cut off, not rounded: 3'599'999 stays 59:59. The hour appears from 3'600'000
  // on.
  const std::pair<std::uint64_t, std::string_view> clocks[] = {
      {5'000, "0:05"}, {3'599'999, "59:59"}, {3'600'000, "1:00:00"}, {36'000'000, "10:00:00"}};
  for (auto [ms, text] : clocks) EXPECT_EQ(clock(ms), text);
}

TEST(Transcripts, AllJoinsTranscriptsWithTheirRecordingsNewestFirst) {
  recording::test::Scratch data;
  auto make = [&](std::string id, std::int64_t started, bool transcript) {
    recording::Manifest m;
    m.id = id;
    m.started_at = started;
    m.source = recording::Source::SystemAudio;
    m.details.speaker = "Ann";
    auto dir = recording::recordings_dir(data.path()) / id;
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(recording::write_recording_manifest(dir, m));
    // The temporary stream closes at the end of this statement, so the text is on disk before all
    // reads it.
    if (transcript)
      std::ofstream(dir / "transcript.json")
          << R"({"durationMs":60000,"segments":[{"startMs":0,"endMs":1,"text":"Romans 8 and Romans 8"}]})";
  };
  make("aaaaaaaa-0000-4000-8000-000000000001", 100, true);
  make("aaaaaaaa-0000-4000-8000-000000000002", 300, false);
  make("aaaaaaaa-0000-4000-8000-000000000003", 200, true);
  auto list = all(data.path());
  // The newest recording, started at 300, has no transcript and drops out, so the one started at
  // 200 leads.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].recording_id, "aaaaaaaa-0000-4000-8000-000000000003");
  EXPECT_EQ(list[0].about.passage, "Romans 8");
  EXPECT_EQ(list[0].about.details.speaker, "Ann");
  EXPECT_EQ(list[0].about.source, recording::Source::SystemAudio);
  EXPECT_EQ(list[0].started_at, 200);
  EXPECT_EQ(load(data.path(), "aaaaaaaa-0000-4000-8000-000000000001")->text.duration_ms, 60'000u);
  EXPECT_FALSE(load(data.path(), "aaaaaaaa-0000-4000-8000-000000000002"));
  // An id that would lead out of the recordings folder finds nothing.
  EXPECT_FALSE(load(data.path(), "../x"));
}

}  // namespace
}  // namespace tolvane::transcribe
