/*
 * Draws badges, keycaps, navigation rows and the modal backdrop in a UiHarness, then checks the
 * recorded widgets, responses and painted colours. A test passes a lambda to the harness's frame()
 * and afterwards asks what the last frame left behind. Expected widths are worked out from the
 * same font layout that the harness draws with, so they follow the fonts, while paddings and
 * offsets are written as plain numbers. Pointer moves, clicks and clock advances show up only in a
 * later frame, so the order of those calls matters. Most cases build their own harness, which
 * keeps hover and fade state from leaking between them.
 */
#include "app/ui/widgets/badges.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "app/ui/icons.h"
#include "tests/support/ui_harness.h"

namespace tolvane::widgets {
namespace {

using test::UiFrame;
using test::UiHarness;
using ui::Rect;
using ui::Vec2;

// Lays the text out on one line with the harness's fonts, so expected widths hold whatever the
// metrics are. The colour plays no part in the width, hence the placeholder. Empty text gives 0
// without a layout.
float text_width(UiHarness& h, std::string_view s, std::string_view family, float size) {
  if (s.empty()) return 0;
  return h.fonts().layout_no_wrap(std::string(s), {std::string(family), size}, text::PLACEHOLDER)->width();
}

// Scales all four channels, alpha included, so a premultiplied colour stays premultiplied. Adding
// 0.5 before the cast turns truncation into rounding: 255 * 0.14 is 35.7, which gives 36.
Colour faint(Colour c) {
  auto one = [](std::uint8_t v) { return static_cast<std::uint8_t>(v * 0.14f + 0.5f); };
  return {one(c.r), one(c.g), one(c.b), one(c.a)};
}

// The extent of the glyphs painted in one colour.
Rect glyphs_in(const UiHarness& h, Colour premultiplied) {
  // Starting from nothing lets the first matching quad set the box. If no glyph has the colour,
  // the box stays at nothing, so callers skip the position checks for empty text.
  Rect b = Rect::nothing();
  for (const test::Quad& q : h.glyph_quads())
    if (q.colour == ui::to_imgui(premultiplied)) b = b.unite({q.min, q.max});
  return b;
}

// --- badges and keycaps

TEST(Badges, BadgeSizeFaceAndTextByKind) {
  using P = theme::Palette;
  struct Case {
    BadgeKind kind;
    const char* text;
    // Only Success has extra width. Its 11 points hold the mark before the text, which is why its
    // text starts at 18 and not at 7.
    float extra;   // beyond the text's width + 14
    float text_x;  // where the text starts, from the left
  };
  const Case cases[] = {
      {BadgeKind::Neutral, "", 0, 7},       {BadgeKind::Success, "", 11, 18},
      {BadgeKind::Neutral, "Draft", 0, 7},  {BadgeKind::Accent, "In parallel", 0, 7},
      {BadgeKind::Solid, "New", 0, 7},      {BadgeKind::Success, "Ready", 11, 18},
      {BadgeKind::Danger, "Failed", 0, 7},  {BadgeKind::Outline, "Offline", 0, 7},
  };
  for (const Case& c : cases) {
    UiHarness h;
    const P& p = h.palette();
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.kind) << " '" << c.text << "'");
    // A badge is its text plus 7 on both sides, but at least 20 wide. Without text, Neutral comes
    // to 14 and is raised to 20, while Success comes to 14 + 11 = 25 and is left as it is.
    const float want = std::max(20.0f, text_width(h, c.text, "ui-semibold", 11) + 14 + c.extra);
    EXPECT_FLOAT_EQ(badge_width(ui::Painter(h.fonts(), 1), c.kind, c.text), want);
    if (!*c.text) {
      EXPECT_EQ(want, c.kind == BadgeKind::Success ? 25 : 20);
    }

    const Rect rect = h.frame([&](UiFrame& f) { return badge(f.ui, f.palette, c.kind, c.text, 40, 100); });
    // The arguments 40 and 100 are the left edge and the vertical centre, so a badge 20 high runs
    // from 90 to 110. The drawn width must equal what badge_width() reports, as layout code may
    // measure before drawing.
    EXPECT_EQ(rect, (Rect{{40, 90}, {40 + want, 110}}));
    const ui::WidgetRecord* w = h.find(ui::Id().with("badge").with(c.text));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->role, ui::Role::Badge);
    EXPECT_EQ(w->rect, rect);

