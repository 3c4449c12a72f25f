/*
 * Runs the first-run pages frame by frame: the caller calls show(), and step decides whether
 * welcome() or theme_page() draws between the shared step indicator and the Continue button.
 * Translation, theme and scheme choices are queued as actions and look selected only once the
 * settings carry them, while the text-size slider writes the settings directly. The psalm text on
 * the look cards comes from load_preview(), run on a detached worker whose future show() polls, or
 * on the constructing thread. A change of page is drawn on the next frame, so both directions ask
 * for a repaint.
 */
#include "app/onboarding/walkthrough.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <thread>

#include <fmt/format.h>

#include "app/onboarding/onboarding.h"
#include "app/pages/elide.h"
#include "app/pages/text.h"
#include "app/ui/runs.h"
#include "app/ui/shadow.h"
#include "app/ui/widgets/buttons.h"
#include "app/ui/widgets/fields.h"
#include "app/ui/widgets/scroll.h"
#include "app/ui/widgets/toggles.h"
#include "core/scripture/bundled.h"
#include "core/spawn.h"
#include "core/scripture/format.h"
#include "core/unicode.h"

namespace tolvane::onboarding {

namespace {

float rnd(float x) { return std::round(x); }

void left_centred(const ui::Painter& painter, std::string_view text, const text::FontId& font, Colour colour, float x,
                  float centre_y) {
  pages::centred_line(painter, text, font, colour, false, x, centre_y);
}

// Scans the events of this frame for a press, so releasing the key does not count.
bool escape_pressed(const ui::Input& input) {
  for (const auto& e : input.events())
    if (e.kind == ui::EventKind::Key && e.pressed && e.key == ui::Key::Escape) return true;
  return false;
}

}  // namespace

float baseline_text(const ui::Painter& painter, std::string_view text, const text::FontId& font, Colour colour,
                    float x, float baseline, float tracking) {
  if (text.empty()) return 0;
  const auto g = widgets::line(painter, text, font, colour, tracking);
  if (g->empty()) return 0;
  // The galley is shifted left by its own rect's start, so the text begins exactly at x, and up by
  // its first baseline, so callers can place text of different sizes on one line.
  painter.galley({x - g->rect.min.x, baseline - pages::first_baseline(*g)}, *g, colour);
  return g->width();
}

// --- the preview --------------------------------------------------------------------

Preview load_preview() {
  Preview out;
  auto bytes = bundled::translation_bytes("bsb");
  if (!bytes) return out;
  // The whole translation is decoded to reach four verses. Missing bytes or a failed decode return
  // the empty preview, which the cards draw without text.
  auto t = format::decode(*bytes);
  if (!t) return out;
  bool first = true;
  for (std::uint8_t n = 1; n <= 4; ++n) {
    // Book ids count from zero, so 18 is Psalms, the nineteenth book. A verse that is not found is
    // skipped and the others still join up.
    auto v = t->find(books::VerseRef{books::BookId{18}, 23, n});
    if (!v) continue;
    const std::string plain = v->plain_text();
    std::string piece = plain;
    if (n == 1) {
      // Only the first heading mark of verse 1 is considered. If its range proves unusable the
      // heading stays empty, and card_preview() then starts the verse text higher.
      for (const auto& m : v->marks)
        if (m.kind == model::MarkKind::Heading) {
          const std::string_view pool = t->extra;
          // The start is checked first so that the unsigned subtraction cannot wrap. With a pool
          // of 100 bytes, start 90 and length 20 fail, as 20 is more than the 10 left. Both ends
          // must also fall between UTF-8 characters before substr cuts there.
          if (m.payload.start <= pool.size() && m.payload.len <= pool.size() - m.payload.start &&
              unicode::is_char_boundary(pool, m.payload.start) &&
              unicode::is_char_boundary(pool, m.payload.start + m.payload.len))
            out.heading = std::string(unicode::trim(pool.substr(m.payload.start, m.payload.len)));
          break;
        }
      // The first layout mark past offset 0 splits the verse into two lines, with the spaces
      // around the cut replaced by a newline and one space: "ab; cd" cut at 4 becomes "ab;", then
      // " cd". An offset at or past the end, or inside a character, leaves the verse whole.
      for (const auto& m : v->marks)
        if (model::is_layout(m.kind) && m.offset != 0) {
          if (m.offset < plain.size() && unicode::is_char_boundary(plain, m.offset))
            piece = std::string(unicode::trim_end(std::string_view(plain).substr(0, m.offset))) + "\n " +
                    std::string(unicode::trim_start(std::string_view(plain).substr(m.offset)));
          break;
        }
    }
    // The flag is cleared only by a verse that was found, so a missing verse 1 leaves no leading
    // space.
    if (!first) out.text += ' ';
    out.text += piece;
    first = false;
  }
  return out;
}

// --- the translation list --------------------------------------------------------------

std::vector<Row> translation_rows(std::span<const library::SharedEntry> entries, std::string_view filter) {
  std::vector<Row> rows;
  for (const auto& e : entries) {
    // Online sources are left out, so the list offers only entries held locally.
    if (e->source.is_online()) continue;
    const std::string& lang = e->meta.language;
    // Tags such as "en", "eng" and "en-GB" all become the label "English". The sort below and the
    // row text in welcome() compare against that exact word.
    const bool english = lang.size() >= 2 && lang.starts_with("en");
    rows.push_back({e->meta.abbrev, e->meta.name, english ? "English" : lang, e->meta.id});
  }
  // Stable, so rows that agree in group and lower-cased abbreviation keep the library's order. The
  // flags mean "not English": when they differ, the row whose flag is false goes first.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    const bool ae = a.language != "English", be = b.language != "English";
    if (ae != be) return !ae;
    return unicode::to_lower(a.abbrev) < unicode::to_lower(b.abbrev);
  });
  // The filter is lower-cased but not trimmed, so a trailing space has to match too. Filtering
  // after the sort keeps the order.
  const std::string f = unicode::to_lower(filter);
  if (f.empty()) return rows;
  std::vector<Row> kept;
  for (auto& r : rows)
    if (unicode::to_lower(r.abbrev).find(f) != std::string::npos || unicode::to_lower(r.name).find(f) != std::string::npos ||
        unicode::to_lower(r.language).find(f) != std::string::npos)
      kept.push_back(std::move(r));
  return kept;
}

