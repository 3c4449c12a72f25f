// The backend's sync protocol of `FakeConvex`, over its `FakeLibrary`.

#include "core/json_tree.h"
#include "tests/support/fake_convex.h"

#include <chrono>
#include <optional>

#include "tests/support/fake_convex_parts.h"

namespace tolvane::test_support {

std::vector<FakeConvex::Link> FakeConvex::log() {
  // Returns a copy made under the lock, as the server thread may append to `links` at any time.
  std::lock_guard lock(mutex);
  return links;
}

std::string FakeConvex::encode_ts(std::uint64_t ts) {
  static constexpr char A[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // The ninth byte stays zero and pads the eight to three groups of three. They give 12
  // characters, the last of which is replaced by "=". For 1000 the bytes are E8 03 00 and so on,
  // giving "6AMAAAAAAAA=".
  std::uint8_t b[9] = {};
  for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(ts >> (8 * i));
  for (int i = 0; i < 9; i += 3) {
    std::uint32_t t = std::uint32_t{b[i]} << 16 | std::uint32_t{b[i + 1]} << 8 | b[i + 2];
    for (int k = 18; k >= 0; k -= 6) out += A[t >> k & 63];
  }
  return out.substr(0, 11) + "=";
}

namespace fake_convex {

void Peer::fatal(const std::string& why) {
  send(json::dump(json::Ordered{{"type", "FatalError"}, {"error", why}}));
  close_for_protocol_error();
}

// Moves `shown` to the end version, so each Transition starts where the previous one ended. The
// result must therefore be sent, and in the order of the calls, or the client sees a gap.
std::string Peer::transition(json::Ordered mods) {
  json::Ordered end = {{"querySet", query_set}, {"identity", identity}, {"ts", FakeConvex::encode_ts(ts)}};
  json::Ordered t = {{"type", "Transition"}, {"startVersion", shown}, {"endVersion", end}, {"modifications", std::move(mods)}};
  shown = end;
  return json::dump(t);
}

std::int64_t Protocol::library_version() {
  std::lock_guard lock(lib_->mutex);
  // The value -2 differs from the initial `seen_version` of -1, so a pending resync makes `tick()`
  // refresh even a new link. Once the flag is cleared the version changes back, which causes
  // another refresh.
  return lib_->resync_next ? -2 : lib_->version;
}

static json::Ordered updated(std::uint64_t qid, const json::Ordered& value) {
  return {{"type", "QueryUpdated"}, {"queryId", qid}, {"value", value}, {"logLines", json::Ordered::array()},
          {"journal", nullptr}};
}

// Sends every query whose answer changed, one Transition each (an empty
// one when nothing changed but the versions did); scripted page faults
// apply to the change feed.
void Protocol::refresh(Peer& s) {
  bool any = false;
  for (auto& [qid, q] : s.queries) {
    if (s.dead()) return;
    json::Ordered value;
    bool feed = q["udf"] == "library/sync:changes";
    std::optional<Fault> fault;
    {
      std::lock_guard lock(lib_->mutex);
      if (feed) {
        if (lib_->resync_next) {
          // Taken by the first change feed that gets here; later feeds are given normal pages.
          lib_->resync_next = false;
          value = {{"resync", true}};
        } else {
          value = lib_->page_after(q["args"].value("after", std::int64_t{0}));
        }
      } else {
        value = nullptr;
      }
      std::string text = json::dump(value);
      // Checked before the faults, so a scripted page fault waits for a page that would really be
      // sent.
      if (s.sent.contains(qid) && s.sent[qid] == text) continue;
      if (feed && !lib_->faults.empty() &&
          (lib_->faults.front() == Fault::LosePage || lib_->faults.front() == Fault::DropAfterPage)) {
        fault = lib_->faults.front();
        lib_->faults.pop_front();
      }
      // The link dies before `sent` or the versions change, so the page counts as never sent.
      if (fault == Fault::LosePage) {
        s.kill();
        return;
      }
      s.sent[qid] = text;
    }
    any = true;
    s.send(s.transition(json::Ordered::array({updated(qid, value)})));
    if (fault == Fault::DropAfterPage) {
      s.kill();
      return;
    }
  }
  // Removing a query, for example, raises `query_set` from 1 to 2 with no value to send; an empty
  // Transition then tells the client. After a sent value, `shown` is already current.
  if (!any && s.shown != json::Ordered{{"querySet", s.query_set}, {"identity", s.identity}, {"ts", FakeConvex::encode_ts(s.ts)}})
    s.send(s.transition(json::Ordered::array()));
}

void Protocol::handle(Peer& s, const std::string& text) {
  // With exceptions turned off, malformed text parses to a discarded value, which is not an object
  // and is ignored.
  json::Ordered m = json::Ordered::parse(text, nullptr, false);
  if (!m.is_object()) return;
  std::string type = m.value("type", std::string());
  if (type == "Authenticate") {
    // The first Authenticate must carry base version 0, the next 1. A missing field reads as 999
    // and so counts as a mismatch.
    if (m.value("baseVersion", std::uint64_t{999}) != s.identity) return s.fatal("Authenticate: base version mismatch");
    ++s.identity;
    std::string token = m.value("value", std::string());
    bool bad;
    {
      std::lock_guard lock(f.mutex);
      f.tokens_seen.push_back(token);
      bad = f.rejected.contains(token);
    }
    if (bad) {
      s.send(json::dump(json::Ordered{{"type", "AuthError"}, {"error", "the token was rejected"}, {"baseVersion", 0}}));
      s.kill();
      return;
    }
    s.signed_in = true;
    s.send(s.transition(json::Ordered::array()));
  } else if (type == "ModifyQuerySet") {
    if (m.value("baseVersion", std::uint64_t{999}) != s.query_set ||
        m.value("newVersion", std::uint64_t{999}) != s.query_set + 1)
      return s.fatal("ModifyQuerySet: base version mismatch");
    ++s.query_set;
    for (auto& mod : m["modifications"]) {
      std::uint64_t qid = mod.value("queryId", std::uint64_t{0});
      if (mod["type"] == "Add") {
        s.queries[qid] = {{"udf", mod.value("udfPath", std::string())}, {"args", mod["args"].at(0)}};
        // Forgets the last value, so a query added again under the same id is answered even if its
        // value is unchanged.
        s.sent.erase(qid);
      } else {
        s.queries.erase(qid);
        s.sent.erase(qid);
      }
    }
    refresh(s);
  } else if (type == "Mutation" || type == "Action") {
    if (!s.signed_in) ++f.anonymous_calls;
    // Comes before the library is touched, so a dropped call is not recorded and uses up no
    // scripted fault.
    if (f.silent) {
      if (f.on_silent) f.on_silent();
      return;
    }
    if (f.raw_answer)
      if (auto text = f.raw_answer(m)) return s.send(*text);
    std::string udf = m.value("udfPath", std::string());
    json::Ordered args = m["args"].is_array() && !m["args"].empty() ? m["args"][0] : json::Ordered::object();
    std::optional<Fault> fault;
    sync::CallResult r;
    {
      std::lock_guard lock(lib_->mutex);
      // These two calls leave the fault queue alone, so a scripted fault waits for the next other
      // call.
      bool write = udf != "library/sync:now" && udf != "library/files:uploadUrl";
      if (write && !lib_->faults.empty() &&
          (lib_->faults.front() == Fault::OfflineBefore || lib_->faults.front() == Fault::OfflineAfter)) {
        fault = lib_->faults.front();
        lib_->faults.pop_front();
      }
      // The link dies before the library sees the call. With `OfflineAfter` the library has
      // already answered it and only the response is lost; the client sees a closed socket both
      // times.
      if (fault == Fault::OfflineBefore) {
        s.kill();
        return;
      }
      lib_->calls.push_back(udf);
      r = lib_->answer(udf, args, std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count());
    }
    if (fault == Fault::OfflineAfter) {
      s.kill();
      return;
    }
    json::Ordered resp = {{"type", type == "Mutation" ? "MutationResponse" : "ActionResponse"},
                          {"requestId", m["requestId"]}};
    if (r) {
      resp["success"] = true;
      resp["result"] = json::to_ordered(*r);
      // The first successful mutation gets 1001. The refresh after the response then ends at that
      // timestamp, with an empty Transition if no answer changed.
      if (type == "Mutation") resp["ts"] = FakeConvex::encode_ts(s.ts = ++ts_);
    } else {
      resp["success"] = false;
      resp["result"] = r.error().message;
    }
    resp["logLines"] = json::Ordered::array();
    s.send(json::dump(resp));
    // What the mutation wrote is visible from its timestamp on.
    if (type == "Mutation" && r) refresh(s);
  }
}

}  // namespace fake_convex
}  // namespace tolvane::test_support
