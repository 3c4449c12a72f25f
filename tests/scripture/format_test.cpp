#include "core/scripture/format.h"

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_frameHeaderSize, to find the blocks of a frame
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/scripture/builder.h"
#include "core/scripture/bundled.h"
#include "core/scripture/chapter_decode.h"
#include "tests/support/hostile_inputs.h"

namespace tolvane::format {
namespace {

using model::MarkKind;
using model::Style;
using Bytes = std::vector<std::uint8_t>;

constexpr books::BookId GENESIS{0};
constexpr books::BookId PSALMS{18};

model::TranslationMeta sample_meta() {
  model::TranslationMeta m;
  m.id = "smp";
  m.abbrev = "SMP";
  m.name = "Sample";
  m.language = "en";
  m.license = "PD";
  m.copyright = "none";
  m.source = "tests";
  m.origin = model::Origin{model::Origin::Imported{"usfm", "smp.zip"}};
  return m;
}

// Fed out of order on purpose: the file must come out tight anyway. Row 0
// ends right before row 1's two-byte "É"; the heading payload starts with "É".
model::Translation sample() {
  model::TranslationBuilder b(sample_meta());
  b.begin_book(PSALMS);
  b.begin_chapter(3);
  b.heading(MarkKind::Title, 0, "A Psalm of David");
  b.begin_verse(1, 1);
  b.push_style(Style::DivineName);
  b.text("LORD");
  b.pop_style(Style::DivineName);
  b.text(", how are they increased");
  b.mark(MarkKind::Poetry, 2);
  b.push_style(Style::Selah);
  b.text("Selah");
  b.pop_style(Style::Selah);
  b.begin_book(GENESIS);
  b.begin_chapter(1);
  b.begin_verse(2, 2);
  b.push_style(Style::Italic);
  b.text("\u00C9 and");
  b.pop_style(Style::Italic);
  b.text(" the earth");
  b.heading(MarkKind::Heading, 1, "\u00C9den");
  b.begin_verse(1, 1);
  b.push_style(Style::Added);
  b.text("In the beginning");
  b.pop_style(Style::Added);
  b.begin_verse(4, 6);
  b.text("ranged");
  return std::move(b).finish();
}

Bytes must_encode(const model::Translation& t, int level = 3) {
  auto bytes = encode(t, level);
  EXPECT_TRUE(bytes.has_value()) << bytes.error().full();
  return bytes ? *bytes : Bytes{};
}

Bytes compress(const Bytes& body) {
  Bytes out(ZSTD_compressBound(body.size()));
  out.resize(ZSTD_compress(out.data(), out.size(), body.data(), body.size(), 1));
  return out;
}

std::uint32_t get32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void put16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// A file taken apart: header length and the decompressed body with the
// offsets of its tables.
struct File {
  std::uint32_t h = 0;
  Bytes prefix;  // magic .. header
  Bytes body;
  std::size_t text = 0, extra = 0, counts = 0;
  std::uint32_t t = 0, e = 0, v = 0, m = 0, s = 0;
  std::size_t numbers = 0, ends = 0, lens = 0, mark_counts = 0, span_counts = 0;
  std::size_t offsets = 0, kinds = 0, levels = 0, payload_starts = 0, payload_lens = 0;
  std::size_t starts = 0, span_ends = 0, styles = 0;

  explicit File(const Bytes& file) {
    h = get32(file, 6);
    prefix.assign(file.begin(), file.begin() + 10 + h);
    auto raw = decompress_all(std::span(file).subspan(14 + h));
    body = *raw;
    std::size_t at = 0;
    t = get32(body, at), text = at + 4, at = text + t;
    e = get32(body, at), extra = at + 4, at = extra + e;
    counts = at, at += 1189 * 2;
    v = get32(body, at), at += 4;
    numbers = at, ends = at + v, lens = ends + v, mark_counts = lens + 2 * v, span_counts = mark_counts + 2 * v;
    at = span_counts + 2 * v;
    m = get32(body, at), at += 4;
    offsets = at, kinds = at + 2 * m, levels = kinds + m, payload_starts = levels + m, payload_lens = payload_starts + 4 * m;
    at = payload_lens + 4 * m;
    s = get32(body, at), at += 4;
    starts = at, span_ends = at + 2 * s, styles = span_ends + 2 * s;
  }

  // Reassembles with the body's own length unless one is given, as one
  // frame (as files were written before bodies were cut into frames).
  Bytes build(std::optional<std::uint32_t> length = std::nullopt) const { return build_frames({}, length); }

