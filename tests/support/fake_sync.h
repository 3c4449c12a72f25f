/*
 * Lets the sync engine run against memory instead of a server, with faults and time under the
 * test's control. FakeBackend passes queries, mutations and actions through call_(), which checks
 * for a stop, a dead link and a scripted fault before FakeLibrary::answer() applies the call.
 * Changes raise the library's version, and the next park() notices that and hands a page of newer
 * records to the subscribed callback. The library is shared by pointer, so the test can inspect
 * it, or several backends can use it, under its one mutex. TestClock supplies the time for both
 * the answers and the engine's options.
 */
#pragma once
// An in-process stand-in for the hosted library backend behind
// `sync::Backend`: numbered records, conflicts with copies for notes, a
// change feed delivered while the engine parks, resync, files and
// scripted failures. A test clock that jumps ahead while the engine idles
// makes back-off waits pass at once.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/auth/oauth.h"
#include "core/json.h"
#include "core/json_tree.h"
#include "core/sync/backend.h"
#include "core/sync/handle.h"

namespace tolvane::test_support {

// A steady and a wall clock that only move when told (or when the fake idles).
struct TestClock {
  // Both clocks read this one count, so they jump together. It is atomic because the engine and
  // the test may run on different threads.
  std::atomic<std::int64_t> ms{1'700'000'000'000};
  std::chrono::steady_clock::time_point steady() const {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms.load()));
  }
  std::int64_t wall() const { return ms.load(); }
  void advance(std::chrono::milliseconds d) { ms += d.count(); }
};

// What a scripted call does instead of answering normally.
enum class Fault : std::uint8_t {
  // call_() consumes the first three and deliver() the last two. Both look only at the front of
  // the queue, so a page fault there holds back a write fault behind it until a page is due.
  OfflineBefore,   // the link drops before the write reaches the backend
  OfflineAfter,    // the write is applied, the answer is lost
  Refuse,          // the backend answers with an error
  LosePage,        // the next page is lost and the link drops
  DropAfterPage,   // the page arrives, then the link drops
};

// store(), page_after() and answer() expect the caller to hold `mutex`; put() takes it itself and
// must be called without it.
class FakeLibrary {
 public:
  struct Stored {
    json::Ordered record;
    std::int64_t seq = 0;
  };

  std::mutex mutex;
  // Last number handed out. Plain writes and upload URLs use numbers too, so the records' own
  // numbers can have gaps.
  std::int64_t seq = 0;
  std::int64_t version = 0;  // bumped by every change
  std::map<std::string, Stored> records;
  std::map<std::string, int> writes;  // applied writes per record key
  std::vector<std::string> calls;     // names, in order
  std::map<std::string, std::string> stored_files;
  std::map<std::string, json::Ordered> attached;  // file uid → attach arguments
  std::deque<Fault> faults;
  std::size_t page_size = 500;
  bool resync_next = false;
  int down_parks = 0;  // parks left while the link is down
  std::int64_t server_offset_ms = 0;
  std::string refuse_text = "refused by the fake";
  // Asked first on each call that reaches answer(); nullopt falls through to the normal answer. It
  // runs with `mutex` held, so it must not lock it again.
  std::function<std::optional<sync::CallResult>(std::string_view, const json::Ordered&)> override_call;

  // A record as another device would have written it.
  void put(const std::string& key, json::Ordered record) {
    std::lock_guard lock(mutex);
    store(key, std::move(record));
  }

  // Replaces whatever "seq" the record carried with the next number and keeps a copy beside it for
  // comparisons. Raising `version` is what makes the feed send a page.
  std::int64_t store(const std::string& key, json::Ordered record) {
    record["seq"] = ++seq;
    records[key] = {std::move(record), seq};
    ++version;
    return seq;
  }

  static std::string verse_key(const char* type, std::int64_t verse) { return std::string(type) + ":" + std::to_string(verse); }

