/*
 * Checks the reader for the ESV service's plain text and the client that fetches it. The text
 * tests show how indentation, blank lines and bracketed numbers become paragraphs, poetry,
 * headings and verses, compared as one line of rendered text. The fetch tests use a local fake
 * server that chooses its reply by the passage asked for, which covers the request sent, an empty
 * answer and the wording of failures. The last test feeds malformed replies straight to the
 * reader.
 */
#include "core/online/esv.h"

#include <gtest/gtest.h>

#include "tests/support/fake_http.h"
#include "tests/support/render.h"

namespace tolvane::online::esv {
namespace {

using test_support::FakeHttp;
using test_support::render;

// Built from a position in the whole list of chapters, where 0 is Genesis 1, while the other two
// are made from a book and a chapter.
const books::ChapterIdx GEN_1(0);
const books::ChapterIdx PSALM_23 = *books::ChapterIdx::make(books::PSALMS, 23);
const books::ChapterIdx SONG_2 = *books::ChapterIdx::make(books::BookId(21), 2);

TEST(EsvParseText, ReadsLinesByIndentAndMarkers) {
  struct Case {
    const char* name;
    books::ChapterIdx chapter;
    const char* text;
    const char* verses;
  };
  // Indentation decides the kind of line: two spaces make a paragraph, four the first level of
  // poetry, and deeper ones further levels or a right-aligned line. A blank line becomes a stanza
  // break. In a psalm, an unindented line is a heading or the psalm's title, and it waits for the
  // next verse, so "Later" opens verse 6 and doesn't end verse 5.
  const Case cases[] = {
      {"paragraph", GEN_1, "  [1] In the beginning", "Genesis 1:1 [p]In the beginning"},
      {"stanza break", GEN_1, "    [2] a\n\n    b", "Genesis 1:2 [q1]a[b][q1]b"},
      {"poetry levels and right lines", GEN_1,
       "        [1] two\n                [2] three\n                                        [3] right\n    [4] no break",
       "Genesis 1:1 [q2]two\nGenesis 1:2 [q3]three\nGenesis 1:3 [r]right\nGenesis 1:4 [q1]no break"},
      {"two markers on a line", GEN_1, "  [16] a [17] b", "Genesis 1:16 [p]a\nGenesis 1:17 b"},
      {"text before the first marker goes to the verse in progress", GEN_1, "  [1] a\n  more [2] b",
       "Genesis 1:1 [p]a[p]more\nGenesis 1:2 b"},
      {"bracket that is no marker", GEN_1, "  [abc] text [5] more", "Genesis 1:5 [p]more"},  // the mark waits for the verse
      {"chapter and verse marker", GEN_1, "  [1:3] x", "Genesis 1:3 [p]x"},
      {"psalm title and heading", PSALM_23, "The Lord My Shepherd\nA Psalm of David.\n    [1] The LORD is",
       "Psalm 23:1 [h1:The Lord My Shepherd][d:A Psalm of David.][q1]The LORD is {nd:LORD}"},
      {"psalm title by prefix", PSALM_23, "To the choirmaster.\n  [1] x", "Psalm 23:1 [d:To the choirmaster.][p]x"},
      {"heading after a verse", PSALM_23, "  [5] x\nLater\n  [6] y", "Psalm 23:5 [p]x\nPsalm 23:6 [h1:Later][p]y"},
      {"divine name only as a word", GEN_1, "  [1] the LORD's hand, LORDS, xLORD",
       "Genesis 1:1 [p]the LORD's hand, LORDS, xLORD {nd:LORD}"},
  };
  for (const Case& c : cases) EXPECT_EQ(render(parse_text(c.chapter, c.text)), c.verses) << c.name;
}

// The reader drops control bytes itself, so no caller can hand a verse a NUL.
TEST(EsvParseText, DropsControlBytes) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the full length of the literal. As a plain C string it would end at the
  // first NUL and the test would see only "In".
  EXPECT_EQ(render(parse_text(GEN_1, "  [1] In\0 the\x01 beginning\0"sv)), "Genesis 1:1 [p]In the beginning");
}

TEST(EsvParseText, IgnoresTheRemainderAfterAnEmptyVerseNumber) {
  // A marker with a chapter but no verse number gives the text no verse to go to, so the rest of
  // the line is dropped, even the valid [5].
  EXPECT_EQ(parse_text(GEN_1, "  [3:] text [5]").verse_count(), 0u);
}

TEST(EsvFetch, SendsTheKeyAndReadsThePassage) {
  FakeHttp fake;
  // The reply depends on the decoded q parameter: a psalm, an empty list for Song of Solomon, and
  // 403 for any other passage.
  fake.server().Get("/v3/passage/text/", [](const httplib::Request& req, httplib::Response& res) {
    if (req.get_param_value("q") == "Psalms 23") {
      res.set_content(R"({"query":"Psalms 23","passages":["    [1] The LORD is my shepherd"]})", "application/json");
    } else if (req.get_param_value("q") == "Song of Solomon 2") {
      res.set_content(R"({"passages":[]})", "application/json");
    } else {
      res.status = 403;
    }
  });
  fake.start();
  // The base ends in a slash, and the target checked below must still start with a single one.
  Esv esv(fake.base() + "/");
  auto psalm = esv.fetch("sekrit", PSALM_23, {});
  ASSERT_TRUE(psalm) << psalm.error().full();
  EXPECT_EQ(render(psalm->translation), "Psalm 23:1 [q1]The LORD is my shepherd {nd:LORD}");
  EXPECT_EQ(psalm->copyright, NOTICE);
  auto seen = fake.requests().at(0);
  EXPECT_EQ(seen.header("Authorization"), "Token sekrit");
  EXPECT_TRUE(seen.target.starts_with("/v3/passage/text/?q=Psalms+23&include-passage-references=false"))
      << seen.target;
  EXPECT_TRUE(seen.target.ends_with("&indent-psalm-doxology=30&line-length=0"));

  auto empty = esv.fetch("sekrit", SONG_2, {});
  ASSERT_FALSE(empty);
  // An empty list is a well-formed reply, so it gets its own message and not the one for an
  // unexpected response.
  EXPECT_EQ(empty.error().full(), "ESV API returned no passage");
  EXPECT_NE(fake.requests().at(1).target.find("q=Song+of+Solomon+2&"), std::string::npos);

  auto refused = esv.fetch("sekrit", GEN_1, {});
  ASSERT_FALSE(refused);
  // A 403 is explained as a rejected key, which tells the user more than the bare status would.
  EXPECT_EQ(refused.error().full(), "ESV API: the API key was rejected (HTTP 403)");
}

// A service's failure reads as one line, and a reply over the cap says so.
TEST(EsvFetch, ErrorsReadAsOneLine) {
  FakeHttp fake;
  fake.server().Get("/v3/passage/text/", [](const httplib::Request& req, httplib::Response& res) {
    if (req.get_param_value("q") == "Psalms 23") {
      res.status = 502;
      // The page says "502 Bad Gateway" twice and names the server software, but the error should
      // show that phrase only once and no markup.
      res.set_content("<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body><center><h1>502 Bad Gateway</h1>"
                      "</center><hr><center>nginx</center></body></html>",
                      "text/html");
    } else if (req.get_param_value("q") == "Genesis 1") {
      res.status = 500;
      // Begins with a terminal escape sequence, which must not reach the message. The newline and
      // tab together shrink to one space.
      res.set_content("\x1b[2Jinternal\n\terror", "text/plain");
    } else {
      // 11 MiB is just over the limit of 10. The status is a success, so only the size can cause
      // the error.
      res.set_content(std::string(11 * 1024 * 1024, ' '), "application/json");
    }
  });
  fake.start();
  Esv esv(fake.base());
  EXPECT_EQ(esv.fetch("k", PSALM_23, {}).error().full(), "ESV API: HTTP 502: 502 Bad Gateway");
  EXPECT_EQ(esv.fetch("k", GEN_1, {}).error().full(), "ESV API: HTTP 500: internal error");
  EXPECT_EQ(esv.fetch("k", SONG_2, {}).error().full(), "ESV API: the reply is larger than 10 MiB");
}

TEST(EsvReadReply, RejectsOtherShapes) {
  // A repeated passages key and text after the closing brace are refused as well, so a reply is
  // accepted only when the whole body is one clear JSON object.
  for (const char* body : {"<html>", R"({"passages":"x"})", R"({"other":1})", R"({"passages":[],"passages":[]})",
                           R"({"passages":["a"]} x)"}) {
    auto r = read_reply(body);
    ASSERT_FALSE(r) << body;
    EXPECT_EQ(r.error().message(), "unexpected ESV API response") << body;
  }
}

}  // namespace
}  // namespace tolvane::online::esv