  // The body cut into frames of `piece` bytes (0: one frame), each given to
  // `patch` before it is appended.
  Bytes build_frames(std::size_t piece, std::optional<std::uint32_t> length = std::nullopt,
                     const std::function<void(std::size_t, Bytes&)>& patch = {}) const {
    Bytes out = prefix;
    out.resize(out.size() + 4);
    put32(out, prefix.size(), length.value_or(static_cast<std::uint32_t>(body.size())));
    if (piece == 0) piece = body.size();
    for (std::size_t at = 0, i = 0; at < body.size(); at += piece, ++i) {
      Bytes z = compress(Bytes(body.begin() + at, body.begin() + std::min(body.size(), at + piece)));
      if (patch) patch(i, z);
      out.insert(out.end(), z.begin(), z.end());
    }
    return out;
  }
};

// Frames of the zstd stream that starts at `at`.
std::size_t frame_count(const Bytes& file, std::size_t at) {
  std::size_t n = 0;
  while (at < file.size()) {
    std::size_t size = ZSTD_findFrameCompressedSize(file.data() + at, file.size() - at);
    if (ZSTD_isError(size)) return 0;
    at += size, ++n;
  }
  return n;
}

// The frames of the zstd stream that starts at `at`: where each lies in
// the file and in the body, and whether it is a skippable one.
struct Piece {
  std::size_t file_at = 0, file_size = 0;
  std::size_t at = 0, size = 0;  // in the body
  bool skippable = false;
};

std::vector<Piece> frames_of(const Bytes& file, std::size_t at) {
  std::vector<Piece> out;
  std::size_t body = 0;
  while (at < file.size()) {
    const std::size_t size = ZSTD_findFrameCompressedSize(file.data() + at, file.size() - at);
    if (ZSTD_isError(size)) return {};
    const bool skippable = ZSTD_isSkippableFrame(file.data() + at, file.size() - at);
    const auto content = static_cast<std::size_t>(ZSTD_getFrameContentSize(file.data() + at, file.size() - at));
    out.push_back({at, size, body, skippable ? 0 : content, skippable});
    at += size;
    body += out.back().size;
  }
  return out;
}

// Offsets of the block headers of one zstd frame.
std::vector<std::size_t> block_headers(const Bytes& z) {
  std::vector<std::size_t> out;
  std::size_t at = ZSTD_frameHeaderSize(z.data(), z.size());
  for (bool last = false; !last && at + 3 <= z.size();) {
    out.push_back(at);
    const std::uint32_t h = z[at] | (z[at + 1] << 8) | (z[at + 2] << 16);
    last = (h & 1) != 0;
    at += 3 + (((h >> 1) & 3) == 1 ? 1 : h >> 3);  // an RLE block holds one byte
  }
  return out;
}

// The body as frames that end at `frame_ends` (body offsets, ascending, the
// last the body's end), each cut into blocks at the offsets of `block_ends`
// inside it; `patch` gets each frame's bytes before they are appended.
Bytes build_blocks(const File& f, const std::vector<std::size_t>& frame_ends, const std::vector<std::size_t>& block_ends,
                   const std::function<void(std::size_t, Bytes&)>& patch = {}) {
  Bytes out = f.prefix;
  out.resize(out.size() + 4);
  put32(out, f.prefix.size(), static_cast<std::uint32_t>(f.body.size()));
  std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> cctx(ZSTD_createCCtx(), &ZSTD_freeCCtx);
  std::size_t from = 0;
  for (std::size_t i = 0; i < frame_ends.size(); ++i) {
    const std::size_t to = frame_ends[i];
    ZSTD_CCtx_reset(cctx.get(), ZSTD_reset_session_only);
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, 1);
    ZSTD_CCtx_setPledgedSrcSize(cctx.get(), to - from);  // the size goes into the frame's header
    std::vector<std::size_t> cuts;
    for (std::size_t c : block_ends) {
      if (c > from && c < to) cuts.push_back(c);
    }
    cuts.push_back(to);
    Bytes z(ZSTD_compressBound(to - from) + 16 * cuts.size());
    ZSTD_outBuffer out_buf{z.data(), z.size(), 0};
    // A flush ends the block there.
    for (std::size_t k = 0, at = from; k < cuts.size(); at = cuts[k++]) {
      ZSTD_inBuffer in{f.body.data() + at, cuts[k] - at, 0};
      const ZSTD_EndDirective mode = k + 1 == cuts.size() ? ZSTD_e_end : ZSTD_e_flush;
      std::size_t left;
      do {
        left = ZSTD_compressStream2(cctx.get(), &out_buf, &in, mode);
        EXPECT_FALSE(ZSTD_isError(left)) << ZSTD_getErrorName(left);
      } while (!ZSTD_isError(left) && left != 0);
    }
    const std::size_t size = out_buf.pos;
    z.resize(size);
    if (patch) patch(i, z);
    out.insert(out.end(), z.begin(), z.end());
    from = to;
  }
  return out;
}

// A translation whose body takes several frames: Genesis with long verses.
model::Translation large() {
  model::TranslationBuilder b(sample_meta());
  b.begin_book(GENESIS);
  for (std::uint32_t c = 1; c <= 50; ++c) {
    b.begin_chapter(c);
    for (std::uint32_t v = 1; v <= 30; ++v) {
      if (v % 7 == 1) b.mark(MarkKind::Paragraph, 0);
      b.begin_verse(v, v);
      for (std::uint32_t w = 0; w < 60; ++w) b.text(fmt::format("w{}c{}v{} \u00E9 ", w, c, v));
      b.push_style(Style::Added);
      b.text("end");
      b.pop_style(Style::Added);
    }
  }
  return std::move(b).finish();
}

void expect_same(const model::Translation& a, const model::Translation& b) {
  EXPECT_EQ(a.meta, b.meta);
  EXPECT_EQ(a.extra, b.extra);
  EXPECT_EQ(a.chapter_starts, b.chapter_starts);
  ASSERT_EQ(a.verse_count(), b.verse_count());
  for (std::uint32_t i = 0; i < a.verse_count(); ++i) {
    auto x = *a.verse_view(i);
    auto y = *b.verse_view(i);
    EXPECT_EQ(x.text, y.text);
    EXPECT_EQ(x.chapter, y.chapter);
    EXPECT_EQ(x.number, y.number);
    EXPECT_EQ(x.number_end, y.number_end);
    EXPECT_TRUE(std::ranges::equal(x.marks, y.marks)) << "row " << i;
    EXPECT_TRUE(std::ranges::equal(x.spans, y.spans)) << "row " << i;
  }
}

TEST(TranslationFormat, RoundTripIsTight) {
  model::Translation t = sample();
  Bytes bytes = must_encode(t, 9);
  auto back = decode(bytes);
  ASSERT_TRUE(back.has_value()) << back.error().full();
  expect_same(t, *back);

  // Tight: rows tile the text and the tables in row order.
  std::uint32_t text = 0, marks = 0, spans = 0;
  for (const model::Verse& r : back->verses) {
    EXPECT_EQ(r.text_start, text);
    EXPECT_EQ(r.mark_start, marks);
    EXPECT_EQ(r.span_start, spans);
    text += r.text_len, marks += r.mark_count, spans += r.span_count;
  }
  EXPECT_EQ(text, back->text.size());
  EXPECT_EQ(marks, back->marks.size());
  EXPECT_EQ(spans, back->spans.size());
  EXPECT_EQ(back->text, "In the beginning\u00C9 and the earthrangedLORD, how are they increasedSelah");

  // Writing the decoded copy again gives the same bytes.
  EXPECT_EQ(must_encode(*back, 9), bytes);

  auto header = read_header(bytes);
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->meta, t.meta);
  EXPECT_EQ(header->end, 10 + File(bytes).h);
}

