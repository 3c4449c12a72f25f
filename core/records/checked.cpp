/*
 * Decides whether a synced text may name a file or be fetched, answering with the same view it was
 * given or with an error that quotes it. Nothing is copied or normalised, so a result lives only
 * as long as the caller's text. Both checks go byte by byte.
 */
#include "core/records/checked.h"

#include <cstddef>
#include <string>

#include "core/json.h"

namespace tolvane::records {

namespace {

constexpr std::size_t MAX_FILE_NAME = 128;

std::string quoted(std::string_view s) {
  std::string out;
  json::write_string(out, s);
  return out;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// "http(s)://host[:port]" with a non-empty host of URL host characters.
bool is_origin(std::string_view origin) {
  std::size_t sep = origin.find("://");
  if (sep == std::string_view::npos) return false;
  std::string_view scheme = origin.substr(0, sep);
  if (!iequal(scheme, "https") && !iequal(scheme, "http")) return false;
  std::string_view host = origin.substr(sep + 3);
  if (host.empty() || host.front() == ':') return false;
  for (char c : host) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '.' || c == ':' || c == '[' || c == ']';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

Result<std::string_view> checked_file_name(std::string_view uid) {
  bool ok = !uid.empty() && uid.size() <= MAX_FILE_NAME;
  for (char c : uid) {
    // ok is overwritten on each pass, so without this stop a later good byte would hide a bad one
    // or a wrong length.
    if (!ok) break;
    ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  }
  if (!ok) return fail("uid {} cannot name a file", quoted(uid));
  return uid;
}

Result<std::string_view> checked_url(std::string_view url, std::string_view trusted_origin) {
  while (!trusted_origin.empty() && trusted_origin.back() == '/') trusted_origin.remove_suffix(1);
  // An empty origin, or one of slashes alone, is empty by now and ends here.
  if (!is_origin(trusted_origin)) return fail("no trusted origin to fetch {} from", quoted(url));
  for (char c : url) {
    auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F || c == '\\') return fail("refusing to fetch {}: malformed url", quoted(url));
  }
  // The byte after the prefix must be "/" or the end: with host "ab" trusted, host "abc" matches
  // the prefix but has "c" there and is refused. Comparing sizes first keeps the index in range.
  bool under = url.size() >= trusted_origin.size() && iequal(url.substr(0, trusted_origin.size()), trusted_origin) &&
               (url.size() == trusted_origin.size() || url[trusted_origin.size()] == '/');
  if (!under) return fail("refusing to fetch {}: not under {}", quoted(url), trusted_origin);
  return url;
}

}  // namespace tolvane::records
