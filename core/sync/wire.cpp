/*
 * Turns parsed JSON from the backend into the engine's typed answers, and JSON back into a short
 * text for error messages. `read_changes` tries the page form first and the resync order second;
 * `read_write_answer` chooses its fields by the tag in "result". A repeated field makes an answer
 * unreadable instead of letting one value win. `quote` cuts while it writes, so a huge answer
 * costs little.
 */
#include "core/sync/wire.h"

#include <span>
#include <string_view>

#include "core/json_tree.h"
#include "core/unicode.h"

namespace tolvane::sync {
namespace {

// Null reads the same as an absent record.
Result<std::optional<records::FeedRecord>> optional_record(const json::Value& v) {
  if (v.is_null()) return std::nullopt;
  return TRY(records::FeedRecord::deserialize(v));
}

// The reader writes through a reference, so `out` must outlive the returned field.
json::Field i64_field(std::string_view name, std::int64_t& out) {
  return json::Field{name, true, [&out](const json::Value& v) -> Result<void> {
                       out = TRY(json::read_i64(v));
                       return {};
                     }};
}

json::Field record_field(std::string_view name, std::optional<records::FeedRecord>& out) {
  return json::Field{name, false, [&out](const json::Value& v) -> Result<void> {
                       out = TRY(optional_record(v));
                       return {};
                     }};
}

// Keys may come in any order and unknown ones are ignored. The flags catch a repeated key and,
// after the loop, a missing one.
Result<Page> read_page(const json::Value& v) {
  if (!v.is_object()) return fail(json::invalid_type(v, "struct Page"));
  Page page;
  bool has_records = false, has_seq = false, has_time = false;
  for (const auto& m : v.members) {
    if (m.key == "records") {
      if (has_records) return fail(json::duplicate_field("records", m.key_pos));
      has_records = true;
      if (!m.value.is_array()) return fail(json::invalid_type(m.value, "a sequence"));
      page.records.reserve(m.value.items.size());
      for (const auto& r : m.value.items) page.records.push_back(TRY(records::FeedRecord::deserialize(r)));
    } else if (m.key == "seq") {
      if (has_seq) return fail(json::duplicate_field("seq", m.key_pos));
      has_seq = true;
      page.seq = TRY(json::read_i64(m.value));
    } else if (m.key == "serverTime") {
      if (has_time) return fail(json::duplicate_field("serverTime", m.key_pos));
      has_time = true;
      page.server_time = TRY(json::read_i64(m.value));
    }
  }
  if (!has_records) return fail(json::missing_field("records", v.pos));
  if (!has_seq) return fail(json::missing_field("seq", v.pos));
  if (!has_time) return fail(json::missing_field("serverTime", v.pos));
  return page;
}

// True for exactly one "resync" key holding the boolean true; a number, a text or a repeated key
// is not enough.
bool is_resync(const json::Value& v) {
  if (!v.is_object()) return false;
  const json::Value* flag = nullptr;
  for (const auto& m : v.members)
    if (m.key == "resync") {
      if (flag) return false;
      flag = &m.value;
    }
  return flag && flag->kind == json::Kind::Bool && flag->boolean;
}

}  // namespace

Result<Changes> read_changes(const json::Value& v) {
  // The page's own error is dropped here, as the value may still be a resync order.
  if (auto page = read_page(v)) return Changes{std::move(*page)};
  if (is_resync(v)) return Changes{Resync{}};
  return fail("data did not match any variant of untagged enum Changes");
}

Result<WriteAnswer> read_write_answer(const json::Value& v) {
  if (!v.is_object()) return fail(json::invalid_type(v, "internally tagged enum WriteAnswer"));
  const json::Value* tag = v.find("result");
  if (!tag) return fail(json::missing_field("result", v.pos));
  // Checked before the fields, because the tag decides which of them count.
  if (!tag->is_string() || (tag->string != "ok" && tag->string != "conflict"))
    return fail(json::invalid_value(*tag, "`ok` or `conflict`"));
  WriteAnswer out;
  out.conflict = tag->string == "conflict";
  // "result" is listed only so a second one fails; an answer that is no
  // conflict skips "copy".
  const json::Field fields[] = {json::Field{"result", false, [](const json::Value&) -> Result<void> { return {}; }},
                                i64_field("seq", out.seq), record_field("record", out.record),
                                record_field("copy", out.copy)};
  // The count cuts the list after "record" unless there was a conflict, so "copy" must stay last.
  TRY(json::read_struct(v, "internally tagged enum WriteAnswer",
                        std::span<const json::Field>(fields, out.conflict ? 4 : 3)));
  // `push_job` dereferences the record of a conflict without a check, relying on this.
  if (out.conflict && !out.record) return fail(json::missing_field("record", v.pos));
  return out;
}

namespace {

// Writes `v` until `out` holds `room` bytes; strings are cut first, so the
// work stays in proportion to what is kept.
void write_cut(const json::Value& v, std::string& out, std::size_t room) {
  // Once the room is used up, writing just stops, so brackets may stay open.
  if (out.size() >= room) return;
  auto text = [&](const std::string& s) {
    // One character over the limit lets `quote` see that something was cut.
    out += json::dump(json::Ordered(s.substr(0, unicode::char_prefix(s, QUOTE_MAX + 1))));
  };
  switch (v.kind) {
    case json::Kind::String: text(v.string); return;
    case json::Kind::Array:
      out += '[';
      for (std::size_t i = 0; i < v.items.size(); ++i) {
        if (out.size() >= room) return;
        if (i) out += ',';
        write_cut(v.items[i], out, room);
      }
      out += ']';
      return;
    case json::Kind::Object:
      out += '{';
      for (std::size_t i = 0; i < v.members.size(); ++i) {
        if (out.size() >= room) return;
        if (i) out += ',';
        text(v.members[i].key);
        out += ':';
        write_cut(v.members[i].value, out, room);
      }
      out += '}';
      return;
    default: out += json::dump(json::to_ordered(v)); return;
  }
}

}  // namespace

std::string quote(const json::Value& v) {
  std::string out;
  // Enough bytes for QUOTE_MAX characters of any width, and one more.
  write_cut(v, out, QUOTE_MAX * 4 + 4);
  // The cut falls between characters: 200 stay whole, while 201 become 200 and the ellipsis.
  auto end = unicode::char_prefix(out, QUOTE_MAX);
  if (end < out.size()) {
    out.resize(end);
    out += "…";
  }
  return out;
}

}  // namespace tolvane::sync
