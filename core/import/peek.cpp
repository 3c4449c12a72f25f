#include "core/import/peek.h"

#include <system_error>

#include "core/import/sword_conf.h"
#include "core/unicode.h"

namespace tolvane::import {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t TITLE_SCAN = 65'536;

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The text of the first <title …>…</title> in the entry's head; nothing
// when one of its three parts is missing.
std::optional<std::string> xml_title(const Bytes& bytes) {
  std::string_view raw(reinterpret_cast<const char*>(bytes.data()), std::min(bytes.size(), TITLE_SCAN));
  std::string text = lossy_utf8(raw);
  // ASCII lower-casing keeps every byte offset.
  std::string lowered = ascii_lower(text);
  std::size_t open = lowered.find("<title");
  if (open == std::string::npos) return std::nullopt;
  std::size_t gt = lowered.find('>', open);
  if (gt == std::string::npos) return std::nullopt;
  std::size_t close = lowered.find("</title>", gt);
  if (close == std::string::npos) return std::nullopt;
  return std::string(unicode::trim(std::string_view(text).substr(gt + 1, close - gt - 1)));
}

}  // namespace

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
    out.size = ec ? 0 : static_cast<std::uint64_t>(size);
  }

  std::string stem = file_stem_of(path);
  std::string title;
  std::string abbrev;
  switch (format) {
    case Format::Osis:
    case Format::Zefania:
      for (const auto& [key, bytes] : input.files) {
        if (auto t = xml_title(bytes)) {
          title = std::move(*t);
          break;
        }
      }
      break;
    case Format::Sword:
      for (const auto& [key, bytes] : input.files) {
        if (!key.starts_with("mods.d/") || !key.ends_with(".conf")) continue;
        auto conf = sword::SwordConf::parse(decode_text(bytes));
        if (conf) {
          title = conf->description();
          abbrev = std::string(conf->get("Abbreviation").value_or(conf->name));
          if (auto drv = conf->get("ModDrv"))
            out.features.push_back(ascii_lower(*drv).starts_with("ztext") ? "zText" : "rawText");
          out.features.push_back(fmt::format("{} versification", conf->get("Versification").value_or("KJV")));
        }
        break;
      }
      break;
    case Format::Usfm:
      break;
  }
  out.title = title.empty() ? stem : std::move(title);
  out.abbrev = abbrev.empty() ? default_abbrev(stem) : std::move(abbrev);
  return out;
}

}  // namespace tolvane::import
