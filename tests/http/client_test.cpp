#include "core/http/client.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/fake_http.h"

namespace tolvane::http {
namespace {

using namespace std::chrono_literals;
using test_support::FakeHttp;

// Holds a handler until the test lets it go, so a reply never comes while
// the client waits.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool entered = false;
  bool open = false;

  void hold() {
    std::unique_lock lock(mutex);
    entered = true;
    cv.notify_all();
    cv.wait(lock, [&] { return open; });
  }
  void wait_entered() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return entered; });
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    cv.notify_all();
  }
};

// "/slow" answers only once the gate opens.
void serve_slowly(FakeHttp& fake, Gate& gate) {
  fake.server().Get("/slow", [&gate](const httplib::Request&, httplib::Response& res) {
    gate.hold();
    res.set_content("late", "text/plain");
  });
  fake.start();
}

TEST(HttpClient, HandsBackEveryStatusWithHeadersAndBody) {
  FakeHttp fake;
  fake.server().Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.status = std::stoi(req.matches[1]);
    res.set_header("Retry-After", "7");
    res.set_content("body " + req.matches[1].str(), "text/plain");
  });
  fake.server().Get("/moved", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/status/200");
  });
  fake.start();
  Client client;
  for (int status : {200, 204, 404, 429, 500}) {
    auto r = client.send({.url = fake.base() + "/status/" + std::to_string(status)});
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_EQ(r->status, status);
    EXPECT_EQ(r->header("retry-after").value_or(""), "7");
    if (status != 204) {
      EXPECT_EQ(r->body, "body " + std::to_string(status));
    }
  }
  // A redirect comes back as it is; nothing follows it.
  auto moved = client.send({.url = fake.base() + "/moved"});
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->status, 302);
  EXPECT_EQ(fake.count(), 6u);
  auto seen = fake.requests();
  EXPECT_EQ(seen[0].header("User-Agent"), "tolvane/0.4.2");
}

TEST(HttpClient, SendsMethodHeadersAndBody) {
  FakeHttp fake;
  fake.server().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.body, "text/plain");
  });
  fake.start();
  Client client;
  auto r = client.send({.method = "POST",
                        .url = fake.base() + "/echo?a=1",
                        .headers = {{"Authorization", "Token k"}, {"Content-Type", "application/json"}},
                        .body = R"({"x":1})"});
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(r->body, R"({"x":1})");
  auto seen = fake.requests().at(0);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.param("a"), "1");
  EXPECT_EQ(seen.header("Authorization"), "Token k");
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
}

TEST(HttpClient, StopsReadingPastTheBodyCap) {
  FakeHttp fake;
  fake.server().Get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(4096, 'x'), "text/plain");
  });
  fake.start();
  Client small({.body_cap = 1024});
  auto r = small.send({.url = fake.base() + "/big"});
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(r->over_cap);
  EXPECT_TRUE(r->body.empty());
  auto fits = Client({.body_cap = 4096}).send({.url = fake.base() + "/big"});
  ASSERT_TRUE(fits);
  EXPECT_FALSE(fits->over_cap);
  EXPECT_EQ(fits->body.size(), 4096u);
}

TEST(HttpClient, RefusesPlainHttpAwayFromLoopback) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://api.example.org/v1", true},
      {"http://127.0.0.1:8080/x", true},
      {"http://127.8.9.10/x", true},
      {"http://localhost:1/x", true},
      {"http://[::1]:99/x", true},
      {"http://example.org/x?key=SECRET", false},
      {"http://127.0.0.1.example.org/x", false},
      {"http://10.0.0.1/x", false},
      {"ftp://127.0.0.1/x", false},
      {"file:///etc/passwd", false},
      {"not a url", false},
  };
  for (const auto& c : cases) {
    auto r = check_url(c.url);
    EXPECT_EQ(r.has_value(), c.allowed) << c.url;
    if (!r) {
      EXPECT_EQ(r.error().full().find("SECRET"), std::string::npos);
    }
  }
  auto sent = Client().send({.url = "http://example.org/x?key=SECRET"});
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().full(), "refusing plain http to example.org");
}