float first_offset(std::span<const Row> rows, std::string_view current) {
  std::size_t index = 0;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].id == current) {
      index = i;
      break;
    }
  // Row 7 gives 40 * 7 - 80 = 200, while rows 0 to 2 give 0 instead of a negative offset. An id
  // that is not listed leaves index at 0 and so also gives 0. The upper limit is left to the
  // caller, which knows the list's height.
  return std::max(ROW_HEIGHT * static_cast<float>(index) - 80, 0.0f);
}

// --- the walkthrough ---------------------------------------------------------------------

Onboarding::Onboarding() : Onboarding(std::getenv("TOLVANE_OFFSCREEN") != nullptr) {}

// Construction leaves either preview or receiver set, and show() later turns the second into the
// first.
Onboarding::Onboarding(bool load_now) {
  if (load_now) {
    preview = load_preview();
    return;
  }
  std::promise<Preview> promise;
  std::future<Preview> future = promise.get_future();
  // The closure owns the promise and does not capture this, so the detached thread may finish
  // after this object is gone. It must be mutable because set_value changes the promise.
  auto thread = spawn("", [p = std::move(promise)]() mutable { p.set_value(load_preview()); });
  if (thread) {
    thread->detach();
    receiver = std::move(future);
  } else {
    // Without a thread the preview is loaded here, as for an offscreen run.
    preview = load_preview();
  }
}

