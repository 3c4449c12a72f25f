/*
 * Checks the focus mode overlay without a real window: the bar revealed at the top edge, its text
 * popup, and the progress band along the bottom. Word counts, progress text and the shortcut hint
 * are tested by calling their functions directly. The rest goes through Overlay, which keeps the
 * state, inputs and actions from one frame to the next. A test changes an input, the pointer or
 * the clock, runs frames, then looks up widgets by id or role, or the bounds painted in a colour.
 * Nothing moves on by itself: a fade needs both time advanced and a frame drawn.
 */
#include "app/shell/focus_bar.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "tests/app/reader/fixtures.h"
#include "tests/support/ui_harness.h"

namespace tolvane::app {
namespace {

using actions::Action;

// Book ids count from zero: John is the 43rd book.
const books::BookId JOHN{42};

// Exactly n words with single spaces between them, so words(3) is "w w w" and words(0) is empty.
std::string words(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += i == 0 ? "w" : " w";
  return s;
}

// John 1 with `n` verses of `each` words.
std::shared_ptr<const model::Translation> chapter_of_words(int n, int each) {
  test::TranslationSpec source;
  test::ChapterSpec ch{JOHN, 1, {}};
  // The verse number is narrowed to eight bits, so n must stay at 255 or less.
  for (int v = 1; v <= n; ++v) ch.verses.push_back({static_cast<std::uint8_t>(v), words(each)});
  source.chapters.push_back(ch);
  return test::shared_translation(source);
}

// One overlay with all it needs to be drawn. The inputs point at the shortcuts member and the
// popup callback captures this, so an Overlay must stay where it was built and not be copied or
// moved.
struct Overlay {
  test::UiHarness h;
  FocusBarState state;
  FocusInputs in;
  std::vector<Action> actions;
  int text_settings_drawn = 0;
  keymap::Overrides shortcuts;

