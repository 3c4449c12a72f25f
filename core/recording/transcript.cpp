/*
 * Finds a recording's transcript, joins it with the recording's manifest and turns dates and clock
 * times into text and back. Both `load` and `all` go through `joined`, which parses the folder's
 * file with `read` and then lets `with_manifest` add the details and count the passage. Nothing is
 * cached, so each call reads and parses again. Failures come back as an empty optional without a
 * reason.
 */
#include "core/recording/transcript.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/files.h"
#include "core/json.h"
#include "core/recording/passage.h"

namespace tolvane::transcribe {

namespace {

// The earlier layout: the same fields under snake_case keys.
struct EarlierSegment {
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  std::optional<std::string> speaker;
  std::string text;
};

struct Earlier {
  std::uint64_t duration_ms = 0;
  std::optional<std::string> language;
  std::vector<EarlierSegment> segments;
};

}  // namespace

}  // namespace tolvane::transcribe

namespace tolvane::json {

// The specialization has to stand in `tolvane::json`, beside the template, which is why the
// transcribe namespace closes above and opens again below.
template <>
struct Schema<transcribe::EarlierSegment> {
  using R = transcribe::EarlierSegment;
  static constexpr std::string_view name = "EarlierSegment";
  static constexpr std::string_view expecting = "struct EarlierSegment";
  static constexpr auto fields = std::tuple{field("start_ms", &R::start_ms), field("end_ms", &R::end_ms),
                                            optional_field("speaker", &R::speaker), field("text", &R::text)};
};

template <>
struct Schema<transcribe::Earlier> {
  using R = transcribe::Earlier;
  static constexpr std::string_view name = "Earlier";
  static constexpr std::string_view expecting = "struct Earlier";
  static constexpr auto fields = std::tuple{field("duration_ms", &R::duration_ms),
                                            optional_field("language", &R::language),
                                            field("segments", &R::segments)};
};

}  // namespace tolvane::json

