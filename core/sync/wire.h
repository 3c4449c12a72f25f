#pragma once
// The two answers the engine reads from the backend: a page of the change
// feed (or the order to pull everything again) and the answer to a write.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/records/feed.h"

namespace tolvane::sync {

struct Page {
  std::vector<records::FeedRecord> records;
  std::int64_t seq = 0;
  std::int64_t server_time = 0;
};
struct Resync {};
using Changes = std::variant<Page, Resync>;

struct WriteAnswer {
  bool conflict = false;
  std::int64_t seq = 0;
  std::optional<records::FeedRecord> record;  // required for a conflict
  std::optional<records::FeedRecord> copy;    // conflicts only
};

// A page when "records", "seq" and "serverTime" read; else {"resync": true}.
// {"resync": false} is no order to pull again and reads as neither.
Result<Changes> read_changes(const json::Value& v);
Result<WriteAnswer> read_write_answer(const json::Value& v);

// An answer as an error text quotes it: compact JSON, cut after
// QUOTE_MAX characters with "…". Reads only what it keeps.
inline constexpr std::size_t QUOTE_MAX = 200;
std::string quote(const json::Value& v);

}  // namespace tolvane::sync
