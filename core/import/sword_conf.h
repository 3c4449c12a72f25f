#pragma once
// The configuration file of a SWORD module: a "[Name]" header and
// key=value lines, looked up without regard to letter case.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/error.h"

namespace tolvane::import::sword {

class SwordConf {
 public:
  // Fails only when no line is a "[Name]" header.
  static Result<SwordConf> parse(std::string_view text);

  // The value stored under `key` (any case), borrowed from this conf.
  std::optional<std::string_view> get(std::string_view key) const;

  // "Description" as plain text, else the module name.
  std::string description() const;
  // The first of ShortCopyright, Copyright, DistributionLicense and
  // ShortPromo that is not empty as plain text; else empty.
  std::string copyright() const;

  // The text between the header's brackets, trimmed.
  std::string name;

 private:
  // Keys trimmed and ASCII-lower-cased; the first occurrence wins.
  std::unordered_map<std::string, std::string> entries_;
};

// One line of plain text from a value that may hold RTF "\par" and "\pard";
// nothing else of RTF is interpreted.
std::string rtf_to_plain(std::string_view value);

}  // namespace tolvane::import::sword
