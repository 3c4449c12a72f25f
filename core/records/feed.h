#pragma once
// One synced record of any kind, as the change feed and write answers carry
// it: a JSON object whose member "type" names the kind.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/error.h"
#include "core/json.h"
#include "core/records/chat.h"
#include "core/records/item.h"
#include "core/records/preferences.h"
#include "core/records/source.h"
#include "core/records/verse.h"

namespace tolvane::records {

enum class FeedKind : std::uint8_t { Highlight, Bookmark, Item, Source, Chat, Preferences };
inline constexpr std::array<std::string_view, 6> FEED_KINDS = {"highlight", "bookmark", "item",
                                                               "source",    "chat",     "preferences"};
constexpr std::span<const std::string_view> variant_names(FeedKind) { return FEED_KINDS; }

struct FeedRecord {
  // In FeedKind order. An item is several times larger than any other
  // record, so it is held through a pointer and a page of records costs
  // the size of the largest other one per entry.
  using Variant = std::variant<Highlight, Bookmark, std::unique_ptr<Item>, Source, Chat, Preferences>;
  Variant record;

  FeedKind kind() const { return static_cast<FeedKind>(record.index()); }

  // Reads one record: the tag may stand anywhere among the members, or come
  // first in the array form; the rest is read by the kind's reader. The
  // borrowed form copies what it keeps, the owned one moves it.
  static Result<FeedRecord> deserialize(const json::Value& v);
  static Result<FeedRecord> deserialize(json::Value&& v);

  // The record's object with "type" as its first member.
  std::string to_json() const;
  json::Ordered to_value() const;

  bool operator==(const FeedRecord& other) const;
};

}  // namespace tolvane::records
