/*
 * Reads the whole input and detects its format; either step can fail the look. After that nothing
 * does, as an unknown size becomes 0 and names that cannot be read leave the suggestion rule to
 * work from the file name. SWORD inputs also get display texts taken from their configuration
 * file.
 */
#include "core/import/peek.h"

#include <system_error>

#include <fmt/format.h>

#include "core/import/sword_conf.h"
#include "core/unicode.h"

namespace tolvane::import {

namespace fs = std::filesystem;

namespace {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

// Works on bytes, so a non-ASCII letter is dropped, not transliterated: "Böse Welt 2" gives
// "bsewelt2". The limit counts characters kept, not characters read.
std::string slug(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (out.size() == 16) break;
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out.push_back(c);
    }
  }
  if (out.empty()) return "imported";
  return out;
}

Result<Peek> peek(const fs::path& path) {
  Input input = TRY(read_input(path));
  Format format = TRY(detect_format(input.files));

  Peek out;
  out.file_name = input.file_name;
  out.format = format;
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    for (const auto& [key, bytes] : input.files) out.size += bytes.size();
  } else {
    std::uintmax_t size = fs::file_size(path, ec);
    // On error file_size returns the largest value of its type, so `ec` decides, not the size.
    out.size = ec ? 0 : static_cast<std::uint64_t>(size);
  }

  // The same names the import takes; a configuration that does not parse
  // only leaves the defaults.
  OwnNames own;
  if (auto read = own_names(input, format)) own = std::move(*read);
  if (format == Format::Sword) {
    for (const auto& [key, bytes] : input.files) {
      if (!key.starts_with("mods.d/") || !key.ends_with(".conf")) continue;
      if (auto conf = sword::SwordConf::parse(decode_text(bytes))) {
        if (auto drv = conf->get("ModDrv"))
          out.features.push_back(ascii_lower(*drv).starts_with("ztext") ? "zText" : "rawText");
        out.features.push_back(fmt::format("{} versification", conf->get("Versification").value_or("KJV")));
      }
      // One configuration file is looked at, even if it did not parse.
      break;
    }
  }
  Suggested suggested = suggest(own, file_stem_of(path));
  out.title = std::move(suggested.name);
  out.abbrev = std::move(suggested.abbrev);
  return out;
}

}  // namespace tolvane::import
