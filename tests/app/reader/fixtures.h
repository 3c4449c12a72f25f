#pragma once
// Small translations for the reader's layout tests, written compactly and
// fed through model::TranslationBuilder like any imported source, plus a
// few edits for rows that no importer produces (empty text, marks past the
// end, two block marks at one place).
//
// A verse's text is a little markup:
//   [p] paragraph   [m] flush paragraph   [q] [q0]…[q4] poetry line
//   [li] [li0]…[li4] list item   [r] right-aligned line   [c] centred line
//   [stanza] stanza break   [h:text] section heading
//   [d:text] descriptive title   [sp:text] speaker
//   <j>…</j> words of Jesus   <add> added words   <nd> divine name
//   <selah>   <i> italic   <b> bold   <sc> small capitals

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/reader/layout.h"
#include "app/ui/text.h"
#include "app/ui/theme_fonts.h"
#include "core/scripture/books.h"
#include "core/scripture/builder.h"
#include "core/scripture/model.h"
#include "core/unicode.h"

namespace tolvane::test {

struct VerseSpec {
  std::uint8_t number = 1;
  std::string markup;
  std::uint8_t end = 0;  // last number of a combined row; 0 for one verse
};

struct ChapterSpec {
  books::BookId book{0};
  std::uint8_t chapter = 1;
  std::vector<VerseSpec> verses;
};

struct BookTitleSpec {
  books::BookId book{0};
  std::string short_title;
  std::string long_title;
};

struct TranslationSpec {
  std::string abbrev = "TST";
  std::vector<ChapterSpec> chapters;
  std::vector<BookTitleSpec> titles;
};

inline text::Fonts& reader_fonts() {
  static text::Fonts fonts(theme::font_definitions());
  return fonts;
}

inline books::ChapterIdx chapter_of(books::BookId book, std::uint8_t chapter) {
  return *books::ChapterIdx::make(book, chapter);
}

// The input the reader lays a column out with; default typography.
inline reader::layout::LayoutInput layout_input(float width = 640, app::Typography typography = {}) {
  reader::layout::LayoutInput in;
  in.typography = typography;
  in.width = width;
  in.gap = 32;
  return in;
}

namespace detail {

inline std::optional<model::Style> style_tag(std::string_view tag) {
  struct Tag {
    std::string_view name;
    model::Style style;
  };
  static constexpr Tag TAGS[] = {
      {"j", model::Style::WordsOfJesus}, {"add", model::Style::Added}, {"nd", model::Style::DivineName},
      {"selah", model::Style::Selah},    {"i", model::Style::Italic},  {"b", model::Style::Bold},
      {"sc", model::Style::SmallCaps},
  };
  for (const Tag& t : TAGS)
    if (t.name == tag) return t.style;
  return std::nullopt;
}

// A level suffix of a mark tag ("q2" → 2); none without digits.
inline std::uint8_t level_of(std::string_view digits) {
  std::uint8_t level = 0;
  for (char c : digits) level = static_cast<std::uint8_t>(level * 10 + (c - '0'));
  return level;
}

inline void feed_mark(model::TranslationBuilder& b, std::string_view tag) {
  using model::MarkKind;
  if (auto colon = tag.find(':'); colon != std::string_view::npos) {
    const std::string_view name = tag.substr(0, colon), text = tag.substr(colon + 1);
    const MarkKind kind = name == "h"    ? MarkKind::Heading
                          : name == "d"  ? MarkKind::Title
                          : name == "sp" ? MarkKind::Speaker
                                         : (ADD_FAILURE() << "unknown heading tag " << name, MarkKind::Heading);
    b.heading(kind, 1, text);
    return;
  }
  if (tag == "p") return b.mark(MarkKind::Paragraph, 0);
  if (tag == "m") return b.mark(MarkKind::Flush, 0);
  if (tag == "r") return b.mark(MarkKind::Right, 0);
  if (tag == "c") return b.mark(MarkKind::Center, 0);
  if (tag == "stanza") return b.mark(MarkKind::Blank, 0);
  if (tag.starts_with("li")) return b.mark(MarkKind::ListItem, tag.size() > 2 ? level_of(tag.substr(2)) : 1);
  if (tag.starts_with("q")) return b.mark(MarkKind::Poetry, tag.size() > 1 ? level_of(tag.substr(1)) : 1);
  ADD_FAILURE() << "unknown mark tag " << tag;
}

inline void feed_markup(model::TranslationBuilder& b, std::string_view markup) {
  std::size_t i = 0;
  while (i < markup.size()) {
    const char open = markup[i];
    if (open == '[' || open == '<') {
      const std::size_t close = markup.find(open == '[' ? ']' : '>', i);
      if (close == std::string_view::npos) {
        ADD_FAILURE() << "unclosed tag in " << markup;
        return;
      }
      const std::string_view tag = markup.substr(i + 1, close - i - 1);
      if (open == '[') {
        feed_mark(b, tag);
      } else if (tag.starts_with('/')) {
        if (auto s = style_tag(tag.substr(1))) b.pop_style(*s);
      } else if (auto s = style_tag(tag)) {
        b.push_style(*s);
      } else {
        ADD_FAILURE() << "unknown style tag " << tag;
      }
      i = close + 1;
      continue;
    }
    const std::size_t next = markup.find_first_of("[<", i);
    const std::size_t stop = next == std::string_view::npos ? markup.size() : next;
    b.text(markup.substr(i, stop - i));
    i = stop;
  }
}

}  // namespace detail

inline model::Translation make_translation(const TranslationSpec& spec) {
  model::TranslationMeta meta;
  meta.id = "tst";
  meta.abbrev = spec.abbrev;
  meta.name = "Test Translation";
  model::TranslationBuilder b(std::move(meta));
  for (const BookTitleSpec& t : spec.titles) b.set_book_title(t.book, t.short_title, t.long_title);
  std::optional<books::BookId> book;
  for (const ChapterSpec& c : spec.chapters) {
    if (book != c.book) b.begin_book(c.book);
    book = c.book;
    EXPECT_TRUE(b.begin_chapter(c.chapter));
    for (const VerseSpec& v : c.verses) {
      b.begin_verse(v.number, v.end);
      detail::feed_markup(b, v.markup);
    }
    b.end_verse();
  }
  model::Translation t = std::move(b).finish();
  t.meta.id = "tst";
  return t;
}

inline std::shared_ptr<const model::Translation> shared_translation(const TranslationSpec& spec) {
  return std::make_shared<const model::Translation>(make_translation(spec));
}

// One chapter of one book.
inline model::Translation one_chapter(books::BookId book, std::uint8_t chapter, std::vector<VerseSpec> verses) {
  TranslationSpec spec;
  spec.chapters.push_back({book, chapter, std::move(verses)});
  return make_translation(spec);
}

// The row of verse `number` in the chapter (a combined row by its first
// number).
inline std::uint32_t row_of(const model::Translation& t, books::ChapterIdx chapter, std::uint8_t number) {
  for (std::uint32_t r = t.chapter_starts[chapter.value]; r < t.chapter_starts[chapter.value + 1]; ++r)
    if (t.verses[r].number == number) return r;
  ADD_FAILURE() << "no verse " << int(number) << " in " << chapter.display();
  return 0;
}

// Inserts a mark into a row, after the row's marks at the same position.
inline void insert_mark(model::Translation& t, std::uint32_t row, model::Mark mark) {
  model::Verse& v = t.verses[row];
  std::size_t at = v.mark_start;
  while (at < std::size_t{v.mark_start} + v.mark_count && t.marks[at].offset <= mark.offset) ++at;
  t.marks.insert(t.marks.begin() + static_cast<std::ptrdiff_t>(at), mark);
  ++v.mark_count;
  for (model::Verse& other : t.verses)
    if (&other != &v && other.mark_start >= at) ++other.mark_start;
}

// Cuts a row's text to `len` bytes (0 gives a verse without text); its
// marks and spans stay where they were.
inline void cut_text(model::Translation& t, std::uint32_t row, std::uint16_t len) { t.verses[row].text_len = len; }

// The characters of a laid-out text, "\n" for a row's line break.
inline std::u32string galley_chars(const text::Galley& g) {
  std::u32string out;
  for (const text::Row& row : g.rows) {
    for (const text::Glyph& gl : row.glyphs) out.push_back(gl.chr);
    if (row.ends_with_newline) out.push_back(U'\n');
  }
  return out;
}

inline std::string galley_text(const text::Galley& g) {
  std::string out;
  for (char32_t c : galley_chars(g)) unicode::append_utf8(out, c);
  return out;
}

// The text of each section of a job.
inline std::vector<std::string> section_texts(const text::LayoutJob& job) {
  std::vector<std::string> out;
  for (const text::Section& s : job.sections) out.push_back(job.text.substr(s.begin, s.end - s.begin));
  return out;
}

}  // namespace tolvane::test
