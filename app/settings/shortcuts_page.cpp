// The Shortcuts page: the shortcut table by group, a label filter, chord
// recording with its clash rules, and a restore of the defaults.

#include <algorithm>
#include <cmath>

#include "app/settings/page_parts.h"
#include "app/ui/widgets/badges.h"
#include "app/ui/widgets/fields.h"
#include "core/unicode.h"

namespace tolvane::settings_ui {

namespace {

using ui::Key;

// Counts up from Num0, so the enumerators Num0 to Num9 must stay consecutive and `n` must lie in 0
// to 9; digit(3) is Num0 + 3.
constexpr Key digit(int n) { return static_cast<Key>(static_cast<int>(Key::Num0) + n); }

// The keys the rows without a chord of their own stand for.
std::vector<keymap::Chord> fixed_chords() {
  std::vector<keymap::Chord> out = {
      {.key = Key::ArrowLeft},          {.key = Key::ArrowRight},        {.cmd = true, .key = Key::OpenBracket},
      {.cmd = true, .key = Key::CloseBracket}, {.key = Key::J},          {.key = Key::K},
      {.key = Key::Num0},               {.cmd = true, .key = Key::Plus}, {.cmd = true, .key = Key::Equals},
      {.cmd = true, .key = Key::Minus},
  };
  // Plain digits stop at 6 while Cmd digits run to 9, so a plain 7 is not in this list and can be
  // recorded, but Cmd+7 cannot.
  for (int n = 1; n <= 6; ++n) out.push_back({.key = digit(n)});
  for (int n = 1; n <= 9; ++n) out.push_back({.cmd = true, .key = digit(n)});
  return out;
}

}  // namespace

// The four editing keys are refused by key alone, whatever modifiers are held, so Ctrl+Tab is
// refused like Tab. The fixed chords are compared as whole chords: plain J is refused, while J
// with Cmd is not. The list is built on the first call and kept.
bool refused_chord(const keymap::Chord& chord) {
  if (chord.key == Key::Tab || chord.key == Key::Backspace || chord.key == Key::Enter || chord.key == Key::Delete)
    return true;
  static const std::vector<keymap::Chord> fixed = fixed_chords();
  return std::find(fixed.begin(), fixed.end(), chord) != fixed.end();
}

// Three outcomes for a press: Escape cancels with the overrides untouched, a refused chord is
// swallowed and recording goes on, and any other chord is stored and ends recording. Without a
// press the row simply keeps waiting.
void SettingsUi::take_chord(ui::Input& input, keymap::Overrides& overrides) {
  if (!recording) return;
  if (auto press = first_key_press(input)) {
    const auto [key, mods] = *press;
    keymap::Chord chord{mods.ctrl, mods.alt, mods.shift, mods.cmd, key};
    if (key == Key::Escape) {
      recording.reset();
    } else if (!refused_chord(chord)) {
      const keymap::Shortcut* own = nullptr;
      // Every other row that now answers to the chord gets an empty override, so two rows never
      // end up sharing it. The test uses the effective chord, override or default. The recorded
      // row is skipped, otherwise pressing its present chord again would blank it.
      for (const auto& row : keymap::SHORTCUTS) {
        if (row.id == *recording) {
          own = &row;
          continue;
        }
        if (keymap::chord(row, overrides) == chord) overrides[std::string(row.id)] = "";
      }
      if (own != nullptr) {
        // Recording the default chord drops the override instead of storing a copy, so the row
        // goes back to following the table.
        if (own->default_chord == chord)
          overrides.erase(std::string(own->id));
        else
          overrides[std::string(own->id)] = chord.spec();
      }
      recording.reset();
    }
  }
  // Nothing else of the frame sees the keys pressed while recording; the
  // pointer still reaches the close button and the other rows.
  for (auto& e : input.events())
    if (e.kind == ui::EventKind::Key || e.kind == ui::EventKind::Text) e.consumed = true;
}

// The chord is taken before anything is drawn: the filter field then finds the key events consumed
// and does not type them, and the rows below already show the new overrides in this frame.
void SettingsUi::shortcuts(ui::Ui& ui, const theme::Palette& p, PageInputs& in) {
  app::Settings& s = *in.settings;
  take_chord(ui.input(), s.shortcuts);

  // The filter row.
  const ui::Rect top = ui.allocate({ui.available_width(), 32});
  {
    const ui::Rect field{top.min, {top.min.x + 320, top.max.y}};
    widgets::text_field(ui, p, field, shortcut_filter, "Filter shortcuts", icons::search, false, false,
                        ui.id().with("shortcut-filter"));
    const float w = widgets::secondary_button_width(ui, "Restore Defaults");
    if (widgets::secondary_button(ui, p, {{top.max.x - w, top.min.y}, top.max}, "Restore Defaults",
                                  ui.id().with("restore-defaults"))
            .clicked) {
      // Clears every override, including one that take_chord stored earlier in this same frame,
      // and ends any recording.
      s.shortcuts.clear();
      recording.reset();
    }
  }
  ui.add_space(24);

  // shortcut_rows expects a filter that is already lower-case.
  const std::string filter = unicode::to_lower(shortcut_filter);
  for (std::string_view group : {std::string_view("Navigate"), std::string_view("Verses"), std::string_view("View")}) {
    const auto rows = shortcut_rows(keymap::SHORTCUTS, group, filter);
    if (rows.empty()) continue;
    section_header(ui, p.ink, group);
    std::vector<float> heights(rows.size(), 40.0f);
    const Card c = card(ui, p, heights);
    const float R = c.rect.max.x - 16;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const keymap::Shortcut& row = *rows[i];
      const ui::Rect& r = c.rows[i];
      const float cy = r.center().y;
      row_label(ui.painter(), p, r, row.label);
      // The recording row shows a prompt in place of its keycaps, and the `continue` leaves out
      // its click target. The close button may empty `recording` here, so the drawing below uses
      // `row.id` and does not read `recording` again.
      if (recording && *recording == row.id) {
        if (widgets::round_button(ui, p, {{R - 24, cy - 12}, {R, cy + 12}}, icons::close,
                                  ui::Id("cancel-record", row.id))
                .clicked)
          recording.reset();
        const ui::Rect pill{{c.rect.max.x - 30 - 150, cy - 14}, {c.rect.max.x - 30, cy + 14}};
        ui.painter().rect_filled(pill.expand(3), 11, p.focus);
        ui.painter().rect_filled(pill, 8, p.field);
        widgets::stroke_inside(ui.painter(), pill, 8, 1, p.accent);
        ui.painter().rect_filled({{pill.min.x + 10, cy - 7}, {pill.min.x + 11.5f, cy + 7}}, 0, p.accent);
        text_left(ui.painter(), "Press new shortcut\u2026", {"ui-medium", 12}, p.accent, pill.min.x + 17.5f, cy);
        ui.record(ui::Id("recording", row.id), pill, {ui::Role::Label, "Press new shortcut\u2026"});
        continue;
      }
      const auto caps = keymap::keycaps(row, s.shortcuts);
      float total = 0;
      std::vector<float> widths;
      for (auto cap : caps) {
        // The rounded widths are kept because the drawing loop advances by the same numbers;
        // measuring differently there would move the last cap off the right edge.
        widths.push_back(std::round(widgets::keycap_width(ui.painter(), cap)));
        total += widths.back();
      }
      // Three caps of 20 points take 60 + 2 * 4 = 68. The check for empty matters because size() -
      // 1 is unsigned and would wrap.
      if (!caps.empty()) total += 4.0f * static_cast<float>(caps.size() - 1);
      const float left = caps.empty() ? R - text_width(ui.painter(), "None", UI_12) : R - total;
      // Rows without a default chord get no click target, so recording cannot start on them.
      if (row.default_chord) {
        // The target is at least 48 points wide: one cap of 20 gives a start of R - 44 and an end
        // of R + 4. With 68 points of caps it runs from R - 72 to R + 4.
        const float start = std::min(left, R - 40) - 4;
        const ui::Rect target{{start, cy - 16}, {R + 4, cy + 16}};
        const ui::Response resp =
            ui.interact(ui::Id("record", row.id), target, ui::Sense::Click, {ui::Role::Button, row.label});
        if (resp.hovered) ui.painter().rect_filled(target, 8, p.fill);
        ui.interaction().tooltip(resp, "Click to change");
        // `rows` points into the static table, so this view stays valid after the frame. A
        // recording on another row is replaced, and the first chord is taken on the next draw,
        // since take_chord has already run.
        if (resp.clicked) recording = row.id;
      }
      if (caps.empty()) text_right(ui.painter(), "None", UI_12, p.ink_3, R, cy);
      float x = left;
      for (std::size_t k = 0; k < caps.size(); ++k) {
        widgets::keycap(ui, p, caps[k], x, cy);
        x += widths[k] + 4;
      }
    }
    ui.add_space(24);
  }
}

}  // namespace tolvane::settings_ui
