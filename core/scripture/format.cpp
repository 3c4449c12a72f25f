#include "core/scripture/format.h"
#include "core/scripture/chapter_decode.h"

#define ZSTD_STATIC_LINKING_ONLY  // the buffer-less decoder, which writes blocks in place
#include <zstd.h>
#include <zstd_errors.h>

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <variant>
#include <vector>

#include <fmt/format.h>

namespace tolvane::format {

namespace {

constexpr std::string_view MAGIC = "BIBL";
constexpr std::uint16_t VERSION = 1;
constexpr std::size_t CHAPTERS = model::CHAPTER_STARTS - 1;
constexpr std::size_t PREFIX = 10;  // magic, version, header length

constexpr const char* TRUNCATED = "truncated translation file";
// Rows the canon can hold: each chapter's verse numbers 1..=255 once.
constexpr std::uint64_t MAX_ROWS = CHAPTERS * 255;
constexpr const char* TOO_MANY_ROWS = "implausible row count";

// --- little-endian bytes ------------------------------------------------------

std::uint16_t load16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t load32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

void store16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void store32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Bounds-checked reads; every length is compared in 64 bits against what is
// left, so nothing is allocated for data that is not there.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size, std::size_t pos = 0) : data_(data), size_(size), pos_(pos) {}

  Result<const std::uint8_t*> take(std::uint64_t n) {
    if (n > size_ - pos_) return fail(TRUNCATED);
    const std::uint8_t* p = data_ + pos_;
    pos_ += static_cast<std::size_t>(n);
    return p;
  }
  Result<std::uint16_t> u16() { return load16(TRY(take(2))); }
  Result<std::uint32_t> u32() { return load32(TRY(take(4))); }
  std::size_t pos() const { return pos_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_;
};

class Writer {
 public:
  explicit Writer(std::uint8_t* p) : p_(p) {}
  void u32(std::uint32_t v) {
    store32(p_, v);
    p_ += 4;
  }
  void bytes(const void* src, std::size_t n) {
    if (n) std::memcpy(p_, src, n);
    p_ += n;
  }
  // Reserves `n` bytes for a column filled through the returned pointer.
  std::uint8_t* column(std::size_t n) {
    std::uint8_t* at = p_;
    p_ += n;
    return at;
  }
  std::uint8_t* at() const { return p_; }

 private:
  std::uint8_t* p_;
};

// --- the chapter index -----------------------------------------------------------

// A body of several frames is written behind a skippable zstd frame (which
// zstd readers pass over) that holds, for each chapter boundary 0..=1189,
// where in the text, the marks and the spans the chapter starts: the
// running sums that reading one chapter would otherwise add up over every
// row. Three columns of 32-bit values; the last entries are the totals.
constexpr std::uint32_t INDEX_MAGIC = 0x184D'2A5E;  // skippable frame, variant 14
constexpr std::size_t INDEX_ENTRIES = CHAPTERS + 1;
constexpr std::size_t INDEX_SIZE = 3 * 4 * INDEX_ENTRIES;
constexpr const char* CORRUPT_INDEX = "corrupt chapter index";
// Compressed bytes per block that the writer aims at in a body of several
// frames (zstd's target block size).
constexpr std::size_t BLOCK_TARGET = 4096;

class ChapterIndex {
 public:
  explicit ChapterIndex(const std::uint8_t* at) : at_(at) {}
  std::uint64_t text(std::size_t c) const { return load32(at_ + 4 * c); }
  std::uint64_t marks(std::size_t c) const { return load32(at_ + 4 * (INDEX_ENTRIES + c)); }
  std::uint64_t spans(std::size_t c) const { return load32(at_ + 4 * (2 * INDEX_ENTRIES + c)); }

 private:
  const std::uint8_t* at_;
};

// The index that opens a compressed body; none when its first frame is
// anything else (a skippable frame of another size is not ours either).
std::optional<ChapterIndex> find_index(std::span<const std::uint8_t> in) {
  if (in.size() < 8 + INDEX_SIZE || load32(in.data()) != INDEX_MAGIC || load32(in.data() + 4) != INDEX_SIZE) {
    return std::nullopt;
  }
  return ChapterIndex(in.data() + 8);
}

// A body that declares much is first inflated only as far as its row count
// when the text before it is short: a file of a few kilobytes that
// declares millions of empty rows then fails at once instead of after
// inflating a quarter of a gigabyte. Anything else is left to the full read.
constexpr std::uint32_t PEEK_ABOVE = 16u << 20;
constexpr std::size_t PEEK_BYTES = 64 * 1024;

Result<void> check_rows_early(std::span<const std::uint8_t> in_bytes, std::uint32_t body_len) {
  if (body_len <= PEEK_ABOVE) return {};
  std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> dctx(ZSTD_createDCtx(), &ZSTD_freeDCtx);
  if (!dctx) return {};
  auto start = std::make_unique_for_overwrite<std::uint8_t[]>(PEEK_BYTES);
  ZSTD_inBuffer in{in_bytes.data(), in_bytes.size(), 0};
  ZSTD_outBuffer out{start.get(), PEEK_BYTES, 0};
  while (out.pos < out.size && in.pos < in.size) {
    const std::size_t in_before = in.pos, out_before = out.pos;
    std::size_t r = ZSTD_decompressStream(dctx.get(), &out, &in);
    if (ZSTD_isError(r) || r == 0 || (in.pos == in_before && out.pos == out_before)) break;
  }
  Reader b(start.get(), out.pos);
  auto skip_text = [&b] {
    auto len = b.u32();
    return len && b.take(*len);
  };
  if (!skip_text() || !skip_text() || !b.take(CHAPTERS * 2)) return {};
  auto rows = b.u32();
  if (rows && *rows > MAX_ROWS) return fail(TOO_MANY_ROWS);
  return {};
}

// Offset of the first byte that is not part of valid UTF-8, or npos.
std::size_t first_invalid_utf8(const std::uint8_t* s, std::size_t n) {
  std::size_t i = 0;
  constexpr std::uint64_t HIGH = 0x8080808080808080ULL;
  while (i < n) {
    // Mostly ASCII: test 32 bytes, then 8, per step.
    if (n - i >= 32) {
      std::uint64_t w[4];
      std::memcpy(w, s + i, 32);
      if (((w[0] | w[1] | w[2] | w[3]) & HIGH) == 0) {
        i += 32;
        continue;
      }
    }
    if (n - i >= 8) {
      std::uint64_t w;
      std::memcpy(&w, s + i, 8);
      if ((w & HIGH) == 0) {
        i += 8;
        continue;
      }
    }
    std::uint8_t b = s[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    std::uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;  // overlong
      if (b == 0xED) hi = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;  // overlong
      if (b == 0xF4) hi = 0x8F;  // past U+10FFFF
    } else {
      return i;
    }
    if (n - i < len) return i;
    if (s[i + 1] < lo || s[i + 1] > hi) return i;
    for (std::size_t k = 2; k < len; ++k)
      if ((s[i + k] & 0xC0) != 0x80) return i;
    i += len;
  }
  return std::string_view::npos;
}

Result<void> check_utf8(const std::uint8_t* s, std::size_t n, const char* message) {
  std::size_t bad = first_invalid_utf8(s, n);
  if (bad == std::string_view::npos) return {};
  return fail(Error(fmt::format("invalid UTF-8 at byte {}", bad)).context(message));
}

// True at the end and before any byte that is not a continuation byte.
bool boundary(std::string_view s, std::uint64_t p) {
  return p >= s.size() || (static_cast<std::uint8_t>(s[p]) & 0xC0) != 0x80;
}

struct DCtxFree {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};
using DCtx = std::unique_ptr<ZSTD_DCtx, DCtxFree>;

// Runs work(0) .. work(count - 1) on up to `count` threads, this one
// included; each index runs once. A thread that cannot start leaves its
// share to the others.
template <class Work>
void parallel_for(std::size_t count, Work work) {
  const std::size_t threads = std::min<std::size_t>({count, std::max(1u, std::thread::hardware_concurrency()), 8});
  std::atomic<std::size_t> next{0};
  auto run = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < count;) work(i);
  };
  std::vector<std::thread> helpers;
  helpers.reserve(threads > 0 ? threads - 1 : 0);
  for (std::size_t k = 1; k < threads; ++k) {
    try {
      helpers.emplace_back(run);
    } catch (const std::system_error&) {
      break;
    }
  }
  run();
  for (std::thread& t : helpers) t.join();
}

