#pragma once
// The verse in every local translation, the current one first, in a card
// next to the selection: copy them all, switch the reader to another by its
// row, or open the shown ones as parallel columns.

#include <cstddef>
#include <string>
#include <vector>

#include "app/actions/action.h"
#include "app/model/settings.h"
#include "app/ui/interact.h"
#include "app/ui/theme.h"
#include "core/library/library.h"
#include "core/scripture/books.h"

namespace tolvane::compare_popover {

struct Row {
  std::string id;
  std::string abbrev;
  std::string text;  // the verse's plain text
};

// The current translation first, then every local entry in library order
// that has the verse.
std::vector<Row> rows(const library::Library& library, const std::string& current, books::VerseRef verse);
// Each row's height: its text flowed in "serif" 14 pt into at most 8 lines
// of 324 pt, 16 + 20 per line.
std::vector<float> row_heights(const ui::Painter& painter, const std::vector<Row>& rows);
// "John 3:16", with "Psalm" for the Psalms.
std::string reference(books::VerseRef verse);

// Where the card goes: its rectangle, whether it is below the anchor, and
// how many rows it shows.
struct Placement {
  ui::Rect card;
  bool below = true;
  std::size_t shown = 0;
};
Placement place(const ui::Rect& content, const ui::Rect& anchor, const std::vector<float>& heights);

struct ComparePopover {
  books::VerseRef verse;

  // Once a frame over the whole window; true when it is to close (Escape,
  // the close button, "Open in Parallel", a press outside the card and the
  // anchor).
  bool show(ui::Ui& screen, const theme::Palette& palette, const library::Library& library,
            const app::Settings& settings, const ui::Rect& anchor, std::vector<actions::Action>& actions) const;
};

}  // namespace tolvane::compare_popover
