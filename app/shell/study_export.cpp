// The window's export writer, shared by the Export dialog and the backups,
// and the thread that runs a study import or export away from the window.

#include "app/shell/study_export.h"

#include <fmt/format.h>

#include "app/shell/bible_app.h"
#include "core/spawn.h"
#include "core/study/import.h"

namespace tolvane::app {

Result<void> write_study_export(study::StudyStore& store, const model::Translation& translation,
                                const std::filesystem::path& path, bool markdown, study::ExportInclude include) {
  study::VerseText text = [&translation](books::VerseRef verse) -> std::optional<std::string> {
    if (auto view = translation.find(verse)) return view->plain_text();
    return std::nullopt;
  };
  const auto moment = study::now();
  std::string body;
  if (markdown) {
    body = study::build_markdown(store, translation.meta.abbrev, text, include, moment);
  } else {
    auto doc = TRY(study::build_export(store, translation.meta.abbrev, text, include, moment));
    body = doc.serialize();
  }
  return study::write_export_file(path, body);
}

Result<void> BibleApp::write_export(const std::filesystem::path& path, bool markdown, std::array<bool, 4> include) {
  // Other connections (the command line, the sync engine) may have written
  // since the cache was loaded; an export and a backup hold what is stored.
  TRY(store.refresh_if_changed());
  auto translation = TRY(library.load(settings.translation));
  return write_study_export(store, *translation, path, markdown, include);
}

StudyJob::Outcome import_study_file(const std::filesystem::path& database, const std::filesystem::path& path) {
  auto imported = [&]() -> Result<study::StudyStore::ImportCounts> {
    // The text is dropped as soon as the import has read it.
    auto read = study::read_export_file(path);
    if (!read) return fail(std::move(read).error().context(fmt::format("reading {}", path.string())));
    const std::string text = std::move(*read);
    auto store = TRY(study::StudyStore::open(database));
    return store.import_json(text);
  }();
  if (!imported) return {fmt::format("Import failed: {:#}", imported.error()), false};
  return {fmt::format("Imported {} highlights, {} notes, {} bookmarks", imported->highlights, imported->notes,
                      imported->bookmarks),
          true};
}

StudyJob::Outcome export_study_file(const std::filesystem::path& database,
                                    std::shared_ptr<const model::Translation> translation,
                                    const std::filesystem::path& path, bool markdown, study::ExportInclude include) {
  auto written = [&]() -> Result<void> {
    // A connection of its own reads what is stored, whoever wrote it.
    auto store = TRY(study::StudyStore::open(database));
    return write_study_export(store, *translation, path, markdown, include);
  }();
  if (!written) return {fmt::format("Export failed: {:#}", written.error()), false};
  return {fmt::format("Exported to {}", path.string()), false};
}

Result<std::unique_ptr<StudyJob>> StudyJob::start(Kind kind, std::filesystem::path path, double started,
                                                  std::function<Outcome()> work, std::function<void()> wake) {
  std::unique_ptr<StudyJob> job(new StudyJob(kind, std::move(path), started));
  StudyJob* self = job.get();
  job->thread_ = TRY(spawn(kind == Kind::Import ? "study-import" : "study-export",
                           [self, work = std::move(work), wake = std::move(wake)] {
                             Outcome out = work();
                             {
                               std::lock_guard lock(self->mutex_);
                               self->outcome_ = std::move(out);
                             }
                             if (wake) wake();
                           }));
  return job;
}

StudyJob::~StudyJob() { wait(); }

void StudyJob::wait() {
  if (thread_.joinable()) thread_.join();
}

std::optional<StudyJob::Outcome> StudyJob::take() {
  std::lock_guard lock(mutex_);
  std::optional<Outcome> out = std::move(outcome_);
  outcome_.reset();
  return out;
}

}  // namespace tolvane::app
