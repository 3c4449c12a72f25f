#pragma once
// The desktop's open and save dialogs. Both are modal: the call returns
// once the user has chosen or cancelled.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
};

// The dialogs of zenity, or of kdialog where zenity is missing, each run as
// a child process (looked up on PATH when a dialog is asked for).
std::shared_ptr<FileDialog> system_file_dialog();

}  // namespace tolvane::platform
