// A SWORD module folder, packed into the input as sections that each start
// with a line "@@ <path>" (the path relative to the module root) and run to
// the next such line. The folder is unpacked and imported through the driver.
#include <string>
#include <string_view>

#include "fuzz/checks.h"
#include "fuzz/fuzz.h"

using namespace tolvane;

namespace {

// Relative, plain names only: the input never writes outside the folder.
bool safe_path(std::string_view p) {
  if (p.empty() || p.size() > 160 || p.front() == '/') return false;
  for (char c : p) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-' || c == '/';
    if (!ok) return false;
  }
  std::size_t start = 0;
  while (start <= p.size()) {
    std::size_t end = p.find('/', start);
    if (end == std::string_view::npos) end = p.size();
    std::string_view part = p.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

TOLVANE_FUZZ(data, size) {
  const auto root = fuzz::scratch_dir();
  std::string_view in = fuzz::text(data, size);
  constexpr std::string_view MARK = "@@ ";
  std::size_t at = in.starts_with(MARK) ? 0 : in.find("\n@@ ");
  int files = 0;
  while (at != std::string_view::npos && files < 16) {
    if (in[at] == '\n') ++at;
    std::size_t line_end = in.find('\n', at);
    if (line_end == std::string_view::npos) break;
    std::string_view path = in.substr(at + MARK.size(), line_end - at - MARK.size());
    std::size_t next = in.find("\n@@ ", line_end);
    std::size_t content_end = next == std::string_view::npos ? in.size() : next;
    if (safe_path(path)) {
      fuzz::write_file(root / std::string(path), in.substr(line_end + 1, content_end - line_end - 1));
      ++files;
    }
    at = next;
  }
  fuzz::import_and_check(root);
  return 0;
}
