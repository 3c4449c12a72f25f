#pragma once
// The context menu of the selected verses: six highlight swatches and a
// remove button, the commands for the selection, a hint on selecting a
// range, and one delete row per library item anchored at the first verse.
// It changes nothing itself: every choice is an action appended to the
// frame's list.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/actions/action.h"
#include "app/model/settings.h"
#include "app/ui/icons.h"
#include "app/ui/interact.h"
#include "app/ui/theme.h"
#include "core/scripture/books.h"
#include "core/study/store.h"

namespace tolvane::verse_menu {

// One line of the menu, rebuilt every frame: a separator (no label), or an
// item; an item without an action is a hint, drawn disabled.
struct Line {
  bool separator = false;
  std::string label;
  std::optional<actions::Action> action;
  icons::Icon icon = nullptr;
  std::string keys;  // fixed shortcut texts
};

// The menu's lines for the selection `refs` (not empty). "Open in Parallel"
// only ever turns the parallel view on.
std::vector<Line> lines(study::StudyStore& store, std::span<const books::VerseRef> refs, const app::Settings& settings);
// The indices of the items that carry an action, in line order.
std::vector<std::size_t> action_rows(std::span<const Line> lines);
// The highlight colour every verse of `refs` shares, if any.
std::optional<std::uint8_t> common_colour(const study::StudyStore& store, std::span<const books::VerseRef> refs);

// A highlight colour's disc edged by a faint dark ring, and, on the chosen
// one, a check mark through `tick` of `width` in `mark`.
void swatch_dot(const ui::Painter& p, ui::Vec2 centre, float radius, theme::Colour fill, bool chosen,
                const std::array<ui::Vec2, 3>& tick, float width, theme::Colour mark);

inline constexpr float WIDTH = 264;
// The card's width for these lines: 264, or wider so that no label runs
// into its keys (the keys' texts are this computer's, longer than symbols).
float width(const ui::Painter& painter, std::span<const Line> lines);
// The card's height for these lines.
float height(std::span<const Line> lines);

struct VerseMenu {
  std::optional<std::size_t> active;  // the highlighted line
  ui::Vec2 pos;                       // requested top-left corner
  bool shown = false;                 // the card has been drawn once

  // Once a frame over the whole window (`screen`); true when the menu is to
  // close: after a choice, on Escape, on a click outside the card (not in
  // the frame it first shows), and at once when `refs` is empty.
  bool show(ui::Ui& screen, const theme::Palette& palette, study::StudyStore& store,
            std::span<const books::VerseRef> refs, const app::Settings& settings,
            std::vector<actions::Action>& actions);
};

}  // namespace tolvane::verse_menu
