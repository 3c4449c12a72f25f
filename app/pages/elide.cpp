#include "app/pages/elide.h"

#include <algorithm>
#include <vector>

#include "core/unicode.h"

namespace tolvane::pages {
namespace {

float width_of(const ui::Painter& painter, std::string text, const text::FontId& font,
               text::Colour colour = text::PLACEHOLDER) {
  return painter.fonts().layout_no_wrap(std::move(text), font, colour)->width();
}

}  // namespace

std::string elide(const ui::Painter& painter, std::string_view text, const text::FontId& font, float max_width,
                  text::Colour colour) {
  // Measured in the caller's colour, so that the caller's own layout of
  // what is returned is mostly the one kept from here.
  const text::GalleyRef whole = painter.fonts().layout_no_wrap(std::string(text), font, colour);
  if (whole->width() <= max_width) return std::string(text);
  // Byte offsets of each character's end, so a prefix never splits one.
  std::vector<std::size_t> ends;
  for (std::size_t i = 0; i < text.size();) {
    unicode::next_char(text, i);
    ends.push_back(i);
  }
  // The longest prefix that fits with "…". A prefix is never narrower than
  // a shorter one, so that is the last that fits before the first that does
  // not; the whole text's glyphs say where to look, and laying out the
  // prefixes there decides (a cut may shape differently from the whole).
  const auto fits = [&](std::size_t k) {
    if (k == 0) return true;
    std::string candidate(text.substr(0, ends[k - 1]));
    candidate += "\u2026";
    return width_of(painter, std::move(candidate), font, colour) <= max_width;
  };
  const std::size_t n = ends.size();
  std::size_t guess = 0;
  if (whole->rows.size() == 1 && whole->rows.front().glyphs.size() == n) {
    const text::Row& row = whole->rows.front();
    const float room = max_width - width_of(painter, "\u2026", font, colour);
    const float left = row.glyphs.empty() ? 0 : row.glyphs.front().x;
    while (guess < n && row.glyphs[guess].x + row.glyphs[guess].advance - left <= room) ++guess;
  }
  // From the guess outwards in doubling steps until one prefix fits and a
  // longer one does not, then halving between them.
  std::size_t lo = 0, hi = n + 1;  // fits(lo); hi does not, or is past the end
  if (fits(guess)) {
    lo = guess;
    for (std::size_t step = 1; lo < n; step *= 2) {
      const std::size_t next = std::min(lo + step, n);
      if (!fits(next)) {
        hi = next;
        break;
      }
      lo = next;
    }
  } else {
    hi = guess;
    for (std::size_t step = 1; hi > 0; step *= 2) {
      const std::size_t next = hi > step ? hi - step : 0;
      if (fits(next)) {
        lo = next;
        break;
      }
      hi = next;
    }
  }
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    (fits(mid) ? lo : hi) = mid;
  }
  const std::size_t low = lo;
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
