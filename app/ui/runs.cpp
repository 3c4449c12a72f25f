/*
 * Turns plain text into short runs of one font each, then measures, breaks and paints them through
 * the painter's fonts. flow_indented cuts the text at spaces, has word_runs split each word for
 * small capitals (split_words finds the capitalised ones), and fills each line by the widths that
 * line measures. paint_runs puts such a line on the screen; it lays each run out through the same
 * call, so painted widths match the measured ones.
 */
#include "app/ui/runs.h"

#include "core/unicode.h"

namespace tolvane::widgets {

namespace {

// A piece of the text between two spaces. ends_line is set when a line feed closed the piece.
struct Word {
  std::vector<Run> runs;
  float width = 0;
  bool ends_line = false;
};

float width_of(const ui::Painter& painter, const Run& run) {
  return line(painter, run.text, run.font, text::PLACEHOLDER, run.tracking)->width();
}

}  // namespace

text::GalleyRef line(const ui::Painter& painter, std::string_view text, const text::FontId& font,
                     Colour colour, float tracking) {
  text::LayoutJob job;
  text::TextFormat format;
  format.font = font;
  // Tracking is in em, so 0.04 at size 10 spreads the letters by 0.4 points.
  format.extra_letter_spacing = tracking * font.size;
  format.colour = colour;
  job.append(text, 0, std::move(format));
  return painter.fonts().layout_shared(std::move(job));
}

std::vector<ByteRange> split_words(std::string_view text) {
  std::vector<ByteRange> out;
  std::size_t i = 0;
  std::size_t start = 0, letters = 0;
  bool all_upper = true;
  // Ends the word in progress, keeps it only if it has two or more letters, all upper case, and
  // starts afresh. "LORD'S" yields the range 0 to 4, since the apostrophe ends the word and the
  // lone S is too short.
  auto close = [&](std::size_t end) {
    if (letters >= 2 && all_upper) out.push_back({start, end});
    letters = 0;
    all_upper = true;
  };
  while (i < text.size()) {
    std::size_t at = i;
    char32_t c = unicode::next_char(text, i);
    if (unicode::is_alphabetic(c)) {
      if (letters == 0) start = at;
      ++letters;
      all_upper = all_upper && unicode::is_uppercase(c);
    } else if (letters > 0) {
      close(at);
    }
  }
  if (letters > 0) close(text.size());
  return out;
}

std::vector<Run> word_runs(std::string_view text, const text::FontId& font,
                           float small_caps_size) {
  auto ranges = split_words(text);
  if (ranges.empty()) return {Run{font, std::string(text), 0}};
  std::vector<Run> runs;
  const text::FontId small{font.family, small_caps_size};
  std::size_t cursor = 0;
  // For "the LORD said" the range is 4 to 8 and the runs are "the ", "L", "ORD" and " said".
  for (const ByteRange& r : ranges) {
    if (r.start > cursor) runs.push_back({font, std::string(text.substr(cursor, r.start - cursor)), 0});
    std::size_t second = r.start;
    unicode::next_char(text, second);
    runs.push_back({font, std::string(text.substr(r.start, second - r.start)), 0});
    runs.push_back({small, std::string(text.substr(second, r.end - second)), 0.04f});
    cursor = r.end;
  }
  if (cursor < text.size()) runs.push_back({font, std::string(text.substr(cursor)), 0});
  return runs;
}

float paint_runs(const ui::Painter& painter, std::span<const Run> runs, Colour colour, float x,
                 float baseline_y) {
  for (const Run& run : runs) {
    text::GalleyRef g = line(painter, run.text, run.font, colour, run.tracking);
    // A galley without glyphs has no baseline to read, so four fifths of its height stands in.
    float offset = 0.8f * g->height();
    if (!g->rows.empty() && !g->rows.front().glyphs.empty())
      offset = g->rows.front().pos.y + g->rows.front().glyphs.front().y;
    painter.galley({x, baseline_y - offset}, *g, colour);
    x += g->width();
  }
  return x;
}

std::vector<std::vector<Run>> flow_indented(const ui::Painter& painter, std::string_view text,
                                            const text::FontId& font, std::size_t max_lines,
                                            float small_caps_size, float width,
                                            float first_width) {
  std::vector<Word> words;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t space = text.find(' ', pos);
    std::string_view piece = text.substr(pos, space == std::string_view::npos ? text.npos : space - pos);
    if (!piece.empty()) {
      Word w;
      w.ends_line = piece.back() == '\n';
      while (!piece.empty() && piece.back() == '\n') piece.remove_suffix(1);
      w.runs = word_runs(piece, font, small_caps_size);
      for (const Run& r : w.runs) w.width += width_of(painter, r);
      words.push_back(std::move(w));
    }
    if (space == std::string_view::npos) break;
    pos = space + 1;
  }
  std::vector<std::vector<Run>> lines;
  if (max_lines == 0 || words.empty()) return lines;

  const float space_width = width_of(painter, Run{font, " ", 0});
  const float ellipsis_width = width_of(painter, Run{font, "\u2026", 0});
  std::size_t next = 0;
  for (std::size_t k = 0; k < max_lines && next < words.size(); ++k) {
    const float limit = k == 0 ? first_width : width;
    const bool last_line = k + 1 == max_lines;
    std::vector<Run> runs;
    float used = 0;
    while (next < words.size()) {
      const Word& word = words[next];
      const bool had_runs = !runs.empty();
      // The first word of a line goes in without a width check, so each pass takes at least one
      // word and the loop ends however narrow the line is.
      if (had_runs) {
        // On the last line a word with more behind it must leave room for the ellipsis. With a
        // limit of 100, 60 used, a space of 4, a word of 30 and an ellipsis of 8, the sum is 102
        // and the word stays out.
        const float reserve = last_line && next + 1 < words.size() ? ellipsis_width : 0;
        if (space_width + used + word.width + reserve > limit) break;
        runs.push_back({font, " ", 0});
      }
      runs.insert(runs.end(), word.runs.begin(), word.runs.end());
      ++next;
      if (word.ends_line) break;
      used += word.width + (had_runs ? space_width : 0);
    }
    if (last_line && next < words.size()) {
      if (!runs.empty()) {
        std::string& t = runs.back().text;
        while (!t.empty() && (t.back() == ',' || t.back() == ':' || t.back() == ';')) t.pop_back();
      }
      runs.push_back({font, "\u2026", 0});
    }
    lines.push_back(std::move(runs));
  }
  return lines;
}

}  // namespace tolvane::widgets