// One standard frame of the body: where it lies in the input and where its
// output goes.
struct Frame {
  std::size_t in_at = 0, in_size = 0;
  std::size_t out_at = 0, out_size = 0;
};

// The frames of a well-formed body whose declared sizes add up to exactly
// `expected`; nothing for anything else (a damaged frame, an
// unknown size, sizes past `expected`, bytes after the last frame, more
// than MAX_FRAMES frames), which the streaming path then reads or reports.
// A skippable frame gives no bytes.
std::optional<std::vector<Frame>> plan_frames(std::span<const std::uint8_t> in, std::uint32_t expected) {
  std::vector<Frame> frames;
  std::size_t at = 0;
  std::uint64_t out = 0;
  while (at < in.size()) {
    if (frames.size() == MAX_FRAMES) return std::nullopt;
    const std::uint8_t* p = in.data() + at;
    const std::size_t left = in.size() - at;
    const std::size_t size = ZSTD_findFrameCompressedSize(p, left);
    if (ZSTD_isError(size)) return std::nullopt;
    const unsigned long long content = ZSTD_getFrameContentSize(p, left);
    if (content == ZSTD_CONTENTSIZE_UNKNOWN || content == ZSTD_CONTENTSIZE_ERROR) return std::nullopt;
    if (content > expected - out) return std::nullopt;
    frames.push_back({at, size, static_cast<std::size_t>(out), static_cast<std::size_t>(content)});
    at += size;
    out += content;
  }
  if (out != expected) return std::nullopt;
  return frames;
}

// Frames decoded side by side, each straight into its place; false when
// any frame does not give exactly its declared bytes.
bool decompress_frames(std::span<const std::uint8_t> in, const std::vector<Frame>& frames, std::uint8_t* out) {
  std::atomic<bool> ok{true};
  parallel_for(frames.size(), [&](std::size_t i) {
    if (!ok.load(std::memory_order_relaxed)) return;
    thread_local DCtx dctx(ZSTD_createDCtx());
    const Frame& f = frames[i];
    const std::size_t r =
        dctx ? ZSTD_decompressDCtx(dctx.get(), out + f.out_at, f.out_size, in.data() + f.in_at, f.in_size) : 0;
    if (!dctx || ZSTD_isError(r) || r != f.out_size) ok.store(false);
  });
  return ok.load();
}

// Streams the whole input into `out` (room for `expected` + 1 bytes): a
// stream that would produce more stops there instead of growing the buffer.
Result<void> decompress_stream(std::span<const std::uint8_t> in_bytes, std::uint32_t expected, std::uint8_t* data) {
  DCtx dctx(ZSTD_createDCtx());
  if (!dctx) return fail("zstd decompression context");
  ZSTD_inBuffer in{in_bytes.data(), in_bytes.size(), 0};
  ZSTD_outBuffer out{data, std::size_t{expected} + 1, 0};
  std::size_t r = 0;
  for (;;) {
    std::size_t in_before = in.pos, out_before = out.pos;
    r = ZSTD_decompressStream(dctx.get(), &out, &in);
    if (ZSTD_isError(r)) return fail(ZSTD_getErrorName(r));
    if (out.pos == out.size) break;  // more than declared
    if (in.pos == in.size) break;    // output not full: everything flushed
    if (in.pos == in_before && out.pos == out_before) break;
  }
  if (out.pos != expected) return fail("decompressed size mismatch");
  if (r != 0) return fail(TRUNCATED);  // the last frame stops short
  return {};
}

// The body in one buffer of `expected` + 1 bytes, allocated once, that
// later becomes the translation's text. A body of several frames is decoded
// in parallel; when that fails the stream is decoded again front to back,
// so every error is the one a single pass gives.
Result<std::string> decompress_body(std::span<const std::uint8_t> in_bytes, std::uint32_t expected) {
  if (in_bytes.empty()) return fail(TRUNCATED);
  std::string body;
  body.resize_and_overwrite(std::size_t{expected} + 1, [](char*, std::size_t n) { return n; });
  auto* data = reinterpret_cast<std::uint8_t*>(body.data());
  const auto frames = plan_frames(in_bytes, expected);
  if (!frames || !decompress_frames(in_bytes, *frames, data)) TRY(decompress_stream(in_bytes, expected, data));
  body.resize(expected);
  return body;
}

// The mark columns of a body, and the marks [first, end) of them read into
// `out`, each checked (kind, payload inside the payload text).
struct MarkColumns {
  const std::uint8_t *offsets, *kinds, *levels, *payload_starts, *payload_lens;
};

// The `m` marks' columns, in their stored order.
Result<MarkColumns> take_mark_columns(Reader& b, std::uint32_t m) {
  MarkColumns c{};
  c.offsets = TRY(b.take(std::uint64_t{m} * 2));
  c.kinds = TRY(b.take(m));
  c.levels = TRY(b.take(m));
  c.payload_starts = TRY(b.take(std::uint64_t{m} * 4));
  c.payload_lens = TRY(b.take(std::uint64_t{m} * 4));
  return c;
}

Result<void> read_marks(const MarkColumns& c, std::uint64_t first, std::uint64_t end, std::string_view extra,
                        std::vector<model::Mark>& out) {
  out.resize(end - first);
  for (std::uint64_t i = first; i < end; ++i) {
    model::Mark& mark = out[i - first];
    if (c.kinds[i] > model::MARK_KIND_MAX) return fail("unknown mark kind");
    mark.kind = static_cast<model::MarkKind>(c.kinds[i]);
    mark.level = c.levels[i];
    mark.offset = load16(c.offsets + 2 * i);
    mark.payload.start = load32(c.payload_starts + 4 * i);
    mark.payload.len = load32(c.payload_lens + 4 * i);
    std::uint64_t payload_end = std::uint64_t{mark.payload.start} + mark.payload.len;
    // A payload split inside a character would be invalid UTF-8 on its own.
    if (payload_end > extra.size() || !boundary(extra, mark.payload.start) || !boundary(extra, payload_end)) {
      return fail("mark payload out of range");
    }
  }
  return {};
}

