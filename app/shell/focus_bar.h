#pragma once
// What focus mode draws in place of the toolbar: a bar at the top of the
// window that fades in while the pointer comes near it, with the buttons
// to leave focus mode and to change the text, and a thin line at the
// bottom telling how much of the chapter is read and how long the rest
// takes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/actions/action.h"
#include "app/actions/keymap.h"
#include "app/ui/interact.h"
#include "app/ui/theme.h"
#include "core/scripture/books.h"
#include "core/scripture/model.h"

namespace tolvane::library {
class Library;
}

namespace tolvane::app {

inline constexpr float FOCUS_REVEAL_ZONE = 64;  // the pointer this near the top shows the bar
inline constexpr float FOCUS_BAR_HEIGHT = 52;
inline constexpr float FOCUS_BAR_FADE = 0.2f;   // seconds
inline constexpr float FOCUS_BAR_OPACITY = 0.9f;
inline constexpr float PROGRESS_BAND = 30;
inline constexpr float PROGRESS_LINE = 2;
inline constexpr std::uint32_t WORDS_PER_MINUTE = 230;

// Runs of characters that are not White_Space.
std::size_t word_count(std::string_view text);

// How far into its chapter the reader is.
struct ChapterProgress {
  std::uint32_t verses = 0;          // rows of the chapter
  std::uint32_t read = 0;            // the reading position, at most `verses`
  std::uint64_t remaining_words = 0; // words of the rows numbered after it
  bool operator==(const ChapterProgress&) const = default;
};

// Each row of a chapter as (verse number, words), in row order; empty when
// the translation lacks the chapter.
std::vector<std::pair<std::uint8_t, std::uint32_t>> chapter_words(const model::Translation& translation,
                                                                   books::ChapterIdx chapter);
// Nothing for a chapter without rows.
std::optional<ChapterProgress> chapter_progress(std::span<const std::pair<std::uint8_t, std::uint32_t>> rows,
                                                std::uint8_t reading_verse);

// "about {} min left" or "the end of the chapter".
std::string time_left(std::uint64_t remaining_words);
// "{} of {} verses · {}".
std::string progress_text(const ChapterProgress& progress);
// "Exit Focus {}" with the focus shortcut's keycaps.
std::string focus_hint(const keymap::Overrides& shortcuts);

// The main translation for the progress line; none when it cannot load
// (the line then stays empty and nothing is said).
std::shared_ptr<const model::Translation> progress_translation(const library::Library& library,
                                                               std::string_view id);

// What the overlay keeps between frames; owned by the application.
struct FocusBarState {
  // The words of the chapter shown last, so a frame only sums them.
  std::shared_ptr<const model::Translation> counted;
  books::ChapterIdx counted_chapter;
  std::vector<std::pair<std::uint8_t, std::uint32_t>> rows;
};

struct FocusInputs {
  const theme::Palette* palette = nullptr;
  ui::Rect area;              // the whole central panel
  bool demo_reveal = false;   // keeps the bar shown
  const keymap::Overrides* shortcuts = nullptr;
  std::shared_ptr<const model::Translation> translation;  // none: it did not load
  books::ChapterIdx chapter;
  std::uint8_t reading_verse = 0;  // the verse number at the reading position
  // The quick text settings inside the "Text & theme" popup; may be empty.
  std::function<void(ui::Ui& popup, std::vector<actions::Action>& actions)> text_settings;
};

// The "Text & theme" popup's width, its margins included.
inline constexpr float TEXT_POPUP_WIDTH = 300;

// The focus bar and the progress line, once a frame of focus mode after
// everything else in the reading area.
void focus_overlay(ui::Ui& ui, FocusBarState& state, const FocusInputs& in, std::vector<actions::Action>& actions);

}  // namespace tolvane::app
