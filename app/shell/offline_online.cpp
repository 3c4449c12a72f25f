#include "app/shell/offline_online.h"

#include "core/online/disk_cache.h"
#include "core/online/translation.h"

namespace tolvane::offline::online_seam {
namespace {

online::OnlineTranslation* online_of(const library::Entry& entry) {
  const auto* o = std::get_if<library::EntrySource::Online>(&entry.source.value);
  return o ? o->translation.get() : nullptr;
}

}  // namespace

std::string provider_text(const library::Entry& entry) {
  const online::OnlineTranslation* t = online_of(entry);
  if (!t) return "the server";
  switch (t->config().provider.value.index()) {
    case 0: return "api.esv.org";
    case 1: return "api.scripture.api.bible";
    case 2: return "api.scripture.api.bible via Tolvane";
    case 3: return "api.nlt.to";
    default: return "labs.bible.org";
  }
}

void retry(const library::Entry& entry, books::ChapterIdx chapter) {
  if (online::OnlineTranslation* t = online_of(entry)) t->retry(chapter);
}

std::vector<books::ChapterIdx> cached_chapters(const library::Library& library, const library::Entry& entry) {
  const online::OnlineTranslation* t = online_of(entry);
  auto cache = library.online_cache();
  if (!t || !cache) return {};
  return cache->chapters(entry.meta.id, t->source().policy());
}

}  // namespace tolvane::offline::online_seam