// The same for spans (style).
struct SpanColumns {
  const std::uint8_t *starts, *ends, *styles;
};

Result<void> read_spans(const SpanColumns& c, std::uint64_t first, std::uint64_t end, std::vector<model::Span>& out) {
  out.resize(end - first);
  for (std::uint64_t i = first; i < end; ++i) {
    model::Span& span = out[i - first];
    if (c.styles[i] > model::STYLE_MAX) return fail("unknown style");
    span.style = static_cast<model::Style>(c.styles[i]);
    span.start = load16(c.starts + 2 * i);
    span.end = load16(c.ends + 2 * i);
  }
  return {};
}

// Every mark and span of the rows inside its verse and on character
// boundaries of `text`, which the rows' text starts count from.
Result<void> check_offsets(std::span<const model::Verse> rows, std::string_view text,
                           const std::vector<model::Mark>& marks, const std::vector<model::Span>& spans) {
  for (const model::Verse& row : rows) {
    auto inside = [&](std::uint16_t off) {
      return off <= row.text_len && boundary(text, std::uint64_t{row.text_start} + off);
    };
    for (std::uint32_t i = row.mark_start; i < row.mark_start + row.mark_count; ++i) {
      if (!inside(marks[i].offset)) return fail("corrupt mark/span offsets");
    }
    for (std::uint32_t i = row.span_start; i < row.span_start + row.span_count; ++i) {
      const model::Span& span = spans[i];
      if (span.start > span.end || !inside(span.start) || !inside(span.end)) return fail("corrupt mark/span offsets");
    }
  }
  return {};
}

