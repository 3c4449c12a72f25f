/*
 * Installs a translation from a file or folder, and removes an installed one by id. An import
 * parses the path first, prints its warnings, then hands the parsed result to the library, so a
 * path that fails to parse never reaches the installed set. Both commands act on the first
 * positional word and ignore further ones.
 */
#include "app/cli/files.h"

#include <chrono>
#include <ostream>

#include <fmt/format.h>

#include "core/import/driver.h"

namespace tolvane::cli {

namespace {

// Warnings beyond these are dropped without a note.
constexpr std::size_t MAX_WARNINGS = 11;

// Copies the flag's value into an owned string; a flag that is absent or last gives nothing.
std::optional<std::string> option(std::span<const std::string> rest, std::string_view name) {
  if (auto value = flag(rest, name)) return std::string(*value);
  return std::nullopt;
}

}  // namespace

Result<void> import(std::span<const std::string> rest, const std::filesystem::path& data_dir, Output io) {
  const std::vector<std::string> words = positional(rest);
  if (words.empty()) return fail("usage: tolvane import <file-or-folder>");
  import::ImportOptions options;
  options.id = option(rest, "--id");
  options.abbrev = option(rest, "--abbrev");
  options.name = option(rest, "--name");

  // The clock covers parsing, printing the warnings and installing, so the time shown is that of
  // the whole import.
  const auto start = std::chrono::steady_clock::now();
  import::Imported imported = TRY(import::import_path(words.front(), options));
  for (std::size_t i = 0; i < imported.warnings.size() && i < MAX_WARNINGS; ++i) {
    io.err << "warning: " << imported.warnings[i] << '\n';
  }
  // Format, verse count and name are read now because `imported` is moved into install below.
  const std::string_view format = import::name(imported.format);
  const std::uint32_t verses = imported.translation.verse_count();
  const std::string name = imported.translation.meta.name;

  library::Library lib = library(data_dir);
  // The id to report is the one install returns, which need not be asked for with --id.
  const std::string id = TRY(lib.install(std::move(imported)));
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

  io.out << fmt::format("Imported {} ({}, {} verses) as \"{}\" in {:.0f} ms\n", name, format, verses, id, ms);
  io.out << fmt::format("Stored in {}\n", import::imports_dir(data_dir).string());
  return {};
}

Result<void> remove(std::span<const std::string> rest, const std::filesystem::path& data_dir, Output io) {
  const std::vector<std::string> words = positional(rest);
  if (words.empty()) return fail("usage: tolvane remove <id>");
  library::Library lib = library(data_dir);
  TRY(lib.remove(words.front()));
  io.out << fmt::format("Removed {}\n", words.front());
  return {};
}

}  // namespace tolvane::cli
