/*
 * Tests the springs that slide the side panels, the left panel with its shadow, and the card on
 * the right that holds an Ask panel. In a frame, animate_panels first steps the springs towards
 * their targets and writes the fractions; the drawing functions then place and clip their content
 * by these. Several tests skip the springs and set a fraction by hand. Time comes from the harness
 * clock or from a count of frames, so the curves and the waits between saves can be checked
 * against exact numbers.
 */
#include "app/shell/side_panels.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/ui/widgets/buttons.h"
#include "tests/support/ui_harness.h"

namespace tolvane::app {
namespace {

using actions::Action;
constexpr double FRAME = 1.0 / 60;

// Steps a spring frame by frame from clock 0.
struct SpringRun {
  Spring s;
  double t = 0;
  double x = 0;
  double frame(double target, bool animates = true) {
    const double prev = t;
    t += FRAME;
    // The spring gets the clock of the previous frame as well as this one's: a new segment starts
    // at the former, so the first frame after a change of target already moves.
    x = s.step(target, prev, t, animates);
    return x;
  }
};

TEST(SidePanels, SpringFollowsTheCriticallyDampedCurve) {
  // From rest at 0 towards 1: x(t) = 1 − e^(−35t)(1 + 35t).
  Spring s;
  EXPECT_EQ(s.step(1, 0, 0, true), 0);  // the segment starts at the previous reading
  // The value is computed from the segment's start and not added up frame by frame, so the size of
  // the steps between readings does not matter.
  for (double t : {0.02, 0.05, 0.1, 0.2}) {
    const double expected = 1 - std::exp(-35 * t) * (1 + 35 * t);
    EXPECT_NEAR(s.step(1, 0, t, true), expected, 1e-12) << t;
  }
  // Going back from 0.2 to 0.1 works for the same reason: 1 − e^(−3.5) · 4.5 = 0.86411.
  EXPECT_NEAR(s.step(1, 0, 0.1, true), 0.86411, 1e-5);
}

TEST(SidePanels, SpringSettlesOnTheTargetWithoutOvershoot) {
  SpringRun r;
  double last = 0;
  int frames = 0;
  // A new spring is not running until its first step, so the frame count lets the loop begin.
  while (r.s.running || frames == 0) {
    const double x = r.frame(1);
    ASSERT_GE(x, last);
    ASSERT_LE(x, 1.0);
    last = x;
    // Ends the test if the spring never settles; about 16 frames are expected.
    ASSERT_LT(++frames, 100);
  }
  EXPECT_EQ(r.x, 1.0);
  // Distance under 0.001 needs about 0.264 s at this rate.
  EXPECT_GT(r.t, 0.25);
  EXPECT_LT(r.t, 0.29);
  // Settled: later frames stay put.
  EXPECT_EQ(r.frame(1), 1.0);
  EXPECT_FALSE(r.s.running);
}

TEST(SidePanels, ReversingMidFlightKeepsValueAndSpeed) {
  SpringRun r;
  for (int i = 0; i < 4; ++i) r.frame(1);
  const double before = r.x;
  const double flip_time = r.t;
  // Reads place and speed without stepping. After four frames the curve is at about 0.68 and
  // moving at about 7.9 per second.
  const Spring::Sample at_flip = r.s.at(r.t);
  ASSERT_GT(at_flip.v, 1.0);
  // Back to 0: the new segment starts from the current value and speed, so
  // the first frame moves little, and less than a restart from rest would.
  const double after = r.frame(0);
  EXPECT_NEAR(r.s.xs, before, 1e-12);
  EXPECT_NEAR(r.s.vs, at_flip.v, 1e-9);
  // The new segment begins at the last frame's clock, where its value and speed were taken, and
  // not at the clock of the frame that turned it round.
  EXPECT_EQ(r.s.ts, flip_time);
  // The same place and time but no speed. The speed carried over still pushes towards 1, so the
  // real spring stays higher after one frame: about 0.672 against 0.598.
  Spring from_rest{.target = 0, .xs = before, .vs = 0, .ts = flip_time, .running = true};
  EXPECT_GT(after, from_rest.at(r.t).x);
  EXPECT_LT(before - after, 0.05);
  // … then turns and closes without a jump larger than one frame's travel.
  double last = after;
  while (r.s.running) {
    const double x = r.frame(0);
    EXPECT_LT(std::abs(x - last), 0.2);
    last = x;
  }
  EXPECT_EQ(r.x, 0.0);
}

TEST(SidePanels, WithoutAnimationTheTargetIsReachedAtOnce) {
  test::UiHarness h;
  SidePanels p;
  // The two numbers are the targets of the sidebar and of the panel on the right; the last
  // argument turns the animation off.
  h.frame([&](test::UiFrame& f) { animate_panels(p, f.ia, f.ia.time(), 1, 1, false); });
  EXPECT_EQ(p.sidebar_fraction, 1);
  EXPECT_EQ(p.panel_fraction, 1);
  EXPECT_FALSE(h.repaint_after());
  h.advance(FRAME);
  h.frame([&](test::UiFrame& f) { animate_panels(p, f.ia, f.ia.time(), 0, 1, false); });
  EXPECT_EQ(p.sidebar_fraction, 0);
  EXPECT_FALSE(h.repaint_after());
}

TEST(SidePanels, AnimationAsksForFramesUntilSettled) {
  test::UiHarness h;
  SidePanels p;
  // Targets that equal the resting place start no motion, so no further frame is asked for.
  h.frame([&](test::UiFrame& f) { animate_panels(p, f.ia, f.ia.time(), 0, 0, true); });
  EXPECT_FALSE(h.repaint_after());
  int frames = 0;
  do {
    h.advance(FRAME);
    h.frame([&](test::UiFrame& f) { animate_panels(p, f.ia, f.ia.time(), 1, 0, true); });
    ++frames;
    if (p.sidebar.running) {
      // A zero asks for the next frame at once, while an empty value asks for none. Without this
      // request the window could stop drawing halfway through the slide.
      EXPECT_EQ(h.repaint_after(), 0.0);
      EXPECT_GT(p.sidebar_fraction, 0);
      EXPECT_LT(p.sidebar_fraction, 1);
    }
  } while (p.sidebar.running && frames < 100);
  EXPECT_EQ(p.sidebar_fraction, 1);
  EXPECT_EQ(p.panel_fraction, 0);
  EXPECT_FALSE(h.repaint_after());
  // Rules out a jump straight to the target, which would pass the checks above.
  EXPECT_GT(frames, 10);
}

TEST(SidePanels, SidebarWidths) {
  const struct {
    bool search, floating;
    // Searching adds 96 to the width and floating adds 8, independently: 256 + 96 + 8 = 360.
    float width;
  } cases[] = {{false, false, 256}, {true, false, 352}, {false, true, 264}, {true, true, 360}};
  for (const auto& c : cases) EXPECT_EQ(sidebar_width(c.search, c.floating), c.width);
}

TEST(SidePanels, AssistantTranslation) {
  const struct {
    // The setting must match one of the three names exactly. A different case, a leading space or
    // another translation falls back to "bsb".
    std::string_view setting, used;
  } cases[] = {{"web", "web"}, {"kjv", "kjv"}, {"bsb", "bsb"}, {"WEB", "bsb"}, {" kjv", "bsb"}, {"", "bsb"},
               {"esv", "bsb"}};
  for (const auto& c : cases) {
    Settings s;
    s.ask_translation = std::string(c.setting);
    EXPECT_EQ(assistant_translation(s), c.used) << c.setting;
  }
}

TEST(SidePanels, LeftPanelTakesItsShareOfTheWidth) {
  const struct {
    float fraction;
    bool floating;
    // The panel's right edge is its width times the fraction, 256 × 0.5 = 128, and no value means
    // that nothing is drawn.
    std::optional<float> right;
    float margin;
  } cases[] = {{1, false, 256, 0}, {0.5f, true, 128, 8}, {0, false, std::nullopt, 0}, {0.25f, false, 64, 0}};
  for (const auto& c : cases) {
    test::UiHarness h;
    SidePanels p;
    p.sidebar_width = 256;
    p.sidebar_fraction = c.fraction;
    std::optional<ui::Rect> column;
    // The margin starts at −1 so that a told margin of 0 can be told apart from no call.
    float told_width = 0, told_margin = -1;
    std::optional<ui::Rect> panel;
    h.frame([&](test::UiFrame& f) {
      panel = left_panel(f.ui, p, f.palette, {{0, 0}, {1200, 800}}, c.floating,
                         [&](ui::Ui& ui, float width, float margin) {
                           column = ui.max_rect();
                           told_width = width;
                           told_margin = margin;
                         });
    });
    if (!c.right) {
      EXPECT_FALSE(panel);
      EXPECT_FALSE(column);
      EXPECT_FALSE(h.painted_in({{0, 0}, {1200, 800}}));
      continue;
    }
    ASSERT_TRUE(panel);
    EXPECT_EQ(*panel, (ui::Rect{{0, 0}, {*c.right, 800}}));
    EXPECT_EQ(h.painted_bounds(h.palette().paper), panel);
    ASSERT_TRUE(column);
    EXPECT_EQ(column->width(), 256);  // laid out whole, slid under the clip
    // The column is aligned to the moving edge: at a fraction of 0.5 it spans −128 to 128, and its
    // left half is outside the window.
    EXPECT_EQ(column->max.x, *c.right);
    EXPECT_EQ(told_width, 256);
    EXPECT_EQ(told_margin, c.margin);
  }
}

// The clip rectangles of what `paint` added to the frame's draw list.
template <class F>
std::vector<ui::Rect> clips_of(const ui::Painter& painter, F&& paint) {
  // Remembers where the index buffer ends before painting. A draw command that reaches past that
  // point holds new content, even if ImGui merged it into a command that was already there.
  ImDrawList* list = painter.draw_list();
  const unsigned from = static_cast<unsigned>(list->IdxBuffer.Size);
  paint();
  std::vector<ui::Rect> out;
  for (const ImDrawCmd& cmd : list->CmdBuffer)
    if (cmd.ElemCount > 0 && cmd.IdxOffset + cmd.ElemCount > from)
      out.push_back({{cmd.ClipRect.x, cmd.ClipRect.y}, {cmd.ClipRect.z, cmd.ClipRect.w}});
  return out;
}

TEST(SidePanels, LeftPanelContentIsCutAtItsEdge) {
  test::UiHarness h;
  SidePanels p;
  p.sidebar_width = 256;
  p.sidebar_fraction = 0.5f;
  std::vector<ui::Rect> clips;
  auto draw = [&] {
    return h.frame([&](test::UiFrame& f) {
      bool clicked = false;
      left_panel(f.ui, p, f.palette, f.screen, false, [&](ui::Ui& ui, float, float) {
        // Paints the full 256 points, so the recorded clip shows that the panel does the cutting
        // and not the content.
        clips = clips_of(ui.painter(), [&] { ui.painter().rect_filled({{0, 100}, {256, 140}}, 0, f.palette.danger); });
        clicked = ui.interact(ui::Id("row"), {{0, 100}, {256, 140}}, ui::Sense::Click).clicked;
      });
      return clicked;
    });
  };
  draw();
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_EQ(clips[0], (ui::Rect{{0, 0}, {128, 800}}));
  // The row's own rectangle contains this point, but the clip ends at 128, so the hidden half must
  // not take clicks.
  h.click({200, 120});  // on the hidden half
  EXPECT_FALSE(draw());
  h.click({60, 120});
  EXPECT_TRUE(draw());
}

TEST(SidePanels, FloatingShadowFallsRightOfTheCardOnly) {
  const struct {
    ui::Rect card;
    // The clip starts at the card's right edge, so no shadow falls on the card. Its top is 64
    // above the card but not above the window: 200 − 64 = 136, while 60 − 64 gives 0.
    ui::Rect clip;
  } cases[] = {
      {{{8, 60}, {256, 700}}, {{256, 0}, {1200, 800}}},  // reaches the window's top
      {{{8, 200}, {256, 700}}, {{256, 136}, {1200, 800}}},
      {{{0, 52}, {360, 800}}, {{360, 0}, {1200, 800}}},
  };
  for (const auto& c : cases) {
    test::UiHarness h;
    std::vector<ui::Rect> clips;
    h.frame([&](test::UiFrame& f) {
      clips = clips_of(f.painter, [&] { paint_sidebar_shadow(f.painter, c.card, f.palette); });
    });
    ASSERT_FALSE(clips.empty());
    for (const ui::Rect& r : clips) EXPECT_EQ(r, c.clip);
    EXPECT_TRUE(h.painted_in({{c.card.max.x, c.card.min.y}, {c.card.max.x + 40, c.card.max.y}}));
  }
  test::UiHarness h;
  h.frame([&](test::UiFrame& f) { paint_sidebar_shadow(f.painter, std::nullopt, f.palette); });
  EXPECT_FALSE(h.painted_in({{0, 0}, {1200, 800}}));
}

TEST(SidePanels, FloatingShadowIsTheSoftenedPopoverShadow) {
  for (bool dark : {false, true}) {
    test::UiHarness h({.dark = dark});
    const ui::Rect card{{8, 60}, {256, 700}};
    h.frame([&](test::UiFrame& f) { paint_sidebar_shadow(f.painter, card, f.palette); });
    const theme::Palette& p = h.palette();
    // The drop's darkest part is the popover shadow at 85 %, above the ring's.
    unsigned darkest = 0;
    // Background triangles are left out, since their alpha would hide the shadow's own maximum.
    for (const test::Triangle& t : h.triangles())
      if (!t.background)
        for (ImU32 v : t.colour) darkest = std::max(darkest, (v >> IM_COL32_A_SHIFT) & 0xFF);
    const unsigned expected = static_cast<unsigned>(std::lround(p.popover.drop_colour.a * 0.85));
    // The ring is painted as well, so it sets the maximum wherever it is more opaque than the
    // softened drop.
    EXPECT_EQ(darkest, std::max<unsigned>(expected, p.panel.ring_colour.a)) << dark;
    // The ring hugs the card itself, not the moved drop.
    const auto ring = h.painted_bounds(p.panel.ring_colour);
    ASSERT_TRUE(ring) << dark;
    EXPECT_NEAR(ring->min.y, 60, 1.5) << dark;
    EXPECT_NEAR(ring->max.x, 256, 1.5) << dark;
    EXPECT_NEAR(ring->max.y, 700, 1.5) << dark;
  }
}

// An Ask panel stand-in that records what the card gives it.
class FakeAsk final : public AskContent {
 public:
  // Returning true asks the card to close the panel.
  bool show(ui::Ui& card, const theme::Palette&, const AskContext& ctx, std::vector<Action>&) override {
    ++shows;
    area = card.max_rect();
    assistant = ctx.assistant_translation;
    return close_next;
  }
  Result<void> save(const AskContext&) override {
    ++saves;
    if (fail) return fail_with(*fail);
    return {};
  }
  static Result<void> fail_with(const std::string& text) { return std::unexpected(Error(text)); }

