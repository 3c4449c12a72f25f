/*
 * Turns a chat record into JSON and back through the shared schema code, so no key is spelled out
 * here. `file_name` and `download_url` check their field each time they are asked; take both from
 * there, not from the raw fields.
 */
#include "core/records/chat.h"

#include "core/json_tree.h"
#include "core/records/checked.h"
#include "core/records/schema.h"

namespace tolvane::records {

Result<Chat> Chat::from_feed(const json::Value& v) { return json::read_as<Chat>(v, json::Form::Buffered); }
Result<Chat> Chat::from_feed(json::Value&& v) { return json::read_as<Chat>(v, json::Form::Buffered); }
std::string Chat::to_json() const { return json::write_text(*this); }
json::Ordered Chat::to_value() const { return json::to_tree(*this); }
std::optional<std::size_t> Chat::field_of(std::string_view name) { return json::field_of<Chat>(name); }
Result<std::string_view> Chat::file_name() const { return checked_file_name(file_uid); }
Result<std::string_view> Chat::download_url(std::string_view trusted_origin) const {
  return checked_url(url, trusted_origin);
}

}  // namespace tolvane::records
