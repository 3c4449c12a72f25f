/*
 * Plays the browser's part against the local listener that receives the sign-in redirect, using
 * plain sockets. wait() blocks until a reply with the right state, a timeout or a stop, so the
 * tests run it on another thread while they connect, send a request and read the answer up to the
 * close. A request for another path, or one with a foreign state, is answered without ending the
 * wait.
 */
#include "core/auth/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>
#include <string>

namespace tolvane::auth {
namespace {

using namespace std::chrono_literals;

// A browser's connection to the loopback.
class Browser {
 public:
  // The kernel completes a connection to a listening socket before anyone accepts it, so tests may
  // connect without checking that wait() has begun.
  explicit Browser(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  ~Browser() { ::close(fd_); }
  void send(std::string_view bytes) { EXPECT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  // Everything until the loopback closes the connection.
  std::string reply() {
    std::string out;
    char buf[4096];
    // Zero means the peer closed and a negative value means an error; both end the loop. A
    // connection left open would block here.
    for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }

 private:
  int fd_ = -1;
};

std::string get(std::uint16_t port, std::string_view target) {
  Browser b(port);
  b.send("GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  return b.reply();
}

// Success and failure both answer 200 with the same headers, so only the wording of the page tells
// them apart.
bool is_page(const std::string& reply, bool success) {
  return reply.starts_with("HTTP/1.1 200 OK\r\ncontent-type: text/html; charset=utf-8\r\ncache-control: no-store\r\n") &&
         reply.find(success ? "Welcome to Tolvane." : "We couldn't finish signing in.") != std::string::npos;
}

TEST(Loopback, ListensOnLoopbackWithACallbackAddress) {
  auto loop = Loopback::bind();
  ASSERT_TRUE(loop) << loop.error().full();
  EXPECT_GT(loop->port(), 0);
  EXPECT_EQ(loop->redirect_uri(), "http://127.0.0.1:" + std::to_string(loop->port()) + "/callback");
  // The page's length is what it says.
  const std::string reply = callback_reply(true);
  // Skips the four bytes of the blank line, which leaves reply.size() - head as the length of the
  // body.
  const std::size_t head = reply.find("\r\n\r\n") + 4;
  EXPECT_NE(reply.find("content-length: " + std::to_string(reply.size() - head) + "\r\n"), std::string::npos);
  EXPECT_NE(reply.find("<svg"), std::string::npos);
}

TEST(Loopback, OtherPathsGet404AndTheCodeComesBackDecoded) {
  auto loop = Loopback::bind();
  ASSERT_TRUE(loop);
  // The future's destructor waits for the thread, and `loop` is declared first, so the listener
  // outlives wait() even if an assertion leaves the test early.
  auto waiting = std::async(std::launch::async, [&] { return loop->wait("st", 30s); });
  EXPECT_EQ(get(loop->port(), "/favicon.ico"),
            "HTTP/1.1 404 Not Found\r\ncontent-length: 0\r\nconnection: close\r\n\r\n");
  // "%2B" decodes to a plus and a bare "+" to a space, hence "a+b c".
  EXPECT_TRUE(is_page(get(loop->port(), "/callback?code=a%2Bb+c&state=st"), true));
  auto code = waiting.get();
  ASSERT_TRUE(code) << code.error().full();
  EXPECT_EQ(*code, "a+b c");
}

TEST(Loopback, BadConnectionsAndForeignRepliesDoNotEndTheWait) {
  auto loop = Loopback::bind();
  ASSERT_TRUE(loop);
  auto waiting = std::async(std::launch::async, [&] { return loop->wait("mine", 30s); });
  // Stays open and silent to the end of the test, so the listener has to serve the others
  // meanwhile.
  Browser idle(loop->port());  // a pre-connect that never speaks
  {
    Browser garbage(loop->port());
    // The two bytes aren't valid UTF-8; the connection is closed without any reply.
    garbage.send("GET /callback?\xff\xfe HTTP/1.1\r\n\r\n");
    EXPECT_EQ(garbage.reply(), "");
  }
  { Browser broken(loop->port()); }  // closes at once
  // Another attempt's reply, or one forged by a web page, gets the failure
  // page and changes nothing.
  EXPECT_TRUE(is_page(get(loop->port(), "/callback?error=access_denied&state=other"), false));
  // A missing state counts as foreign too, so this code isn't taken.
  EXPECT_TRUE(is_page(get(loop->port(), "/callback?code=stolen"), false));
  // The matching state ends the wait, and the description is reported in place of the bare error
  // code.
  EXPECT_TRUE(is_page(get(loop->port(), "/callback?error=access_denied&error_description=You+said+no&state=mine"),
                      false));
  auto code = waiting.get();
  ASSERT_FALSE(code);
  EXPECT_EQ(code.error().full(), "sign-in was cancelled: You said no");
}

TEST(Loopback, OutcomesThatEndTheWait) {
  struct Case {
    const char* target;  // nothing: no browser comes
    std::chrono::milliseconds timeout;
    const char* error;
  };
  const Case cases[] = {
      {"/callback?state=s&error=access_denied", 30s, "sign-in was cancelled: access_denied"},
      {"/callback?state=s", 30s, "the sign-in reply had no code"},
      {nullptr, 0ms, "sign-in timed out"},
  };
  for (const auto& c : cases) {
    auto loop = Loopback::bind();
    ASSERT_TRUE(loop);
    auto waiting = std::async(std::launch::async, [&] { return loop->wait("s", c.timeout); });
    if (c.target) {
      EXPECT_TRUE(is_page(get(loop->port(), c.target), false));
    }
    auto got = waiting.get();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().full(), c.error);
  }
}

TEST(Loopback, AStopEndsTheWait) {
  auto loop = Loopback::bind();
  ASSERT_TRUE(loop);
  std::stop_source stop;
  auto waiting = std::async(std::launch::async, [&] { return loop->wait("s", 300s, stop.get_token()); });
  // May come before or during wait(); either way it has to end well short of the 300 seconds.
  stop.request_stop();
  auto got = waiting.get();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().full(), "sign-in was cancelled");
}

}  // namespace
}  // namespace tolvane::auth
