/*
 * Checks a pull tokenizer for XML together with the two functions that read what it yields.
 * `Tokens` hands out start, empty and end tags and text one at a time. Tag names lose their
 * namespace prefix and attributes stay as one raw string, which `attr` searches on request.
 * `unescape` resolves character references and copies only when it has to, so its result may point
 * into the input, which must then outlive it.
 */
#include "core/xml/tokens.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tolvane::xml {
namespace {

// Tokens written compactly: "<a|attrs", "<a/|attrs", "</a", "'text".
std::vector<std::string> tokens_of(std::string_view input) {
  std::vector<std::string> out;
  Tokens tokens(input);
  // `next` gives an empty optional at the end of the input, which ends the loop.
  while (auto t = tokens.next()) {
    if (auto* s = std::get_if<Start>(&*t)) {
      out.push_back("<" + std::string(s->name) + "|" + std::string(s->attrs));
    } else if (auto* e = std::get_if<Empty>(&*t)) {
      out.push_back("<" + std::string(e->name) + "/|" + std::string(e->attrs));
    } else if (auto* end = std::get_if<End>(&*t)) {
      out.push_back("</" + std::string(end->name));
    } else {
      out.push_back("'" + std::string(std::get<Text>(*t).text.view()));
    }
  }
  return out;
}

using V = std::vector<std::string>;

TEST(XmlTokens, Streams) {
  struct Case {
    std::string_view input;
    V tokens;
  };
  // Declarations, the doctype and comments yield nothing, and an unclosed one swallows the rest.
  // CDATA is passed on without resolving references. A `>` inside quotes does not end a tag. A tag
  // that is never closed turns into text: "a &lt; b <c d" gives "a < b " and then "<c d".
  const Case cases[] = {
      {"<?xml version=\"1.0\"?><!DOCTYPE osis><!-- c --><a>t</a>", {"<a|", "'t", "</a"}},
      {"a<!-- never closed <b>", {"'a"}},
      {"<![CDATA[&amp; <b>]]>x", {"'&amp; <b>", "'x"}},
      {"<![CDATA[open", {"'open"}},
      {"<osis:verse osisID=\"Gen.1.1\" sID=\"x\"/>", {"<verse/| osisID=\"Gen.1.1\" sID=\"x\""}},
      {"<a title=\"1 > 0\" b='>'>", {"<a| title=\"1 > 0\" b='>'"}},
      {"</ osis:div  >", {"</div"}},
      {"a &lt; b <c d", {"'a < b ", "'<c d"}},
      {"text<", {"'text", "'<"}},
      {"<>", {"<|"}},
      {"<br/>", {"<br/|"}},
      {"<a\tb='1'>", {"<a|\tb='1'"}},
      {"<!unterminated", {}},
      {"<x:y:z>", {"<z|"}},
  };
  for (const Case& c : cases) EXPECT_EQ(tokens_of(c.input), c.tokens) << c.input;
}

TEST(XmlTokens, TextIsBorrowedUnlessItHoldsReferences) {
  std::string input = "<a>plain</a>&amp;";
  Tokens tokens(input);
  tokens.next();
  auto plain = std::get<Text>(*tokens.next()).text;
  EXPECT_TRUE(plain.is_borrowed());
  // The text starts right after the three bytes of "<a>". The same address proves that nothing was
  // copied.
  EXPECT_EQ(plain.view().data(), input.data() + 3);
  tokens.next();
  // Resolving "&amp;" produces text that is not in the input as such, so this value has to own its
  // storage.
  auto built = std::get<Text>(*tokens.next()).text;
  EXPECT_FALSE(built.is_borrowed());
  EXPECT_EQ(built, "&");
}

TEST(XmlUnescape, References) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  // A reference that is unknown, malformed or outside the valid code points stays as written, and
  // names are case-sensitive, so "&AMP;" is kept. A failed one does not swallow what follows: in
  // "&a&amp;" the second ampersand still starts a reference of its own.
  const Case cases[] = {
      {"salt &amp; light", "salt & light"},
      {"&AMP; &foo; &a; &; &#;", "&AMP; &foo; &a; &; &#;"},
      {"&#65;&#x41;&#X41;&#x+41;&#+65;", "AAAAA"},
      {"&lt;&gt;&quot;&apos;", "<>\"'"},
      {"&nbsp;&lsquo;&rsquo;&ldquo;&rdquo;&ndash;&mdash;&hellip;",
       "\u00A0\u2018\u2019\u201C\u201D\u2013\u2014\u2026"},
      {"&#xD800; &#x110000; &#x; &#12a; &#x1G;", "&#xD800; &#x110000; &#x; &#12a; &#x1G;"},
      {"&#x10FFFF;", "\U0010FFFF"},
      // A ";" more than ten bytes on does not end a reference.
      {"&abcdefghijk; &hellip;", "&abcdefghijk; \u2026"},
      {"&a&amp;", "&a&"},
      {"tail &amp", "tail &amp"},
      {"&#x1F600;", "\U0001F600"},
  };
  for (const Case& c : cases) EXPECT_EQ(unescape(c.in).view(), c.out) << c.in;
}