  json::Ordered page_after(std::int64_t after) {
    std::vector<const Stored*> newer;
    for (auto& [k, s] : records)
      if (s.seq > after) newer.push_back(&s);
    // The map is ordered by key, but a page must run in seq order so that cutting it keeps the
    // oldest changes. With after = 3, records 4, 5 and 6 and a page size of 2, the page holds 4
    // and 5 and its seq is 5, from where the next one can go on.
    std::sort(newer.begin(), newer.end(), [](auto* a, auto* b) { return a->seq < b->seq; });
    if (newer.size() > page_size) newer.resize(page_size);
    json::Ordered page = json::Ordered::object();
    page["records"] = json::Ordered::array();
    for (auto* s : newer) page["records"].push_back(s->record);
    // An empty page still moves the reader past numbers that no record carries: after a plain
    // write that made seq 8, it reports 8.
    page["seq"] = newer.empty() ? std::max(after, seq) : newer.back()->seq;
    page["serverTime"] = 0;
    return page;
  }

  sync::CallResult answer(std::string_view name, const json::Ordered& args, std::int64_t now_ms);

 private:
  sync::CallResult write_verse(const char* type, const char* field, const json::Ordered& args);
  sync::CallResult write_note(const json::Ordered& args, bool removal);
  sync::CallResult write_plain(const char* type, const json::Ordered& args);
};

inline json::Value to_value(const json::Ordered& v) { return json::from_ordered(v); }

inline sync::CallResult ok(std::int64_t seq, const json::Ordered* record = nullptr) {
  json::Ordered a = json::Ordered::object();
  a["result"] = "ok";
  a["seq"] = seq;
  if (record) a["record"] = *record;
  return to_value(a);
}

inline sync::CallResult FakeLibrary::write_verse(const char* type, const char* field, const json::Ordered& args) {
  std::int64_t verse = args.value("verse", std::int64_t{0});
  auto key = verse_key(type, verse);
  std::int64_t base = args.value("baseSeq", std::int64_t{0});
  // A missing field counts as null, and null means removal.
  const json::Ordered& value = args.contains(field) ? args[field] : json::Ordered();
  auto it = records.find(key);
  if (it != records.end()) {
    const auto& cur = it->second.record;
    // A deleted record compares as null, because its field still holds a filler value.
    json::Ordered cur_value = cur.contains("deletedAt") ? json::Ordered() : cur[field];
    // Tested before the base, so a retry after a lost answer succeeds: a write with base 3 stored
    // as 4 and sent again with base 3 gets ok with 4, not a conflict.
    if (cur_value == value) return ok(it->second.seq);  // the same write again
    // The record has changed since the version the caller last saw. Nothing is written, and the
    // caller gets the current record to settle on.
    if (it->second.seq > base) {
      json::Ordered a = json::Ordered::object();
      a["result"] = "conflict";
      a["seq"] = it->second.seq;
      a["record"] = cur;
      return to_value(a);
    }
  }
  json::Ordered r = json::Ordered::object();
  r["type"] = type;
  r["uid"] = std::string(type) + "-" + std::to_string(verse);
  // A placeholder; store() sets the real number.
  r["seq"] = 0;
  if (value.is_null()) r["deletedAt"] = 1;
  if (args.contains("createdAt")) r["createdAt"] = args["createdAt"];
  r["verse"] = verse;
  // A removed record keeps a valid value in its field, a colour for highlights and an empty string
  // otherwise.
  r[field] = value.is_null() ? (std::string(field) == "color" ? json::Ordered("yellow") : json::Ordered("")) : value;
  ++writes[key];
  std::int64_t s = store(key, r);
  return ok(s);
}

inline json::Ordered note_record(const std::string& uid, const json::Ordered& text, const json::Ordered& anchors,
                                 std::int64_t captured) {
  json::Ordered r = json::Ordered::object();
  r["type"] = "item";
  r["uid"] = uid;
  r["seq"] = 0;
  r["kind"] = "note";
  r["title"] = "";
  r["status"] = "ready";
  r["text"] = text;
  r["capturedAt"] = captured;
  r["unreviewed"] = false;
  r["anchors"] = anchors;
  r["files"] = json::Ordered::array();
  return r;
}

