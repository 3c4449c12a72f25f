#pragma once
// Fetched chapters of the online translations kept on disk
// ("online-cache.sqlite"), within each service's terms: verses per
// translation, the age of a stored chapter and a rule per book. One cache
// serves every online translation of a library, from any thread.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/online/source.h"
#include "core/scripture/books.h"
#include "core/scripture/model.h"
#include "core/study/db.h"

namespace tolvane::online {

struct CachedChapter {
  model::Translation translation;
  std::optional<std::string> usage_token;
};

class DiskCache {
 public:
  static Result<std::shared_ptr<DiskCache>> open(const std::filesystem::path& path,
                                                 std::shared_ptr<const Clock> clock = system_clock());

  // Nothing when the chapter is not stored or is stale; every stale chapter
  // of the translation is deleted on the way.
  Result<std::optional<CachedChapter>> get(std::string_view id, books::ChapterIdx chapter,
                                           const Policy& policy);
  // Storing nothing because of the policy is a success.
  Result<void> put(std::string_view id, books::ChapterIdx chapter, const model::Translation& translation,
                   const std::optional<std::string>& usage_token, const Policy& policy);
  // 0 on any error.
  std::uint64_t stored_verses(std::string_view id);
  Result<void> clear(std::string_view id);
  // Fresh chapters, newest first; empty on any error.
  std::vector<books::ChapterIdx> chapters(std::string_view id, const Policy& policy);

 private:
  DiskCache() = default;
  std::int64_t now() const;

  std::shared_ptr<const Clock> clock_;
  std::mutex mutex_;
  study::Connection db_;
};

}  // namespace tolvane::online
