/*
 * Measures how fast text is turned into Bible references: one typed string at a time through
 * parse, whole notes through find_all, and a long paste through suggest. Inputs are built before
 * the timed loop, so only the library call and a little bookkeeping are counted. Both find_all
 * runs share one runner and differ only in the note handed to it, about 20 KB of prose or of bare
 * references, so their byte rates can be compared directly. Results go through DoNotOptimize,
 * which keeps the optimiser from dropping the work.
 */
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/scripture/reference.h"

namespace {

using namespace tolvane;

// What people type into the palette: abbreviations, full names, ordinals,
// misspellings and bare book names.
constexpr std::string_view TYPED[] = {
    "jn 3:16",         "John 3:16",       "gen 1:1",          "Genesis 1",
    "ps 23",           "Psalm 119:105",   "1 cor 13",         "I Cor 13:4-7",
    "first john 1:9",  "rom 8:28",        "Romans 8:28, 39",  "rev 22:21",
    "Jhon 3:16",       "ezekial 37",      "mt 5:3-12",        "matthew 28:19",
    "isa 53",          "Isaiah 40:31",    "heb 11:1",         "jude 5",
    "2nd tim 3:16",    "iii john 4",      "phil 4:13",        "eph 2:8-9",
    "prov 3:5",        "song of songs 2", "deut 6:4",         "lk 2 10 11",
    "acts 2:38",       "obad 3",          "ma",               "co",
};

// Goes round the 32 typed strings, one per iteration, so the reported time is an average over the
// mix and not the cost of a single string. An iteration counts as one item whether or not the
// string parses.
void BM_ReferenceParse(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    auto r = reference::parse(TYPED[i]);
    benchmark::DoNotOptimize(r);
    // Steps from 31 back to 0, so i is a valid index whenever the loop body starts.
    if (++i == std::size(TYPED)) i = 0;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ReferenceParse);

// A study note as people write them: paragraphs of prose with a reference
// every few sentences, times, counts and dates that are not references, and
// punctuation around the references.
std::string make_note() {
  constexpr std::string_view PARAGRAPHS[] = {
      "Sunday 14 April, small group at 7:30 with 12 people. We started where we left off "
      "last week and read the whole of the chapter aloud before anyone said anything. "
      "Read Genesis 1 and 2 today. In Genesis 1 God created the heavens and the earth, and "
      "the pattern of evening and morning runs through all six days; somebody asked whether "
      "the ratio 2:1 of light to dark in the text means anything, and we agreed it does not. ",
      "The second half of the evening was on love. See John 3:16 and Romans 8:28, then the "
      "long passage in 1 Corinthians 13:4-7 that everyone knows from weddings. Compare the "
      "shepherd image (Ps 23:1) with Ezekiel 34:11-16 and Luke 15:4-7: the same picture is "
      "carried from the prophets into the parables, and the question for this week is what "
      "it asks of us rather than what it tells us about the past. ",
      "Prayer requests: Anna's mother is in hospital for 3 more days; the youth trip on the "
      "22nd needs two more drivers; the roof fund has reached 4,500 of the 6,000 needed. "
      "First John 1:9, then 2 Peter 3:9! Both came up when we talked about patience, and "
      "Jude 5 says much the same in fewer words. We closed with Hebrews 11:1\u20136. ",
      "Notes from the sermon on the mount series: Matthew 5:3-12 (the beatitudes), the salt "
      "and light sayings in 5:13-16, and the prayer in Matthew 6:9-13. The speaker kept "
      "coming back to the idea that the whole section is one argument, not a collection of "
      "sayings, and that it only makes sense read in one sitting. It is 3:16 here by the "
      "clock on the wall, which nobody believed. Next time: Revelation 21:4 and Isaiah 40:31. ",
  };
  std::string note;
  std::size_t i = 0;
  // Tests the size before adding and appends whole paragraphs, so the note ends at 20,480 bytes or
  // over by less than one paragraph, and no reference is cut in half.
  while (note.size() < 20 * 1024) {
    note.append(PARAGRAPHS[i % std::size(PARAGRAPHS)]);
    ++i;
  }
  return note;
}

// Worst case for the finder: nothing but references and reference-like numbers.
std::string make_dense_note() {
  constexpr std::string_view LINES[] = {
      "See John 3:16 and Romans 8:28. ", "(Ps 23:1) The LORD; ", "Genesis 1 and 2, ",
      "First John 1:9, then 2 Peter 3:9! ", "ratio 2:1 at 7:30 in 5:13-16; ", "Matthew 5:3-12, ",
  };
  std::string note;
  std::size_t i = 0;
  // Same floor of 20,480 bytes as make_note; the six short lines just go round many more times.
  while (note.size() < 20 * 1024) {
    note.append(LINES[i % std::size(LINES)]);
    ++i;
  }
  return note;
}

// The note is only borrowed: the string made in the caller's argument lives until this call
// returns, which covers the whole loop.
void run_find_all(benchmark::State& state, const std::string& note) {
  std::size_t found = 0;
  for (auto _ : state) {
    auto hits = reference::find_all(note);
    // Overwritten, not summed: each iteration searches the same note, so the last count stands for
    // all of them.
    found = hits.size();
    benchmark::DoNotOptimize(hits);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * note.size()));
  state.counters["found"] = static_cast<double>(found);
}

void BM_ReferenceFindAll(benchmark::State& state) { run_find_all(state, make_note()); }
BENCHMARK(BM_ReferenceFindAll)->Unit(benchmark::kMicrosecond);

void BM_ReferenceFindAllDense(benchmark::State& state) { run_find_all(state, make_dense_note()); }
BENCHMARK(BM_ReferenceFindAllDense)->Unit(benchmark::kMicrosecond);

// The palette's reference rows for a pasted text of 4,000 words.
void BM_ReferenceSuggestPaste(benchmark::State& state) {
  std::string text;
  // Seven words make one round: i = 0 gives john, 1 gives 3, and 2 to 6 give five fillers. The
  // last i is 3999, and 3999 % 7 is 2, so the text ends in a filler.
  for (int i = 0; i < 4000; ++i) text += i % 7 == 0 ? "john " : i % 7 == 1 ? "3 " : "word ";
  // Drops the space after the last word, which leaves 18,283 bytes.
  text.resize(text.size() - 1);
  for (auto _ : state) {
    auto found = reference::suggest(text, 8);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_ReferenceSuggestPaste)->Unit(benchmark::kMillisecond);

}  // namespace
