/*
 * Converts a Source between its record and two JSON forms: text for storage, and a value tree that
 * goes out through to_value and comes back through from_feed in Buffered form.
 */
#include "core/records/source.h"

#include "core/json_tree.h"
#include "core/records/schema.h"

namespace tolvane::records {

std::string Source::to_json() const { return json::write_text(*this); }
Result<Source> Source::from_json(std::string_view text) { return json::read_text<Source>(text); }
json::Ordered Source::to_value() const { return json::to_tree(*this); }
Result<Source> Source::from_feed(const json::Value& v) { return json::read_as<Source>(v, json::Form::Buffered); }
// Chosen for a temporary or moved value; callers should not rely on its contents afterwards.
Result<Source> Source::from_feed(json::Value&& v) { return json::read_as<Source>(v, json::Form::Buffered); }
std::optional<std::size_t> Source::field_of(std::string_view name) { return json::field_of<Source>(name); }

}  // namespace tolvane::records
