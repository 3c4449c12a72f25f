#pragma once
// The contents of the two popups that choose what the reader shows: the
// toolbar's translation menu (main translation, side-by-side columns, the
// way to the translation settings) and a parallel column's menu (replace or
// remove that column). They only append actions; the dispatcher changes the
// settings, and the next frame shows the change.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/actions/action.h"
#include "app/menus/popup.h"
#include "app/model/settings.h"
#include "core/library/library.h"

namespace tolvane::app {

inline constexpr float TRANSLATION_MENU_WIDTH = 300;
inline constexpr float COLUMN_MENU_WIDTH = 240;
// The settings page "Manage translations…" opens.
inline constexpr std::uint8_t TRANSLATIONS_PAGE = 2;

// "{abbreviation}  {name}".
std::string entry_label(const library::Entry& entry);

// The toolbar's translation menu, filled into the open popup `menu`.
void translation_menu(menu::Menu& menu, std::span<const library::SharedEntry> entries,
                      const Settings& settings, std::vector<actions::Action>& out);
void translation_menu(menu::Menu& menu, const library::Library& library, const Settings& settings,
                      std::vector<actions::Action>& out);

// The menu of the column at `position` (0: the main translation's column;
// k ≥ 1: `parallel` entry k − 1), which shows `column_id`.
void column_menu(menu::Menu& menu, std::span<const library::SharedEntry> entries,
                 std::string_view column_id, std::size_t position,
                 std::vector<actions::Action>& out);
void column_menu(menu::Menu& menu, const library::Library& library, std::string_view column_id,
                 std::size_t position, std::vector<actions::Action>& out);

}  // namespace tolvane::app