// Zero in any of these spellings is left as text, so resolving references never puts a NUL byte
// into the output.
TEST(XmlUnescape, NulReferencesStayText) {
  for (std::string_view in : {"a&#0;b", "a&#x0;b", "a&#x00000;b", "a&#+0;b"}) {
    CowStr out = unescape(in);
    EXPECT_EQ(out.view(), in);
    EXPECT_EQ(out.view().find('\0'), std::string_view::npos);
  }
}

TEST(XmlUnescape, BorrowsWithoutAmpersand) {
  std::string_view in = "no references here";
  CowStr out = unescape(in);
  EXPECT_TRUE(out.is_borrowed());
  EXPECT_EQ(out.view().data(), in.data());
}

TEST(XmlAttr, Lookups) {
  struct Case {
    std::string_view attrs;
    std::string_view name;
    std::optional<std::string_view> value;
  };
  // Names match exactly in case but without their prefix, so "lang" finds `xml:lang`. Values may
  // be unquoted or have spaces around the equals sign, and references in them are resolved. A
  // missing value or closing quote gives nothing.
  const Case cases[] = {
      {" a='x' b=\"y\"", "b", "y"},
      {" a='x' b=\"y\"", "a", "x"},
      {"n=5 m=6", "m", "6"},
      {"n=5 m=6", "n", "5"},
      {" xml:lang=\"en\"", "lang", "en"},
      {" a=\"unclosed", "a", std::nullopt},
      {" a = 'spaced' ", "a", "spaced"},
      {" t=\"A &amp; B\"", "t", "A & B"},
      {" osisID=\"Gen.1.1\"", "osisid", std::nullopt},
      {" a='1'", "b", std::nullopt},
      {" a=", "a", std::nullopt},
      {"", "a", std::nullopt},
      {" a='>' b='2'", "b", "2"},
  };
  for (const Case& c : cases) {
    auto v = attr(c.attrs, c.name);
    // Presence is asserted first, so that `*c.value` below is read only when it exists.
    ASSERT_EQ(v.has_value(), c.value.has_value()) << c.attrs << " / " << c.name;
    if (v) {
      EXPECT_EQ(v->view(), *c.value) << c.attrs;
    }
  }
}

TEST(XmlAttr, ReadsEmptyElementAttributes) {
  Tokens tokens("<osis:verse osisID='Gen.1.1' sID='Gen.1.1.seID.00002'/>");
  auto token = tokens.next();
  // `get_if` returns null for any other kind of token, and the assertion stops the test before the
  // pointer is used.
  auto* empty = std::get_if<Empty>(&*token);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->name, "verse");
  EXPECT_EQ(attr(empty->attrs, "osisID")->view(), "Gen.1.1");
  EXPECT_EQ(attr(empty->attrs, "sID")->view(), "Gen.1.1.seID.00002");
}

}  // namespace
}  // namespace tolvane::xml