// The text stays in the body's buffer: moved down over the length field,
// it becomes the translation's text without a copy to fresh memory.
Result<model::Translation> parse_body(std::string body, model::TranslationMeta meta,
                                      std::optional<ChapterIndex> index) {
  Reader b(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
  model::Translation t;

  std::uint32_t text_len = TRY(b.u32());
  const std::uint8_t* text = TRY(b.take(text_len));
  TRY(check_utf8(text, text_len, "text is not UTF-8"));
  std::uint32_t extra_len = TRY(b.u32());
  const std::uint8_t* extra = TRY(b.take(extra_len));
  TRY(check_utf8(extra, extra_len, "extra is not UTF-8"));
  const std::string_view text_view(reinterpret_cast<const char*>(text), text_len);
  t.extra.assign(reinterpret_cast<const char*>(extra), extra_len);

  const std::uint8_t* counts = TRY(b.take(CHAPTERS * 2));
  t.chapter_starts[0] = 0;
  std::uint64_t rows_total = 0;
  for (std::size_t c = 0; c < CHAPTERS; ++c) {
    rows_total += load16(counts + 2 * c);
    t.chapter_starts[c + 1] = static_cast<std::uint32_t>(rows_total);  // at most 1189 * 65535
  }
  std::uint32_t v = TRY(b.u32());
  if (v > MAX_ROWS) return fail(TOO_MANY_ROWS);
  if (v != rows_total) return fail("verse count mismatch");

  const std::uint8_t* numbers = TRY(b.take(v));
  const std::uint8_t* number_ends = TRY(b.take(v));
  const std::uint8_t* lens = TRY(b.take(std::uint64_t{v} * 2));
  const std::uint8_t* mark_counts = TRY(b.take(std::uint64_t{v} * 2));
  const std::uint8_t* span_counts = TRY(b.take(std::uint64_t{v} * 2));
  t.verses.resize(v);
  std::uint64_t text_sum = 0, mark_sum = 0, span_sum = 0;
  bool bad_start = false;
  for (std::uint32_t i = 0; i < v; ++i) {
    model::Verse& row = t.verses[i];
    row.number = numbers[i];
    row.number_end = number_ends[i];
    row.text_len = load16(lens + 2 * i);
    row.mark_count = load16(mark_counts + 2 * i);
    row.span_count = load16(span_counts + 2 * i);
    // Sums past 32 bits fail the checks below before any start is used.
    row.text_start = static_cast<std::uint32_t>(text_sum);
    row.mark_start = static_cast<std::uint32_t>(mark_sum);
    row.span_start = static_cast<std::uint32_t>(span_sum);
    if (text_sum < text_len && !boundary(text_view, text_sum)) bad_start = true;
    text_sum += row.text_len;
    mark_sum += row.mark_count;
    span_sum += row.span_count;
  }
  if (text_sum != text_len) return fail("text length mismatch");
  if (bad_start) return fail("corrupt verse offsets");

  std::uint32_t m = TRY(b.u32());
  if (m != mark_sum) return fail("mark count mismatch");
  TRY(read_marks(TRY(take_mark_columns(b, m)), 0, m, t.extra, t.marks));

  std::uint32_t s = TRY(b.u32());
  if (s != span_sum) return fail("span count mismatch");
  const std::uint8_t* starts = TRY(b.take(std::uint64_t{s} * 2));
  const std::uint8_t* ends = TRY(b.take(std::uint64_t{s} * 2));
  const std::uint8_t* styles = TRY(b.take(s));
  TRY(read_spans({starts, ends, styles}, 0, s, t.spans));
  TRY(check_offsets(t.verses, text_view, t.marks, t.spans));
  // A chapter read trusts the index for where its chapter lies: it must
  // say what the rows add up to.
  if (index) {
    for (std::size_t c = 0; c < INDEX_ENTRIES; ++c) {
      const std::uint32_t row = t.chapter_starts[c];
      const bool end = row == v;
      if (index->text(c) != (end ? text_sum : t.verses[row].text_start) ||
          index->marks(c) != (end ? mark_sum : t.verses[row].mark_start) ||
          index->spans(c) != (end ? span_sum : t.verses[row].span_start)) {
        return fail(CORRUPT_INDEX);
      }
    }
  }

  std::memmove(body.data(), text, text_len);
  body.resize(text_len);
  t.text = std::move(body);
  t.meta = std::move(meta);
  return t;
}

// The body of a file of several frames, decoded as reads need it. A frame
// is decoded block by block, only as far as the reads reach (its earlier
// output is the window for the next block), and a later read goes on from
// there. Reads copy out what they keep, so two frame-sized buffers serve
// all frames; a frame that loses its buffer is decoded again from its start
// when read again. In a short process a fresh page costs about as much as
// decoding it, and a page fault more: frames of the size this encoder
// writes get their buffers and their decoders in one mapping made with its
// pages; larger ones lie at the start of one allocation of the declared
// size, whose other pages are never touched.
class FramedBody {
 public:
  FramedBody(std::span<const std::uint8_t> in, std::vector<Frame> frames, std::uint32_t size)
      : in_(in), frames_(std::move(frames)), size_(size) {
    for (const Frame& f : frames_) slot_size_ = std::max(slot_size_, f.out_size);
    // Two when they fit (a frame is at most the body).
    slots_.resize(2 * slot_size_ <= std::size_t{size} + 1 ? 2 : 1);
    const auto round = [](std::size_t n) { return (n + 63) / 64 * 64; };
    const std::size_t buffer = round(slot_size_), decoder = round(ZSTD_estimateDCtxSize());
    if (slot_size_ <= FRAME_BODY) room_.map(slots_.size() * (buffer + decoder));
    if (room_.at) {
      for (std::size_t k = 0; k < slots_.size(); ++k) {
        slots_[k].data = room_.at + k * buffer;
        slots_[k].fixed = ZSTD_initStaticDCtx(room_.at + slots_.size() * buffer + k * decoder, decoder);
      }
      return;
    }
    data_ = std::make_unique_for_overwrite<std::uint8_t[]>(std::size_t{size} + 1);
    for (std::size_t k = 0; k < slots_.size(); ++k) slots_[k].data = data_.get() + k * slot_size_;
  }

  std::size_t size() const { return size_; }

  // Calls piece(bytes, n) on [at, at + n) of the body, clipped to it, one
  // frame's part after another; false when a frame fails or gives less
  // than it declares.
  template <class Piece>
  bool visit(std::uint64_t at, std::uint64_t n, Piece&& piece) {
    if (at >= size_ || n == 0) return true;
    const std::uint64_t end = std::min<std::uint64_t>(at + n, size_);
    for (std::size_t i = frame_of(at); i < frames_.size() && frames_[i].out_at < end; ++i) {
      const Frame& f = frames_[i];
      if (f.out_size == 0) continue;
      const std::size_t from = static_cast<std::size_t>(std::max<std::uint64_t>(at, f.out_at) - f.out_at);
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(end - f.out_at, f.out_size));
      const Slot* slot = decoded(i, want);
      if (!slot) return false;
      piece(slot->data + from, want - from);
    }
    return true;
  }

 private:
  // A buffer and the frame it holds the first `have` bytes of; `started`
  // while its context is inside the frame, `in_pos` bytes of input on.
  struct Slot {
    std::size_t frame = SIZE_MAX;
    std::size_t have = 0, in_pos = 0;
    bool started = false;
    std::uint8_t* data = nullptr;
    DCtx dctx;
    ZSTD_DCtx* fixed = nullptr;  // a decoder in the mapping, never freed
    std::uint64_t used = 0;
  };

  // Anonymous memory mapped with its pages; none when the mapping fails.
  struct Room {
    std::uint8_t* at = nullptr;
    std::size_t size = 0;
    void map(std::size_t n) {
      void* p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
      if (p == MAP_FAILED) return;
      at = static_cast<std::uint8_t*>(p);
      size = n;
    }
    Room() = default;
    Room(const Room&) = delete;
    Room& operator=(const Room&) = delete;
    ~Room() {
      if (at) ::munmap(at, size);
    }
  };

  std::size_t frame_of(std::uint64_t at) const {
    auto it = std::upper_bound(frames_.begin(), frames_.end(), at,
                               [](std::uint64_t pos, const Frame& f) { return pos < f.out_at; });
    return static_cast<std::size_t>(it - frames_.begin()) - 1;
  }

  // The slot of frame `i`, decoded at least `want` bytes far; null when
  // the frame fails.
  const Slot* decoded(std::size_t i, std::size_t want) {
    const Frame& f = frames_[i];
    Slot* slot = nullptr;
    for (Slot& s : slots_) {
      if (s.frame == i) slot = &s;
    }
    if (!slot) {
      // A frame read to its end goes first: reads go front to back, so it
      // is seldom read again, while a frame inside which reads stopped
      // (the first, for the text's length) often is.
      slot = &*std::ranges::min_element(
          slots_, [](const Slot& a, const Slot& b) { return std::tie(a.started, a.used) < std::tie(b.started, b.used); });
      slot->frame = i;
      slot->have = slot->in_pos = 0;
      slot->started = false;
    }
    slot->used = ++clock_;
    if (slot->have >= want) return slot;
    if (!slot->fixed && !slot->dctx) slot->dctx.reset(ZSTD_createDCtx());
    ZSTD_DCtx* dctx = slot->fixed ? slot->fixed : slot->dctx.get();
    if (!dctx) return fail_slot(*slot);
    if (!slot->started && want == f.out_size) {
      // Wanted whole: one call.
      const std::size_t r = ZSTD_decompressDCtx(dctx, slot->data, f.out_size, in_.data() + f.in_at, f.in_size);
      if (ZSTD_isError(r) || r != f.out_size) return fail_slot(*slot);
      slot->have = f.out_size;
      return slot;
    }
    if (!slot->started) {
      if (ZSTD_isError(ZSTD_decompressBegin(dctx))) return fail_slot(*slot);
      slot->started = true;
    }
    for (;;) {
      const std::size_t n = ZSTD_nextSrcSizeToDecompress(dctx);
      if (n == 0) break;  // the frame's end
      if (n > f.in_size - slot->in_pos) return fail_slot(*slot);
      const ZSTD_nextInputType_e type = ZSTD_nextInputType(dctx);
      const std::size_t r = ZSTD_decompressContinue(dctx, slot->data + slot->have, f.out_size - slot->have,
                                                    in_.data() + f.in_at + slot->in_pos, n);
      if (ZSTD_isError(r)) return fail_slot(*slot);
      slot->in_pos += n;
      slot->have += r;
      // Stop after the block that holds the last wanted byte; a frame's
      // last bytes are read to its end (a checksum, the end itself).
      const bool block = type == ZSTDnit_block || type == ZSTDnit_lastBlock;
      if (block && slot->have >= want && slot->have < f.out_size) return slot;
    }
    // The frame ends: it must have given exactly what it declares.
    slot->started = false;
    if (slot->have != f.out_size) return fail_slot(*slot);
    return slot;
  }

  static const Slot* fail_slot(Slot& slot) {
    slot.frame = SIZE_MAX;
    slot.started = false;
    return nullptr;
  }

  std::span<const std::uint8_t> in_;
  std::vector<Frame> frames_;
  std::size_t size_;
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t slot_size_ = 0;  // the largest frame
  // Declared before the slots, whose decoders may live in it.
  Room room_;
  std::vector<Slot> slots_;
  std::uint64_t clock_ = 0;
};

// The sum of `count` 16-bit values at `p`: a plain loop over locals, which
// the compiler vectorises.
std::uint64_t sum16(const std::uint8_t* p, std::size_t count) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += load16(p + 2 * i);
  return sum;
}

// What a chapter read leaves to the whole decode, which reports what is
// wrong: a frame that fails, or an index that disagrees with what is read.
struct WholeDecode {};

// Positions in a body of `size` bytes, checked as `Reader` checks them.
class Cursor {
 public:
  explicit Cursor(std::uint64_t size) : size_(size) {}
  Result<std::uint64_t> take(std::uint64_t n) {
    if (n > size_ - pos_) return fail(TRUNCATED);
    const std::uint64_t at = pos_;
    pos_ += n;
    return at;
  }

