/*
 * Draws one frame of the strip across the window's top and turns clicks and keys into actions or
 * recorder requests. The sidebar button comes first; after it, an open list page draws its own
 * controls and ends the call, while reading mode goes on. There layout runs from the right edge
 * inward: the search field or the button capsule gives its left edge to the recording control,
 * whose left edge in turn limits the location capsule. Rectangles gather in a local list and are
 * appended to the shared state at the end of either path. Popups outlive single frames, so they
 * are closed by id when their button is not drawn.
 */
#include "app/shell/toolbar.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

#include <fmt/format.h>

#include "app/actions/keymap.h"
#include "app/menus/popup.h"
#include "app/shell/translation_menu.h"
#include "app/sidebar/sidebar.h"
#include "app/ui/colour.h"
#include "app/ui/icons.h"
#include "app/ui/layers.h"
#include "app/ui/text.h"
#include "app/ui/widgets/buttons.h"
#include "app/ui/widgets/capsules.h"
#include "app/ui/widgets/fields.h"
#include "core/unicode.h"

namespace tolvane::app {
namespace {

using actions::Action;
using ui::Colour;
using ui::Rect;
using ui::Vec2;

constexpr float PANEL_WIDTH = 380;
constexpr float WIDE = 760;  // toolbar width from which the roomy layout is used

const text::FontId LABEL_FONT{"ui-semibold", 13};

// ink × t + ink_2 × (1 − t), per channel.
Colour blend(Colour a, Colour b, float t) {
  // The added 0.5 makes the truncating cast round to nearest: 10 and 20 at t = 0.25 give 17.5 +
  // 0.5, so 18. The clamp comes before the cast because converting a float beyond the byte's range
  // is undefined.
  auto one = [t](std::uint8_t x, std::uint8_t y) {
    const float v = static_cast<float>(x) * t + static_cast<float>(y) * (1 - t) + 0.5f;
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
  };
  return {one(a.r, b.r), one(a.g, b.g), one(a.b, b.b), one(a.a, b.a)};
}

// Halves move away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
float round_half_away(float v) { return std::round(v); }

// A linear search that skips null entries. The result points into the shared entry without owning
// it, so it must not outlive the library's hold on it; null when no id matches.
const library::Entry* find_entry(std::span<const library::SharedEntry> library, std::string_view id) {
  for (const auto& e : library)
    if (e && e->meta.id == id) return e.get();
  return nullptr;
}

// Looks the keys up with the user's overrides applied, so menus show what is bound now. An unknown
// id gives an empty text, for which menu_row records no keycap.
std::string shortcut_text(std::string_view id, const keymap::Overrides& overrides) {
  for (const keymap::Shortcut& row : keymap::SHORTCUTS)
    if (row.id == id) return keymap::keycap_text(keymap::keycaps(row, overrides));
  return {};
}

// A translation that is not in the library leaves `entry` null, and the book's name then comes
// from the canon.
std::string chapter_label(const ToolbarInputs& in, bool narrow) {
  const library::Entry* entry = find_entry(in.library, in.settings->translation);
  const books::BookId book = in.chapter.book();
  return fmt::format("{} {}", toolbar_book_name(entry, book, narrow), in.chapter.chapter());
}

// The id widgets::button_capsule gives the button labelled `label`, so its
// popup can be reached in frames that do not draw the button.
ui::Id capsule_button_id(const ui::Ui& ui, std::string_view label) {
  // The result depends on the id of the `ui` passed in, so callers must use the same `ui` that the
  // capsule is drawn with.
  return ui.id().with("toolbar-button").with(label);
}

// Each of these labels both names a button and forms its popup's id. Using one constant for both
// keeps close_popup and popup_open aimed at the button that was drawn.
constexpr std::string_view MORE_LABEL = "More";
constexpr std::string_view RECORD_LABEL = "Record a sermon";

// One row of a fixed width at the menu's layout cursor.
Rect menu_row_rect(menu::Menu& m, float width) {
  m.need_width(width);
  return m.ui().allocate({width, menu::ITEM_HEIGHT});
}

// The square of `size` centred on `c`.
Rect centred(Vec2 c, float size) { return {{c.x - size / 2, c.y - size / 2}, {c.x + size / 2, c.y + size / 2}}; }

// One row of a painted menu; returns its response.
ui::Response menu_row(ui::Ui& ui, const theme::Palette& palette, const Rect& rect, const ui::Id& id,
                      icons::Icon icon, std::string_view label, std::string_view shortcut,
                      std::optional<bool> highlighted) {
  // The interaction comes before the painting because the row's look needs this frame's hover and
  // press.
  const ui::Response r =
      ui.interact(id, rect, ui::Sense::Click, {ui::Role::MenuItem, label, true, highlighted.value_or(false)});
  // Without a keyboard highlight, the row under the pointer is lit.
  const bool lit = highlighted.value_or(r.hovered);
  const menu::Row row{label, shortcut, icon, true, lit, r.pressed};
  // The same `row` goes to the painter and to row_texts below, so the recorded text rectangles
  // belong to what was painted.
  menu::paint_row(ui.painter(), palette, rect, row);
  // The texts as painted, so a look at the drawn controls can tell them apart.
  const menu::RowTexts texts = menu::row_texts(ui.painter(), rect, row);
  ui.record(id.with("label"), texts.label, {ui::Role::Label, label});
  if (!shortcut.empty()) ui.record(id.with("keys"), texts.shortcut, {ui::Role::Keycap, shortcut});
  return r;
}

// --- the More menu --------------------------------------------------------------

constexpr std::size_t MORE_ROWS = 5;
constexpr float MORE_WIDTH = 220;
// Between a row's label and its keys.
constexpr float KEYS_GAP = 16;
// These indices refer to the order in more_rows: row 2 is the empty one drawn as a line, and
// SELECTABLE leaves it out. Moving or adding a row means changing all of them together.
constexpr std::size_t SEPARATOR = 2;
constexpr std::array<std::size_t, 4> SELECTABLE = {0, 1, 3, 4};

// `label` is a view and must refer to text that outlives the row, as the literals in more_rows do.
// `shortcut` owns its text because shortcut_text returns a temporary.
struct MoreRow {
  icons::Icon icon = nullptr;
  std::string_view label;
  std::string shortcut;
  Action action;
};

// Built anew whenever the menu is drawn, so the sidebar's label and the overridable keys follow
// the settings. The third row's action is only a filler for the field: more_menu draws that row as
// a separator and does not run it.
std::array<MoreRow, MORE_ROWS> more_rows(const Settings& settings) {
  return {{
      {icons::columns, "Parallel Translations", shortcut_text("parallel", settings.shortcuts),
       Action::ToggleParallel{}},
      {icons::text_size, "Text & Layout", "Ctrl+T", Action::ShowTextSettings{}},
      {nullptr, {}, {}, Action::ToggleSidebar{}},
      {icons::sidebar, settings.sidebar_open ? "Hide Sidebar" : "Show Sidebar",
       shortcut_text("sidebar", settings.shortcuts), Action::ToggleSidebar{}},
      {icons::expand, "Focus Mode", shortcut_text("focus", settings.shortcuts), Action::ToggleFocusMode{}},
  }};
}

// Steps through SELECTABLE rather than the row numbers, so down from 1 lands on 3, and down from 4
// wraps to 0. With no highlight, or one that is not selectable, down starts at the first row and
// up at the last.
std::size_t step_highlight(std::optional<std::size_t> from, bool down) {
  const auto it = from ? std::find(SELECTABLE.begin(), SELECTABLE.end(), *from) : SELECTABLE.end();
  if (it == SELECTABLE.end()) return down ? SELECTABLE.front() : SELECTABLE.back();
  const std::size_t i = static_cast<std::size_t>(it - SELECTABLE.begin()), n = SELECTABLE.size();
  // Adding n before subtracting keeps the unsigned index from going below zero: up from row 0
  // gives (0 + 4 - 1) % 4 = 3, which is row 4.
  return SELECTABLE[down ? (i + 1) % n : (i + n - 1) % n];
}

// The More button's popup: opened by the button or by the one-shot
// request, walked with the arrows, chosen from with Enter or a click.
void more_menu(ui::Ui& ui, ToolbarState& state, const ToolbarInputs& in, const ui::Response& more,
               std::vector<Action>& actions) {
  const theme::Palette& palette = *in.palette;
  menu::Popup popup = menu::popup(ui, more, palette);
  // The exchange clears the request as it reads it, so it opens the menu once and the user can
  // close it again.
  if (std::exchange(state.open_more_menu, false)) popup.open();
  // Returning here leaves the arrows and Enter unconsumed while the menu is closed, and the next
  // opening starts without a highlight.
  if (!popup.is_open()) {
    state.more_highlight.reset();
    return;
  }

  const ui::Painter& p = ui.painter();
  const Rect& b = more.rect;
  // The capsule has already drawn this button in its normal look. The fill marks it as open, and
  // the dots are painted again on top because the fill went over them.
  p.rect_filled(b, 16, palette.fill);
  const icons::Pen pen = icons::pen_for(p, centred(b.center(), 20), palette.ink);
  for (float dx : {5.0f, 10.0f, 15.0f}) p.circle_filled(pen.at({dx, 10}), 1.4f * pen.unit, palette.ink);

  const auto rows = more_rows(*in.settings);
  ui::Input& input = ui.input();
  // The keys are the menu's while it is the top layer.
  const bool keys = ui.interaction().owns_keys(ui::layer::MENUS);
  // Presses are counted, so two Downs within one frame move two rows. When the menu does not own
  // the keys nothing is consumed and they stay for others.
  const int downs = keys ? input.consume_key(ui::Key::ArrowDown) : 0, ups = keys ? input.consume_key(ui::Key::ArrowUp) : 0;
  for (int i = 0; i < downs; ++i) state.more_highlight = step_highlight(state.more_highlight, true);
  for (int i = 0; i < ups; ++i) state.more_highlight = step_highlight(state.more_highlight, false);
  // `keys` is tested first so that Enter is consumed only when it belongs to the menu. It is then
  // consumed even without a highlight, in which case nothing is chosen.
  if (keys && input.consume_key(ui::Key::Enter) > 0 && state.more_highlight && *state.more_highlight < MORE_ROWS &&
      *state.more_highlight != SEPARATOR) {
    actions.push_back(rows[*state.more_highlight].action);
    popup.close();
  }

  // As wide as the longest label beside its keys needs, 220 at least.
  float width = MORE_WIDTH;
  // Measured over the whole set before any row is drawn, since the rows share one width.
  for (const MoreRow& row : rows)
    width = std::max(width, menu::row_width(p, {.label = row.label, .shortcut = row.shortcut, .icon = row.icon}, KEYS_GAP));
  popup.show(ui, [&](menu::Menu& m) {
    for (std::size_t i = 0; i < MORE_ROWS; ++i) {
      const MoreRow& row = rows[i];
      if (i == SEPARATOR) {
        m.separator();
        continue;
      }
      // The highlight is passed as a definite true or false, so hovering alone does not light a
      // row; the pointer acts through follow_pointer. That call comes after the painting, so a
      // change it makes is not seen in the row just drawn.
      const ui::Response resp = menu_row(m.ui(), palette, menu_row_rect(m, width), ui::Id("more-row", i), row.icon,
                                         row.label, row.shortcut, state.more_highlight == i);
      menu::follow_pointer(state.more_highlight, i, resp, input);
      if (resp.clicked) {
        actions.push_back(row.action);
        m.close();
      }
    }
  });
  // Enter or a clicked row may have closed the popup during this frame. Resetting here keeps the
  // highlight empty while the menu is closed without waiting for the next frame.
  if (!popup.is_open()) state.more_highlight.reset();
}

// --- the recording control ---------------------------------------------------------

// Draws it with its right edge 8 left of `g`; returns its left edge.
float recording_control(ui::Ui& ui, ToolbarState& state, const ToolbarInputs& in, float g, float cy,
                        std::vector<Rect>& rects) {
  const theme::Palette& palette = *in.palette;
  const ui::Painter& p = ui.painter();
  // No status means no recording, so the microphone button and its source menu are drawn. With g =
  // 800 the button starts at 800 - 8 - 36 = 756.
  if (in.recording == nullptr) {
    const float x = g - 8 - 36;
    // Asked by id because the capsule needs the open state to draw the button, before the button's
    // response exists.
    const bool open = menu::popup_open(ui.interaction(), capsule_button_id(ui, RECORD_LABEL));
    const widgets::CapsuleItem item{std::string(RECORD_LABEL), icons::mic, true, open};
    auto [rect, responses] = widgets::button_capsule(ui, palette, false, std::span(&item, 1), x, cy, 36);
    rects.push_back(rect);
    struct Row {
      icons::Icon icon;
      std::string_view label;
      RecordingSource source;
    };
    constexpr Row ROWS[] = {{icons::mic, "Record from Microphone", RecordingSource::Microphone},
                            {icons::speaker, "Record This Computer's Audio", RecordingSource::SystemAudio}};
    menu::popup(ui, responses.front(), palette).show(ui, [&](menu::Menu& m) {
      for (std::size_t i = 0; i < std::size(ROWS); ++i) {
        const ui::Response resp = menu_row(m.ui(), palette, menu_row_rect(m, 250), ui::Id("record-row", i),
                                           ROWS[i].icon, ROWS[i].label, {}, std::nullopt);
        if (resp.clicked) {
          // Only queues the request. The control changes its look once the caller supplies a
          // RecordingStatus.
          state.record_requests.push_back({RecordRequest::Kind::Start, ROWS[i].source});
          m.close();
        }
      }
    });
    return x;
  }

  // The button that owned the source menu is replaced by the running control, so its popup must
  // not stay open.
  menu::close_popup(ui.interaction(), capsule_button_id(ui, RECORD_LABEL));
  const RecordingStatus& rec = *in.recording;
  // Repeated on each frame that draws this control while the status still says failed, so whoever
  // takes the requests must accept more than one Stop.
  if (rec.failed) state.record_requests.push_back({RecordRequest::Kind::Stop, rec.source});
  const float x = g - 8 - 104;
  const Rect rect{{x, cy - 16}, {x + 104, cy + 16}};
  const ui::Response r =
      ui.interact(ui.id().with("recording"), rect, ui::Sense::Click, {ui::Role::Button, "Recording", true, true});
  ui.interaction().tooltip(
      r, rec.waiting_for_permission
             ? "Waiting for the sound input; recording starts once it opens. Click to cancel."
         : rec.source == RecordingSource::SystemAudio ? "Recording this computer's audio. Click to stop."
                                                      : "Recording from the microphone. Click to stop.");
  widgets::capsule(p, rect, palette);
  if (r.hovered) p.rect_filled(rect, 16, palette.fill);
  const double s = ui.time();
  // Beats once a second between full strength and 0.55: 1.0 at s = 0, 0.55 at s = 0.5 and 1.0
  // again at s = 1.
  const float pulse = static_cast<float>(std::abs(std::cos(std::numbers::pi * s)) * 0.45 + 0.55);
  p.circle_filled({x + 15, cy}, 4.5f,
                  ui::fade(rec.waiting_for_permission ? palette.ink_3 : palette.danger, pulse));
  text::Fonts& fonts = p.fonts();
  if (rec.waiting_for_permission) {
    const auto t = fonts.layout_no_wrap("Waiting\u2026", {"ui", 13}, text::PLACEHOLDER);
    p.galley(Vec2{x + 26, std::round(cy - t->height() / 2)} - t->rect.min, *t, palette.ink_2);
  } else {
    const auto t = fonts.layout_no_wrap(recording_clock(rec.samples), LABEL_FONT, text::PLACEHOLDER);
    // Subtracting the galley's own minimum puts the text's visible corner at the wanted point, and
    // the rounded y keeps the line on a whole coordinate.
    p.galley(Vec2{x + 26, std::round(cy - t->height() / 2)} - t->rect.min, *t, palette.ink);
    // The square root lifts quiet input: a level of 0.04 gives 0.4, and 0.25 or more gives 1. The
    // inner max keeps a negative level from producing a NaN.
    const float v = std::min(1.0f, std::sqrt(std::max(0.0f, 4 * rec.level)));
    constexpr float THRESHOLDS[] = {0.02f, 0.3f, 0.6f};
    for (int i = 0; i < 3; ++i) {
      const float ti = THRESHOLDS[i];
      // Each bar grows from 4 to 14 over the range above its own threshold. At v = 0.4 the heights
      // are about 7.9, 5.4 and 4, and the third bar stays grey because 0.4 is below 0.6.
      const float h = 4 + 10 * std::clamp((v - ti) / (1 - ti), 0.0f, 1.0f);
      const float bx = x + 78 + 5 * static_cast<float>(i);
      p.rect_filled({{bx - 1.5f, cy - h / 2}, {bx + 1.5f, cy + h / 2}}, 1.5f,
                    v > ti ? palette.danger : palette.ink_3);
    }
  }
  // Without this request the clock, pulse and bars would stand still until some other event caused
  // a frame.
  ui.interaction().request_animation_frame(0.1);
  if (r.clicked) state.record_requests.push_back({RecordRequest::Kind::Stop, rec.source});
  rects.push_back(rect);
  return x;
}

// --- the location capsule --------------------------------------------------------------

void location_capsule(ui::Ui& ui, const ToolbarInputs& in, float measure, float next,
                      float r, float cy, std::vector<Action>& actions, std::vector<Rect>& rects) {
  const theme::Palette& palette = *in.palette;
  const Settings& settings = *in.settings;
  const ui::Painter& p = ui.painter();
  text::Fonts& fonts = p.fonts();
  const auto chapter = fonts.layout_no_wrap(chapter_label(in, measure < WIDE), LABEL_FONT, text::PLACEHOLDER);
  text::GalleyRef translation;
  if (settings.toolbar_translation) {
    std::string label;
    // With parallel columns the label joins their abbreviations in column order. Ids not found in
    // the library are skipped before the separator is added, so no stray dot appears.
    if (settings.parallel_on) {
      for (const std::string& id : in.columns) {
        const library::Entry* e = find_entry(in.library, id);
        if (e == nullptr) continue;
        if (!label.empty()) label += " \u00b7 ";
        label += e->meta.abbrev;
      }
    } else if (const library::Entry* e = find_entry(in.library, settings.translation)) {
      label = e->meta.abbrev;
    }
    translation = fonts.layout_no_wrap(std::move(label), LABEL_FONT, text::PLACEHOLDER);
  }
  const float pad = translation ? 10 : 12;
  // The sums are the text plus its insets and the picker's arrow space. A chapter text 60.4 wide
  // gives 100 beside a translation and 102 alone; a translation text 30 wide gives 68, plus 1 for
  // the divider.
  const float w1 = round_half_away(chapter->width() + 14 + 4 + 12 + pad);
  const float w2 = translation ? round_half_away(translation->width() + 10 + 4 + 12 + 12) + 1 : 0;
  const float w = w1 + w2;
  const float lo = next + 8, hi = r - 8 - w;
  // Too little room drops the whole capsule, pickers included, for this frame. The test also
  // guards the clamp below, which requires lo <= hi.
  if (lo > hi) return;
  // Centres the capsule in the reading area with a small shift, from 2 to the right with the
  // sidebar closed to 4 to the left with it open, then keeps it 8 clear of both neighbours. For 0
  // to 1000, closed, and w = 169 the unclamped x is 502 - 84.5 = 417.5, rounded to 418.
  const float x =
      round_half_away(std::clamp((in.left + in.right + 4 - 12 * in.sidebar_fraction) / 2 - w / 2, lo, hi));
  const Rect rect{{x, cy - 16}, {x + w, cy + 16}};
  widgets::capsule(p, rect, palette);
  const widgets::Picker book{chapter, 14};
  const ui::Response picked =
      book.show(ui, {{x, cy - 16}, {x + w1, cy + 16}}, palette, "book", "Jump to a book or chapter (Ctrl+K)");
  // Called on every frame that draws the capsule, not just on a click, so the picker can keep its
  // popup going from the response.
  if (in.book_picker)
    in.book_picker(picked, find_entry(in.library, settings.translation), in.chapter, actions);
  if (translation) {
    widgets::capsule_divider(p, palette, x + w1, cy);
    const widgets::Picker pick{translation, 10};
    const ui::Response t =
        pick.show(ui, {{x + w1 + 1, cy - 16}, {x + w, cy + 16}}, palette, "translation", "Translation (Ctrl+1\u2026Ctrl+9)");
    menu::Popup popup = menu::popup(ui, t, palette);
    popup.show(ui, [&](menu::Menu& m) { translation_menu(m, in.library, settings, actions); });
  }
  rects.push_back(rect);
}

}  // namespace

std::string_view toolbar_book_name(const library::Entry* entry, books::BookId book, bool narrow) {
  if (narrow) return book.info().short_name;
  if (entry != nullptr) return entry->meta.ref_name(book);
  return book.display_name();
}

std::string recording_clock(std::uint64_t samples) {
  // Whole seconds at 16,000 samples each; a started second is dropped, so 1,200,000 samples read
  // "1:15".
  const std::uint64_t seconds = samples / 16000;
  // The limit is 3600 × 16,000, one hour. One sample less still reads "59:59", and the limit
  // itself reads "1:00:00".
  if (samples < 57'600'000) return fmt::format("{}:{:02}", seconds / 60, seconds % 60);
  return fmt::format("{}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

void toolbar(ui::Ui& ui, ToolbarState& state, const ToolbarInputs& in, std::vector<Action>& actions) {
  // `palette` and `settings` must be set in both modes, and `search` in reading mode, since they
  // are used without a null test. The callbacks may be empty.
  const theme::Palette& palette = *in.palette;
  const ui::Painter& p = ui.painter();
  const float H = in.toolbar_height, W = in.sidebar_width, f = in.sidebar_fraction;

  if (in.background_opacity > 0)
    p.rect_filled({{in.left, in.top}, {in.right, in.top + H}}, 0,
                  ui::fade(palette.toolbar, std::min(1.0f, in.background_opacity)));
  if (in.card_shadow) in.card_shadow(p);
  std::vector<Rect> rects;

  // Geometry: where the window's edge is, and how much of the sidebar
  // button the opening sidebar has covered.
  const float x0 = in.left - W * f;
  const float lead = std::max(in.traffic_lights_end, x0 + 20);
  const float cy = in.top + H / 2;
  // Falls from 1 with the sidebar closed to 0 once it has covered the button's 40 units. With x0 =
  // 0, lead = 80 and W = 240 that happens at f = 0.5, so f = 0.25 gives t = 0.5. The 0.001 floor
  // prevents a division by zero.
  const float t = W > 0 ? std::clamp(1 - f / std::max((lead + 40 - x0) / W, 0.001f), 0.0f, 1.0f) : 1.0f;

  {
    // The button rests beside the traffic lights until the sidebar's edge passes it, then rides 20
    // inside that edge. Its width shrinks from 40 to 32 as the capsule behind it fades.
    const float cx = std::max(in.left - 20, lead + 20), bw = 32 + 8 * t;
    const Rect rect{{cx - bw / 2, cy - 16}, {cx + bw / 2, cy + 16}};
    const ui::Response r =
        ui.interact(ui.id().with("sidebar-button"), rect, ui::Sense::Click, {ui::Role::Button, "Sidebar", true, false});
    if (t > 0) {
      // The opacity is set on a copy, so the icon and everything drawn later through `p` keep
      // their full strength.
      ui::Painter faded = p;
      faded.set_opacity(p.opacity() * t);
      widgets::capsule(faded, rect, palette);
    }
    if (auto wash = widgets::hover_fill(ui, r, palette, false)) p.rect_filled(rect, 16, *wash);
    icons::sidebar(p, centred(rect.center(), 20), blend(palette.ink, palette.ink_2, t));
    // The text follows the target rather than the moving fraction, so during the slide it already
    // names what the next click will do.
    ui.interaction().tooltip(r, in.sidebar_target > 0.5 ? "Hide sidebar (Ctrl+B)" : "Show sidebar (Ctrl+B)");
    if (r.clicked) actions.push_back(Action::ToggleSidebar{});
    rects.push_back(rect);
  }
  // The first free x for what follows: 8 past the reading area's left edge or 8 past the 40-wide
  // button, whichever is further right.
  const float next = std::max(in.left + 8, lead + 48);

  if (in.open_page != 0) {
    // The reading-mode buttons are gone, and so are their menus.
    menu::close_popup(ui.interaction(), capsule_button_id(ui, MORE_LABEL));
    menu::close_popup(ui.interaction(), capsule_button_id(ui, RECORD_LABEL));
    state.more_highlight.reset();
    const auto label = p.fonts().layout_no_wrap(chapter_label(in, false), LABEL_FONT, text::PLACEHOLDER);
    const float x = next, w = round_half_away(label->width() + 30 + 14);
    const Rect rect{{x, cy - 16}, {x + w, cy + 16}};
    const ui::Response r =
        ui.interact(ui.id().with("back-to-reading"), rect, ui::Sense::Click, {ui::Role::Button, "Back to reading", true, false});
    widgets::capsule(p, rect, palette);
    if (auto wash = widgets::hover_fill(ui, r, palette, false)) p.rect_filled(rect, 16, *wash);
    {
      const icons::Pen pen = icons::pen_for(p, {{x + 8, cy - 10}, {x + 28, cy + 10}}, palette.ink);
      const Vec2 chevron[] = {pen.at({12, 4.5f}), pen.at({6.5f, 10}), pen.at({12, 15.5f})};
      icons::stroke_polyline(pen, chevron, false);
    }
    p.galley(Vec2{x + 30, std::round(cy - label->height() / 2)} - label->rect.min, *label, palette.ink);
    ui.interaction().tooltip(r, "Back to reading");
    if (r.clicked) actions.push_back(Action::OpenPage{0});
    rects.push_back(rect);

    // Indexed by open_page. The first entry only fills slot 0, which cannot reach this branch, and
    // a page number beyond the table gets the plain "Search".
    static constexpr std::string_view HINTS[] = {"", "Search bookmarks", "Search highlights", "Search history",
                                                 "Search your library"};
    const Rect field{{in.right - 16 - 200, cy - 16}, {in.right - 16, cy + 16}};
    if (in.page_query != nullptr) {
      const ui::Id id = ui.id().with("page-search");
      const std::string_view hint = in.open_page < std::size(HINTS) ? HINTS[in.open_page] : "Search";
      auto [edit, cleared] = widgets::search_field(ui, field, palette, *in.page_query, hint, id);
      // The focus test comes first so that Escape is consumed only while this field has the focus;
      // otherwise it stays available to other handlers.
      const bool escape = edit.has_focus && ui.input().consume_key(ui::Key::Escape) > 0;
      if (cleared || escape) {
        in.page_query->clear();
        ui.interaction().surrender_focus(id);
      }
      rects.push_back(field);
    }
    state.toolbar_rects.insert(state.toolbar_rects.end(), rects.begin(), rects.end());
    return;
  }

  // The reading width as it will be once the sidebar and panel stop moving, so the layout does not
  // switch halfway through a slide. With W = 260 and the sidebar opening from a width of 1000, the
  // start gives 1000 - 260 and the midpoint 870 - 130, both 740.
  const float measure =
      (in.right - in.left) + W * static_cast<float>(f - in.sidebar_target) +
      PANEL_WIDTH * static_cast<float>(in.panel_fraction - in.panel_target);

  SidebarSearch& search = *in.search;
  const bool focus = std::exchange(search.focus_search, false);
  // `search_focused` still holds last frame's value here and keeps an empty field in place while
  // the user is in it. A query of blanks alone counts as empty.
  const bool show_field = focus || !unicode::trim(search.query).empty() || search.search_focused;
  float g = 0;
  if (show_field) {
    menu::close_popup(ui.interaction(), capsule_button_id(ui, MORE_LABEL));
    state.more_highlight.reset();
    // A request to open the More menu is dropped while the field takes its place; otherwise the
    // menu would spring open when the capsule returned.
    state.open_more_menu = false;
    const float width = measure >= WIDE ? 176 : 136;
    const Rect field{{in.right - 16 - width, cy - 16}, {in.right - 16, cy + 16}};
    const ui::Id id = ui.id().with("toolbar-search");
    if (focus) ui.interaction().request_focus(id);
    auto [edit, cleared] = widgets::search_field(ui, field, palette, search.query, "Search", id);
    // Results are listed in the sidebar, so typing anything but blanks opens it. This writes the
    // setting directly instead of appending an action.
    if (edit.changed && !unicode::trim(search.query).empty()) in.settings->sidebar_open = true;
    const bool escape = edit.has_focus && ui.input().consume_key(ui::Key::Escape) > 0;
    if (cleared || escape) {
      search.query.clear();
      ui.interaction().surrender_focus(id);
    }
    // Read after the possible surrender above, so the frame that clears the field no longer passes
    // keys on, and the next one can show the capsule again.
    search.search_focused = ui.interaction().has_focus(id);
    // Down, Up and Return act on the results of what the field now holds.
    if (search.search_focused && in.search_keys) in.search_keys(ui.input(), actions);
    rects.push_back(field);
    g = field.min.x;
  } else {
    search.search_focused = false;
    // The responses below are read by position, so this order must match them. Three buttons of 36
    // make the 108 subtracted from the right edge.
    const std::array<widgets::CapsuleItem, 3> items{{
        {"Search (Ctrl+F)", icons::search_thin, true, false},
        {"Ask (Ctrl+J)", icons::bubble, true, in.ask_open},
        {std::string(MORE_LABEL), icons::ellipsis, true, false},
    }};
    auto [rect, responses] = widgets::button_capsule(ui, palette, false, items, in.right - 16 - 108, cy, 36);
    if (responses[0].clicked) actions.push_back(Action::Search{});
    if (responses[1].clicked) actions.push_back(Action::Ask{});
    const ui::Response& more = responses[2];
    more_menu(ui, state, in, more, actions);
    rects.push_back(rect);
    if (in.text_popover) in.text_popover(ui, more.rect, actions);
    g = rect.min.x;
  }

  // Must run before the location capsule, which needs this left edge as its right limit.
  const float r = recording_control(ui, state, in, g, cy, rects);
  location_capsule(ui, in, measure, next, r, cy, actions, rects);
  state.toolbar_rects.insert(state.toolbar_rects.end(), rects.begin(), rects.end());
}

}  // namespace tolvane::app
