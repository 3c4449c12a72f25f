// The step-by-step reader of JSON text, held to the parser: a walk that
// enters every container down to a depth and skips what lies below reads
// exactly the texts the pruning parser reads, failing with its very error;
// a walk that builds each member of a top-level object reads what the
// strict parser reads.
#include <optional>
#include <string>

#include "core/json.h"
#include "core/json_stream.h"
#include "fuzz/fuzz.h"

using namespace tolvane;

namespace {

constexpr std::size_t ENTER = 6;

Result<void> walk(json::Cursor& c, std::size_t depth) {
  const json::Kind kind = TRY(c.peek());
  if (depth == ENTER) return c.skip();
  std::string key;
  json::Position at;
  if (kind == json::Kind::Array) {
    TRY(c.begin_array());
    while (TRY(c.next_item())) TRY(walk(c, depth + 1));
    return {};
  }
  if (kind == json::Kind::Object) {
    TRY(c.begin_object());
    while (TRY(c.next_member(key, at))) TRY(walk(c, depth + 1));
    return {};
  }
  json::Value v;
  return c.value(v);
}

Result<void> built_members(json::Cursor& c) {
  if (TRY(c.peek()) != json::Kind::Object) {
    json::Value v;
    return c.value(v);
  }
  TRY(c.begin_object());
  std::string key;
  json::Position at;
  while (TRY(c.next_member(key, at))) {
    json::Value v;
    TRY(c.value(v));
  }
  return {};
}

template <class F>
Result<void> whole(std::string_view in, F&& step) {
  json::Cursor c(in);
  TRY(step(c));
  if (auto rest = c.rest()) return fail(std::move(*rest));
  return {};
}

void same(const Result<void>& walked, const auto& parsed) {
  FUZZ_CHECK(walked.has_value() == parsed.has_value());
  if (!walked) FUZZ_CHECK(walked.error().full() == parsed.error().full());
}

}  // namespace

TOLVANE_FUZZ(data, size) {
  const std::string_view in = fuzz::text(data, size);
  same(whole(in, [](json::Cursor& c) { return walk(c, 0); }), json::parse_pruned(in, ENTER));
  same(whole(in, built_members), json::parse(in));
  return 0;
}
