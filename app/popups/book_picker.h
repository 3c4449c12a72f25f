#pragma once
// The book and chapter picker under the toolbar's reference: a filter field
// read through the reference parser ("jn", "1 john", "john 3"), the 66 books
// in their two testaments with one book unfolded into its chapters, a
// keyboard cursor, and Return or a click to open a chapter. Its state lives
// only while it is open.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/actions/action.h"
#include "app/ui/interact.h"
#include "app/ui/theme.h"
#include "core/scripture/books.h"
#include "core/scripture/model.h"

namespace tolvane::book_picker {

struct BookSpot {
  books::BookId book;
  bool operator==(const BookSpot&) const = default;
};
struct ChapterSpot {
  std::size_t index = 0;  // 0-based within the unfolded book
  bool operator==(const ChapterSpot&) const = default;
};
using Spot = std::variant<BookSpot, ChapterSpot>;

struct State {
  std::string query;
  std::optional<Spot> cursor;
  std::optional<books::BookId> expanded;
  bool initialised = false;
  bool scroll_on_open = false;
  bool just_expanded = false;
  float scroll = 0;  // the list's offset
};

struct Keys {
  std::string typed;
  int horizontal = 0, vertical = 0;
  bool enter = false, backspace = false;
};

// What the filter selects: the listed books (canonical order) and where
// the cursor goes when the query changes.
struct Match {
  std::vector<books::BookId> books;
  enum class Mode : std::uint8_t { None, Book, Chapter } mode = Mode::None;
  books::BookId book{};
  std::size_t chapter = 0;  // in chapter mode, 0-based
};
Match match(std::string_view query);

// One cursor step through `list` (a vertical step wins over a horizontal
// one) with `current` the reader's chapter.
void step(State& state, const std::vector<books::BookId>& list, int horizontal, int vertical,
          books::ChapterIdx current);

// The popup of the toolbar's reference picker, once a frame right after it
// was painted; `meta` names the books (none: the canon's names).
void show(ui::Ui& ui, const ui::Response& anchor, const theme::Palette& palette, const model::TranslationMeta* meta,
          books::ChapterIdx current, std::vector<actions::Action>& actions);
// Whether the popup of this anchor is open.
bool is_open(ui::Interaction& ia, const ui::Id& anchor);

// Removes the frame's typed text and returns it.
std::string take_typed_text(ui::Input& input);

}  // namespace tolvane::book_picker
