#pragma once
// What the library page shares with the rest of the window: an item's
// display title and the confirmation shown before an item is deleted.

#include <cstdint>
#include <string>

#include "app/ui/interact.h"
#include "app/ui/theme.h"
#include "core/records/item.h"

namespace tolvane::pages::library {

// The item's own title (records::Item::display_title), else "Note" for a
// note, else its kind and date: "Sermon, Mar 5".
std::string title(const records::Item& item);
// The same with the local date taken through `utc_offset`.
std::string title(const records::Item& item, std::int64_t (*utc_offset)(std::int64_t));

// The decisions of confirm_delete.
inline constexpr std::uint8_t CANCEL = 0, CONFIRM = 1, UNDECIDED = 2;

// The modal "Delete “…”?" for one item over `screen` (the parent's whole
// rectangle), shown for one frame: CANCEL when the user cancelled or
// dismissed it (Escape, a click on the backdrop), CONFIRM on the delete
// button, UNDECIDED otherwise.
std::uint8_t confirm_delete(ui::Ui& screen, const theme::Palette& palette, const records::Item& item);

}  // namespace tolvane::pages::library
