#include "app/pages/elide.h"

#include <algorithm>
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

std::optional<std::pair<std::size_t, std::size_t>> path_folders(std::string_view text) {
  const std::size_t start = text.find(" /");
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t last = text.rfind('/');
  if (last <= start + 1) return std::nullopt;
  return std::pair{start + 1, last};
}

std::string elide_middle(const ui::Painter& painter, std::string_view text, const text::FontId& font, float max_width,
                         std::size_t begin, std::size_t end) {
  end = std::min(end, text.size());
  if (begin >= end || width_of(painter, std::string(text), font) <= max_width) return std::string(text);
  // Offsets of the range's character boundaries, its begin and end included.
  std::vector<std::size_t> cuts{begin};
  for (std::size_t i = begin; i < end;) {
    unicode::next_char(text, i);
    cuts.push_back(std::min(i, end));
  }
  const std::size_t n = cuts.size() - 1;
  const auto removing = [&](std::size_t k) {
    const std::size_t left = (n - k) / 2, right = n - k - left;
    std::string out(text.substr(0, cuts[left]));
    out += "\u2026";
    out.append(text.substr(cuts[n - right]));
    return out;
  };
  // The fewest characters removed that fit; all of them when none does.
  std::size_t low = 1, high = n;
  while (low < high) {
    const std::size_t mid = (low + high) / 2;
    if (width_of(painter, removing(mid), font) <= max_width)
      high = mid;
    else
      low = mid + 1;
  }
  return removing(low);
}

}  // namespace tolvane::pages
