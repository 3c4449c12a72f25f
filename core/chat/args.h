#pragma once
// How the tools read the model's arguments: only a JSON object has keys, a
// text counts only as a JSON string, a number only as a non-negative
// integer, and a limit is clamped, never refused.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/chat/answer.h"
#include "core/error.h"
#include "core/json.h"

namespace tolvane::chat::args {

const json::Ordered* get(const json::Ordered& input, std::string_view key);
const std::string* text(const json::Ordered& input, std::string_view key);
std::optional<std::uint64_t> number(const json::Ordered& input, std::string_view key);
// Missing: the default; 0: 1; above the maximum: the maximum.
std::uint64_t limit(const json::Ordered& input, std::string_view key, std::uint64_t fallback, std::uint64_t max);
// A required text, or "{key} is required".
Result<std::string> required(const json::Ordered& input, std::string_view key);
// A required reference named exactly, or "not a reference: {}".
Result<reference::Reference> reference(const json::Ordered& input, std::string_view key);
Result<reference::Reference> reference_of(std::string_view text);
// The verse range, or "no such passage: {}" with the display form.
Result<VerseRange> range(const reference::Reference& r);

}  // namespace tolvane::chat::args