 private:
  std::uint64_t size_, pos_ = 0;
};

// The reads of `parse_body` for some chapters (ascending, each once), in
// the same order and with the same checks, over the parts of the body that
// those chapters use. `placed` keeps every row at its index in the whole
// translation (the other rows empty); else the rows are only the chapters'.
// With an index the rows of the other chapters are not added up: the
// chapters' own rows are checked against it, and the whole decode checks
// the rest.
Result<std::variant<model::Translation, WholeDecode>> parse_chapters(FramedBody& body,
                                                                     std::span<const books::ChapterIdx> chapters,
                                                                     bool placed, model::TranslationMeta meta,
                                                                     std::optional<ChapterIndex> index,
                                                                     std::vector<model::Verse> storage) {
  Cursor b(body.size());
  bool frames_ok = true;
  // [at, at + n) of the body copied to `out`.
  auto copy = [&](std::uint64_t at, std::uint64_t n, void* out) {
    auto* to = static_cast<std::uint8_t*>(out);
    frames_ok = frames_ok && body.visit(at, n, [&](const std::uint8_t* p, std::size_t len) {
                  std::memcpy(to, p, len);
                  to += len;
                });
  };
  auto u32 = [&]() -> Result<std::uint32_t> {
    std::uint8_t v[4] = {};
    copy(TRY(b.take(4)), 4, v);
    return load32(v);
  };
  // Half-open ranges of a column's items, ascending and apart.
  struct Range {
    std::uint64_t first = 0, end = 0;
  };
  // The ranges' items of a column of `width`-byte values at `at`, one
  // range after another.
  auto gather = [&](std::uint64_t at, std::uint64_t width, const std::vector<Range>& ranges) {
    std::uint64_t total = 0;
    for (const Range& r : ranges) total += r.end - r.first;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(total * width));
    std::uint8_t* to = out.data();
    for (const Range& r : ranges) {
      copy(at + r.first * width, (r.end - r.first) * width, to);
      to += (r.end - r.first) * width;
    }
    return out;
  };
  // The sum of the 16-bit values [first, end) of the column at `at`; a value
  // may be split between two frames.
  auto sum = [&](std::uint64_t at, std::uint64_t first, std::uint64_t end) {
    std::uint64_t total = 0;
    int low = -1;  // the first byte of a split value
    frames_ok = frames_ok && body.visit(at + 2 * first, 2 * (end - first), [&](const std::uint8_t* p, std::size_t n) {
                  if (low >= 0 && n > 0) {
                    total += static_cast<unsigned>(low) | (unsigned{p[0]} << 8);
                    low = -1;
                    ++p, --n;
                  }
                  total += sum16(p, n / 2);
                  if (n % 2 != 0) low = p[n - 1];
                });
    return total;
  };
  model::Translation t;
  t.verses = std::move(storage);
  t.verses.clear();

  const std::uint32_t text_len = TRY(u32());
  const std::uint64_t text = TRY(b.take(text_len));  // only the chapters' parts are read
  const std::uint32_t extra_len = TRY(u32());
  const std::uint64_t extra = TRY(b.take(extra_len));
  t.extra.resize(extra_len);
  copy(extra, extra_len, t.extra.data());
  if (!frames_ok) return WholeDecode{};
  TRY(check_utf8(reinterpret_cast<const std::uint8_t*>(t.extra.data()), extra_len, "extra is not UTF-8"));

  std::array<std::uint8_t, CHAPTERS * 2> counts{};
  copy(TRY(b.take(counts.size())), counts.size(), counts.data());
  std::array<std::uint64_t, CHAPTERS + 1> starts{};
  for (std::size_t c = 0; c < CHAPTERS; ++c) starts[c + 1] = starts[c] + load16(counts.data() + 2 * c);
  const std::uint64_t rows_total = starts[CHAPTERS];
  const std::uint32_t v = TRY(u32());
  if (!frames_ok) return WholeDecode{};
  if (v > MAX_ROWS) return fail(TOO_MANY_ROWS);
  if (v != rows_total) return fail("verse count mismatch");
  std::vector<Range> rows_of;  // the chapters' rows
  std::uint64_t kept_rows = 0;
  for (books::ChapterIdx c : chapters) {
    rows_of.push_back({starts[c.value], starts[c.value + 1]});
    kept_rows += starts[c.value + 1] - starts[c.value];
  }
  // Row r of the chapters is at index r of the result, or at its own.
  std::vector<std::uint32_t> row_at;
  row_at.reserve(static_cast<std::size_t>(kept_rows));
  for (const Range& r : rows_of) {
    for (std::uint64_t i = r.first; i < r.end; ++i) {
      row_at.push_back(static_cast<std::uint32_t>(placed ? i : row_at.size()));
    }
  }
  if (placed) {
    for (std::size_t c = 0; c <= CHAPTERS; ++c) t.chapter_starts[c] = static_cast<std::uint32_t>(starts[c]);
    // No chapter: the shape alone, the tables unread (a read of any
    // chapter checks them).
    if (chapters.empty()) {
      t.verses.resize(v);
      t.meta = std::move(meta);
      return t;
    }
  } else {
    std::size_t next = 0;
    std::uint32_t so_far = 0;
    for (std::size_t c = 0; c < CHAPTERS; ++c) {
      if (next < chapters.size() && chapters[next].value == c) so_far += static_cast<std::uint32_t>(starts[c + 1] - starts[c]), ++next;
      t.chapter_starts[c + 1] = so_far;
    }
  }

  const std::uint64_t numbers = TRY(b.take(v));
  const std::uint64_t number_ends = TRY(b.take(v));
  const std::uint64_t lens = TRY(b.take(std::uint64_t{v} * 2));
  const std::uint64_t mark_counts = TRY(b.take(std::uint64_t{v} * 2));
  const std::uint64_t span_counts = TRY(b.take(std::uint64_t{v} * 2));
  // Every row is summed (the totals are checked), the chapters' are kept;
  // the reads go front to back.
  const std::vector<std::uint8_t> row_numbers = gather(numbers, 1, rows_of);
  const std::vector<std::uint8_t> row_ends = gather(number_ends, 1, rows_of);
  // A 16-bit column: the chapters' values, the sum before each chapter and
  // the sum of all.
  struct Counts {
    std::vector<std::uint64_t> before;
    std::uint64_t total = 0;
    std::vector<std::uint8_t> kept;
  };
  // With an index those sums are its entries (`start` of a chapter).
  bool index_ok = true;
  auto counts16 = [&](std::uint64_t at, auto start) {
    Counts c;
    c.kept.resize(static_cast<std::size_t>(kept_rows * 2));
    std::uint64_t done = 0, so_far = 0, k = 0;
    for (std::size_t n = 0; n < rows_of.size(); ++n) {
      const Range& r = rows_of[n];
      so_far = index ? start(chapters[n].value) : so_far + sum(at, done, r.first);
      c.before.push_back(so_far);
      copy(at + 2 * r.first, 2 * (r.end - r.first), c.kept.data() + 2 * k);
      so_far += sum16(c.kept.data() + 2 * k, r.end - r.first);
      if (index && (so_far != start(chapters[n].value + 1) || so_far > start(CHAPTERS))) index_ok = false;
      k += r.end - r.first;
      done = r.end;
    }
    c.total = index ? start(CHAPTERS) : so_far + sum(at, done, v);
    return c;
  };
  const Counts row_lens = counts16(lens, [&](std::size_t c) { return index->text(c); }),
               row_marks = counts16(mark_counts, [&](std::size_t c) { return index->marks(c); }),
               row_spans = counts16(span_counts, [&](std::size_t c) { return index->spans(c); });
  if (!frames_ok || !index_ok) return WholeDecode{};
  if (row_lens.total != text_len) {
    if (index) return WholeDecode{};
    return fail("text length mismatch");
  }
  std::vector<Range> text_of, marks_of, spans_of;  // the chapters' items
  t.verses.resize(placed ? v : static_cast<std::size_t>(kept_rows));
  std::size_t k = 0;  // row of the chapters
  std::uint64_t text_end = 0, mark_end = 0, span_end = 0;
  for (std::size_t n = 0; n < rows_of.size(); ++n) {
    text_of.push_back({row_lens.before[n], row_lens.before[n]});
    marks_of.push_back({row_marks.before[n], row_marks.before[n]});
    spans_of.push_back({row_spans.before[n], row_spans.before[n]});
    for (std::uint64_t i = rows_of[n].first; i < rows_of[n].end; ++i, ++k) {
      model::Verse& row = t.verses[row_at[k]];
      row.number = row_numbers[k];
      row.number_end = row_ends[k];
      row.text_len = load16(row_lens.kept.data() + 2 * k);
      row.mark_count = load16(row_marks.kept.data() + 2 * k);
      row.span_count = load16(row_spans.kept.data() + 2 * k);
      row.text_start = static_cast<std::uint32_t>(text_end);
      row.mark_start = static_cast<std::uint32_t>(mark_end);
      row.span_start = static_cast<std::uint32_t>(span_end);
      text_end += row.text_len;
      mark_end += row.mark_count;
      span_end += row.span_count;
      text_of.back().end += row.text_len;
      marks_of.back().end += row.mark_count;
      spans_of.back().end += row.span_count;
    }
  }

  // The chapters' text: the row starts inside it are checked here, and
  // each chapter's first byte starts a row, so the pieces are whole
  // characters.
  t.text.resize(static_cast<std::size_t>(text_end));
  {
    std::size_t at = 0;
    for (const Range& r : text_of) {
      const std::size_t n = static_cast<std::size_t>(r.end - r.first);
      copy(text + r.first, n, t.text.data() + at);
      if (!frames_ok) return WholeDecode{};
      // Positions in errors count from the text's start, as the whole decode's do.
      if (const std::size_t bad = first_invalid_utf8(reinterpret_cast<const std::uint8_t*>(t.text.data()) + at, n);
          bad != std::string_view::npos) {
        return fail(Error(fmt::format("invalid UTF-8 at byte {}", r.first + bad)).context("text is not UTF-8"));
      }
      at += n;
    }
  }
  for (const model::Verse& row : t.verses) {
    if (row.text_start < t.text.size() && !boundary(t.text, row.text_start)) return fail("corrupt verse offsets");
  }

  const std::uint32_t m = TRY(u32());
  if (!frames_ok) return WholeDecode{};
  if (m != row_marks.total) {
    if (index) return WholeDecode{};
    return fail("mark count mismatch");
  }
  const std::uint64_t offsets = TRY(b.take(std::uint64_t{m} * 2)), kinds = TRY(b.take(m)), levels = TRY(b.take(m)),
                      payload_starts = TRY(b.take(std::uint64_t{m} * 4)),
                      payload_lens = TRY(b.take(std::uint64_t{m} * 4));
  const std::vector<std::uint8_t> mark_offsets = gather(offsets, 2, marks_of), mark_kinds = gather(kinds, 1, marks_of),
                                  mark_levels = gather(levels, 1, marks_of),
                                  mark_starts = gather(payload_starts, 4, marks_of),
                                  mark_lens = gather(payload_lens, 4, marks_of);
  if (!frames_ok) return WholeDecode{};
  TRY(read_marks({mark_offsets.data(), mark_kinds.data(), mark_levels.data(), mark_starts.data(), mark_lens.data()}, 0,
                 mark_end, t.extra, t.marks));

  const std::uint32_t s = TRY(u32());
  if (!frames_ok) return WholeDecode{};
  if (s != row_spans.total) {
    if (index) return WholeDecode{};
    return fail("span count mismatch");
  }
  const std::uint64_t starts16 = TRY(b.take(std::uint64_t{s} * 2)), ends = TRY(b.take(std::uint64_t{s} * 2)),
                      styles = TRY(b.take(s));
  const std::vector<std::uint8_t> span_starts = gather(starts16, 2, spans_of), span_ends = gather(ends, 2, spans_of),
                                  span_styles = gather(styles, 1, spans_of);
  if (!frames_ok) return WholeDecode{};
  TRY(read_spans({span_starts.data(), span_ends.data(), span_styles.data()}, 0, span_end, t.spans));
  TRY(check_offsets(t.verses, t.text, t.marks, t.spans));

  t.meta = std::move(meta);
  return t;
}

