/*
 * Prepares and runs the modal sheet in which a recording's details are edited. The constructor
 * fills the text buffers from the manifest, the home church and any stored transcript. Each call
 * to show then draws the sheet, lets the fields edit those buffers in place and folds the frame's
 * clicks and keys into a single Outcome. The buffers and the tick live in the object, so the same
 * one has to be kept for as long as the sheet is open.
 */
#include "app/sheets/details_sheet.h"

#include <cmath>

#include <fmt/format.h>

#include "app/pages/text.h"
#include "app/sheets/card.h"
#include "app/ui/layers.h"
#include "app/ui/widgets/badges.h"
#include "app/ui/widgets/buttons.h"
#include "app/ui/widgets/fields.h"
#include "app/ui/widgets/toggles.h"
#include "core/recording/transcript.h"
#include "core/unicode.h"

namespace tolvane::details_sheet {
namespace {

using ui::Rect;

const text::FontId UI13{"ui", 13};
const text::FontId LABEL{"ui-semibold", 12};

// Changes ASCII letters only; the bytes of a multi-byte UTF-8 character pass through, so "É" and
// "é" stay different.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string source_text(const recording::Manifest& m) {
  switch (m.source) {
    case recording::Source::Microphone: return "Recorded with the microphone";
    case recording::Source::SystemAudio:
      return m.details.app ? fmt::format("Played on this computer, in {}", *m.details.app)
                           : std::string("Played on this computer");
    // Leaves the switch for the shared return below, which also serves a value outside the enum.
    case recording::Source::File: break;
  }
  return "Imported from a file";
}

// Paints one line and records it, so that the sheet's texts can be found.
void line(ui::Ui& ui, std::string_view key, std::string_view s, const text::FontId& font, theme::Colour colour,
          float x, float top, float line_height) {
  const float w = pages::text(ui.painter(), s, font, colour, false, x, top, line_height);
  ui.record(ui::Id(key), Rect::from_min_size({x, top}, {w, line_height}), {ui::Role::Label, s});
}

}  // namespace

