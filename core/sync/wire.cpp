#include "core/sync/wire.h"

#include <string_view>

namespace tolvane::sync {
namespace {

Result<std::optional<records::FeedRecord>> optional_record(const json::Value& v) {
  if (v.is_null()) return std::nullopt;
  return TRY(records::FeedRecord::deserialize(v));
}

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
  if (auto page = read_page(v)) return Changes{std::move(*page)};
  if (is_resync(v)) return Changes{Resync{}};
  return fail("data did not match any variant of untagged enum Changes");
}

Result<WriteAnswer> read_write_answer(const json::Value& v) {
  if (!v.is_object()) return fail(json::invalid_type(v, "internally tagged enum WriteAnswer"));
  const json::Value* tag = v.find("result");
  if (!tag) return fail(json::missing_field("result", v.pos));
  if (!tag->is_string() || (tag->string != "ok" && tag->string != "conflict"))
    return fail(json::invalid_value(*tag, "`ok` or `conflict`"));
  WriteAnswer out;
  out.conflict = tag->string == "conflict";
  bool has_seq = false, has_record = false, has_copy = false, has_tag = false;
  for (const auto& m : v.members) {
    if (m.key == "result") {
      if (has_tag) return fail(json::duplicate_field("result", m.key_pos));
      has_tag = true;
    } else if (m.key == "seq") {
      if (has_seq) return fail(json::duplicate_field("seq", m.key_pos));
      has_seq = true;
      out.seq = TRY(json::read_i64(m.value));
    } else if (m.key == "record") {
      if (has_record) return fail(json::duplicate_field("record", m.key_pos));
      has_record = true;
      out.record = TRY(optional_record(m.value));
    } else if (m.key == "copy" && out.conflict) {
      if (has_copy) return fail(json::duplicate_field("copy", m.key_pos));
      has_copy = true;
      out.copy = TRY(optional_record(m.value));
    }
  }
  if (!has_seq) return fail(json::missing_field("seq", v.pos));
  if (out.conflict && !out.record) return fail(json::missing_field("record", v.pos));
  return out;
}

}  // namespace tolvane::sync
