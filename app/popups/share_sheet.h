#pragma once
// The share sheet: a preview of the card on a grey well, the card's options
// and the text format for copying, and "Copy Text", "Save Image…" and
// "Share…". The picture is cut from a screenshot of the window: the sheet
// asks for one, crops the card's rectangle, makes its corners transparent
// and encodes a PNG. Sharing writes it into a private folder and offers to
// copy the image or show it in the file manager.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/popups/share_card.h"
#include "app/model/settings.h"
#include "app/ui/interact.h"
#include "app/ui/png.h"
#include "app/ui/theme.h"
#include "core/scripture/books.h"
#include "core/scripture/model.h"
#include "platform/file_dialog.h"

namespace tolvane::platform {
class ShareFolder;
}  // namespace tolvane::platform

namespace tolvane::share_sheet {

enum class Capture : std::uint8_t { Save = 0, Share = 1 };

// How long a screenshot may take before the sheet gives up on it.
inline constexpr double SCREENSHOT_WAIT = 2.0;
inline constexpr float SHEET_W = 760, SHEET_H = 604, SHEET_TOP = 72;

struct Outcome {
  enum class Kind : std::uint8_t { None, Close, Share, Toast } kind = Kind::None;
  std::filesystem::path path;  // Share: the written file
  ui::Rect anchor;             // Share: the "Share…" button
  std::string text;            // Toast
};

// A delivered screenshot as the sheet reads it: its purpose, or none when
// the request was not the sheet's.
struct Shot {
  std::optional<Capture> tag;
  const ui::Image* image = nullptr;
  float pixels_per_point = 1;
};
std::optional<Shot> take_screenshot(const std::optional<ui::Screenshot>& delivered);

// What the sheet needs of the window and the desktop.
struct Services {
  std::optional<ui::Screenshot> screenshot;              // this frame's, if any
  std::function<void(std::uint8_t tag)> request_screenshot;
  std::function<void(const std::string&)> set_clipboard;
  // Asks the window's save dialog; the sheet takes the answer when it comes.
  platform::AskDialog<platform::PathAnswer> ask_file;
  platform::ShareFolder* folder = nullptr;
  // Puts a PNG file on the clipboard; none when no program can.
  std::function<std::optional<Result<void>>(const std::filesystem::path&)> copy_image;
  std::function<bool()> can_copy_image;
  std::function<void(const std::filesystem::path&)> reveal;
};

// The card's pixels cut from a window screenshot (premultiplied): the
// crop at `pixels_per_point`, un-premultiplied, its corners masked to a
// radius of 16 points. None when the card is not wholly in the image.
std::optional<ui::Image> cut_card(const ui::Image& shot, const ui::Rect& card, float pixels_per_point);
// "John 3.16–18.png".
std::string file_name(std::span<const books::VerseRef> selection);
std::vector<std::string> plain_texts(std::span<const books::VerseRef> selection, const model::Translation& t);
// The text "Copy Text" puts on the clipboard; empty without a translation.
std::string copy_text(std::span<const books::VerseRef> selection, const model::Translation* t,
                      app::CopyFormat format);
// The copy text shortened to fewer than three rows of the preview box.
std::string preview_text(text::Fonts& fonts, const std::string& copy);

struct ShareSheet {
  std::vector<books::VerseRef> selection;  // sorted, without repeats
  ui::Rect card = ui::Rect::nothing();
  ui::Rect share_button = ui::Rect::nothing();
  std::optional<Capture> pending;
  double requested_at = 0;          // interaction time of the request
  std::optional<std::filesystem::path> shared;  // the written file while its menu is open
  // The picture waiting for the save dialog's answer.
  struct Saving {
    std::string png;
    platform::Awaited<platform::PathAnswer> chosen;
  };
  std::optional<Saving> saving;
  FittedText fitted;
  // The copy text and its preview, kept for one format and translation.
  struct CopyCache {
    std::optional<app::CopyFormat> format;
    std::string translation;
    std::string text, preview;
  } copy;

  static ShareSheet make(std::vector<books::VerseRef> selection);

  // Asks for the screenshot of one purpose, as the buttons do.
  void request(Capture purpose, double now, Services& services);

  // The saved picture's toast once the save dialog has answered; none
  // while it is open or after a cancel.
  std::optional<Outcome> take_saved();

  // Once a frame over the whole window.
  Outcome show(ui::Ui& screen, const theme::Palette& palette, const model::Translation* translation,
               app::ShareOptions& options, Services& services);
};

}  // namespace tolvane::share_sheet