bool Onboarding::show(ui::Ui& ui, const ui::Rect& area, std::optional<bool> system_dark,
                      const library::Library& library, app::Settings& settings,
                      std::vector<actions::Action>& actions) {
  if (step >= 2) return true;
  if (receiver) {
    // A zero wait polls without holding up the frame. get() may be called only once and leaves the
    // future invalid, so receiver is reset at once; otherwise the next frame would wait on a
    // future with no state.
    if (receiver->wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
      preview = receiver->get();
      receiver.reset();
    } else {
      // The worker's text shows on a frame soon after it is ready.
      ui.interaction().request_repaint_after(0.05);
    }
  }
  const theme::Palette& p = palette(system_dark);
  const ui::Painter& painter = ui.painter();
  const float L = area.min.x, R = area.max.x, T = area.min.y, B = area.max.y, cx = (L + R) / 2;
  painter.rect_filled(area, 0, p.paper);

  // The step indicator.
  {
    // The fixed widths of the loop below: three circles with their gaps (3 * 28), two gaps after
    // labels (2 * 10) and two connectors with their gaps (2 * 42) make 84 + 20 + 84 = 188. The gap
    // after the last label is not counted. Changing a step's spacing means changing this sum, or
    // the row is no longer centred.
    float total = 188;
    for (std::uint32_t i = 0; i < 3; ++i)
      total += pages::text_width(painter, STEP_LABELS[i],
                                 i == step ? text::FontId{"ui-semibold", 12} : text::FontId{"ui-medium", 12});
    float x = cx - total / 2;
    for (std::uint32_t i = 0; i < 3; ++i) {
      const ui::Vec2 c{x + 10, T + 26};
      painter.circle_filled(c, 10, i <= step ? p.accent : p.fill);
      // Finished steps get a check, the others their number counted from 1. The third step is only
      // ever drawn as upcoming, since show() returns before drawing once step is 2.
      if (i < step) {
        icons::check(painter, {{c.x - 5, c.y - 5}, {c.x + 5, c.y + 5}}, p.on_accent);
      } else {
        const std::string n = fmt::format("{}", i + 1);
        const float nw = pages::text_width(painter, n, {"ui-semibold", 11});
        baseline_text(painter, n, {"ui-semibold", 11}, i == step ? p.on_accent : p.ink_3, c.x - nw / 2, T + 30.0f);
      }
      const bool current = i == step;
      const text::FontId font = current ? text::FontId{"ui-semibold", 12} : text::FontId{"ui-medium", 12};
      // The width that was painted moves x on, so the label must use the font it was measured with
      // above.
      const float lw = baseline_text(painter, STEP_LABELS[i], font, current ? p.ink : p.ink_3, x + 28, T + 30.37f);
      ui.record(ui::Id("onboarding-step", i), {{x, T + 16}, {x + 28 + lw, T + 36}},
                {ui::Role::Label, STEP_LABELS[i], true, current});
      x += 28 + lw + 10;
      if (i < 2) {
        painter.rect_filled({{x, T + 25.5f}, {x + 32, T + 26.5f}}, 0, p.separator);
        x += 42;
      }
    }
  }
  painter.line_segment({L, B - 72 + 0.5f}, {R, B - 72 + 0.5f}, 1, p.separator);

  bool enter = false;
  for (const auto& e : ui.input().events())
    if (e.kind == ui::EventKind::Key && e.pressed && (e.key == ui::Key::Enter)) enter = true;

  if (step == 0) {
    welcome(ui, area, p, library, settings, actions);
  } else if (theme_page(ui, area, p, settings, actions)) {
    // theme_page() has just set step to 0. An Enter pressed in the same frame would otherwise
    // count as Continue on the first page and lead straight back.
    enter = false;
  }

  const float w = widgets::primary_button_width(ui, "Continue", true);
  const bool clicked =
      widgets::primary_button(ui, p, {{R - 32 - w, B - 52}, {R - 32, B - 20}}, "Continue", icons::arrow_right,
                              ui::Id("continue"))
          .clicked;
  if (clicked || enter) {
    if (step == 0) {
      // The new page shows in the next frame, which nothing else asks for.
      step = 1;
      ui.interaction().request_repaint();
      return false;
    }
    // Completion is told by the return value alone; step stays at 1, so another call would draw
    // the theme page again.
    if (step == 1) return true;
  }
  return false;
}

