#pragma once
// The display form of one message of an assistant conversation, as saved
// chats and the answers of the assistant carry it: {"role", "text"}.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/scripture/books.h"

namespace tolvane::chat {

enum class Role : std::uint8_t { User, Assistant };
inline constexpr std::array<std::string_view, 2> ROLES = {"user", "assistant"};
constexpr std::span<const std::string_view> variant_names(Role) { return ROLES; }

struct Message {
  Role role = Role::User;
  std::string text;

  // Compact text, "role" first.
  std::string to_json() const;
  json::Ordered to_value() const;
  // An object with both keys (others ignored) or an array [role, text].
  static Result<Message> from_json(std::string_view text);
  static Result<Message> from_value(const json::Value& v);

  // The distinct verse ranges (first, last) the text cites, in order of
  // first citation.
  std::vector<std::pair<books::VerseRef, books::VerseRef>> cited() const;

  bool operator==(const Message&) const = default;
};

// A conversation's messages as one compact JSON array, and back; only white
// space may follow the array.
std::string messages_to_json(std::span<const Message> messages);
Result<std::vector<Message>> messages_from_json(std::string_view text);

}  // namespace tolvane::chat
