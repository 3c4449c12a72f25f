#pragma once
// What the assistant's library search and item reads pass around: search
// hits, item texts, and the transcript form a sermon upload carries.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/records/item.h"

namespace tolvane::records {

struct SearchHit {
  std::string item_uid;
  ItemKind kind = ItemKind::Note;
  std::string title;
  std::optional<std::string> source;
  std::uint64_t date = 0;
  std::string text;  // the matching text
  std::optional<std::uint64_t> start_ms;
  std::optional<std::uint64_t> end_ms;
  std::optional<std::uint32_t> page;
  bool anchored = false;
  bool unreviewed = false;  // required on reading

  json::Ordered to_value() const;
  std::string to_json() const;
  static Result<SearchHit> from_value(const json::Value& v);
  static std::optional<std::size_t> field_of(std::string_view name);

  bool operator==(const SearchHit&) const = default;
};

// A search answer: a JSON array of hits, read element by element.
Result<std::vector<SearchHit>> search_hits_from_value(const json::Value& v);

struct ItemText {
  std::string uid;
  ItemKind kind = ItemKind::Note;
  std::string title;
  std::string text;
  bool unreviewed = false;  // false when absent; always written
  std::optional<std::uint64_t> from_ms;
  std::optional<std::uint64_t> to_ms;
  bool truncated = false;  // required on reading
  std::optional<std::string> source;
  std::optional<std::string> summary;
  std::optional<std::string> outline;

  json::Ordered to_value() const;
  std::string to_json() const;
  static Result<ItemText> from_value(const json::Value& v);
  static std::optional<std::size_t> field_of(std::string_view name);

  bool operator==(const ItemText&) const = default;
};

// One stretch of a transcript.
struct Segment {
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  std::optional<std::string> speaker;
  std::string text;

  std::string to_json() const;
  json::Ordered to_value() const;
  static std::optional<std::size_t> field_of(std::string_view name);

  bool operator==(const Segment&) const = default;
};

// A recording's transcript text, with the keys of its upload form.
struct Transcript {
  std::uint64_t duration_ms = 0;
  std::optional<std::string> language;
  std::vector<records::Segment> segments;

  std::string to_json() const;
  json::Ordered to_value() const;
  // Only white space may follow the value.
  static Result<Transcript> from_json(std::string_view text);

  bool operator==(const Transcript&) const = default;
};

}  // namespace tolvane::records
