#pragma once
// A tool round: the reply's tool calls run in order, each announced with a
// step label, what it read reported, and its result written back as a
// "tool_result" block. A guard stops the model searching the library
// forever within one question.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/assistant/event.h"
#include "core/chat/tools.h"
#include "core/json.h"

namespace tolvane::assistant {

struct LibraryGuard {
  std::set<std::string> seen;
  std::uint32_t streak = 0;
  std::uint32_t searches = 0;

  // Counts one search_library call; the note to add, if any.
  std::optional<std::string> count(const Result<json::Ordered>& result);
};

std::string tool_label(std::string_view name, const json::Ordered& input);

// One "tool_result" block per "tool_use" block, in block order.
json::Ordered run_tool_round(const std::vector<json::Ordered>& blocks, const EventSink& sink, LibraryGuard& guard,
                             const chat::Tools& tools);

}  // namespace tolvane::assistant