void Onboarding::welcome(ui::Ui& ui, const ui::Rect& area, const theme::Palette& p, const library::Library& library,
                         const app::Settings& settings, std::vector<actions::Action>& actions) {
  const ui::Painter& painter = ui.painter();
  const float L = area.min.x, T = area.min.y, B = area.max.y, cx = area.center().x;
  app_icon(painter, {{cx - 32, T + 68}, {cx + 32, T + 132}});
  centered(painter, "Welcome to Tolvane", {"serif-display", 40}, p.ink, cx, T + 144, 48, -0.015f);
  centered(painter, "Just the Bible \u2014 fast, beautifully typeset, and kept on this computer.",
           {std::string(text::PROPORTIONAL), 15}, p.ink_2, cx, T + 204, 24, 0);

  // A column 832 wide around the centre, ending at B - 72, where show() draws the line above the
  // buttons.
  const ui::Rect P{{cx - 416, T + 252}, {cx + 416, B - 72}};
  baseline_text(painter, "Choose a translation to start with", {"ui-semibold", 13}, p.ink, P.min.x, P.min.y + 20.73f);
  widgets::text_field(ui, p, {{P.max.x - 260, P.min.y}, {P.max.x, P.min.y + 32}}, filter, "Filter (e.g. NASB, LSB)",
                      icons::search, false, false, ui::Id("translation-filter"));

  const ui::Rect box{{P.min.x, P.min.y + 48}, {P.max.x, P.max.y - 16}};
  painter.rect_filled(box, 12, p.surface);
  widgets::stroke_outside(painter, box, 12, 0.5f, p.border);

  const auto rows = translation_rows(library.entries(), filter);
  const ui::Rect list{{box.min.x, box.min.y + 4}, {box.max.x, box.max.y - 4}};
  std::optional<std::string> chosen;
  {
    widgets::ScrollArea scroll(ui, list, ui::Id("onboarding-list"), list_scroll, false);
    // Done once per walkthrough: after that the offset belongs to the user, and neither a new
    // filter nor coming back from the theme page moves the list to the current translation.
    if (!scrolled) {
      // As far as the list can scroll: a short list stays at the top.
      scrolled = true;
      const float most = std::max(0.0f, ROW_HEIGHT * static_cast<float>(rows.size()) - list.height());
      // With 20 rows in a list 300 high the most is 800 - 300 = 500, so a current row 18, which
      // asks for 640, is shown at 500.
      scroll.set_offset_y(std::min(first_offset(rows, settings.translation), most));
    }
    const float top = scroll.ui().cursor().y;
    const float offset = scroll.offset().y;
    // At least one row's height is kept, so the "No matches" line has room when the filter leaves
    // nothing.
    const std::size_t count = std::max<std::size_t>(rows.size(), 1);
    // Only rows near the visible part are laid out. At offset 100 and height 300, first is
    // floor(2.5) = 2 and last is ceil(10) + 1 = 11, so rows 2 to 10 are drawn, one of them spare.
    const auto first = static_cast<std::size_t>(std::max(0.0f, std::floor(offset / ROW_HEIGHT)));
    const auto last = std::min(count, static_cast<std::size_t>(std::ceil((offset + list.height()) / ROW_HEIGHT)) + 1);
    if (rows.empty()) {
      const ui::Rect r{{list.min.x, top}, {list.max.x, top + ROW_HEIGHT}};
      const float w = pages::text_width(painter, "No matches", {"ui", 13});
      left_centred(painter, "No matches", {"ui", 13}, p.ink_3, r.center().x - w / 2, r.center().y);
      ui.record(ui::Id("onboarding-empty"), r, {ui::Role::Label, "No matches"});
    }
    // The second bound matters for an empty list, where count is 1 although there is no row to
    // read.
    for (std::size_t i = first; i < last && i < rows.size(); ++i) {
      const Row& row = rows[i];
      const float y = top + ROW_HEIGHT * static_cast<float>(i);
      const ui::Rect r{{list.min.x, y}, {list.max.x, y + ROW_HEIGHT}};
      const bool selected = row.id == settings.translation;
      // The id comes from the translation and not from the row's index, so it stays with the same
      // translation when the filter moves rows.
      const ui::Response resp =
          scroll.ui().interact(ui::Id("onboarding-row", row.id), r, ui::Sense::Click, {ui::Role::Row, row.abbrev, true, selected});
      const ui::Rect shape{{r.min.x + 4, r.min.y}, {r.max.x - 4, r.max.y}};
      if (selected)
        painter.rect_filled(shape, 8, p.accent_soft);
      else if (resp.hovered)
        painter.rect_filled(shape, 8, p.fill);
      const float cy = r.center().y;
      const text::FontId abbrev_font{"ui-bold", 12};
      left_centred(painter, row.abbrev, abbrev_font, selected ? p.accent : p.ink, r.min.x + 16, cy);
      // Names line up at 88 unless the abbreviation is too wide: one 50 wide ends at 78 with its
      // gap and keeps 88, one 80 wide pushes the name to 108.
      const float x = std::max(r.min.x + 88, r.min.x + 16 + pages::text_width(painter, row.abbrev, abbrev_font) + 12);
      const std::string second = row.language == "English" ? row.name : fmt::format("{} \u00b7 {}", row.name, row.language);
      // The 48 kept free on the right holds the mark, whose circle is centred 24 from the edge and
      // reaches 33 from it.
      left_centred(painter, pages::elide(painter, second, {"ui", 13}, r.max.x - 48 - x), {"ui", 13}, p.ink, x, cy);
      const ui::Vec2 mark{r.max.x - 24, cy};
      if (selected) {
        painter.circle_filled(mark, 9, p.accent);
        icons::check(painter, {{mark.x - 5, mark.y - 5}, {mark.x + 5, mark.y + 5}}, p.on_accent);
      } else {
        painter.circle_stroke(mark, 8.5f, 1, p.border);
      }
      if (resp.clicked) chosen = row.id;
    }
    // The full height is reported although only some rows were drawn, so the scroll range covers
    // the whole list.
    scroll.end(ui::Vec2{list.width(), ROW_HEIGHT * static_cast<float>(count)}, &p);
  }
  if (chosen) actions.push_back(actions::Action::SetTranslation{*chosen});

  {
    icons::WeightScope weight(1.75f);
    icons::download(painter, {{L + 32, B - 44}, {L + 48, B - 28}}, p.ink_2);
  }
  left_centred(painter,
               "Have a licensed translation (NASB, ESV, NLT\u2026)? You can import a copy you own later in Settings.",
               {"ui", 12}, p.ink_2, L + 56, B - 36);
}