TEST(TranslationFormat, BodyLayout) {
  File f(must_encode(sample()));
  EXPECT_EQ(f.v, 4u);
  // The heading announced after Genesis 1:2 lands on 1:1, fed next.
  EXPECT_EQ(f.m, 3u);
  EXPECT_EQ(f.s, 4u);
  // First chapter has three rows, Psalm 3 (index 480) one.
  EXPECT_EQ(f.body[f.counts], 3);
  EXPECT_EQ(f.body[f.counts + 2 * 480], 1);
  // Row columns: numbers, then ends, then lengths.
  EXPECT_EQ(std::vector<int>(f.body.begin() + f.numbers, f.body.begin() + f.numbers + 4),
            (std::vector<int>{1, 2, 4, 1}));
  EXPECT_EQ(std::vector<int>(f.body.begin() + f.ends, f.body.begin() + f.ends + 4), (std::vector<int>{1, 2, 6, 1}));
  EXPECT_EQ(f.body[f.lens], 16);
  EXPECT_EQ(f.styles + f.s, f.body.size());
}

TEST(TranslationFormat, EmptyTranslation) {
  model::Translation empty = model::TranslationBuilder(sample_meta()).finish();
  Bytes bytes = must_encode(empty);
  File f(bytes);
  EXPECT_EQ(f.body.size(), 4u + 4 + 1189 * 2 + 4 + 4 + 4);
  EXPECT_TRUE(std::all_of(f.body.begin(), f.body.end(), [](std::uint8_t b) { return b == 0; }));
  auto back = decode(bytes);
  ASSERT_TRUE(back.has_value()) << back.error().full();
  EXPECT_EQ(back->verse_count(), 0u);
  EXPECT_EQ(back->chapter_starts[1189], 0u);
}

TEST(TranslationFormat, TrailingBodyBytesAreIgnored) {
  File f(must_encode(sample()));
  f.body.insert(f.body.end(), {1, 2, 3});
  auto back = decode(f.build());
  ASSERT_TRUE(back.has_value()) << back.error().full();
  expect_same(sample(), *back);
}

TEST(TranslationFormat, MarkAtTheVerseEndIsAccepted) {
  File f(must_encode(sample()));
  put16(f.body, f.offsets, 16);  // row 0 is 16 bytes long
  EXPECT_TRUE(decode(f.build()).has_value());
}

