#include "core/import/sword_conf.h"

#include <array>
#include <utility>

#include "core/unicode.h"

namespace tolvane::import::sword {

namespace {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view strip_trailing_backslashes(std::string_view s) {
  while (!s.empty() && s.back() == '\\') s.remove_suffix(1);
  return s;
}

// Lines split at line feeds; a carriage return before the feed is dropped.
class Lines {
 public:
  explicit Lines(std::string_view text) : rest_(text), done_(false) {}

  // Text after the last feed is returned as a final line, so text that ends in a feed, or is
  // empty, gives one last empty line.
  bool next(std::string_view& line) {
    if (done_) return false;
    std::size_t nl = rest_.find('\n');
    if (nl == std::string_view::npos) {
      line = rest_;
      done_ = true;
      return true;
    }
    line = rest_.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    rest_.remove_prefix(nl + 1);
    return true;
  }

 private:
  std::string_view rest_;
  bool done_;
};

// `from` must not be empty, or the search would never move on. Replacements are not searched
// again.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  std::size_t at = 0;
  for (std::size_t hit; (hit = s.find(from, at)) != std::string_view::npos; at = hit + from.size()) {
    out.append(s.substr(at, hit - at));
    out.append(to);
  }
  out.append(s.substr(at));
  return out;
}

}  // namespace

Result<SwordConf> SwordConf::parse(std::string_view text) {
  Lines lines(text);
  std::string_view line;
  bool found = false;
  SwordConf conf;
  while (lines.next(line)) {
    std::string_view t = unicode::trim(line);
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
      conf.name = std::string(unicode::trim(t.substr(1, t.size() - 2)));
      found = true;
      break;
    }
  }
  if (!found) return fail("not a SWORD .conf file (no [ModuleName] section)");

  auto store = [&conf](std::string key, std::string value) {
    conf.entries_.try_emplace(std::move(key), std::move(value));
  };

  bool continuing = false;
  std::string key;
  std::string value;
  while (lines.next(line)) {
    std::string_view l = unicode::trim_end(line);
    // Inside a continued value a line is taken whole, even when it starts with "#" or holds "=".
    // "About=One \" followed by "Two" is stored as "One", a line feed and "Two".
    if (continuing) {
      bool more = !l.empty() && l.back() == '\\';
      value.push_back('\n');
      value.append(unicode::trim(strip_trailing_backslashes(l)));
      if (!more) {
        continuing = false;
        store(std::move(key), std::move(value));
      }
      continue;
    }
    if (unicode::trim_start(l).starts_with('#')) continue;
    std::size_t eq = l.find('=');
    if (eq == std::string_view::npos) continue;
    key = ascii_lower(unicode::trim(l.substr(0, eq)));
    std::string_view raw = l.substr(eq + 1);
    // Trailing white space is already gone, so a backslash followed by spaces still continues the
    // line.
    if (!raw.empty() && raw.back() == '\\') {
      continuing = true;
      value = std::string(unicode::trim(strip_trailing_backslashes(raw)));
      continue;
    }
    store(std::move(key), std::string(unicode::trim(raw)));
  }
  // The text ended on a continued line; what was gathered is still stored.
  if (continuing) store(std::move(key), std::move(value));
  return conf;
}

std::optional<std::string_view> SwordConf::get(std::string_view key) const {
  auto it = entries_.find(ascii_lower(key));
  if (it == entries_.end()) return std::nullopt;
  return std::string_view(it->second);
}

std::string SwordConf::description() const {
  if (auto d = get("Description")) return rtf_to_plain(*d);
  return name;
}

std::string SwordConf::copyright() const {
  static constexpr std::array<std::string_view, 4> KEYS{"ShortCopyright", "Copyright", "DistributionLicense",
                                                        "ShortPromo"};
  for (std::string_view k : KEYS) {
    if (auto v = get(k)) {
      std::string plain = rtf_to_plain(*v);
      if (!plain.empty()) return plain;
    }
  }
  return {};
}

std::string rtf_to_plain(std::string_view value) {
  // "\pard" goes first: replacing "\par" first would leave a stray "d" behind.
  std::string s = replace_all(replace_all(value, "\\pard", " "), "\\par", " ");
  return unicode::collapse_white_space(s);
}

}  // namespace tolvane::import::sword