  int shows = 0, saves = 0;
  bool close_next = false;
  std::optional<std::string> fail;
  ui::Rect area;
  std::string assistant;
};

struct Card {
  test::UiHarness h;
  SidePanels p;
  std::vector<ui::Rect> rects;
  std::vector<Toast> toasts;
  std::vector<Action> actions;
  // Points into the panel that the side panels own. It stays valid while the panel moves from ask
  // to ask_closing and dangles once that is dropped.
  FakeAsk* fake = nullptr;

  Card() {
    auto ask = std::make_unique<FakeAsk>();
    fake = ask.get();
    p.ask = std::move(ask);
  }
  void frame(float fraction = 1) {
    h.frame([&](test::UiFrame& f) {
      AskCardInputs in;
      in.palette = &f.palette;
      in.area = {{300, 0}, {1200, 800}};
      // As the fraction falls to 0 the left edge moves to 1200, the right end of the area, and the
      // card slides out with it.
      in.left = 1200 - ASK_SLOT * fraction;
      in.toolbar_height = 52;
      // This stays fixed over all frames, so the waits between saves can only run on the harness
      // clock.
      in.now = 7.5;
      in.context.assistant_translation = "web";
      ask_card(f.ui, p, in, rects, toasts, actions);
    });
  }
};

TEST(SidePanels, AskCardGeometry) {
  Card c;
  c.frame();
  ASSERT_EQ(c.fake->shows, 1);
  const ui::Rect card{{820, 8}, {1192, 792}};
  EXPECT_EQ(c.fake->area, card);
  EXPECT_EQ(c.fake->assistant, "web");
  const ui::WidgetRecord* rec = c.h.find(ui::Id("ask-card"));
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->rect, card);
  // Only its part in the title strip must not drag the window.
  ASSERT_EQ(c.rects.size(), 1u);
  EXPECT_EQ(c.rects[0], (ui::Rect{{820, 8}, {1192, 52}}));
  EXPECT_TRUE(c.h.painted_colour_in(card, c.h.palette().surface));
  EXPECT_EQ(c.fake->saves, 1);
}

TEST(SidePanels, AskCardSlidesOutWithItsContentAndIsDroppedAtZero) {
  Card c;
  c.fake->close_next = true;
  c.frame();
  // A panel that asks to close is moved to ask_closing and not destroyed, so it can still be drawn
  // while the card slides out.
  EXPECT_FALSE(c.p.ask);
  ASSERT_TRUE(c.p.ask_closing);
  c.fake->close_next = false;

  // The frame loop now aims the card at 0: it keeps being drawn meanwhile.
  int shows = c.fake->shows;
  // Puts the fraction at 1 without animation, so that the slide below has somewhere to start from.
  c.h.frame([&](test::UiFrame& f) { animate_panels(c.p, f.ia, f.ia.time(), 0, 1, false); });
  ASSERT_EQ(c.p.panel_fraction, 1);
  ASSERT_TRUE(c.p.ask_closing);
  while (true) {
    c.h.advance(FRAME);
    c.h.frame([&](test::UiFrame& f) { animate_panels(c.p, f.ia, f.ia.time(), 0, 0, true); });
    // This check must come before the drawing: animate_panels drops the closing panel in the step
    // that reaches 0, and the fake must not be touched after that.
    if (c.p.panel_fraction == 0) break;
    ASSERT_TRUE(c.p.ask_closing);
    c.frame(c.p.panel_fraction);
    EXPECT_EQ(c.fake->shows, ++shows);
  }
  EXPECT_FALSE(c.p.ask_closing);
  c.frame(0);
  EXPECT_EQ(c.h.find(ui::Id("ask-card")), nullptr);
}

TEST(SidePanels, AskCardWithNoPanelDrawsNothing) {
  Card c;
  c.p.ask.reset();
  c.frame();
  EXPECT_FALSE(c.h.painted_in({{0, 0}, {1200, 800}}));
  EXPECT_TRUE(c.rects.empty());
}

TEST(SidePanels, AFailingSaveIsToldOnceAndRetriedEverLessOften) {
  Card c;
  c.fake->fail = "disk full";
  c.frame();
  ASSERT_EQ(c.toasts.size(), 1u);
  EXPECT_EQ(c.toasts[0].text, "Couldn't save the conversation: disk full");
  EXPECT_FALSE(c.toasts[0].shown);  // its time runs from its first drawing
  EXPECT_TRUE(c.p.ask);  // the panel stays open
  // Frames meanwhile neither try again nor say more; the window is asked
  // for a frame at the next try.
  for (int i = 0; i < 5; ++i) c.frame();
  EXPECT_EQ(c.fake->saves, 1);
  EXPECT_EQ(c.toasts.size(), 1u);
  // Each try waits twice as long as the one before, whatever it fails with.
  int saves = 1;
  for (const double wait : {SaveBackoff::FIRST_WAIT, 2 * SaveBackoff::FIRST_WAIT, 4 * SaveBackoff::FIRST_WAIT}) {
    // The message alternates between tries, which shows that a different error neither restarts
    // the wait nor adds a toast.
    c.fake->fail = saves % 2 ? "database is locked" : "disk full";
    // Looks 0.01 s before the wait is over and again 0.01 s after it, which pins the moment of the
    // try.
    c.h.advance(wait - 0.01);
    c.frame();
    EXPECT_EQ(c.fake->saves, saves) << "tried before its wait of " << wait << " s";
    c.h.advance(0.02);
    c.frame();
    EXPECT_EQ(c.fake->saves, ++saves) << "not tried after its wait of " << wait << " s";
  }
  EXPECT_EQ(c.toasts.size(), 1u);
  // Once it works, a later failure is news again.
  c.fake->fail.reset();
  // After four failed tries the wait has doubled to eight times the first, so the clock moves that
  // far before the save that works.
  c.h.advance(8 * SaveBackoff::FIRST_WAIT);
  c.frame();
  EXPECT_EQ(c.fake->saves, ++saves);
  EXPECT_EQ(c.toasts.size(), 1u);
  c.fake->fail = "database is locked";
  // The success also cleared the wait: this frame tries again without any advance of the clock,
  // and its failure brings the second toast.
  c.frame();
  ASSERT_EQ(c.toasts.size(), 2u);
  EXPECT_EQ(c.toasts[1].text, "Couldn't save the conversation: database is locked");
}

}  // namespace
}  // namespace tolvane::app