// For each chapter boundary 0..=1189, the rows before it and the sums of
// their text lengths, mark counts and span counts: what the index holds.
struct ChapterSums {
  std::vector<std::uint64_t> rows, text, marks, spans;
};

ChapterSums chapter_sums(const model::Translation& t) {
  ChapterSums s;
  for (auto* column : {&s.rows, &s.text, &s.marks, &s.spans}) column->assign(INDEX_ENTRIES, 0);
  std::size_t i = 0;
  for (std::size_t c = 0; c < CHAPTERS; ++c) {
    s.text[c + 1] = s.text[c], s.marks[c + 1] = s.marks[c], s.spans[c + 1] = s.spans[c];
    for (; i < std::min<std::size_t>(t.chapter_starts[c + 1], t.verses.size()); ++i) {
      s.text[c + 1] += t.verses[i].text_len;
      s.marks[c + 1] += t.verses[i].mark_count;
      s.spans[c + 1] += t.verses[i].span_count;
    }
    s.rows[c + 1] = i;
  }
  return s;
}

void write_index(const ChapterSums& sums, std::uint8_t* out) {
  for (const auto* column : {&sums.text, &sums.marks, &sums.spans}) {
    for (std::uint64_t v : *column) {
      store32(out, static_cast<std::uint32_t>(v));  // the body is at most MAX_BODY
      out += 4;
    }
  }
}

