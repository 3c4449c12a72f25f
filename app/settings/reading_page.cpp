// The Reading page: a live preview of John 1:1–2 and the text and layout
// controls.

#include <cmath>

#include <fmt/format.h>

#include "app/settings/page_parts.h"
#include "app/ui/widgets/fields.h"
#include "app/ui/widgets/segmented.h"
#include "app/ui/widgets/toggles.h"

namespace tolvane::settings_ui {
namespace {

// Whole points, with halves going away from zero. At a text size of 18 the verse number is 0.55 ×
// 18 = 9.9, so 10 points.
float round_pt(float v) { return std::round(v); }

// Lays out the sample text before it allocates the card, because the card's height depends on how
// the text wraps.
void preview_card(ui::Ui& ui, const theme::Palette& p, PageInputs& in) {
  const app::Typography& typo = in.settings->typo;
  // Either text stays empty when the translation doesn't load or lacks the verse; the card is
  // still drawn.
  std::string a, b;
  if (auto t = in.library->load(in.settings->translation)) {
    const books::BookId john{42};
    if (auto v = (*t)->find(books::VerseRef{john, 1, 1})) a = v->plain_text();
    if (auto v = (*t)->find(books::VerseRef{john, 1, 2})) b = v->plain_text();
  }
  const float width = ui.available_width();
  text::LayoutJob job;
  // The no-break space keeps the number on the same line as the first word.
  if (typo.verse_numbers)
    job.append("1\u00a0", 0, format({"ui-semibold", round_pt(0.55f * typo.size)}, p.verse));
  job.append(fmt::format("{} {}", a, b), 0,
             format({"serif", typo.size}, p.ink, round_pt(typo.size * typo.line_height)));
  // The measure is a multiple of the text size: size 18 and measure 32 ask for 576 points. The
  // card's width less 24 on each side is the upper limit.
  job.wrap.max_width = std::min(typo.size * typo.measure, width - 48);
  // Keeps the card from growing without end at large sizes or narrow measures.
  job.wrap.max_rows = 4;
  job.justify = typo.justify;
  auto g = ui.painter().fonts().layout_shared(std::move(job));

  // The 60 is the 40 points above the text, where the heading sits, and 20 below it.
  const ui::Rect c = ui.allocate({width, g->height() + 60});
  ui.painter().rect_filled(c, 12, p.paper);
  widgets::stroke_outside(ui.painter(), c, 12, 0.5f, p.border);
  text::LayoutJob lj;
  lj.append("JOHN 1", 0, format({"ui-semibold", 11}, p.accent, std::nullopt, 1.32f));
  const auto label = ui.painter().fonts().layout_shared(std::move(lj));
  // Half the label's height comes off so that its middle lies 24 points below the card's top.
  ui.painter().galley({c.min.x + 24, c.min.y + 24 - label->height() / 2}, *label, p.accent);
  ui.painter().galley({c.min.x + 24, c.min.y + 40}, *g, p.ink);
  ui.record(ui.id().with("preview"), c, {ui::Role::Label, "JOHN 1"});

  ui.add_space(8);
  const ui::Rect hint = ui.allocate({width, 16});
  text_left(ui.painter(), "Preview updates as you change settings.", UI_12, p.ink_3, hint.min.x + 8, hint.center().y);
}

}  // namespace

// The controls write straight into the settings, with no actions. The preview is drawn before
// them, so a change shows in it from the next call on.
void SettingsUi::reading(ui::Ui& ui, const theme::Palette& p, PageInputs& in) {
  app::Typography& typo = in.settings->typo;
  const ui::Id id = ui.id();
  preview_card(ui, p, in);

  ui.add_space(24);
  section_header(ui, p.ink, "Text");
  {
    const Card c = card(ui, p, {44, 44, 44, 44});
    const float R = c.rect.max.x - 16;
    // Font.
    row_label(ui.painter(), p, c.rows[0], "Font");
    const float cy0 = c.rows[0].center().y;
    const ui::Response font =
        widgets::select_field(ui, p, {{R - 220, cy0 - 16}, {R, cy0 + 16}}, "Literata", nullptr, id.with("font"));
    menu::popup(ui, font, p).show(ui, [](menu::Menu& m) { font_menu(m); });

    // Size.
    row_label(ui.painter(), p, c.rows[1], "Size");
    float cy = c.rows[1].center().y;
    text_right(ui.painter(), fmt::format("{:.0f} pt", typo.size), MEDIUM_13, p.ink_2, R, cy);
    text_right(ui.painter(), "A", {"serif", 19}, p.ink_2, R - 56, cy);
    // Only this copy is clamped for the slider. A size outside 14 to 32 stays in the settings, and
    // in the text beside the slider, until the slider reports a change.
    float size = std::clamp(typo.size, 14.0f, 32.0f);
    // The slider is 200 points wide and ends 80 before the margin, which leaves room for the large
    // "A" and the value.
    const ui::Rect size_rect{{R - 80 - 200, cy - 12}, {R - 80, cy + 12}};
    if (widgets::slider(ui, p, size_rect, id.with("size"), size, {14, 32}, 1, 7)) typo.size = size;
    text_right(ui.painter(), "A", {"serif", 13}, p.ink_2, size_rect.min.x - 12, cy);

    // Line spacing.
    row_label(ui.painter(), p, c.rows[2], "Line spacing");
    cy = c.rows[2].center().y;
    // Rounds to two decimals first, because the shortest form of a float that is slightly off
    // would show a long tail of digits in place of 1.45.
    text_right(ui.painter(), shortest(std::round(typo.line_height * 100) / 100), MEDIUM_13, p.ink_2, R, cy);
    float lh = std::clamp(typo.line_height, 1.3f, 2.0f);
    if (widgets::slider(ui, p, {{R - 56 - 256, cy - 12}, {R - 56, cy + 12}}, id.with("line-spacing"), lh, {1.3f, 2.0f},
                        0.05f, 0))
      typo.line_height = lh;

    // Line length, shown in characters.
    row_label(ui.painter(), p, c.rows[3], "Line length");
    cy = c.rows[3].center().y;
    // The setting is kept in multiples of the text size and shown as characters, 2.0625 to each: a
    // measure of 32 shows as 66 ch, and choosing 66 stores 32 again.
    float chars = std::round(typo.measure * 2.0625f);
    text_right(ui.painter(), fmt::format("{:.0f} ch", chars), MEDIUM_13, p.ink_2, R, cy);
    // Clamped after the text is drawn, so a length outside the slider's range is still shown as it
    // is.
    chars = std::clamp(chars, 45.0f, 90.0f);
    if (widgets::slider(ui, p, {{R - 56 - 256, cy - 12}, {R - 56, cy + 12}}, id.with("line-length"), chars, {45, 90}, 1,
                        0))
      typo.measure = chars / 2.0625f;
  }

  ui.add_space(24);
  section_header(ui, p.ink, "Layout");
  {
    // One row for the verse mode and one for each switch below, with 48 points where a row has a
    // hint. A new switch needs its height here too, or the loop would index past the rows.
    const Card c = card(ui, p, {44, 48, 44, 48, 44, 48});
    const float R = c.rect.max.x - 16;
    row_label(ui.painter(), p, c.rows[0], "Verses");
    const std::string_view modes[] = {"Paragraphs", "Verse per line"};
    const std::size_t mode = typo.mode == app::ReadingMode::VersePerLine ? 1 : 0;
    // Empty unless a segment was chosen, so the mode is left alone otherwise.
    if (auto chosen = widgets::segmented_fit(ui, p, id.with("verses"), modes, mode, R, c.rows[0].center().y))
      typo.mode = *chosen == 1 ? app::ReadingMode::VersePerLine : app::ReadingMode::Paragraph;

    // The value points into the live settings, so the table is built anew on each call and must
    // not outlive it.
    struct Switch {
      std::string_view label;
      std::optional<std::string_view> hint;
      bool* value;
      std::string_view key;
    };
    // The table keeps only a view of this string, so it has to live as long as the table.
    const std::string red_hint = "Ctrl+R";
    const Switch switches[] = {
        {"Words of Christ in red", red_hint, &typo.red_letters, "red-letters"},
        {"Verse numbers", std::nullopt, &typo.verse_numbers, "verse-numbers"},
        {"Section headings", "Where the translation has them (BSB, WEB)", &typo.headings, "headings"},
        {"Justify text", std::nullopt, &typo.justify, "justify"},
        {"Continuous scrolling", "Scroll on into the next chapter", &in.settings->continuous_scroll, "continuous"},
    };
    // Row 0 holds the verse mode, so switch i goes in row i + 1.
    for (std::size_t i = 0; i < std::size(switches); ++i) {
      const ui::Rect& row = c.rows[i + 1];
      row_label(ui.painter(), p, row, switches[i].label, switches[i].hint);
      widgets::toggle(ui, p, id.with(switches[i].key), *switches[i].value, R, row.center().y);
    }
  }

  ui.add_space(24);
  const ui::Rect row = ui.allocate({ui.available_width(), 32});
  text_left(ui.painter(), "Literata and Inter are bundled under the SIL Open Font License.", UI_12, p.ink_3,
            row.min.x, row.center().y);
  const float w = widgets::secondary_button_width(ui, "Reset to Defaults");
  if (widgets::secondary_button(ui, p, {{row.max.x - w, row.min.y}, row.max}, "Reset to Defaults", id.with("reset"))
          .clicked) {
    // The reset replaces the whole typography, but focus has no control on this page and so is
    // carried over. Continuous scrolling lives outside the typography and keeps its value too.
    const bool focus = typo.focus;
    typo = app::Typography{};
    typo.focus = focus;
  }
}

}  // namespace tolvane::settings_ui
