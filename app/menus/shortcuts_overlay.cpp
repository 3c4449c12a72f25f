/*
 * Lists the keymap's shortcuts by group, filters them and draws them as a modal card with a search
 * field and a footer link. `sections` picks the rows, `layout` turns their counts into column
 * places and a card height, and `show` runs once a frame. `show` keeps the measured texts between
 * frames and rebuilds them only when their inputs change. It then paints the backdrop, the card
 * and the scrolling columns from that kept copy. It reports closing through its return value and
 * leaves the closing itself to the caller.
 */
#include "app/menus/shortcuts_overlay.h"

#include <algorithm>
#include <cmath>

#include "app/pages/elide.h"
#include "app/sheets/card.h"
#include "app/sheets/line_text.h"
#include "app/ui/icons.h"
#include "app/ui/layers.h"
#include "app/ui/widgets/badges.h"
#include "app/ui/widgets/buttons.h"
#include "app/ui/widgets/fields.h"
#include "app/ui/widgets/scroll.h"
#include "core/unicode.h"

namespace tolvane::shortcuts_overlay {
namespace {

using ui::Rect;
using ui::Vec2;

// Compared for equality with each shortcut's group, so a shortcut in a group not named here is not
// listed. The order is also that of the sections in every three-element array below.
constexpr std::string_view GROUPS[] = {"Navigate", "Verses", "View"};

// A full card has three columns 280 wide, 32 apart. A narrower one shrinks
// them to MIN_COLUMN, then stacks the sections in two columns.
constexpr float COLUMN = 280, GAP = 32, MIN_COLUMN = 240;
// The title band above the columns and the footer below them.
constexpr float TITLE = 60, FOOTER = 44;
// Kept free below a card cut to a low window.
constexpr float BOTTOM_MARGIN = 16;

// Offsets here count from the card's top with nothing scrolled, so they include the title band.
// `height` is the whole card's, before a low window cuts it.
struct Layout {
  float column_width = COLUMN;
  std::array<std::size_t, 3> column{0, 1, 2};  // per section
  std::array<float, 3> heading{80, 80, 80};    // the heading band's offset below the card's top
  float height = 0;
};

// Sections in `columns`: one each, or with two the split of the three
// that leaves the shorter card.
Layout layout(const std::array<Section, 3>& s, float width) {
  // 24 points of margin on each side. A 960 card leaves 912, and (912 - 64) / 3 is 282.67, so
  // three columns fit and are held at 280. Below a width of 832 the third would fall under 240 and
  // two columns are used.
  const float room = width - 48;
  const std::size_t columns = (room - 2 * GAP) / 3 >= MIN_COLUMN ? 3 : 2;
  auto place = [&](std::array<std::size_t, 3> column) {
    Layout l;
    l.column_width = std::min(COLUMN, (room - GAP * static_cast<float>(columns - 1)) / static_cast<float>(columns));
    l.column = column;
    // The next free offset of each column. Sections sharing a column stack because `at` refers
    // into this array and moves past each section placed.
    std::array<float, 3> y{80, 80, 80};
    float bottom = 101 + 32;  // room for one row, or for "No shortcut matches."
    for (std::size_t i = 0; i < 3; ++i) {
      float& at = y[column[i]];
      l.heading[i] = at;
      // A section is 21 for its heading and 32 a row: five rows from 80 end at 261, and the next
      // section in that column starts at 277.
      const float end = at + 21 + 32 * static_cast<float>(s[i].rows.size());
      bottom = std::max(bottom, end);
      at = end + 16;
    }
    // 8 of air under the longest column, then the footer. With five rows as the longest, 261
    // becomes a card 313 high.
    l.height = bottom + 8 + 44;
    return l;
  };
  if (columns == 3) return place({0, 1, 2});
  // Only these two splits keep the sections in reading order with both columns used. For 10, 8 and
  // 3 rows the first is 766 high and the second 542, so the second wins; a tie goes to the first.
  const Layout a = place({0, 0, 1}), b = place({0, 1, 1});
  return a.height <= b.height ? a : b;
}

}  // namespace

std::array<Section, 3> sections(std::string_view filter) {
  const std::string f = unicode::to_lower(unicode::trim(filter));
  std::array<Section, 3> out;
  for (std::size_t i = 0; i < 3; ++i) {
    out[i].name = GROUPS[i];
    // The rows point into the keymap's own table and keep its order. An empty filter takes every
    // row of the group, and a section without a match stays in place with no rows.
    for (const keymap::Shortcut& row : keymap::SHORTCUTS)
      if (row.group == GROUPS[i] && (f.empty() || unicode::to_lower(row.label).find(f) != std::string::npos))
        out[i].rows.push_back(&row);
  }
  return out;
}

float card_height(const std::array<Section, 3>& s, float width) { return layout(s, width).height; }

// What a frame needs to paint the columns without filtering or measuring again. `caps` holds the
// keycaps in reading order.
struct ShortcutsOverlay::Rows {
  struct Row {
    const keymap::Shortcut* shortcut = nullptr;
    text::GalleyRef label;  // cut short of the keycaps
    std::vector<text::GalleyRef> caps;
  };
  float width = 0;
  Layout layout;
  std::array<std::string_view, 3> names;
  std::array<std::vector<Row>, 3> rows;
  std::array<text::GalleyRef, 3> headings;
};

bool ShortcutsOverlay::show(ui::Ui& parent, const Rect& W, const theme::Palette& palette,
                            const keymap::Overrides& overrides, std::vector<actions::Action>& actions) {
  // Escape is consumed only while this layer owns the keys; otherwise the press is left for
  // whichever layer does.
  bool close = parent.interaction().owns_keys(ui::layer::SHORTCUTS) && parent.input().consume_key(ui::Key::Escape) > 0;
  {
    widgets::Area scrim(parent, "shortcuts-scrim", W);
    widgets::modal_backdrop(scrim, W, palette, close);
  }
  const float width = std::min(W.width() - 48, 960.0f);
  // Rounds to 1/32 of a point, which a float holds exactly, so sums and differences of card edges
  // do not pick up rounding errors.
  auto snap = [](float v) { return std::round(v * 32) / 32; };
  const float left = snap(std::round(W.center().x - width / 2)), top = snap(W.min.y + 72);
  const ui::Painter& fonts = parent.painter();
  using Inputs = std::tuple<const std::string&, const keymap::Overrides&, const theme::Palette*, float>;
  // The palette is keyed by its address, the filter and overrides by reference. This runs before
  // the text field below gets the filter, so an edit made there reaches the rows on the next
  // frame.
  const Rows& kept = kept_.get(Inputs(filter, overrides, &palette, snap(width)), [&](const Rows*) {
    Rows k;
    k.width = snap(width);
    const std::array<Section, 3> secs = sections(filter);
    k.layout = layout(secs, k.width);
    const float cw = k.layout.column_width;
    const text::FontId label_font{std::string(text::PROPORTIONAL), 13};
    for (std::size_t i = 0; i < 3; ++i) {
      k.names[i] = secs[i].name;
      text::LayoutJob job;
      text::TextFormat f;
      f.font = {"ui-semibold", 11};
      f.extra_letter_spacing = 0.12f * 11;
      f.colour = palette.accent;
      job.append(unicode::to_upper(secs[i].name), 0, f);
      k.headings[i] = fonts.fonts().layout_shared(std::move(job));
      for (const keymap::Shortcut* row : secs[i].rows) {
        Rows::Row kr{row, nullptr, {}};
        // Walks in from the column's right edge just as the painting below does; the two must
        // agree or labels run under keycaps. In a 280 column two caps 20 wide leave 232, and the
        // label gets 224.
        float right = cw;
        for (std::string_view cap : keymap::keycaps(*row, overrides)) {
          kr.caps.push_back(widgets::keycap_text(fonts, palette, cap));
          right -= widgets::keycap_width(*kr.caps.back()) + 4;
        }
        // A narrow column cuts the label short of its keycaps.
        kr.label = fonts.fonts().layout_no_wrap(pages::elide(fonts, row->label, label_font, std::max(right - 8, 0.0f)),
                                                label_font, palette.ink);
        k.rows[i].push_back(std::move(kr));
      }
    }
    return k;
  });
  const Layout& columns = kept.layout;
  // A window too low for the whole card cuts it short of the window's
  // bottom; the columns then scroll between the title and the footer.
  const float room = std::max(snap(W.max.y - BOTTOM_MARGIN - top), TITLE + FOOTER + 32);
  // `room` never drops below 136, so at least 32 points of columns stay between title and footer,
  // even if the card then passes the window's bottom.
  const Rect card = Rect::from_min_size({left, top}, {kept.width, std::min(snap(columns.height), room)});
  widgets::Area area(parent, "shortcuts-overlay", card);
  ui::Ui& ui = area.ui();
  const ui::Painter& p = ui.painter();
  ui.record(ui::Id("shortcuts-card"), card, {ui::Role::Popup, "Keyboard Shortcuts"});
  sheets::modal_card(p, palette, card);

  sheets::line(p, "Keyboard Shortcuts", {"ui-semibold", 15}, palette.ink, left + 24, top + 20, 20);
  const Rect close_rect = Rect::from_min_size({card.max.x - 16 - 28, top + 16}, {28, 28});
  if (widgets::round_button(ui, palette, close_rect, icons::close, ui::Id("close-shortcuts")).clicked) close = true;
  widgets::text_field(ui, palette, {{close_rect.min.x - 12 - 200, top + 14}, {close_rect.min.x - 12, top + 46}},
                      filter, "Filter", icons::search, false, false, ui::Id("shortcuts-filter"));
  p.line_segment({left, top + TITLE - 0.5f}, {card.max.x, top + TITLE - 0.5f}, 1, palette.separator);

  bool any = false;
  const float cw = columns.column_width;
  {
    const Rect band{{left, top + TITLE}, {card.max.x, card.max.y - FOOTER}};
    widgets::ScrollArea scroll(ui, band, ui::Id("shortcuts-columns"), false);
    ui::Ui& in = scroll.ui();
    // Offsets below the card's top, as the columns lie unscrolled.
    const float origin = in.max_rect().min.y - TITLE;
    for (std::size_t i = 0; i < 3; ++i) {
      const float x = left + 24 + (cw + GAP) * static_cast<float>(columns.column[i]);
      const float heading = origin + columns.heading[i];
      const text::Galley& g = *kept.headings[i];
      p.galley(Vec2{x, std::round(heading + 8 - g.height() / 2)} - g.rect.min, g, palette.accent);
      in.record(ui::Id("shortcuts-heading", i), Rect::from_min_size({x, heading}, {cw, 16}),
                {ui::Role::Label, kept.names[i]});
      for (std::size_t r = 0; r < kept.rows[i].size(); ++r) {
        any = true;
        const Rows::Row& row = kept.rows[i][r];
        const float row_top = heading + 21 + 32 * static_cast<float>(r), mid = row_top + 16;
        const Rect row_rect = Rect::from_min_size({x, row_top}, {cw, 32});
        // Named by the shortcut's id and not its position, so a row keeps its identity when the
        // filter moves it.
        in.record(ui::Id("shortcuts-row").with(row.shortcut->id), row_rect, {ui::Role::Row, row.shortcut->label});
        float right = x + cw;
        ui::Ui row_ui = in.child(row_rect, row.shortcut->id);
        // Painted last to first from the right edge, so the caps still read left to right. The
        // test before the decrement keeps the unsigned index from wrapping, also for a row without
        // caps.
        for (std::size_t k = row.caps.size(); k-- > 0;) {
          const text::Galley& cap = *row.caps[k];
          right -= widgets::keycap_width(cap);
          widgets::keycap(row_ui, palette, cap, right, mid);
          right -= 4;
        }
        const text::Galley& label = *row.label;
        p.galley(Vec2{x, std::round(row_top + (32 - label.height()) / 2)} - label.rect.min, label, palette.ink);
      }
    }
    if (!any) {
      // 101 is where the first row would stand, 80 + 21; `layout` keeps at least 32 points free
      // there.
      const float y = origin + 101;
      sheets::line(p, "No shortcut matches.", {std::string(text::PROPORTIONAL), 13}, palette.ink_3, left + 24, y, 32);
      in.record(ui::Id("shortcuts-empty"), Rect::from_min_size({left + 24, y}, {cw, 32}),
                {ui::Role::Label, "No shortcut matches."});
    }
    // The content height is that of the uncut card, snapped like the card itself, so a card that
    // fits has nothing to scroll. A 766 card cut to 512 shows 408 of its 662 points.
    scroll.end(Vec2{band.width(), snap(columns.height) - TITLE - FOOTER}, &palette);
  }

  const Rect footer{{left, card.max.y - FOOTER}, card.max};
  sheets::footer_band(p, palette, card, FOOTER);
  sheets::line(p, "Press ? any time to see this.", {std::string(text::PROPORTIONAL), 12}, palette.ink_3, left + 24,
               footer.min.y, 44);
  const widgets::Button customize{"Customize in Settings", icons::arrow_right, 24, widgets::ButtonStyle::Link, true};
  if (customize.show_right(ui, palette, ui::Id("customize-shortcuts"), card.max.x - 16, footer.center().y)
          .second.clicked) {
    // Only queued here; the caller carries out the action after this frame's overlay is painted.
    actions.push_back(actions::Action::OpenSettings{3});
    close = true;
  }
  // This frame still shows the overlay; a tap leaves nothing else to draw the next.
  if (close) parent.interaction().request_repaint();
  return close;
}

}  // namespace tolvane::shortcuts_overlay
