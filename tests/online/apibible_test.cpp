#include "core/online/apibible.h"

#include <gtest/gtest.h>

#include "tests/support/fake_http.h"
#include "tests/support/render.h"

namespace tolvane::online::apibible {
namespace {

using test_support::FakeHttp;
using test_support::render;

// Book numbers start at 0, so 42 is John and 8 is 1 Samuel. Both chapters exist, which is why the
// results can be dereferenced at once.
const books::ChapterIdx JOHN_3 = *books::ChapterIdx::make(books::BookId(42), 3);
const books::ChapterIdx SAM_12 = *books::ChapterIdx::make(books::BookId(8), 12);

// Reads the nodes as part of John 3, which is where the book and chapter in the expected text come
// from; the nodes supply only verse numbers.
std::string content(std::string_view nodes) {
  auto v = json::parse(nodes);
  EXPECT_TRUE(v) << v.error().full();
  return render(parse_json_content(JOHN_3, *v));
}

TEST(ApiBibleContent, WalksTheTree) {
  struct Case {
    const char* name;
    const char* nodes;
    const char* verses;
  };
  // A heading is held back until the next verse starts and then opens that verse, and the text of
  // a note is left out. A verse marked 3-5 stays one entry. A verse node without a number is
  // passed over, so " b" continues verse 1. Text in an unknown character style such as w is kept,
  // but only wj leaves a mark.
  const Case cases[] = {
      {"heading paragraph",
       R"([{"name":"para","attrs":{"style":"s1"},"items":[{"type":"text","text":"The Word"},{"name":"note","items":[{"type":"text","text":"n"}]}]},)"
       R"({"name":"para","attrs":{"style":"p"},"items":[{"name":"verse","attrs":{"number":"16"}},{"type":"text","text":"For God"}]}])",
       "John 3:16 [h1:The Word][p]For God"},
      {"poetry and ranges",
       R"([{"name":"para","attrs":{"style":"q2"},"items":[{"name":"verse","attrs":{"number":"3-5"}},{"type":"text","text":"x"}]}])",
       "John 3:3-5 [q2]x"},
      {"titles and styleless paragraphs dropped",
       R"([{"name":"para","attrs":{"style":"mt1"},"items":[{"type":"text","text":"JOHN"}]},{"name":"para","items":[{"type":"text","text":"lost"}]},)"
       R"({"name":"para","attrs":{"style":"p"},"items":[{"name":"verse","attrs":{"number":"1"}},{"type":"text","text":"a"},{"name":"verse"},{"type":"text","text":" b"}]}])",
       "John 3:1 [p]a b"},
      {"character styles",
       R"([{"name":"para","attrs":{"style":"p"},"items":[{"name":"verse","attrs":{"number":"1"}},)"
       R"({"name":"char","attrs":{"style":"wj"},"items":[{"type":"text","text":"I am"}]},{"name":"char","attrs":{"style":"w"},"items":[{"type":"text","text":" plain"}]}]}])",
       "John 3:1 [p]I am plain {wj:I am}"},
  };
  for (const Case& c : cases) EXPECT_EQ(content(c.nodes), c.verses) << c.name;
}

TEST(ApiBibleReply, CopyrightAndUsageToken) {
  struct Case {
    const char* body;
    std::optional<std::string> copyright;
    std::optional<std::string> token;
  };
  const std::string data =
      R"({"data":{"content":[{"name":"para","attrs":{"style":"p"},"items":[{"name":"verse","attrs":{"number":"1"}},{"type":"text","text":"a"}]}])";
  const Case cases[] = {
      {R"js(,"copyright":" (c) X "},"meta":{"fumsToken":"t1","fumsId":"i1"}})js", "(c) X", "t1"},
      {R"(,"copyright":"   "},"meta":{"fumsToken":5,"fumsId":"i1"}})", "", std::nullopt},
      {R"(},"meta":{"fumsId":"i1"}})", std::nullopt, "i1"},
      {R"(},"meta":{"fumsToken":""}})", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    std::string body = data + c.body;
    auto r = read_reply(JOHN_3, body);
    ASSERT_TRUE(r) << body << r.error().full();
    EXPECT_EQ(r->copyright, c.copyright) << body;
    EXPECT_EQ(r->usage_token, c.token) << body;
  }
  // The content may also be a plain string. It is then read by its bracketed verse markers, and
  // the verse still opens with a paragraph mark.
  auto text = read_reply(JOHN_3, R"({"data":{"content":"  [1] In the beginning"}})");
  ASSERT_TRUE(text);
  EXPECT_EQ(render(text->translation), "John 3:1 [p]In the beginning");
}

TEST(ApiBibleReply, Failures) {
  struct Case {
    const char* body;
    const char* message;
  };
  // The checks run from the outside in: the body must be JSON, then hold data, then hold content
  // that is an array or a string. An empty array as data counts as present, so the complaint is
  // about the content.
  const Case cases[] = {
      {"nope", "unexpected API.Bible response"},
      {"[]", "API.Bible response has no data"},
      {R"({"meta":{}})", "API.Bible response has no data"},
      {R"({"data":[]})", "API.Bible response has no content"},
      {R"({"data":{"content":5}})", "API.Bible response has no content"},
  };
  for (const Case& c : cases) {
    auto r = read_reply(JOHN_3, c.body);
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error().message(), c.message) << c.body;
  }
}

TEST(ApiBibleFetch, DirectWithTheKeyAndReportsViews) {
  FakeHttp fake;
  fake.server().Get(R"(/v1/bibles/.*)", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"data":{"content":"[1] x","copyright":"C"},"meta":{"fumsToken":"a&b#c"}})", "application/json");
  });
  fake.server().Get("/f3", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "image/gif"); });
  fake.start();
  // The slashes at the end of the base are trimmed, so paths added to it don't get a double slash.
  auto p = ApiBible::with_base(fake.base() + "/v1//", fake.base() + "/f3", "de4e12af7f28f599-02", "device-0123456789");
  EXPECT_EQ(p->base(), fake.base() + "/v1");
  EXPECT_TRUE(p->own_key());
  EXPECT_FALSE(p->via_backend());
  auto got = p->fetch("the-key", SAM_12, {});
  ASSERT_TRUE(got) << got.error().full();
  // Request 0 is the chapter and request 1 is the view report, so the order of the two calls below
  // matters.
  auto seen = fake.requests().at(0);
  EXPECT_EQ(seen.header("api-key"), "the-key");
  EXPECT_EQ(seen.target,
            "/v1/bibles/de4e12af7f28f599-02/chapters/1SA.12?content-type=json&include-notes=false&include-titles=true"
            "&include-chapter-numbers=false&include-verse-numbers=true&include-verse-spans=false");
  // The report has to be sent before this returns, since the next line reads it from the fake
  // server.
  p->report_view(*got->usage_token, {});
  auto report = fake.requests().at(1);
  EXPECT_EQ(report.path, "/f3");
  EXPECT_EQ(report.param("t"), "a&b#c");  // encoded on the way, so it stays one value
  EXPECT_EQ(report.param("dId"), "device-0123456789");
  EXPECT_EQ(report.param("sId"), p->run_id());
}

