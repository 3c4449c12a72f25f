/*
 * Rebuilds both popups' rows from the entry list on each call and turns a click reported during
 * that call into an action appended to `out`. No state is kept between calls: the marks come from
 * the settings or the column id passed in. The overloads taking a Library hand its entries to the
 * span versions, which hold all the logic.
 */
#include "app/shell/translation_menu.h"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "app/actions/keymap.h"
#include "app/ui/keys.h"

namespace tolvane::app {

namespace {

// The keycaps of Command with the digit of the entry at `index` (0 to 8).
std::string translation_shortcut(std::size_t index) {
  // Relies on the digit keys being consecutive from Num1: index 0 gives Num1, index 8 gives Num9.
  const auto digit = static_cast<ui::Key>(static_cast<std::size_t>(ui::Key::Num1) + index);
  return keymap::keycap_text(keymap::Chord{.cmd = true, .key = digit}.keycaps());
}

}  // namespace

std::string entry_label(const library::Entry& entry) {
  return fmt::format("{}  {}", entry.meta.abbrev, entry.meta.name);
}

void translation_menu(menu::Menu& menu, std::span<const library::SharedEntry> entries,
                      const Settings& settings, std::vector<actions::Action>& out) {
  menu.set_min_width(TRANSLATION_MENU_WIDTH);

  for (std::size_t i = 0; i < entries.size(); ++i) {
    const library::Entry& e = *entries[i];
    // Command and a digit read the first nine.
    const std::string shortcut = i < 9 ? translation_shortcut(i) : std::string();
    if (menu.button(e.meta.id, entry_label(e), shortcut, e.meta.id == settings.translation).clicked) {
      out.push_back(actions::Action::SetTranslation{e.meta.id});
      menu.close();
    }
  }

  menu.separator();
  menu.header("Parallel view");
  for (const library::SharedEntry& entry : entries) {
    const library::Entry& e = *entry;
    // The main translation has a column of its own, so it gets no checkbox here.
    if (e.meta.id == settings.translation) continue;
    // With `parallel_on` false every box is clear, even for an id still listed in `parallel`; a
    // click then sends AddColumn for that listed id.
    const bool on = settings.parallel_on && std::ranges::find(settings.parallel, e.meta.id) !=
                                                settings.parallel.end();
    // Unlike the buttons, a checkbox leaves the menu open, so several columns can be switched in
    // one visit.
    if (menu.checkbox(e.meta.id, fmt::format("{} — side by side", e.meta.abbrev), on).clicked) {
      if (on)
        out.push_back(actions::Action::RemoveColumn{e.meta.id});
      else
        out.push_back(actions::Action::AddColumn{e.meta.id});
    }
  }

  menu.separator();
  if (menu.button("manage-translations", "Manage translations…", {}, false).clicked) {
    out.push_back(actions::Action::OpenSettings{TRANSLATIONS_PAGE});
    menu.close();
  }
}

void translation_menu(menu::Menu& menu, const library::Library& library, const Settings& settings,
                      std::vector<actions::Action>& out) {
  translation_menu(menu, library.entries(), settings, out);
}

void column_menu(menu::Menu& menu, std::span<const library::SharedEntry> entries,
                 std::string_view column_id, std::size_t position,
                 std::vector<actions::Action>& out) {
  menu.set_min_width(COLUMN_MENU_WIDTH);

  for (const library::SharedEntry& entry : entries) {
    const library::Entry& e = *entry;
    if (!menu.button(e.meta.id, entry_label(e), {}, e.meta.id == column_id).clicked) continue;
    // Position 0 is handled apart because the unsigned `position - 1` would wrap; position 3 sends
    // index 2.
    if (position == 0)
      out.push_back(actions::Action::SetTranslation{e.meta.id});
    else
      out.push_back(actions::Action::SetColumn{static_cast<std::uint32_t>(position - 1), e.meta.id});
    menu.close();
  }

  // The main translation's column can be replaced but not removed, so its menu ends here.
  if (position == 0) return;
  menu.separator();
  if (menu.button("remove-column", "Remove column", {}, false).clicked) {
    // By the translation it shows, not by its place.
    out.push_back(actions::Action::RemoveColumn{std::string(column_id)});
    menu.close();
  }
}

void column_menu(menu::Menu& menu, const library::Library& library, std::string_view column_id,
                 std::size_t position, std::vector<actions::Action>& out) {
  column_menu(menu, library.entries(), column_id, position, out);
}

}  // namespace tolvane::app
