/*
 * Serves scripted replies to streaming model requests, so a client can be tested without a real
 * model. ReplyBuilder collects event JSON and stop() hands it over as a ModelRound; FakeModel
 * takes the rounds in its constructor and starts serving at once. Its handler logs the request and
 * picks the round by position under the mutex, then streams the events after releasing it. Tests
 * read the log through requests() and count(), which take the same mutex because the handler runs
 * on the server's threads.
 */
#pragma once
// A fake of the model's streaming endpoint (the gateway's messages API or
// the program's own "/v1/ask") on 127.0.0.1: each request gets the next
// scripted round, a status with either an error body or a stream of
// server-sent events. Every request is recorded by the underlying FakeHttp.

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/json.h"
#include "core/json_tree.h"
#include "tests/support/fake_http.h"

namespace tolvane::test_support {

struct ModelRound {
  ModelRound() = default;
  ModelRound(int s, std::vector<std::string> e, std::string b = {}, bool c = false)
      : status(s), events(std::move(e)), error_body(std::move(b)), cut(c) {}

  int status = 200;
  std::vector<std::string> events;  // JSON texts, each sent as one event
  std::string error_body;           // the body of a status other than 200
  bool cut = false;                 // the body ends before "message_stop"
};

// The event name is a constant, so a reader has to go by the "type" inside the data. The data must
// be a single line, since a line break would end the "data:" field early.
inline std::string sse_event(const std::string& data) { return "event: x\ndata: " + data + "\n\n"; }

// A finished reply: optional request id, the given blocks' events, the stop
// reason and "message_stop".
struct ReplyBuilder {
  std::vector<std::string> events;
  // Number of the next content block, shared by text(), thinking() and tool(): a text followed by
  // a tool call gets 0 and 1.
  int index = 0;

  ReplyBuilder& start(std::optional<std::string> request_id = std::nullopt, int trimmed = 0) {
    std::string tolvane = request_id ? fmt::format(R"(,"tolvane":{{"requestId":"{}","trimmed":{}}})", *request_id, trimmed)
                                     : std::string();
    events.push_back(R"({"type":"message_start","message":{"id":"m")" + tolvane + "}}");
    return *this;
  }
  ReplyBuilder& text(const std::string& text_json_pieces_joined) {
    events.push_back(fmt::format(R"({{"type":"content_block_start","index":{},"content_block":{{"type":"text","text":""}}}})", index));
    // dump() adds the quotes and escapes, so the format has none around this field.
    events.push_back(fmt::format(R"({{"type":"content_block_delta","index":{},"delta":{{"type":"text_delta","text":{}}}}})",
                                 index, json::dump(json::Ordered(text_json_pieces_joined))));
    events.push_back(fmt::format(R"({{"type":"content_block_stop","index":{}}})", index));
    ++index;
    return *this;
  }
  ReplyBuilder& thinking(const std::string& thought, const std::string& signature) {
    events.push_back(fmt::format(R"({{"type":"content_block_start","index":{},"content_block":{{"type":"thinking","thinking":""}}}})", index));
    events.push_back(fmt::format(R"({{"type":"content_block_delta","index":{},"delta":{{"type":"thinking_delta","thinking":{}}}}})",
                                 index, json::dump(json::Ordered(thought))));
    events.push_back(fmt::format(R"({{"type":"content_block_delta","index":{},"delta":{{"type":"signature_delta","signature":{}}}}})",
                                 index, json::dump(json::Ordered(signature))));
    events.push_back(fmt::format(R"({{"type":"content_block_stop","index":{}}})", index));
    ++index;
    return *this;
  }
  // `input_json` is the arguments as JSON text and is sent as a string, so {"a":1} goes out as
  // "{\"a\":1}". The id and name are inserted as they are and must need no escaping.
  ReplyBuilder& tool(const std::string& id, const std::string& name, const std::string& input_json) {
    events.push_back(fmt::format(
        R"({{"type":"content_block_start","index":{},"content_block":{{"type":"tool_use","id":"{}","name":"{}","input":{{}}}}}})",
        index, id, name));
    events.push_back(fmt::format(R"({{"type":"content_block_delta","index":{},"delta":{{"type":"input_json_delta","partial_json":{}}}}})",
                                 index, json::dump(json::Ordered(input_json))));
    events.push_back(fmt::format(R"({{"type":"content_block_stop","index":{}}})", index));
    ++index;
    return *this;
  }
  // Moves the events out, so a builder makes one reply.
  ModelRound stop(const std::string& reason = "end_turn") {
    events.push_back(fmt::format(R"({{"type":"message_delta","delta":{{"stop_reason":"{}"}}}})", reason));
    events.push_back(R"({"type":"message_stop"})");
    return ModelRound{200, std::move(events), {}, false};
  }
};

class FakeModel {
 public:
  // `path` is "/v1/messages" for the gateway, "/v1/ask" for the server.
  FakeModel(std::string path, std::vector<ModelRound> rounds,
            std::chrono::microseconds pause = std::chrono::microseconds(0))
      : rounds_(std::move(rounds)), pause_(pause) {
    http_.server().Post(path, [this](const httplib::Request& req, httplib::Response& res) {
      ModelRound round;
      {
        std::lock_guard lock(mutex_);
        seen_.push_back(SeenRequest{req.method, req.path, req.target, {}, req.headers, req.body});
        // A request past the end of the script gets a 500 with a JSON error, so an extra call
        // shows up as a failed reply.
        if (next_ < rounds_.size()) round = rounds_[next_];
        else round = ModelRound{500, {}, R"({"error":{"message":"no more rounds"}})", false};
        ++next_;
      }
      res.status = round.status;
      if (round.status != 200) {
        res.set_content(round.error_body, "application/json");
        return;
      }
      // The provider runs after this handler has returned, so it shares ownership of the round and
      // copies the pause.
      auto shared = std::make_shared<ModelRound>(std::move(round));
      const auto pause = pause_;
      res.set_chunked_content_provider("text/event-stream", [shared, pause](std::size_t, httplib::DataSink& sink) {
        // A cut round leaves out its last two events, the stop reason and "message_stop": start,
        // one text block and stop make 6 events, of which 4 are sent. The size is unsigned, so a
        // cut round needs at least two events.
        const std::size_t n = shared->events.size() - (shared->cut ? 2 : 0);
        for (std::size_t i = 0; i < n; ++i) {
          const std::string e = sse_event(shared->events[i]);
          if (!sink.write(e.data(), e.size())) return false;
          if (pause.count() > 0) std::this_thread::sleep_for(pause);
        }
        // Even a cut stream ends as a complete chunked body; only the events are missing.
        sink.done();
        return true;
      });
    });
    http_.start();
  }

  FakeHttp& http() { return http_; }
  // With their bodies, which the request log of FakeHttp lacks for routed
  // POSTs.
  std::vector<SeenRequest> requests() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return seen_.size();
  }
  std::string url(const std::string& path) const { return http_.base() + path; }
  std::string base() const { return http_.base(); }

 private:
  FakeHttp http_;
  mutable std::mutex mutex_;
  std::vector<SeenRequest> seen_;
  std::vector<ModelRound> rounds_;
  std::size_t next_ = 0;
  std::chrono::microseconds pause_;
};

}  // namespace tolvane::test_support
