/*
 * Converts messages and whole conversations to JSON and back by giving the shared JSON reader and
 * writer a compile-time schema of the two fields, so that a change to that tuple changes the text
 * form and the tree form together.
 */
#include "core/chat/message.h"

#include <tuple>

#include "core/json_tree.h"

namespace tolvane::json {

template <>
struct Schema<chat::Message> {
  using R = chat::Message;
  static constexpr std::string_view name = "Message";
  static constexpr std::string_view expecting = "struct Message";
  static constexpr auto fields = std::tuple{field("role", &R::role), field("text", &R::text)};
};

}  // namespace tolvane::json

namespace tolvane::chat {

std::string Message::to_json() const { return json::write_text(*this); }
json::Ordered Message::to_value() const { return json::to_tree(*this); }
Result<Message> Message::from_json(std::string_view text) { return json::read_text<Message>(text); }
Result<Message> Message::from_value(const json::Value& v) { return json::read_as<Message>(v, json::Form::Tree); }

// No messages give "[]"; the comma goes before each message but the first, so none trails.
std::string messages_to_json(std::span<const Message> messages) {
  std::string out = "[";
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (i) out += ',';
    json::write_into(out, messages[i]);
  }
  out += ']';
  return out;
}

Result<std::vector<Message>> messages_from_json(std::string_view text) {
  return json::read_text<std::vector<Message>>(text);
}

}  // namespace tolvane::chat
