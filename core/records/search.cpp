/*
 * Converts search hits, item texts and transcripts to and from JSON by handing each record to the
 * shared json templates. Each record can become a value tree or text, but the readers differ: hits
 * and item texts start from a parsed value, a transcript from text.
 */
#include "core/records/search.h"

#include "core/json_tree.h"
#include "core/records/schema.h"

namespace tolvane::records {

json::Ordered SearchHit::to_value() const { return json::to_tree(*this); }
std::string SearchHit::to_json() const { return json::write_text(*this); }
Result<SearchHit> SearchHit::from_value(const json::Value& v) {
  return json::read_as<SearchHit>(v, json::Form::Tree);
}
std::optional<std::size_t> SearchHit::field_of(std::string_view name) { return json::field_of<SearchHit>(name); }

// One Result covers the whole array, so a caller gets either the full list or an error.
Result<std::vector<SearchHit>> search_hits_from_value(const json::Value& v) {
  return json::read_as<std::vector<SearchHit>>(v, json::Form::Tree);
}

json::Ordered ItemText::to_value() const { return json::to_tree(*this); }
std::string ItemText::to_json() const { return json::write_text(*this); }
Result<ItemText> ItemText::from_value(const json::Value& v) { return json::read_as<ItemText>(v, json::Form::Tree); }
std::optional<std::size_t> ItemText::field_of(std::string_view name) { return json::field_of<ItemText>(name); }

// A segment has no reader of its own; it comes in as part of Transcript::from_json.
std::string Segment::to_json() const { return json::write_text(*this); }
json::Ordered Segment::to_value() const { return json::to_tree(*this); }
std::optional<std::size_t> Segment::field_of(std::string_view name) { return json::field_of<Segment>(name); }

std::string Transcript::to_json() const { return json::write_text(*this); }
json::Ordered Transcript::to_value() const { return json::to_tree(*this); }
Result<Transcript> Transcript::from_json(std::string_view text) { return json::read_text<Transcript>(text); }

}  // namespace tolvane::records
