#pragma once
// The headless commands: `tolvane read jn 3:16`, `tolvane list` … When the
// first argument is a command word the command runs to its end on the
// calling thread; otherwise the caller starts the window.

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/library/library.h"

namespace tolvane::cli {

// Where a command writes: results to `out`, progress and warnings to `err`.
struct Output {
  std::ostream& out;
  std::ostream& err;
};

// Nothing when `args` is empty or its first word is no command; otherwise
// the command's result.
std::optional<Result<void>> run(std::span<const std::string> args, const std::filesystem::path& data_dir,
                                Output io);
// The same on standard output and standard error.
std::optional<Result<void>> run(std::span<const std::string> args, const std::filesystem::path& data_dir);

// The word after the first `name`; nothing when `name` is absent or last.
std::optional<std::string_view> flag(std::span<const std::string> args, std::string_view name);
// The words that are neither flags nor flag values, in order.
std::vector<std::string> positional(std::span<const std::string> args);
// The value of "--translation", else of "-t".
std::optional<std::string_view> asked_translation(std::span<const std::string> args);
// The asked translation when the library has exactly that id; else "kjv".
std::string translation_id(std::span<const std::string> args, const library::Library& lib);
// The library of the data folder, without a window to tell of changes.
library::Library library(const std::filesystem::path& data_dir);
// An unsigned decimal with an optional leading "+", as the number flags take.
Result<std::uint64_t> parse_number(std::string_view text);
// A text as Rust's "{:?}" shows it: in double quotes, escaped.
std::string quoted(std::string_view text);

}  // namespace tolvane::cli
