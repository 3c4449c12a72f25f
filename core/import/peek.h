#pragma once
// A look at a chosen path before it is converted, and the short ids made
// from names.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/import/driver.h"

namespace tolvane::import {

struct Peek {
  std::string file_name;
  std::string abbrev;
  std::string title;
  // Short texts for display (a SWORD module's storage and versification).
  std::vector<std::string> features;
  // A folder's total read, else the file's size on disk (0 if unknown).
  std::uint64_t size = 0;
  Format format = Format::Usfm;
};

// Fails exactly where an import would fail before conversion.
Result<Peek> peek(const std::filesystem::path& path);

// 1 to 16 lower-case ASCII letters and digits; "imported" when the text has
// none.
std::string slug(std::string_view text);

}  // namespace tolvane::import
