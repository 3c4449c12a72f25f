/*
 * Checks how the NET provider turns a JSON reply into verses, which replies it refuses, and what
 * one whole fetch sends and returns. The parsing tests hand a body straight to parse_reply and
 * compare the result as text from render, where square brackets mark paragraphs, titles and poetry
 * lines and the braces after a verse list its styled spans. The fetch test runs against a local
 * fake server that records the requests it gets.
 */
#include "core/online/net.h"

#include <gtest/gtest.h>

#include "tests/support/fake_http.h"
#include "tests/support/render.h"

namespace tolvane::online::net {
namespace {

using test_support::FakeHttp;
using test_support::render;

// Book ids count from 0, so 8 is 1 Samuel. The result of make is dereferenced unchecked, which
// holds as long as the chapter exists in that book.
const books::ChapterIdx SAM_3 = *books::ChapterIdx::make(books::BookId(8), 3);
const books::ChapterIdx PSALM_23 = *books::ChapterIdx::make(books::PSALMS, 23);

// A row counts only if its chapter, with blanks trimmed, is the one asked for: " 3 " is kept,
// while "4", "300" and "x" are skipped without failing the reply. A verse of "5-7" becomes one
// verse covering the range, and a row with an empty verse is dropped.
TEST(NetParseReply, ReadsVersesAndTheirMarkup) {
  struct Case {
    const char* name;
    const char* body;
    const char* verses;
  };
  const Case cases[] = {
      {"chapter with blanks, range and skipped rows",
       R"([{"chapter":" 3 ","verse":"1","text":"a"},{"chapter":"4","verse":"2","text":"x"},)"
       R"({"chapter":"300","verse":"3","text":"x"},{"chapter":"x","verse":"4","text":"x"},)"
       R"({"chapter":"3","verse":"5-7","text":"b"},{"chapter":"3","verse":"","text":"lost"}])",
       "1 Samuel 3:1 a\n1 Samuel 3:5-7 b"},
      {"psalm title then poetry",
       R"([{"chapter":"3","verse":"1","text":"<p class=\"psasuper\">A psalm of <span class=\"smcaps\">Lord</span></p><p class=\"poetry\">The verse"}])",
       "1 Samuel 3:1 [d:A psalm of LORD][q1]The verse"},
      {"paragraph classes and small capitals",
       R"([{"chapter":"3","verse":"1","text":"<p class=\"paragraph\">the <span class=\"smcaps\">Lord</span> said"},)"
       R"({"chapter":"3","verse":"2","text":"<p class=\"poetry indent\">x <p>y"}])",
       "1 Samuel 3:1 [p]the LORD said {nd:LORD}\n1 Samuel 3:2 [q1]x[p]y"},
      {"notes dropped, italics closed at the end",
       R"([{"chapter":"3","verse":"1","text":"a<n>note <i>x</i></n> b <n/>c <i>open"}])",
       "1 Samuel 3:1 a b c open {it:open}"},
      {"control characters dropped", "[{\"chapter\":\"3\",\"verse\":\"1\",\"text\":\"a\\u0000b\\u0007c\"}]",
       "1 Samuel 3:1 abc"},
  };
  for (const Case& c : cases) {
    auto t = parse_reply(SAM_3, c.body);
    // The streamed text is evaluated only when the check fails, so error() is not called on a good
    // result.
    ASSERT_TRUE(t) << c.name << ": " << t.error().full();
    EXPECT_EQ(render(*t), c.verses) << c.name;
  }
}

// An empty list is well formed but holds no verses, so its error names the chapter. Wrong types, a
// missing or doubled field, a lone object and text that is not JSON share one message.
TEST(NetParseReply, Failures) {
  struct Case {
    const char* body;
    const char* message;
  };
  const Case cases[] = {
      {"[]", "NET Bible API: no text came back for 1 Samuel 3"},
      {R"([{"chapter":3,"verse":"1","text":"a"}])", "NET Bible API: unexpected response"},
      {R"([{"chapter":"3","verse":"1"}])", "NET Bible API: unexpected response"},
      {R"([{"chapter":"3","chapter":"3","verse":"1","text":"a"}])", "NET Bible API: unexpected response"},
      {"<html>", "NET Bible API: unexpected response"},
      {R"({"chapter":"3"})", "NET Bible API: unexpected response"},
  };
  for (const Case& c : cases) {
    auto t = parse_reply(SAM_3, c.body);
    ASSERT_FALSE(t) << c.body;
    EXPECT_EQ(t.error().message(), c.message) << c.body;
  }
}

TEST(NetFetch, AsksForThePassage) {
  FakeHttp fake;
  // The handler is registered before start(), so it is in place when the first request comes.
  fake.server().Get("/api/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"([{"chapter":"23","verse":"1","text":"The <span class=\"smcaps\">Lord</span>"}])",
                    "application/json");
  });
  fake.start();
  Net net(fake.base() + "/api/");
  auto got = net.fetch("", PSALM_23, {});
  ASSERT_TRUE(got) << got.error().full();
  EXPECT_EQ(render(got->translation), "Psalm 23:1 The LORD {nd:LORD}");
  EXPECT_EQ(got->copyright, NOTICE);
  // The space in "Psalms 23" travels as a plus sign, and no key appears in the query.
  EXPECT_EQ(fake.requests().at(0).target, "/api/?passage=Psalms+23&type=json&formatting=full");
  EXPECT_EQ(net.policy(), (Policy{Duration{1, 0}, 31'102, 2'592'000, 0}));
}

}  // namespace
}  // namespace tolvane::online::net
