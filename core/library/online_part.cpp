#include "core/library/online_part.h"

namespace tolvane::library::online_part {

std::vector<SharedEntry> entries(const std::filesystem::path& /*data_dir*/,
                                 const ChangeCallback& /*on_change*/) {
  return {};
}

ChapterState chapter(online::OnlineTranslation& /*translation*/, books::ChapterIdx /*chapter*/) {
  return {ChapterState::Failed{"online translations are not available yet"}};
}

void prefetch(online::OnlineTranslation& /*translation*/, books::ChapterIdx /*chapter*/) {}

Result<void> remove(const std::filesystem::path& /*data_dir*/, std::string_view /*id*/) {
  return fail("online translations are not available yet");
}

}  // namespace tolvane::library::online_part