// An upsert builds a whole new record, which also revives a deleted note if the base is current. A
// removal marks the existing record and keeps its text.
inline sync::CallResult FakeLibrary::write_note(const json::Ordered& args, bool removal) {
  std::string uid = args.value("uid", std::string());
  auto key = "item:" + uid;
  std::int64_t base = args.value("baseSeq", std::int64_t{0});
  auto it = records.find(key);
  json::Ordered next;
  if (removal) {
    // Removing an unknown or already deleted note succeeds without a write, so removals can be
    // repeated.
    if (it == records.end()) return ok(seq);
    next = it->second.record;
    if (next.contains("deletedAt")) return ok(it->second.seq);
    next["deletedAt"] = 1;
  } else {
    next = note_record(uid, args.value("text", json::Ordered("")), args.value("anchors", json::Ordered::array()),
                       it != records.end() ? it->second.record.value("capturedAt", std::int64_t{0})
                                           : args.value("capturedAt", std::int64_t{0}));
  }
  if (it != records.end()) {
    const auto& cur = it->second.record;
    bool same = !removal && !cur.contains("deletedAt") && cur.value("text", json::Ordered()) == next["text"] &&
                cur.value("anchors", json::Ordered()) == next["anchors"];
    if (same) return ok(it->second.seq);
    // The stored note wins and stays as it is. A losing edit is saved as a separate note, while a
    // losing removal is dropped and returns just the current record.
    if (it->second.seq > base) {
      json::Ordered a = json::Ordered::object();
      a["result"] = "conflict";
      a["seq"] = it->second.seq;
      a["record"] = cur;
      if (!removal) {
        // seq + 1 is the number store() is about to give the copy, which makes the uid unique:
        // with seq at 7, a losing edit of "n1" becomes "n1-copy8" with seq 8.
        std::string copy_uid = uid + "-copy" + std::to_string(seq + 1);
        auto copy = note_record(copy_uid, next["text"], next["anchors"], next.value("capturedAt", std::int64_t{0}));
        copy["conflictOf"] = uid;
        ++writes["item:" + copy_uid];
        store("item:" + copy_uid, copy);
        // Read back from the map so that the answer carries the assigned number.
        a["copy"] = records["item:" + copy_uid].record;
      }
      return to_value(a);
    }
  }
  ++writes[key];
  std::int64_t s = store(key, next);
  return ok(s, &records[key].record);
}

// Counts the write and advances the numbers but stores no record, so the feed then shows a higher
// seq without new content.
inline sync::CallResult FakeLibrary::write_plain(const char* type, const json::Ordered& args) {
  std::string uid = args.value("uid", std::string(type));
  ++writes[std::string(type) + ":" + uid];
  ++seq;
  ++version;
  return ok(seq);
}

inline sync::CallResult FakeLibrary::answer(std::string_view name, const json::Ordered& args, std::int64_t now_ms) {
  if (override_call)
    if (auto r = override_call(name, args)) return *r;
  if (name == "library/sync:now") {
    json::Ordered a = json::Ordered::object();
    a["serverTime"] = now_ms + server_offset_ms;
    return to_value(a);
  }
  if (name == "library/highlights:set") return write_verse("highlight", "color", args);
  if (name == "library/bookmarks:set") return write_verse("bookmark", "label", args);
  if (name == "library/notes:upsert") return write_note(args, false);
  if (name == "library/notes:remove") return write_note(args, true);
  // Takes a number to make each URL unique but leaves `version` alone, so no page is sent for it.
  if (name == "library/files:uploadUrl") return to_value(json::Ordered("fake://upload/" + std::to_string(++seq)));
  if (name == "library/files:attach") {
    attached[args.value("uid", std::string())] = args;
    json::Ordered a = json::Ordered::object();
    a["url"] = "fake://file/" + args.value("uid", std::string());
    return to_value(a);
  }
  if (name == "library/sermons:begin") {
    json::Ordered a = json::Ordered::object();
    a["uploadAudio"] = true;
    return to_value(a);
  }
  if (name.starts_with("library/chats")) return write_plain("chat", args);
  // Names not handled above are accepted as plain writes.
  return write_plain("other", args);
}

