// The window's export writer, shared by the Export dialog and the backups.

#include "app/shell/bible_app.h"
#include "core/study/export.h"

namespace tolvane::app {

Result<void> BibleApp::write_export(const std::filesystem::path& path, bool markdown, std::array<bool, 4> include) {
  // Other connections (the command line, the sync engine) may have written
  // since the cache was loaded; an export and a backup hold what is stored.
  TRY(store.refresh_if_changed());
  auto translation = TRY(library.load(settings.translation));
  study::VerseText text = [translation](books::VerseRef verse) -> std::optional<std::string> {
    if (auto view = translation->find(verse)) return view->plain_text();
    return std::nullopt;
  };
  const auto moment = study::now();
  std::string body;
  if (markdown) {
    body = study::build_markdown(store, translation->meta.abbrev, text, include, moment);
  } else {
    auto doc = TRY(study::build_export(store, translation->meta.abbrev, text, include, moment));
    body = doc.serialize();
  }
  return study::write_export_file(path, body);
}

}  // namespace tolvane::app
