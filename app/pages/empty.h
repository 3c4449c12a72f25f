#pragma once
// The empty-state block that pages, the sidebar and notices show when there
// is nothing to list or nothing can be shown: an icon in a tinted circle, a
// heading, a body, a row of buttons and keyboard tips, centred on one x.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/ui/icons.h"
#include "app/ui/interact.h"
#include "app/ui/painter.h"
#include "app/ui/text.h"
#include "app/ui/theme.h"
#include "app/ui/widgets/buttons.h"

namespace tolvane::pages {

enum class Tone : std::uint8_t { Accent = 0, Danger = 1, Neutral = 2 };

// A keyboard tip: the key caps of a chord and what it does.
struct Tip {
  std::vector<std::string> keycaps;
  std::string text;
};

struct Empty;

// An empty state laid out at one width.
struct HeadingBlock {
  struct TipLine {
    std::size_t first = 0, end = 0;  // the tips [first, end)
    float width = 0;
  };
  text::GalleyRef heading;
  text::GalleyRef body;
  std::vector<float> tip_widths;
  std::vector<TipLine> tip_lines;
  float height = 0;
};

HeadingBlock heading_block(const Empty& empty, const ui::Painter& painter, float width);

struct Empty {
  icons::Icon icon = nullptr;  // none when null
  std::string heading;         // at most two lines
  std::string body;
  std::vector<widgets::Button> buttons;  // one row
  std::vector<Tip> tips;
  float max_width = 360;  // the widest the body wraps
  Tone tone = Tone::Accent;

  // Paints the block from `top`, centred on `centre_x`, laid out at `width`;
  // the buttons' responses in order. Button ids are the Ui's id combined
  // with ("empty-button", index).
  std::vector<ui::Response> show(ui::Ui& ui, const theme::Palette& palette, float centre_x, float top,
                                 float width) const;
};

}  // namespace tolvane::pages
