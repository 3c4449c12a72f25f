#pragma once
// The one question before library sync starts: turn it on, or keep the
// library on this computer. The sheet keeps no state; the shell shows it
// while the answer is missing and stores the answer.

#include <array>
#include <span>
#include <cstdint>
#include <string_view>

#include "app/ui/theme.h"
#include "app/ui/interact.h"

namespace tolvane::consent_sheet {

// The answer of one frame.
inline constexpr std::uint8_t NO_CHOICE = 0;
inline constexpr std::uint8_t TURN_ON = 1;
inline constexpr std::uint8_t KEEP_LOCAL = 2;

inline constexpr std::string_view TITLE = "Your library, on all your devices";
inline constexpr std::array<std::string_view, 3> STATEMENTS{
    "Your notes, highlights, bookmarks and Recents are stored in Tolvane's cloud, so they're on all your devices.",
    "Photos you add are read by Anthropic's Claude, and recordings are transcribed by AssemblyAI. Neither keeps "
    "them or trains on them.",
    "You can export your library or delete it with your account at any time.",
};
inline constexpr std::string_view ACCEPT = "Turn On Sync";
inline constexpr std::string_view DECLINE = "Keep on This Computer";

// Draws the backdrop over `content` and the sheet above it; returns the
// frame's answer. Clicks on the backdrop are taken and do nothing.
std::uint8_t show(ui::Ui& parent, const ui::Rect& content, const theme::Palette& palette);

// The sheet's rectangle over `content` for statements of these heights.
ui::Rect sheet_rect(const ui::Rect& content, std::span<const float> statement_heights);

}  // namespace tolvane::consent_sheet
