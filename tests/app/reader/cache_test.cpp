/*
 * Checks how the reader decides that a laid-out chapter can be used again. The inputs that shape a
 * layout are hashed into a key; check_key() empties the cache when that key changes and notes the
 * verse to return to, and keep_width() can hold the old width for one frame so that the key stays
 * the same. The early tests call these parts directly with hand-made layouts. The ChapterCache
 * tests build real ones through chapter_columns(), where a shared generation counter decides when
 * transient entries are built again, and eviction limits how many chapters are held.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/reader/reader.h"
#include "core/online/source.h"
#include "core/secrets/store.h"
#include "core/scripture/builder.h"
#include "tests/core/study/study_support.h"
#include "tests/support/ui_harness.h"
#include "tests/support/wait.h"

namespace tolvane::reader {
namespace {

constexpr books::BookId JOHN{42};
// Chapter indexes run on through the whole Bible from 0, not per book, which is why the eviction
// test can use bare numbers.
const books::ChapterIdx GENESIS_1(0);
const books::ChapterIdx JOHN_3 = *books::ChapterIdx::make(JOHN, 3);

// --- the hash and the key ---------------------------------------------------------

std::vector<unsigned char> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(LayoutKey, SipHashOneThreeMatchesTheReference) {
  // From an independent implementation checked against SipHash-2-4's
  // published vectors, then run with one compression and three finalisation
  // rounds and both keys 0.
  std::vector<unsigned char> counting(64), ones(9, 0xFF);
  for (int i = 0; i < 64; ++i) counting[i] = static_cast<unsigned char>(i);
  struct Case {
    std::vector<unsigned char> bytes;
    std::uint64_t hash;
  };
  // The lengths step around the 8-byte word: 0, 1, 7, 8, 28, 64 and 9 bytes, so the empty, partial
  // and full final words are all covered. The 0xFF bytes would expose a sign extension when bytes
  // are widened.
  const Case cases[] = {
      {{}, 0xd1fba762150c532cull},
      {bytes_of("a"), 0x407448d2b89b1813ull},
      {bytes_of("abcdefg"), 0x6db12aae9070f506ull},  // one short of a word
      {bytes_of("abcdefgh"), 0x3f7b849c0b8e35eaull},  // exactly one word
      {bytes_of("hello world, this is siphash"), 0x4b443bc085955f21ull},
      {counting, 0x75e05fd5bbc870c6ull},
      {ones, 0xe271c8ef95f59694ull},
  };
  for (const Case& c : cases) EXPECT_EQ(siphash13(c.bytes), c.hash) << c.bytes.size() << " bytes";
}

// The expected hashes are fixed numbers, so they also move when the typography's JSON gains a
// field or is spelled differently, not only when the hashing itself changes.
TEST(LayoutKey, HashesTheFieldsInTheirByteOrder) {
  // Width, typography JSON and 0xFF, theme (8 bytes), dark (1), the column
  // count (8) and each id with 0xFF, from the same reference.
  ShowInput in;
  in.theme = 2;
  in.dark = true;
  in.columns = {"kjv", "web"};
  EXPECT_EQ(layout_key(in, 640), 0x1f485ae25a2e167eull);
  // With no columns a count of 0 is hashed and no id follows it.
  ShowInput plain;
  EXPECT_EQ(layout_key(plain, 612), 0x693619819b261abeull);
}

// A new ShowInput field that affects line breaking or colours has to enter the key and gain a row
// here; otherwise the reader would go on showing layouts made with the old value. The rows marked
// false are inputs that must not throw finished layouts away.
TEST(LayoutKey, ChangesWithEverythingALayoutDependsOn) {
  ShowInput base;
  base.columns = {"kjv"};
  const std::uint64_t k = layout_key(base, 640);
  struct Case {
    const char* what;
    void (*change)(ShowInput&);
    bool changes;
  };
  const Case cases[] = {
      {"text size", [](ShowInput& i) { i.typography.size = 21; }, true},
      {"line height", [](ShowInput& i) { i.typography.line_height = 1.7f; }, true},
      {"reading mode", [](ShowInput& i) { i.typography.mode = app::ReadingMode::VersePerLine; }, true},
      {"red letters", [](ShowInput& i) { i.typography.red_letters = false; }, true},
      {"theme", [](ShowInput& i) { i.theme = 3; }, true},
      {"dark", [](ShowInput& i) { i.dark = true; }, true},
      {"another column", [](ShowInput& i) { i.columns.push_back("web"); }, true},
      {"another translation", [](ShowInput& i) { i.columns = {"web"}; }, true},
      // Ids are delimited: "ab" + "c" is not "a" + "bc".
      {"ids split differently", [](ShowInput& i) { i.columns = {"kj", "v"}; }, true},
      {"focus flag alone", [](ShowInput& i) { i.typography.focus = true; }, false},
      {"inset", [](ShowInput& i) { i.inset = 40; }, false},
      {"continuous", [](ShowInput& i) { i.continuous = true; }, false},
      {"animating", [](ShowInput& i) { i.animating = true; }, false},
  };
  for (const Case& c : cases) {
    // Each case edits a fresh copy, so a difference comes from that one change alone.
    ShowInput in = base;
    c.change(in);
    EXPECT_EQ(layout_key(in, 640) != k, c.changes) << c.what;
  }
  EXPECT_NE(layout_key(base, 641), k) << "width";
  ShowInput order = base;
  order.columns = {"kjv", "web"};
  ShowInput reversed = base;
  reversed.columns = {"web", "kjv"};
  EXPECT_NE(layout_key(order, 640), layout_key(reversed, 640)) << "column order";
}

// --- geometry ----------------------------------------------------------------------

TEST(ColumnGeometry, OneColumnAndParallelColumns) {
  // The expected values are left, width, gap and total. In the first row 20 × 32 gives a width of
  // 640, centred at (1200 − 640) / 2 = 280. With several columns the total includes the gaps: 400
  // + 32 + 400 = 832.
  struct Case {
    const char* what;
    float min_x, max_x;
    std::size_t columns;
    float s, measure, ppp;
    Geometry expected;
  };
  const Case cases[] = {
      // w 1200: margin 80, width min(1040, 640).
      {"one column at its measure", 0, 1200, 1, 20, 32, 1, {280, 640, 0, 640}},
      {"no columns count as one", 0, 1200, 0, 20, 32, 1, {280, 640, 0, 640}},
      {"measure in sizes", 0, 1200, 1, 18, 30, 1, {330, 540, 0, 540}},
      // w 800: margin 0.06 × 800 = 48 → 80; 640.
      {"margins eat into a narrow window", 100, 900, 1, 20, 40, 1, {180, 640, 0, 640}},
      {"a tiny window still gets 200 points", 0, 300, 1, 20, 32, 1, {50, 200, 0, 200}},
      // Snapped to whole pixels at 2 pixels a point: (1000.6 − 640) / 2 = 180.3 → 180.5.
      {"left edge on a pixel", 0.3f, 1000.3f, 1, 20, 32, 2, {180.5f, 640, 0, 640}},
      // Available 1200 − 40 − 16 = 1144; (1144 − 32) / 2 = 556, at most 20 s.
      {"two columns at most 20 sizes wide", 0, 1200, 2, 20, 32, 1, {184, 400, 32, 832}},
      // Available 944; (944 − 64) / 3 = 293.3 → 293; total 943, centred at
      // 28.5 but at least 24 + 8 from the left.
      {"three columns, whole points", 0, 1000, 3, 20, 32, 1, {32, 293, 32, 943}},
      // Available max(244, 200); (244 − 32) / 2 = 106.
      {"parallel in a tiny window", 0, 300, 2, 20, 32, 1, {32, 106, 32, 244}},
      // s 30: k 1.5, gap 48, available 1200 − 60 − 16 = 1124, (1124 − 48) / 2 =
      // 538; centred at 38, at least 36 + 8 from the left.
      {"parallel scales with the size", 0, 1200, 2, 30, 32, 1, {44, 538, 48, 1124}},
      // At 2 pixels a point: (1000.6 − 832) / 2 = 84.3 → 84.5.
      {"parallel left edge on a pixel", 0.3f, 1000.3f, 2, 20, 32, 2, {84.5f, 400, 32, 832}},
  };
  for (const Case& c : cases) {
    const Geometry g = column_geometry(c.min_x, c.max_x, c.columns, c.s, c.measure, c.ppp);
    EXPECT_FLOAT_EQ(g.left, c.expected.left) << c.what;
    EXPECT_FLOAT_EQ(g.width, c.expected.width) << c.what;
    EXPECT_FLOAT_EQ(g.gap, c.expected.gap) << c.what;
    EXPECT_FLOAT_EQ(g.total, c.expected.total) << c.what;
  }
}

// Here the column width is given and only the placement is worked out. One column of 700 in 1000
// starts at 150. Two of 300 with a gap of 32 need 632, more than the 600 there are, so centring
// would give −16 and the minimum of 32 applies.
TEST(ColumnGeometry, KeptWidthIsRecentred) {
  const Geometry one = geometry_with_width(0, 1000, 1, 20, 700, 1);
  EXPECT_FLOAT_EQ(one.left, 150);
  EXPECT_FLOAT_EQ(one.total, 700);
  const Geometry two = geometry_with_width(0, 600, 2, 20, 300, 1);
  EXPECT_FLOAT_EQ(two.total, 632);
  EXPECT_FLOAT_EQ(two.left, 32) << "the minimum left edge still holds";
}

// --- the key check and the side-panel rule ------------------------------------------------

layout::SharedLayout anchored(books::ChapterIdx chapter) {
  // Ten verses of 100 points each: verse v runs from 100 v to 100 v + 100, so verse 1 starts at
  // 100 and nothing is anchored above it.
  auto l = std::make_shared<layout::ChapterLayout>();
  l->chapter = chapter;
  for (int v = 1; v <= 10; ++v)
    l->anchors.push_back({0, static_cast<std::uint32_t>(v - 1), 100.0f * v, 100.0f * v + 100,
                          static_cast<std::uint8_t>(v)});
  l->height = 1200;
  return l;
}

TEST(CheckKey, SameValuesKeepTheCacheNewOnesEmptyIt) {
  ShowInput in;
  in.columns = {"kjv"};
  Reader r(JOHN_3, 1);
  r.check_key(in, 640);
  EXPECT_EQ(r.key, layout_key(in, 640));
  EXPECT_EQ(r.key_width, 640);
  EXPECT_FALSE(r.restore) << "nothing to restore before the first key";

  // Put in by hand as a settled entry; whether it survives the next check_key() shows if the cache
  // was emptied.
  r.cache[JOHN_3] = Cached{false, 0, anchored(JOHN_3)};
  r.check_key(in, 640);
  EXPECT_EQ(r.cache.size(), 1u);

  in.typography.size = 22;
  r.check_key(in, 640);
  EXPECT_TRUE(r.cache.empty());
  EXPECT_EQ(r.key, layout_key(in, 640));

  r.cache[JOHN_3] = Cached{false, 0, anchored(JOHN_3)};
  r.check_key(in, 600);
  EXPECT_TRUE(r.cache.empty());
  EXPECT_EQ(r.key_width, 600);

  r.cache[JOHN_3] = Cached{false, 0, anchored(JOHN_3)};
  r.invalidate();
  EXPECT_TRUE(r.cache.empty());
  // Since the key stays, a later check_key() with the same input sees no change.
  EXPECT_EQ(r.key, layout_key(in, 600)) << "invalidating keeps the key";
}

TEST(CheckKey, RecordsWhereToRestore) {
  // Needs ChapterLayout::verse_at_y of the chapter layout.
  struct Case {
    const char* what;
    float offset;
    bool jump_pending;
    bool top_cached;
    std::optional<Reader::Restore> restore;
  };
  // Offset 325 lies in verse 3, which starts at 300 and is 100 tall, so the fraction is 25 / 100 =
  // 0.25. Without a verse at the top, with a jump pending or with the top chapter not cached, no
  // place is recorded.
  const Case cases[] = {
      {"a quarter into verse 3", 325, false, true, Reader::Restore{JOHN_3, 3, 0.25f}},
      {"at verse 1's top", 100, false, true, Reader::Restore{JOHN_3, 1, 0}},
      {"above the first verse", 40, false, true, std::nullopt},
      {"a jump is pending", 325, true, true, std::nullopt},
      {"top not cached", 325, false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    ShowInput in;
    in.columns = {"kjv"};
    Reader r(JOHN_3, 1);
    r.check_key(in, 640);
    r.offset = c.offset;
    if (c.jump_pending) r.jump = Jump{JOHN_3, 5, false};
    // The neighbouring chapter keeps the cache from being empty while the top chapter is still
    // absent from it.
    const books::ChapterIdx cached = c.top_cached ? JOHN_3 : books::ChapterIdx(JOHN_3.value + 1);
    r.cache[cached] = Cached{false, 0, anchored(cached)};
    // Dark mode changes the key but not the width, so this alone triggers the restore.
    in.dark = true;
    r.check_key(in, 640);
    EXPECT_EQ(r.restore, c.restore) << c.what;
    // check_key() only notes the place; it does not scroll.
    EXPECT_EQ(r.offset, c.offset) << c.what;
    EXPECT_TRUE(r.cache.empty()) << c.what;
  }
}

TEST(KeepWidth, OnlyTheFirstFrameOfAMovingPanelKeepsAClosingWidth) {
  ShowInput in;
  in.columns = {"kjv"};
  Reader r;
  // No key yet: nothing to keep.
  in.animating = true;
  EXPECT_EQ(r.keep_width(in, 600), 600);
  in.animating = false;
  EXPECT_EQ(r.keep_width(in, 600), 600);
  EXPECT_EQ(r.animating_frames, 0u);

  r.check_key(in, 640);
  in.animating = true;
  // The limit is two text sizes, 40 points at size 20. The width differs by 640 − 610 = 30, so the
  // old one is kept.
  EXPECT_EQ(r.keep_width(in, 610), 640) << "within 2 sizes on the first frame";
  EXPECT_EQ(r.animating_frames, 1u);
  EXPECT_EQ(r.keep_width(in, 610), 610) << "later frames take the new width";
  EXPECT_EQ(r.animating_frames, 2u);

  in.animating = false;
  EXPECT_EQ(r.keep_width(in, 610), 610);
  EXPECT_EQ(r.animating_frames, 0u);

  in.animating = true;
  EXPECT_EQ(r.keep_width(in, 600), 600) << "40 points is 2 sizes: too far";
  in.animating = false;
  // A frame without animation sets the counter back to 0, so the next animating frame counts as a
  // first one again.
  r.keep_width(in, 600);

  in.animating = true;
  in.columns = {"web"};
  EXPECT_EQ(r.keep_width(in, 630), 630) << "the key would change anyway";
}

// --- building through the cache -------------------------------------------------------------

// Every text a layout shows: its headings' and blocks' galleys.
std::string layout_text(const layout::ChapterLayout& l) {
  // The newline after each text keeps a search from matching across two galleys.
  std::string out;
  for (const layout::PlacedGalley& h : l.headings)
    if (h.galley && h.galley->job) out += h.galley->job->text + "\n";
  for (const layout::Block& b : l.blocks)
    if (b.galley && b.galley->job) out += b.galley->job->text + "\n";
  return out;
}

// A null layout counts as not showing the text.
bool shows(const layout::SharedLayout& l, std::string_view text) {
  return l && layout_text(*l).find(text) != std::string::npos;
}

// John 3:16–17 only.
import::Imported fragment() {
  model::TranslationMeta meta;
  // The id the tests name as a column; the abbreviation and name play no part in finding it.
  meta.id = "frag";
  meta.abbrev = "FRG";
  meta.name = "Fragment";
  meta.language = "en";
  meta.origin = model::Origin{model::Origin::Imported{"USFM", "frag.usfm"}};
  model::TranslationBuilder b(std::move(meta));
  b.begin_book(JOHN);
  b.begin_chapter(3);
  b.begin_verse(16, 16);
  b.text("For God so loved the world.");
  b.begin_verse(17, 17);
  b.text("For God sent not his Son.");
  return import::Imported{std::move(b).finish(), {}, {}, {}};
}

// Holds one library with the fragment installed; "kjv" is available without being installed here,
// and "zzz" is known to nobody. dir_ is declared before lib_ because the library opens inside it.
class ChapterCache : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lib_.install(fragment()));
    input_.library = &lib_;
    input_.generation = generation_;
  }

  // No key check happens on this path, so one Reader can hold chapters built for different
  // columns. Asking again for a cached chapter with other columns would not show the change, so
  // keep to one set per chapter and Reader.
  layout::SharedLayout get(Reader& r, books::ChapterIdx c, std::vector<std::string> columns) {
    input_.columns = std::move(columns);
    const Geometry g = column_geometry(0, 1200, input_.columns.size(), 20, 32, 1);
    return r.chapter_columns(test::shared_fonts(), input_, g, c);
  }
  void bump() { generation_->fetch_add(1); }

  test::TempFolder dir_;
  library::Library lib_ = library::Library::open(dir_.path(), library::no_change());
  // Starting at 7 rather than 0 lets a test tell a stamp taken from this counter from a default
  // one.
  std::shared_ptr<std::atomic<std::uint64_t>> generation_ = std::make_shared<std::atomic<std::uint64_t>>(7);
  ShowInput input_;
};

// Comparing the shared pointers compares addresses, so equality means that the very same layout
// came back, not one that looks alike.
TEST_F(ChapterCache, BuildsOnceAndSharesTheLayout) {
  Reader r;
  const auto first = get(r, JOHN_3, {"kjv"});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->chapter, JOHN_3);
  EXPECT_EQ(r.layouts_built, 1u);
  EXPECT_EQ(get(r, JOHN_3, {"kjv"}), first);
  bump();
  EXPECT_EQ(get(r, JOHN_3, {"kjv"}), first) << "a ready chapter stays when the library changes";
  EXPECT_EQ(r.layouts_built, 1u);
  // Asserted first because operator[] would quietly add an entry that is not there.
  ASSERT_EQ(r.cache.count(JOHN_3), 1u);
  EXPECT_FALSE(r.cache[JOHN_3].transient);
  EXPECT_EQ(r.cache[JOHN_3].generation, 7u);
}

TEST_F(ChapterCache, ColumnMessages) {
  // Needs the message and parallel layouts to show their texts.
  struct Case {
    const char* what;
    books::ChapterIdx chapter;
    std::vector<std::string> columns;
    std::string shown;
    bool transient;
  };
  // A chapter the translation lacks is a settled answer and is kept. A failed load may succeed
  // later, and one failed column makes the whole row of columns transient, even beside one that is
  // ready.
  const Case cases[] = {
      {"a chapter the translation lacks", GENESIS_1, {"frag"}, "This translation doesn't include this chapter.",
       false},
      {"an unknown translation", JOHN_3, {"zzz"},
       "Couldn't load this chapter: translation zzz is not installed", true},
      {"beside a ready column", JOHN_3, {"kjv", "zzz"},
       "Couldn't load this chapter: translation zzz is not installed", true},
      {"two ready columns", JOHN_3, {"kjv", "frag"}, "For God so loved the world.", false},
  };
  for (const Case& c : cases) {
    Reader r;
    const auto l = get(r, c.chapter, c.columns);
    EXPECT_TRUE(shows(l, c.shown)) << c.what << ": " << (l ? layout_text(*l) : "no layout");
    EXPECT_EQ(r.cache[c.chapter].transient, c.transient) << c.what;
  }
}

// No page edits the keys here: the chapter of a translation that needs one
// says how to store it in the keyring. The idle prefetch passes online
// chapters not held, which only the chapters shown may fetch.
TEST_F(ChapterCache, AMissingKeySaysHowToStoreIt) {
  // A separate folder and a key store in memory, which holds no key, keep the result independent
  // of the desktop's own keyring.
  library::Library lib =
      library::Library::open(dir_.path() / "keyless", library::no_change(), std::make_shared<secrets::MemoryStore>());
  ASSERT_TRUE(lib.add_online({"esv", "English Standard Version", {online::ProviderKind::Esv{}}, "ESV", ""}));
  input_.library = &lib;
  input_.columns = {"kjv"};
  // One online column whose chapter is not held is enough to turn the answer to true, whatever
  // stands beside it.
  EXPECT_FALSE(Reader::would_fetch(input_, JOHN_3));
  input_.columns = {"kjv", "esv"};
  EXPECT_TRUE(Reader::would_fetch(input_, JOHN_3));
  // The store answers on a worker first; then the chapter needs the key.
  ASSERT_TRUE(test_support::wait_until(
      [&] { return std::holds_alternative<library::ChapterState::NeedsKey>(lib.chapter("esv", JOHN_3).value); }));
  Reader r;
  const auto l = get(r, JOHN_3, {"esv"});
  const std::string message = fmt::format(
      "This translation needs your API key in the desktop keyring: secret-tool store --label=\"ESV API key\" "
      "service {} account esv-api-key",
      secrets::service_name());
  EXPECT_TRUE(shows(l, message)) << (l ? layout_text(*l) : "no layout");
  EXPECT_TRUE(r.cache[JOHN_3].transient);
}

// The failed layout is built first, the absent chapter second. After the counter moves to 8 only
// the failed one is built again, which makes three.
TEST_F(ChapterCache, TransientEntriesRebuildWhenTheLibraryMoves) {
  Reader r;
  const auto failed = get(r, JOHN_3, {"kjv", "zzz"});
  const auto missing = get(r, GENESIS_1, {"frag"});
  EXPECT_EQ(r.layouts_built, 2u);
  EXPECT_EQ(get(r, JOHN_3, {"kjv", "zzz"}), failed) << "same generation: kept";

  bump();
  const auto rebuilt = get(r, JOHN_3, {"kjv", "zzz"});
  // failed still owns the old layout, so the new one cannot reuse its address and the comparison
  // is reliable.
  EXPECT_NE(rebuilt, failed);
  EXPECT_EQ(r.cache[JOHN_3].generation, 8u);
  EXPECT_EQ(get(r, GENESIS_1, {"frag"}), missing) << "a missing chapter is not rebuilt";
  EXPECT_EQ(r.layouts_built, 3u);
  EXPECT_EQ(get(r, JOHN_3, {"kjv", "zzz"}), rebuilt);
}

TEST_F(ChapterCache, EvictsAroundTheTopPastFortyEightEntries) {
  Reader r(books::ChapterIdx(100), 1);
  // Chapters 70 to 117 make exactly 48 entries, the most that are held without evicting.
  for (std::uint16_t c = 70; c < 118; ++c) get(r, books::ChapterIdx(c), {"zzz"});
  EXPECT_EQ(r.cache.size(), 48u) << "48 entries are kept as they are";

  get(r, books::ChapterIdx(200), {"zzz"});  // the 49th, far from the top
  std::vector<std::uint16_t> kept;
  for (const auto& [c, entry] : r.cache) kept.push_back(c.value);
  std::vector<std::uint16_t> expected;
  for (std::uint16_t c = 88; c <= 112; ++c) expected.push_back(c);
  EXPECT_EQ(kept, expected) << "within 12 of the top, the chapter just built dropped too";

  // Moving the top to 110 keeps 98 to 122; of the 88 to 112 still held, 98 to 112 remain, which is
  // 15.
  r.evict(books::ChapterIdx(110));
  EXPECT_EQ(r.cache.size(), 15u);
  EXPECT_EQ(r.cache.begin()->first.value, 98);
}

TEST_F(ChapterCache, TracesTheFirstFramesLayouts) {
  struct Case {
    const char* what;
    const char* env;  // null: unset
    std::uint64_t frames;
    bool traced;
  };
  // Frames count from 0, so 0, 1 and 2 are traced and 3 is not. The variable only has to exist;
  // its value may be empty.
  const Case cases[] = {
      {"set but empty", "", 0, true},
      {"set, third frame", "1", 2, true},
      {"set, fourth frame", "1", 3, false},
      {"unset", nullptr, 0, false},
  };
  for (const Case& c : cases) {
    // The environment belongs to the whole process, so each case sets its own state and clears the
    // variable once the output is captured, before a check can end the test early.
    if (c.env)
      ::setenv("TOLVANE_TRACE_STARTUP", c.env, 1);
    else
      ::unsetenv("TOLVANE_TRACE_STARTUP");
    Reader r;
    r.frames = c.frames;
    ::testing::internal::CaptureStderr();
    get(r, JOHN_3, {"zzz"});
    const std::string err = ::testing::internal::GetCapturedStderr();
    ::unsetenv("TOLVANE_TRACE_STARTUP");
    if (!c.traced) {
      EXPECT_EQ(err, "") << c.what;
      continue;
    }
    const std::string head = "          layout John 3 took ";
    // This must stop the test on a mismatch, because substr() below throws when the output is
    // shorter than the head.
    ASSERT_EQ(err.substr(0, head.size()), head) << c.what << ": " << err;
    const std::string ms = err.substr(head.size());
    // "{:.2} ms": a number with two decimal places.
    ASSERT_GE(ms.size(), 8u) << err;
    EXPECT_EQ(ms.substr(ms.size() - 4), " ms\n") << err;
    // The shortest text, "0.00 ms\n", has 8 characters and leaves 4 here, so size() - 3 is in
    // range; in "12.34" it is index 2, the point.
    const std::string number = ms.substr(0, ms.size() - 4);
    EXPECT_EQ(number[number.size() - 3], '.') << err;
    EXPECT_EQ(number.find_first_not_of("0123456789."), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace tolvane::reader
