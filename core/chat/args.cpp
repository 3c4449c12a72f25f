/*
 * Reads single values out of a tool call's JSON arguments, and turns a text into a Bible reference
 * and then into a verse range. Every key lookup goes through get, so a missing key and an input
 * that is not an object look the same to the caller. The optional readers answer with null or
 * none, while the required ones return an error whose text says what was wrong.
 */
#include "core/chat/args.h"

#include <algorithm>

#include "core/chat/tools.h"
#include "core/json_tree.h"

namespace tolvane::chat::args {

// The pointer refers into input, so it holds only while input lives unchanged. A key whose value
// is JSON null still gives a pointer.
const json::Ordered* get(const json::Ordered& input, std::string_view key) {
  if (!input.is_object()) return nullptr;
  auto it = input.find(key);
  return it == input.end() ? nullptr : &*it;
}

const std::string* text(const json::Ordered& input, std::string_view key) {
  const json::Ordered* v = get(input, key);
  return v && v->is_string() ? v->get_ptr<const std::string*>() : nullptr;
}

std::optional<std::uint64_t> number(const json::Ordered& input, std::string_view key) {
  const json::Ordered* v = get(input, key);
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  // A non-negative value may also be stored as a signed integer, so 5 passes in either form, while
  // -1, 5.0 and "5" give none.
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v->get<std::int64_t>());
  return std::nullopt;
}

// A value of the wrong type counts as missing, so "20" in quotes gives the fallback, which is
// returned unclamped.
std::uint64_t limit(const json::Ordered& input, std::string_view key, std::uint64_t fallback, std::uint64_t max) {
  const std::optional<std::uint64_t> n = number(input, key);
  if (!n) return fallback;
  return std::clamp<std::uint64_t>(*n, 1, max);
}

Result<std::string> required(const json::Ordered& input, std::string_view key) {
  const std::string* t = text(input, key);
  if (!t) return fail("{} is required", key);
  return *t;
}

Result<reference::Reference> reference_of(std::string_view text) {
  std::optional<reference::Reference> r = exact_reference(text);
  if (!r) return fail("not a reference: {}", literal(text));
  return *r;
}

Result<reference::Reference> reference(const json::Ordered& input, std::string_view key) {
  const std::string t = TRY(required(input, key));
  return reference_of(t);
}

Result<VerseRange> range(const reference::Reference& r) {
  std::optional<VerseRange> v = verse_range(r);
  if (!v) return fail("no such passage: {}", r.display());
  return *v;
}

}  // namespace tolvane::chat::args
