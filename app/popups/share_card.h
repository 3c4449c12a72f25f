#pragma once
// The picture the share sheet saves: the selected verses in the reading
// serif on a rounded card of a shape and colour style, headed by the
// reference and signed with the translation's name and the program's mark.
// What is painted is what the file holds, pixel for pixel.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/model/settings.h"
#include "app/ui/painter.h"
#include "app/ui/text.h"
#include "app/ui/theme.h"
#include "core/scripture/books.h"
#include "core/scripture/model.h"

namespace tolvane::share_sheet {

struct CardColours {
  theme::Colour background, text, secondary, faint, reference, red;
};
CardColours card_colours(app::CardStyle style);
ui::Vec2 card_size(app::CardShape shape);

// The verse text laid out at the size that fits, kept between frames for
// one selection, translation and set of options.
struct FittedText {
  std::vector<books::VerseRef> selection;
  std::string translation;  // its id
  app::ShareOptions options;
  text::GalleyRef galley;
  float size = 21;
};

// The card's verse text: the verses' plain texts joined by spaces, with
// the words of Jesus (when `red`) as their own byte ranges.
struct CardText {
  std::string text;
  std::vector<std::pair<std::size_t, std::size_t>> red;
};
CardText card_text(const model::Translation& translation, std::span<const books::VerseRef> selection, bool red);

// Lays out (or takes from `cache`) the text for a card of `size`, trying 21,
// 20, … down to 12 points.
const FittedText& fit(text::Fonts& fonts, FittedText& cache, const model::Translation& translation,
                      std::span<const books::VerseRef> selection, const app::ShareOptions& options);

// Paints the card centred on `centre` (nothing but the rectangle without a
// translation); returns its rectangle.
ui::Rect paint_card(const ui::Painter& painter, ui::Vec2 centre, const app::ShareOptions& options,
                    std::span<const books::VerseRef> selection, const model::Translation* translation,
                    FittedText& cache);

}  // namespace tolvane::share_sheet
