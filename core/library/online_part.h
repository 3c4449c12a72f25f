#pragma once
// The library's seam to the online translations: how their entries are
// listed, asked for chapters and dropped. Until online translations exist
// the online list is empty, so no entry ever reaches the other three.

#include <filesystem>
#include <string_view>
#include <vector>

#include "core/library/library.h"

namespace tolvane::library::online_part {

// The entries of the configured online translations, in the list's order.
std::vector<SharedEntry> entries(const std::filesystem::path& data_dir,
                                 const ChangeCallback& on_change);
ChapterState chapter(online::OnlineTranslation& translation, books::ChapterIdx chapter);
void prefetch(online::OnlineTranslation& translation, books::ChapterIdx chapter);
// Drops the translation from the saved online list and its cached chapters.
Result<void> remove(const std::filesystem::path& data_dir, std::string_view id);

}  // namespace tolvane::library::online_part
