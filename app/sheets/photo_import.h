#pragma once
// The photo import sheet: photos of handwritten notes or slides, chosen
// with "Choose photos…" or dropped on the window, become one library item.
// The save runs on a detached thread with its own study-store connection;
// the sheet takes its one message on a later frame. While it runs the
// sheet cannot be dismissed and the window refuses to close.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/ui/interact.h"
#include "app/ui/one_shot.h"
#include "app/ui/theme.h"
#include "core/error.h"
#include "core/records/item.h"
#include "platform/file_dialog.h"

namespace tolvane::photo_import {

// JPEG or PNG by the extension, in any case.
bool is_image(const std::filesystem::path& path);
// The first path's file name without its last extension; empty without one.
std::string title_of(const std::vector<std::filesystem::path>& paths);

struct Outcome {
  enum class Kind : std::uint8_t { Open, Close, Saved };
  Kind kind = Kind::Open;
  std::string uid;  // Saved
};

struct SaveRequest {
  std::vector<std::filesystem::path> paths;
  std::string title;
  std::vector<records::Anchor> anchors;
  records::ItemKind kind = records::ItemKind::Handwritten;
  std::filesystem::path database;
};

// What the saving thread does: the new item's uid, or the message the
// sheet shows ("Couldn't save these photos: {}").
std::variant<std::string, std::string> save_photos(const SaveRequest& request);

// The saving thread's one message: the uid (index 0) or the error (1).
using SaveSlot = ui::OneShot<std::variant<std::string, std::string>>;

class PhotoImport {
 public:
  PhotoImport(std::vector<std::filesystem::path> paths, std::vector<records::Anchor> anchors);

  std::shared_ptr<SaveSlot> saving;
  std::vector<std::filesystem::path> paths;
  std::string title;
  std::vector<records::Anchor> anchors;
  std::optional<std::string> error;
  records::ItemKind kind = records::ItemKind::Handwritten;

  // `ask` asks the application's open dialog, only when "Choose photos…"
  // is clicked; the list takes its answer when it comes.
  Outcome show(ui::Ui& parent, const ui::Rect& content, const theme::Palette& palette,
               const std::filesystem::path& data_folder, const platform::AskDialog<platform::PathsAnswer>& ask,
               const std::function<void()>& wake);
  void save(const std::filesystem::path& data_folder, std::function<void()> wake);
  // Blocks until a running save has sent its message (tests, scripts).
  void settle() const;
  ui::Rect panel() const { return panel_; }

 private:
  // Puts the dialog's answer, once it has come, in the list.
  void take_chosen();

  ui::Rect panel_{{1, 1}, {0, 0}};
  platform::Awaited<platform::PathsAnswer> chosen_;
};

}  // namespace tolvane::photo_import
