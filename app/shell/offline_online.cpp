#include "app/shell/offline_online.h"

namespace tolvane::offline::online_seam {

std::string provider_text(const library::Entry& /*entry*/) { return "the server"; }

void retry(const library::Entry& /*entry*/, books::ChapterIdx /*chapter*/) {}

std::vector<books::ChapterIdx> cached_chapters(const library::Library& /*library*/,
                                               const library::Entry& /*entry*/) {
  return {};
}

}  // namespace tolvane::offline::online_seam
