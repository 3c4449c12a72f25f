#pragma once
// Handing a picture to the desktop, which has no share services here: the
// file goes into a private folder of this run, and from there onto the
// clipboard (xclip, or wl-copy under Wayland) or into the file manager.

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/error.h"

namespace tolvane::platform {

// A folder only this user can enter (0700), made on first use under
// $XDG_RUNTIME_DIR, else the temporary folder, and removed with everything
// in it when the object goes. While it lives it holds a lock on the folder,
// so that a later start can tell it from one a killed run left behind.
class ShareFolder {
 public:
  ShareFolder() = default;
  ~ShareFolder();
  ShareFolder(const ShareFolder&) = delete;
  ShareFolder& operator=(const ShareFolder&) = delete;

  // Writes `bytes` as `name` in the folder, replacing a file of ours of that
  // name; the name must be a plain file name. Never follows a link.
  Result<std::filesystem::path> write(std::string_view name, std::string_view bytes);
  const std::optional<std::filesystem::path>& folder() const { return folder_; }

 private:
  std::optional<std::filesystem::path> folder_;
  int lock_ = -1;
};

// Removes what runs that have ended left of their share folders: the
// folders of this user whose lock nobody holds (or, made before folders had
// one, that are older than a minute). Errors leave a folder as it is.
void clear_stale_share_folders();

// Whether a program that can put a PNG on the clipboard is on PATH.
bool can_copy_image();
// Puts the PNG file on the clipboard through that program (started
// directly, no shell); an error when it fails, none when there is none.
std::optional<Result<void>> copy_image(const std::filesystem::path& png);

}  // namespace tolvane::platform
