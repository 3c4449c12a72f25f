#pragma once
// The command palette: a floating search box in which a reference, a
// translation's name, a word to search for or a command is typed and one
// row is picked with the keyboard or the pointer. The rows are rebuilt every
// frame; the chosen row's action goes into the frame's list.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/actions/action.h"
#include "app/model/settings.h"
#include "app/ui/icons.h"
#include "app/ui/interact.h"
#include "app/ui/theme.h"
#include "core/library/library.h"
#include "core/study/store.h"

namespace tolvane::palette {

enum Section : std::uint8_t { GO_TO = 0, RECENT = 1, TRANSLATIONS = 2, COMMANDS = 3 };

// One row of the list.
struct Item {
  std::string label;
  // One flag per character of the label; may be empty.
  std::vector<bool> match_mask;
  std::vector<std::string> keycaps;
  std::optional<std::string> detail;
  bool detail_is_scripture = false;
  std::optional<std::string> meta;
  actions::Action action;
  std::optional<actions::Action> alternate;
  icons::Icon icon = nullptr;
  std::uint8_t section = COMMANDS;
};

// What the rows are built from, besides the palette.
struct Sources {
  const library::Library* library = nullptr;
  study::StudyStore* store = nullptr;
  const app::Settings* settings = nullptr;
  // Seconds since the Unix epoch, for the recent reading's window.
  std::int64_t now = 0;
};

class CommandPalette {
 public:
  std::string query;
  std::optional<std::vector<study::ReadingSession>> recent;
  std::size_t selected = 0;
  bool focused = false;

  static CommandPalette with_query(std::string text);

  // This frame's rows; reads the reading history once per palette.
  std::vector<Item> rows(const Sources& sources);
  // Keys, rows and drawing for one frame over `content`; true when the
  // palette is to close.
  bool show(ui::Ui& parent, const ui::Rect& content, const Sources& sources, const theme::Palette& palette,
            std::vector<actions::Action>& actions);
};

// The characters of a reference row's label that the query matches.
std::vector<bool> match_mask(std::string_view label, std::string_view query);
// The results list's height for the rows, within a window `height` high.
float results_height(const std::vector<Item>& items, float window_height);

}  // namespace tolvane::palette
