#include "app/shell/backups.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "app/shell/bible_app.h"
#include "core/files.h"
#include "core/study/import.h"
#include "core/time.h"
#include "platform/file_dialog.h"

namespace tolvane::app {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view BACKUP_PREFIX = "tolvane-backup-";
constexpr std::size_t BACKUPS_KEPT = 10;
constexpr double CHECK_EVERY = 3600.0;
constexpr std::int64_t DAILY = 86400, WEEKLY = 604800;

fs::path backup_folder(const fs::path& data_dir) { return data_dir / "backups"; }

// Retention deletes only our own names, "tolvane-backup-*.json".
bool is_backup_name(const fs::path& path) {
  const std::string name = path.filename().string();
  return name.size() > BACKUP_PREFIX.size() + 5 && name.starts_with(BACKUP_PREFIX) && name.ends_with(".json");
}

}  // namespace

std::vector<fs::path> list_backups(fs::directory_iterator listing) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (auto it = std::move(listing); it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) continue;
    if (std::string_view(name).substr(dot + 1) == "json") out.push_back(it->path());
  }
  return out;
}

std::optional<LastBackup> last_backup(const fs::path& data_dir) {
  std::error_code ec;
  fs::directory_iterator it(backup_folder(data_dir), ec);
  if (ec) return std::nullopt;
  std::optional<LastBackup> newest;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // A backup still being written, or one cut short, is none yet.
    if (files::is_partial_name(it->path().filename().string())) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_mtim.tv_sec < 0) continue;
    // Among equal times the one listed later wins.
    if (!newest || st.st_mtim.tv_sec >= newest->modified)
      newest = LastBackup{st.st_mtim.tv_sec, static_cast<std::uint64_t>(st.st_size)};
  }
  return newest;
}

Result<fs::path> BibleApp::backup_now() {
  const fs::path folder = backup_folder(data_dir);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(Error(ec.message()).context(fmt::format("creating {}", folder.string())));

  std::string stamp = time::rfc3339(time::now_seconds());
  std::replace(stamp.begin(), stamp.end(), ':', '-');
  const fs::path path = folder / fmt::format("{}{}.json", BACKUP_PREFIX, stamp);

  // The export is written beside its final name and moved into place, so a
  // backup cut short never stands among the kept ones.
  TRY(write_export(path, false, {true, true, true, true}));

  fs::directory_iterator listing(folder, ec);
  if (ec) return fail(Error(ec.message()).context(fmt::format("listing {}", folder.string())));
  // Only our own names are pruned, and never the file just written (a clock
  // set back gives it a name that sorts before older backups).
  std::vector<std::string> others;
  for (const auto& p : list_backups(std::move(listing))) {
    const std::string name = p.filename().string();
    if (is_backup_name(p) && name != path.filename().string()) others.push_back(name);
  }
  std::sort(others.begin(), others.end());
  const std::size_t keep = BACKUPS_KEPT - 1;
  for (std::size_t i = 0; i + keep < others.size(); ++i) fs::remove(folder / others[i], ec);
  return path;
}

void BibleApp::backup_tick(double t) {
  if (!settings.backup_auto) return;
  if (frames < 10) {
    // The first check waits for ten frames; an idle window draws them.
    deadlines.after("backup", t, 0.1);
    return;
  }
  if (backup_checked_at && t - *backup_checked_at < CHECK_EVERY) return;
  backup_checked_at = t;
  deadlines.at("backup", t + CHECK_EVERY);
  if (const auto last = last_backup(data_dir)) {
    const std::int64_t interval = settings.backup_weekly ? WEEKLY : DAILY;
    if (time::now_seconds() - last->modified < interval) return;
  }
  const study::Counts counts = store.counts();
  if (counts.highlights + counts.notes + counts.bookmarks == 0) return;
  // A failed automatic backup says nothing; the next check tries again.
  (void)backup_now();
}

void BibleApp::export_notes(bool markdown) {
  const std::string title = fmt::format("Export highlights, notes and bookmarks as {}", markdown ? "Markdown" : "JSON");
  const std::string name = markdown ? "bible-notes.md" : "bible-notes.json";
  ask_file([title, name](platform::FileDialog& d) { return d.save(title, name); },
           [this, markdown](platform::PathAnswer chosen) {
             if (!chosen) {
               toast(fmt::format("Export failed: {:#}", chosen.error()));
               return;
             }
             if (!*chosen) return;
             auto translation = library.load(settings.translation);
             if (!translation) {
               toast(fmt::format("Export failed: {:#}", translation.error()));
               return;
             }
             start_study_job(StudyJob::Kind::Export, **chosen,
                             [database = data_dir / "study.sqlite", translation = std::move(*translation),
                              path = **chosen, markdown, include = settings.export_include] {
                               return export_study_file(database, translation, path, markdown, include);
                             });
           });
}

void BibleApp::import_notes() {
  ask_file([](platform::FileDialog& d) { return d.open("", platform::FileFilter{"tolvane export", {"json"}}); },
           [this](platform::PathAnswer chosen) {
             if (!chosen) {
               toast(fmt::format("Import failed: {:#}", chosen.error()));
               return;
             }
             if (!*chosen) return;
             start_study_job(StudyJob::Kind::Import, **chosen,
                             [database = data_dir / "study.sqlite", path = **chosen] {
                               return import_study_file(database, path);
                             });
           });
}

void BibleApp::start_study_job(StudyJob::Kind kind, const fs::path& path, std::function<StudyJob::Outcome()> work) {
  const char* what = kind == StudyJob::Kind::Import ? "Import failed: {}" : "Export failed: {}";
  if (study_job) {
    // One at a time: two would only wait for each other's write lock.
    toast(fmt::format(fmt::runtime(what), "another import or export is still running"));
    return;
  }
  auto started = StudyJob::start(kind, path, now_, std::move(work), wake);
  if (!started) {
    toast(fmt::format(fmt::runtime(what), fmt::format("{:#}", started.error())));
    return;
  }
  study_job = std::move(*started);
}

void BibleApp::take_study_job(ui::Interaction* interaction) {
  if (!study_job) return;
  std::optional<StudyJob::Outcome> out = study_job->take();
  if (!out) {
    // The worker wakes the window when it ends; the poll is the fallback.
    if (interaction)
      interaction->await_worker(0.25,
                                study_job->kind() == StudyJob::Kind::Import ? "a study import" : "a study export");
    return;
  }
  study_job.reset();
  if (out->wrote) {
    // The import wrote on a connection of its own: this one reloads, and
    // the sync engine hears of the outbox rows it queued.
    if (auto refreshed = store.refresh_if_changed(); !refreshed)
      out->toast += fmt::format(", but the window couldn't reload them: {:#}", refreshed.error());
    if (sync_handle)
      if (auto notify = sync_handle->notifier()) notify();
  }
  toast(std::move(out->toast));
}

void BibleApp::wait_study_job() {
  if (study_job) study_job->wait();
  take_study_job(nullptr);
}

}  // namespace tolvane::app
