/*
 * Binds the preferences and the reading settings inside them to the shared JSON templates, whose
 * keys come from schema.h.
 */
#include "core/records/preferences.h"

#include "core/json_tree.h"
#include "core/records/schema.h"

namespace tolvane::records {

std::string Reading::to_json() const { return json::write_text(*this); }
Result<Reading> Reading::from_json(std::string_view text) { return json::read_text<Reading>(text); }
json::Ordered Reading::to_value() const { return json::to_tree(*this); }
std::optional<std::size_t> Reading::field_of(std::string_view name) { return json::field_of<Reading>(name); }

Result<Preferences> Preferences::from_feed(const json::Value& v) {
  return json::read_as<Preferences>(v, json::Form::Buffered);
}
// Same call as above, but v is not const here, so the reader may take its texts instead of copying
// them. Treat v as used up afterwards.
Result<Preferences> Preferences::from_feed(json::Value&& v) {
  return json::read_as<Preferences>(v, json::Form::Buffered);
}
std::string Preferences::to_json() const { return json::write_text(*this); }
json::Ordered Preferences::to_value() const { return json::to_tree(*this); }
std::optional<std::size_t> Preferences::field_of(std::string_view name) {
  return json::field_of<Preferences>(name);
}

}  // namespace tolvane::records
