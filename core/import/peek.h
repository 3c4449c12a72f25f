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

// What a file says of itself, either part possibly empty: its title and its
// own identifier (a SWORD module's abbreviation or name, an OSIS work's
// abbreviation, a Zefania identifier).
struct OwnNames {
  std::string title;
  std::string identifier;
};
// Read as the import reads them, from the XML document's header only; a
// SWORD configuration that does not parse gives its error.
Result<OwnNames> own_names(const Input& input, Format format);

// The one rule for the name and abbreviation a file gets when the user
// gives none, shared by the import sheet and the command line: the
// abbreviation is the file's own identifier, else made from its file name;
// the name is its title, else its file name.
struct Suggested {
  std::string name;
  std::string abbrev;
};
Suggested suggest(const OwnNames& own, std::string_view stem);

// Fails exactly where an import would fail before conversion.
Result<Peek> peek(const std::filesystem::path& path);

// 1 to 16 lower-case ASCII letters and digits; "imported" when the text has
// none.
std::string slug(std::string_view text);

}  // namespace tolvane::import
