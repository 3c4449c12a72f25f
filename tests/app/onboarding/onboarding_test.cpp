// The first-run walkthrough through the headless frame harness: the list's
// sort, filter and first scroll, the step moves with Return and Escape, the
// look cards and the size row, the preview, and the drawing helpers.

#include <gtest/gtest.h>

#include "app/onboarding/onboarding.h"
#include "app/onboarding/walkthrough.h"
#include "tests/core/study/study_support.h"
#include "tests/support/ui_harness.h"

namespace tolvane {
namespace {

using actions::Action;
using onboarding::Onboarding;
using onboarding::Row;
using ui::Key;

// Gives every entry the same file path as its source, so the entries of a test differ only in the
// four metadata strings passed in.
library::SharedEntry entry(std::string id, std::string abbrev, std::string name, std::string language) {
  auto e = std::make_shared<library::Entry>();
  e->meta.id = std::move(id);
  e->meta.abbrev = std::move(abbrev);
  e->meta.name = std::move(name);
  e->meta.language = std::move(language);
  e->source.value = library::EntrySource::File{"/x.bbl"};
  return e;
}

// Keeps the rows' order, so one comparison against a list checks both which translations were kept
// and how they were sorted.
std::vector<std::string> abbrevs(const std::vector<Row>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.abbrev);
  return out;
}

TEST(OnboardingList, EnglishFirstByLowerCasedAbbreviationAndFilter) {
  // The tags "en", "eng", "en-US" and "en-GB" all have to count as English; "de" and the single
  // letter "e" must not.
  std::vector<library::SharedEntry> entries = {
      entry("lut", "LUT", "Lutherbibel", "de"),     entry("web", "WEB", "World English Bible", "en"),
      entry("nasb", "NASB", "New American Standard", "eng"), entry("asv", "asv", "American Standard", "en-US"),
      entry("kjvgb", "KJV", "King James (UK)", "en-GB"),     entry("e", "E", "Short", "e"),
  };
  auto rows = onboarding::translation_rows(entries, "");
  // The English group comes first, each group sorted without regard to case. A plain byte sort
  // would put "asv" after "WEB", and counting "e" as English would put "E" between "asv" and
  // "KJV".
  EXPECT_EQ(abbrevs(rows), (std::vector<std::string>{"asv", "KJV", "NASB", "WEB", "E", "LUT"}));
  // Row 1 is the "en-GB" entry: the region is dropped and the language name is shown instead of
  // the tag.
  EXPECT_EQ(rows[1].language, "English");
  EXPECT_EQ(rows[4].language, "e") << "one byte is not English";
  // The filter ignores case and looks beyond the abbreviation. "nas" finds NASB, "english" finds
  // the four English rows although NASB's name lacks the word, and "LUTHER" is longer than "LUT"
  // and so matches through the name.
  EXPECT_EQ(abbrevs(onboarding::translation_rows(entries, "nas")), std::vector<std::string>{"NASB"});
  EXPECT_EQ(onboarding::translation_rows(entries, "english").size(), 4u);
  EXPECT_EQ(abbrevs(onboarding::translation_rows(entries, "LUTHER")), std::vector<std::string>{"LUT"});
  EXPECT_TRUE(onboarding::translation_rows(entries, "zzz").empty());
}

TEST(OnboardingList, FirstOffsetShowsTheCurrentRowTwoFromTheTop) {
  std::vector<Row> rows(12);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].id = "t" + std::to_string(i);
  // Rows are 40 high and two stay visible above the current one: row 3 gives (3 - 2) * 40 = 40 and
  // row 10 gives 8 * 40 = 320. Rows 0 to 2 would go to zero or below and stay at 0, as does an id
  // that is not in the list.
  const std::pair<const char*, float> cases[] = {{"t0", 0}, {"t1", 0}, {"t2", 0}, {"t3", 40}, {"t10", 320}, {"x", 0}};
  for (auto [id, offset] : cases) EXPECT_EQ(onboarding::first_offset(rows, id), offset) << id;
}

// Drives one walkthrough in a headless window. Nothing here carries out the actions it asks for,
// so a test that depends on their effect has to change settings itself. Members initialise in
// declaration order, so dir must stay above library, which opens its path.
struct Walk {
  test::TempFolder dir;
  library::Library library = library::Library::open(dir.path(), library::no_change());
  app::Settings settings;
  // With true the preview is there as soon as the object exists; with false it arrives later
  // through a receiver.
  Onboarding o{true};
  test::UiHarness h{{.size = {960, 680}}};
  std::vector<Action> actions;
  bool done = false;

  // Runs one frame, which takes in the clicks and keys queued on h before it. The list is cleared
  // first, so the result holds this frame's actions only, and done is overwritten each time.
  std::vector<Action> frame() {
    actions.clear();
    h.frame([&](test::UiFrame& f) { done = o.show(f.ui, f.screen, std::nullopt, library, settings, actions); });
    return actions;
  }
};

