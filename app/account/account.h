#pragma once
// The window's view of the user's account: whether someone is signed in (a
// client of the program's API exists), the last "/v1/me" reply, the line of
// the operation under way and the last message. Every slow step runs on a
// worker thread named "account" and reports over a channel that the frame
// loop drains with `poll`.

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/api/api.h"
#include "core/auth/token_source.h"
#include "core/secrets/store.h"

namespace tolvane::ui {
class Interaction;
}

namespace tolvane::account {

inline constexpr std::string_view WAITING_FOR_BROWSER = "Waiting for the browser…";
inline constexpr std::string_view DELETING = "Deleting your account…";

// What a worker sends back, one value per worker.
struct SignedIn {
  std::uint64_t attempt = 0;
  // The new token source, or the error with its causes.
  std::variant<auth::SharedTokenSource, std::string> outcome;
};
struct Fetched {
  api::ApiResult<api::Me> result;
};
struct Deleted {
  api::ApiResult<void> result;
};
struct SignedOut {};
using Reply = std::variant<SignedIn, Fetched, Deleted, SignedOut>;

class Account {
 public:
  // Opens the browser; `platform::open_url` when none is given.
  using Opener = std::function<void(const std::string&)>;

  // Signed in from `auth::saved`, or, under `TOLVANE_OFFSCREEN`, only from
  // `TOLVANE_API_TOKEN` (an unattended run never touches the keyring); then
  // a refresh.
  static std::unique_ptr<Account> make(const std::filesystem::path& data_dir);
  Account(std::shared_ptr<secrets::SecretStore> secrets, std::optional<api::Api> api, Opener opener);
  ~Account();
  Account(const Account&) = delete;
  Account& operator=(const Account&) = delete;

  void sign_in();
  // The sheet's Cancel: the running attempt stops and stores nothing.
  void cancel_sign_in();
  void refresh();
  void remove();  // deletes the account on the server ("delete" is a keyword)
  void sign_out();
  void set_dev_token(std::string_view token);
  // A state for screenshots: signed in with the token "demo" when `me` is
  // given.
  void demo(std::optional<api::Me> me, std::optional<std::string> busy, std::optional<std::string> message);

  // Applies the replies that arrived, without blocking; the notices to show
  // as toasts. While workers run it asks for a repaint within 250 ms.
  std::vector<std::string> poll(ui::Interaction* interaction);

  // --- state (read by the views and the tests) ------------------------------
  std::optional<std::uint64_t> sign_out_pending;
  std::optional<api::Me> me;
  std::optional<api::Api> api;
  std::optional<std::string> message;
  // A notice for the sign-in sheet (the account just deleted); the next
  // sign-in clears it.
  std::optional<std::string> notice;
  std::optional<std::string> busy;
  std::uint64_t pending = 0;
  std::uint64_t attempt = 0;
  bool uploading_recording = false;

  const std::shared_ptr<secrets::SecretStore>& secrets() const { return secrets_; }

 private:
  void start(std::function<Reply(std::stop_token)> work);
  std::optional<api::Api> client_of(auth::SharedTokenSource source) const;

  struct Channel {
    std::mutex mutex;
    std::deque<Reply> replies;
  };
  std::shared_ptr<secrets::SecretStore> secrets_;
  Opener opener_;
  std::shared_ptr<Channel> channel_ = std::make_shared<Channel>();
  std::stop_source attempt_stop_;
  // Workers are joined when the account goes; every one of them watches its
  // stop token (the sign-in's wait, the HTTP calls).
  struct Worker {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  std::vector<Worker> workers_;
};

}  // namespace tolvane::account