namespace {

struct Card {
  std::string_view label;
  bool dark;
  std::uint8_t theme;
};
// A look is the pair of dark and theme: Light and Dark share theme 0 and differ only in dark.
constexpr Card CARDS[] = {{"Light", false, 0}, {"Paper", false, 1}, {"Dark", true, 0}};

// Scales the text with the chosen size, taking 20 as 1: at 30 the scale is 1.5, the verse font
// rounds from 22.5 to 23 and the line pitch is 36 + 2 = 38. The card keeps its size, so larger
// text shows fewer lines.
void card_preview(const ui::Painter& painter, const ui::Rect& C, const theme::Palette& cp, const Preview& preview,
                  float size) {
  const float s = size / 20;
  float y0 = C.min.y + 38;
  if (!preview.heading.empty()) {
    // With infinite widths the heading is not wrapped; one that is too long runs on past the
    // card's edge, where the caller's clip ends it.
    const auto lines = widgets::flow_indented(painter, preview.heading, {"serif", rnd(17 * s)}, 1, rnd(13 * s),
                                              std::numeric_limits<float>::infinity(),
                                              std::numeric_limits<float>::infinity());
    const float base = C.min.y + 38 + rnd(28 * s) / 2 + 0.4345f * rnd(17 * s);
    if (!lines.empty()) widgets::paint_runs(painter, lines.front(), cp.ink, C.min.x + 24, base);
    y0 = C.min.y + 38 + rnd(28 * s) + 6;
    if (!widgets::split_words(preview.heading).empty()) y0 += 0.4345f * (rnd(17 * s) - rnd(13 * s));
  }
  const float pitch = rnd(24 * s) + 2;
  // The 2 added back is the gap that the last line does not need. At size 20 without a heading,
  // (264 - 38 + 2) / 26 is 8.77, so 8 lines fit. At least one line is asked for, however large the
  // text.
  const auto max_lines = static_cast<std::size_t>(std::max(1.0f, std::floor((C.min.y + 264 - y0 + 2) / pitch)));
  // The width of 196 is the card's 244 less a margin of 24 on both sides.
  const auto lines =
      widgets::flow_indented(painter, preview.text, {"serif", rnd(15 * s)}, max_lines, rnd(11 * s), 196, 196);
  for (std::size_t j = 0; j < lines.size(); ++j) {
    const float base = y0 + static_cast<float>(j) * pitch + rnd(20 * s) / 2 + 0.4345f * rnd(15 * s);
    widgets::paint_runs(painter, lines[j], cp.ink, C.min.x + 24, base);
  }
}

}  // namespace

