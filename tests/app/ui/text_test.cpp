#include "app/ui/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "app/ui/glyph_atlas.h"
#include "app/ui/theme_fonts.h"
#include "core/unicode.h"

namespace tolvane::text {
namespace {

Fonts& fonts() {
  static Fonts f(theme::font_definitions());
  return f;
}

const FontId SERIF{"serif", 20};

TextFormat format(FontId font, std::optional<float> line_height = std::nullopt,
                  float spacing = 0, Align valign = Align::Max) {
  TextFormat f;
  f.font = std::move(font);
  f.line_height = line_height;
  f.extra_letter_spacing = spacing;
  f.valign = valign;
  return f;
}

LayoutJob wrapped(std::string text, float width, bool justify = false, Align halign = Align::Min) {
  LayoutJob job = LayoutJob::simple(std::move(text), SERIF, PLACEHOLDER, width);
  job.sections[0].format.line_height = 32;
  job.justify = justify;
  job.halign = halign;
  return job;
}

float width_of(std::string text, FontId font = SERIF, float spacing = 0) {
  LayoutJob job;
  job.append(text, 0, format(std::move(font), std::nullopt, spacing));
  return fonts().layout(std::move(job)).width();
}

// The row's text (its glyph characters).
std::string row_text(const Row& row) {
  std::string s;
  for (const Glyph& g : row.glyphs) unicode::append_utf8(s, g.chr);
  return s;
}

// Right edge of the row's last glyph that is not white space, in galley x.
float visible_right(const Row& row) {
  for (std::size_t i = row.glyphs.size(); i-- > 0;)
    if (row.glyphs[i].chr != U' ') return row.pos.x + row.glyphs[i].x + row.glyphs[i].advance;
  return row.pos.x;
}

TEST(Text, EmptyJobsHaveNoRows) {
  Galley g = fonts().layout(LayoutJob{});
  EXPECT_TRUE(g.empty());
  EXPECT_EQ(g.size(), (Vec2{0, 0}));
  EXPECT_EQ(g.char_count(), 0u);
  EXPECT_EQ(g.cursor_rect(3), (Rect{{0, 0}, {0, 0}}));
  LayoutJob none = LayoutJob::simple("words", SERIF, PLACEHOLDER);
  none.wrap.max_rows = 0;
  Galley g2 = fonts().layout(std::move(none));
  EXPECT_TRUE(g2.empty());
  EXPECT_TRUE(g2.elided);
}

TEST(Text, OneLineMetrics) {
  Galley g = fonts().layout(LayoutJob::simple("Hello", SERIF, PLACEHOLDER));
  ASSERT_EQ(g.rows.size(), 1u);
  const Row& row = g.rows[0];
  ASSERT_EQ(row.glyphs.size(), 5u);
  // Literata's own row height and ascent (1485 and 1177 units of 1000).
  EXPECT_NEAR(row.height, 1.485f * 20, 1e-3);
  EXPECT_NEAR(fonts().row_height(SERIF), 1.485f * 20, 1e-3);
  for (const Glyph& gl : row.glyphs) EXPECT_NEAR(gl.y, 1.177f * 20, 1e-3);
  EXPECT_EQ(row.glyphs[0].x, 0);
  for (std::size_t i = 1; i < row.glyphs.size(); ++i)
    EXPECT_GT(row.glyphs[i].x, row.glyphs[i - 1].x);
  EXPECT_NEAR(g.width(), row.glyphs.back().x + row.glyphs.back().advance, 1e-4);
  EXPECT_EQ(g.char_count(), 5u);
  EXPECT_EQ(row.paint.size(), 5u);
  // Larger text is wider, in proportion.
  EXPECT_NEAR(width_of("Hello", {"serif", 40}), 2 * g.width(), 1e-3);
}

TEST(Text, LetterSpacingFallsBetweenCharacters) {
  const float plain = width_of("ORD", {"serif", 15});
  const float spaced = width_of("ORD", {"serif", 15}, 0.6f);
  EXPECT_NEAR(spaced - plain, 2 * 0.6f, 1e-3);
  // Sections are spaced on their own: nothing between two sections.
  LayoutJob job;
  job.append("AB", 0, format({"serif", 15}, std::nullopt, 1));
  job.append("CD", 0, format({"serif", 15}, std::nullopt, 1));
  EXPECT_NEAR(fonts().layout(std::move(job)).width(), width_of("AB", {"serif", 15}) +
                                                          width_of("CD", {"serif", 15}) + 2,
              0.05);
}

TEST(Text, LigaturesOnlyWithoutLetterSpacing) {
  Galley joined = fonts().layout(LayoutJob::simple("fi", SERIF, PLACEHOLDER));
  ASSERT_EQ(joined.rows[0].glyphs.size(), 2u);  // two characters either way
  EXPECT_EQ(joined.rows[0].paint.size(), 1u);   // one ligature glyph
  LayoutJob spaced;
  spaced.append("fi", 0, format(SERIF, std::nullopt, 1));
  EXPECT_EQ(fonts().layout(std::move(spaced)).rows[0].paint.size(), 2u);
}

TEST(Text, LeadingSpaceIndents) {
  LayoutJob job;
  job.append("In the beginning", 32, format(SERIF));
  Galley g = fonts().layout(std::move(job));
  EXPECT_NEAR(g.rows[0].glyphs[0].x, 32, 1e-4);
  EXPECT_EQ(g.rect.min.x, 0);
  EXPECT_NEAR(g.cursor_rect(0).min.x, 32, 1e-4);
}

TEST(Text, MixedSizesShareTheBottomOfTheRow) {
  // A verse number (11 pt, line height 20) before body text (20 pt, 32).
  LayoutJob job;
  job.append("16\u00A0", 0, format({"ui-semibold", 11}, 20.0f));
  job.append("For God", 0, format(SERIF, 32.0f));
  Galley g = fonts().layout(std::move(job));
  ASSERT_EQ(g.rows.size(), 1u);
  EXPECT_FLOAT_EQ(g.rows[0].height, 32);
  const float inter_ascent = 1984.0f / 2048 * 11, literata_ascent = 1.177f * 20;
  EXPECT_NEAR(g.rows[0].glyphs[0].y, inter_ascent + (32 - 20), 1e-3);
  EXPECT_NEAR(g.rows[0].glyphs[3].y, literata_ascent, 1e-3);
  // Top alignment keeps the number at the top.
  LayoutJob top;
  top.append("16", 0, format({"ui-semibold", 11}, 20.0f, 0, Align::Min));
  top.append("For", 0, format(SERIF, 32.0f));
  EXPECT_NEAR(fonts().layout(std::move(top)).rows[0].glyphs[0].y, inter_ascent, 1e-3);
}

TEST(Text, RowsBreakAtSpaces) {
  const std::string text = "the light shineth in darkness and the darkness comprehended it not";
  const float width = 200;
  Galley g = fonts().layout(wrapped(text, width));
  ASSERT_GT(g.rows.size(), 2u);
  std::string joined;
  float y = 0;
  for (std::size_t i = 0; i < g.rows.size(); ++i) {
    const Row& row = g.rows[i];
    std::string t = row_text(row);
    joined += t;
    EXPECT_LE(visible_right(row), width) << t;
    EXPECT_FLOAT_EQ(row.pos.y, y);
    EXPECT_FLOAT_EQ(row.height, 32);
    y += row.height;
    if (i + 1 < g.rows.size()) {
      EXPECT_EQ(t.back(), ' ') << "the space stays at the end of its row";
      EXPECT_NE(row_text(g.rows[i + 1]).front(), ' ');
      // The next word would not have fitted.
      const Glyph& next = g.rows[i + 1].glyphs.front();
      std::string next_word = row_text(g.rows[i + 1]);
      next_word = next_word.substr(0, next_word.find(' '));
      EXPECT_GT(row.glyphs.back().x + row.glyphs.back().advance + width_of(next_word), width);
      EXPECT_EQ(next.x, 0);
    }
  }
  EXPECT_EQ(joined, text);
  EXPECT_FLOAT_EQ(g.height(), y);
  EXPECT_EQ(g.char_count(), unicode::char_count(text));
}

TEST(Text, NoBreakInsideNumbersAndNoBreakSpaces) {
  // Never break inside "16–17" or after the no-break space after a number,
  // in a row that holds them with the word they keep with (a narrower one
  // must cut the run somewhere, as any word wider than a row).
  const std::string text = "so 16\u201317\u00A0For God so loved";
  const float run = width_of("16\u201317\u00A0For");
  ASSERT_LT(run, 120.0f);
  for (float width : {40.0f, 60.0f, 80.0f, 100.0f, 120.0f}) {
    if (width < run) continue;
    Galley g = fonts().layout(wrapped(text, width));
    for (const Row& row : g.rows) {
      std::string t = row_text(row);
      EXPECT_FALSE(t.ends_with("16\u2013")) << width;
      EXPECT_FALSE(t.ends_with("\u00A0")) << width;
    }
  }
}

TEST(Text, LongWords) {
  const std::string word = "Mahershalalhashbaz";
  const float w = width_of(word);
  // A word wider than the row is cut where the row is full; the words
  // around it still break at their spaces.
  Galley split = fonts().layout(wrapped("a " + word + " b", w / 2));
  ASSERT_GE(split.rows.size(), 3u);
  EXPECT_EQ(row_text(split.rows.front()), "a ");
  EXPECT_TRUE(row_text(split.rows.back()).ends_with(" b"));
  std::string joined;
  for (const Row& row : split.rows) {
    EXPECT_LE(visible_right(row), w / 2 + 1e-3);
    joined += row_text(row);
  }
  EXPECT_EQ(joined, "a " + word + " b");
  LayoutJob overflowing = wrapped("a " + word + " b", w / 2);
  overflowing.wrap.break_anywhere = false;
  Galley whole = fonts().layout(std::move(overflowing));
  ASSERT_EQ(whole.rows.size(), 3u);
  EXPECT_EQ(row_text(whole.rows[1]), word + " ");
}

// A run of 100,000 letters with nothing to break at, as a hostile
// chapter brings: rows as wide as the column, every letter kept once.
TEST(Text, AnUnbreakableRunIsCutAtTheColumnsWidth) {
  const std::string run(100'000, 'W');
  const float width = 600;
  Galley g = fonts().layout(wrapped(run, width));
  ASSERT_GT(g.rows.size(), 200u);
  std::size_t chars = 0;
  for (const Row& row : g.rows) {
    ASSERT_LE(visible_right(row), width + 1e-3);
    chars += row.char_count();
  }
  EXPECT_EQ(chars, run.size());
  EXPECT_LE(g.width(), width + 1e-3);
}

TEST(Text, LineFeeds) {
  Galley g = fonts().layout(wrapped("a\nb\n", 600));
  ASSERT_EQ(g.rows.size(), 3u);
  EXPECT_TRUE(g.rows[0].ends_with_newline);
  EXPECT_TRUE(g.rows[1].ends_with_newline);
  EXPECT_FALSE(g.rows[2].ends_with_newline);
  EXPECT_TRUE(g.rows[2].glyphs.empty());
  EXPECT_FLOAT_EQ(g.rows[2].height, 32);  // an empty last row keeps its line height
  EXPECT_EQ(g.char_count(), 4u);
  EXPECT_FLOAT_EQ(g.cursor_rect(2).min.y, 32);  // "b" starts the second row
  EXPECT_FLOAT_EQ(g.cursor_rect(4).min.y, 64);
}

TEST(Text, Justification) {
  const std::string text =
      "For God so loved the world, that he gave his only begotten Son, that whosoever "
      "believeth in him should not perish, but have everlasting life.";
  const float width = 260;
  Galley ragged = fonts().layout(wrapped(text, width));
  Galley g = fonts().layout(wrapped(text, width, true));
  ASSERT_EQ(g.rows.size(), ragged.rows.size());
  ASSERT_GT(g.rows.size(), 2u);
  for (std::size_t i = 0; i + 1 < g.rows.size(); ++i) {
    EXPECT_NEAR(visible_right(g.rows[i]), width, 1e-3) << i;
    EXPECT_NEAR(g.rows[i].rect().max.x, width, 1e-3);
    // Only spaces grow: a word keeps its letters' spacing.
    const Row& a = g.rows[i];
    const Row& b = ragged.rows[i];
    for (std::size_t k = 1; k < a.glyphs.size(); ++k) {
      if (a.glyphs[k - 1].chr == U' ') continue;
      EXPECT_NEAR(a.glyphs[k].x - a.glyphs[k - 1].x, b.glyphs[k].x - b.glyphs[k - 1].x, 1e-3);
    }
    // Paint glyphs move with their characters.
    for (const PaintGlyph& pg : a.paint)
      EXPECT_NEAR(pg.x, a.glyphs[pg.char_index].x, 0.5f);
  }
  EXPECT_LT(visible_right(g.rows.back()), width - 1);  // the last row stays ragged
  // A first-line indent survives justification.
  LayoutJob indented = wrapped(text, width, true);
  indented.sections[0].leading_space = 32;
  Galley gi = fonts().layout(std::move(indented));
  EXPECT_NEAR(gi.rows[0].glyphs[0].x, 32, 1e-4);
  EXPECT_NEAR(visible_right(gi.rows[0]), width, 1e-3);
}

TEST(Text, Alignment) {
  Galley centred = fonts().layout(wrapped("In the beginning was the Word", 1000, false, Align::Center));
  ASSERT_EQ(centred.rows.size(), 1u);
  EXPECT_NEAR(centred.rect.min.x, -centred.rect.max.x, 1e-3);
  EXPECT_NEAR(centred.rows[0].glyphs[0].x, centred.rect.min.x, 1e-3);
  Galley right = fonts().layout(wrapped("In the beginning was the Word", 1000, false, Align::Max));
  EXPECT_NEAR(right.rect.max.x, 0, 1e-3);
  EXPECT_NEAR(visible_right(right.rows[0]), 0, 1e-3);
  EXPECT_NEAR(right.width(), centred.width(), 1e-3);
}

TEST(Text, RowLimitEndsInOverflowCharacter) {
  const std::string text =
      "And the LORD God formed man of the dust of the ground, and breathed into his nostrils "
      "the breath of life; and man became a living soul.";
  LayoutJob job = wrapped(text, 200);
  job.wrap.max_rows = 2;
  Galley g = fonts().layout(std::move(job));
  ASSERT_EQ(g.rows.size(), 2u);
  EXPECT_TRUE(g.elided);
  EXPECT_EQ(g.rows[1].glyphs.back().chr, U'\u2026');
  EXPECT_NE(g.rows[1].glyphs[g.rows[1].glyphs.size() - 2].chr, U' ');
  EXPECT_LE(visible_right(g.rows[1]), 200 + 1e-3);
  EXPECT_FALSE(g.rows[1].paint.empty());
  // Without a limit nothing is elided.
  EXPECT_FALSE(fonts().layout(wrapped(text, 200)).elided);
  // A limit that cuts between paragraphs elides too.
  LayoutJob lines = wrapped("one\ntwo\nthree", 600);
  lines.wrap.max_rows = 2;
  Galley two = fonts().layout(std::move(lines));
  ASSERT_EQ(two.rows.size(), 2u);
  EXPECT_TRUE(two.elided);
  EXPECT_EQ(row_text(two.rows[1]), "two\u2026");
}

TEST(Text, CursorRectanglesAndHits) {
  const std::string text = "the light shineth in darkness and the darkness comprehended it not";
  Galley g = fonts().layout(wrapped(text, 200));
  ASSERT_GT(g.rows.size(), 1u);
  std::size_t start = 0;
  for (const Row& row : g.rows) {
    for (std::size_t k = 0; k < row.glyphs.size(); ++k) {
      Rect r = g.cursor_rect(start + k);
      EXPECT_FLOAT_EQ(r.min.x, row.glyphs[k].x);
      EXPECT_FLOAT_EQ(r.min.y, row.pos.y);
      EXPECT_FLOAT_EQ(r.max.y, row.pos.y + row.height);
      EXPECT_EQ(r.width(), 0);
      // The point just right of a cursor position finds that character.
      EXPECT_EQ(g.char_at({r.min.x + 0.1f, r.center().y}), start + k);
    }
    start += row.char_count();
  }
  // At a wrap point the cursor is at the start of the next row.
  const std::size_t wrap = g.rows[0].char_count();
  EXPECT_FLOAT_EQ(g.cursor_rect(wrap).min.y, g.rows[1].pos.y);
  EXPECT_FLOAT_EQ(g.cursor_rect(wrap).min.x, 0);
  // Past the end: the end of the last row.
  Rect end = g.cursor_rect(1000);
  EXPECT_NEAR(end.min.x, g.rows.back().glyphs.back().x + g.rows.back().glyphs.back().advance, 1e-4);
  EXPECT_FLOAT_EQ(end.min.y, g.rows.back().pos.y);
  // Points outside the galley clamp to its rows.
  EXPECT_EQ(g.char_at({-50, -50}), 0u);
  EXPECT_EQ(g.char_at({1000, 1000}), g.char_count());
}

TEST(Text, MovedRowsAndBounds) {
  Galley g = fonts().layout(wrapped("the light shineth in darkness and the darkness", 150));
  ASSERT_GT(g.rows.size(), 1u);
  const float before = g.width();
  for (std::size_t i = 1; i < g.rows.size(); ++i) g.rows[i].pos.x += 32;
  g.recompute_bounds();
  EXPECT_EQ(g.rect.min.x, 0);
  EXPECT_GT(g.width(), before);
  EXPECT_FLOAT_EQ(g.cursor_rect(g.rows[0].char_count()).min.x, 32);
}

TEST(Text, FallbackFacesPaint) {
  // U+2E02 comes from the punctuation subset even inside serif text.
  Galley g = fonts().layout(LayoutJob::simple("a\u2E02b", SERIF, PLACEHOLDER));
  ASSERT_EQ(g.rows[0].paint.size(), 3u);
  EXPECT_EQ(fonts().face_name(g.rows[0].paint[0].face), "literata");
  EXPECT_EQ(fonts().face_name(g.rows[0].paint[1].face), "noto-punctuation");
  EXPECT_EQ(fonts().face_name(g.rows[0].paint[2].face), "literata");
  // An unknown family lays out in the proportional family.
  Galley u = fonts().layout(LayoutJob::simple("a", {"no-such-family", 20}, PLACEHOLDER));
  EXPECT_EQ(fonts().face_name(u.rows[0].paint[0].face), "inter");
}

TEST(Text, LayoutDoesNotDependOnWhatWasShapedBefore) {
  const std::string text = "And Jesus answered and said unto him, Verily, verily, I say unto thee.";
  Fonts fresh(theme::font_definitions());
  Galley first = fresh.layout(wrapped(text, 300, true));
  fonts().layout(wrapped("unto him and thee, Verily said Jesus", 100));  // shape some words
  Galley again = fonts().layout(wrapped(text, 300, true));
  ASSERT_EQ(first.rows.size(), again.rows.size());
  for (std::size_t r = 0; r < first.rows.size(); ++r) {
    ASSERT_EQ(first.rows[r].glyphs.size(), again.rows[r].glyphs.size());
    for (std::size_t k = 0; k < first.rows[r].glyphs.size(); ++k)
      EXPECT_EQ(first.rows[r].glyphs[k].x, again.rows[r].glyphs[k].x);
    ASSERT_EQ(first.rows[r].paint.size(), again.rows[r].paint.size());
    for (std::size_t k = 0; k < first.rows[r].paint.size(); ++k)
      EXPECT_EQ(first.rows[r].paint[k].glyph, again.rows[r].paint[k].glyph);
  }
}

// The coverage of one glyph image, row by row.
std::vector<std::uint8_t> coverage(Fonts& fonts, const Fonts::GlyphImage& image) {
  std::vector<std::uint8_t> out;
  const std::uint8_t* page = fonts.atlas().pixels(image.page);
  const int x0 = static_cast<int>(std::lround(image.u0 * GlyphAtlas::PAGE_SIZE));
  const int y0 = static_cast<int>(std::lround(image.v0 * GlyphAtlas::PAGE_SIZE));
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      out.push_back(page[static_cast<std::size_t>(y0 + y) * GlyphAtlas::PAGE_SIZE + static_cast<std::size_t>(x0 + x)]);
  return out;
}

TEST(Text, GlyphImagesDoNotDependOnTheOffsetsMadeBefore) {
  // One service warmed up and asked for each pen offset in turn, another
  // asked for them the other way round: the same images.
  Fonts forwards(theme::font_definitions());
  forwards.warm_up();
  Fonts backwards(theme::font_definitions());
  for (const FontId& font : {SERIF, FontId{"ui-semibold", 13}}) {
    Galley g = forwards.layout(LayoutJob::simple("Wag, 3:16", font, PLACEHOLDER));
    ASSERT_EQ(g.rows.size(), 1u);
    for (const PaintGlyph& p : g.rows[0].paint) {
      std::vector<std::vector<std::uint8_t>> made(4);
      std::vector<Fonts::GlyphImage> images(4);
      for (int sub = 0; sub < 4; ++sub) {
        images[sub] = forwards.glyph_image(p.face, p.glyph, p.size, sub);
        made[sub] = coverage(forwards, images[sub]);
      }
      for (int sub = 3; sub >= 0; --sub) {
        const Fonts::GlyphImage image = backwards.glyph_image(p.face, p.glyph, p.size, sub);
        EXPECT_EQ(image.width, images[sub].width);
        EXPECT_EQ(image.left, images[sub].left);
        EXPECT_EQ(image.top, images[sub].top);
        EXPECT_EQ(coverage(backwards, image), made[sub]) << font.family << " glyph " << p.glyph << " offset " << sub;
      }
    }
  }
}

TEST(Text, SectionsOutsideTheTextAreClamped) {
  LayoutJob job;
  job.text = "abc\xC3\xA9";  // "abcé"
  job.sections.push_back({0, 0, 4, format(SERIF)});      // ends inside é: cut at the boundary
  job.sections.push_back({0, 3, 99, format(SERIF)});     // ends past the text
  Galley g = fonts().layout(std::move(job));
  EXPECT_EQ(row_text(g.rows[0]), "abc\xC3\xA9");
}

}  // namespace
}  // namespace tolvane::text