// Where the frames of a body of more than one frame end. The text length
// has a frame of its own; a text frame holds whole chapters, TEXT_FRAME
// bytes or more; every column of the tables is cut where a group of
// chapters of TABLE_ROWS rows or more ends; no frame is larger than
// FRAME_BODY. A chapter read then decodes little more than its chapter.
std::vector<std::uint64_t> frame_ends(const ChapterSums& sums, std::uint64_t extra_len, std::uint64_t body_size) {
  std::vector<std::uint64_t> cuts{4};
  for (std::size_t c = 1, from = 0; c < CHAPTERS; ++c) {
    if (sums.text[c] - sums.text[from] >= TEXT_FRAME) cuts.push_back(4 + sums.text[c]), from = c;
  }
  const std::uint64_t text_end = 4 + sums.text[CHAPTERS];
  cuts.push_back(text_end);
  // The chapters at which the tables' groups end.
  std::vector<std::size_t> groups;
  for (std::size_t c = 1, from = 0; c < CHAPTERS; ++c) {
    if (sums.rows[c] - sums.rows[from] >= TABLE_ROWS) groups.push_back(c), from = c;
  }
  groups.push_back(CHAPTERS);
  const auto columns = [&](std::uint64_t at, std::initializer_list<std::uint64_t> widths,
                           const std::vector<std::uint64_t>& first) {
    for (std::uint64_t width : widths) {
      for (std::size_t c : groups) cuts.push_back(at + width * first[c]);
      at += width * first[CHAPTERS];
    }
    return at;
  };
  std::uint64_t at = columns(text_end + 4 + extra_len + CHAPTERS * 2 + 4, {1, 1, 2, 2, 2}, sums.rows);
  at = columns(at + 4, {2, 1, 1, 4, 4}, sums.marks);
  columns(at + 4, {2, 2, 1}, sums.spans);

  std::ranges::sort(cuts);
  std::vector<std::uint64_t> ends;
  for (std::uint64_t cut : cuts) {
    cut = std::min(cut, body_size);
    for (std::uint64_t from = ends.empty() ? 0 : ends.back(); cut - from > FRAME_BODY; from += FRAME_BODY) {
      ends.push_back(from + FRAME_BODY);
    }
    if (cut > (ends.empty() ? 0 : ends.back())) ends.push_back(cut);
  }
  if (ends.empty() || ends.back() != body_size) ends.push_back(body_size);
  return ends;
}

}  // namespace

Result<std::vector<std::uint8_t>> encode(const model::Translation& t, int level) {
  const auto& rows = t.verses;
  std::uint64_t text_total = 0, mark_total = 0, span_total = 0;
  for (const model::Verse& r : rows) {
    text_total += r.text_len;
    mark_total += r.mark_count;
    span_total += r.span_count;
  }
  for (std::size_t c = 0; c < CHAPTERS; ++c) {
    if (t.chapter_starts[c + 1] - t.chapter_starts[c] > 0xFFFF) return fail("chapter with too many verses");
  }
  std::uint64_t v = rows.size();
  std::uint64_t body_size = 4 + text_total + 4 + t.extra.size() + CHAPTERS * 2 + 4 + v * 8 + 4 + mark_total * 12 + 4 +
                            span_total * 5;
  // Never write a file that decoding would refuse.
  if (body_size > MAX_BODY) return fail("implausible body size");

  auto body = std::make_unique_for_overwrite<std::uint8_t[]>(body_size);
  Writer w(body.get());
  w.u32(static_cast<std::uint32_t>(text_total));
  for (const model::Verse& r : rows) w.bytes(t.text.data() + r.text_start, r.text_len);
  w.u32(static_cast<std::uint32_t>(t.extra.size()));
  w.bytes(t.extra.data(), t.extra.size());

  std::uint8_t* counts = w.column(CHAPTERS * 2);
  for (std::size_t c = 0; c < CHAPTERS; ++c) {
    store16(counts + 2 * c, static_cast<std::uint16_t>(t.chapter_starts[c + 1] - t.chapter_starts[c]));
  }

  w.u32(static_cast<std::uint32_t>(v));
  std::uint8_t* numbers = w.column(v);
  std::uint8_t* number_ends = w.column(v);
  std::uint8_t* lens = w.column(v * 2);
  std::uint8_t* mark_counts = w.column(v * 2);
  std::uint8_t* span_counts = w.column(v * 2);
  for (std::size_t i = 0; i < v; ++i) {
    const model::Verse& r = rows[i];
    numbers[i] = r.number;
    number_ends[i] = r.number_end;
    store16(lens + 2 * i, r.text_len);
    store16(mark_counts + 2 * i, r.mark_count);
    store16(span_counts + 2 * i, r.span_count);
  }

  w.u32(static_cast<std::uint32_t>(mark_total));
  std::uint8_t* offsets = w.column(mark_total * 2);
  std::uint8_t* kinds = w.column(mark_total);
  std::uint8_t* levels = w.column(mark_total);
  std::uint8_t* payload_starts = w.column(mark_total * 4);
  std::uint8_t* payload_lens = w.column(mark_total * 4);
  std::size_t k = 0;
  for (const model::Verse& r : rows) {
    for (std::size_t i = r.mark_start; i < std::size_t{r.mark_start} + r.mark_count; ++i, ++k) {
      const model::Mark& m = t.marks[i];
      store16(offsets + 2 * k, m.offset);
      kinds[k] = static_cast<std::uint8_t>(m.kind);
      levels[k] = m.level;
      store32(payload_starts + 4 * k, m.payload.start);
      store32(payload_lens + 4 * k, m.payload.len);
    }
  }

  w.u32(static_cast<std::uint32_t>(span_total));
  std::uint8_t* starts = w.column(span_total * 2);
  std::uint8_t* ends = w.column(span_total * 2);
  std::uint8_t* styles = w.column(span_total);
  k = 0;
  for (const model::Verse& r : rows) {
    for (std::size_t i = r.span_start; i < std::size_t{r.span_start} + r.span_count; ++i, ++k) {
      const model::Span& s = t.spans[i];
      store16(starts + 2 * k, s.start);
      store16(ends + 2 * k, s.end);
      styles[k] = static_cast<std::uint8_t>(s.style);
    }
  }
  TOLVANE_ASSERT(w.at() == body.get() + body_size, "translation body size miscounted");

  std::string header = t.meta.to_json_text();
  if (header.size() > std::numeric_limits<std::uint32_t>::max()) return fail("translation metadata too long");
  const ChapterSums sums = chapter_sums(t);
  // Where each frame ends in the body.
  const std::vector<std::uint64_t> frame_at =
      body_size > FRAME_BODY ? frame_ends(sums, t.extra.size(), body_size) : std::vector<std::uint64_t>{body_size};
  // Compressed side by side, each into its own room, then closed up.
  std::vector<std::size_t> room(frame_at.size() + 1, 0);
  for (std::size_t i = 0; i < frame_at.size(); ++i) {
    room[i + 1] = room[i] + ZSTD_compressBound(static_cast<std::size_t>(frame_at[i] - (i ? frame_at[i - 1] : 0)));
  }
  auto packed = std::make_unique_for_overwrite<std::uint8_t[]>(room.back());
  std::vector<std::size_t> written(frame_at.size());
  parallel_for(frame_at.size(), [&](std::size_t i) {
    const std::size_t from = i ? static_cast<std::size_t>(frame_at[i - 1]) : 0;
    const std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> cctx(ZSTD_createCCtx(), &ZSTD_freeCCtx);
    if (!cctx) {
      written[i] = static_cast<std::size_t>(-ZSTD_error_memory_allocation);
      return;
    }
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level);
    // Small blocks: a read that needs the start of a frame stops soon after.
    if (frame_at.size() > 1) ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_targetCBlockSize, BLOCK_TARGET);
    written[i] = ZSTD_compress2(cctx.get(), packed.get() + room[i], room[i + 1] - room[i], body.get() + from,
                                static_cast<std::size_t>(frame_at[i]) - from);
  });
  std::size_t packed_size = 0;
  for (std::size_t n : written) {
    if (ZSTD_isError(n)) return fail(Error(ZSTD_getErrorName(n)).context("zstd compression"));
    packed_size += n;
  }
  const bool indexed = frame_at.size() > 1;
  std::size_t prefix = PREFIX + header.size() + 4;
  std::vector<std::uint8_t> out(prefix + (indexed ? 8 + INDEX_SIZE : 0) + packed_size);
  std::size_t at = prefix;
  if (indexed) {
    store32(out.data() + at, INDEX_MAGIC);
    store32(out.data() + at + 4, static_cast<std::uint32_t>(INDEX_SIZE));
    write_index(sums, out.data() + at + 8);
    at += 8 + INDEX_SIZE;
  }
  for (std::size_t i = 0; i < frame_at.size(); ++i) {
    std::memcpy(out.data() + at, packed.get() + room[i], written[i]);
    at += written[i];
  }

  std::memcpy(out.data(), MAGIC.data(), 4);
  store16(out.data() + 4, VERSION);
  store32(out.data() + 6, static_cast<std::uint32_t>(header.size()));
  std::memcpy(out.data() + PREFIX, header.data(), header.size());
  store32(out.data() + PREFIX + header.size(), static_cast<std::uint32_t>(body_size));
  return out;
}

