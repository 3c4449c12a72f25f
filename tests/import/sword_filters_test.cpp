/*
 * Runs SWORD module entries in each markup through filter_entry() and compares the resulting
 * verses, with their marks and styled spans, against one line of text. run() stands in for the
 * module reader: it opens a verse per entry and shares one OSIS handler among them, so that state
 * can pass from entry to entry. render() writes out the offsets too, so the expectations fix where
 * each mark and span lies.
 */
#include "core/import/sword_filters.h"

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/scripture/builder.h"
#include "core/import/osis.h"

namespace tolvane::import::sword {
namespace {

using model::MarkKind;
using model::Style;

// The enum value is the index into the table, so the names must stay in the order of MarkKind.
std::string_view kind_name(MarkKind k) {
  static constexpr std::string_view names[] = {"para",  "flush", "poetry",  "right", "center",
                                               "item",  "blank", "heading", "title", "speaker"};
  return names[static_cast<int>(k)];
}

// Depends on the order of Style in the same way.
std::string_view style_name(Style s) {
  static constexpr std::string_view names[] = {"jesus", "added", "divine", "selah", "italic", "bold", "caps"};
  return names[static_cast<int>(s)];
}

// `1 "text" [para@0] [heading1@0 "Title"] {jesus 0-4}`, rows joined by " | ".
std::string render(const model::Translation& t) {
  std::string out;
  for (std::uint32_t i = 0; i < t.verse_count(); ++i) {
    model::VerseView v = *t.verse_view(i);
    if (!out.empty()) out += " | ";
    out += fmt::format("{} \"{}\"", v.number, v.text);
    for (const model::Mark& m : v.marks) {
      out += fmt::format(" [{}", kind_name(m.kind));
      // Level 0 is left out, so a paragraph reads [para@0] and a first-level heading [heading1@0].
      if (m.level) out += fmt::format("{}", m.level);
      out += fmt::format("@{}", m.offset);
      // A heading's words are not part of the verse text; the payload is a start and length within
      // the translation's shared extra string.
      if (m.payload.len) out += fmt::format(" \"{}\"", t.extra.substr(m.payload.start, m.payload.len));
      out += "]";
    }
    // The end is exclusive: {bold 0-4} covers the four letters of "bold".
    for (const model::Span& s : v.spans) out += fmt::format(" {{{} {}-{}}}", style_name(s.style), s.start, s.end);
  }
  return out;
}

// Each entry is one verse of Genesis 1, as the module reader feeds them.
std::string run(Markup markup, const std::vector<std::string_view>& entries) {
  model::TranslationBuilder b{model::TranslationMeta{}};
  // Declared outside the loop because an open red-letter quotation has to last into the next
  // entry. The true selects entry mode, in which verse elements in the markup do not move the
  // position.
  osis::OsisHandler handler(b, true);
  b.begin_book(books::BookId(0));
  b.begin_chapter(1);
  std::uint32_t v = 0;
  for (std::string_view e : entries) {
    ++v;
    b.begin_verse(v, v);
    // Only OSIS entries are given the handler; the other markups get a null pointer.
    filter_entry(b, markup, e, markup == Markup::Osis ? &handler : nullptr);
  }
  return render(std::move(b).finish());
}

// An unknown or empty source type falls back to plain text, and capitals make no difference: "gbf"
// is recognized.
TEST(SwordFilters, MarkupOfSourceType) {
  EXPECT_EQ(markup_of("OSIS"), Markup::Osis);
  EXPECT_EQ(markup_of("ThML"), Markup::Thml);
  EXPECT_EQ(markup_of("gbf"), Markup::Gbf);
  EXPECT_EQ(markup_of("Plaintext"), Markup::Plain);
  EXPECT_EQ(markup_of(""), Markup::Plain);
  EXPECT_EQ(markup_of("TEI"), Markup::Plain);
}

TEST(SwordFilters, Entries) {
  struct Case {
    std::string_view label;
    Markup markup;
    std::vector<std::string_view> entries;
    std::string_view want;
  };
  // In ThML, a sechead span swallows the rest of its entry, " after" included, but not the next
  // one. Only the empty br tag breaks a line. In GBF, case matters, so <fr> opens nothing and
  // merely vanishes. A red letter opened inside a dropped note takes effect after it: "a
  // <RF>note<FR>x<Rf> b<Fr> c" gives "a b c" with span 2-3 on the b. In OSIS, an open quotation
  // reaches the next verse, while an open note does not.
  const Case cases[] = {
      {"plain text unchanged but for white space", Markup::Plain, {"  In the <b>beginning</b>\n"},
       R"(1 "In the <b>beginning</b>")"},

      {"thml words of Jesus in any capitals", Markup::Thml, {R"(He said <span class="WordsOfJesus">Follow me</span>.)"},
       R"(1 "He said Follow me." {jesus 8-17})"},
      {"thml note leaves no trace", Markup::Thml, {"a<note>b<i>c</i>d</note> e"}, R"(1 "a e")"},
      {"thml scripRef dropped", Markup::Thml, {"a <scripRef>Gen 1:1</scripRef>b"}, R"(1 "a b")"},
      {"thml sechead div gives a heading", Markup::Thml, {R"(<div class="sechead">The Creation</div>In the beginning)"},
       R"(1 "In the beginning" [heading1@0 "The Creation"])"},
      {"thml sechead span collects to the entry's end and is discarded", Markup::Thml,
       {R"(before <span class="sechead">Lost</span> after)", "next"}, R"(1 "before" | 2 "next")"},
      {"thml h2 heading", Markup::Thml, {"<h2>Title</h2>Text"}, R"(1 "Text" [heading1@0 "Title"])"},
      {"thml br empty tag is a line break", Markup::Thml, {"one<br/>two"}, R"(1 "onetwo" [poetry1@3])"},
      {"thml br start tag does nothing", Markup::Thml, {"one <br>two"}, R"(1 "one two")"},
      {"thml p gives a paragraph", Markup::Thml, {"<p>one</p>"}, R"(1 "one" [para@0])"},
      {"thml unclosed b ends with the entry", Markup::Thml, {"<b>bold", "plain"},
       R"(1 "bold" {bold 0-4} | 2 "plain")"},
      {"thml red font and added", Markup::Thml,
       {R"(<font color="RED">I am</font> <added>the</added> <span class="added">way</span>)"},
       R"(1 "I am the way" {jesus 0-4} {added 5-12})"},
      {"thml unmatched end tags ignored", Markup::Thml, {"</i>a<i>b</b>c</i>d"}, R"(1 "abcd" {italic 1-3})"},

      {"gbf note dropped, red letter inside it still opens", Markup::Gbf, {"a <RF>note<FR>x<Rf> b<Fr> c"},
       R"(1 "a b c" {jesus 2-3})"},
      {"gbf title then text", Markup::Gbf, {"<TS>The Fall<Ts>Now the serpent"},
       R"(1 "Now the serpent" [heading1@0 "The Fall"])"},
      {"gbf title without end is lost", Markup::Gbf, {"x<TS>lost"}, R"(1 "x")"},
      {"gbf lone < kept as text", Markup::Gbf, {"a <b"}, R"(1 "a <b")"},
      {"gbf wrong case and long tags vanish", Markup::Gbf, {"a<fr>b<WH0430>c<FI>d"}, R"(1 "abcd" {italic 3-4})"},
      {"gbf styles closed at the entry's end", Markup::Gbf, {"<FB>a", "b"}, R"(1 "a" {bold 0-1} | 2 "b")"},
      {"gbf paragraph and line", Markup::Gbf, {"<CM>a<CL>b"}, R"(1 "ab" [para@0] [poetry1@1])"},
      {"gbf small caps", Markup::Gbf, {"the <FS>Lord<Fs>"}, R"(1 "the Lord" {caps 4-8})"},

      {"osis red letters continue into the next verse", Markup::Osis, {R"(<q who="Jesus">Come)", "and see</q>"},
       R"(1 "Come" {jesus 0-4} | 2 "and see" {jesus 0-7})"},
      {"osis unclosed note does not drop the next verse", Markup::Osis, {"a<note>hidden", "b"},
       R"(1 "a" | 2 "b")"},
      {"osis verse elements in an entry change nothing", Markup::Osis,
       {R"(<verse osisID="Gen.1.5">one</verse>)", "two"}, R"(1 "one" | 2 "two")"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.markup, c.entries), c.want) << c.label;
}

}  // namespace
}  // namespace tolvane::import::sword
