#include "core/recording/transcript.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/json.h"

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

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  std::string out;
  char buf[65'536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return std::nullopt;
  return out;
}

Transcript from_earlier(Earlier&& e) {
  Transcript t;
  t.duration_ms = e.duration_ms;
  t.language = std::move(e.language);
  t.segments.reserve(e.segments.size());
  for (auto& s : e.segments)
    t.segments.push_back(records::Segment{s.start_ms, s.end_ms, std::move(s.speaker), std::move(s.text)});
  return t;
}

}  // namespace

std::optional<Transcript> read(const std::filesystem::path& recording_folder) {
  auto text = read_file(recording_folder / TRANSCRIPT);
  if (!text) return std::nullopt;
  if (auto current = Transcript::from_json(*text)) return std::move(*current);
  if (auto earlier = json::read_text<Earlier>(*text)) return from_earlier(std::move(*earlier));
  return std::nullopt;
}

}  // namespace tolvane::transcribe

#include "core/unicode.h"

namespace tolvane::transcribe {

std::optional<std::uint64_t> parse_clock(std::string_view text) {
  text = unicode::trim(text);
  std::uint64_t seconds = 0;
  for (;;) {
    const std::size_t colon = text.find(':');
    std::string_view field = unicode::trim(text.substr(0, colon));
    if (field.starts_with('+')) field.remove_prefix(1);
    if (field.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : field) {
      if (c < '0' || c > '9') return std::nullopt;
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
