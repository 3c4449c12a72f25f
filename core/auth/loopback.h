#pragma once
// The sign-in's redirect listener on 127.0.0.1: it waits for the browser to
// come back to "/callback" with the attempt's state and a code, and answers
// it with a small page. Several connections are served at once, so one that
// stays idle (a browser's speculative pre-connect) or sends garbage closes
// only itself.

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tolvane::auth {

class Loopback {
 public:
  // Listens on 127.0.0.1 at a port the system picks.
  static Result<Loopback> bind();

  Loopback(Loopback&& other) noexcept;
  Loopback& operator=(Loopback&& other) noexcept;
  Loopback(const Loopback&) = delete;
  Loopback& operator=(const Loopback&) = delete;
  ~Loopback();

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:{port}/callback".
  const std::string& redirect_uri() const { return redirect_uri_; }

  // The authorization code of the first "/callback" that carries `state`.
  // A callback with another state (or none) gets the failure page and the
  // wait goes on; other paths get 404. Fails with "sign-in timed out",
  // "sign-in was cancelled" when `stop` is asked, or the service's error
  // ("sign-in was cancelled: {}"), or "the sign-in reply had no code".
  Result<std::string> wait(std::string_view state, std::chrono::milliseconds timeout, std::stop_token stop = {});

 private:
  Loopback(int fd, std::uint16_t port);
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::string redirect_uri_;
};

// The whole HTTP reply for the browser: the success or the failure page.
// The error itself is never shown in it.
std::string callback_reply(bool success);

}  // namespace tolvane::auth
