/*
 * Draws the photo sheet and saves its photos as one item in the study database. Each frame of
 * show() first takes a finished save's message, then a dialog answer, and only then lays out the
 * panel, so what is drawn reflects both. A click on the save button copies the fields into a
 * request that a detached thread passes to save_photos(), and the thread answers through the slot
 * in saving. While that slot is set, the fields are drawn disabled and nothing dismisses the
 * sheet. Success ends the sheet with the new uid; failure becomes the error shown in it.
 */
#include "app/sheets/photo_import.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "app/sheets/card.h"
#include "app/ui/layers.h"
#include "app/ui/scroll_area.h"
#include "app/ui/text.h"
#include "app/ui/widgets/badges.h"
#include "app/ui/widgets/buttons.h"
#include "app/ui/widgets/fields.h"
#include "core/photos/prepare.h"
#include "core/records/verse.h"
#include "core/scripture/reference.h"
#include "core/study/photos.h"
#include "core/study/store.h"
#include "core/unicode.h"
#include "platform/file_dialog.h"

namespace tolvane::photo_import {
namespace {

using ui::Rect;
using ui::Vec2;

const text::FontId UI13{std::string(text::PROPORTIONAL), 13};

// Changes A to Z only, so the bytes of multi-byte UTF-8 characters pass through and the result
// doesn't depend on the locale.
std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Invalid UTF-8 replaced by U+FFFD.
std::string valid_text(std::string_view s) {
  if (unicode::is_valid_utf8(s)) return std::string(s);
  std::string out;
  // The loop has no increment of its own: next_char moves i past what it read.
  for (std::size_t i = 0; i < s.size();) unicode::append_utf8(out, unicode::next_char(s, i));
  return out;
}

// For display and messages only; files are opened by the original path, since a repaired name may
// no longer match the one on disk.
std::string file_name(const std::filesystem::path& path) { return valid_text(path.filename().string()); }

// Wraps text at width, records it under key, and returns the laid-out height so that the caller
// can advance y by it. The width is kept at 1 or more for layout.
float label(ui::Ui& ui, std::string_view key, std::string_view text, const text::FontId& font, ui::Colour colour,
            float x, float y, float width) {
  const ui::Painter& p = ui.painter();
  auto g = p.fonts().layout_shared(text::LayoutJob::simple(std::string(text), font, colour, std::max(width, 1.0f)));
  p.galley({x, y}, *g, colour);
  ui.record(ui::Id(key), Rect::from_min_size({x, y}, {g->width(), g->height()}), {ui::Role::Label, text});
  return g->height();
}

// An error under the list: wrapped to the sheet's measure, a word too long
// for a row (a file's name) broken, at most three rows, cut with an
// ellipsis.
text::GalleyRef error_galley(const ui::Painter& p, const std::string& text, ui::Colour colour, float width) {
  text::LayoutJob job = text::LayoutJob::simple(text, UI13, colour, std::max(width, 1.0f));
  job.wrap.max_rows = 3;
  job.wrap.break_anywhere = true;
  return p.fonts().layout_shared(std::move(job));
}

// The saving row's spinner: three quarters of a ring turning once a second.
void spinner(ui::Ui& ui, const theme::Palette& palette, ui::Vec2 centre, float radius) {
  constexpr int STEPS = 24;
  constexpr float PI = 3.14159265f;
  // The remainder is taken while the time is still a double, so a long-running clock doesn't make
  // the turn jerky. At 12.25 seconds the fraction 0.25 gives a quarter turn.
  const float start = static_cast<float>(std::fmod(ui.interaction().time(), 1.0)) * 2 * PI;
  // 24 segments need 25 points, both ends included.
  ui::Vec2 arc[STEPS + 1];
  for (int i = 0; i <= STEPS; ++i) {
    const float a = start + 1.5f * PI * static_cast<float>(i) / STEPS;
    arc[i] = {centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)};
  }
  ui.painter().polyline(arc, false, 2, palette.ink_2);
  ui.record(ui::Id("photo-import-spinner"), ui::Rect::from_min_size({centre.x - radius, centre.y - radius},
                                                                    {2 * radius, 2 * radius}),
            {ui::Role::Image, "spinner"});
  // Nothing else moves while a save runs, so the spinner asks for its own next frame.
  ui.interaction().request_animation_frame(1.0 / 30);
}

// Returns the whole file or a message fit for the sheet. The size is checked before reading, so an
// oversized file is turned down without being loaded into memory.
Result<std::vector<std::uint8_t>> read_photo(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return fail("{}: {}", file_name(path), ec.message());
  if (size > photos::MAX_PHOTO_BYTES) return fail("Each photo must be smaller than 20 MiB");
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("{}: the file cannot be opened", file_name(path));
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reaching the end is how the iterators stop, so only bad(), a real read error, counts as
  // failure.
  if (in.bad()) return fail("{}: the file cannot be read", file_name(path));
  return bytes;
}

}  // namespace

