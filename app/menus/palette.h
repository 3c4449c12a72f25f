#pragma once
// The command palette: a floating search box in which a reference, a
// translation's name, a word to search for or a command is typed and one
// row is picked with the keyboard or the pointer. The rows are rebuilt every
// frame; the chosen row's action goes into the frame's list.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/actions/action.h"
#include "app/menus/kept.h"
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
  bool operator==(const Item&) const = default;
};

// What the rows are built from, besides the palette.
struct Sources {
  const library::Library* library = nullptr;
  study::StudyStore* store = nullptr;
  const app::Settings* settings = nullptr;
  // Seconds since the Unix epoch, for the recent reading's window.
  std::int64_t now = 0;
  // The library's change counter: a translation decoded or fetched.
  std::uint64_t library_changes = 0;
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
  // How many times the rows were built, and their text laid out anew.
  std::size_t builds() const { return shown_.builds(); }

 private:
  // The rows with their text, for the query, the settings and library
  // they were read from, the clock of the recent rows' times, the palette
  // and the card's width.
  struct Shown;
  using ShownKey = std::tuple<std::string, std::string, app::ReadingMode, bool, std::uint64_t, std::size_t,
                              std::int64_t, const theme::Palette*, float>;
  menus::Kept<ShownKey, Shown> shown_;
  // The header's, footer's and section titles' text, for a palette.
  struct Chrome;
  menus::Kept<std::tuple<const theme::Palette*>, Chrome> chrome_;

  const Shown& shown(const Sources& sources, const theme::Palette& palette, float width);
  void read_recent(const Sources& sources);
};

// The characters of a reference row's label that the query matches.
std::vector<bool> match_mask(std::string_view label, std::string_view query);
// The results list's height for the rows, within a window `height` high.
float results_height(const std::vector<Item>& items, float window_height);

}  // namespace tolvane::palette