Result<Header> read_header(std::span<const std::uint8_t> bytes) {
  Reader r(bytes.data(), bytes.size());
  const std::uint8_t* magic = TRY(r.take(4));
  if (std::memcmp(magic, MAGIC.data(), 4) != 0) return fail("not a tolvane translation file");
  std::uint16_t version = TRY(r.u16());
  if (version != VERSION) return fail("unsupported translation file version {}", version);
  std::uint32_t len = TRY(r.u32());
  const std::uint8_t* json = TRY(r.take(len));
  auto meta = model::TranslationMeta::parse(std::string_view(reinterpret_cast<const char*>(json), len));
  if (!meta) return fail(std::move(meta).error().context("translation metadata"));
  return Header{std::move(*meta), r.pos()};
}

Result<model::Translation> decode(std::span<const std::uint8_t> bytes) {
  Header header = TRY(read_header(bytes));
  Reader r(bytes.data(), bytes.size(), header.end);
  std::uint32_t body_len = TRY(r.u32());
  if (body_len > MAX_BODY) return fail("implausible body size");
  TRY(check_rows_early(bytes.subspan(r.pos()), body_len));
  std::string body = TRY(decompress_body(bytes.subspan(r.pos()), body_len));
  return parse_body(std::move(body), std::move(header.meta), find_index(bytes.subspan(r.pos())));
}

namespace {

// `parse_chapters` over the framed body of a file (wanted ascending, each
// once); the whole body decoded where its frames cannot help.
Result<model::Translation> decode_wanted(std::span<const std::uint8_t> bytes,
                                         std::span<const books::ChapterIdx> wanted, bool placed,
                                         std::vector<model::Verse> storage) {
  Header header = TRY(read_header(bytes));
  Reader r(bytes.data(), bytes.size(), header.end);
  const std::uint32_t body_len = TRY(r.u32());
  if (body_len > MAX_BODY) return fail("implausible body size");
  const std::span<const std::uint8_t> in = bytes.subspan(r.pos());
  auto frames = in.empty() ? std::nullopt : plan_frames(in, body_len);
  // One frame is the whole body: nothing to skip.
  if (!frames || frames->size() < 2) return decode(bytes);
  FramedBody body(in, std::move(*frames), body_len);
  auto parsed = TRY(parse_chapters(body, wanted, placed, std::move(header.meta), find_index(in), std::move(storage)));
  if (std::holds_alternative<WholeDecode>(parsed)) return decode(bytes);
  return std::get<model::Translation>(std::move(parsed));
}

}  // namespace

Result<model::Translation> decode_chapter(std::span<const std::uint8_t> bytes, books::ChapterIdx chapter) {
  if (chapter.value >= CHAPTERS) return fail("chapter index out of range");
  return decode_wanted(bytes, std::span(&chapter, 1), false, {});
}

Result<model::Translation> decode_chapters(std::span<const std::uint8_t> bytes,
                                           std::span<const books::ChapterIdx> chapters,
                                           std::vector<model::Verse> storage) {
  std::vector<books::ChapterIdx> wanted(chapters.begin(), chapters.end());
  for (books::ChapterIdx c : wanted) {
    if (c.value >= CHAPTERS) return fail("chapter index out of range");
  }
  std::ranges::sort(wanted, {}, &books::ChapterIdx::value);
  const auto [gone, last] = std::ranges::unique(wanted, {}, &books::ChapterIdx::value);
  wanted.erase(gone, last);
  return decode_wanted(bytes, wanted, true, std::move(storage));
}

Result<std::uint32_t> body_size(std::span<const std::uint8_t> bytes) {
  Header header = TRY(read_header(bytes));
  Reader r(bytes.data(), bytes.size(), header.end);
  const std::uint32_t body_len = TRY(r.u32());
  if (body_len > MAX_BODY) return fail("implausible body size");
  return body_len;
}

Result<std::vector<std::uint8_t>> decompress_all(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> out;
  if (bytes.empty()) return out;
  DCtx dctx(ZSTD_createDCtx());
  if (!dctx) return fail("zstd decompression context");
  unsigned long long hint = ZSTD_getFrameContentSize(bytes.data(), bytes.size());
  if (hint != ZSTD_CONTENTSIZE_UNKNOWN && hint != ZSTD_CONTENTSIZE_ERROR && hint <= (1ULL << 30)) {
    out.reserve(static_cast<std::size_t>(hint) + ZSTD_DStreamOutSize());
  }
  const std::size_t chunk = ZSTD_DStreamOutSize();
  ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
  std::size_t r = 0;
  for (;;) {
    std::size_t old = out.size();
    out.resize(old + chunk);
    ZSTD_outBuffer ob{out.data() + old, chunk, 0};
    r = ZSTD_decompressStream(dctx.get(), &ob, &in);
    out.resize(old + ob.pos);
    if (ZSTD_isError(r)) return fail(ZSTD_getErrorName(r));
    if (in.pos == in.size && ob.pos < ob.size) break;  // input used up, output flushed
  }
  if (r != 0) return fail(ZSTD_getErrorString(ZSTD_error_srcSize_wrong));
  return out;
}

}  // namespace tolvane::format
