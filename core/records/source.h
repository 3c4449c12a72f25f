#pragma once
// Sources: the book, preacher, church or website that items come from.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "core/records/enum.h"

namespace tolvane::records {

enum class SourceKind : std::uint8_t { Book, Preacher, Church, Website };
inline constexpr std::array<std::string_view, 4> SOURCE_KINDS = {"book", "preacher", "church", "website"};
constexpr std::span<const std::string_view> variant_names(SourceKind) { return SOURCE_KINDS; }

struct Source {
  std::string uid;
  std::uint64_t seq = 0;
  std::optional<std::uint64_t> deleted_at;
  SourceKind kind = SourceKind::Book;
  std::string title;
  std::optional<std::string> author;
  std::optional<std::string> publisher;
  std::optional<std::string> year;  // text: a number is refused

  // The `record` column's form.
  std::string to_json() const;
  static Result<Source> from_json(std::string_view text);
  // The outbox payload's form.
  json::Ordered to_value() const;
  static Result<Source> from_feed(const json::Value& v);
  static Result<Source> from_feed(json::Value&& v);
  static std::optional<std::size_t> field_of(std::string_view name);

  bool operator==(const Source&) const = default;
};

}  // namespace tolvane::records
