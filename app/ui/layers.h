#pragma once
// The names of the layers that open over the window's base. The frame loop
// declares the open ones, bottom to top, before any view runs
// (Interaction::set_layers); each view asks with its own name whether it
// owns the frame's keys (Interaction::owns_keys). The base (the reader, the
// toolbar, the sidebar, the pages) is the root id.

#include "app/ui/interact.h"

namespace tolvane::ui::layer {

inline const Id BASE{};
inline const Id SETTINGS{"layer", "settings"};
// The painted menus of the base's buttons (More, Record, the pickers, the
// pages' and settings' menus) and the book picker.
inline const Id MENUS{"layer", "menus"};
inline const Id NOTE{"layer", "note-popover"};
inline const Id COMPARE{"layer", "compare-popover"};
inline const Id VERSE_MENU{"layer", "verse-menu"};
inline const Id SHARE{"layer", "share-sheet"};
inline const Id DELETE_CONFIRM{"layer", "delete-confirm"};
inline const Id APP_MENU{"layer", "app-menu"};
inline const Id PALETTE{"layer", "palette"};
inline const Id SHORTCUTS{"layer", "shortcuts"};
inline const Id PHOTO_IMPORT{"layer", "photo-import"};
inline const Id DETAILS{"layer", "details-sheet"};
inline const Id IMPORT{"layer", "import-sheet"};
inline const Id CONSENT{"layer", "consent"};

}  // namespace tolvane::ui::layer