    // Measured from the right edge, so that even the narrowest Success badge is sampled clear of
    // its mark: that one ends at 65, which puts the point at 56, and the mark is looked for at 50.
    const Vec2 centre{rect.max.x - 9, 100};
    // Stays empty for Outline, which has no face and is checked by its border instead.
    std::optional<Colour> face;
    Colour ink = p.ink_2;
    switch (c.kind) {
      case BadgeKind::Neutral: face = p.fill; break;
      case BadgeKind::Accent: face = p.accent_soft; ink = p.accent; break;
      case BadgeKind::Solid: face = p.accent; ink = p.on_accent; break;
      case BadgeKind::Success: face = faint(p.success); ink = p.success; break;
      case BadgeKind::Danger: face = faint(p.danger); ink = p.danger; break;
      case BadgeKind::Outline: break;
    }
    if (face) {
      EXPECT_TRUE(h.covers(centre, *face));
    } else {
      EXPECT_EQ(h.colours_at(centre).size(), 1u);  // the window's background only
      // A strip one point either side of the centre line on the left edge, where the outline must
      // run.
      EXPECT_TRUE(h.painted_colour_in(Rect{{40, 99}, {41, 101}}, p.border));
    }
    // The mark is in full success colour and the face is the faint one, so this tells the two
    // apart. No other kind may paint that colour here.
    EXPECT_EQ(h.covers({50, 100}, p.success), c.kind == BadgeKind::Success);
    if (*c.text) {
      // Searching by ink colour also checks that the text has the right colour, since glyphs in
      // another colour would not be found. The tolerance is there because glyph boxes need not
      // start exactly at the text's origin.
      const Rect g = glyphs_in(h, ink);
      EXPECT_NEAR(g.min.x, 40 + c.text_x, 1.5);
      EXPECT_NEAR(g.center().y, 100, 2);
    }
  }
}

TEST(Badges, KeycapWidthIsWholeAndTextCentred) {
  const char* const texts[] = {"K", "1", "Ctrl", "Shift", "Backspace", "\u2190", ""};
  for (const char* t : texts) {
    UiHarness h;
    // The minimum is applied before rounding. A label 23.4 wide would give 33.4 and so 33, while
    // one 7 wide would give 17 and so the minimum of 20.
    const float want = std::round(std::max(20.0f, text_width(h, t, "ui-medium", 11) + 10));
    const float w = keycap_width(ui::Painter(h.fonts(), 1), t);
    EXPECT_EQ(w, want) << t;
    EXPECT_EQ(w, std::round(w)) << t;
    // Counts bytes, not characters: the arrow takes three bytes in UTF-8 and so is not held to the
    // square 20-point cap.
    if (std::string_view(t).size() == 1) {
      EXPECT_EQ(w, 20) << t;
    }

    const Rect rect = h.frame([&](UiFrame& f) { return keycap(f.ui, f.palette, t, 30, 60); });
    EXPECT_EQ(rect, (Rect{{30, 50}, {30 + want, 70}})) << t;
    EXPECT_EQ(h.find(ui::Role::Keycap, t)->rect, rect);
    // Three points below the top edge, where the cap's face shows above the label.
    EXPECT_TRUE(h.covers({30 + want / 2, 53}, h.palette().fill)) << t;
    if (*t) {
      EXPECT_NEAR(glyphs_in(h, h.palette().ink_2).center().x, rect.center().x, 1.5) << t;
    }
  }
  // The modifier names of the platform fit their caps.
  UiHarness h;
  for (std::string_view cap : ui::modifier_keycaps(ui::Mods::command() | ui::Mods::shift_key()))
    EXPECT_GT(keycap_width(ui::Painter(h.fonts(), 1), cap), 20) << cap;
}

// --- the navigation row

const Rect NAV{{20, 40}, {320, 400}};