namespace tolvane::transcribe {

namespace {

constexpr std::string_view TRANSCRIPT = "transcript.json";

// The error is dropped here, so a missing file and one that can't be read look the same to `read`.
std::optional<std::string> read_file(const std::filesystem::path& path) {
  auto text = files::read_regular(path, files::DATA_FILE_CAP);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// Takes `e` apart: the strings are moved into the new transcript, not copied, and the segments
// keep their order.
records::Transcript from_earlier(Earlier&& e) {
  records::Transcript t;
  t.duration_ms = e.duration_ms;
  t.language = std::move(e.language);
  t.segments.reserve(e.segments.size());
  for (auto& s : e.segments)
    t.segments.push_back(records::Segment{s.start_ms, s.end_ms, std::move(s.speaker), std::move(s.text)});
  return t;
}

}  // namespace

std::optional<records::Transcript> read(const std::filesystem::path& recording_folder) {
  auto text = read_file(recording_folder / TRANSCRIPT);
  if (!text) return std::nullopt;
  // The current layout is tried first; the text is parsed a second time only when that fails.
  if (auto current = records::Transcript::from_json(*text)) return std::move(*current);
  if (auto earlier = json::read_text<Earlier>(*text)) return from_earlier(std::move(*earlier));
  return std::nullopt;
}

namespace {

constexpr std::string_view MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil(std::int64_t days, std::int64_t& y, unsigned& m, unsigned& d) {
  // Shifts day 0 to March 1 of year 0. With years that start in March the leap day comes last, so
  // the month lengths before it never change. Day 20,149 becomes 739,617: era 5, day 9,132 of the
  // era, year 25, day 1 of that year, which gives March 2, 2025.
  days += 719'468;
  // Division cuts towards zero, so a negative count is first lowered to make the era round down.
  const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
  const auto doe = static_cast<unsigned>(days - era * 146'097);
  const unsigned yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and each five from there span 153 days.
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February close a year that began in March, so they belong to the next calendar
  // year.
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
}

// "YYYY-MM-DD" as the recorder writes it.
bool parse_date(std::string_view text, std::int64_t& y, unsigned& m, unsigned& d) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  // Writes its result even when a later field fails, so `y` may be changed on a false return;
  // `recording_date` then sets all three values through `civil`.
  auto digits = [&](std::size_t at, std::size_t n, std::int64_t& out) {
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      out = out * 10 + (text[i] - '0');
    }
    return true;
  };
  std::int64_t mm = 0, dd = 0;
  // The month's range also keeps the index into `MONTHS` within the table.
  if (!digits(0, 4, y) || !digits(5, 2, mm) || !digits(8, 2, dd) || mm < 1 || mm > 12 || dd < 1 || dd > 31)
    return false;
  m = static_cast<unsigned>(mm);
  d = static_cast<unsigned>(dd);
  return true;
}

}  // namespace

std::string recording_date(std::int64_t started_at, const std::optional<std::string>& recorded_on) {
  std::int64_t y = 0;
  unsigned m = 1, d = 1;
  if (!recorded_on || !parse_date(*recorded_on, y, m, d)) {
    std::int64_t days = started_at / 86'400;
    // Division cuts towards zero, so a start before 1970 that is not on midnight needs one day
    // less: -1 gives day 0 and then -1, December 31, 1969.
    if (started_at % 86'400 < 0) --days;
    civil(days, y, m, d);
  }
  return fmt::format("{} {}, {}", MONTHS[m - 1], d, y);
}

Transcript Transcript::with_manifest(const recording::Manifest& manifest) && {
  about.details = manifest.details;
  about.source = manifest.source;
  // Counted from `text`, so `text` must be filled before this call, as `joined` does.
  about.passage = main_passage(text.segments);
  recorded_on = manifest.recorded_on;
  return std::move(*this);
}

std::string Transcript::title() const {
  if (about.details.title) return *about.details.title;
  return fmt::format("{} · {}", about.passage ? *about.passage : std::string("Sermon"),
                     recording_date(started_at, recorded_on));
}

std::optional<Transcript> load(const std::filesystem::path& data_folder, std::string_view id) {
  auto folder = recording::recording_dir(data_folder, id);
  // An id that yields no folder ends here, before any file is read.
  if (!folder) return std::nullopt;
  auto manifest = recording::read(*folder);
  if (!manifest) return std::nullopt;
  return joined(*folder, *manifest);
}

std::optional<Transcript> joined(const std::filesystem::path& folder, const recording::Manifest& manifest) {
  // This is the transcript's `read` above; `load` uses `recording::read` for the manifest.
  auto text = read(folder);
  if (!text) return std::nullopt;
  Transcript t;
  t.recording_id = manifest.id;
  t.text = std::move(*text);
  t.started_at = manifest.started_at;
  return std::move(t).with_manifest(manifest);
}

// Keeps the order of `recording::list`. Every transcript is held in full and its passage counted,
// so time and memory grow with the whole library.
std::vector<Transcript> all(const std::filesystem::path& data_folder) {
  std::vector<Transcript> out;
  for (const auto& manifest : recording::list(data_folder)) {
    if (auto t = joined(recording::recordings_dir(data_folder) / manifest.id, manifest)) out.push_back(std::move(*t));
  }
  return out;
}

std::string clock(std::uint64_t ms) {
  // Each unit is cut, not rounded: 3,725,999 ms gives 1, 2 and 5, shown as "1:02:05", and 59,999
  // ms shows as "0:59".
  const std::uint64_t h = ms / 3'600'000, m = ms / 60'000 % 60, s = ms / 1'000 % 60;
  if (ms < 3'600'000) return fmt::format("{}:{:02}", m, s);
  return fmt::format("{}:{:02}:{:02}", h, m, s);
}

}  // namespace tolvane::transcribe

#include "core/unicode.h"

namespace tolvane::transcribe {

// Folds the fields from the left: "1:02:03" goes 1, 62, 3,723 seconds and returns 3,723,000.
// Fields are not held below sixty, so "75:90" is 4,590 seconds.
std::optional<std::uint64_t> parse_clock(std::string_view text) {
  text = unicode::trim(text);
  std::uint64_t seconds = 0;
  for (;;) {
    const std::size_t colon = text.find(':');
    std::string_view field = unicode::trim(text.substr(0, colon));
    if (field.starts_with('+')) field.remove_prefix(1);
    // Refuses an empty text as well as a missing field, as in "1:" or ":30".
    if (field.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : field) {
      if (c < '0' || c > '9') return std::nullopt;
      // Tested before multiplying, with room for the largest digit, because unsigned overflow
      // would wrap unnoticed.
      if (n > (UINT64_MAX - 9) / 10) return std::nullopt;
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (seconds > (UINT64_MAX - n) / 60) return std::nullopt;
    seconds = seconds * 60 + n;
    if (colon == std::string_view::npos) break;
    text.remove_prefix(colon + 1);
  }
  if (seconds > UINT64_MAX / 1000) return std::nullopt;
  return seconds * 1000;
}

}  // namespace tolvane::transcribe