// Judges by the name alone and never opens the file. "Page.JPG" passes; ".png" doesn't, because a
// leading dot starts a hidden name rather than an extension.
bool is_image(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string ext = lower_ascii(name.substr(dot + 1));
  return ext == "jpg" || ext == "jpeg" || ext == "png";
}

// "notes.page1.jpg" gives "notes.page1", while ".png" stays whole because its only dot is the
// first character.
std::string title_of(const std::vector<std::filesystem::path>& paths) {
  if (paths.empty()) return {};
  const std::string name = paths.front().filename().string();
  if (name.empty() || name == "." || name == "..") return {};
  const auto dot = name.rfind('.');
  return valid_text(dot == std::string::npos || dot == 0 ? name : name.substr(0, dot));
}

// Runs on the worker thread and uses nothing but the request. The inner lambda gives TRY a Result
// to return from, so any failed step leaves it early and gets the common prefix below.
std::variant<std::string, std::string> save_photos(const SaveRequest& request) {
  auto saved = [&]() -> Result<std::string> {
    // Counted before any file is read, so too long a list costs no disk work.
    if (request.paths.size() > study::MAX_CAPTURE_PHOTOS) return fail("Choose at most 20 photos at a time");
    study::PhotoCapture capture;
    capture.title = request.title;
    capture.anchors = request.anchors;
    capture.kind = request.kind;
    // Photos are read in list order, which is the page order, and one unreadable photo fails the
    // whole capture.
    for (const auto& path : request.paths) capture.photos.push_back({TRY(read_photo(path)), {}});
    // The store is opened only once every photo is in memory, so a read failure never touches the
    // database.
    auto store = TRY(study::StudyStore::open(request.database));
    return store.capture_photos(std::move(capture));
  }();
  // Both alternatives are strings, so the index is the only thing that tells a uid from an error;
  // it has to be given explicitly.
  if (saved) return std::variant<std::string, std::string>(std::in_place_index<0>, std::move(*saved));
  return std::variant<std::string, std::string>(std::in_place_index<1>,
                                                fmt::format("Couldn't save these photos: {}", saved.error().message()));
}

// The title is taken from the member paths, not the parameter, which has been moved from by then.
// This relies on paths being declared before title in the class.
PhotoImport::PhotoImport(std::vector<std::filesystem::path> chosen, std::vector<records::Anchor> anchored)
    : paths(std::move(chosen)), title(title_of(paths)), anchors(std::move(anchored)) {}

// Doesn't check for a save already running; show() calls it only from a button that isn't drawn
// during one.
void PhotoImport::save(const std::filesystem::path& data_folder, std::function<void()> wake) {
  // The request holds copies, so the worker shares no field with the sheet and later changes to
  // the sheet don't reach it.
  SaveRequest request{paths, title, anchors, kind, data_folder / "study.sqlite"};
  error.reset();
  // From here a non-null saving marks the sheet as busy. The last function turns an Error from the
  // run itself into the same kind of message a failed save gives.
  saving = ui::run_detached<std::variant<std::string, std::string>>(
      [request = std::move(request)] { return save_photos(request); }, std::move(wake), [](const Error& e) {
        return std::variant<std::string, std::string>(std::in_place_index<1>,
                                                      fmt::format("Couldn't save these photos: {}", e.full()));
      });
}