bool Onboarding::theme_page(ui::Ui& ui, const ui::Rect& area, const theme::Palette& p, app::Settings& settings,
                            std::vector<actions::Action>& actions) {
  const ui::Painter& painter = ui.painter();
  const float L = area.min.x, T = area.min.y, B = area.max.y, cx = area.center().x;
  const ui::Id page = ui::Id("onboarding-theme");
  centered(painter, "How should it read?", {"serif-display", 32}, p.ink, cx, T + 76, 40, -0.015f);
  centered(painter, "You can switch any time with Ctrl+Shift+L.", {std::string(text::PROPORTIONAL), 15}, p.ink_2, cx,
           T + 122, 24, 0);

  for (std::size_t i = 0; i < 3; ++i) {
    const Card& card = CARDS[i];
    // Three cards of 244 with gaps of 24 are 780 wide, hence the start 390 left of the centre and
    // the step of 268.
    const ui::Rect C = ui::Rect::from_min_size({cx - 390 + 268.0f * static_cast<float>(i), T + 170}, {244, 288});
    // Reaches 30 below the card, so the radio button and label under it are clickable too.
    const ui::Rect hit{C.min, {C.max.x, C.min.y + 318}};
    // Both parts must match. Dark with theme 1, for example, selects none of the cards.
    const bool selected = settings.dark == card.dark && settings.theme == card.theme;
    const ui::Response r =
        ui.interact(page.with("theme").with(i), hit, ui::Sense::Click, {ui::Role::Radio, card.label, true, selected});
    if (selected) {
      // Painted from the outside in: the card's own paper later covers the middle, leaving 2 of
      // accent and 4 of focus colour around it. The radii grow with the rectangles, 14 to 16 and
      // 20, so the corners stay parallel.
      painter.rect_filled(C.expand(6), 20, p.focus);
      painter.rect_filled(C.expand(2), 16, p.accent);
    } else {
      theme::Shadow sh;
      sh.drop_offset_y = 4;
      sh.drop_blur = 16;
      sh.drop_colour = {0, 0, 0, 15};
      ui::paint_shadow(painter, C.expand(0), 14, sh);
      painter.rect_filled(C.expand(0.5f), 15, r.hovered ? p.ink_3 : p.border);
    }
    const theme::Palette& cp = theme::palette(card.dark, card.theme);
    painter.rect_filled(C, 14, cp.paper);
    {
      ui::ClipScope clip(painter, C);
      baseline_text(painter, "PSALM 23", {"ui-semibold", 9}, cp.accent, C.min.x + 24, C.min.y + 33.27f, 0.12f);
      // Until the worker has delivered, the card shows only its label.
      if (preview) card_preview(painter, C, cp, *preview, settings.typo.size);
    }
    const text::FontId font = selected ? text::FontId{"ui-semibold", 13} : text::FontId{"ui-medium", 13};
    const float gw = pages::text_width(painter, card.label, font) + 24;
    const float gl = C.center().x - gw / 2;
    widgets::radio(painter, p, selected, r.hovered, gl + 8, C.min.y + 310);
    baseline_text(painter, card.label, font, selected ? p.accent : p.ink, gl + 24, C.min.y + 314.73f);
    if (r.clicked) {
      actions.push_back(actions::Action::SetTheme{card.theme});
      // Scheme 2 is dark and 1 is light. Since 0 follows the system, picking a card also ends
      // following it.
      actions.push_back(actions::Action::SetScheme{static_cast<std::uint8_t>(card.dark ? 2 : 1)});
    }
  }

  // The text-size row, one centred group.
  {
    const float y = T + 520;
    // Rounded first because the format alone sends an exact half to the even number: 16.5 would
    // read 16 and not 17.
    const std::string pt = fmt::format("{:.0f} pt", std::round(settings.typo.size));
    const float w_label = pages::text_width(painter, "Text size", {"ui-semibold", 13});
    const float w_small = pages::text_width(painter, "A", {"serif", 14});
    const float w_big = pages::text_width(painter, "A", {"serif", 22});
    const float w_check = 16 + 8 + pages::text_width(painter, "Match system appearance", {"ui", 13});
    // Adds up the steps that x takes below, in the same order; a width changed in one place must
    // change in the other for the group to stay centred.
    const float total = w_label + 16 + w_small + 12 + 280 + 12 + w_big + 16 + 60 + 1 + 17 + w_check;
    float x = cx - total / 2;
    baseline_text(painter, "Text size", {"ui-semibold", 13}, p.ink, x, y + 16.73f);
    x += w_label + 16;
    baseline_text(painter, "A", {"serif", 14}, p.ink_2, x, y + 18.08f);
    x += w_small + 12;
    // The clamp is on a copy. A stored size of 40 puts the slider at 32 but is kept until the
    // slider reports a change.
    float size = std::clamp(settings.typo.size, 14.0f, 32.0f);
    if (widgets::slider(ui, p, {{x, y}, {x + 280, y + 24}}, page.with("size"), size, {14, 32}, 1, 0))
      settings.typo.size = size;
    x += 280 + 12;
    baseline_text(painter, "A", {"serif", 22}, p.ink_2, x, y + 21.56f);
    x += w_big + 16;
    baseline_text(painter, pt, {"ui-medium", 13}, p.ink_2, x, y + 16.73f);
    ui.record(page.with("size-label"), {{x, y}, {x + 60, y + 24}}, {ui::Role::Label, pt});
    x += 60;
    painter.rect_filled({{x, y + 2}, {x + 1, y + 22}}, 0, p.separator);
    x += 1 + 17;
    const bool follows = settings.scheme == 0;
    // Unticking keeps the look now in use by fixing the scheme to 2 when dark or 1 when light;
    // ticking sends 0.
    if (widgets::checkbox(ui, p, {{x, y + 4}, {x + 16, y + 20}}, follows, "Match system appearance").clicked)
      actions.push_back(
          actions::Action::SetScheme{static_cast<std::uint8_t>(follows ? (settings.dark ? 2 : 1) : 0)});
  }

  // Back, by the button or Escape.
  const bool esc = escape_pressed(ui.input());
  const float bw = widgets::secondary_button_width(ui, "Back");
  const bool back = widgets::plain_button(ui, p, {{L + 32, B - 52}, {L + 32 + bw, B - 20}}, "Back", ui::Id("back")).clicked;
  if (back || esc) {
    step = 0;
    ui.interaction().request_repaint();
    return true;
  }
  return false;
}

}  // namespace tolvane::onboarding