// Rows are given no position: each takes the full width of its Ui and 32 points at the cursor,
// which moves on by as much. Two rows take it from 40 to 104.
TEST(Badges, DisclosureRowsStackAtTheLayoutCursor) {
  UiHarness h;
  h.frame([](UiFrame& f) {
    ui::Ui nav = f.ui.child(NAV, "nav");
    disclosure_row(nav, f.palette, {.label = "Reading", .icon = icons::book});
    disclosure_row(nav, f.palette, {.label = "Appearance", .indent = 12, .selected = true});
    EXPECT_EQ(nav.cursor().y, 40 + 64);
  });
  // The child Ui's own id is the root of the row ids, followed by a fixed part and the label.
  const ui::Id nav = ui::Id("nav");
  const ui::WidgetRecord* first = h.find(nav.with("disclosure-row").with("Reading"));
  const ui::WidgetRecord* second = h.find(nav.with("disclosure-row").with("Appearance"));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->rect, (Rect{{20, 40}, {320, 72}}));
  EXPECT_EQ(second->rect, (Rect{{20, 72}, {320, 104}}));
  EXPECT_EQ(first->role, ui::Role::Row);
  EXPECT_TRUE(second->selected);

  const theme::Palette& p = h.palette();
  // The icon in accent at left + 8, the label 24 further; selected labels in accent.
  EXPECT_TRUE(h.painted_colour_in(Rect{{28, 48}, {44, 64}}, p.accent));
  // Only the unselected label is in plain ink, so this box is that of "Reading".
  EXPECT_NEAR(glyphs_in(h, p.ink).min.x, 20 + 8 + 24, 1.5);
  // The first row's icon is in accent too but is not made of glyphs, so this finds the selected
  // label alone. It has no icon and starts at 20 + 8 plus its indent of 12.
  EXPECT_NEAR(glyphs_in(h, p.accent).min.x, 20 + 8 + 12, 1.5);
  EXPECT_TRUE(h.covers({100, 74}, p.accent_soft));
}

// The wash takes 0.1 seconds and starts in the first hovered frame, where it is still invisible. A
// selected row keeps its own face and starts no fade.
TEST(Badges, DisclosureRowWashFadesInUnlessSelected) {
  for (bool selected : {false, true}) {
    UiHarness h;
    const theme::Palette& p = h.palette();
    auto show = [&](UiFrame& f) {
      ui::Ui nav = f.ui.child(NAV, "nav");
      disclosure_row(nav, f.palette, {.label = "Library", .selected = selected});
    };
    h.frame(show);
    h.move({200, 56});
    h.frame(show);
    SCOPED_TRACE(selected ? "selected" : "not selected");
    if (selected) {
      EXPECT_TRUE(h.covers({200, 44}, p.accent_soft));
      // No repaint is asked for, since nothing is animating. A needless request here would keep an
      // idle window redrawing.
      EXPECT_FALSE(h.repaint_after());
    } else {
      EXPECT_FALSE(h.covers({200, 44}, p.fill));
      h.advance(0.05);
      h.frame(show);
      // The same rounding as in faint(), so the half-way colour can be compared exactly: a channel
      // of 15 at 0.5 gives 8.
      auto scaled = [](Colour c, float t) {
        auto one = [t](std::uint8_t v) { return static_cast<std::uint8_t>(v * t + 0.5f); };
        return Colour{one(c.r), one(c.g), one(c.b), one(c.a)};
      };
      EXPECT_TRUE(h.covers({200, 44}, scaled(p.fill, 0.5f)));
      h.advance(0.05);
      h.frame(show);
      EXPECT_TRUE(h.covers({200, 44}, p.fill));
    }
  }
}

// Detail and count are aligned to the right, 8 points from the row's edge, or 32 when there is a
// disclosure mark. Open and closed reserve the same room, so text does not jump when a row is
// toggled.
TEST(Badges, DisclosureRowRightSide) {
  struct Case {
    std::optional<bool> disclosure;
    bool selected;
    float right_anchor;  // from the row's right edge
  };
  const Case cases[] = {
      {std::nullopt, false, 8}, {false, false, 32}, {true, false, 32}, {true, true, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "disclosure " << (c.disclosure ? int{*c.disclosure} : -1)
                                    << " selected " << c.selected);
    UiHarness h;
    const theme::Palette& p = h.palette();
    // Draws the row afresh and returns how far right its text reaches.
    auto right_of = [&](std::optional<std::string> detail, std::optional<std::string> count) {
      h.frame([&](UiFrame& f) {
        ui::Ui nav = f.ui.child(NAV, "nav");
        disclosure_row(nav, f.palette,
                       {.label = "Notes", .selected = c.selected, .disclosure = c.disclosure,
                        .detail = detail, .count = count});
      });
      Rect r = glyphs_in(h, p.ink_3);
      // A selected row may paint this text in accent, so both colours are taken in. That also
      // catches the label, which does no harm because only the right edge is used.
      if (c.selected) r = r.unite(glyphs_in(h, p.accent));
      return r.max.x;
    };
    const float xr = 320 - c.right_anchor;
    const float detail = right_of("12 notes", std::nullopt);
    const float count = right_of(std::nullopt, "3");
    const float both = right_of("12 notes", "3");
    // Text may hardly pass the anchor but may stop up to 2 points short, since the last glyph's
    // box need not fill its advance. With a disclosure mark the anchor is 320 - 32 = 288.
    EXPECT_LE(detail, xr + 0.5f);
    EXPECT_GE(detail, xr - 2);
    EXPECT_LE(count, xr + 0.5f);
    EXPECT_GE(count, xr - 2);
    // Showing both must not push either past the edge it would have alone.
    EXPECT_FLOAT_EQ(both, std::max(detail, count));

    if (c.disclosure) {
      const Colour ink = c.selected ? p.accent : p.ink_3;
      // The mark's 12-point square is centred on the row's middle at 56 and lies right of the text
      // anchor at 288. Its colour follows selection, not whether it is open.
      EXPECT_TRUE(h.painted_colour_in(Rect{{298, 50}, {310, 62}}, ink));
    }
  }
}