bool same_church(std::string_view a, std::string_view b) {
  a = unicode::trim(a);
  b = unicode::trim(b);
  // A blank name matches nothing, not even another blank one. Equal sizes also keep b[i] in range
  // in the loop below.
  if (a.empty() || a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string_view status_text(std::optional<records::ItemStatus> status, bool starting) {
  using S = records::ItemStatus;
  // A pending request outranks whatever status the library still reports, even none.
  if (starting) return "Starting\u2026";
  if (!status) return "Only on this computer until your library syncs.";
  switch (*status) {
    case S::Recording: return "Recording.";
    case S::Uploading: return "Uploading to your library\u2026";
    case S::Waiting: return "Waiting to be transcribed.";
    case S::Processing:
    case S::Review: return "Transcribing\u2026";
    case S::Ready: return "Transcribed, and in your library.";
    case S::Error: break;
  }
  return "Transcription failed.";
}

DetailsSheet::DetailsSheet(const std::filesystem::path& data_folder, const recording::Manifest& manifest,
                           const std::optional<std::string>& home_church)
    : id(manifest.id),
      title(manifest.details.title.value_or("")),
      speaker(manifest.details.speaker.value_or("")),
      app(manifest.details.app) {
  // A place stored in the manifest wins, even an empty one. Only microphone recordings fall back
  // on the home church; for other sources the field starts empty.
  if (manifest.details.from)
    from = *manifest.details.from;
  else if (manifest.source == recording::Source::Microphone)
    from = home_church.value_or("");
  const std::string date = transcribe::recording_date(manifest.started_at, manifest.recorded_on);
  summary = fmt::format("{} \u00B7 {} \u00B7 {}", date, transcribe::clock(manifest.duration_ms()),
                        source_text(manifest));
  if (auto t = transcribe::load(data_folder, id)) {
    // Clears the title in the loaded copy so that title() can't return a chosen one: the
    // placeholder has to show what the recording is called when the field is left empty.
    t->about.details.title.reset();
    placeholder = t->title();
  } else {
    placeholder = fmt::format("Sermon \u00B7 {}", date);
  }
  // Compared once `from` is settled, so a microphone recording prefilled with a non-blank home
  // church starts ticked. Later edits to the field don't repeat the comparison.
  mine = home_church && same_church(*home_church, from);
}

Rect DetailsSheet::panel_rect(const Rect& content) {
  // std::round takes halves away from zero.
  const float x = std::round(content.center().x - 220);
  return Rect::from_min_size({x, 96}, {440, 482});
}

Outcome DetailsSheet::show(ui::Ui& parent, const Rect& content, const theme::Palette& palette,
                           std::optional<records::ItemStatus> item_status, bool starting) {
  ui::Input& input = parent.input();
  // The keys are consumed only while this layer owns the keyboard, and before the text fields
  // below are run.
  const bool keys = parent.interaction().owns_keys(ui::layer::DETAILS);
  const bool escape = keys && input.consume_key(ui::Key::Escape) > 0;
  const bool enter = keys && input.consume_key(ui::Key::Enter) > 0;
  bool scrim = false;
  {
    widgets::Area backdrop(parent, "details-scrim", content);
    widgets::modal_backdrop(backdrop, content, palette, scrim);
  }
  const Rect panel = panel_rect(content);
  widgets::Area area(parent, "details-sheet", panel);
  ui::Ui& ui = area.ui();
  const ui::Painter& p = ui.painter();
  ui.interact(ui::Id("details-panel"), panel, ui::Sense::Click, {ui::Role::Popup, "About This Recording"});
  sheets::modal_card(p, palette, panel);
  const float L = panel.min.x, T = panel.min.y, R = panel.max.x, B = panel.max.y;

  line(ui, "details-heading", "About This Recording", {"ui-semibold", 15}, palette.ink, L + 24, T + 16, 20);
  p.line_segment({L, T + 51.5f}, {R, T + 51.5f}, 1, palette.separator);
  line(ui, "details-summary", summary, UI13, palette.ink_2, L + 24, T + 68, 18);
  line(ui, "details-status", status_text(item_status, starting), UI13, palette.ink_3, L + 24, T + 90, 18);

  Outcome out;
  // Offered only while the item waits and no request is pending. The outcome carries the id but
  // none of the edits in the buffers.
  if (item_status == records::ItemStatus::Waiting && !starting) {
    const float w = widgets::secondary_button_width(ui, "Transcribe Now");
    if (widgets::plain_button(ui, palette, {{R - 24 - w, T + 84}, {R - 24, T + 112}}, "Transcribe Now",
                              ui::Id("details-transcribe"))
            .clicked)
      out = {Outcome::Kind::TranscribeNow, id, {}, false};
  }

  struct Field {
    float y;
    std::string_view label, field;
    std::string* buffer;
    std::string_view hint;
  };
  // Rows are 72 apart: a label 16 high, then a box from 22 to 54 below the row's top. Each Field
  // points at the member it edits, so typing changes the sheet directly.
  for (const Field& f : {Field{T + 130, "Title", "details-title", &title, placeholder},
                         Field{T + 202, "Preacher", "details-speaker", &speaker, "Who preached"},
                         Field{T + 274, "From", "details-from", &from, "Church, ministry or channel"}}) {
    line(ui, fmt::format("{}-label", f.field), f.label, LABEL, palette.ink_2, L + 24, f.y, 16);
    widgets::text_field(ui, palette, {{L + 24, f.y + 22}, {R - 24, f.y + 54}}, *f.buffer, f.hint, nullptr, false,
                        false, ui::Id(f.field));
  }
  // Requested once, in the first frame; repeating it would pull the focus back to the title
  // whenever the user moved to another field.
  if (focus_title) {
    ui.interaction().request_focus(ui::Id("details-title"));
    focus_title = false;
  }

  // Read after the fields have run, so it reflects this frame's typing. Emptying the field also
  // clears the tick, and typing a name again doesn't bring it back.
  const bool has_from = !unicode::trim(from).empty();
  if (has_from) {
    if (widgets::checkbox(ui, palette, Rect::from_min_size({L + 24, T + 346}, {16, 16}), mine, "This is my church")
            .clicked)
      mine = !mine;
  } else {
    mine = false;
    line(ui, "details-church-note", "Name where it's from to mark it as your church.", UI13, palette.ink_3, L + 24,
         T + 345, 18);
  }
  line(ui, "details-ask-note", "Ask uses these to say who preached and where.", {"ui", 12}, palette.ink_3, L + 24,
       T + 382, 18);
  p.line_segment({L, B - 63.5f}, {R, B - 63.5f}, 1, palette.separator);

  const float save_w = widgets::primary_button_width(ui, "Save", false);
  // The footer is laid out from the right: Save ends 24 from the edge, and Not Now ends 10 before
  // Save begins.
  const Rect save{{R - 24 - save_w, B - 48}, {R - 24, B - 16}};
  const float skip_w = widgets::secondary_button_width(ui, "Not Now");
  const Rect skip{{save.min.x - 10 - skip_w, B - 48}, {save.min.x - 10, B - 16}};
  const bool saved = widgets::primary_button(ui, palette, save, "Save", nullptr, ui::Id("details-save")).clicked;
  const bool skipped = widgets::plain_button(ui, palette, skip, "Not Now", ui::Id("details-skip")).clicked;

  // One outcome a frame: Transcribe Now comes before Not Now, and Not Now before Save or Enter.
  if (out.kind == Outcome::Kind::None && skipped) {
    out.kind = Outcome::Kind::Close;
  } else if (out.kind == Outcome::Kind::None && (saved || enter)) {
    out = {Outcome::Kind::Save, id, recording::Details{title, speaker, from, app}.cleaned(), has_from && mine};
  }
  // Comes last so that Escape or a click on the backdrop overrides everything above, a Save in the
  // same frame included.
  if (scrim || escape) out = {Outcome::Kind::Close, {}, {}, false};
  return out;
}

}  // namespace tolvane::details_sheet
