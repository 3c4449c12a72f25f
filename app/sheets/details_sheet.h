#pragma once
// "About This Recording": the modal sheet that names a sermon recording
// (title, preacher, where it is from), tells where it stands on its way
// through the library and, while it waits, offers "Transcribe Now". The
// sheet only edits its buffers and reports what the user did; the
// application object saves and sends.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/ui/interact.h"
#include "app/ui/theme.h"
#include "core/records/item.h"
#include "core/recording/manifest.h"

namespace tolvane::details_sheet {

// What one frame of the sheet gave.
struct Outcome {
  enum class Kind : std::uint8_t { None, Close, Save, TranscribeNow };
  Kind kind = Kind::None;
  std::string id;              // Save, TranscribeNow
  recording::Details details;  // Save: cleaned
  bool mine = false;           // Save: "This is my church"
};

// Both trimmed, non-empty and equal with ASCII letters compared without
// regard to case.
bool same_church(std::string_view a, std::string_view b);

// The line under the recording's date and length: where it stands in the
// library, or "Starting…" while its transcription request is on its way.
std::string_view status_text(std::optional<records::ItemStatus> status, bool starting);

class DetailsSheet {
 public:
  DetailsSheet(const std::filesystem::path& data_folder, const recording::Manifest& manifest,
               const std::optional<std::string>& home_church);

  std::string id;
  std::string summary;      // "Mar 2, 2025 · 1:12 · Recorded with the microphone"
  std::string placeholder;  // the automatic title
  std::string title, speaker, from;
  std::optional<std::string> app;  // kept as the manifest has it
  bool mine = false;
  bool focus_title = true;

  // `item_status`: the sermon item's status in the library, none without
  // one; `starting`: this recording's transcription request is pending.
  Outcome show(ui::Ui& parent, const ui::Rect& content, const theme::Palette& palette,
               std::optional<records::ItemStatus> item_status, bool starting);

  // 440 × 482, centred across `content` on a whole point, 96 from the top.
  static ui::Rect panel_rect(const ui::Rect& content);
};

}  // namespace tolvane::details_sheet
