#pragma once
// Small painted elements: status badges, key caps, the navigation row with
// icon, label, detail and disclosure chevron, and the dimming backdrop
// behind sheets with the floating area it lives in. Widths stand apart so
// rows can be right-aligned before painting.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/ui/interact.h"
#include "app/ui/painter.h"
#include "app/ui/theme.h"
#include "app/ui/widgets/buttons.h"

namespace tolvane::widgets {

// --- badges and keycaps ------------------------------------------------------------

// Numbering as stored.
enum class BadgeKind : std::uint8_t {
  Neutral = 0,  // `fill` face, `ink_2` text
  Accent = 1,   // `accent_soft` face, `accent` text
  Solid = 2,    // `accent` face, `on_accent` text
  Success = 3,  // a faint `success` face and a dot before the text
  Danger = 4,   // a faint `danger` face
  Outline = 5,  // a `border` stroke, no face
};

// The larger of 20 and the text's width (11-point "ui-semibold") + 14, plus
// 11 for Success; not rounded.
float badge_width(const ui::Painter& painter, BadgeKind kind, std::string_view text);
// A 20-high pill from `x`, centred on `centre_y`; returns its rect.
ui::Rect badge(const ui::Painter& painter, const theme::Palette& palette, BadgeKind kind,
               std::string_view text, float x, float centre_y);
// The same, also recorded in the widget registry under the Ui's id combined
// with ("badge", text).
ui::Rect badge(ui::Ui& ui, const theme::Palette& palette, BadgeKind kind, std::string_view text,
               float x, float centre_y);

// The larger of 20 and the text's width (11-point "ui-medium") + 10, rounded.
float keycap_width(const ui::Painter& painter, std::string_view text);
// A key cap from `x`, centred on `centre_y`, showing `text` (a name of
// ui::keycap or ui::modifier_keycaps); returns its rect.
ui::Rect keycap(const ui::Painter& painter, const theme::Palette& palette, std::string_view text,
                float x, float centre_y);
// The same, also recorded under the Ui's id combined with ("keycap", text).
ui::Rect keycap(ui::Ui& ui, const theme::Palette& palette, std::string_view text, float x,
                float centre_y);
// A key cap's text laid out once, for surfaces that keep it between frames,
// and the cap's width and painting from it.
text::GalleyRef keycap_text(const ui::Painter& painter, const theme::Palette& palette, std::string_view text);
float keycap_width(const text::Galley& text);
ui::Rect keycap(const ui::Painter& painter, const theme::Palette& palette, const text::Galley& text, float x,
                float centre_y);
ui::Rect keycap(ui::Ui& ui, const theme::Palette& palette, const text::Galley& text, float x, float centre_y);

// --- the navigation row -------------------------------------------------------------

struct DisclosureRow {
  std::string label{};
  Icon icon = nullptr;                   // none when null
  std::optional<Colour> icon_colour{};   // `accent` when absent
  float indent = 0;                      // points, for nested rows
  bool selected = false;
  std::optional<bool> disclosure{};      // absent: none; false: collapsed; true: expanded
  std::optional<std::string> detail{};   // right-aligned, 12 point
  std::optional<std::string> count{};    // right-aligned, 11 point
};

// A 32-high row over the Ui's available width at its layout cursor, under
// the Ui's id combined with ("disclosure-row", label); rows of equal labels
// need Uis of their own. Selecting and expanding on click are the caller's.
ui::Response disclosure_row(ui::Ui& ui, const theme::Palette& palette, const DisclosureRow& row);

// --- floating areas and the backdrop ------------------------------------------------------

// A toolkit window of its own, fixed over `rect`, that lies above every
// window shown before it in the frame and below those shown after it: a
// scrim shown before its sheet dims everything but the sheet. Widgets in it
// go through ui(); the pointer reaches only the topmost area under it (from
// the frame before). Opened by the constructor; closed by close() or the
// destructor, which must run before the parent's window is ended.
class Area {
 public:
  // `id` is the area's own kebab-case id ("share-scrim"), not combined with
  // the parent's.
  Area(const ui::Ui& parent, std::string_view id, const ui::Rect& rect);
  ~Area();
  Area(const Area&) = delete;
  Area& operator=(const Area&) = delete;

  ui::Ui& ui() { return ui_; }
  const ui::Rect& rect() const { return rect_; }
  void close();

 private:
  ui::Rect rect_;
  ui::Painter painter_;
  ui::Ui ui_;
  bool open_ = true;
};

// Fills `area` with `scrim` as one clickable region the size of `content`
// (the area's id), sets `clicked` when it was clicked this frame (it never
// clears it), closes the area and returns the region's response. Closing
// the sheet, on a click or on Escape, is the caller's.
ui::Response modal_backdrop(Area& area, const ui::Rect& content, const theme::Palette& palette,
                            bool& clicked);

}  // namespace tolvane::widgets