  Overlay() {
    in.palette = &h.palette();
    // The positions expected below follow from this size: the bar is centred on x 500 and the
    // progress track lies at y 770, 30 above the bottom.
    in.area = {{0, 0}, {1000, 800}};
    in.shortcuts = &shortcuts;
    in.chapter = test::chapter_of(JOHN, 1);
    // 230 words in all, exactly the most that still reads as one minute. With verse 5 of 10 being
    // read, the progress line ends at half the width.
    in.translation = chapter_of_words(10, 23);
    in.reading_verse = 5;
    in.text_settings = [this](ui::Ui& popup, std::vector<Action>&) {
      ++text_settings_drawn;
      // Taller when squeezed, as wrapped text would be.
      popup.allocate({200, popup.max_rect().width() >= TEXT_POPUP_WIDTH - 16 ? 120.0f : 240.0f});
    };
  }
  // Actions pile up over the frames and are not cleared here, so a test that counts them counts
  // from the start.
  void frame() {
    h.frame([&](test::UiFrame& f) { focus_overlay(f.ui, state, in, actions); });
  }
  // Long enough for the fade to finish.
  void settle() {
    // 20 steps of 1/60 s make a third of a second, against a fade of a fifth.
    for (int i = 0; i < 20; ++i) {
      h.advance(1.0 / 60);
      frame();
    }
  }
  bool bar_shown() const { return h.find(ui::Id("focus-bar")) != nullptr; }
  // Rebuilds the popup's id from the chain it is drawn under, button label included. If a link
  // changes, this returns null, which looks the same as a closed popup.
  const ui::WidgetRecord* text_popup() const {
    return h.find(ui::Id().with("focus-bar").with("toolbar-button").with("Text & theme").with("menu-popup"));
  }
  // An empty string also stands for no progress widget at all.
  std::string progress() const {
    const ui::WidgetRecord* w = h.find(ui::Id("focus-progress"));
    return w ? w->label : "";
  }
};

// Space at either end adds no word, and neither an apostrophe nor a hyphen splits one.
TEST(FocusBar, CountsWordsAsRunsOfNonWhiteSpace) {
  const struct {
    std::string_view text;
    std::size_t words;
  } cases[] = {
      {"", 0},
      {"   ", 0},
      {"In the beginning", 3},
      {"  God\tcreated\n", 2},
      {"heaven,\u00a0earth", 2},      // no-break space is White_Space
      {"word\u2003word\u3000word", 3},  // em and ideographic spaces
      {"don't-stop", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(word_count(c.text), c.words) << c.text;
}

TEST(FocusBar, LineBreaksInsideAVerseKeepWordsApart) {
  // The stored text has no space at the poetry break; the count must not
  // merge the words on either side of it.
  test::TranslationSpec source;
  // The [q] mark is the break: kept apart, the words number four; merged into "twothree", they
  // would number three.
  source.chapters.push_back({JOHN, 1, {{1, "one two[q]three four"}}});
  const auto t = test::shared_translation(source);
  const auto rows = chapter_words(*t, test::chapter_of(JOHN, 1));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].second, 4u);
}

// Minutes are the words after the reading verse divided by 230, rounded up. For 5 verses of 100
// words at verse 2, 300 words remain, which makes 2 minutes.
TEST(FocusBar, ProgressTextAndMinutesLeft) {
  const struct {
    int verses, each;
    std::uint8_t reading;
    std::string_view text;
  } cases[] = {
      {10, 23, 10, "10 of 10 verses \u00b7 the end of the chapter"},
      {10, 23, 0, "0 of 10 verses \u00b7 about 1 min left"},      // 230 words
      {10, 23, 200, "10 of 10 verses \u00b7 the end of the chapter"},  // clamped to the rows
      {3, 77, 0, "0 of 3 verses \u00b7 about 2 min left"},        // 231 words
      {3, 77, 1, "1 of 3 verses \u00b7 about 1 min left"},        // 154 words
      {5, 100, 2, "2 of 5 verses \u00b7 about 2 min left"},       // 300 words
  };
  for (const auto& c : cases) {
    const auto t = chapter_of_words(c.verses, c.each);
    const auto rows = chapter_words(*t, test::chapter_of(JOHN, 1));
    const auto p = chapter_progress(rows, c.reading);
    ASSERT_TRUE(p);
    EXPECT_EQ(progress_text(*p), c.text);
  }
  EXPECT_EQ(time_left(0), "the end of the chapter");
  EXPECT_EQ(time_left(230), "about 1 min left");
  EXPECT_EQ(time_left(231), "about 2 min left");
  EXPECT_EQ(time_left(1), "about 1 min left");
}

// Only the start and the final key are pinned, not how the modifiers are spelled.
TEST(FocusBar, HintNamesTheFocusChordOrItsOverride) {
  const std::string def = focus_hint({});
  EXPECT_TRUE(def.starts_with("Exit Focus ")) << def;
  EXPECT_TRUE(def.ends_with("F")) << def;
  const std::string over = focus_hint({{"focus", "shift+cmd+K"}});
  EXPECT_TRUE(over.starts_with("Exit Focus ")) << over;
  EXPECT_TRUE(over.ends_with("K")) << over;
  EXPECT_NE(def, over);
  // Another shortcut's override leaves the hint alone.
  EXPECT_EQ(focus_hint({{"jump", "cmd+J"}}), def);
}

// The zone ends just short of 64: 63 reveals the bar and 64 does not. No pointer counts as away,
// and demo_reveal shows the bar wherever the pointer is.
TEST(FocusBar, RevealsNearTheTopEdge) {
  const struct {
    std::optional<float> pointer_y;
    bool demo_reveal;
    bool shown;
  } cases[] = {
      {63, false, true},
      {0, false, true},
      {64, false, false},
      {400, false, false},
      {std::nullopt, false, false},
      {std::nullopt, true, true},
      {400, true, true},
  };
  for (const auto& c : cases) {
    // A new overlay for each case, so no fade is carried over from the one before.
    Overlay o;
    o.in.demo_reveal = c.demo_reveal;
    if (c.pointer_y)
      o.h.move({500, *c.pointer_y});
    else
      o.h.leave();
    o.settle();
    EXPECT_EQ(o.bar_shown(), c.shown) << c.pointer_y.value_or(-1) << " " << c.demo_reveal;
  }
}

TEST(FocusBar, FadesInAndOutOverAFifthOfASecond) {
  Overlay o;
  o.h.move({500, 400});
  o.settle();
  ASSERT_FALSE(o.bar_shown());
  o.h.move({500, 10});
  o.frame();  // the fade starts with the frame that sees the pointer
  o.h.advance(0.1);
  o.frame();
  ASSERT_TRUE(o.bar_shown());  // halfway in
  // The fade in must finish first; the timing of the fade out below assumes a fully shown bar.
  o.settle();
  EXPECT_TRUE(o.bar_shown());
  o.h.move({500, 300});
  o.frame();
  o.h.advance(0.1);
  o.frame();
  EXPECT_TRUE(o.bar_shown());  // still fading out
  // 0.21 s in total, past the end of the fade instead of right on it, where rounding could decide
  // the result.
  o.h.advance(0.11);
  o.frame();
  EXPECT_FALSE(o.bar_shown());
}

TEST(FocusBar, BarIsCentredAndSizedByItsHint) {
  Overlay o;
  o.in.demo_reveal = true;
  o.settle();
  const ui::WidgetRecord* bar = o.h.find(ui::Id("focus-bar"));
  ASSERT_TRUE(bar);
  // Measured with the harness's own fonts, so the expected width follows the font. A hint 100 wide
  // gives a bar 183 wide, starting at 500 - 91.5, rounded to 409.
  const float hint = o.h.fonts().layout_no_wrap(focus_hint({}), {"ui-medium", 12}, o.h.palette().ink_3)->width();
  EXPECT_FLOAT_EQ(bar->rect.width(), hint + 83);
  EXPECT_FLOAT_EQ(bar->rect.height(), 52);
  EXPECT_EQ(bar->rect.min.y, 0);
  EXPECT_EQ(bar->rect.min.x, std::round(500 - (hint + 83) / 2));
  const ui::WidgetRecord* exit = o.h.find(ui::Role::Button, "Exit Focus");
  const ui::WidgetRecord* text = o.h.find(ui::Role::Button, "Text & theme");
  ASSERT_TRUE(exit && text);
  EXPECT_EQ(exit->rect.min.x, bar->rect.min.x);
  EXPECT_FLOAT_EQ(exit->rect.width(), 36);
  EXPECT_FLOAT_EQ(text->rect.min.x, exit->rect.max.x + 1);
  EXPECT_FLOAT_EQ(exit->rect.center().y, 26);
}

TEST(FocusBar, ExitButtonLeavesFocusMode) {
  Overlay o;
  o.h.move({500, 10});
  o.settle();
  const ui::WidgetRecord* exit = o.h.find(ui::Role::Button, "Exit Focus");
  ASSERT_TRUE(exit);
  o.h.click(exit->rect.center());
  o.frame();
  // Exactly one action after the extra frame: the click must not be reported again.
  ASSERT_EQ(o.actions.size(), 1u);
  EXPECT_EQ(o.actions[0], Action{Action::ToggleFocusMode{}});
}

TEST(FocusBar, TextButtonTogglesItsPopupWhichKeepsTheBar) {
  Overlay o;
  o.h.move({500, 10});
  o.settle();
  const ui::WidgetRecord* text = o.h.find(ui::Role::Button, "Text & theme");
  ASSERT_TRUE(text);
  // Copied by value, since many frames run before the last use of the button's place.
  const ui::Rect text_rect = text->rect;
  const ui::Vec2 button = text_rect.center();
  o.h.click(button);
  o.frame();
  o.frame();
  ASSERT_GT(o.text_settings_drawn, 0);
  const ui::WidgetRecord* popup = o.text_popup();
  ASSERT_TRUE(popup);
  // Right below its button, at its full width from the first frame it shows.
  EXPECT_EQ(popup->rect.min, (ui::Vec2{text_rect.min.x, text_rect.max.y}));
  // 120 is the callback's height at full width, and 20 is what the popup adds around it. A
  // squeezed layout would report 240 and fail here.
  EXPECT_EQ(popup->rect.size(), (ui::Vec2{TEXT_POPUP_WIDTH, 120 + 20}));

  // Into the popup, far below the reveal zone: bar and popup stay, and a
  // click inside keeps it open.
  const ui::Vec2 inside = popup->rect.center();
  o.h.move(inside);
  o.settle();
  // Only the open popup can hold the bar now: the pointer is at y 96 or lower, beyond the limit of
  // 64.
  EXPECT_TRUE(o.bar_shown());
  o.h.click(inside);
  o.settle();
  EXPECT_TRUE(o.text_popup());

  // A press elsewhere closes it; the bar then fades with the pointer away.
  o.h.click({900, 600});
  o.settle();
  EXPECT_FALSE(o.text_popup());
  EXPECT_FALSE(o.bar_shown());
  // Opening, using and closing the popup asks nothing of the rest of the app.
  EXPECT_TRUE(o.actions.empty());

  // The button opens and closes it.
  o.h.move(button);
  // The bar has faded out, so it must come back before its button can be clicked.
  o.settle();
  o.h.click(button);
  o.frame();
  EXPECT_TRUE(o.text_popup());
  // This press also lies outside the popup. It must close it once, not close it and open it again.
  o.h.click(button);
  o.frame();
  o.frame();
  EXPECT_FALSE(o.text_popup());

  // Escape closes it too.
  o.h.click(button);
  o.settle();
  ASSERT_TRUE(o.text_popup());
  o.h.press_key(ui::Key::Escape);
  o.frame();
  o.frame();
  EXPECT_FALSE(o.text_popup());
  EXPECT_TRUE(o.bar_shown());  // the pointer is still at the top
}

// The line's right end is the share of verses read times the width: 5 of 10 gives 500. Verse 250
// is held to the last one, and verse 0 draws no line.
TEST(FocusBar, ProgressLineSpansTheShareRead) {
  const struct {
    std::uint8_t reading;
    std::optional<float> right;  // none: no progress drawn
  } cases[] = {{5, 500}, {10, 1000}, {1, 100}, {0, std::nullopt}, {250, 1000}};
  for (const auto& c : cases) {
    Overlay o;
    o.in.reading_verse = c.reading;
    o.frame();
    const theme::Palette& p = o.h.palette();
    // The line is the accent at half strength with alpha and colour channels all halved; the
    // search goes by this colour.
    const theme::Colour half{static_cast<std::uint8_t>(std::lround(p.accent.r * 0.5)),
                             static_cast<std::uint8_t>(std::lround(p.accent.g * 0.5)),
                             static_cast<std::uint8_t>(std::lround(p.accent.b * 0.5)),
                             static_cast<std::uint8_t>(std::lround(p.accent.a * 0.5))};
    const auto line = o.h.painted_bounds(half);
    if (!c.right) {
      EXPECT_FALSE(line) << int{c.reading};
    } else {
      ASSERT_TRUE(line) << int{c.reading};
      EXPECT_NEAR(line->min.x, 0, 0.01);
      EXPECT_NEAR(line->max.x, *c.right, 0.01) << int{c.reading};
      EXPECT_NEAR(line->min.y, 770, 0.01);
      EXPECT_NEAR(line->max.y, 772, 0.01);
    }
    // The track spans the full width in every case, even with nothing read.
    const auto track = o.h.painted_bounds(p.fill);
    ASSERT_TRUE(track);
    EXPECT_EQ(*track, (ui::Rect{{0, 770}, {1000, 772}}));
  }
}

// The band still covers the page with the paper colour, but has neither track nor text. The
// missing track sets this apart from a chapter at verse 0.
TEST(FocusBar, BandWithoutTheChapterStaysEmpty) {
  const struct {
    const char* name;
    bool loaded;
    books::ChapterIdx chapter;
  } cases[] = {
      {"not loaded", false, test::chapter_of(JOHN, 1)},
      {"chapter missing", true, test::chapter_of(JOHN, 2)},
      {"last chapter missing", true, books::ChapterIdx(1188)},
  };
  for (const auto& c : cases) {
    Overlay o;
    if (!c.loaded) o.in.translation = nullptr;
    o.in.chapter = c.chapter;
    o.frame();
    EXPECT_TRUE(o.h.painted_colour_in({{0, 770}, {1000, 800}}, o.h.palette().paper)) << c.name;
    EXPECT_FALSE(o.h.painted_bounds(o.h.palette().fill)) << c.name;
    EXPECT_EQ(o.progress(), "") << c.name;
  }
}

TEST(FocusBar, ProgressFollowsChapterAndTranslation) {
  Overlay o;
  o.in.reading_verse = 0;
  o.frame();
  EXPECT_EQ(o.progress(), "0 of 10 verses \u00b7 about 1 min left");
  // The chapter index stays the same and only the translation changes, so counts remembered by
  // chapter alone would still say 10 verses. The new text has 400 words, hence 2 minutes.
  o.in.translation = chapter_of_words(4, 100);
  o.frame();
  EXPECT_EQ(o.progress(), "0 of 4 verses \u00b7 about 2 min left");
  o.in.reading_verse = 4;
  o.frame();
  EXPECT_EQ(o.progress(), "4 of 4 verses \u00b7 the end of the chapter");
}

}  // namespace
}  // namespace tolvane::app
