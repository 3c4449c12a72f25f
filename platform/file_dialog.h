#pragma once
// The desktop's open and save dialogs. Both are modal: the call returns
// once the user has chosen or cancelled. A dialog that waits for a person
// is asked on a thread of its own (`Asked`), so the window goes on drawing
// behind it.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/error.h"

namespace tolvane::platform {

// A named group of file extensions (without the dot) the open dialog offers.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

class FileDialog {
 public:
  virtual ~FileDialog() = default;
  // Whether its calls wait for a person (a dialog on the screen), rather
  // than answering at once.
  virtual bool waits() const { return false; }
  // The path the user chose to save to; none when they cancelled; an error
  // when no dialog could be shown.
  virtual Result<std::optional<std::filesystem::path>> save(std::string_view title,
                                                            std::string_view file_name) = 0;
  // The same, offering only the files of `filter` (a dialog that cannot
  // filter asks without it).
  virtual Result<std::optional<std::filesystem::path>> save_as(std::string_view title, std::string_view file_name,
                                                               const FileFilter& filter) {
    (void)filter;
    return save(title, file_name);
  }
  // The file the user chose to open. An empty title leaves the dialog's own.
  virtual Result<std::optional<std::filesystem::path>> open(std::string_view title,
                                                            const std::optional<FileFilter>& filter) = 0;
  // The folder the user chose; none when they cancelled.
  virtual Result<std::optional<std::filesystem::path>> open_folder(std::string_view title) = 0;
  // Several files at once, in the order the dialog gives them; none chosen
  // when they cancelled. A dialog that cannot choose several asks for one.
  virtual Result<std::vector<std::filesystem::path>> open_many(std::string_view title,
                                                               const std::optional<FileFilter>& filter) {
    auto one = open(title, filter);
    if (!one) return std::unexpected(std::move(one).error());
    std::vector<std::filesystem::path> out;
    if (*one) out.push_back(**one);
    return out;
  }
  // Takes the dialogs on the screen away and shows no more: each open
  // question returns soon after (its answer no longer matters). For a
  // window that is closing.
  virtual void close_all() {}
};

// One question to a dialog, asked on a thread of its own; `done` is called
// on that thread once the answer is there (a wake-up of the frame loop).
// The loop takes the answer when it comes; the dialog's owner keeps this
// until then. Without a thread to spare it is asked in turn.
template <class T>
class Asked {
 public:
  Asked(std::function<T()> ask, std::function<void()> done) : shared_(std::make_shared<Shared>()) {
    auto run = [shared = shared_, ask = std::move(ask), done = std::move(done)] {
      T answer = ask();
      {
        std::lock_guard lock(shared->mutex);
        shared->answer.emplace(std::move(answer));
        shared->answered = true;
      }
      shared->came.notify_all();
      if (done) done();
    };
    try {
      thread_ = std::thread(run);
    } catch (const std::system_error&) {
      run();
    }
  }
  // A window closing does not wait for a person to answer: it closes the
  // dialog first (`FileDialog::close_all`), so the thread is joined as soon
  // as the dialog has gone. One that does not go in time is left running;
  // it keeps what it writes to, and its wake-up then does nothing.
  ~Asked() {
    if (!thread_.joinable()) return;
    std::unique_lock lock(shared_->mutex);
    const bool gone = shared_->came.wait_for(lock, std::chrono::seconds(2), [&] { return shared_->answered; });
    lock.unlock();
    if (gone)
      thread_.join();
    else
      thread_.detach();
  }
  Asked(const Asked&) = delete;
  Asked& operator=(const Asked&) = delete;

  // The answer, once; none while the dialog is open.
  std::optional<T> take() {
    std::lock_guard lock(shared_->mutex);
    return std::exchange(shared_->answer, std::nullopt);
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable came;
    std::optional<T> answer;
    bool answered = false;  // stays once the answer has been taken
  };
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

using PathAnswer = Result<std::optional<std::filesystem::path>>;
using PathsAnswer = Result<std::vector<std::filesystem::path>>;

// How a sheet asks the window's dialog: `ask` runs against it (on a thread
// of its own for a dialog that waits for a person), and `then` gets the
// answer on the UI thread, at once or in a later frame. False when another
// question is still open: this one is dropped.
template <class T>
using AskDialog = std::function<bool(std::function<T(FileDialog&)> ask, std::function<void(T)> then)>;

// An answer a sheet waits for: `then` fills it, the sheet takes it in the
// frame that follows (or at once). Shared, so a sheet closed meanwhile
// leaves the answer to nobody.
template <class T>
using Awaited = std::shared_ptr<std::optional<T>>;

// The `then` that fills `slot`.
template <class T>
std::function<void(T)> fill(const Awaited<T>& slot) {
  return [slot](T answer) { *slot = std::move(answer); };
}

// The dialogs of zenity, or of kdialog where zenity is missing, each run as
// a child process (looked up on PATH when a dialog is asked for).
std::shared_ptr<FileDialog> system_file_dialog();

}  // namespace tolvane::platform
