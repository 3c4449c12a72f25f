/*
 * Checks the stream that turns a marked-up answer into plain text while it is still arriving. The
 * table of answers is run whole through plain_text and a byte at a time through feed and finish,
 * and both must give the same text. The later tests pin down what a feed may show at once and what
 * must wait for more input or for finish.
 */
#include "core/chat/plain_stream.h"

#include <gtest/gtest.h>

namespace tolvane::chat {
namespace {

// Names a verse by its reference and any other segment as "an item", so {{item 3f1c2a9b p3}} comes
// out as those two words.
std::string cite(const Segment& s) {
  if (const auto* v = std::get_if<Segment::Verse>(&s.value)) return v->reference.display();
  return "an item";
}

// Fed a byte at a time.
std::string trickled(std::string_view answer) {
  PlainStream stream(cite);
  std::string out;
  for (char c : answer) out += stream.feed(std::string_view(&c, 1));
  return out + stream.finish();
}

struct Case {
  const char* answer;
  const char* plain;
};

const Case CASES[] = {
    {"", ""},
    {"Grace is a gift.", "Grace is a gift."},
    {"  Born **again** {{John 3:3}}, *from above*.  ", "Born again John 3:3, from above."},
    {"### New birth\n\nYou must be born again.", "New birth\n\nYou must be born again."},
    {"**Heading**\nText", "Heading\nText"},
    {"One\ntwo  \n  three\n\n\n\nFour", "One\ntwo\nthree\n\nFour"},
    {"- a\n- b\n* c\n\n- d\n1. e\n2) f\n3.5 g", "- a\n- b\n- c\n- d\n1. e\n2. f 3.5 g"},
    {"\u2022 dot\n  still the dot\n12. twelve", "- dot still the dot\n12. twelve"},
    {"> Quoted\n> twice\n>\n> thrice\nAfter", "> Quoted\n> twice\n> \n> thrice\n\nAfter"},
    {"Above\n---\nBelow\n***\n___", "Above\n\nBelow"},
    {"-- not a break\n--", "-- not a break\n--"},
    {"# \n#\n####### seven\n#x", "#\n#\n####### seven\n#x"},
    {"-\n- \n1.\n1. \n1234. no", "-\n-\n1.\n1.\n1234. no"},
    {"2 * 3 * 4 is **24**", "2 * 3 * 4 is 24"},
    {"a ***b*** c **d *e* f** un**closed", "a b c d e f unclosed"},
    {"snake_case and *x *", "snake_case and x *"},
    {"See {{Rom 8:28-30}} and {{item 3f1c2a9b p3}}.", "See Romans 8:28\u201330 and an item."},
    {"{{not a ref}} {{John 3:16", "{{not a ref}} {{John 3:16"},
    {"{{a {{John 3:16}} b", "{{a {{John 3:16}} b"},
    {"{single} {{John\n3:16}}", "{single} {{John\n3:16}}"},
    {"x{{John 3:16}}*y*", "xJohn 3:16*y*"},
    {"}}{{}}{{{Gen 1:1}}", "}}{{}}{{{Gen 1:1}}"},
    {"caf\u00e9\u00a0\u00a0\n\u00a0na\u00efve", "caf\u00e9\nna\u00efve"},
};

TEST(PlainStream, DropsMarkupAndCitesAsPlainText) {
  for (const Case& c : CASES) {
    EXPECT_EQ(plain_text(c.answer, cite), c.plain) << c.answer;
    EXPECT_EQ(trickled(c.answer), c.plain) << c.answer;
  }
}

// Without lists, the text is the blocks' plain form, a blank line apart.
TEST(PlainStream, KeepsThePlainFormOfTheBlocks) {
  for (const Case& c : CASES) {
    const std::string_view a = c.answer;
    // The skip goes by substring, so "-- not a break" is passed over as well, although it holds no
    // list.
    if (a.find("- ") != a.npos || a.find("1. ") != a.npos || a.find("\u2022") != a.npos) continue;
    std::string joined;
    for (const std::string& b : plain_blocks(blocks(a), cite)) joined += (joined.empty() ? "" : "\n\n") + b;
    EXPECT_EQ(plain_text(a, cite), joined) << a;
  }
}

// Each piece shows at once; only what may still change waits.
TEST(PlainStream, HoldsBackOnlyWhatIsUnfinished) {
  struct Step {
    const char* piece;
    const char* shown;
  };
  // One stream takes these in order, so a row depends on those before it. The space after "a"
  // waits, since spaces at a line's end are dropped, and comes out ahead of "gift" once a word
  // follows.
  const std::vector<Step> steps = {
      {"Grace", "Grace"},
      {" is", " is"},
      {" a ", " a"},
      {"gift {{Jo", " gift"},
      {"hn 3:16}} *", " John 3:16"},
      {"free*", " free"},
      {"\n\n- one", "\n\n- one"},
      {"\n- ", ""},
      {"two\n", "\n- two"},
      {"1", ""},
      {"0. ten\n", "\n10. ten"},
      {"\n**", ""},
      {"bold", "\n\nbold"},
      {"\xE2\x80", ""},  // half of a dash
      {"\x94 end", "\u2014 end"},
  };
  PlainStream stream(cite);
  for (const Step& s : steps) EXPECT_EQ(stream.feed(s.piece), s.shown) << s.piece;
  EXPECT_EQ(stream.finish(), "");
}

TEST(PlainStream, TheEndShowsWhatWaited) {
  PlainStream stream(cite);
  // The space before the braces waits with them, and finish gives both back as typed.
  EXPECT_EQ(stream.feed("Cut at {{John 3:"), "Cut at");
  EXPECT_EQ(stream.finish(), " {{John 3:");
}

}  // namespace
}  // namespace tolvane::chat