TEST(TranslationFormat, TooManyVersesInAChapter) {
  model::Translation t;
  t.verses.resize(65'536, model::Verse{0, 0, 0, 0, 0, 0, 1, 1});
  std::fill(t.chapter_starts.begin() + 1, t.chapter_starts.end(), 65'536u);
  auto bytes = encode(t, 1);
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(bytes.error().full(), "chapter with too many verses");
}

TEST(TranslationFormat, DecodeErrors) {
  const Bytes good = must_encode(sample());
  const File base(good);
  const std::uint32_t h = base.h;
  const std::size_t b_at = 10 + h;

  auto cut = [&](std::size_t n) { return Bytes(good.begin(), good.begin() + n); };
  auto patch_file = [&](std::function<void(Bytes&)> fn) {
    Bytes out = good;
    fn(out);
    return out;
  };
  auto patch_body = [&](std::function<void(File&)> fn) {
    File f = base;
    fn(f);
    return f.build();
  };

  struct Case {
    std::string name;
    Bytes file;
    std::string error;  // the whole error with its causes
    bool message_only = false;  // compare the outer message only
  };
  std::vector<Case> cases = {
      {"empty", cut(0), "truncated translation file"},
      {"cut in magic", cut(3), "truncated translation file"},
      {"cut in version", cut(5), "truncated translation file"},
      {"cut in header length", cut(9), "truncated translation file"},
      {"cut in header", cut(10 + h - 1), "truncated translation file"},
      {"cut before body length", cut(10 + h), "truncated translation file"},
      {"cut in body length", cut(13 + h), "truncated translation file"},
      {"no frame", cut(14 + h), "truncated translation file"},
      {"cut in frame", cut(good.size() - 1), "decompressed size mismatch"},
      {"version 2", patch_file([](Bytes& b) { b[4] = 2; }), "unsupported translation file version 2"},
      {"header not JSON", patch_file([](Bytes& b) { b[10] = 'x'; }), "translation metadata", true},
      {"header not metadata",
       patch_file([&](Bytes& b) {
         std::string json = R"({"id":"x"})";
         b.erase(b.begin() + 10, b.begin() + 10 + h);
         b.insert(b.begin() + 10, json.begin(), json.end());
         put32(b, 6, static_cast<std::uint32_t>(json.size()));
       }),
       "translation metadata: missing field `abbrev` at line 1 column 10"},
      {"body length too large", patch_file([&](Bytes& b) { put32(b, b_at, 0x1000'0000); }), "implausible body size"},
      {"frame garbage", patch_file([&](Bytes& b) { b[b_at + 4] ^= 0xFF; }), "Unknown frame descriptor"},
      {"text not UTF-8", patch_body([](File& f) { f.body[f.text] = 0xFF; }), "text is not UTF-8: invalid UTF-8 at byte 0"},
      {"extra not UTF-8", patch_body([](File& f) { f.body[f.extra + 1] = 0xC0; }), "extra is not UTF-8: invalid UTF-8 at byte 1"},
      {"text length past the body", patch_body([](File& f) { put32(f.body, 0, 0xFFFF'FFFF); }),
       "truncated translation file"},
      {"chapter count off", patch_body([](File& f) { f.body[f.counts] = 4; }), "verse count mismatch"},
      {"huge verse count, matching chapter counts",
       patch_body([](File& f) {
         put16(f.body, f.counts, 0xFFFF);
         put32(f.body, f.counts + 1189 * 2, 0xFFFF + 1);
       }),
       "truncated translation file"},
      {"text lengths do not add up", patch_body([](File& f) { f.body[f.lens] += 1; }), "text length mismatch"},
      {"row starts inside a character",
       patch_body([](File& f) {
         f.body[f.lens] += 1;
         f.body[f.lens + 2] -= 1;
       }),
       "corrupt verse offsets"},
      {"mark counts do not add up", patch_body([](File& f) { f.body[f.mark_counts] += 1; }), "mark count mismatch"},
      {"huge mark count, matching rows",
       patch_body([](File& f) {
         for (std::uint32_t i = 0; i < f.v; ++i) put16(f.body, f.mark_counts + 2 * i, 0xFFFF);
         put32(f.body, f.offsets - 4, f.v * 0xFFFF);
       }),
       "truncated translation file"},
      {"mark kind 10", patch_body([](File& f) { f.body[f.kinds] = 10; }), "unknown mark kind"},
      {"payload one byte past the end",
       patch_body([](File& f) {
         for (std::uint32_t i = 0; i < f.m; ++i)
           if (get32(f.body, f.payload_lens + 4 * i)) put32(f.body, f.payload_starts + 4 * i, f.e - get32(f.body, f.payload_lens + 4 * i) + 1);
       }),
       "mark payload out of range"},
      {"payload end wraps past 32 bits",
       patch_body([](File& f) {
         put32(f.body, f.payload_starts, 0xFFFF'FFFF);
         put32(f.body, f.payload_lens, 2);
       }),
       "mark payload out of range"},
      {"payload starts inside a character",
       patch_body([](File& f) {
         // The heading "Éden" is the second payload; step one byte into its É.
         for (std::uint32_t i = 0; i < f.m; ++i) {
           std::uint32_t start = get32(f.body, f.payload_starts + 4 * i);
           std::uint32_t len = get32(f.body, f.payload_lens + 4 * i);
           if (len && f.body[f.extra + start] == 0xC3) {
             put32(f.body, f.payload_starts + 4 * i, start + 1);
             put32(f.body, f.payload_lens + 4 * i, len - 1);
           }
         }
       }),
       "mark payload out of range"},
      {"span counts do not add up", patch_body([](File& f) { f.body[f.span_counts] += 1; }), "span count mismatch"},
      {"style 7", patch_body([](File& f) { f.body[f.styles] = 7; }), "unknown style"},
      {"mark past its verse", patch_body([](File& f) { put16(f.body, f.offsets, 17); }), "corrupt mark/span offsets"},
      {"span ends inside a character",
       patch_body([](File& f) {
         // Row 1 starts with "É"; its one span is the second.
         put16(f.body, f.span_ends + 2, 1);
       }),
       "corrupt mark/span offsets"},
      {"span ends before it starts", patch_body([](File& f) { put16(f.body, f.starts, 5); put16(f.body, f.span_ends, 4); }),
       "corrupt mark/span offsets"},
  };
  // Declared length one byte short of and past the real body.
  cases.push_back({"declared one byte short", base.build(static_cast<std::uint32_t>(base.body.size() - 1)),
                   "decompressed size mismatch"});
  cases.push_back({"declared one byte long", base.build(static_cast<std::uint32_t>(base.body.size() + 1)),
                   "decompressed size mismatch"});
  for (std::size_t i = 0; i < 4; ++i) {
    cases.push_back({"magic byte " + std::to_string(i), patch_file([i](Bytes& b) { b[i] ^= 0x20; }),
                     "not a tolvane translation file"});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = decode(c.file);
    ASSERT_FALSE(t.has_value());
    if (c.message_only) {
      EXPECT_EQ(t.error().message(), c.error);
      EXPECT_FALSE(t.error().causes().empty());
    } else {
      EXPECT_EQ(t.error().full(), c.error);
    }
  }
}

TEST(TranslationFormat, RowCountIsBoundedByTheCanon) {
  const Bytes prefix = File(must_encode(sample())).prefix;
  std::array<std::uint16_t, 1189> counts;
  counts.fill(255);
  auto full = decode(testing::empty_rows_file(prefix, counts));
  ASSERT_TRUE(full.has_value()) << full.error().full();
  EXPECT_EQ(full->verse_count(), 1189u * 255);

  counts[7] = 256;
  auto over = decode(testing::empty_rows_file(prefix, counts));
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().full(), "implausible row count");

  // A file of kilobytes declaring 33,553,920 empty rows.
  counts.fill(0);
  std::fill_n(counts.begin(), 512, 0xFFFF);
  Bytes huge = testing::empty_rows_file(prefix, counts);
  EXPECT_LT(huge.size(), 64u * 1024);
  auto refused = decode(huge);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().full(), "implausible row count");
}

TEST(TranslationFormat, ManyFramesDecodeLikeOne) {
  const model::Translation big = large();
  const Bytes written = must_encode(big, 1);
  const File f(written);
  ASSERT_GT(f.body.size(), 2 * FRAME_BODY);
  // The chapter index in front, then frames of at most FRAME_BODY bytes
  // that cut the text only where a chapter starts.
  const std::vector<Piece> pieces = frames_of(written, 14 + f.h);
  ASSERT_GT(pieces.size(), 3u);
  EXPECT_TRUE(pieces.front().skippable);
  std::vector<std::size_t> chapter_text;
  for (std::uint16_t c = 0; c < 50; ++c) chapter_text.push_back(f.text + big.verses[big.chapter_starts[c]].text_start);
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(pieces[i].skippable);
    EXPECT_GT(pieces[i].size, 0u);
    EXPECT_LE(pieces[i].size, FRAME_BODY);
    if (pieces[i].at > f.text && pieces[i].at < f.extra - 4) {
      EXPECT_NE(std::ranges::find(chapter_text, pieces[i].at), chapter_text.end()) << pieces[i].at;
    }
  }
  EXPECT_EQ(pieces.back().at + pieces.back().size, f.body.size());

  auto from_many = decode(written);
  ASSERT_TRUE(from_many.has_value()) << from_many.error().full();
  expect_same(big, *from_many);
  EXPECT_EQ(from_many->text, big.text);
  // A one-frame file, as written before, and frames cut at odd places.
  for (std::size_t piece : {std::size_t{0}, std::size_t{4093}, f.body.size() - 5}) {
    SCOPED_TRACE(piece);
    auto other = decode(f.build_frames(piece));
    ASSERT_TRUE(other.has_value()) << other.error().full();
    expect_same(*from_many, *other);
  }
  // A small body stays one frame.
  const Bytes small = must_encode(sample(), 9);
  EXPECT_EQ(frame_count(small, 14 + File(small).h), 1u);
}

// The chapter's rows of `part` are those of `whole`, and nothing else is.
void expect_chapter(const model::Translation& whole, const model::Translation& part, books::ChapterIdx c) {
  EXPECT_EQ(part.extra, whole.extra);
  EXPECT_EQ(part.meta, whole.meta);
  const model::VerseViews want = whole.verses_in(c), got = part.verses_in(c);
  ASSERT_EQ(got.size(), want.size());
  EXPECT_EQ(part.verse_count(), got.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].text, want[i].text);
    EXPECT_EQ(got[i].number, want[i].number);
    EXPECT_EQ(got[i].number_end, want[i].number_end);
    EXPECT_TRUE(std::ranges::equal(got[i].marks, want[i].marks)) << "row " << i;
    EXPECT_TRUE(std::ranges::equal(got[i].spans, want[i].spans)) << "row " << i;
  }
}

TEST(TranslationFormat, DecodeChapterReadsOneChapterOfManyFrames) {
  const File f(must_encode(large(), 1));
  // Small frames, so the text of most chapters lies in frames of its own.
  constexpr std::size_t PIECE = 8192;
  const Bytes file = f.build_frames(PIECE);
  auto decoded = decode(file);
  ASSERT_TRUE(decoded.has_value()) << decoded.error().full();
  const model::Translation& big = *decoded;
  const books::ChapterIdx first(0), middle(24), last(49), exodus(50), revelation(1188);
  for (books::ChapterIdx c : {first, middle, last, exodus, revelation}) {
    SCOPED_TRACE(c.value);
    auto part = decode_chapter(file, c);
    ASSERT_TRUE(part.has_value()) << part.error().full();
    expect_chapter(big, *part, c);
  }

  // A frame inside another chapter's text that does not decode is not
  // read; the whole decode (and a chapter that needs the frame) finds it.
  // The frame's one block claims to be stored raw: its size no longer
  // matches the frame's.
  const std::size_t middle_text = f.text + big.verses[big.chapter_starts[middle.value]].text_start;
  const std::size_t damaged = middle_text / PIECE + 1;
  const Bytes broken = f.build_frames(PIECE, std::nullopt, [&](std::size_t i, Bytes& z) {
    if (i == damaged) z[7] &= static_cast<std::uint8_t>(~0x06);
  });
  auto whole = decode(broken);
  ASSERT_FALSE(whole.has_value());
  auto other = decode_chapter(broken, last);
  ASSERT_TRUE(other.has_value()) << other.error().full();
  expect_chapter(big, *other, last);
  auto needing = decode_chapter(broken, middle);
  ASSERT_FALSE(needing.has_value());
  EXPECT_EQ(needing.error().full(), whole.error().full());

  // A body of one frame is decoded whole.
  auto one = decode_chapter(f.build(), middle);
  ASSERT_TRUE(one.has_value()) << one.error().full();
  EXPECT_EQ(one->verse_count(), big.verse_count());
  EXPECT_FALSE(decode_chapter(file, books::ChapterIdx(1189)).has_value());
}

TEST(TranslationFormat, DecodeChapterChecksWhatItReads) {
  const File base(must_encode(large(), 1));
  auto decoded = decode(base.build());
  ASSERT_TRUE(decoded.has_value()) << decoded.error().full();
  const model::Translation& big = *decoded;
  const books::ChapterIdx c(3);
  const std::uint32_t row = big.chapter_starts[c.value];
  const model::Verse& verse = big.verses[row];
  auto patched = [&](std::function<void(File&)> fn) {
    File f = base;
    fn(f);
    return f.build_frames(8192);
  };
  struct Case {
    std::string name;
    Bytes file;
    std::string error;
  };
  const Case cases[] = {
      {"a chapter count off", patched([](File& f) { put16(f.body, f.counts + 2 * 7, 31); }), "verse count mismatch"},
      {"a length of another chapter off", patched([](File& f) { put16(f.body, f.lens + 2 * 900, 3); }),
       "text length mismatch"},
      {"the chapter's text not UTF-8", patched([&](File& f) { f.body[f.text + verse.text_start + 2] = 0xFF; }),
       fmt::format("text is not UTF-8: invalid UTF-8 at byte {}", verse.text_start + 2)},
      {"the chapter's span of no style", patched([&](File& f) { f.body[f.styles + verse.span_start] = 7; }),
       "unknown style"},
      {"the chapter's mark of no kind", patched([&](File& f) { f.body[f.kinds + verse.mark_start] = 10; }),
       "unknown mark kind"},
      {"the chapter's span past its verse",
       patched([&](File& f) { put16(f.body, f.span_ends + 2 * verse.span_start, 0xFFF0); }),
       "corrupt mark/span offsets"},
      {"a mark count off", patched([](File& f) { put16(f.body, f.mark_counts + 2 * 1400, 5); }),
       "mark count mismatch"},
      {"the body cut before the spans", [&] {
         File f = base;
         f.body.resize(f.starts - 2);
         return f.build_frames(8192);
       }(),
       "truncated translation file"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto t = decode_chapter(k.file, c);
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error().full(), k.error);
  }
}

// The built-in files carry the chapter index and are cut at chapters, in
// small blocks, so a chapter's reads stop inside frames and go on there
// later.
TEST(TranslationFormat, DecodeChapterOfTheBuiltInFramesMatchesTheWholeDecode) {
  for (const char* id : {"kjv", "web"}) {
    SCOPED_TRACE(id);
    const auto bytes = bundled::translation_bytes(id);
    ASSERT_TRUE(bytes.has_value());
    auto whole = decode(*bytes);
    ASSERT_TRUE(whole.has_value()) << whole.error().full();
    const auto at = [](std::uint8_t book, std::uint8_t chapter) {
      return *books::ChapterIdx::make(books::BookId(book), chapter);
    };
    for (books::ChapterIdx c : {at(0, 1), at(18, 119), at(42, 3), at(44, 16), at(65, 22)}) {
      SCOPED_TRACE(c.value);
      auto part = decode_chapter(*bytes, c);
      ASSERT_TRUE(part.has_value()) << part.error().full();
      expect_chapter(*whole, *part, c);
    }
  }
}

// Several chapters read at once keep every row at its index in the whole
// translation, so a search's verse indices find their text; the rows of
// the chapters not asked for are there but empty.
TEST(TranslationFormat, DecodeChaptersKeepsRowsAtTheirIndices) {
  const File f(must_encode(large(), 1));
  const Bytes framed = f.build_frames(8192);
  const auto web = bundled::translation_bytes("web");
  ASSERT_TRUE(web.has_value());
  const auto at = [](std::uint8_t book, std::uint8_t chapter) {
    return *books::ChapterIdx::make(books::BookId(book), chapter);
  };
  struct Case {
    const char* name;
    std::span<const std::uint8_t> file;
    std::vector<books::ChapterIdx> chapters;
  };
  const Case cases[] = {
      {"small frames, out of order and twice", framed,
       {books::ChapterIdx(40), books::ChapterIdx(3), books::ChapterIdx(40), books::ChapterIdx(0)}},
      {"no chapter", framed, {}},
      {"built-in web, hits of a search", *web, {at(42, 4), at(23, 2), at(65, 22), at(42, 7), at(23, 17)}},
      {"built-in web, no chapter", *web, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto whole = decode(k.file);
    ASSERT_TRUE(whole.has_value()) << whole.error().full();
    auto part = decode_chapters(k.file, k.chapters);
    ASSERT_TRUE(part.has_value()) << part.error().full();
    EXPECT_EQ(part->chapter_starts, whole->chapter_starts);
    ASSERT_EQ(part->verse_count(), whole->verse_count());
    EXPECT_EQ(part->meta, whole->meta);
    std::size_t text = 0;
    for (std::uint16_t c = 0; c < 1189; ++c) {
      const bool asked = std::ranges::find(k.chapters, c, &books::ChapterIdx::value) != k.chapters.end();
      const model::VerseViews want = whole->verses_in(books::ChapterIdx(c)),
                              got = part->verses_in(books::ChapterIdx(c));
      for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(fmt::format("chapter {} row {}", c, i));
        if (!asked) {
          ASSERT_TRUE(got[i].text.empty() && got[i].marks.empty() && got[i].spans.empty());
          continue;
        }
        EXPECT_EQ(got[i].text, want[i].text);
        EXPECT_EQ(got[i].number, want[i].number);
        EXPECT_EQ(got[i].number_end, want[i].number_end);
        EXPECT_TRUE(std::ranges::equal(got[i].marks, want[i].marks));
        EXPECT_TRUE(std::ranges::equal(got[i].spans, want[i].spans));
        text += want[i].text.size();
      }
    }
    // Only the asked chapters' text is held.
    EXPECT_EQ(part->text.size(), text);
  }
  EXPECT_FALSE(decode_chapters(framed, std::vector{books::ChapterIdx(1189)}).has_value());
}

// A chapter is read block by block: reads stop after the block that holds
// their last byte and go on there later; a block after the chapter's last
// one is left alone, and the whole decode still finds it damaged.
TEST(TranslationFormat, DecodeChapterStopsAfterTheBlockItNeeds) {
  const File f(must_encode(large(), 1));
  auto decoded = decode(f.build());
  ASSERT_TRUE(decoded.has_value()) << decoded.error().full();
  const model::Translation& big = *decoded;
  // Where a chapter's text ends in the body.
  const auto text_end = [&](std::size_t c) {
    const model::Verse& row = big.verses[big.chapter_starts[c + 1] - 1];
    return f.text + row.text_start + row.text_len;
  };
  const std::size_t at_frame_end = 9, at_block_end = 20;
  // Frames of 96 KiB, and one ending with chapter 9's text; blocks of 5000
  // bytes, and one ending with chapter 20's text and one with the text.
  std::vector<std::size_t> frames, blocks{text_end(at_block_end), f.extra - 4};
  for (std::size_t at = 96 * 1024; at < f.body.size(); at += 96 * 1024) frames.push_back(at);
  frames.push_back(text_end(at_frame_end));
  for (std::size_t at = 5000; at < f.body.size(); at += 5000) blocks.push_back(at);
  for (std::vector<std::size_t>* cuts : {&frames, &blocks}) {
    std::ranges::sort(*cuts);
    cuts->erase(std::unique(cuts->begin(), cuts->end()), cuts->end());
  }
  frames.push_back(f.body.size());
  const Bytes file = build_blocks(f, frames, blocks);
  ASSERT_GT(frame_count(file, 14 + f.h), 3u);
  {
    auto whole = decode(file);
    ASSERT_TRUE(whole.has_value()) << whole.error().full();
    expect_same(big, *whole);
  }
  for (std::size_t c : {std::size_t{0}, at_frame_end, at_frame_end + 1, at_block_end, at_block_end + 1,
                        std::size_t{49}}) {
    SCOPED_TRACE(c);
    auto part = decode_chapter(file, books::ChapterIdx(static_cast<std::uint16_t>(c)));
    ASSERT_TRUE(part.has_value()) << part.error().full();
    expect_chapter(big, *part, books::ChapterIdx(static_cast<std::uint16_t>(c)));
  }

  // A first frame larger than half the body leaves room for one buffer:
  // the chapter's text is read after the row columns, in the other frame,
  // so both frames are decoded again. The cut splits a text length.
  const Bytes two = build_blocks(f, {f.lens + 7, f.body.size()}, blocks);
  for (std::size_t c : {std::size_t{0}, at_block_end, std::size_t{49}}) {
    SCOPED_TRACE(c);
    auto part = decode_chapter(two, books::ChapterIdx(static_cast<std::uint16_t>(c)));
    ASSERT_TRUE(part.has_value()) << part.error().full();
    expect_chapter(big, *part, books::ChapterIdx(static_cast<std::uint16_t>(c)));
  }

  // The block right after chapter 20's text is damaged.
  const std::size_t frame =
      static_cast<std::size_t>(std::ranges::upper_bound(frames, text_end(at_block_end)) - frames.begin());
  ASSERT_LT(frames[frame], f.extra);  // a frame of text only
  const std::size_t frame_start = frame == 0 ? 0 : frames[frame - 1];
  const std::size_t block =
      static_cast<std::size_t>(std::ranges::count_if(blocks, [&](std::size_t b) {
        return b > frame_start && b <= text_end(at_block_end);
      }));
  const Bytes broken = build_blocks(f, frames, blocks, [&](std::size_t i, Bytes& z) {
    if (i != frame) return;
    const std::vector<std::size_t> headers = block_headers(z);
    ASSERT_LT(block, headers.size());
    // Raw literals of 4095 bytes, more than the block holds; the headers
    // that give the frame's size stay as they are.
    const std::size_t at = headers[block];
    ASSERT_EQ((z[at] >> 1) & 3, 2) << "a compressed block";
    ASSERT_LT(z[at] >> 3 | z[at + 1] << 5 | z[at + 2] << 13, 4095);
    z[at + 3] = 0xF4;
    z[at + 4] = 0xFF;
  });
  auto whole = decode(broken);
  ASSERT_FALSE(whole.has_value());
  auto before = decode_chapter(broken, books::ChapterIdx(at_block_end));
  ASSERT_TRUE(before.has_value()) << before.error().full();
  expect_chapter(big, *before, books::ChapterIdx(at_block_end));
  auto after = decode_chapter(broken, books::ChapterIdx(at_block_end + 1));
  ASSERT_FALSE(after.has_value());
  EXPECT_EQ(after.error().full(), whole.error().full());
}

// The file with frame `p` made to fail: its first block, a compressed one,
// claims to be stored raw, so the frame gives other than it declares.
Bytes damaged(Bytes file, const Piece& p) {
  const Bytes z(file.begin() + static_cast<std::ptrdiff_t>(p.file_at),
                file.begin() + static_cast<std::ptrdiff_t>(p.file_at + p.file_size));
  const std::size_t at = p.file_at + block_headers(z).front();
  EXPECT_EQ((file[at] >> 1) & 3, 2) << "a compressed block";
  file[at] &= static_cast<std::uint8_t>(~0x06);
  return file;
}

// With the chapter index a chapter is read from its own frames: another
// chapter's text and the row lengths of chapters in another group may be
// damaged, and only the whole decode (or a read of those chapters) finds it.
TEST(TranslationFormat, DecodeChapterWithTheIndexReadsOnlyItsFrames) {
  const model::Translation big = large();
  const Bytes written = must_encode(big, 1);
  const File f(written);
  const std::vector<Piece> pieces = frames_of(written, 14 + f.h);
  const auto piece_at = [&](std::size_t body_at) {
    return *std::ranges::find_if(pieces, [&](const Piece& p) { return p.at <= body_at && body_at < p.at + p.size; });
  };
  // Rows come in groups of TABLE_ROWS or more: chapters 0..34 and 35..49.
  const Piece last_text = piece_at(f.text + big.verses[big.chapter_starts[49]].text_start);
  const Piece early_lengths = piece_at(f.lens + 2 * big.chapter_starts[2]);
  ASSERT_EQ(early_lengths.at + early_lengths.size, f.lens + 2 * big.chapter_starts[35]);
  const Bytes broken = damaged(damaged(written, last_text), early_lengths);
  auto whole = decode(broken);
  ASSERT_FALSE(whole.has_value());

  for (std::uint16_t c : {36, 40, 47}) {
    SCOPED_TRACE(c);
    auto part = decode_chapter(broken, books::ChapterIdx(c));
    ASSERT_TRUE(part.has_value()) << part.error().full();
    expect_chapter(big, *part, books::ChapterIdx(c));
  }
  const std::vector<books::ChapterIdx> both{books::ChapterIdx(44), books::ChapterIdx(38)};
  auto placed = decode_chapters(broken, both);
  ASSERT_TRUE(placed.has_value()) << placed.error().full();
  for (books::ChapterIdx c : both) {
    const model::VerseViews want = big.verses_in(c), got = placed->verses_in(c);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i].text, want[i].text);
      EXPECT_TRUE(std::ranges::equal(got[i].marks, want[i].marks) && std::ranges::equal(got[i].spans, want[i].spans));
    }
  }
  for (std::uint16_t c : {2, 49}) {
    SCOPED_TRACE(c);
    auto needing = decode_chapter(broken, books::ChapterIdx(c));
    ASSERT_FALSE(needing.has_value());
    EXPECT_EQ(needing.error().full(), whole.error().full());
  }
}

// The whole decode holds the index to what the rows add up to; a chapter
// read that finds an entry it uses off leaves the error to the whole decode.
TEST(TranslationFormat, ChapterIndexIsChecked) {
  const Bytes written = must_encode(large(), 1);
  const std::size_t at = 14 + File(written).h;
  ASSERT_EQ(get32(written, at), 0x184D2A5Eu);  // skippable frame, variant 14
  constexpr std::size_t ENTRIES = 1190;
  ASSERT_EQ(get32(written, at + 4), 3 * 4 * ENTRIES);
  // Entry `entry` of column 0 (text), 1 (marks) or 2 (spans) moved by `delta`.
  const auto patched = [&](std::size_t column, std::size_t entry, int delta) {
    Bytes b = written;
    const std::size_t where = at + 8 + 4 * (column * ENTRIES + entry);
    put32(b, where, get32(b, where) + static_cast<std::uint32_t>(delta));
    return b;
  };
  struct Case {
    const char* name;
    Bytes file;
    std::uint16_t chapter;
  };
  const Case cases[] = {
      {"the chapter's text start", patched(0, 20, 1), 20},
      {"the next chapter's text start", patched(0, 21, -1), 20},
      {"the text total", patched(0, 1189, 1), 3},
      {"the chapter's mark start", patched(1, 7, -1), 7},
      {"the span total", patched(2, 1189, 2), 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto whole = decode(k.file);
    ASSERT_FALSE(whole.has_value());
    EXPECT_EQ(whole.error().full(), "corrupt chapter index");
    auto part = decode_chapter(k.file, books::ChapterIdx(k.chapter));
    ASSERT_FALSE(part.has_value());
    EXPECT_EQ(part.error().full(), "corrupt chapter index");
  }
}

// Skippable frames that are not the index are passed over, as zstd readers
// pass over any.
TEST(TranslationFormat, OtherSkippableFramesArePassedOver) {
  const model::Translation big = large();
  const File f(must_encode(big, 1));
  const Bytes plain = f.build_frames(8192);
  const Bytes others[] = {
      {0x50, 0x2A, 0x4D, 0x18, 4, 0, 0, 0, 1, 2, 3, 4},  // variant 0
      {0x5E, 0x2A, 0x4D, 0x18, 4, 0, 0, 0, 1, 2, 3, 4},  // the index's variant, another size
  };
  for (const Bytes& other : others) {
    Bytes file = plain;
    file.insert(file.begin() + 14 + f.h, other.begin(), other.end());
    auto whole = decode(file);
    ASSERT_TRUE(whole.has_value()) << whole.error().full();
    expect_same(big, *whole);
    auto part = decode_chapter(file, books::ChapterIdx(30));
    ASSERT_TRUE(part.has_value()) << part.error().full();
    expect_chapter(big, *part, books::ChapterIdx(30));
  }
}

TEST(TranslationFormat, HostileFramesFail) {
  const File base(must_encode(sample()));
  const std::uint32_t size = static_cast<std::uint32_t>(base.body.size());
  constexpr std::size_t PIECE = 500;  // single-segment frames: the size is two bytes at 5 (value - 256)
  ASSERT_GT(size, 4 * PIECE);
  auto declare = [](std::size_t frame, int delta) {
    return [frame, delta](std::size_t i, Bytes& z) {
      if (i == frame) put16(z, 5, static_cast<std::uint16_t>(PIECE - 256 + delta));
    };
  };
  const Bytes extra_frame = compress(Bytes(10, 'x'));
  struct Case {
    std::string name;
    Bytes file;
    std::string error;
  };
  const Case cases[] = {
      {"frames past the body length", base.build_frames(PIECE, size - 1), "decompressed size mismatch"},
      {"frames short of the body length", base.build_frames(PIECE, size + 1), "decompressed size mismatch"},
      {"a frame more than the body",
       [&] {
         Bytes b = base.build_frames(PIECE);
         b.insert(b.end(), extra_frame.begin(), extra_frame.end());
         return b;
       }(),
       "decompressed size mismatch"},
      {"a frame left out", base.build_frames(PIECE, size, [](std::size_t i, Bytes& z) { if (i == 1) z.clear(); }),
       "decompressed size mismatch"},
      {"last frame cut", [&] { Bytes b = base.build_frames(PIECE); b.pop_back(); return b; }(),
       "decompressed size mismatch"},
      // The declared sizes add up, but a frame holds more or less than it says.
      {"a frame expanding past its size", base.build_frames(PIECE, size - 1, declare(1, -1)), "Data corruption detected"},
      {"a frame ending before its size", base.build_frames(PIECE, size + 1, declare(2, +1)), "Data corruption detected"},
      {"a frame cut in the middle", base.build_frames(PIECE, size, [](std::size_t i, Bytes& z) { if (i == 2) z.pop_back(); }),
       "Data corruption detected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = decode(c.file);
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error().full(), c.error);
  }
}

TEST(TranslationFormat, ReadHeaderNeedsOnlyTheHeader) {
  Bytes bytes = must_encode(sample());
  std::size_t end = 10 + File(bytes).h;
  auto header = read_header(std::span(bytes).first(end));
  ASSERT_TRUE(header.has_value()) << header.error().full();
  EXPECT_EQ(header->end, end);
  EXPECT_EQ(header->meta.id, "smp");
  auto short_by_one = read_header(std::span(bytes).first(end - 1));
  ASSERT_FALSE(short_by_one.has_value());
  EXPECT_EQ(short_by_one.error().full(), "truncated translation file");
}

TEST(TranslationFormat, DecompressAllReadsConcatenatedFrames) {
  Bytes a{'a', 'b', 'c'};
  Bytes b(100'000, 'z');
  Bytes both = compress(a);
  Bytes second = compress(b);
  both.insert(both.end(), second.begin(), second.end());
  auto out = decompress_all(both);
  ASSERT_TRUE(out.has_value()) << out.error().full();
  Bytes expected = a;
  expected.insert(expected.end(), b.begin(), b.end());
  EXPECT_EQ(*out, expected);

  EXPECT_TRUE(decompress_all(Bytes{})->empty());
  EXPECT_FALSE(decompress_all(Bytes{1, 2, 3, 4, 5}).has_value());
  both.pop_back();
  EXPECT_FALSE(decompress_all(both).has_value());
}

}  // namespace
}  // namespace tolvane::format
