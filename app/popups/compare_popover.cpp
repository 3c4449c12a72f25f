/*
 * Shows one verse in the library's translations on a card beside that verse. Each frame collects
 * the rows anew, flows their text to get heights, and lets place() choose the side, the position
 * and how many rows fit; painting then uses those same heights, so layout and drawing agree.
 * Nothing is kept between frames here: choices go out as actions, and the return value tells the
 * caller to close the card.
 */
#include "app/popups/compare_popover.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "app/pages/text.h"
#include "app/ui/icons.h"
#include "app/ui/layers.h"
#include "app/ui/runs.h"
#include "app/ui/shadow.h"
#include "app/ui/widgets/badges.h"
#include "app/ui/widgets/buttons.h"

namespace tolvane::compare_popover {
namespace {

using A = actions::Action;

constexpr float WIDTH = 400;
// The rows start 66 below the card's top and the footer takes the last 46, which leaves 6 between
// the last row and the footer's rule.
constexpr float CHROME = 118;  // header, rule and footer
constexpr float RADIUS = 16;
const text::FontId TEXT_FONT{"serif", 14};

std::vector<std::vector<widgets::Run>> flow(const ui::Painter& p, const std::string& text) {
  return widgets::flow_indented(p, text, TEXT_FONT, 8, 10, 324, 324);
}

// Three lines give 76. A text that flows to no lines still counts as one, so its row keeps a
// height of 36 for the abbreviation.
float height_of(std::size_t lines) { return 16 + 20 * static_cast<float>(std::max<std::size_t>(lines, 1)); }

// Rounds to the nearest 1/32, so 10.04 becomes 10.03125.
float snap(float v) { return std::round(v * 32) / 32; }

}  // namespace

std::string reference(books::VerseRef verse) {
  return fmt::format("{} {}:{}", verse.book.display_name(), verse.chapter, verse.verse);
}

// The current id goes first and the others follow in library order. Online translations are left
// out unless one is current, and a translation that is not found, fails to load or lacks the verse
// is skipped without a row.
std::vector<Row> rows(const library::Library& library, const std::string& current, books::VerseRef verse) {
  std::vector<std::string> ids{current};
  for (const auto& e : library.entries())
    if (!e->source.is_online() && e->meta.id != current) ids.push_back(e->meta.id);
  std::vector<Row> out;
  for (const auto& id : ids) {
    const auto entry = library.get(id);
    if (!entry) continue;
    auto t = library.load(id);
    if (!t) continue;
    if (auto v = (*t)->find(verse)) out.push_back({id, entry->meta.abbrev, v->plain_text()});
  }
  return out;
}

std::vector<float> row_heights(const ui::Painter& painter, const std::vector<Row>& rows) {
  std::vector<float> out;
  out.reserve(rows.size());
  for (const Row& r : rows)
    out.push_back(height_of(flow(painter, r.text).size()));
  return out;
}

// Counts the rows against the roomier side, then picks the side. With 300 below, 500 above and
// rows of 76, 382 is available and 5 rows fit; the card is then 498 high and goes above.
Placement place(const ui::Rect& content, const ui::Rect& anchor, const std::vector<float>& heights) {
  const float below_room = content.max.y - (anchor.max.y + 12) - 16;
  const float above_room = (anchor.min.y - 12) - (content.min.y + 52) - 8;
  const float available = std::max(below_room, above_room) - CHROME;
  Placement p;
  float sum = 0;
  for (std::size_t i = 0; i < heights.size(); ++i) {
    // The first row is accepted whatever its height, so a card with any rows shows at least one.
    if (i > 0 && sum + heights[i] > available) break;
    sum += heights[i];
    p.shown = i + 1;
  }
  const float H = CHROME + sum;
  // Below is preferred whenever the card fits there, even if there is more room above.
  p.below = H <= below_room || above_room <= below_room;
  // Centres the card on the anchor by half its width of 400; 412 is that width plus the 12 margin
  // on the right.
  const float x0 = std::clamp((anchor.min.x + anchor.max.x) / 2 - 200, content.min.x + 12, content.max.x - 412);
  // Beside its verse, but inside the window whatever the verse does: a
  // verse scrolled out of sight never takes the card's title and close
  // button with it.
  const float beside = p.below ? anchor.max.y + 12 : anchor.min.y - 12 - H;
  // The top limit is applied last, so a card too tall for the window overflows at the bottom and
  // not at the top.
  const float y0 = std::max(std::min(beside, content.max.y - 16 - H), content.min.y + 52 + 8);
  p.card = {{snap(x0), snap(y0)}, {snap(x0 + WIDTH), snap(y0 + H)}};
  return p;
}

bool ComparePopover::show(ui::Ui& screen, const theme::Palette& palette, const library::Library& library,
                          const app::Settings& settings, const ui::Rect& anchor,
                          std::vector<actions::Action>& actions) const {
  ui::Input& input = screen.input();
  // Escape is consumed only while this layer owns the keys, and the card is then not painted in
  // this frame.
  if (screen.interaction().owns_keys(ui::layer::COMPARE) && input.consume_key(ui::Key::Escape, {}) > 0) return true;

  const std::vector<Row> all = rows(library, settings.translation, verse);
  // Each row's text is flowed once a frame, for its height and its lines.
  std::vector<std::vector<std::vector<widgets::Run>>> flows;
  // `flows` and `heights` run parallel to `all`, so one index serves all three.
  std::vector<float> heights;
  for (const Row& r : all) {
    flows.push_back(flow(screen.painter(), r.text));
    heights.push_back(height_of(flows.back().size()));
  }
  const Placement at = place(screen.max_rect(), anchor, heights);
  const ui::Rect card = at.card;
  const float L = card.min.x, T = card.min.y, R = card.max.x, B = card.max.y;
  const std::string ref = reference(verse);
  bool close = false;

  {
    widgets::Area area(screen, "compare-popover", card.expand(48));
    ui::Ui& ui = area.ui();
    const ui::Painter& p = ui.painter();
    ui.interact(ui::Id("compare-popover"), card, ui::Sense::Hover, {ui::Role::Popup, "Compare", true, false});
    ui::paint_shadow(p, card, RADIUS, palette.popover);
    p.rect_filled(card, RADIUS, palette.surface);
    {
      // Keeps the tip at least 60 from the card's left edge and 24 from its right.
      const float tx = std::min(std::max(L + 60, anchor.min.x + 24), R - 24);
      // The base lies half a unit inside the card, so the triangle joins the surface without a
      // gap; the open polyline leaves that base without a border.
      const float base = at.below ? T + 0.5f : B - 0.5f;
      const ui::Vec2 tri[] = {{tx - 9, base}, {tx, at.below ? base - 9 : base + 9}, {tx + 9, base}};
      p.convex_filled(tri, palette.surface);
      if (palette.border.a > 0) p.polyline(tri, false, 0.75f, palette.border);
    }
    pages::text(p, ref, {"ui-semibold", 15}, palette.ink, false, L + 16, T + 14, 20);
    pages::text(p, fmt::format("{} {} \u00b7 current first", all.size(), all.size() == 1 ? "translation" : "translations"),
                {std::string(text::PROPORTIONAL), 12}, palette.ink_2, false, L + 16, T + 34, 16);
    if (widgets::round_button(ui, palette, {{R - 40, T + 18}, {R - 12, T + 46}}, icons::close, ui::Id("compare-close"))
            .clicked)
      close = true;
    if (widgets::round_button(ui, palette, {{R - 72, T + 18}, {R - 44, T + 46}}, icons::copy, ui::Id("compare-copy"))
            .clicked) {
      std::string copy = ref + "\n";
      // Copies every row, including those that did not fit on the card.
      for (std::size_t i = 0; i < all.size(); ++i) {
        if (i > 0) copy += '\n';
        copy += all[i].abbrev + ": " + all[i].text;
      }
      ImGui::SetClipboardText(copy.c_str());
      actions.push_back(A::Toast{fmt::format("Copied {} in {} translations", ref, all.size())});
    }
    p.line_segment({L, T + 59.5f}, {R, T + 59.5f}, 1, palette.separator);

    float y = T + 66;
    for (std::size_t i = 0; i < at.shown; ++i) {
      const Row& row = all[i];
      const ui::Rect rr{{L + 8, y}, {L + 392, y + heights[i]}};
      const ui::Response r = ui.interact(ui::Id("compare-row", row.id), rr, ui::Sense::Click, {ui::Role::Row, row.abbrev});
      const bool current = row.id == settings.translation;
      if (current) {
        p.rect_filled(rr, 8, palette.accent_soft);
      } else if (auto wash = widgets::hover_fill(ui, r, palette, false)) {
        p.rect_filled(rr, 8, *wash);
      }
      pages::text(p, row.abbrev, {"ui-bold", 11}, current ? palette.accent : palette.ink_2, false, L + 16, y + 8, 20);
      const auto& lines = flows[i];
      // A line's middle is 8 of padding plus half of 20 below the row's top; 6.083 is the serif
      // baseline offset at size 14, or 14 × 0.4345.
      for (std::size_t k = 0; k < lines.size(); ++k)
        widgets::paint_runs(p, lines[k], palette.ink, L + 60, y + 18 + 20.0f * k + 6.083f);
      if (!current && r.clicked) actions.push_back(A::SetTranslation{row.id});
      y += heights[i];
    }

    const float F = B - 46;
    p.line_segment({L, F + 0.5f}, {R, F + 0.5f}, 1, palette.separator);
    // Rows that did not fit are named by abbreviation only, as in "+ A, B".
    if (at.shown < all.size()) {
      std::string rest = "+ ";
      for (std::size_t i = at.shown; i < all.size(); ++i) {
        if (i > at.shown) rest += ", ";
        rest += all[i].abbrev;
      }
      pages::text(p, rest, {std::string(text::PROPORTIONAL), 12}, palette.ink_3, false, L + 16, F + 14, 16);
    }
    const widgets::Button parallel{"Open in Parallel", icons::columns, 24, widgets::ButtonStyle::Secondary, false, true};
    const float bw = parallel.width(p);
    if (parallel.show(ui, palette, {{R - 12 - bw, B - 36}, {R - 12, B - 12}}, ui::Id("compare-parallel")).clicked) {
      if (!settings.parallel_on) actions.push_back(A::ToggleParallel{});
      // Only rows shown on the card become columns; those named in the "+" line are not added.
      for (std::size_t i = 1; i < at.shown; ++i) actions.push_back(A::AddColumn{all[i].id});
      close = true;
    }
  }

  if (!close) {
    // A press closes the card only outside both the card, widened by 4, and the anchor, so
    // pressing the verse itself leaves it open.
    const ui::Rect near = card.expand(4);
    for (const ui::Event& e : input.events())
      if (e.kind == ui::EventKind::Button && e.pressed && !near.contains(e.pos) && !anchor.contains(e.pos)) close = true;
  }
  return close;
}

}  // namespace tolvane::compare_popover
