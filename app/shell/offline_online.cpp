#include "app/shell/offline_online.h"

#include "core/online/apibible.h"
#include "core/online/disk_cache.h"
#include "core/online/esv.h"
#include "core/online/net.h"
#include "core/online/nlt.h"
#include "core/online/translation.h"

namespace tolvane::offline::online_seam {
namespace {

online::OnlineTranslation* online_of(const library::Entry& entry) {
  const auto* o = std::get_if<library::EntrySource::Online>(&entry.source.value);
  return o ? o->translation.get() : nullptr;
}

// "host" or "host:port" of an address; empty when it has none.
std::string_view host_of(std::string_view url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  url.remove_prefix(scheme + 3);
  url = url.substr(0, url.find_first_of("/?#"));
  if (const std::size_t at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
  return url;
}

// The base address of a provider that asks its service directly; empty for
// one that goes through the program's own server.
std::string_view address_of(const online::Source& source) {
  if (const auto* esv = dynamic_cast<const online::esv::Esv*>(&source)) return esv->base();
  if (const auto* nlt = dynamic_cast<const online::nlt::Nlt*>(&source)) return nlt->base();
  if (const auto* net = dynamic_cast<const online::net::Net*>(&source)) return net->base();
  if (const auto* api = dynamic_cast<const online::apibible::ApiBible*>(&source); api && !api->via_backend())
    return api->base();
  return {};
}

}  // namespace

std::string provider_text(const library::Entry& entry) {
  const online::OnlineTranslation* t = online_of(entry);
  if (!t) return "the server";
  // The host the requests really go to, which the environment may change.
  if (const std::string_view host = host_of(address_of(t->source())); !host.empty()) return std::string(host);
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