TEST(ApiBibleFetch, ThroughTheServerWithNobodySignedIn) {
  // The account slot is null, which stands for nobody being signed in. The fetch then fails with a
  // message meant for the reader.
  auto p = ApiBible::via_account(nullptr, "http://127.0.0.1:1/f3", "b", "d");
  EXPECT_FALSE(p->own_key());
  EXPECT_TRUE(p->via_backend());
  // Through the server no pause between requests is imposed on this side.
  EXPECT_EQ(p->policy().min_gap, Duration{});
  auto r = p->fetch("", JOHN_3, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "Sign in to Tolvane to read this translation");
}

// Always hands out "old", even after a refresh, so every fetch in the test begins with a token
// that the server rejects. The refresh call records which token it was told had failed.
class FakeTokens final : public auth::TokenSource {
 public:
  // Set to false to make the refresh itself fail.
  bool refreshes = true;
  std::vector<std::string> rejected;
  auth::TokenResult<std::string> token() override { return std::string("old"); }
  auth::TokenResult<std::string> refresh(std::string_view r) override {
    rejected.emplace_back(r);
    if (!refreshes) return std::unexpected(auth::TokenError{Error("the sign-in service refused"), true});
    return std::string("new");
  }
};

TEST(ApiBibleFetch, ThroughTheServerRefreshesOnceAfterA401) {
  FakeHttp fake;
  fake.server().Get(R"(/v1/bibles/(\w+)/chapters/.*)", [](const httplib::Request& req, httplib::Response& res) {
    const std::string bible = req.matches[1];
    // Tested before the token, so this bible answers 404 whatever token is sent and no refresh
    // comes into play.
    if (bible == "gone") {
      res.status = 404;
      res.set_content(R"({"error":{"type":"not_found","message":"No such chapter."}})", "application/json");
    } else if (req.get_header_value("authorization") != "Bearer new") {
      res.status = 401;
      res.set_content(R"({"error":{"type":"unauthorized","message":"Sign in again."}})", "application/json");
    } else {
      res.set_content(R"({"data":{"content":"[1] x"}})", "application/json");
    }
  });
  fake.start();
  auto slot = std::make_shared<AccountSlot>();
  auto tokens = std::make_shared<FakeTokens>();
  slot->account = Account{fake.base(), tokens};
  auto p = ApiBible::via_account(slot, fake.base() + "/f3", "ok", "d");
  // The key is empty because the request is authorised by the account's token.
  auto got = p->fetch("", JOHN_3, {});
  ASSERT_TRUE(got) << got.error().full();
  // One refresh, given the rejected token, and two requests in all: the first with "old" gets 401,
  // the second with "new" succeeds.
  EXPECT_EQ(tokens->rejected, std::vector<std::string>{"old"});
  ASSERT_EQ(fake.count(), 2u);
  EXPECT_TRUE(fake.requests()[1].target.starts_with("/v1/bibles/ok/chapters/JHN.3?content-type=json"));

  tokens->refreshes = false;
  auto refused = p->fetch("", JOHN_3, {});
  ASSERT_FALSE(refused);
  // When the refresh fails, the fetch reports the 401. That must not count as a missing chapter,
  // because the chapter may well exist.
  EXPECT_EQ(refused.error().message(), "API.Bible via Tolvane (HTTP 401)");
  EXPECT_FALSE(p->is_missing(refused.error()));

  auto missing = ApiBible::via_account(slot, fake.base() + "/f3", "gone", "d")->fetch("", JOHN_3, {});
  ASSERT_FALSE(missing);
  // Whether a chapter is missing is judged from the error alone, so one provider can classify an
  // error that another returned.
  EXPECT_TRUE(p->is_missing(missing.error())) << missing.error().full();
  EXPECT_EQ(missing.error().full().find("old"), std::string::npos);  // no token in the text
}

}  // namespace
}  // namespace tolvane::online::apibible
