// The sync client's dispatch of one message from the server, with two calls
// and two queries (one of them the change feed) waiting. Whatever arrives:
// no call or query is added or lost, an answer goes only to what waits for
// it, a message that breaks the protocol answers nothing, every text stays
// short, no value outgrows one message's budget, and the largest timestamp
// seen never goes back.
#include <vector>

#include "core/json_tree.h"
#include "core/sync/convex_protocol.h"
#include "fuzz/checks.h"
#include "fuzz/fuzz.h"

using namespace tolvane;
using namespace tolvane::sync::convex_backend;

namespace {

// Room for the longest text kept, in bytes, and a sentence around it.
constexpr std::size_t TEXT_BYTES = SERVER_TEXT_MAX * 4 + 200;

std::size_t values(const json::Value& v) {
  std::size_t n = 1;
  for (const auto& i : v.items) n += values(i);
  for (const auto& m : v.members) n += values(m.value);
  return n;
}

void check(const sync::CallResult& r) {
  if (r) {
    FUZZ_CHECK(values(*r) <= VALUES_MAX);
    fuzz::expect_backend_floats(*r);
  } else {
    FUZZ_CHECK(r.error().kind == sync::CallError::Kind::Refused);
    FUZZ_CHECK(r.error().message.size() <= TEXT_BYTES);
  }
}

}  // namespace

TOLVANE_FUZZ(data, size) {
  Session s;
  s.pending[0] = Pending{sync::CallKind::Mutation, "{}", std::nullopt};
  s.pending[1] = Pending{sync::CallKind::Action, "{}", std::nullopt};
  std::vector<sync::CallResult> feed;
  s.queries[0] = Query{"library/sync:changes", json::Ordered{{"after", 0}},
                       [&feed](sync::CallResult r) { feed.push_back(std::move(r)); }, std::nullopt, std::nullopt};
  s.queries[1] = Query{"library/items:read", json::Ordered::object(), {}, std::nullopt, std::nullopt};
  s.max_ts = 5;

  auto d = dispatch(s, fuzz::text(data, size));

  FUZZ_CHECK(d.text.size() <= TEXT_BYTES);
  FUZZ_CHECK(s.pending.size() == 2 && s.queries.size() == 2);
  FUZZ_CHECK(s.max_ts && *s.max_ts >= 5);
  FUZZ_CHECK(!s.queries[0].result);  // the feed's answers go to its callback
  std::size_t answered = feed.size();
  for (const auto& [id, p] : s.pending)
    if (p.result) {
      check(*p.result);
      ++answered;
    }
  if (s.queries[1].result) {
    check(*s.queries[1].result);
    ++answered;
  }
  for (const auto& r : feed) check(r);
  if (d.kind != Dispatched::Kind::Answered) FUZZ_CHECK(answered == 0);
  return 0;
}
