#pragma once
// A conversation with the study assistant: the messages exactly as the
// model takes them (its thinking and tool calls included), and the ask
// loop that answers one question in rounds of requests and tool calls.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/api/error.h"
#include "core/assistant/config.h"
#include "core/assistant/event.h"
#include "core/assistant/turn.h"
#include "core/chat/context.h"
#include "core/chat/message.h"
#include "core/chat/tools.h"
#include "core/json.h"
#include "core/json_tree.h"

namespace tolvane::assistant {

// The reply that answered the latest question, for rating.
struct Rated {
  std::string request_id;
  std::uint64_t trimmed = 0;
  std::size_t len = 0;  // entries of `messages` up to that reply
  bool operator==(const Rated&) const = default;
};

struct Feedback {
  bool up = false;
  bool share = false;
  bool include_library = false;
  std::vector<std::string> reasons;
  std::string comment;
};

// A question fails with the program's server's error as it came (so the
// panel can tell its kinds apart), or with an error of its own.
struct AskError {
  std::variant<Error, api::ApiError> value;

  // The message with its causes.
  std::string text() const;
  const api::ApiError* api() const { return std::get_if<api::ApiError>(&value); }
};

inline constexpr std::uint32_t LAST_ROUND = 10;

class Conversation {
 public:
  Conversation() = default;
  // The elements of a JSON array; empty for anything else. Never fails.
  static Conversation from_json(std::string_view text);

  std::vector<json::Ordered> messages;
  std::optional<Rated> last_answer;

  std::string to_json() const;

  std::expected<chat::Message, AskError> ask(const Config& config, const chat::Tools& tools,
                                             const std::optional<chat::Context>& context, std::string_view question,
                                             const EventSink& sink);
  void answered(const Turn& turn);
  json::Ordered request(const Config& config, std::string_view question_id, std::uint32_t round) const;
  json::Ordered feedback_body(const Rated& rated, const Feedback& feedback) const;
};

}  // namespace tolvane::assistant
