#pragma once
// The library's online translations: the list in "online.json", the
// provider factory, the key cache over the secret store, the device id, the
// shared chapter cache and the account used through the program's server.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/library/library.h"
#include "core/online/source.h"

namespace tolvane::online {
class DiskCache;
}

namespace tolvane::library::online_part {

struct State;

std::shared_ptr<State> make_state(const std::filesystem::path& data_dir,
                                  std::shared_ptr<secrets::SecretStore> secrets, ChangeCallback on_change);

// The entries of the configured online translations, in the list's order.
std::vector<SharedEntry> entries(State& state);
// What `entries` left out of the list, one line each.
const std::vector<std::string>& left_out(const State& state);
// Checks and appends a config to the list and makes its entry; `taken`
// tells whether an id is in use by any entry.
Result<SharedEntry> add(State& state, const std::vector<SharedEntry>& existing, online::OnlineConfig config);
ChapterState chapter(online::OnlineTranslation& translation, books::ChapterIdx chapter);
void prefetch(online::OnlineTranslation& translation, books::ChapterIdx chapter);
// Drops the translation from the saved online list and its cached chapters.
Result<void> remove(State& state, std::string_view id);
std::shared_ptr<online::DiskCache> cache(State& state);
std::vector<online::OnlineConfig> configs(State& state);
void set_account(State& state, const std::vector<SharedEntry>& entries,
                 std::optional<online::apibible::Account> account);

}  // namespace tolvane::library::online_part