class FakeBackend final : public sync::Backend {
 public:
  FakeBackend(std::shared_ptr<FakeLibrary> lib, std::shared_ptr<TestClock> clock)
      : lib_(std::move(lib)), clock_(std::move(clock)), wake_(std::make_shared<Wake>()) {}

  void set_auth(auth::SharedTokenSource tokens) override { tokens_ = std::move(tokens); }

  void subscribe_changes(std::int64_t after, sync::FeedCallback callback) override {
    after_ = after;
    feed_ = std::move(callback);
    // No version is negative, so the next park delivers a page even if nothing has changed since.
    delivered_version_ = -1;
  }

  sync::CallResult query(std::string_view name, const json::Ordered& args) override { return call_(name, args); }
  sync::CallResult mutate(std::string_view name, const json::Ordered& args) override { return call_(name, args); }
  sync::CallResult action(std::string_view name, const json::Ordered& args) override { return call_(name, args); }

  std::expected<std::string, sync::CallError> upload_url() override {
    auto r = call_("library/files:uploadUrl", json::Ordered::object());
    if (!r) return std::unexpected(r.error());
    return r->string;
  }
  std::expected<std::string, sync::CallError> upload(const std::string& url, std::string_view bytes,
                                                     std::string_view) override {
    std::lock_guard lock(lib_->mutex);
    if (!connected_locked()) return std::unexpected(sync::CallError::offline("Can't reach Tolvane's server"));
    lib_->stored_files[url] = std::string(bytes);
    return "storage-" + url.substr(url.rfind('/') + 1);
  }
  std::expected<void, sync::CallError> download(const std::string& url, const std::filesystem::path& dest,
                                                std::uint64_t cap) override {
    std::lock_guard lock(lib_->mutex);
    if (!connected_locked()) return std::unexpected(sync::CallError::offline("Can't reach Tolvane's server"));
    auto it = lib_->stored_files.find(url);
    if (it == lib_->stored_files.end()) return std::unexpected(sync::CallError::refused("HTTP 404 for a file"));
    if (it->second.size() > cap) return std::unexpected(sync::CallError::refused("the file is too large"));
    // The temporary stream closes at the end of this statement, so the file is complete on return.
    std::ofstream(dest, std::ios::binary) << it->second;
    return {};
  }
  bool connected() override {
    std::lock_guard lock(lib_->mutex);
    return connected_locked();
  }
  std::function<void()> waker() override {
    // The returned function shares ownership of the wake state, so it may outlive the backend.
    auto w = wake_;
    return [w] {
      {
        std::lock_guard lock(w->mutex);
        // The permit stays set until a park uses it, so a wake that comes before the wait is not
        // lost.
        w->permit = true;
      }
      w->cv.notify_all();
    };
  }
  std::function<void()> stopper() override {
    auto w = wake_;
    return [w] { w->stopping = true; };
  }
  void park(std::chrono::milliseconds limit) override {
    deliver();
    std::unique_lock lock(wake_->mutex);
    // Waits at most 5 ms of real time. Without a wake the clock then jumps by the whole limit: a
    // 30 s back-off costs about 5 ms. A wake leaves the clock where it was.
    bool woken = wake_->cv.wait_for(lock, std::min(limit, std::chrono::milliseconds(5)), [&] { return wake_->permit; });
    wake_->permit = false;
    lock.unlock();
    if (!woken) clock_->advance(limit);
    std::lock_guard l(lib_->mutex);
    // Each park brings the link closer to returning. A count of 2 set by call_() lasts two parks;
    // set by deliver(), it already drops to 1 in the same park.
    if (lib_->down_parks > 0) --lib_->down_parks;
  }

  auth::SharedTokenSource tokens() const { return tokens_; }