// Leaves the message in the slot; the next show() takes it and acts on it.
void PhotoImport::settle() const {
  if (saving) saving->wait();
}

// Does nothing while no dialog was asked or its answer is still out. An answer is a failure, an
// empty list, which leaves the sheet as it was, or the chosen paths.
void PhotoImport::take_chosen() {
  if (!chosen_ || !*chosen_) return;
  platform::PathsAnswer picked = std::move(**chosen_);
  chosen_.reset();
  if (!picked) {
    error = fmt::format("Couldn't show the open dialog: {}", picked.error().message());
  } else if (!picked->empty()) {
    // The new choice replaces the list instead of adding to it, and the title keeps its present
    // text.
    paths = std::move(*picked);
    error.reset();
  }
}

// Lays the panel out from top to bottom with y as the running position. The height is computed
// before anything is drawn, so a row added or resized below must be changed in H as well.
Outcome PhotoImport::show(ui::Ui& parent, const Rect& content, const theme::Palette& palette,
                          const std::filesystem::path& data_folder,
                          const platform::AskDialog<platform::PathsAnswer>& ask, const std::function<void()>& wake) {
  if (saving) {
    if (auto got = saving->take()) {
      saving.reset();
      // Returns before drawing, since the caller needs only the uid.
      if (got->index() == 0) return {Outcome::Kind::Saved, std::get<0>(*got)};
      error = std::get<1>(*got);
    } else {
      parent.interaction().await_worker(0.1, "a photo being saved");
    }
  }
  // Photos chosen while a save ran wait for it to fail; a save that
  // succeeds closes the sheet.
  if (!saving) take_chosen();
  // Set after the result is taken, so a failed save gives back editable fields in the same frame.
  // It stays fixed for the frame even if the save button is clicked below.
  const bool busy = saving != nullptr;
  ui::Input& input = parent.input();
  // Escape is consumed during a save too, though it then has no effect.
  const bool escape = parent.interaction().owns_keys(ui::layer::PHOTO_IMPORT) && input.consume_key(ui::Key::Escape) > 0;
  bool backdrop = false;
  {
    widgets::Area scrim(parent, "photo-import-scrim", content);
    widgets::modal_backdrop(scrim, content, palette, backdrop);
  }

  // The text column follows the window within limits: content 400 wide gives 320 and a panel of
  // 368, while 1000 gives 480 and 528.
  const float inner = std::clamp(content.width() - 80, 280.0f, 480.0f);
  const float W = inner + 48;
  // The panel's height: measured as laid out below, from the rows it has.
  const bool anchored = !anchors.empty() && records::VerseId::verse_ref(anchors.front().from) &&
                        records::VerseId::verse_ref(anchors.front().to);
  // One 20-unit row per photo up to eight: three photos take 60, twenty take 160 and scroll. An
  // empty list still needs 20 for its hint.
  const float list_h = paths.empty() ? 20 : std::min(160.0f, 20.0f * static_cast<float>(paths.size()));
  // As the frame began: a choice made below clears the error.
  const std::string error_shown = error.value_or(std::string());
  const text::GalleyRef error_text = error ? error_galley(parent.painter(), error_shown, palette.danger, inner) : nullptr;
  // The terms follow the rows in drawing order. With no photos, anchor or error they add up to
  // 388; three photos make it 428.
  const float H = 24 + 32 + 8 + 40 + 20 + (20 + 32) + 12 + (20 + 32) + 12 + (anchored ? 32 : 0) + list_h + 12 + 28 +
                  (error_text ? 12 + error_text->height() : 0) + 20 + 32 + 24;
  panel_ = sheets::place_sheet(content, W, H, 64);
  Outcome out;
  widgets::Area area(parent, "photo-import-sheet", panel_);
  ui::Ui& ui = area.ui();
  const ui::Painter& p = ui.painter();
  ui.record(ui::Id("photo-import-panel"), panel_, {ui::Role::Popup, "Add photos"});
  p.rect_filled(panel_, 16, palette.surface);
  // The buttons' row keeps to the bottom of the sheet shown; in a window
  // too short for the whole sheet what lies above it scrolls.
  std::optional<ui::ScrollArea> body;
  // Held in an optional so that it can be ended before the buttons' row is drawn outside it.
  body.emplace(ui, Rect{panel_.min, {panel_.max.x, panel_.max.y - 64}}, ui::Id("photo-import-body"));
  const Vec2 o{panel_.min.x, body->content_top()};
  const float L = o.x + 24;
  float y = o.y + 24;
  y += label(ui, "photo-import-title", "Add photos to your library", {"serif-heading", 24}, palette.ink, L, y, inner) + 8;
  y += label(ui, "photo-import-intro", "Keep the images and read their text. Review any reading mistakes after processing.",
             UI13, palette.ink_2, L, y, inner) + 20;

  const float opacity = p.opacity();
  // Halves the strength of everything up to the restoring call after the choose button, so the
  // error and the buttons' row keep the full one.
  if (busy) const_cast<ui::Painter&>(p).set_opacity(opacity * 0.5f);
  y += label(ui, "photo-import-kind", "Kind", {"ui-semibold", 12}, palette.ink_2, L, y, inner) + 4;
  float x = L;
  for (auto [k, name] : {std::pair{records::ItemKind::Handwritten, "Handwritten notes"},
                         std::pair{records::ItemKind::Slide, "Slides"}}) {
    const widgets::Button b{name, nullptr, 24, kind == k ? widgets::ButtonStyle::Primary : widgets::ButtonStyle::Secondary,
                            false, !busy};
    const float w = b.width(p);
    if (b.show(ui, palette, Rect::from_min_size({x, y}, {w, 24}), ui::Id("photo-import-kind").with(name)).clicked && !busy)
      kind = k;
    x += w + 8;
  }
  y += 32 + 12;
  y += label(ui, "photo-import-title-label", "Title", {"ui-semibold", 12}, palette.ink_2, L, y, inner) + 4;
  // During a save the title is a plain label: the request already has its copy, so typing would
  // change nothing that gets saved.
  if (!busy)
    widgets::text_field(ui, palette, Rect::from_min_size({L, y}, {inner, 32}), title, "Title", nullptr, false, false,
                        ui::Id("photo-import-title-field"));
  else
    label(ui, "photo-import-title-busy", title, UI13, palette.ink_2, L, y + 8, inner);
  y += 32 + 12;
  if (anchored) {
    // Both references hold a value here, as anchored tested them. Only the first anchor is named,
    // but the remove button clears them all.
    const auto from = *records::VerseId::verse_ref(anchors.front().from);
    const auto to = *records::VerseId::verse_ref(anchors.front().to);
    const std::string text = fmt::format("Anchored to {}", reference::format_range(from, to));
    label(ui, "photo-import-anchor", text, UI13, palette.ink, L, y + 4, inner - 80);
    const widgets::Button remove{"Remove", nullptr, 24, widgets::ButtonStyle::Link, false, !busy};
    const float rw = remove.width(p);
    if (remove.show(ui, palette, Rect::from_min_size({L + inner - rw, y}, {rw, 24}), ui::Id("photo-import-remove")).clicked &&
        !busy)
      anchors.clear();
    // Still added after a removal, because H counted this row for the current frame.
    y += 32;
  }
  if (paths.empty()) {
    label(ui, "photo-import-hint", "Choose JPEG or PNG images, in page order.", UI13, palette.ink_2, L, y, inner);
  } else {
    // Up to 20 names, eight in view; the wheel over the list scrolls it.
    ui::ScrollArea list(ui, Rect::from_min_size({L, y}, {inner, list_h}), ui::Id("photo-import-files"));
    const float top = list.content_top();
    for (std::size_t i = 0; i < paths.size(); ++i)
      label(list.ui(), fmt::format("photo-import-file-{}", i), fmt::format("{}. {}", i + 1, file_name(paths[i])), UI13,
            palette.ink, L, top + 20.0f * static_cast<float>(i), inner);
    // The full height of the rows, such as 400 for twenty photos, tells the area how far it can
    // scroll within its 160.
    list.finish(top + 20.0f * static_cast<float>(paths.size()));
  }
  y += list_h + 12;
  const widgets::Button choose{"Choose photos\u2026", nullptr, 24, widgets::ButtonStyle::Secondary, false, !busy};
  if (choose.show(ui, palette, Rect::from_min_size({L, y}, {choose.width(p), 24}), ui::Id("photo-import-choose")).clicked &&
      !busy) {
    // What a dialog that answers at once chose is drawn at once, not at
    // the next input.
    parent.interaction().request_repaint();
    // The slot is shared with the dialog's callback, so an answer can come on a later frame and
    // wait there for take_chosen().
    auto slot = std::make_shared<std::optional<platform::PathsAnswer>>();
    // An empty ask counts as not asked and leaves chosen_ alone.
    const bool asked = ask && ask(
                                  [](platform::FileDialog& d) {
                                    return d.open_many("Choose photos in page order",
                                                       platform::FileFilter{"Photos", {"jpg", "jpeg", "png"}});
                                  },
                                  platform::fill(slot));
    // A click while the dialog is open keeps waiting for that one.
    if (asked) {
      chosen_ = std::move(slot);
      // Covers a dialog that answered inside the call; the list above is already drawn, so the new
      // names appear with the repaint requested.
      take_chosen();
    }
  }
  y += 28;
  if (busy) const_cast<ui::Painter&>(p).set_opacity(opacity);
  if (error_text) {
    p.galley({L, y + 12}, *error_text, palette.danger);
    ui.record(ui::Id("photo-import-error"), Rect::from_min_size({L, y + 12}, {error_text->width(), error_text->height()}),
              {ui::Role::Label, error_shown});
    y += 12 + error_text->height();
  }
  y += 20;
  // At this point y is where the buttons would start, 56 above the sheet's end, and the body stops
  // 8 higher, at its 64-unit boundary. A sheet shown at full height thus has nothing to scroll.
  body->finish(y - 8);
  body.reset();
  // Measured from the panel's bottom rather than from the content, so scrolling doesn't move the
  // row; 32-high buttons leave 24 below.
  y = panel_.max.y - 56;
  if (busy) {
    spinner(ui, palette, {L + 8, y + 16}, 7);
    label(ui, "photo-import-saving", "Saving photos on this device\u2026", UI13, palette.ink_2, L + 24, y + 8, inner - 24);
  } else {
    // Disabled without photos. The row is built from the right edge, so cancel is placed from the
    // save button's left side.
    const widgets::Button save_button{"Save photos", nullptr, 32, widgets::ButtonStyle::Primary, false, !paths.empty()};
    const float sw = save_button.width(p);
    const Rect save_rect = Rect::from_min_size({L + inner - sw, y}, {sw, 32});
    if (save_button.show(ui, palette, save_rect, ui::Id("photo-import-save")).clicked && !paths.empty())
      save(data_folder, wake);
    const widgets::Button cancel{"Cancel", nullptr, 32, widgets::ButtonStyle::Plain};
    const float cw = cancel.width(p);
    if (cancel.show(ui, palette, Rect::from_min_size({save_rect.min.x - 8 - cw, y}, {cw, 32}), ui::Id("photo-import-cancel"))
            .clicked)
      out.kind = Outcome::Kind::Close;
  }
  // Tests saving rather than busy, so a save started earlier in this frame already blocks
  // dismissal.
  if ((backdrop || escape) && !saving) out.kind = Outcome::Kind::Close;
  return out;
}

}  // namespace tolvane::photo_import
