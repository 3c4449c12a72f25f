// Decoding and encoding a whole-Bible translation file, and decoding one
// chapter of it.

#include <benchmark/benchmark.h>
#include <zstd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/scripture/builder.h"
#include "core/scripture/bundled.h"
#include "core/scripture/chapter_decode.h"
#include "core/scripture/format.h"

namespace tolvane {
namespace {

using model::MarkKind;
using model::Style;

// Deterministic stand-in for a Bible: every verse of the KJV grid, words
// drawn from a vocabulary of 2,000 so the text compresses about as well as
// real prose; paragraphs, poetry, headings and styled words at realistic rates.
model::Translation whole_bible() {
  // A xorshift generator with a fixed seed, so every run builds the same text and its figures can
  // be compared. The state must not be zero, or it would stay zero.
  std::uint64_t seed = 0x9E3779B97F4A7C15ULL;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  std::vector<std::string> vocabulary;
  const char* syllables[] = {"th", "an", "er", "lo", "rd", "go", "d", "sa", "id", "un", "to", "hi",
                             "m",  "is", "ra", "el", "ch", "il", "dr", "en", "of", "ki", "ng", "wa"};
  // Entries may repeat: about a third have a single syllable, and there are only 24 of those.
  for (int i = 0; i < 2000; ++i) {
    std::string w;
    int parts = 1 + static_cast<int>(next() % 3);
    for (int p = 0; p < parts; ++p) w += syllables[next() % std::size(syllables)];
    // Gives 55 of the 2,000 words a capital. The arithmetic holds because each syllable starts
    // with a lower-case ASCII letter: 't' becomes 'T'.
    if (i % 37 == 0) w[0] = static_cast<char>(w[0] - 'a' + 'A');
    vocabulary.push_back(std::move(w));
  }

  model::TranslationMeta meta;
  meta.id = "bench";
  meta.abbrev = "BEN";
  meta.name = "Benchmark Version";
  meta.language = "en";
  meta.license = "Public domain";
  meta.source = "generated";
  model::TranslationBuilder b(std::move(meta));
  // Counts through the whole Bible and isn't reset by chapter, so a paragraph starts at every
  // eighth verse wherever the chapters break.
  std::size_t verse_no = 0;
  for (std::uint8_t book = 0; book < 66; ++book) {
    b.begin_book(books::BookId(book));
    // Book numbers start at 0: 39 to 42 are Matthew to John, and 17 to 21 are Job to the Song of
    // Solomon.
    bool gospel = book >= 39 && book <= 42;
    bool poetic = book >= 17 && book <= 21;
    for (std::uint32_t ch = 1; ch <= books::BOOKS[book].chapters; ++ch) {
      b.begin_chapter(ch);
      auto idx = *books::ChapterIdx::make(books::BookId(book), static_cast<std::uint8_t>(ch));
      std::uint8_t verses = books::kjv_verse_count(idx);
      for (std::uint32_t v = 1; v <= verses; ++v, ++verse_no) {
        // Odd chapters open with a heading, placed before the paragraph mark and the verse itself.
        if (v == 1 && ch % 2 == 1) b.heading(MarkKind::Heading, 1, "The heading of this section");
        if (verse_no % 8 == 0) b.mark(MarkKind::Paragraph, 0);
        b.begin_verse(v, v);
        // From 22 to 37 words a verse.
        std::size_t words = 22 + next() % 16;
        for (std::size_t w = 0; w < words; ++w) {
          // The space goes in before any style is opened, so an added word's style covers the word
          // alone.
          if (w) b.text(" ");
          // The draws come from one sequence, and the tests below skip theirs when an earlier
          // condition fails. Reordering them changes all the text that follows, and with it the
          // sizes and timings.
          bool added = next() % 32 == 0;
          // In about half of the gospels' verses the style opens at the fourth word and stays open
          // to the verse's end, full stop included. An added word inside it is closed first, so
          // the two nest.
          bool jesus = gospel && w == 3 && next() % 2 == 0;
          if (jesus) b.push_style(Style::WordsOfJesus);
          if (added) b.push_style(Style::Added);
          if (poetic && w == words / 2 && next() % 2 == 0) b.mark(MarkKind::Poetry, 1);
          b.text(vocabulary[next() % vocabulary.size()]);
          if (added) b.pop_style(Style::Added);
        }
        b.text(".");
        b.pop_style(Style::WordsOfJesus);  // no-op when none is open
      }
    }
  }
  return std::move(b).finish();
}

// Built once, on first use, and shared by the decode and encode benchmarks.
const model::Translation& bible() {
  static const model::Translation t = whole_bible();
  return t;
}

// Encoded once at the same level that BM_FormatEncodeLevel9 times.
const std::vector<std::uint8_t>& bible_file() {
  static const std::vector<std::uint8_t> bytes = *format::encode(bible(), 9);
  return bytes;
}

// The file is made before the loop, so only decoding is timed. The counters describe the generated
// translation, not the decoded copy.
void BM_FormatDecode(benchmark::State& state) {
  const auto& bytes = bible_file();
  for (auto _ : state) {
    auto t = format::decode(bytes);
    if (!t) state.SkipWithError(t.error().full().c_str());
    benchmark::DoNotOptimize(t);
  }
  const model::Translation& t = bible();
  state.counters["rows"] = static_cast<double>(t.verse_count());
  state.counters["text_bytes"] = static_cast<double>(t.text.size());
  state.counters["marks"] = static_cast<double>(t.marks.size());
  state.counters["spans"] = static_cast<double>(t.spans.size());
  state.counters["file_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_FormatDecode)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// The built-in King James Version as it ships (frames cut at chapters and
// table groups, decoded side by side), and the same body as one frame, as
// files were written before.
const std::vector<std::uint8_t>& kjv_file() {
  // Copied into a vector so that both forms of the file go through decode_kjv as the same type.
  static const std::vector<std::uint8_t> bytes = [] {
    auto b = *bundled::translation_bytes("kjv");
    return std::vector<std::uint8_t>(b.begin(), b.end());
  }();
  return bytes;
}

const std::vector<std::uint8_t>& kjv_one_frame() {
  static const std::vector<std::uint8_t> bytes = [] {
    const auto& file = kjv_file();
    auto header = *format::read_header(file);
    // Everything up to four bytes past the header's end is carried over unchanged; only the body
    // after it is unpacked and compressed again.
    auto body = *format::decompress_all(std::span(file).subspan(header.end + 4));
    std::vector<std::uint8_t> out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(header.end + 4));
    std::vector<std::uint8_t> frame(ZSTD_compressBound(body.size()));
    // The buffer starts at the largest size zstd can need. The compression runs before the resize,
    // since it is its argument, so it sees the whole buffer, which then shrinks to the bytes
    // written.
    frame.resize(ZSTD_compress(frame.data(), frame.size(), body.data(), body.size(), 19));
    out.insert(out.end(), frame.begin(), frame.end());
    return out;
  }();
  return bytes;
}

// Both KJV benchmarks share this loop, so their times differ only by the layout of the bytes. The
// file is built while the argument is evaluated, before timing begins.
void decode_kjv(benchmark::State& state, const std::vector<std::uint8_t>& bytes) {
  for (auto _ : state) {
    auto t = format::decode(bytes);
    if (!t) state.SkipWithError(t.error().full().c_str());
    benchmark::DoNotOptimize(t);
  }
  state.counters["file_bytes"] = static_cast<double>(bytes.size());
}

void BM_FormatDecodeBuiltInKjv(benchmark::State& state) { decode_kjv(state, kjv_file()); }
BENCHMARK(BM_FormatDecodeBuiltInKjv)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_FormatDecodeKjvOneFrame(benchmark::State& state) { decode_kjv(state, kjv_one_frame()); }
BENCHMARK(BM_FormatDecodeKjvOneFrame)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// John 3 of the built-in KJV, as `read jn 3:16` decodes it: the frames of
// the row table and the chapter's, not the whole body.
void BM_FormatDecodeChapter(benchmark::State& state) {
  const auto& bytes = kjv_file();
  // Book 42 counts from 0, chapter 3 from 1.
  const books::ChapterIdx john3 = *books::ChapterIdx::make(books::BookId(42), 3);
  // Kept outside the loop because each decoded chapter is gone at the end of its iteration. A
  // failed decode sets it to 0.
  std::size_t rows = 0;
  for (auto _ : state) {
    auto t = format::decode_chapter(bytes, john3);
    if (!t) state.SkipWithError(t.error().full().c_str());
    rows = t ? t->verses_in(john3).size() : 0;
    benchmark::DoNotOptimize(t);
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_FormatDecodeChapter)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// Works from the translation in memory, so each iteration pays for the whole encoding, compression
// included.
void BM_FormatEncodeLevel9(benchmark::State& state) {
  const model::Translation& t = bible();
  for (auto _ : state) {
    auto bytes = format::encode(t, 9);
    if (!bytes) state.SkipWithError(bytes.error().full().c_str());
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_FormatEncodeLevel9)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace tolvane
