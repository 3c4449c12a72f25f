#pragma once
// The synced library as the assistant reads it: reads and searches go to
// the hosted backend through the sync thread and fall back to this
// device's copy only when the backend cannot be reached; counts and
// sources always come from the device's copy.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/chat/tools.h"
#include "core/error.h"
#include "core/json.h"
#include "core/records/search.h"
#include "core/study/store.h"
#include "core/sync/call.h"

namespace tolvane::sync {

class Library final : public chat::UserLibrary {
 public:
  // Hands one named backend call to the sync thread; the reply closes when
  // the thread drops the call without answering.
  using Caller = std::function<Reply(CallKind, std::string name, json::Ordered args)>;

  // The longest wait for the backend before the answer is the local one.
  static constexpr std::chrono::milliseconds CALL_LIMIT{25'000};

  // Opens its own connection to the study database (migrated like the
  // engine's).
  static Result<std::shared_ptr<Library>> open(const std::filesystem::path& database, Caller caller,
                                               std::chrono::milliseconds limit = CALL_LIMIT);

  CallResult call(CallKind kind, std::string_view name, const json::Ordered& args);

  Result<Hits> search(const json::Ordered& args) override;
  Result<std::optional<records::ItemText>> read(const json::Ordered& args) override;
  Result<std::pair<std::uint64_t, std::uint64_t>> counts(std::optional<books::ChapterIdx> chapter) override;
  Result<std::vector<std::pair<std::string, std::uint64_t>>> sources() override;

 private:
  Library(study::StudyStore store, Caller caller, std::chrono::milliseconds limit)
      : store_(std::move(store)), caller_(std::move(caller)), limit_(limit) {}

  std::mutex mutex_;  // over the connection, never held while waiting for the backend
  study::StudyStore store_;
  Caller caller_;
  std::chrono::milliseconds limit_;
};

// The local search over the device's copy: every live item's body, ranked
// anchored first, then newest first.
Result<std::vector<records::SearchHit>> search_items(study::Connection& db, const json::Ordered& args);
// An item read from the device's copy; none when it is missing, deleted or
// has no body.
Result<std::optional<records::ItemText>> read_local(study::Connection& db, const json::Ordered& args);

}  // namespace tolvane::sync
