/*
 * Keeps one user's API client, profile and status lines, and changes them through background work.
 * An operation copies what it needs into a closure, `start` runs that on its own thread, and the
 * reply waits in the channel until `poll` applies it. Workers never touch the account's fields, so
 * only the reply queue is locked; the operations and `poll` must therefore be called from one
 * thread. `pending` counts replies still owed, and `attempt` marks the current sign-in.
 */
#include "app/account/account.h"

#include <cstdlib>

#include "app/ui/interact.h"
#include "core/auth/env.h"
#include "core/auth/oauth.h"
#include "core/auth/session.h"
#include "core/json_tree.h"
#include "core/spawn.h"
#include "platform/open_url.h"

namespace tolvane::account {

std::unique_ptr<Account> Account::make(const std::filesystem::path& data_dir) {
  auto secrets = secrets::open(data_dir);
  std::optional<api::Api> client;
  if (std::getenv("TOLVANE_OFFSCREEN") == nullptr) {
    if (auto source = auth::saved(secrets)) client = api::Api(api::base_url(), std::move(source));
  } else if (auto fixed = auth::env_text("TOLVANE_API_TOKEN")) {
    client = api::Api(api::base_url(), std::make_shared<auth::StaticToken>(auth::trimmed(*fixed)));
  }
  auto account = std::make_unique<Account>(std::move(secrets), std::move(client), nullptr);
  account->refresh();
  return account;
}

Account::Account(std::shared_ptr<secrets::SecretStore> secrets, std::optional<api::Api> client, Opener opener)
    : api(std::move(client)), secrets_(std::move(secrets)), opener_(std::move(opener)) {
  if (!opener_) opener_ = [](const std::string& url) { platform::open_url(url); };
}

Account::~Account() {
  // Every stop is requested before the first join, so the workers wind down side by side instead
  // of one after another. `workers_` is the last member declared and so the first destroyed, while
  // the channel still exists.
  attempt_stop_.request_stop();
  for (auto& w : workers_) w.thread.request_stop();
  // The jthreads join here; each watches its stop token.
}

std::optional<api::Api> Account::client_of(auth::SharedTokenSource source) const {
  if (!source) return std::nullopt;
  return api::Api(api::base_url(), std::move(source));
}

void Account::start(std::function<Reply(std::stop_token)> work) {
  pending += 1;
  // Shared by the thread and its `workers_` entry: set after the reply is queued, it tells `poll`
  // which entries it can drop.
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::weak_ptr<Channel> channel = channel_;
  auto thread = spawn("account", [work = std::move(work), channel, done](std::stop_token stop) {
    Reply reply = work(stop);
    // A reply to an account that is gone is lost.
    if (auto c = channel.lock()) {
      std::lock_guard lock(c->mutex);
      c->replies.push_back(std::move(reply));
    }
    done->store(true);
  });
  if (!thread) {
    // Nothing runs: the account says so instead of waiting for a reply.
    pending -= 1;
    // Callers set `busy` before `start`, so it has to be cleared here; no reply will come to do
    // it.
    busy.reset();
    message = fmt::format("Couldn't start the account's work: {}", thread.error().root());
    return;
  }
  workers_.push_back({done, std::move(*thread)});
}

void Account::sign_in() {
  attempt += 1;
  message.reset();
  notice.reset();
  auth::OAuthConfig config = auth::OAuthConfig::from_env();
  // There is no built-in sign-in service: without one, say so at once.
  if (config.base.empty()) {
    busy.reset();
    message = "Couldn't sign in: no account service is configured; set TOLVANE_CLERK_URL to its address";
    return;
  }
  busy = std::string(WAITING_FOR_BROWSER);
  // A new attempt supersedes the one before.
  attempt_stop_.request_stop();
  // A stopped source cannot be reset, so each attempt needs a fresh one or its wait would end at
  // once.
  attempt_stop_ = std::stop_source();
  const std::uint64_t number = attempt;
  std::stop_token attempt_stop = attempt_stop_.get_token();
  start([config, store = secrets_, opener = opener_, number, attempt_stop](std::stop_token stop) -> Reply {
    // Either the account going away or a cancel ends the wait.
    std::stop_source both;
    // A callback runs at once if its token is already stopped, so an early cancel still counts.
    // `both` comes first because the callbacks refer to it and must be destroyed before it.
    std::stop_callback on_account(stop, [&] { both.request_stop(); });
    std::stop_callback on_attempt(attempt_stop, [&] { both.request_stop(); });
    auto session = auth::OAuthSession::sign_in(config, store, opener, both.get_token());
    if (!session) return SignedIn{number, session.error().full()};
    return SignedIn{number, auth::SharedTokenSource(std::move(*session))};
  });
}

void Account::cancel_sign_in() {
  // Stopping is not enough, as a finished reply may already be queued. If attempt 3 is cancelled
  // the counter becomes 4, and `poll` drops the reply numbered 3.
  attempt += 1;
  busy.reset();
  attempt_stop_.request_stop();
}

void Account::refresh() {
  if (!api) return;
  // The closure owns a copy of the client, so `api` can be reset or replaced while the fetch runs.
  start([client = *api](std::stop_token stop) -> Reply { return Fetched{client.me(stop)}; });
}

void Account::remove() {
  if (!api) return;
  busy = std::string(DELETING);
  start([client = *api](std::stop_token stop) -> Reply {
    auto sent = client.send(api::Method::Delete, "/v1/account", std::nullopt, stop);
    if (!sent) return Deleted{std::unexpected(std::move(sent).error())};
    return Deleted{{}};
  });
}

void Account::sign_out() {
  sign_out_pending.reset();
  uploading_recording = false;
  api.reset();
  me.reset();
  message.reset();
  start([store = secrets_](std::stop_token) -> Reply {
    (void)auth::sign_out(store);
    return SignedOut{};
  });
}

void Account::set_dev_token(std::string_view token) {
  const std::string value = auth::trimmed(token);
  // Blank input removes the entry. The store changes first because the client below is rebuilt
  // from it; on failure the current client and profile stay.
  auto kept = value.empty() ? secrets_->remove(auth::DEV_TOKEN_ENTRY) : secrets_->set(auth::DEV_TOKEN_ENTRY, value);
  if (!kept) {
    message = fmt::format("Couldn't keep the token: {:#}", kept.error());
    return;
  }
  api = client_of(auth::saved(secrets_));
  me.reset();
  message.reset();
  refresh();
}

void Account::demo(std::optional<api::Me> reply, std::optional<std::string> busy_text,
                   std::optional<std::string> message_text) {
  api = reply ? std::optional<api::Api>(api::Api(api::base_url(), std::make_shared<auth::StaticToken>("demo")))
              : std::nullopt;
  me = std::move(reply);
  busy = std::move(busy_text);
  message = std::move(message_text);
}

std::vector<std::string> Account::poll(ui::Interaction* interaction) {
  std::vector<std::string> notices;
  std::deque<Reply> replies;
  {
    std::lock_guard lock(channel_->mutex);
    replies.swap(channel_->replies);
  }
  for (Reply& reply : replies) {
    // Each reply settles one `start`, including SignedOut, which has no branch below because
    // `sign_out` has already cleared the state.
    if (pending > 0) pending -= 1;
    if (auto* r = std::get_if<SignedIn>(&reply)) {
      // Skipping a stale reply leaves the `busy` line of a newer attempt alone; its count was
      // settled above.
      if (r->attempt != attempt) continue;
      busy.reset();
      if (auto* source = std::get_if<auth::SharedTokenSource>(&r->outcome)) {
        api = client_of(*source);
        refresh();
      } else {
        message = "Couldn't sign in: " + std::get<std::string>(r->outcome);
      }
    } else if (auto* f = std::get_if<Fetched>(&reply)) {
      if (f->result) {
        me = std::move(*f->result);
        message.reset();
      } else if (f->result.error().kind() == api::ApiError::Kind::SignIn) {
        // The server no longer accepts the sign-in; the stored tokens stay.
        api.reset();
        me.reset();
        message = "Your session ended. Sign in again.";
      } else {
        message = f->result.error().message();
      }
    } else if (auto* d = std::get_if<Deleted>(&reply)) {
      busy.reset();
      if (d->result) {
        // Starts another worker, so `pending` rises again and repaints go on until that reply is
        // in.
        sign_out();
        notices.emplace_back("Your Tolvane account was deleted.");
      } else {
        message = "Couldn't delete the account: " + d->result.error().message();
      }
    }
  }
  // Finished workers are joined (at once: they have returned).
  std::erase_if(workers_, [](const Worker& w) { return w.done->load(); });
  if (pending > 0 && interaction != nullptr) interaction->request_repaint_after(0.25);
  return notices;
}

}  // namespace tolvane::account
