#pragma once
// The shortcuts overlay: a card over the window listing the keyboard
// shortcuts in three columns with a filter, closed by Escape, the backdrop,
// its close button or "Customize in Settings".

#include <array>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/actions/action.h"
#include "app/actions/keymap.h"
#include "app/menus/kept.h"
#include "app/ui/interact.h"
#include "app/ui/theme.h"

namespace tolvane::shortcuts_overlay {

struct Section {
  std::string_view name;
  std::vector<const keymap::Shortcut*> rows;
};

// "Navigate", "Verses", "View", each with the rows whose label contains the
// trimmed, lower-cased filter.
std::array<Section, 3> sections(std::string_view filter);
// The card's height for those sections in a card `width` wide.
float card_height(const std::array<Section, 3>& sections, float width = 960);

class ShortcutsOverlay {
 public:
  // Kept while the overlay is closed, for the next opening.
  std::string filter;
  // How many times the rows were built and measured.
  std::size_t builds() const { return kept_.builds(); }

  // One frame over `content`; true when the overlay is to close.
  bool show(ui::Ui& parent, const ui::Rect& content, const theme::Palette& palette,
            const keymap::Overrides& overrides, std::vector<actions::Action>& actions);

 private:
  // The rows as last built, for the filter, chords, palette and width they
  // were built for; rebuilt when one of those changes.
  struct Rows;
  menus::Kept<std::tuple<std::string, keymap::Overrides, const theme::Palette*, float>, Rows> kept_;
};

}  // namespace tolvane::shortcuts_overlay
