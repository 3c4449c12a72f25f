/*
 * Draws what remains on screen in focus mode: a bar that fades in at the top edge and a reading
 * progress line along the bottom. focus_overlay runs both each frame; the bar reports clicks as
 * actions, while the line turns per-verse word counts into verses read and minutes left. Those
 * counts are cached in FocusBarState until the translation or chapter changes. The inputs must
 * carry a palette, but the translation and the shortcuts may be absent.
 */
#include "app/shell/focus_bar.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/menus/popup.h"
#include "app/ui/icons.h"
#include "app/ui/text.h"
#include "app/ui/widgets/capsules.h"
#include "core/library/library.h"
#include "core/unicode.h"

namespace tolvane::app {
namespace {

constexpr float CAPSULE_BUTTON = 36;
constexpr float HINT_GAP = 10;
// Two buttons of 36 and the divider make 73, which focus_bar uses to centre the bar before the
// capsule is drawn.
constexpr float CAPSULE_WIDTH = 2 * CAPSULE_BUTTON + 1;  // one divider

const text::FontId HINT_FONT{"ui-medium", 12};
const text::FontId PROGRESS_FONT{"ui-medium", 11};

// Alpha is halved along with the colour channels, as fading a premultiplied colour requires.
// Halves round away from zero, so 255 becomes 128.
theme::Colour half(theme::Colour c) {
  auto h = [](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(v * 0.5)); };
  return {h(c.r), h(c.g), h(c.b), h(c.a)};
}

constexpr std::string_view TEXT_LABEL = "Text & theme";

// The "Text & theme" button's id as widgets::button_capsule names it inside
// the bar, so the popup's state can be read before the bar is drawn.
ui::Id text_button_id(const ui::Ui& ui) {
  // The chain has to match the child name "focus-bar" and the label used in focus_bar. If they
  // drift apart, an open popup is no longer noticed and the bar fades away beneath it.
  return ui.id().with("focus-bar").with("toolbar-button").with(TEXT_LABEL);
}

// The "Text & theme" popup below its button. Clicks inside keep it open,
// since the settings in it are changed a click at a time.
void text_popup(ui::Ui& ui, const FocusInputs& in, const ui::Response& button,
                std::vector<actions::Action>& actions) {
  // The menu's padding on both sides is taken off, so that the popup as a whole comes to
  // TEXT_POPUP_WIDTH.
  menu::popup(ui, button, *in.palette, menu::Inside::KeepsOpen).show(ui, [&](menu::Menu& m) {
    m.set_min_width(TEXT_POPUP_WIDTH - 2 * menu::PADDING_X);
    if (in.text_settings) in.text_settings(m.ui(), actions);
  });
}

void focus_bar(ui::Ui& ui, const FocusInputs& in, std::vector<actions::Action>& actions) {
  const ui::Rect& r = in.area;
  const auto pointer = ui.input().pointer();
  // An open popup keeps its bar: the pointer leaves the reveal zone to reach it.
  const bool popup_open = menu::popup_open(ui.interaction(), text_button_id(ui));
  // Only the height of the pointer counts, not its horizontal place. With no pointer, the bar
  // shows just for the demo flag or an open popup.
  const bool show = in.demo_reveal || popup_open || (pointer && pointer->y < r.min.y + FOCUS_REVEAL_ZONE);
  const float t = ui.interaction().animate_bool(ui::Id("focus-bar-reveal"), show, FOCUS_BAR_FADE);
  // The bar is drawn until the fade reaches zero; then the popup state is closed too, so it
  // doesn't come back with the bar.
  if (t <= 0) {
    menu::close_popup(ui.interaction(), text_button_id(ui));
    return;
  }
  const theme::Palette& palette = *in.palette;
  ui::Painter& painter = ui.painter();
  const keymap::Overrides none;
  const text::GalleyRef hint =
      painter.fonts().layout_no_wrap(focus_hint(in.shortcuts ? *in.shortcuts : none), HINT_FONT, palette.ink_3);
  // The hint is laid out first because its width decides the centring. A hint 117 wide makes 117 +
  // 73 + 10 = 200, so in an area from 0 to 1000 the bar starts at 400.
  const float width = hint->width() + CAPSULE_WIDTH + HINT_GAP;
  const float left = std::round((r.min.x + r.max.x) / 2 - width / 2);
  const float centre_y = r.min.y + FOCUS_BAR_HEIGHT / 2;
  const ui::Rect bar{{left, r.min.y}, {left + width, r.min.y + FOCUS_BAR_HEIGHT}};

  const float opacity = painter.opacity();
  // The fade multiplies the opacity already in force, which is put back at the end; a return added
  // in between would leave later drawing faded.
  painter.set_opacity(opacity * std::min(1.0f, FOCUS_BAR_OPACITY * t));
  ui::Ui inside = ui.child(bar, "focus-bar");
  inside.record(ui::Id("focus-bar"), bar, {ui::Role::Region, {}});
  // The order fixes the meaning of the clicks below: index 0 leaves focus mode, index 1 anchors
  // the popup.
  const widgets::CapsuleItem items[] = {
      {.label = "Exit Focus", .icon = icons::contract},
      {.label = std::string(TEXT_LABEL), .icon = icons::text_size},
  };
  const auto [capsule, clicks] = widgets::button_capsule(inside, palette, true, items, left, centre_y, CAPSULE_BUTTON);
  if (clicks[0].clicked) actions.push_back(actions::Action::ToggleFocusMode{});
  painter.galley({capsule.max.x + HINT_GAP, centre_y - hint->height() / 2}, *hint, palette.ink_3);
  text_popup(inside, in, clicks[1], actions);
  painter.set_opacity(opacity);
}

void progress_line(ui::Ui& ui, FocusBarState& state, const FocusInputs& in) {
  const ui::Rect& r = in.area;
  const theme::Palette& palette = *in.palette;
  const ui::Painter& painter = ui.painter();
  const float band_top = r.max.y - PROGRESS_BAND;
  painter.rect_filled({{r.min.x, band_top}, r.max}, 0, palette.paper);

  // Dropping the cached counts makes the next translation count afresh. The band above is already
  // painted by then.
  if (!in.translation) {
    state.counted.reset();
    state.rows.clear();
    return;
  }
  // The reading verse is not part of the key, since the counts don't depend on it; moving within a
  // chapter costs no recount.
  if (state.counted != in.translation || state.counted_chapter != in.chapter) {
    state.rows = chapter_words(*in.translation, in.chapter);
    state.counted = in.translation;
    state.counted_chapter = in.chapter;
  }
  const auto progress = chapter_progress(state.rows, in.reading_verse);
  if (!progress) return;

  const float line_bottom = band_top + PROGRESS_LINE;
  painter.rect_filled({{r.min.x, band_top}, {r.max.x, line_bottom}}, 0, palette.fill);
  if (progress->read > 0) {
    // verses is above zero here, because chapter_progress returns none for empty rows. Reading 5
    // of 20 verses across a width of 800 fills 200.
    const float end = r.min.x + static_cast<float>(progress->read) * (r.max.x - r.min.x) /
                                    static_cast<float>(progress->verses);
    painter.rect_filled({{r.min.x, band_top}, {end, line_bottom}}, 0, half(palette.accent));
  }
  const std::string label = progress_text(*progress);
  const text::GalleyRef galley = painter.fonts().layout_no_wrap(label, PROGRESS_FONT, palette.ink_3);
  const ui::Vec2 centre{(r.min.x + r.max.x) / 2, r.max.y - 14};
  const ui::Vec2 pos{centre.x - galley->width() / 2, centre.y - galley->height() / 2};
  painter.galley(pos, *galley, palette.ink_3);
  ui.record(ui::Id("focus-progress"), ui::Rect::from_min_size(pos, galley->size()),
            {ui::Role::Label, label});
}

}  // namespace

