/*
 * Picks flags, their values and plain words out of a command's arguments, which are left
 * unchanged. The translation helpers build on the flag lookup, and number parsing stands apart. An
 * unknown flag isn't rejected but taken to have a value.
 */
#include "app/cli/cli.h"

#include <array>

#include "core/chat/tools.h"

// The argument helpers of every command, apart from the commands so that
// the fuzz targets link them without the platform layer.
namespace tolvane::cli {

namespace {

// Flags that stand alone; every other flag takes the next word as its value.
constexpr std::array<std::string_view, 6> SWITCHES{
    "--json", "--markdown", "--deep", "--whole-words", "--force", "--wait",
};

bool is_flag(std::string_view word) { return word.starts_with("--") || word == "-o" || word == "-t"; }

// A new flag without a value must be added to SWITCHES, or positional will swallow the word after
// it.
bool takes_value(std::string_view word) {
  for (std::string_view s : SWITCHES) {
    if (s == word) return false;
  }
  return true;
}

}  // namespace

// The first occurrence decides. A flag that is the last word has no value and looks the same as an
// absent one.
std::optional<std::string_view> flag(std::span<const std::string> args, std::string_view name) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == name) {
      if (i + 1 < args.size()) return std::string_view(args[i + 1]);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// From `--deep what --at "jn 3:5" is` this returns "what" and "is".
std::vector<std::string> positional(std::span<const std::string> args) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (is_flag(args[i])) {
      if (takes_value(args[i])) ++i;
      continue;
    }
    out.push_back(args[i]);
  }
  return out;
}

std::optional<std::string_view> asked_translation(std::span<const std::string> args) {
  std::optional<std::string_view> id = flag(args, "--translation");
  return id ? id : flag(args, "-t");
}

std::string translation_id(std::span<const std::string> args, const library::Library& lib) {
  const std::optional<std::string_view> id = asked_translation(args);
  if (id && lib.contains(*id)) return std::string(*id);
  return "kjv";
}

library::Library library(const std::filesystem::path& data_dir) {
  return library::Library::open(data_dir, library::no_change());
}

Result<std::uint64_t> parse_number(std::string_view text) {
  if (text.empty()) return fail("cannot parse integer from empty string");
  std::string_view digits = text;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return fail("invalid digit found in string");
  std::uint64_t value = 0;
  bool overflow = false;
  for (char c : digits) {
    if (c < '0' || c > '9') return fail("invalid digit found in string");
    auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so `value` never wraps. The loop still runs on, so a bad character
    // later in an overlong number is reported as an invalid digit, not as overflow.
    if (value > (UINT64_MAX - d) / 10) overflow = true;
    if (!overflow) value = value * 10 + d;
  }
  if (overflow) return fail("number too large to fit in target type");
  return value;
}

std::string quoted(std::string_view text) { return chat::literal(text); }

}  // namespace tolvane::cli
