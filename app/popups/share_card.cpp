/*
 * Paints the selected verses on a rounded card of fixed size, shrinking the text until it fits
 * between the reference line and the footer. `paint_card` leads the way: it takes size and colours
 * from the options, paints shadow, edge and background, then the reference, the text from `fit`
 * and the footer. `fit` gets its words from `card_text` and keeps the finished layout in the
 * caller's cache, so frames with the same input don't lay the verses out again. The distances in
 * `fit` and `paint_card` describe the same card and have to change together.
 */
#include "app/popups/share_card.h"

#include <cmath>

#include "app/pages/text.h"
#include "app/popups/panel.h"
#include "app/ui/icons.h"
#include "app/ui/runs.h"
#include "app/ui/shadow.h"
#include "app/ui/widgets/buttons.h"
#include "core/scripture/reference.h"
#include "core/unicode.h"

namespace tolvane::share_sheet {
namespace {

// `cut_card` in share_sheet.cpp masks the saved picture's corners with its own 16, so the two
// radii must stay equal.
constexpr float RADIUS = 16;

// Only the wide card, 205 high, falls under 260 and gets the narrower margin.
float margin(app::CardShape shape) { return card_size(shape).y < 260 ? 24.0f : 32.0f; }

// Size 21 gives 32; size 12 gives 18.29, rounded to 18.
float line_height(float s) { return std::round(s * 32 / 21); }

// Changes ASCII letters only; the bytes of multi-byte UTF-8 characters pass through untouched.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

text::LayoutJob text_job(const CardText& t, float s, float wrap, const CardColours& colours) {
  text::LayoutJob job;
  panel::append_red_letters(job, t.text, t.red,
                            {{"serif-heading", s}, 0, line_height(s), colours.text, text::Align::Max}, colours.red);
  job.wrap.max_width = wrap;
  return job;
}

}  // namespace

CardColours card_colours(app::CardStyle style) {
  auto from = [](const theme::Palette& p) {
    return CardColours{p.paper, p.ink, p.ink_2, p.ink_3, p.accent, p.rubric};
  };
  switch (style) {
    case app::CardStyle::Paper: return from(theme::palette(false, 0));
    case app::CardStyle::Sepia: return from(theme::palette(false, 1));
    case app::CardStyle::Night: return from(theme::palette(true, 0));
    case app::CardStyle::Ink: {
      const theme::Palette& p = theme::palette(false, 0);
      return {p.accent, {255, 255, 255, 255}, {200, 200, 200, 200}, {160, 160, 160, 160}, {255, 255, 255, 255},
              {0xFF, 0xC4, 0xBA, 255}};
    }
  }
  return from(theme::palette(false, 1));
}

ui::Vec2 card_size(app::CardShape shape) {
  switch (shape) {
    case app::CardShape::Square: return {300, 300};
    case app::CardShape::Wide: return {328, 205};
    case app::CardShape::Portrait: break;
  }
  // Portrait ends here, as does a value outside the enum.
  return {300, 376};
}

CardText card_text(const model::Translation& translation, std::span<const books::VerseRef> selection, bool red) {
  CardText out;
  for (const auto& ref : selection) {
    auto v = translation.find(ref);
    if (!v) continue;
    if (!out.text.empty()) out.text += ' ';
    // The red ranges count from the start of their verse, so they are shifted by where it begins
    // in the joined text: after ten bytes and a space `base` is 11, and 2 to 5 becomes 13 to 16.
    const std::size_t base = out.text.size();
    const std::string plain = v->plain_text();
    out.text += plain;
    if (red)
      for (const auto& [a, b] : panel::red_letter_ranges(*v, plain)) out.red.emplace_back(base + a, base + b);
  }
  return out;
}

const FittedText& fit(text::Fonts& fonts, FittedText& cache, const model::Translation& translation,
                      std::span<const books::VerseRef> selection, const app::ShareOptions& options) {
  // The colours are part of the layout, so a change of style has to miss the cache too.
  const bool same = cache.galley && cache.translation == translation.meta.id && cache.options == options &&
                    std::equal(cache.selection.begin(), cache.selection.end(), selection.begin(), selection.end());
  if (same) return cache;
  const ui::Vec2 size = card_size(options.shape);
  const float m = margin(options.shape);
  const float wrap = size.x - 2 * m;
  const float text_top = m + (options.reference ? 32.0f : 0.0f);
  const float footer_top = size.y - m - 16;
  // A square card with a reference has its footer at 300 - 32 - 16 = 252 and its text from 64,
  // which leaves 236 - 64 = 172.
  const float room = (footer_top - 16) - text_top;
  const CardText t = card_text(translation, selection, options.red_letters);
  const CardColours colours = card_colours(options.style);
  cache.selection.assign(selection.begin(), selection.end());
  cache.translation = translation.meta.id;
  cache.options = options;
  // The first size that fits is the largest; when none fits, the 12 point layout stays.
  for (float s = 21; s >= 12; s -= 1) {
    cache.galley = fonts.layout_shared(text_job(t, s, wrap, colours));
    cache.size = s;
    if (cache.galley->height() <= room) break;
  }
  return cache;
}

ui::Rect paint_card(const ui::Painter& p, ui::Vec2 centre, const app::ShareOptions& options,
                    std::span<const books::VerseRef> selection, const model::Translation* translation,
                    FittedText& cache) {
  const ui::Vec2 half = card_size(options.shape) * 0.5f;
  const ui::Rect card{centre - half, centre + half};
  if (translation == nullptr) return card;
  const CardColours colours = card_colours(options.style);
  ui::paint_shadow(p, card, RADIUS, theme::Shadow{{0, 0, 0, 0}, 0, 12, 32, {0, 0, 0, 46}});
  widgets::stroke_outside(p, card, RADIUS, 0.5f, {0, 0, 0, 26});
  p.rect_filled(card, RADIUS, colours.background);

  const float m = margin(options.shape);
  const float left = card.min.x + m, right = card.max.x - m, top = card.min.y + m;
  const float footer = card.max.y - m - 16;
  float text_top = top;
  if (options.reference && !selection.empty()) {
    const std::string ref = upper(reference::format_range(selection.front(), selection.back()));
    const text::GalleyRef g = widgets::line(p, ref, {"ui-semibold", 11}, colours.reference, 0.12f);
    const float baseline = top + 8 + 11 * 0.36376953125f;
    p.galley({left, baseline - pages::first_baseline(*g)}, *g, colours.reference);
    // The same 32 that `fit` takes from the room when the reference is on.
    text_top = top + 32;
  }
  const FittedText& fitted = fit(p.fonts(), cache, *translation, selection, options);
  const float s = fitted.size;
  // Shifts the text for its line height: 1.4 down at size 21, 0.2 up at size 12.
  p.galley({left, text_top + (line_height(s) - 1.2f * s) / 2 - 2}, *fitted.galley, colours.text);

  if (options.translation)
    pages::text(p, translation->meta.name, {"ui-medium", 11}, colours.secondary, false, left, footer, 16);
  const float mark = pages::text(p, "Tolvane", {"ui-semibold", 11}, colours.faint, true, right, footer, 16);
  icons::book(p, ui::Rect::from_min_size({right - mark - 4 - 12, footer + 2}, {12, 12}), colours.faint);
  return card;
}

}  // namespace tolvane::share_sheet
