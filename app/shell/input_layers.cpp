// Who owns the frame's input: the layers open over the reader, declared
// once a frame before any view runs, bottom to top in the order they are
// drawn, and what they leave of the keys to the window's commands.

#include <imgui.h>

#include "app/menus/popup.h"
#include "app/shell/bible_app.h"
#include "app/ui/layers.h"

namespace tolvane::app {

KeyContext BibleApp::input_layers(ui::Interaction& ia, bool menu_open) {
  std::vector<ui::OpenLayer> open;
  auto add = [&](bool shown, const ui::Id& id, ui::Cover cover) {
    if (shown) open.push_back({id, cover});
  };
  using ui::Cover;
  namespace layer = ui::layer;
  // The settings fill the reading area; the menus of the base's buttons
  // open over it, then what opens from a verse, then the overlays and the
  // sheets (overlays()).
  add(settings_ui.has_value(), layer::SETTINGS, Cover::Overlay);
  const bool toolkit_popup = ImGui::GetCurrentContext() && ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
  add(menu_open || toolkit_popup || book_picker_open_, layer::MENUS, Cover::Popup);
  add(note_popover.has_value(), layer::NOTE, Cover::Popup);
  add(compare_popover.has_value(), layer::COMPARE, Cover::Popup);
  add(verse_menu.has_value(), layer::VERSE_MENU, Cover::Popup);
  add(share_sheet.has_value(), layer::SHARE, Cover::Sheet);
  add(delete_confirm.has_value(), layer::DELETE_CONFIRM, Cover::Sheet);
  add(app_menu && app_menu->is_open(), layer::APP_MENU, Cover::Overlay);
  add(command_palette.has_value(), layer::PALETTE, Cover::Overlay);
  add(shortcuts_open, layer::SHORTCUTS, Cover::Overlay);
  add(photo_import != nullptr, layer::PHOTO_IMPORT, Cover::Sheet);
  add(details_sheet != nullptr, layer::DETAILS, Cover::Sheet);
  add(import_sheet && !import_sheet->hidden, layer::IMPORT, Cover::Sheet);
  add(consent_wanted(), layer::CONSENT, Cover::Sheet);

  KeyContext keys;
  for (const ui::OpenLayer& l : open) {
    keys.popup_open = keys.popup_open || l.cover == Cover::Popup;
    keys.overlay_open = keys.overlay_open || l.cover == Cover::Overlay;
    keys.sheet_open = keys.sheet_open || l.cover == Cover::Sheet;
  }
  ia.set_layers(std::move(open));
  // Set after the layers: one that just opened took the focus.
  keys.text_input = ia.field_focused();
  return keys;
}

}  // namespace tolvane::app