// --- the backdrop

const ui::Id BENEATH("beneath");
const Rect BENEATH_RECT{{100, 100}, {200, 140}};

// The responses of one frame. Those of the scrim and the sheet keep their defaults when these are
// not shown.
struct Seen {
  ui::Response beneath, scrim, sheet_button;
};

TEST(Badges, BackdropTakesThePointerFromTheWindowBeneath) {
  UiHarness h;
  bool clicked = false;
  bool scrim_on = true;
  // The order is the stacking order: the window's button, then the scrim, then the sheet above
  // both.
  auto show = [&](UiFrame& f) {
    Seen s;
    s.beneath = f.ui.interact(BENEATH, BENEATH_RECT, ui::Sense::Click, {ui::Role::Button, "Beneath"});
    if (!scrim_on) return s;
    {
      // The inner block ends the scrim's Area before the sheet's begins, so the two are separate
      // layers and not nested.
      Area area(f.ui, "share-scrim", f.screen);
      s.scrim = modal_backdrop(area, f.screen, f.palette, clicked);
    }
    Area sheet(f.ui, "share-sheet", {{300, 300}, {500, 500}});
    s.sheet_button = sheet.ui().interact(ui::Id("share"), {{350, 350}, {450, 400}}, ui::Sense::Click,
                                         {ui::Role::Button, "Share"});
    return s;
  };
  h.move({150, 120});
  h.frame(show);
  // The button beneath is asked for its response before the scrim is shown in the same frame. The
  // checks therefore read a second frame, when one with the scrim has already gone by.
  Seen s = h.frame(show);
  EXPECT_FALSE(s.beneath.hovered);
  EXPECT_TRUE(s.scrim.hovered);
  // This point lies outside both the button and the sheet, so the colour here can only come from
  // the scrim.
  EXPECT_TRUE(h.painted_colour_in(Rect{{600, 600}, {601, 601}}, h.palette().scrim));
  const ui::WidgetRecord* w = h.find(ui::Id("share-scrim"));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->role, ui::Role::Backdrop);
  EXPECT_EQ(w->rect, h.frame(show).scrim.rect);

  h.click({150, 120});
  s = h.frame(show);
  EXPECT_FALSE(s.beneath.clicked);
  EXPECT_TRUE(s.scrim.clicked);
  EXPECT_TRUE(clicked);
  // It only ever sets the flag.
  h.move({700, 700});
  h.frame(show);
  h.frame(show);
  EXPECT_TRUE(clicked);

  // The sheet shown after it lies above it.
  h.move({400, 370});
  h.frame(show);
  s = h.frame(show);
  EXPECT_TRUE(s.sheet_button.hovered);
  EXPECT_FALSE(s.scrim.hovered);
  // The backdrop does not clear the flag itself, so the caller has to before the next click can be
  // told apart from the last.
  clicked = false;
  h.click({400, 370});
  s = h.frame(show);
  EXPECT_TRUE(s.sheet_button.clicked);
  EXPECT_FALSE(clicked);

  // Gone, the window beneath has the pointer back.
  scrim_on = false;
  h.move({150, 120});
  h.frame(show);
  EXPECT_TRUE(h.frame(show).beneath.hovered);
}

}  // namespace
}  // namespace tolvane::widgets
