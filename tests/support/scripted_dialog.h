#pragma once
// A file dialog that answers what the test queued and records what it was
// asked, in order.
//
//   auto dialog = std::make_shared<test::ScriptedDialog>();
//   dialog->answers.push_back(std::optional<std::filesystem::path>(path));
//   app.file_dialog = dialog;

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file_dialog.h"

namespace tolvane::test {

class ScriptedDialog final : public platform::FileDialog {
 public:
  using Answer = Result<std::optional<std::filesystem::path>>;

  struct Asked {
    bool save = false;
    std::string title;
    std::string file_name;  // save only
    std::optional<platform::FileFilter> filter;  // open, and save_as
    bool many = false;                            // open_many
  };

  // Answers in the order they are asked for; an empty queue fails the test
  // and answers as a cancel.
  std::deque<Answer> answers;
  std::vector<Asked> asked;

  // Queues the user choosing `path`, or cancelling.
  void choose(const std::filesystem::path& path) { answers.emplace_back(path); }
  void cancel() { answers.emplace_back(std::nullopt); }

  Answer save(std::string_view title, std::string_view file_name) override {
    asked.push_back({true, std::string(title), std::string(file_name), std::nullopt, false});
    return next();
  }
  Answer save_as(std::string_view title, std::string_view file_name, const platform::FileFilter& filter) override {
    asked.push_back({true, std::string(title), std::string(file_name), filter, false});
    return next();
  }
  Answer open(std::string_view title, const std::optional<platform::FileFilter>& filter) override {
    asked.push_back({false, std::string(title), {}, filter, false});
    return next();
  }
  Answer open_folder(std::string_view title) override {
    asked.push_back({false, std::string(title), {}, std::nullopt, false});
    return next();
  }

  // Several files: the answers queued with choose_many, else the next
  // single answer.
  std::deque<std::vector<std::filesystem::path>> many;
  void choose_many(std::vector<std::filesystem::path> paths) { many.push_back(std::move(paths)); }
  Result<std::vector<std::filesystem::path>> open_many(std::string_view title,
                                                       const std::optional<platform::FileFilter>& filter) override {
    if (many.empty()) return FileDialog::open_many(title, filter);
    asked.push_back({false, std::string(title), {}, filter, true});
    auto out = std::move(many.front());
    many.pop_front();
    return out;
  }

  // This dialog as the window hands it to a sheet: asked and answered at
  // once.
  template <class T = Answer>
  platform::AskDialog<T> asker() {
    return [this](std::function<T(platform::FileDialog&)> ask, std::function<void(T)> then) {
      then(ask(*this));
      return true;
    };
  }

 private:
  Answer next() {
    if (answers.empty()) {
      ADD_FAILURE() << "file dialog asked without a scripted answer";
      return std::nullopt;
    }
    Answer a = std::move(answers.front());
    answers.pop_front();
    return a;
  }
};

}  // namespace tolvane::test
