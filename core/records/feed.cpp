/*
 * Reads and writes a record of one of six kinds, marked by a "type" tag. Reading settles the tag,
 * turns it into a FeedKind and hands the rest to the field reader of the matching record; writing
 * puts the tag first and then the members of the held record. Tag and variant index are the same
 * number, so FeedKind, FEED_KINDS and FeedRecord::Variant must keep one order.
 */
#include "core/records/feed.h"

#include <span>
#include <type_traits>

#include "core/json_tree.h"
#include "core/records/schema.h"

namespace tolvane::records {

namespace {

using json::Form;
using json::Kind;

constexpr std::string_view EXPECTING = "internally tagged enum FeedRecord";

// The tag's value: a kind's text, or its index.
Result<FeedKind> read_tag(const json::Value& v) {
  if (v.kind == Kind::String) return static_cast<FeedKind>(TRY(json::read_enum(v, FEED_KINDS, Form::Buffered)));
  if (v.kind == Kind::Uint) {
    // Indexes 0 to 5 pass and 6 fails; the message below spells the bound out, so a new kind must
    // change it too.
    if (v.unsigned_ < FEED_KINDS.size()) return static_cast<FeedKind>(v.unsigned_);
    return fail(json::invalid_value(v, "variant index 0 <= i < 6", Form::Buffered));
  }
  return fail(json::invalid_type(v, "variant identifier", Form::Buffered));
}

template <class R, class V>
Result<void> read_body(R& out, V& whole, std::span<V>* items) {
  if (items) return json::read_record_items(out, *items, whole, Form::Buffered);
  return json::read_record(out, whole, Form::Buffered);
}

template <class R, class V>
Result<FeedRecord> read_kind_as(V& whole, std::span<V>* items) {
  if constexpr (std::is_same_v<R, Item>) {
    auto item = std::make_unique<Item>();
    TRY(read_body(*item, whole, items));
    return FeedRecord{std::move(item)};
  } else {
    R out{};
    TRY(read_body(out, whole, items));
    return FeedRecord{std::move(out)};
  }
}

// The record of `kind` from the object (whose "type" member every record
// skips, as none has such a field) or from the elements after the tag.
template <class V>
Result<FeedRecord> read_kind(FeedKind kind, V& whole, std::span<V>* items) {
  switch (kind) {
    case FeedKind::Highlight: return read_kind_as<Highlight>(whole, items);
    case FeedKind::Bookmark: return read_kind_as<Bookmark>(whole, items);
    case FeedKind::Item: return read_kind_as<Item>(whole, items);
    case FeedKind::Source: return read_kind_as<Source>(whole, items);
    case FeedKind::Chat: return read_kind_as<Chat>(whole, items);
    case FeedKind::Preferences: return read_kind_as<Preferences>(whole, items);
  }
  return fail("unknown feed kind");
}

// V is deduced as const json::Value for the borrowed form and json::Value for the owned one; that
// constness, carried down to the readers, tells copying from moving.
template <class V>
Result<FeedRecord> deserialize_from(V& v) {
  if (v.kind == Kind::Object) {
    // The whole tag is settled first: a repeated or unreadable tag fails
    // where it stands, before the record is looked at.
    std::optional<FeedKind> kind;
    // The loop runs on after a tag is found, so that a second one is caught.
    for (const auto& m : v.members) {
      if (m.key != "type") continue;
      if (kind) return fail(json::duplicate_field("type", m.key_pos, Form::Buffered));
      kind = TRY(read_tag(m.value));
    }
    if (!kind) return fail(json::missing_field("type", v.pos, Form::Buffered));
    return read_kind<V>(*kind, v, nullptr);
  }
  if (v.kind == Kind::Array) {
    if (v.items.empty()) return fail(json::missing_field("type", v.pos, Form::Buffered));
    FeedKind kind = TRY(read_tag(v.items.front()));
    // A view into v's own elements without the tag: ["bookmark", "u1", 7] leaves "u1" for uid and
    // 7 for seq.
    std::span<V> rest = std::span<V>(v.items).subspan(1);
    return read_kind<V>(kind, v, &rest);
  }
  return fail(json::invalid_type(v, EXPECTING, Form::Buffered));
}

// Gives the record itself for each alternative, so that items are written and compared by content
// and not by pointer. An Item pointer must not be null here, as it is after a move.
template <class T>
const auto& deref(const T& r) {
  if constexpr (std::is_same_v<T, std::unique_ptr<Item>>)
    return *r;
  else
    return r;
}

}  // namespace

Result<FeedRecord> FeedRecord::deserialize(const json::Value& v) { return deserialize_from(v); }
Result<FeedRecord> FeedRecord::deserialize(json::Value&& v) { return deserialize_from(v); }

std::string FeedRecord::to_json() const {
  std::string out = "{\"type\":";
  json::write_into(out, kind());
  // The tag is already out, so the record's first member is not the object's first.
  bool first = false;
  std::visit([&](const auto& r) { json::write_members(out, deref(r), first); }, record);
  out += '}';
  return out;
}

json::Ordered FeedRecord::to_value() const {
  json::Ordered out = json::Ordered::object();
  out.emplace("type", json::to_tree(kind()));
  std::visit([&](const auto& r) { json::tree_members(out, deref(r)); }, record);
  return out;
}

bool FeedRecord::operator==(const FeedRecord& other) const {
  // std::get below throws when the other record holds another kind, so the kinds are compared
  // first.
  if (record.index() != other.record.index()) return false;
  return std::visit(
      [&](const auto& r) {
        using T = std::remove_cvref_t<decltype(r)>;
        return deref(r) == deref(std::get<T>(other.record));
      },
      record);
}

}  // namespace tolvane::records
