#include "app/pages/elide.h"

#include <vector>

#include "core/unicode.h"

namespace tolvane::pages {
namespace {

float width_of(const ui::Painter& painter, std::string text, const text::FontId& font) {
  return painter.fonts().layout_no_wrap(std::move(text), font, text::PLACEHOLDER)->width();
}

}  // namespace

std::string elide(const ui::Painter& painter, std::string_view text, const text::FontId& font, float max_width) {
  if (width_of(painter, std::string(text), font) <= max_width) return std::string(text);
  // Byte offsets of each character's end, so a prefix never splits one.
  std::vector<std::size_t> ends;
  for (std::size_t i = 0; i < text.size();) {
    unicode::next_char(text, i);
    ends.push_back(i);
  }
  std::size_t low = 0, high = ends.size();
  while (low < high) {
    std::size_t mid = (low + high + 1) / 2;
    std::string candidate(text.substr(0, ends[mid - 1]));
    candidate += "\u2026";
    if (width_of(painter, std::move(candidate), font) <= max_width)
      low = mid;
    else
      high = mid - 1;
  }
  std::string out(text.substr(0, low == 0 ? 0 : ends[low - 1]));
  while (!out.empty()) {
    std::size_t start = out.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(out[start]) & 0xC0) == 0x80) --start;
    std::size_t at = start;
    char32_t c = unicode::next_char(out, at);
    if (!unicode::is_white_space(c)) break;
    out.resize(start);
  }
  return out + "\u2026";
}

}  // namespace tolvane::pages
