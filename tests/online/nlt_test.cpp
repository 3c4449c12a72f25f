/*
 * Checks the NLT provider from its markup up to whole fetches. The parsing tests feed reply
 * fragments through a TranslationBuilder and compare rendered text. The fetch tests talk to a
 * local server that answers with as many verses as the reference asks for, so the number and size
 * of the batches show in its recorded requests. A FakeClock takes the waits between requests and
 * sets the day for the budget file, so nothing waits in real time.
 */
#include "core/online/nlt.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/online/support.h"
#include "tests/support/fake_http.h"
#include "tests/support/render.h"

namespace tolvane::online::nlt {
namespace {

using namespace std::chrono_literals;
using test_support::FakeHttp;
using test_support::render;

const books::ChapterIdx GEN_1(0);
const books::ChapterIdx PSALM_119 = *books::ChapterIdx::make(books::PSALMS, 119);

// parse_into adds verses to a builder that already stands in a book and chapter, so both are begun
// here first. finish() consumes the builder, hence the move.
std::string parse(std::string_view reply, books::ChapterIdx chapter = GEN_1) {
  model::TranslationBuilder b(model::TranslationMeta{});
  b.begin_book(chapter.book());
  b.begin_chapter(chapter.chapter());
  parse_into(b, reply);
  return render(std::move(b).finish());
}

// The number printed in the text may widen a verse but not move it: vn 16 with "16-17" covers
// both, while vn 18 with a printed 15 stays 18. Poetry levels stop at 4, so poet7 gives q4, and a
// bare poet counts as level 1. The -sp ending adds a blank line before the text. A paragraph
// without a class leaves no mark, and notes vanish with whatever is nested in them.
TEST(NltParse, ReadsTheMarkup) {
  struct Case {
    const char* name;
    const char* reply;
    const char* verses;
  };
  const Case cases[] = {
      {"no vn adds nothing", "<verse_export>lost</verse_export>", ""},
      {"printed range widens the verse",
       R"(<verse_export vn="16"><span class="vn">16-17</span>a</verse_export><verse_export vn="18"><span class="vn">15</span>b</verse_export>)",
       "Genesis 1:16-17 a\nGenesis 1:18 b"},
      {"poetry classes",
       R"(<verse_export vn="1"><p class="poet1-sp">a<p class="poet2">b<p class="poet7">c<p class="poet">d</verse_export>)",
       "Genesis 1:1 [b][q1]a[q2]b[q4]c[q1]d"},
      {"extended and plain classes",
       R"(<verse_export vn="1"><p class="ext-poet1">a<p class="ext-body">b<p class="body">c<p>d</verse_export>)",
       "Genesis 1:1 [q1]a[m]b[p]cd"},
      {"selah line", R"(<verse_export vn="1">x<p class="selah">Interlude</p> y</verse_export>)",
       "Genesis 1:1 x[r]Interlude y {qs:Interlude}"},
      {"divine name, red letters, both",
       R"(<verse_export vn="1"><span class="sc">Lord</span> <span class="red">go</span> <span class="red-sc">Lord</span></verse_export>)",
       "Genesis 1:1 LORD go LORD {nd:LORD} {wj:go LORD} {nd:LORD}"},
      {"hidden notes",
       R"(<verse_export vn="1">a<a class="a-tn">*<span class="sc">x</span></a> b<span class="tn">note <b>deep</b></span> c</verse_export>)",
       "Genesis 1:1 a b c"},
      {"headings",
       R"(<verse_export vn="1"><h3 class="psa-hebrew">Aleph</h3><h2 class="chapter-number">1</h2><h2 class="subhead">The <i>Word</i></h2>x</verse_export>)",
       "Genesis 1:1 [h3:Aleph][h1:The Word]x"},
      {"psalm title", R"(<verse_export vn="1"><p class="psa-title">A psalm of David.</p><p class="poet1">x</verse_export>)",
       "Genesis 1:1 [d:A psalm of David.][q1]x"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.reply), c.verses) << c.name;
}

// Stands in for the passage service. The handler captures this, so a Fake has to stay where it was
// built while the server runs.
struct Fake {
  FakeHttp http;
  std::vector<std::string> refs;
  Fake() {
    http.server().Get("/api/passages", [this](const httplib::Request& req, httplib::Response& res) {
      std::string ref = req.get_param_value("ref");
      // "Ps.119.51-100": one verse_export per verse asked for that the
      // chapter has (Psalm 119 or Genesis 1).
      auto dot = ref.rfind('.');
      // Searching for the dash from the last dot leaves the verse range alone to be split:
      // "Ps.119.51-100" gives 51 and 100.
      auto dash = ref.find('-', dot);
      int first = std::stoi(ref.substr(dot + 1, dash - dot - 1));
      // Cuts the range to the chapter's real length, 176 or 31. "Ps.119.151-200" thus returns
      // verses 151 to 176, as a range may run past the end.
      int last = std::min(std::stoi(ref.substr(dash + 1)), ref.starts_with("Ps.") ? 176 : 31);
      std::string body;
      for (int v = first; v <= last; ++v) body += fmt::format(R"(<verse_export vn="{}">v{}</verse_export>)", v, v);
      res.set_content(body, "text/html");
    });
    http.start();
  }
};

// Without a user key a batch is 50 verses, so 176 verses take four requests (50 + 50 + 50 + 26)
// with three waits between them. With a key a batch is 500 and one request covers the chapter.
TEST(NltFetch, BatchesByTheKeysSize) {
  Fake fake;
  auto clock = std::make_shared<test::FakeClock>();
  auto nlt = Nlt::with_base(fake.http.base(), std::nullopt, clock);
  auto without = nlt->fetch("", PSALM_119, {});
  ASSERT_TRUE(without) << without.error().full();
  EXPECT_EQ(without->translation.verse_count(), 176u);
  std::vector<std::string> refs;
  for (const auto& r : fake.http.requests()) refs.push_back(r.param("ref"));
  EXPECT_EQ(refs, (std::vector<std::string>{"Ps.119.1-50", "Ps.119.51-100", "Ps.119.101-150", "Ps.119.151-200"}));
  EXPECT_EQ(fake.http.requests().at(0).param("key"), TEST_KEY);
  // Releases kept a second apart, in fake time.
  EXPECT_EQ(clock->sleeps(), std::vector<std::chrono::steady_clock::duration>(3, 1s));

  // The plus and slash in this key must be escaped in the query; a bare plus would be read as a
  // blank.
  auto with = nlt->fetch("a+b/c", PSALM_119, {});
  ASSERT_TRUE(with);
  auto last = fake.http.requests().back();
  EXPECT_EQ(last.param("ref"), "Ps.119.1-500");
  EXPECT_NE(last.target.find("&version=NLT&key=a%2Bb%2Fc"), std::string::npos) << last.target;
}

// The reference uses the service's own short book names, which can't be derived from the ids, so a
// few irregular ones are pinned. Ids count from 0: 61 is 1 John.
TEST(NltFetch, BookTokens) {
  struct Case {
    books::BookId book;
    const char* token;
  };
  for (Case c : {Case{books::BookId(61), "1Jn"}, Case{books::BookId(51), "1Thes"}, Case{books::BookId(21), "Song"},
                 Case{books::PSALMS, "Ps"}, Case{books::BookId(0), "Gen"}})
    EXPECT_EQ(book_token(c.book), c.token);
}

TEST(NltFetch, SpendsTheBudgetAndNamesTheLimit) {
  Fake fake;
  auto dir = std::filesystem::temp_directory_path() / ("nlt-" + random_id());
  std::filesystem::create_directories(dir);
  auto clock = std::make_shared<test::FakeClock>();
  // Five seconds into day 20,320, the day written in the file, so its 499 requests count as
  // today's.
  clock->set_unix(20'320LL * 86'400 + 5);
  {
    std::ofstream(dir / "nlt-requests") << "20320 499";
  }
  auto nlt = Nlt::with_base(fake.http.base(), dir / "nlt-requests", clock);
  // Genesis 1 has 31 verses and fits one batch, so this fetch spends exactly one request and
  // brings the count to 500.
  auto last = nlt->fetch("", GEN_1, {});
  ASSERT_TRUE(last) << last.error().full();
  auto spent = nlt->fetch("", GEN_1, {});
  ASSERT_FALSE(spent);
  // The first part is the budget's own message; the provider adds how to raise the limit.
  EXPECT_EQ(spent.error().full(),
            "NLT API: the daily limit of 500 requests is used up; it resets at midnight UTC. A free API key from "
            "https://api.nlt.to raises it to 5,000");
  auto keyed = nlt->fetch("KEY", GEN_1, {});
  ASSERT_TRUE(keyed);  // the user's key has a budget of 5,000
  std::filesystem::remove_all(dir);
}

// The reply is a good HTTP answer, but its verse_export has no vn and so adds no verse. An empty
// result has to become an error instead of an empty chapter.
TEST(NltFetch, NoTextNamesTheChapter) {
  FakeHttp fake;
  fake.server().Get("/api/passages", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<verse_export>x</verse_export>", "text/html");
  });
  fake.start();
  auto nlt = Nlt::with_base(fake.base(), std::nullopt, std::make_shared<test::FakeClock>());
  auto r = nlt->fetch("", GEN_1, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "NLT API: no text came back for Genesis 1");
}

// The key travels in the request's address, so an error that quoted the address would show it.
// Both ways to fail are tried: an error status and a server that is gone.
TEST(NltFetch, AFailingKeyedFetchHoldsNoKey) {
  FakeHttp fake;
  fake.server().Get("/api/passages", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("oops", "text/plain");
  });
  fake.start();
  auto nlt = Nlt::with_base(fake.base(), std::nullopt, std::make_shared<test::FakeClock>());
  auto r = nlt->fetch("MY-SECRET-KEY", GEN_1, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "NLT API: HTTP 500: oops");
  // With the server stopped the next request fails in the transport. The wording after "network
  // error" depends on the system, so only the start of the text and the absence of the key are
  // checked.
  fake.stop();
  auto offline = nlt->fetch("MY-SECRET-KEY", GEN_1, {});
  ASSERT_FALSE(offline);
  EXPECT_TRUE(offline.error().full().starts_with("NLT API: network error")) << offline.error().full();
  EXPECT_EQ(offline.error().full().find("MY-SECRET-KEY"), std::string::npos) << offline.error().full();
}

}  // namespace
}  // namespace tolvane::online::nlt