TEST(Onboarding, ReturnContinuesTwiceAndEscapeGoesBack) {
  Walk w;
  ASSERT_TRUE(w.o.preview);
  // Widgets are looked up in what a frame recorded, so one has to run before the first find.
  w.frame();
  EXPECT_TRUE(w.h.find(ui::Id("onboarding-step", 0u))->selected);
  // Return in the filter field continues as well.
  w.h.click(w.h.find(ui::Id("translation-filter"))->rect.center());
  // The click gets a frame of its own, so the filter field already has the focus when Return
  // arrives.
  w.frame();
  w.h.press_key(Key::Enter);
  w.frame();
  EXPECT_EQ(w.o.step, 1u);
  EXPECT_FALSE(w.done);
  EXPECT_EQ(w.h.repaint_after(), 0.0) << "the next page needs a frame";
  w.frame();
  EXPECT_TRUE(w.h.find(ui::Id("onboarding-step", 1u))->selected);

  // Escape and Return together go back only.
  w.h.press_key(Key::Escape);
  // Both keys reach the same frame at step 1. If Return were honoured too, the step would end at 1
  // again or done would be set; the checks below exclude both.
  w.h.press_key(Key::Enter);
  w.frame();
  EXPECT_EQ(w.o.step, 0u);
  EXPECT_FALSE(w.done);
  // Escape on the first page does nothing.
  w.h.press_key(Key::Escape);
  w.frame();
  EXPECT_EQ(w.o.step, 0u);

  // From step 0 the first Return moves to step 1, and the second, on the last page, finishes the
  // walkthrough.
  w.h.press_key(Key::Enter);
  w.frame();
  w.h.press_key(Key::Enter);
  w.frame();
  EXPECT_TRUE(w.done);
  // A step beyond the last page counts as finished: the frame asks for nothing and still reports
  // done.
  w.o.step = 5;
  EXPECT_TRUE(w.frame().empty());
  EXPECT_TRUE(w.done);
}

TEST(Onboarding, PickingARowSetsTheTranslation) {
  Walk w;
  w.frame();
  const auto rows = w.h.all(ui::Role::Row);
  // The seven built-in translations fit: the list stays at the top.
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(w.o.list_scroll.offset.y, 0);
  const ui::WidgetRecord* web = nullptr;
  // The row is found by its label, so the test does not depend on where the sort puts it.
  for (const auto* r : rows)
    if (r->label == "WEB") web = r;
  ASSERT_NE(web, nullptr);
  w.h.click(web->rect.center());
  const auto acts = w.frame();
  ASSERT_EQ(acts.size(), 1u);
  // The action carries the entry's id, "web", not the abbreviation shown in the row.
  EXPECT_EQ(acts[0], Action(Action::SetTranslation{"web"}));
}

TEST(Onboarding, LookCardsAndSystemAppearance) {
  Walk w;
  w.o.step = 1;
  w.settings.dark = true;  // following a dark system
  w.frame();
  EXPECT_TRUE(w.h.find(ui::Role::Radio, "Dark")->selected);
  w.h.click(w.h.find(ui::Role::Radio, "Paper")->rect.center());
  auto acts = w.frame();
  // Picking a card asks for two things, the theme and the scheme that goes with it, in that order.
  // Neither is applied here, so the next click still starts from settings that follow a dark
  // system.
  ASSERT_EQ(acts.size(), 2u);
  EXPECT_EQ(acts[0], Action(Action::SetTheme{1}));
  EXPECT_EQ(acts[1], Action(Action::SetScheme{1}));

  // Unchecking the system box pins the look in effect.
  w.h.click(w.h.find(ui::Role::Checkbox, "Match system appearance")->rect.center());
  acts = w.frame();
  ASSERT_EQ(acts.size(), 1u);
  // The look in effect is dark, so unchecking asks for scheme 2, the dark one, and not for the
  // Paper card clicked before.
  EXPECT_EQ(acts[0], Action(Action::SetScheme{2}));
  // Applied by hand so that the next frame draws the box unchecked; the click after it then checks
  // the box and asks for scheme 0, which follows the system.
  w.settings.scheme = 2;
  w.h.click(w.h.find(ui::Role::Checkbox, "Match system appearance")->rect.center());
  acts = w.frame();
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(acts[0], Action(Action::SetScheme{0}));
}

TEST(Onboarding, SizeLabelFollowsTheSettings) {
  Walk w;
  w.o.step = 1;
  // The same walkthrough is kept across the sizes, so the label has to be made afresh from the
  // settings in each frame: 14 gives "14 pt", then 20 gives "20 pt".
  for (float size : {14.0f, 20.0f, 32.0f}) {
    w.settings.typo.size = size;
    w.frame();
    EXPECT_EQ(w.h.find(ui::Id("onboarding-theme").with("size-label"))->label, fmt::format("{:.0f} pt", size));
  }
}

