#pragma once
// One backend call's outcome and the one-shot reply that carries it across
// threads.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace tolvane::sync {

enum class CallKind : std::uint8_t { Query, Mutation, Action };

// Offline: the backend cannot be reached or gave no answer in time; worth
// retrying. Refused: the backend answered with an error.
struct CallError {
  enum class Kind : std::uint8_t { Offline, Refused };
  Kind kind = Kind::Offline;
  std::string message;

  static CallError offline(std::string m) { return {Kind::Offline, std::move(m)}; }
  static CallError refused(std::string m) { return {Kind::Refused, std::move(m)}; }
  bool is_offline() const { return kind == Kind::Offline; }
  // "Offline(\"…\")".
  std::string debug() const;
  bool operator==(const CallError&) const = default;
};

using CallResult = std::expected<json::Value, CallError>;

// The receiving end of one call's reply.
class Reply {
 public:
  struct State {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<CallResult> result;
    bool closed = false;  // the sender went without answering
  };
  enum class Wait : std::uint8_t { Ready, Pending, Closed };

  Reply() : state_(std::make_shared<State>()) {}
  explicit Reply(std::shared_ptr<State> state) : state_(std::move(state)) {}

  // Waits at most `limit` (zero polls). Ready leaves the result in `take`.
  Wait wait_for(std::chrono::milliseconds limit);
  // The result once Ready; the first call moves it out.
  std::optional<CallResult> take();
  const std::shared_ptr<State>& state() const { return state_; }

 private:
  std::shared_ptr<State> state_;
};

// The sending end: answers once; dropping it unanswered closes the reply.
class Responder {
 public:
  explicit Responder(std::shared_ptr<Reply::State> state) : state_(std::move(state)) {}
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&&) noexcept = default;
  ~Responder();
  void send(CallResult result);

 private:
  std::shared_ptr<Reply::State> state_;
};

// Sends a named call with JSON arguments and waits for its result.
using Caller = std::function<CallResult(CallKind, std::string_view, const json::Ordered&)>;

}  // namespace tolvane::sync
