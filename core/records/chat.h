#pragma once
// A saved assistant conversation as the library syncs it: its messages live
// in a file of their own, which this record names.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"

namespace tolvane::records {

struct Chat {
  std::string uid;
  std::uint64_t seq = 0;
  std::optional<std::uint64_t> deleted_at;
  std::uint64_t created_at = 0;  // ms since the epoch
  std::optional<std::uint64_t> updated_at;
  std::string title;
  std::string file_uid;  // the file that holds the messages
  std::string url;       // where that file is fetched from
  std::uint64_t bytes = 0;

  static Result<Chat> from_feed(const json::Value& v);
  static Result<Chat> from_feed(json::Value&& v);
  std::string to_json() const;
  json::Ordered to_value() const;
  static std::optional<std::size_t> field_of(std::string_view name);

  // `file_uid` as the name of the messages' local copy (see checked_file_name).
  Result<std::string_view> file_name() const;
  // `url` when it lies under the trusted origin (see checked_url).
  Result<std::string_view> download_url(std::string_view trusted_origin) const;

  bool operator==(const Chat&) const = default;
};

}  // namespace tolvane::records
