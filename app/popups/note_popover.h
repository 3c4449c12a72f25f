#pragma once
// The note of one verse, edited in place in a card under the verse: its
// reference, the highlight swatches, two lines of the verse, the editor, a
// delete button, the save status and "Done". It saves by itself 1.2 s after
// the last change and whenever it closes; a close whose save fails keeps
// the card open with its text.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/actions/action.h"
#include "app/ui/interact.h"
#include "app/ui/theme.h"
#include "app/ui/widgets/fields.h"
#include "core/library/library.h"
#include "core/scripture/books.h"
#include "core/study/store.h"

namespace tolvane::note_popover {

inline constexpr double AUTOSAVE_DELAY = 1.2;  // seconds after the last change (or failed save)
// The wait after failed saves doubles from AUTOSAVE_DELAY up to this.
inline constexpr double RETRY_LIMIT = 30;
inline constexpr float WIDTH = 344;

// The editor's layouter: "ui" 14 pt on 20-pt lines in `ink`.
widgets::Layouter editor_layouter(const theme::Palette& palette);

// The status line under the editor ("Editing…", "Saved · 3 min ago"), for
// wall-clock time `now`.
std::string status(const std::string& text, const std::string& saved, std::optional<std::int64_t> saved_at,
                   std::int64_t now);

struct NotePopover {
  std::optional<std::int64_t> saved_at;  // wall-clock seconds of the last save or of the loaded note
  std::string text;                      // in the editor
  std::string saved;                     // as last saved or loaded
  // The text's revision (widgets::next_text_revision: a change of `text`
  // takes a new one), and the last one seen to equal `saved`, so a long
  // note is not compared each frame.
  std::uint64_t revision = 0;
  mutable std::uint64_t same_as_saved = UINT64_MAX;
  double edited_at = 0;                  // frame time of the last change
  bool wants_focus = true;
  books::VerseRef verse_ref;
  // After a failed save: its frame time, and whether its toast was shown
  // (once until a save succeeds).
  std::optional<double> failed_at;
  unsigned failures = 0;  // failed saves in a row
  bool failure_told = false;
  // Wall-clock seconds; the system clock unless a test sets another.
  std::function<std::int64_t()> wall_clock;

  static NotePopover make(books::VerseRef verse, const study::StudyStore& store);

  bool pending() const;
  // Writes a pending text; false when the store failed (the text stays
  // pending and, the first time, a toast is appended). `now` is frame time.
  bool save(study::StudyStore& store, std::vector<actions::Action>& actions, double now);
  // Frame time of the next save by itself: AUTOSAVE_DELAY after the last
  // change, and after failed saves a wait doubling up to RETRY_LIMIT.
  double next_save_at() const;

  // Once a frame over the whole window; `anchor` is the verse's rectangle.
  // True when it is to close (and has saved).
  bool show(ui::Ui& screen, const theme::Palette& palette, const library::Library& library,
            study::StudyStore& store, const std::string& current_translation, const ui::Rect& anchor,
            std::vector<actions::Action>& actions);
};

}  // namespace tolvane::note_popover
