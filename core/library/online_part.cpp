/*
 * Ties the library's online translations to "online.json", which is read from disk again by each
 * call that needs the list, while State holds what the translations share. `entries` and `add`
 * turn configs into library entries through make_entry, which picks a provider and wraps it in an
 * OnlineTranslation. `add` and `remove` get the list from list_for_change, which refuses one that
 * did not read back whole, and save it before they report success. make_state has to come first;
 * the device id and the chapter cache are set up later, when an entry is made.
 */
#include "core/library/online_part.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/files.h"
#include "core/library/key_cache.h"
#include "core/online/apibible.h"
#include "core/online/disk_cache.h"
#include "core/online/esv.h"
#include "core/online/http.h"
#include "core/online/net.h"
#include "core/online/nlt.h"
#include "core/online/translation.h"
#include "core/unicode.h"

namespace tolvane::library {

namespace fs = std::filesystem;

namespace {

// Files read back are written beside their final name, flushed and renamed.
Result<void> write_replacing(const fs::path& path, std::string_view text) {
  // The error_code overload turns a folder that cannot be made into a failed Result instead of an
  // exception.
  std::error_code ec;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return fail(Error(ec.message()).context(fmt::format("creating {}", path.parent_path().string())));
  }
  // The person's own list: a link to it is followed and its mode kept.
  TRY_CTX(files::replace_file(path, text), "writing {}", path.string());
  return {};
}

// Missing counts as an empty list. Damaged covers both a file that cannot be read and text that
// does not parse, and keeps the list from being rewritten.
enum class ListState { Missing, Damaged, Read };

struct ReadList {
  ListState state = ListState::Missing;
  std::vector<online::OnlineConfig> configs;
  std::vector<std::string> left_out;
  Error error;
};

ReadList read_list(const fs::path& data_dir) {
  const fs::path path = data_dir / "online.json";
  ReadList out;
  std::error_code ec;
  // When the check itself fails, `ec` is set and the read below is tried anyway. If that fails too
  // the list is Damaged, not Missing, so it is not taken for an empty one and written over.
  if (!fs::exists(path, ec) && !ec) return out;
  auto read = files::read_regular(path, online::CONFIGS_FILE_CAP);
  if (!read) {
    out.state = ListState::Damaged;
    out.error = std::move(read).error().context("unreadable");
    return out;
  }
  const std::string text = std::move(*read);
  auto parsed = online::read_configs(text);
  if (!parsed) {
    out.state = ListState::Damaged;
    out.error = parsed.error();
    return out;
  }
  out.state = ListState::Read;
  out.configs = std::move(parsed->configs);
  out.left_out = std::move(parsed->left_out);
  return out;
}

// The list to change: a damaged file is never written over.
Result<std::vector<online::OnlineConfig>> list_for_change(const fs::path& data_dir) {
  ReadList list = read_list(data_dir);
  // A missing file passes with an empty list, so the first `add` creates it.
  if (list.state == ListState::Damaged)
    return fail(std::move(list.error)
                    .context(fmt::format("{} cannot be read, so it is left as it is", (data_dir / "online.json").string())));
  // Writing the list back would lose the entries left out of it.
  if (!list.left_out.empty())
    return fail(Error(list.left_out.front())
                    .context(fmt::format("{} has an entry that cannot be used, so it is left as it is",
                                         (data_dir / "online.json").string())));
  // A member of a local is not moved implicitly on return, so without std::move the configs would
  // be copied.
  return std::move(list.configs);
}

// Writes "online.json" in the data folder (made when missing).
Result<void> save_online_configs(const fs::path& data_dir, const std::vector<online::OnlineConfig>& configs) {
  return write_replacing(data_dir / "online.json", online::write_configs(configs));
}

}  // namespace