 private:
  struct Wake {
    std::mutex mutex;
    std::condition_variable cv;
    bool permit = false;
    std::atomic<bool> stopping{false};
  };

  bool connected_locked() const { return lib_->down_parks == 0; }

  sync::CallResult call_(std::string_view name, const json::Ordered& args) {
    if (wake_->stopping) return std::unexpected(sync::CallError::offline("stopping"));
    std::lock_guard lock(lib_->mutex);
    if (!connected_locked()) return std::unexpected(sync::CallError::offline("Can't reach Tolvane's server"));
    // Logged before the faults, so a call that a fault turns away is listed too, unlike one made
    // while the link is down.
    lib_->calls.emplace_back(name);
    // These two never use up a fault, so a scripted one waits for the write it is meant for.
    bool is_write = name != "library/sync:now" && name != "library/files:uploadUrl";
    if (is_write && !lib_->faults.empty()) {
      Fault f = lib_->faults.front();
      if (f == Fault::OfflineBefore || f == Fault::OfflineAfter || f == Fault::Refuse) {
        lib_->faults.pop_front();
        if (f == Fault::Refuse) return std::unexpected(sync::CallError::refused(lib_->refuse_text));
        // The write takes effect and only its answer is thrown away, which leaves the caller to
        // retry something already applied.
        if (f == Fault::OfflineAfter) (void)lib_->answer(name, args, clock_->wall());
        lib_->down_parks = 2;
        return std::unexpected(sync::CallError::offline("Can't reach Tolvane's server"));
      }
    }
    return lib_->answer(name, args, clock_->wall());
  }

  // Decides what to send under the library's mutex but calls the feed after releasing it, so the
  // callback can make backend calls without a deadlock.
  void deliver() {
    json::Ordered page;
    bool resync = false;
    {
      std::lock_guard lock(lib_->mutex);
      if (!feed_ || !connected_locked()) return;
      if (lib_->resync_next) {
        lib_->resync_next = false;
        resync = true;
      } else {
        if (delivered_version_ == lib_->version) return;
        // `delivered_version_` is not updated, so the same changes are sent once the link is back.
        if (!lib_->faults.empty() && lib_->faults.front() == Fault::LosePage) {
          lib_->faults.pop_front();
          lib_->down_parks = 2;
          return;
        }
        delivered_version_ = lib_->version;
        // `after_` moves only when subscribe_changes() is called again; until then each page
        // starts from the same point.
        page = lib_->page_after(after_);
        if (!lib_->faults.empty() && lib_->faults.front() == Fault::DropAfterPage) {
          lib_->faults.pop_front();
          lib_->down_parks = 2;
        }
      }
    }
    if (resync) {
      json::Ordered r = json::Ordered::object();
      r["resync"] = true;
      // Forces a page on the next park after the resync notice, even without a new change.
      delivered_version_ = -1;
      feed_(to_value(r));
      return;
    }
    feed_(to_value(page));
  }

  std::shared_ptr<FakeLibrary> lib_;
  std::shared_ptr<TestClock> clock_;
  std::shared_ptr<Wake> wake_;
  auth::SharedTokenSource tokens_;
  sync::FeedCallback feed_;
  std::int64_t after_ = 0;
  std::int64_t delivered_version_ = -1;
};

// A token whose payload names `sub` (no signature: the engine only reads it).
inline std::string test_token(std::string_view sub) {
  auto b64 = [](std::string_view in) {
    return auth::base64url(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(in.data()), in.size()));
  };
  return b64("{\"alg\":\"none\"}") + "." + b64("{\"sub\":\"" + std::string(sub) + "\"}") + ".sig";
}

inline sync::Options test_options(const std::shared_ptr<TestClock>& clock) {
  sync::Options o;
  // The lambdas hold the clock by shared pointer, so the options stay valid after the test lets go
  // of it.
  o.wall_ms = [clock] { return clock->wall(); };
  o.steady = [clock] { return clock->steady(); };
  return o;
}

}  // namespace tolvane::test_support