TEST(Onboarding, PreviewIsPsalm23) {
  const auto p = onboarding::load_preview();
  EXPECT_FALSE(p.text.empty());
  EXPECT_NE(p.text.find("shepherd"), std::string::npos) << p.text;
  EXPECT_EQ(p.text.find("  "), std::string::npos);
}

TEST(Onboarding, PreviewArrivesFromTheWorker) {
  Walk w;
  Onboarding later(false);
  ASSERT_TRUE(later.receiver);
  // Blocks until the worker has delivered, so a single frame is enough below and the test does not
  // depend on timing.
  later.receiver->wait();
  w.o = std::move(later);
  // Showing a frame is what takes the result: it fills the preview and lets go of the receiver.
  w.frame();
  EXPECT_TRUE(w.o.preview);
  EXPECT_FALSE(w.o.receiver);
}

// --- drawing helpers ------------------------------------------------------------------

TEST(OnboardingDrawing, CentredLinesSitOnTheirCapitalHeight) {
  // The first glyph's baseline lies 17.38 below the band's centre for the
  // serif display face at 40, 5.46 for the interface faces at 15.
  struct Case {
    text::FontId font;
    float below;
  };
  const Case cases[] = {{{"serif-display", 40}, 17.38f}, {{"ui-semibold", 15}, 5.46f}, {{"proportional", 15}, 5.46f}};
  for (const auto& c : cases) {
    // A fresh harness for each font, so the first glyph quad is the H of this case.
    test::UiHarness h;
    // The text is centred on x 300 in a band that starts at y 100 and is 40 high, so its middle is
    // y 120. For the serif face the baseline is expected at 120 + 17.38 = 137.38.
    h.frame([&](test::UiFrame& f) { onboarding::centered(f.painter, "H", c.font, f.palette.ink, 300, 100, 40, 0); });
    const auto quads = h.glyph_quads();
    ASSERT_FALSE(quads.empty()) << c.font.family;
    // The H stands on the baseline: its bottom edge, within a pixel.
    EXPECT_NEAR(quads.front().max.y, 120 + c.below, 1.0f) << c.font.family;
    EXPECT_NEAR((quads.front().min.x + quads.front().max.x) / 2, 300, 2.0f) << c.font.family;
  }
}

TEST(OnboardingDrawing, GradientFanClampsToItsEnds) {
  // The first and third corners lie 10 outside the gradient's range of 0 to 100, and the other two
  // lie at its middle.
  const ui::Vec2 pts[] = {{0, -10}, {10, 50}, {0, 110}, {-10, 50}};
  const auto fan = onboarding::icon_gradient_mesh(pts, {200, 100, 0, 255}, {0, 100, 200, 255}, 0, 100);
  // The fan puts a centre point before the four corners, so corner i is found at index i + 1.
  ASSERT_EQ(fan.points.size(), 5u);
  EXPECT_EQ(fan.points[0], (ui::Vec2{0, 50}));
  EXPECT_EQ(fan.colours[1], (appearance::Colour{200, 100, 0, 255}));
  EXPECT_EQ(fan.colours[3], (appearance::Colour{0, 100, 200, 255}));
  // Corner 1 is at y 50, halfway, so each channel is the mean of the two ends: (200 + 0) / 2 = 100
  // for red and (0 + 200) / 2 = 100 for blue.
  EXPECT_EQ(fan.colours[2], (appearance::Colour{100, 100, 100, 255}));
}

TEST(OnboardingDrawing, PaletteFollowsOnlyTheSystem) {
  // Addresses are compared, not colours: the function must hand out the shared palette of theme 0
  // itself. An unknown system setting gives the same one as false.
  EXPECT_EQ(&onboarding::palette(true), &theme::palette(true, 0));
  EXPECT_EQ(&onboarding::palette(false), &theme::palette(false, 0));
  EXPECT_EQ(&onboarding::palette(std::nullopt), &theme::palette(false, 0));
}

TEST(OnboardingDrawing, IconStaysInsideItsSquareButTheShadow) {
  test::UiHarness h;
  const ui::Rect r{{100, 100}, {164, 164}};
  h.frame([&](test::UiFrame& f) { onboarding::app_icon(f.painter, r); });
  EXPECT_TRUE(h.painted_in({{120, 120}, {140, 140}}));
  EXPECT_TRUE(h.painted_in({{100, 164}, {164, 172}})) << "the shadow reaches below";
  // This area lies above the icon's top edge and 16 to the right of it, where neither the icon nor
  // its shadow may paint.
  EXPECT_FALSE(h.painted_in({{180, 40}, {260, 90}}));
}

}  // namespace
}  // namespace tolvane
