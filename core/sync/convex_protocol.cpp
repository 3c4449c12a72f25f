/*
 * Reads what the sync server sends and builds what the client sends back. dispatch checks a
 * message's size and a rough value count before it parses, then finds the waiting call or query in
 * the Session by id and stores the converted answer there, or hands it to the query's feed.
 * Conversion goes through json_of, which turns tagged wire objects into plain JSON and charges a
 * Budget for what it produces. The message builders keep no state: versions, ids and journals come
 * from the caller. Nothing here locks, so one Session must not be used by two threads at once.
 */
#include "core/sync/convex_protocol.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/auth/session.h"
#include "core/json_tree.h"
#include "core/unicode.h"
#include "core/sync/wire.h"

namespace tolvane::sync {

namespace {

// Zero and above take kind Uint and only negatives take Int, so a number has one form whichever
// path made it: 5 is Uint 5, -5 is Int.
json::Value integer_value(std::int64_t n) {
  json::Value v;
  if (n < 0) {
    v.kind = json::Kind::Int;
    v.integer = n;
  } else {
    v.kind = json::Kind::Uint;
    v.unsigned_ = static_cast<std::uint64_t>(n);
  }
  return v;
}

json::Value of_float(double d) {
  json::Value v;
  if (!std::isfinite(d)) return v;
  // Below 9e15 a whole double is exact, 2^53 being about 9.007e15, so the cast loses nothing: 3.0
  // becomes 3, while 2.5 stays a float.
  if (d == std::floor(d) && std::fabs(d) < 9e15) return integer_value(static_cast<std::int64_t>(d));
  v.kind = json::Kind::Float;
  v.number = d;
  return v;
}

// Base64 of 8 little-endian bytes.
std::optional<std::uint64_t> eight_bytes(std::string_view text) {
  // 8 bytes take 12 characters with padding, so longer text is refused before any decoding.
  if (text.size() > 12) return std::nullopt;
  auto raw = auth::decode_base64(text);
  if (!raw || raw->size() != 8) return std::nullopt;
  std::uint64_t u = 0;
  // Goes from the last byte, the most significant, down to the first: bytes 01 02 and six zeros
  // give 0x0201, or 513.
  for (int i = 7; i >= 0; --i) u = u << 8 | std::uint8_t((*raw)[static_cast<std::size_t>(i)]);
  return u;
}

}  // namespace

json::Value json_of(const json::Value& w) {
  convex_backend::Budget unlimited{SIZE_MAX, SIZE_MAX};
  // Conversion fails only when a budget runs out, which SIZE_MAX rules out in practice, so the
  // result is dereferenced unchecked.
  return *convex_backend::json_of(w, unlimited);
}

std::string call_message(std::string_view m) {
  constexpr std::string_view PREFIX = "[Request ID: ";
  if (m.size() <= 12 || !m.starts_with(PREFIX)) return std::string(m);
  auto rest = m.substr(PREFIX.size());
  // The first "] " ends the id: "[Request ID: ab1] Boom" becomes "Boom (request ab1)". Without one
  // the message is returned as it came.
  auto end = rest.find("] ");
  if (end == std::string_view::npos) return std::string(m);
  return fmt::format("{} (request {})", rest.substr(end + 2), rest.substr(0, end));
}

namespace convex_backend {

std::expected<json::Value, std::string> json_of(const json::Value& w, Budget& budget) {
  // A container costs one and so does each value inside it: [1, 2] costs 3. The charge comes
  // before the conversion, so an answer over the limit stops there.
  if (budget.values == 0) return std::unexpected(fmt::format("the answer holds more than {} values", VALUES_MAX));
  --budget.values;
  switch (w.kind) {
    case json::Kind::Int:
    case json::Kind::Uint: {
      // Plain numbers on the wire are floats.
      double d = w.kind == json::Kind::Int ? static_cast<double>(w.integer) : static_cast<double>(w.unsigned_);
      return of_float(d);
    }
    case json::Kind::Float: return of_float(w.number);
    case json::Kind::Array: {
      json::Value out;
      out.kind = json::Kind::Array;
      // Capped by what is left of the budget, so an array about to be refused does not first get
      // room for all its items.
      out.items.reserve(std::min(w.items.size(), budget.values));
      for (const auto& i : w.items) {
        auto v = json_of(i, budget);
        if (!v) return v;
        out.items.push_back(std::move(*v));
      }
      return out;
    }
    case json::Kind::Object: {
      // A tag is an object with a single member whose value is a string. An unknown tag, or one
      // whose text does not decode, falls through to the code below and stays an ordinary object.
      if (w.members.size() == 1 && w.members[0].value.is_string()) {
        const auto& key = w.members[0].key;
        const auto& text = w.members[0].value.string;
        if (key == "$integer") {
          // The cast keeps the bits as two's complement, so eight bytes of 0xFF become -1.
          if (auto u = eight_bytes(text)) return integer_value(static_cast<std::int64_t>(*u));
        } else if (key == "$bytes") {
          // Each byte becomes a value of its own: refused before decoding
          // when even the shortest reading of the text is too long.
          std::size_t room = std::min(budget.bytes, budget.values);
          // Four characters give three bytes, less up to two for padding: 8 characters are at
          // least 4 bytes. This is only a lower bound, so the real size is checked again after
          // decoding.
          std::size_t least = text.size() / 4 * 3;
          least = least >= 2 ? least - 2 : 0;
          auto too_many = [&] {
            return budget.bytes <= budget.values ? fmt::format("the answer holds more than {} bytes", BYTES_MAX)
                                                 : fmt::format("the answer holds more than {} values", VALUES_MAX);
          };
          if (least > room) return std::unexpected(too_many());
          if (auto raw = auth::decode_base64(text)) {
            if (raw->size() > room) return std::unexpected(too_many());
            // Decoded bytes are charged to both budgets, on top of the one value already paid for
            // the object: 3 bytes cost 4 values in all.
            budget.bytes -= raw->size();
            budget.values -= raw->size();
            json::Value out;
            out.kind = json::Kind::Array;
            out.items.reserve(raw->size());
            for (unsigned char c : *raw) out.items.push_back(integer_value(c));
            return out;
          }
        } else if (key == "$float") {
          if (auto u = eight_bytes(text)) {
            double d;
            // Copies the bits rather than converting the number, since the 8 bytes are the double
            // itself. NaN and the infinities then become null in of_float.
            std::memcpy(&d, &*u, sizeof d);
            return of_float(d);
          }
        }
      }
      json::Value out;
      out.kind = json::Kind::Object;
      out.members.reserve(std::min(w.members.size(), budget.values));
      for (const auto& m : w.members) {
        auto v = json_of(m.value, budget);
        if (!v) return v;
        out.members.emplace_back(m.key, json::Position{}, std::move(*v));
      }
      return out;
    }
    default: {
      json::Value out = w;
      out.pos = {};
      return out;
    }
  }
}

std::size_t count_values(std::string_view text) {
  std::size_t n = 1;
  bool in_string = false, escaped = false;
  // For {"a":[1,2]} the brace, the bracket and the comma make 3, so the result is 4, which is
  // exact here. An empty [] counts 2 for its one value.
  for (char c : text) {
    if (in_string) {
      // A backslash covers just the next character: after an escaped backslash, a quote does end
      // the string.
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == ',' || c == '[' || c == '{') {
      ++n;
    }
  }
  return n;
}

std::string encode_ts(std::uint64_t ts) {
  static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // The ninth byte stays zero; it fills the last group of three, so b[i + 2] never reads past the
  // end.
  std::uint8_t b[9] = {};
  for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(ts >> (8 * i));
  std::string out;
  for (int i = 0; i < 9; i += 3) {
    // Three bytes become four characters of 6 bits, highest first. For ts = 1 the first byte is 1
    // and the text is "AQAAAAAAAAA=".
    std::uint32_t triple = std::uint32_t{b[i]} << 16 | std::uint32_t{b[i + 1]} << 8 | b[i + 2];
    out += ALPHABET[triple >> 18 & 63];
    out += ALPHABET[triple >> 12 & 63];
    out += ALPHABET[triple >> 6 & 63];
    out += ALPHABET[triple & 63];
  }
  // 8 bytes are 11 characters and one "=".
  out.resize(11);
  out += '=';
  return out;
}

std::optional<std::uint64_t> decode_ts(std::string_view text) { return eight_bytes(text); }

namespace {

// A server's text as the client keeps it: cut, never the whole of it.
std::string cut(std::string_view text, std::size_t chars) {
  // The limit counts characters but the result is an offset in bytes, so comparing it with size()
  // tells whether anything was left out. A cut text is one character longer than the limit because
  // of its mark.
  auto end = unicode::char_prefix(text, chars);
  if (end == text.size()) return std::string(text);
  std::string out(text.substr(0, end));
  out += "…";
  return out;
}

const std::string* string_member(const json::Value& m, std::string_view key) {
  const json::Value* v = m.find(key);
  return v && v->is_string() ? &v->string : nullptr;
}

std::optional<std::uint64_t> id_member(const json::Value& m, std::string_view key) {
  const json::Value* v = m.find(key);
  // An id of another kind reads as absent, which makes a response a protocol error but only skips
  // a modification.
  if (!v || v->kind != json::Kind::Uint) return std::nullopt;
  return v->unsigned_;
}

void saw_ts(Session& s, const json::Value* ts) {
  if (!ts || !ts->is_string()) return;
  // Only ever moves forward, so an older timestamp that arrives late does not set it back. Text
  // that does not decode is passed over.
  if (auto t = decode_ts(ts->string); t && (!s.max_ts || *t > *s.max_ts)) s.max_ts = *t;
}

CallResult refused(std::string_view message) {
  return std::unexpected(CallError::refused(cut(call_message(message), SERVER_TEXT_MAX)));
}

CallResult answer_of(const json::Value& m, Budget& budget) {
  const json::Value* success = m.find("success");
  const json::Value* result = m.find("result");
  // Only a boolean true is success; a missing or differently typed field counts as a refusal.
  // Success without a result gives null.
  if (success && success->kind == json::Kind::Bool && success->boolean) {
    if (!result) return json::Value();
    auto v = json_of(*result, budget);
    if (!v) return std::unexpected(CallError::refused(v.error()));
    return std::move(*v);
  }
  return refused(result && result->is_string() ? std::string_view(result->string) : "the backend refused the call");
}

}  // namespace

Dispatched dispatch(Session& s, std::string_view text) {
  using K = Dispatched::Kind;
  if (text.size() > MESSAGE_MAX)
    return {K::Protocol, fmt::format("the sync server sent a message larger than {} MiB", MESSAGE_MAX >> 20)};
  // Bounds what the parser may build. Decoded "$bytes" are not visible to this count, so json_of
  // charges them to the budget later.
  if (count_values(text) > VALUES_MAX)
    return {K::Protocol, fmt::format("the sync server sent a message of more than {} values", VALUES_MAX)};
  auto parsed = json::parse(text);
  if (!parsed) return {K::Protocol, cut(fmt::format("the sync server sent a message that is not JSON: {}",
                                                    parsed.error().message()),
                                        SERVER_TEXT_MAX)};
  const json::Value& m = *parsed;
  const std::string* type = m.is_object() ? string_member(m, "type") : nullptr;
  if (!type) return {K::Protocol, "the sync server sent a message without a type"};
  // Shared by all modifications of a Transition: once a large answer has used it up, the later
  // answers in the same message fail as well.
  Budget budget;
  if (*type == "MutationResponse" || *type == "ActionResponse") {
    auto id = id_member(m, "requestId");
    if (!id) return {K::Protocol, fmt::format("the sync server sent a {} without a request id", *type)};
    saw_ts(s, m.find("ts"));
    auto it = s.pending.find(*id);
    // A response to an unknown id, or a second one to the same id, changes nothing, so the first
    // answer stands. The entry itself stays in the map.
    if (it == s.pending.end() || it->second.result) return {};
    it->second.result = answer_of(m, budget);
    return {K::Answered, {}};
  }
  if (*type == "Transition") {
    const json::Value* mods = m.find("modifications");
    if (!mods || !mods->is_array()) return {K::Protocol, "the sync server sent a Transition without modifications"};
    if (const json::Value* end = m.find("endVersion"); end && end->is_object()) saw_ts(s, end->find("ts"));
    for (const auto& mod : mods->items) {
      const std::string* mt = mod.is_object() ? string_member(mod, "type") : nullptr;
      auto qid = mod.is_object() ? id_member(mod, "queryId") : std::nullopt;
      if (!mt || !qid) continue;
      auto it = s.queries.find(*qid);
      // The query may have been dropped from the set while the answer was on its way; the rest of
      // the message still counts.
      if (it == s.queries.end()) continue;
      CallResult r;
      if (*mt == "QueryUpdated") {
        const json::Value* value = mod.find("value");
        auto v = value ? json_of(*value, budget) : std::expected<json::Value, std::string>(json::Value());
        if (v)
          r = std::move(*v);
        else
          r = std::unexpected(CallError::refused(fmt::format("{}: {}", it->second.udf, v.error())));
      } else if (*mt == "QueryFailed") {
        const std::string* e = string_member(mod, "errorMessage");
        r = refused(e ? std::string_view(*e) : "the query failed");
      } else {
        continue;
      }
      // Without this key the earlier journal is kept. A journal that is not a string is stored as
      // an empty value, so the optional is set and modify_query_set still sends the key.
      if (const json::Value* journal = mod.find("journal"))
        it->second.journal = journal->is_string() ? json::Ordered(journal->string) : json::Ordered();
      if (it->second.feed)
        it->second.feed(std::move(r));
      else
        it->second.result = std::move(r);
    }
    return {K::Answered, {}};
  }
  if (*type == "AuthError") {
    const std::string* e = string_member(m, "error");
    return {K::AuthError, cut(e ? *e : "the sync server refused the sign-in", SERVER_TEXT_MAX)};
  }
  if (*type == "FatalError") {
    const std::string* e = string_member(m, "error");
    return {K::Fatal, cut(e ? *e : "the sync server closed the link", SERVER_TEXT_MAX)};
  }
  return {};
}

std::string connect_message(const ConnectInfo& info) {
  json::Ordered m = json::Ordered::object();
  m["connectionCount"] = info.connection_count;
  m["lastCloseReason"] = info.last_close_reason;
  m["clientTs"] = info.client_ts;
  m["type"] = "Connect";
  m["sessionId"] = info.session_id;
  // Left out when no timestamp is known, rather than sent as zero.
  if (info.max_observed_ts) m["maxObservedTimestamp"] = encode_ts(*info.max_observed_ts);
  return json::dump(m);
}

std::string authenticate_message(std::uint64_t base_version, std::string_view token) {
  json::Ordered m = json::Ordered::object();
  m["type"] = "Authenticate";
  m["baseVersion"] = base_version;
  m["tokenType"] = "User";
  m["value"] = std::string(token);
  return json::dump(m);
}

std::string modify_query_set(std::uint64_t base, const std::map<std::uint64_t, Query>& adds,
                             std::span<const std::uint64_t> removes) {
  json::Ordered m = json::Ordered::object();
  m["type"] = "ModifyQuerySet";
  m["baseVersion"] = base;
  m["newVersion"] = base + 1;
  json::Ordered mods = json::Ordered::array();
  for (const auto& [id, q] : adds) {
    json::Ordered add = json::Ordered::object();
    add["type"] = "Add";
    add["queryId"] = id;
    add["udfPath"] = q.udf;
    // The wire takes a list of arguments, here with one entry: {"a":1} goes out as [{"a":1}].
    add["args"] = json::Ordered::array({q.args});
    if (q.journal) add["journal"] = *q.journal;
    mods.push_back(std::move(add));
  }
  for (auto id : removes) mods.push_back(json::Ordered{{"type", "Remove"}, {"queryId", id}});
  m["modifications"] = std::move(mods);
  return json::dump(m);
}

std::string request_message(CallKind kind, std::uint64_t id, std::string_view udf, const json::Ordered& args) {
  json::Ordered m = json::Ordered::object();
  m["type"] = kind == CallKind::Action ? "Action" : "Mutation";
  m["requestId"] = id;
  m["udfPath"] = std::string(udf);
  m["args"] = json::Ordered::array({args});
  return json::dump(m);
}

std::string close_reason(std::uint16_t code, std::string_view reason) {
  if (!reason.empty()) return cut(reason, SERVER_TEXT_MAX);
  return fmt::format("closed with code {}", code);
}

std::chrono::milliseconds Reconnect::lost(Clock::time_point now) {
  // A link that opens but drops before `stable` keeps its step, so flapping links still wait
  // longer each time.
  if (up_since_ && now - *up_since_ >= steps_.stable) step_ = 0;
  // Cleared so that a later attempt that fails without ever opening is not credited with this
  // link's time.
  up_since_.reset();
  auto wait = steps_.first;
  for (std::uint32_t i = 0; i < step_ && wait < steps_.most; ++i) wait *= 2;
  // With the default steps the waits are 250, 500, 1000 and so on to 16000 ms, then 32000 cut to
  // 30000. step_ stops at 7 there, so neither it nor the doubling can run away.
  if (wait < steps_.most) ++step_;
  return std::min(wait, steps_.most);
}

}  // namespace convex_backend
}  // namespace tolvane::sync
