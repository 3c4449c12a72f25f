#pragma once
// The reading column's state and its plain view: the current chapter of the
// main translation, verse by verse, scrolled by wheel and keys.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/settings.h"
#include "app/ui/interact.h"
#include "app/ui/painter.h"
#include "app/ui/text.h"
#include "app/ui/theme.h"
#include "core/books.h"
#include "core/library/library.h"
#include "core/study/store.h"

namespace tolvane::reader {

// Where the reader goes on its next frame.
struct Jump {
  books::ChapterIdx chapter;
  std::optional<std::uint8_t> verse;
  bool flash = false;
};

// What the frame gives the reader.
struct ShowInput {
  std::vector<std::string> columns;  // translation ids, main first
  const library::Library* library = nullptr;
  study::StudyStore* store = nullptr;
  app::Typography typo;
  bool dark = false;
  std::uint8_t theme = 0;
  // No text field or popup has the keyboard.
  bool keys_free = true;
};

class Reader {
 public:
  Reader() = default;

  books::ChapterIdx chapter() const { return chapter_; }
  std::uint8_t verse() const { return verse_; }
  void set_position(books::ChapterIdx chapter, std::uint8_t verse) {
    chapter_ = chapter;
    verse_ = verse == 0 ? 1 : verse;
  }

  std::optional<std::pair<books::VerseRef, books::VerseRef>> selection;
  std::optional<Jump> pending_jump;
  float pending_scroll = 0;  // points still to scroll
  float scroll_offset = 0;   // points into the current chapter
  std::uint64_t layouts_made = 0;

  // Measured on the last frame.
  float line_height = 32;
  float visible_height = 600;
  // In continuous scrolling: the chapter at the top of the view and how far
  // into it the view is.
  books::ChapterIdx top_chapter;
  float top_offset = 0;

  // Every verse from the selection's start to its end when both lie in one
  // chapter; only the start across chapters; none when the end comes first.
  std::vector<books::VerseRef> selected_refs() const;
  // Moves the one-verse selection forward or back, across chapters.
  void step_selection(const library::Library& library, const std::string& translation, int step);
  // Drops the chapter layouts, so the next frame lays them out again.
  void invalidate();

  void show(ui::Ui& ui, const theme::Palette& palette, const ShowInput& input);

 private:
  struct Cached {
    std::string key;
    text::GalleyRef galley;
    std::vector<std::pair<std::uint8_t, float>> verse_tops;  // verse, y
  };

  books::ChapterIdx chapter_{books::FIRST_CHAPTER[42]};
  std::uint8_t verse_ = 1;
  std::optional<Cached> cached_;
};

}  // namespace tolvane::reader
