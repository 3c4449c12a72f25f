#pragma once
// The window's study import and export run on a thread of their own, with
// a connection of their own, so a long one neither stops the window nor is
// cut short by it; the window shows that one runs and tells its result.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/error.h"
#include "core/scripture/model.h"
#include "core/study/export.h"
#include "core/study/store.h"

namespace tolvane::app {

// Writes the export document, or the Markdown export, of what `store`
// holds, with the verse texts of `translation`.
Result<void> write_study_export(study::StudyStore& store, const model::Translation& translation,
                                const std::filesystem::path& path, bool markdown, study::ExportInclude include);

class StudyJob {
 public:
  enum class Kind { Import, Export };
  // What the job ends with: the toast, and whether it wrote study data
  // (the window's connection then reloads).
  struct Outcome {
    std::string toast;
    bool wrote = false;
  };

  // Starts `work` on the thread "study-import" or "study-export"; `wake`
  // (any thread) asks the window for a frame when it is done.
  static Result<std::unique_ptr<StudyJob>> start(Kind kind, std::filesystem::path path, double started,
                                                 std::function<Outcome()> work, std::function<void()> wake);
  ~StudyJob();
  StudyJob(const StudyJob&) = delete;
  StudyJob& operator=(const StudyJob&) = delete;

  Kind kind() const { return kind_; }
  const std::filesystem::path& path() const { return path_; }
  // The window's clock when it started.
  double started() const { return started_; }
  // The outcome once the work is done, taken once.
  std::optional<Outcome> take();
  // Waits for the work to end.
  void wait();

 private:
  StudyJob(Kind kind, std::filesystem::path path, double started)
      : kind_(kind), path_(std::move(path)), started_(started) {}
  Kind kind_;
  std::filesystem::path path_;
  double started_ = 0;
  std::mutex mutex_;
  std::optional<Outcome> outcome_;
  std::jthread thread_;
};

// The import of the export document at `path` into the study database at
// `database`, on a connection of its own; the toast tells the counts or
// the failure.
StudyJob::Outcome import_study_file(const std::filesystem::path& database, const std::filesystem::path& path);
// The export of what the study database at `database` holds to `path`.
StudyJob::Outcome export_study_file(const std::filesystem::path& database,
                                    std::shared_ptr<const model::Translation> translation,
                                    const std::filesystem::path& path, bool markdown, study::ExportInclude include);

}  // namespace tolvane::app