namespace online_part {

// The key cache, account slot and chapter cache are shared pointers because the sources and
// translations are handed the same objects.
struct State {
  fs::path data_dir;
  ChangeCallback on_change;
  std::shared_ptr<KeyCache> keys;
  // Empty means not read or made yet.
  std::string device_id;
  std::string api_bible_base;
  std::string api_bible_report;
  std::shared_ptr<online::apibible::AccountSlot> account;
  // Null until ensure_cache succeeds; a translation made before that is given the null pointer.
  std::shared_ptr<online::DiskCache> cache;
  std::vector<std::string> left_out;  // of the list as it was opened
};

// Leaves the list, device id and chapter cache untouched. The account slot must exist from here
// on, because set_account locks it without a null check.
std::shared_ptr<State> make_state(const fs::path& data_dir, std::shared_ptr<secrets::SecretStore> secrets,
                                  ChangeCallback on_change) {
  auto s = std::make_shared<State>();
  s->data_dir = data_dir;
  s->on_change = std::move(on_change);
  s->keys = std::make_shared<KeyCache>(std::move(secrets), online::system_clock());
  s->api_bible_base = online::base_url(online::apibible::BASE_ENV, online::apibible::DEFAULT_BASE);
  s->api_bible_report = online::base_url(online::apibible::REPORT_ENV, online::apibible::DEFAULT_REPORT);
  s->account = std::make_shared<online::apibible::AccountSlot>();
  return s;
}

namespace {

// A failed open is dropped and the pointer stays null, so an entry can still be made and the next
// call tries again.
void ensure_cache(State& s) {
  if (s.cache) return;
  if (auto opened = online::DiskCache::open(s.data_dir / "online-cache.sqlite")) s.cache = std::move(*opened);
}

void ensure_device_id(State& s) {
  if (!s.device_id.empty()) return;
  const fs::path path = s.data_dir / "device-id";
  // A missing or unreadable file becomes empty text, fails the length test below and leads to a
  // new id.
  const std::string text = files::read_regular(path, 4096).value_or(std::string());
  std::string_view trimmed = unicode::trim(text);
  // The length counts after trimming: "abc" with a line break is 3 bytes and gets replaced, 32
  // characters with a line break are kept as 32.
  if (trimmed.size() >= 16) {
    s.device_id = std::string(trimmed);
    return;
  }
  // The new id is used even when it cannot be written; it then lasts only as long as this State.
  s.device_id = online::random_id();
  (void)write_replacing(path, s.device_id);
}

std::shared_ptr<const online::Source> provider(State& s, const online::OnlineConfig& c) {
  using K = online::ProviderKind;
  // The numbers are positions in the provider variant. If its alternatives are reordered, these
  // cases must follow, or std::get throws in cases 1 and 2 and the others build the wrong source.
  switch (c.provider.value.index()) {
    case 0: return std::make_shared<const online::esv::Esv>(online::base_url(online::esv::BASE_ENV, online::esv::DEFAULT_BASE));
    case 1:
      return online::apibible::ApiBible::with_base(s.api_bible_base, s.api_bible_report,
                                                   std::get<K::ApiBible>(c.provider.value).bible_id, s.device_id);
    case 2:
      // Gets the shared slot instead of a fixed account, so set_account can change the account
      // after the source is made.
      return online::apibible::ApiBible::via_account(s.account, s.api_bible_report,
                                                     std::get<K::TolvaneBible>(c.provider.value).bible_id, s.device_id);
    case 3:
      return online::nlt::Nlt::with_base(online::base_url(online::nlt::BASE_ENV, online::nlt::DEFAULT_BASE),
                                         s.data_dir / "nlt-requests");
    default:
      return std::make_shared<const online::net::Net>(online::base_url(online::net::BASE_ENV, online::net::DEFAULT_BASE));
  }
}

SharedEntry make_entry(State& s, online::OnlineConfig config) {
  // Both come before the calls below, which pass on the device id and the cache pointer as they
  // are at that moment.
  ensure_cache(s);
  ensure_device_id(s);
  auto source = provider(s, config);
  // Taken as a string of its own before `config` is moved away.
  std::string key_name(online::key_entry(config.provider));
  auto translation = online::OnlineTranslation::make(std::move(config), std::move(source), s.cache,
                                                     KeyCache::function(s.keys, std::move(key_name)), s.on_change);
  auto entry = std::make_shared<Entry>();
  entry->meta = translation->meta();
  entry->source.value = EntrySource::Online{std::move(translation)};
  return entry;
}

const online::OnlineTranslation* online_of(const Entry& e) {
  const auto* o = std::get_if<EntrySource::Online>(&e.source.value);
  return o ? o->translation.get() : nullptr;
}

}  // namespace

// Also refreshes what `left_out` returns. A damaged list gives no entries and no lines, since its
// error is dropped here.
std::vector<SharedEntry> entries(State& s) {
  ReadList list = read_list(s.data_dir);
  s.left_out = std::move(list.left_out);
  std::vector<SharedEntry> out;
  for (online::OnlineConfig& c : list.configs) out.push_back(make_entry(s, std::move(c)));
  return out;
}

const std::vector<std::string>& left_out(const State& s) { return s.left_out; }

std::vector<online::OnlineConfig> configs(State& s) { return read_list(s.data_dir).configs; }

// The entry is made only after the list is saved, so a failed write adds nothing. The caller has
// to put the returned entry among its own.
Result<SharedEntry> add(State& s, const std::vector<SharedEntry>& existing, online::OnlineConfig c) {
  if (const auto id = c.provider.bible_id(); !id.empty() && !online::valid_bible_id(id))
    return fail("bible_id \"{}\" may hold only letters, digits, \".\", \"_\" and \"-\"", id);
  // A duplicate is the same provider kind with the same bible id, whatever its name or id; one
  // bible id under two kinds passes.
  for (const SharedEntry& e : existing) {
    const online::OnlineTranslation* t = online_of(*e);
    if (!t) continue;
    const online::ProviderKind& other = t->config().provider;
    if (other.value.index() == c.provider.value.index() && other.bible_id() == c.provider.bible_id())
      return fail("{} is already added", c.name);
  }
  auto taken = [&](std::string_view id) {
    return std::any_of(existing.begin(), existing.end(), [&](const SharedEntry& e) { return e->meta.id == id; });
  };
  // Each try starts from `base`, not from the last id: with "esv" and "esv-2" taken, the loop ends
  // at "esv-3" and not at "esv-2-3".
  const std::string base = c.id;
  for (unsigned n = 2; taken(c.id); ++n) c.id = fmt::format("{}-{}", base, n);
  auto list = TRY(list_for_change(s.data_dir));
  // A list past the limit would no longer read back.
  if (list.size() >= online::MAX_CONFIGS)
    return fail("online.json lists {} translations already, the most it may", online::MAX_CONFIGS);
  list.push_back(c);
  TRY(save_online_configs(s.data_dir, list));
  return make_entry(s, std::move(c));
}

ChapterState chapter(online::OnlineTranslation& translation, books::ChapterIdx chapter) {
  return translation.chapter(chapter);
}

void prefetch(online::OnlineTranslation& translation, books::ChapterIdx chapter) { translation.prefetch(chapter); }

// An id that is not in the list still succeeds; the list is then written back with the same
// configs.
Result<void> remove(State& s, std::string_view id) {
  auto list = TRY(list_for_change(s.data_dir));
  std::erase_if(list, [&](const online::OnlineConfig& c) { return c.id == id; });
  TRY(save_online_configs(s.data_dir, list));
  // No entry may have opened the cache yet, and chapters from an earlier run would stay on disk. A
  // failed clear is ignored, since the list no longer names the translation.
  ensure_cache(s);
  if (s.cache) (void)s.cache->clear(id);
  return {};
}

std::shared_ptr<online::DiskCache> cache(State& s) { return s.cache; }

void set_account(State& s, const std::vector<SharedEntry>& entries, std::optional<online::apibible::Account> account) {
  {
    // Held for the swap only, so the code called below can take the same mutex. The swap comes
    // first, or a repeated request could still see the old account.
    std::unique_lock lock(s.account->mutex);
    s.account->account = std::move(account);
  }
  // Chapters that failed or were missing for want of a sign-in are asked again.
  for (const SharedEntry& e : entries) {
    const auto* online = std::get_if<EntrySource::Online>(&e->source.value);
    if (online && std::holds_alternative<online::ProviderKind::TolvaneBible>(online->translation->config().provider.value))
      online->translation->clear_failures();
  }
  (*s.on_change)();
}

}  // namespace online_part
}  // namespace tolvane::library
