// The chapter cache: one shared layout per chapter, built once for the
// current layout key (everything but the chapter that a layout depends on)
// and kept until the key changes, the cache is invalidated or evicted, or a
// column that could not supply the chapter may now do so.

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/online/translation.h"
#include "core/secrets/store.h"

#include "app/reader/reader.h"

namespace tolvane::reader {
namespace {

// --- SipHash-1-3 -------------------------------------------------------------

constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// The hash state: siphash13() feeds the message in with compress(), one 8-byte word at a time,
// then runs three more rounds before joining the four words.
struct SipState {
  std::uint64_t v0 = 0x736f6d6570736575ull;  // keys 0: the constants alone
  std::uint64_t v1 = 0x646f72616e646f6dull;
  std::uint64_t v2 = 0x6c7967656e657261ull;
  std::uint64_t v3 = 0x7465646279746573ull;

  // Each line uses values the lines before it have just changed, so their order is part of the
  // hash. Additions wrap modulo 2^64, as unsigned arithmetic does.
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
  void compress(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

// Puts `n` bytes, at most 8, together lowest first whatever the machine's byte order: 01 02 gives
// 0x0201. With n = 0 nothing is read and the result is 0.
std::uint64_t read_le(const unsigned char* p, std::size_t n) {
  std::uint64_t m = 0;
  for (std::size_t i = 0; i < n; ++i) m |= std::uint64_t{p[i]} << (8 * i);
  return m;
}

// --- the key's bytes ---------------------------------------------------------------

void put_le(std::vector<unsigned char>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// 0xFF occurs in no valid UTF-8 text, so it can end one: the columns "a", "bc" and "ab", "c" give
// different bytes where plain joining would give the same.
void put_text(std::vector<unsigned char>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0xFF);
}

// --- columns -------------------------------------------------------------------------

struct ColumnContent {
  std::variant<library::SharedTranslation, std::string> content;
  // Set when a later attempt may give another answer; chapter_columns() then rebuilds the layout
  // once the generation has moved.
  bool transient = false;
};

// No page edits the keys: the message says how to store one in the keyring.
std::string needs_key(const library::Library& library, const std::string& id) {
  const library::SharedEntry entry = library.get(id);
  const auto* online = entry ? std::get_if<library::EntrySource::Online>(&entry->source.value) : nullptr;
  if (!online) return "This translation needs your API key in the desktop keyring.";
  const online::ProviderKind& kind = online->translation->config().provider;
  return fmt::format("This translation needs your API key in the desktop keyring: secret-tool store --label=\"{}\" "
                     "service {} account {}",
                     online::key_label(kind), secrets::service_name(), online::key_entry(kind));
}

// Turns the library's answer into something a column can show and marks whether it may change. A
// chapter the translation lacks is a settled answer, so its message is not transient; loading,
// failure and a wanted key are.
ColumnContent column_content(const library::Library* library, const std::string& id, books::ChapterIdx chapter) {
  if (library == nullptr) return {fmt::format("Couldn't load this chapter: translation {} is not installed", id), true};
  library::ChapterState state = library->chapter(id, chapter);
  // Handled ahead of the visit because the message needs `library` and `id`, which the local Visit
  // can't reach. Visit still has a NeedsKey overload because std::visit must accept every
  // alternative.
  if (std::holds_alternative<library::ChapterState::NeedsKey>(state.value)) return {needs_key(*library, id), true};
  struct Visit {
    ColumnContent operator()(library::ChapterState::Ready& r) const { return {std::move(r.translation), false}; }
    ColumnContent operator()(library::ChapterState::Loading&) const { return {std::string("Loading\u2026"), true}; }
    ColumnContent operator()(library::ChapterState::Failed& f) const {
      return {fmt::format("Couldn't load this chapter: {}", f.message), true};
    }
    ColumnContent operator()(library::ChapterState::NeedsKey&) const { return {std::string(), true}; }
    ColumnContent operator()(library::ChapterState::Missing&) const {
      return {std::string("This translation doesn't include this chapter."), false};
    }
  };
  return std::visit(Visit{}, state.value);
}

// The attribution line of an online column that supplies the chapter, with
// the provider's web address.
std::vector<layout::Notice> online_notices(const library::Entry& entry, const std::string& label) {
  const auto* online = std::get_if<library::EntrySource::Online>(&entry.source.value);
  if (!online) return {};
  // Picked by the index of the provider's variant alternative, so the order here must follow the
  // order of the alternatives, and a new provider needs its entry.
  static constexpr std::string_view LINKS[] = {"https://www.esv.org", "https://scripture.api.bible",
                                               "https://scripture.api.bible", "https://www.tyndale.com",
                                               "https://netbible.org"};
  const online::OnlineTranslation& t = *online->translation;
  return {layout::Notice{label, t.notice(), LINKS[t.config().provider.value.index()]}};
}

bool trace_startup() { return std::getenv("TOLVANE_TRACE_STARTUP") != nullptr; }

}  // namespace

// --- geometry ------------------------------------------------------------------------

Geometry geometry_with_width(float min_x, float max_x, std::size_t columns, float s, float width, float ppp) {
  const std::size_t n = std::max<std::size_t>(columns, 1);
  const float k = s / 20;
  const float gap = n >= 2 ? std::round(32 * k) : 0.0f;
  const float nf = static_cast<float>(n);
  Geometry g;
  g.width = width;
  g.gap = gap;
  g.total = nf * width + (nf - 1) * gap;
  const float scale = ppp > 0 ? ppp : 1.0f;
  // Centres the columns and snaps the left edge to a physical pixel: 84.3 at 2 pixels per point
  // becomes round(168.6) / 2 = 84.5. A scale that isn't positive counts as 1.
  g.left = std::round((min_x + max_x - g.total) / 2 * scale) / scale;
  if (n >= 2) g.left = std::max(g.left, min_x + 24 * k + 8);
  return g;
}

// Picks the column width from the room and the text size. For 1000 of room at size 20, two columns
// get (944 - 32) / 2 = 456, capped at 20 * 20 = 400; three get 880 / 3, floored to 293. One column
// takes s * measure, or less where the side margins of 80 to 96 leave less room.
Geometry column_geometry(float min_x, float max_x, std::size_t columns, float s, float measure, float ppp) {
  const std::size_t n = std::max<std::size_t>(columns, 1);
  const float w = max_x - min_x;
  float width;
  if (n == 1) {
    const float m = std::clamp(0.06f * w, 80.0f, 96.0f);
    width = std::floor(std::min(std::max(w - 2 * m, 200.0f), s * measure));
  } else {
    const float k = s / 20;
    const float gap = std::round(32 * k);
    const float available = std::max(w - 40 * k - 16, 200.0f);
    const float nf = static_cast<float>(n);
    width = std::floor(std::min((available - (nf - 1) * gap) / nf, 20 * s));
  }
  // Text sizes far outside the app's range must still leave a column to wrap in.
  width = std::max(width, 1.0f);
  return geometry_with_width(min_x, max_x, n, s, width, ppp);
}

// --- the layout key ------------------------------------------------------------------

std::uint64_t siphash13(std::span<const unsigned char> bytes) {
  SipState s;
  const std::size_t n = bytes.size();
  const std::size_t whole = n - n % 8;
  for (std::size_t i = 0; i < whole; i += 8) s.compress(read_le(bytes.data() + i, 8));
  // The last word holds the 0 to 7 bytes left over and, in its top byte, the length modulo 256.
  // With 13 bytes, five fill the low 40 bits and 13 sits in the top 8, so the two parts don't
  // overlap.
  s.compress((std::uint64_t{n & 0xFF} << 56) | read_le(bytes.data() + whole, n - whole));
  s.v2 ^= 0xFF;
  for (int i = 0; i < 3; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// Equal inputs give equal keys, and check_key() drops the cache on a changed one, so whatever a
// layout depends on besides its chapter must be put in here.
std::uint64_t layout_key(const ShowInput& input, float width) {
  std::vector<unsigned char> bytes;
  bytes.reserve(200);
  put_le(bytes, std::bit_cast<std::uint32_t>(width), 4);
  put_text(bytes, input.typography.to_json());
  put_le(bytes, input.theme, 8);
  bytes.push_back(input.dark ? 1 : 0);
  put_le(bytes, input.columns.size(), 8);
  for (const std::string& id : input.columns) put_text(bytes, id);
  const std::uint64_t k = siphash13(bytes);
  // 0 stands for "no key yet".
  return k == 0 ? 1 : k;
}

// --- building ------------------------------------------------------------------------

layout::SharedLayout build_layout(text::Fonts& fonts, std::span<const layout::Column> columns,
                                  const layout::LayoutInput& input, books::ChapterIdx chapter,
                                  std::span<const layout::Notice> notices) {
  layout::ChapterLayout built;
  // One column can show a translation or a message; a null translation drops through to
  // layout_parallel(), which also takes zero columns or several.
  if (columns.size() == 1) {
    const auto& content = columns[0].content;
    if (const auto* t = std::get_if<library::SharedTranslation>(&content); t && *t)
      built = layout::layout_chapter(fonts, input, **t, chapter);
    else if (const auto* message = std::get_if<std::string>(&content))
      built = layout::layout_message(fonts, input, chapter, *message);
    else
      built = layout::layout_parallel(fonts, input, columns, chapter);
  } else {
    built = layout::layout_parallel(fonts, input, columns, chapter);
  }
  layout::add_notices(fonts, input, built, notices, columns.size());
  return std::make_shared<const layout::ChapterLayout>(std::move(built));
}

// --- the cache -----------------------------------------------------------------------

void Reader::invalidate() { cache.clear(); }

void Reader::evict(books::ChapterIdx around) {
  std::erase_if(cache, [around](const auto& entry) {
    return std::abs(int{entry.first.value} - int{around.value}) > EVICT_DISTANCE;
  });
}

// Gives the width to lay out with in this frame. At text size 20, a panel starting to move from
// 600 to 630 still gets 600, as 30 is below 40 and the key with the old width still matches, so
// nothing else has changed. Later frames of the movement get the real width; a still frame resets
// the count.
float Reader::keep_width(const ShowInput& input, float width) {
  if (!input.animating) {
    animating_frames = 0;
    return width;
  }
  const bool first = animating_frames == 0;
  ++animating_frames;
  // The panel's first frame of movement keeps the layouts it would otherwise
  // throw away for a width that is about to change again.
  if (first && key != 0 && std::abs(width - key_width) < 2 * input.typography.size &&
      layout_key(input, key_width) == key)
    return key_width;
  return width;
}

// Must run before chapter_columns() looks anything up: the cache is indexed by chapter alone, so
// layouts made for an old key have to be cleared here.
void Reader::check_key(const ShowInput& input, float width) {
  const std::uint64_t k = layout_key(input, width);
  if (k == key) return;
  // The reading position is taken from the old layout while it still exists, before the clear
  // below. With a jump pending, `restore` is left as it is.
  if (key != 0 && !jump && !cache.empty()) {
    if (auto it = cache.find(top); it != cache.end() && it->second.layout)
      restore = restore_point(*it->second.layout, top, offset);
  }
  cache.clear();
  key = k;
  key_width = width;
}

bool Reader::would_fetch(const ShowInput& input, books::ChapterIdx chapter) {
  if (input.library == nullptr) return false;
  for (const std::string& id : input.columns) {
    const library::SharedEntry entry = input.library->get(id);
    const auto* online = entry ? std::get_if<library::EntrySource::Online>(&entry->source.value) : nullptr;
    if (online && !online->translation->holds(chapter)) return true;
  }
  return false;
}

layout::SharedLayout Reader::chapter_columns(text::Fonts& fonts, const ShowInput& input, const Geometry& geometry,
                                             books::ChapterIdx chapter) {
  // Read before the library is asked. If a chapter arrives while this runs, the entry carries the
  // older number: stored with 7, it is rebuilt once the counter shows 8. Read afterwards, the
  // entry could claim 8 and keep its loading message.
  const std::uint64_t g = input.generation ? input.generation->load(std::memory_order_acquire) : 0;
  if (auto it = cache.find(chapter); it != cache.end() && it->second.layout &&
                                     !(it->second.transient && it->second.generation != g))
    return it->second.layout;

  std::vector<layout::Column> columns;
  columns.reserve(input.columns.size());
  std::vector<layout::Notice> notices;
  bool transient = false;
  std::vector<library::SharedEntry> entries;
  entries.reserve(input.columns.size());
  for (const std::string& id : input.columns) {
    library::SharedEntry entry = input.library ? input.library->get(id) : nullptr;
    ColumnContent c = column_content(input.library, id, chapter);
    // One column that may change makes the whole layout transient, since all columns share it.
    transient = transient || c.transient;
    columns.push_back({entry ? entry->meta.abbrev : id, std::move(c.content)});
    entries.push_back(std::move(entry));
  }
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (!entries[i] || !entries[i]->source.is_online()) continue;
    if (!std::holds_alternative<library::SharedTranslation>(columns[i].content)) continue;
    for (layout::Notice& n : online_notices(*entries[i], columns[i].label)) notices.push_back(std::move(n));
  }

  ++layouts_built;
  const auto started = std::chrono::steady_clock::now();
  const layout::LayoutInput layout_input{input.typography, geometry.width, geometry.gap, 0, input.dark, input.theme};
  layout::SharedLayout built = build_layout(fonts, columns, layout_input, chapter, notices);
  if (frames < 3 && trace_startup()) {
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    fmt::print(stderr, "          layout {} took {:.2f} ms\n", chapter.display(), ms);
  }

  cache.insert_or_assign(chapter, Cached{transient, g, built});
  // Eviction centres on the reader's top chapter, not on this one, so the new entry may itself go;
  // `built` keeps the layout alive for the caller.
  if (cache.size() > CACHE_LIMIT) evict(top);
  return built;
}

}  // namespace tolvane::reader