// A word is counted where white space, or the start, gives way to another character, so runs of
// spaces add nothing: "In  the beginning " gives 3. next_char advances `i`, which is why the loop
// has no step of its own.
std::size_t word_count(std::string_view text) {
  std::size_t words = 0;
  bool in_word = false;
  for (std::size_t i = 0; i < text.size();) {
    const bool space = unicode::is_white_space(unicode::next_char(text, i));
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

std::vector<std::pair<std::uint8_t, std::uint32_t>> chapter_words(const model::Translation& translation,
                                                                   books::ChapterIdx chapter) {
  std::vector<std::pair<std::uint8_t, std::uint32_t>> rows;
  // A chapter runs from its own start up to the next one's, so the table needs an entry after it.
  // With starts 0, 31, 56, index 1 covers verses 31 to 55, and index 2 returns no rows.
  const std::size_t c = chapter.value;
  if (c + 1 >= translation.chapter_starts.size()) return rows;
  const std::uint32_t first = translation.chapter_starts[c];
  const std::uint32_t end = std::min(translation.chapter_starts[c + 1], translation.verse_count());
  if (first >= end) return rows;
  rows.reserve(end - first);
  for (std::uint32_t i = first; i < end; ++i) {
    const model::VerseView v = translation.view(chapter, i);
    // The plain text keeps words apart where a line or paragraph break
    // joins them in the stored text.
    rows.emplace_back(v.number, static_cast<std::uint32_t>(word_count(v.plain_text())));
  }
  return rows;
}

std::optional<ChapterProgress> chapter_progress(std::span<const std::pair<std::uint8_t, std::uint32_t>> rows,
                                                std::uint8_t reading_verse) {
  if (rows.empty()) return std::nullopt;
  ChapterProgress p;
  p.verses = static_cast<std::uint32_t>(rows.size());
  // The verse is capped at the number of rows. For rows (1, 10), (2, 20), (3, 30), verse 2 leaves
  // 30 words, and verse 9 counts as 3 read with none left.
  p.read = std::min<std::uint32_t>(p.verses, reading_verse);
  for (const auto& [number, words] : rows)
    if (number > p.read) p.remaining_words += words;
  return p;
}

std::string time_left(std::uint64_t remaining_words) {
  if (remaining_words == 0) return "the end of the chapter";
  // Adding one less than the divisor rounds up, so a single remaining word already reads as 1
  // minute and never as 0.
  return fmt::format("about {} min left", (remaining_words + WORDS_PER_MINUTE - 1) / WORDS_PER_MINUTE);
}

std::string progress_text(const ChapterProgress& progress) {
  return fmt::format("{} of {} verses \u00b7 {}", progress.read, progress.verses, time_left(progress.remaining_words));
}

std::string focus_hint(const keymap::Overrides& shortcuts) {
  std::string caps;
  for (const keymap::Shortcut& row : keymap::SHORTCUTS)
    if (row.id == "focus") caps = keymap::keycap_text(keymap::keycaps(row, shortcuts));
  return "Exit Focus " + caps;
}

std::shared_ptr<const model::Translation> progress_translation(const library::Library& library,
                                                               std::string_view id) {
  // A failed load becomes null, which progress_line takes as no translation and shows an empty
  // band.
  auto loaded = library.load(id);
  if (!loaded) return nullptr;
  return *loaded;
}

void focus_overlay(ui::Ui& ui, FocusBarState& state, const FocusInputs& in, std::vector<actions::Action>& actions) {
  focus_bar(ui, in, actions);
  progress_line(ui, state, in);
}

}  // namespace tolvane::app