TEST(HttpClient, TransportErrorsHoldNoQuery) {
  // A port that was just free: nothing listens there.
  int port = 0;
  {
    FakeHttp probe;
    probe.start();
    port = probe.port();
  }
  auto r = Client({.connect = 2000ms})
               .send({.url = "http://127.0.0.1:" + std::to_string(port) + "/v1?key=SECRET"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full().find("SECRET"), std::string::npos) << r.error().full();
}

TEST(HttpClient, EndsAStalledCallAtTheWholeCallLimit) {
  Gate gate;
  FakeHttp fake;
  serve_slowly(fake, gate);
  auto r = Client({.total = 200ms}).send({.url = fake.base() + "/slow"});
  gate.release();
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().full().find("imed out"), std::string::npos) << r.error().full();
}

TEST(HttpClient, StopEndsAWaitingTransferAtOnce) {
  Gate gate;
  FakeHttp fake;
  serve_slowly(fake, gate);
  std::stop_source stop;
  std::thread stopper([&] {
    gate.wait_entered();
    stop.request_stop();
  });
  // The limits are far beyond the test's time-out: only the stop can end it.
  auto r = Client({.idle = 0ms, .total = 0ms}).send({.url = fake.base() + "/slow", .stop = stop.get_token()});
  stopper.join();
  gate.release();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "cancelled");
}

TEST(HttpClient, StreamsServerSentEventsAsTheyArrive) {
  FakeHttp fake;
  fake.server().Get("/events", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/event-stream", [](std::size_t, httplib::DataSink& sink) {
      for (std::string_view part : {"event: delta\r\ndata: he", "llo\r\n\r\n", ": ping\n\ndata: a\ndata: b\n\n"})
        sink.write(part.data(), part.size());
      sink.done();
      return true;
    });
  });
  fake.start();
  std::vector<Event> events;
  long head_status = 0;
  EventReader reader;
  std::optional<Error> failure;
  StreamHandler handler{
      .on_head = [&](long status, const Headers&) { head_status = status; return true; },
      .on_bytes =
          [&](std::string_view bytes) {
            auto r = reader.feed(bytes, [&](Event&& e) { events.push_back(std::move(e)); return true; });
            if (!r) failure = r.error();
            return r.value_or(false);
          },
  };
  auto r = Client({.total = 0ms}).stream({.url = fake.base() + "/events"}, handler);
  ASSERT_TRUE(r) << r.error().full();
  ASSERT_FALSE(failure);
  EXPECT_EQ(*r, 200);
  EXPECT_EQ(head_status, 200);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event, "delta");
  EXPECT_EQ(events[0].data, "hello");
  EXPECT_EQ(events[1].event, "message");
  EXPECT_EQ(events[1].data, "a\nb");
}

TEST(HttpEventReader, FailsOnAnEventPastItsCap) {
  EventReader reader(16);
  int seen = 0;
  auto count = [&](Event&&) { ++seen; return true; };
  ASSERT_TRUE(reader.feed("data: short\n\n", count));
  EXPECT_EQ(seen, 1);
  // The cap counts the event across feeds, even before its line ends.
  ASSERT_TRUE(reader.feed("data: 0123", count));
  auto r = reader.feed("456789abcdef", count);
  ASSERT_FALSE(r);
  EXPECT_EQ(seen, 1);
}

TEST(HttpPercentEncode, KeepsOnlyUnreservedCharacters) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"abcXYZ019-._~", "abcXYZ019-._~"},
      {"a+b/c", "a%2Bb%2Fc"},
      {"a b&c=d?", "a%20b%26c%3Dd%3F"},
      {"é", "%C3%A9"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_encode(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tolvane::http
