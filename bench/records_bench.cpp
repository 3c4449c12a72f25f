// A change page of 1,000 mixed feed records: read from its JSON text into
// records (borrowed and owned), and written back.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/json_tree.h"
#include "core/records/feed.h"

namespace tolvane::records {
namespace {

// Builds a page of varied records from their index alone, so that every run works on identical
// data, and times the ways between JSON text, parsed values and records. make_page() assembles the
// records with the help of make_item(), words() and this function, which scatters neighbouring
// indexes by multiplying with large odd constants. page_text() joins them into the text that
// page() keeps for the reading benchmarks. Two of those parse and deserialize in each iteration,
// while a third parses once beforehand, so comparing it with the first shows what parsing costs.
// The writing benchmarks start from finished records.
std::string uid(std::size_t n) {
  return fmt::format("{:08x}-{:04x}-4{:03x}-8{:03x}-{:012x}", n * 2654435761u, n % 65536, n % 4096, (n * 7) % 4096,
                     n * 11400714819323198485ull % 0xFFFFFFFFFFFFull);
}

// Joins n words with single spaces; n = 0 gives an empty string. The seed picks the first word and
// each step moves 7 places on in a list of 14, so words(4, 1) is "and Lord and Lord".
std::string words(std::size_t n, std::size_t seed) {
  static constexpr std::string_view WORDS[] = {"grace", "and", "peace", "from", "God", "our", "Father",
                                               "the",   "Lord", "Jesus", "Christ", "who", "gave", "himself"};
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ' ';
    out += WORDS[(seed + i * 7) % std::size(WORDS)];
  }
  return out;
}

// The remainder by 5 picks the kind: three notes, then a sermon, then photographed pages.
// make_page() asks for runs of 25 consecutive indexes, so each run holds 15 notes, 5 sermons and 5
// items with pages.
Item make_item(std::size_t n) {
  Item it;
  it.uid = uid(n);
  it.seq = 10'000 + n;
  // Milliseconds, one second apart from item to item, with the update five seconds after the
  // capture.
  it.captured_at = 1'700'000'000'000 + n * 1'000;
  it.updated_at = it.captured_at + 5'000;
  // Every third item has an empty title, so both cases are on the page.
  it.title = n % 3 ? words(4, n) : "";
  it.anchors.push_back(Anchor{.from = 43'003'016, .to = 43'003'018, .origin = AnchorOrigin::User, .at_ms = {}, .page = {}});
  switch (n % 5) {
    case 0:
    case 1:
    case 2:  // notes
      it.kind = ItemKind::Note;
      it.text = "## " + words(6, n) + "\n" + words(50, n + 1);
      break;
    case 3:  // sermons
      it.kind = ItemKind::Sermon;
      it.status = ItemStatus::Ready;
      // These times are in seconds, unlike captured_at. They lie 2,700 s apart, which agrees with
      // the 2,700,000 ms given for the files below.
      it.details = ItemDetails{.title = words(3, n), .speaker = "J. Smith", .from = "First Church",
                               .started_at = 1'700'000'000, .ended_at = 1'700'002'700};
      it.summary = words(60, n);
      it.outline = words(40, n + 3);
      // Records are numbered 0 to 999, so the offset derives the text file's id from a number no
      // record uses. Photographed pages do the same with 200,000.
      it.text_file_uid = uid(n + 100'000);
      it.recorded_on = "2024-05-01";
      // Adds three model anchors, at 0, 60,000 and 120,000 ms, to the user's one above, and three
      // files, of which the first is the audio and the others are parts.
      for (std::size_t k = 0; k < 3; ++k) {
        it.anchors.push_back(Anchor{.from = 45'005'001 + static_cast<std::uint32_t>(k), .to = 45'005'002,
                                    .origin = AnchorOrigin::Model, .at_ms = 60'000 * k, .page = {}});
        it.files.push_back(FileRef{.uid = uid(n * 10 + k), .role = k ? FileRole::AudioPart : FileRole::Audio,
                                   .content_type = "audio/mp4", .bytes = 1'234'567,
                                   .url = "https://happy-otter-123.convex.cloud/api/storage/" + uid(n * 10 + k),
                                   .page = {}, .duration_ms = 2'700'000});
      }
      break;
    default: {  // photographed pages
      it.kind = ItemKind::Handwritten;
      it.status = ItemStatus::Review;
      it.unreviewed = true;
      it.text_file_uid = uid(n + 200'000);
      // Pages count from 1, and each photo file carries the number of the page it belongs to.
      for (std::uint32_t p = 1; p <= 2; ++p) {
        PhotoPage page{.page = p, .use_whole_page = false, .focus = {}, .printed_page = "12", .marks = {}};
        page.focus.push_back(FocusPassage{.text = words(12, n + p), .mark = "1"});
        // Four strokes of 12 points on each of two pages put 96 points in an item, x from 1,000 to
        // 4,300 and y from 2,000 to 3,500.
        for (std::size_t s = 0; s < 4; ++s) {
          Stroke st{.points = {}, .pen = "underline", .color = "yellow", .width = 40};
          for (std::uint16_t k = 0; k < 12; ++k)
            st.points.push_back(Point{static_cast<std::uint16_t>(1'000 + k * 300), static_cast<std::uint16_t>(2'000 + s * 500)});
          page.marks.push_back(std::move(st));
        }
        // page is empty of its contents after this move, so the file entry below takes its number
        // from p.
        it.pages.push_back(std::move(page));
        it.files.push_back(FileRef{.uid = uid(n * 10 + p), .role = FileRole::Photo, .content_type = "image/jpeg",
                                   .bytes = 2'345'678, .url = "https://happy-otter-123.convex.cloud/api/storage/x",
                                   .page = p, .duration_ms = {}});
      }
    }
  }
  return it;
}

// 400 highlights, 200 bookmarks, 250 items, 80 sources, 50 chats, 20 preferences.
std::vector<FeedRecord> make_page() {
  std::vector<FeedRecord> out;
  for (std::size_t n = 0; n < 1'000; ++n) {
    // Each hundred repeats the same split, with the kinds in runs: 0 to 39 are highlights, 40 to
    // 59 bookmarks, and so on. Moving a bound changes the size of both runs next to it.
    std::size_t r = n % 100;
    if (r < 40) {
      out.push_back({Highlight{.uid = uid(n), .seq = n, .deleted_at = {}, .created_at = 1'700'000'000'000 + n,
                               .verse = static_cast<std::uint32_t>(1'001 + n), .color = HighlightColor::Blue}});
    } else if (r < 60) {
      // Bookmarks whose index divides by 7, such as 42, 49 and 56, carry a deletion mark; the
      // others have none.
      out.push_back({Bookmark{.uid = uid(n), .seq = n, .deleted_at = n % 7 ? std::nullopt : std::optional<std::uint64_t>(n),
                              .created_at = 1'700'000'000'000 + n, .verse = 19'023'001, .label = words(2, n)}});
    } else if (r < 85) {
      // Items are held through a pointer, while the other kinds sit in the record directly.
      out.push_back({std::make_unique<Item>(make_item(n))});
    } else if (r < 93) {
      out.push_back({Source{.uid = uid(n), .seq = n, .deleted_at = {}, .kind = SourceKind::Book, .title = words(5, n),
                            .author = "A. Author", .publisher = "Publisher", .year = "1999"}});
    } else if (r < 98) {
      out.push_back({Chat{.uid = uid(n), .seq = n, .deleted_at = {}, .created_at = 1'700'000'000'000,
                          .updated_at = 1'700'000'100'000, .title = words(5, n), .file_uid = uid(n + 1),
                          .url = "https://happy-otter-123.convex.cloud/api/storage/" + uid(n + 1), .bytes = 4'096}});
    } else {
      // All twenty share one uid and differ only in seq.
      out.push_back({Preferences{.uid = "preferences", .seq = n, .updated_at = 1'700'000'000'000,
                                 .scheme = Scheme::Dark, .theme = Theme::Forest,
                                 .reading = Reading{.translation = "kjv", .size = 100, .line_spacing = 160,
                                                    .line_length = 66, .verse_per_line = false, .red_letters = true,
                                                    .justify = false, .verse_numbers = true, .headings = true,
                                                    .continuous = true, .highlight_names = {"Promise", "Command"}}}});
    }
  }
  return out;
}

// The array is put together by hand around each record's own to_json(), without building a tree
// first. No records give "[]".
std::string page_text(const std::vector<FeedRecord>& records) {
  std::string out = "[";
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i) out += ',';
    out += records[i].to_json();
  }
  out += ']';
  return out;
}

// Built on the first call and kept. The benchmarks call it before their loops, so making the page
// is not timed.
const std::string& page() {
  static const std::string text = page_text(make_page());
  return text;
}

void BM_RecordsReadPage(benchmark::State& state) {
  const std::string& text = page();
  for (auto _ : state) {
    json::Value v = json::parse(text).value();
    std::vector<FeedRecord> records;
    records.reserve(v.items.size());
    // The items are passed as const, so reading the records leaves the parsed tree as it was.
    for (const json::Value& item : v.items) records.push_back(FeedRecord::deserialize(item).value());
    benchmark::DoNotOptimize(records.data());
  }
  // Turns the result into bytes a second: the length of the page's text times the number of
  // iterations.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RecordsReadPage)->Unit(benchmark::kMillisecond);

void BM_RecordsReadPageOwned(benchmark::State& state) {
  const std::string& text = page();
  for (auto _ : state) {
    json::Value v = json::parse(text).value();
    std::vector<FeedRecord> records;
    records.reserve(v.items.size());
    // The one difference from the benchmark above: each item is given up to deserialize(), which
    // may take its contents over. The tree can't be used again after that, so it has to be parsed
    // anew in each iteration.
    for (json::Value& item : v.items) records.push_back(FeedRecord::deserialize(std::move(item)).value());
    benchmark::DoNotOptimize(records.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RecordsReadPageOwned)->Unit(benchmark::kMillisecond);

// The records alone, from a page already parsed.
void BM_RecordsDeserializeParsed(benchmark::State& state) {
  // Parsed once and const: every iteration reads the same tree, which is why only the borrowing
  // form can be measured here.
  const json::Value v = json::parse(page()).value();
  for (auto _ : state) {
    std::vector<FeedRecord> records;
    records.reserve(v.items.size());
    for (const json::Value& item : v.items) records.push_back(FeedRecord::deserialize(item).value());
    benchmark::DoNotOptimize(records.data());
  }
}
BENCHMARK(BM_RecordsDeserializeParsed)->Unit(benchmark::kMillisecond);

void BM_RecordsWritePage(benchmark::State& state) {
  const auto records = make_page();
  // Declared outside the loop because the length is still needed after the last text is gone.
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = page_text(records);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_RecordsWritePage)->Unit(benchmark::kMillisecond);

// The value form (payloads, tool results), for comparison.
void BM_RecordsPageToValues(benchmark::State& state) {
  const auto records = make_page();
  for (auto _ : state) {
    // Collects every record's value in one array. No text is produced, so there is no byte rate to
    // report and the time per page is the result.
    json::Ordered out = json::Ordered::array();
    for (const auto& r : records) out.push_back(r.to_value());
    benchmark::DoNotOptimize(out.size());
  }
}
BENCHMARK(BM_RecordsPageToValues)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvane::records
