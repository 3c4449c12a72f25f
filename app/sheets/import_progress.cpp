// The converting phase of the import sheet: the file card, the step and
// book counter, the bar, the estimate and the list of steps, redrawn every
// frame from the progress the worker writes.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/pages/elide.h"
#include "app/sheets/import_sheet.h"
#include "app/sheets/line_text.h"
#include "app/ui/icons.h"
#include "app/ui/widgets/badges.h"
#include "app/ui/widgets/buttons.h"

namespace tolvane::import_sheet {
namespace {

using ui::Rect;
using ui::Vec2;

// Books in the counter, the bar and the estimate are measured against this total, and the counter
// also takes a current book above it as unknown.
constexpr std::uint16_t BOOKS = 66;

// Holds a count at 66, so 70 started books read as "66 of 66" and the bar can't run past its
// track.
std::uint16_t capped(std::uint16_t books) { return std::min(books, BOOKS); }

// Shows at least 0.1 s, so a step that began and ended within one frame doesn't read "0.0 s".
std::string seconds_text(double s) { return fmt::format("{:.1f} s", std::max(s, 0.1)); }

// The versification a SWORD peek names, else the format's name.
std::string format_detail(const import::Peek& peek) {
  // The leading space belongs to the suffix, so "KJV versification" is cut to "KJV" with no blank
  // left at its end.
  constexpr std::string_view SUFFIX = " versification";
  for (const std::string& f : peek.features)
    if (f.ends_with(SUFFIX)) return f.substr(0, f.size() - SUFFIX.size());
  return std::string(import::name(peek.format));
}

}  // namespace

// Stage 3 and anything above it share the last text, so an unexpected stage still gets a line.
std::string step_line(std::uint8_t stage) {
  switch (stage) {
    case 0: return "Reading the file\u2026";
    case 1: return "Detecting the format\u2026";
    case 2: return "Converting books\u2026";
    default: return "Checking the text\u2026";
  }
}

// `current_book` counts from 1 and 0 means none yet, while BookId counts from 0, hence the minus
// one. Outside 1 to 66 the name is left out and the bare count remains.
std::string book_counter(std::uint16_t books, std::uint8_t current_book) {
  const std::uint16_t n = capped(books);
  if (current_book == 0 || current_book > BOOKS) return fmt::format("{} of 66", n);
  return fmt::format("{} of 66 \u00b7 {}", n, books::BookId(static_cast<std::uint8_t>(current_book - 1)).info().name);
}

// Extrapolates from the average pace since converting began at starts[2], taking started books as
// finished. It needs three recorded starts and 3 to 65 books; with fewer the pace is too rough,
// and at 66 nothing remains to multiply. With 16 books in 4 s, the other 50 at 0.25 s each make
// 12.5 s, shown as 13 seconds.
std::string time_left(std::span<const double> starts, std::uint16_t books, double now) {
  const std::uint16_t n = capped(books);
  if (starts.size() < 3 || n < 3 || n > 65) return "Estimating\u2026";
  const double elapsed = std::max(now - starts[2], 0.0);
  // Rounded up and held at 1, so the text never promises 0 seconds while books are still to come.
  const auto left = static_cast<std::int64_t>(std::max(1.0, std::ceil(elapsed / n * (BOOKS - n))));
  if (left < 60) return fmt::format("About {} {} left", left, left == 1 ? "second" : "seconds");
  // Rounds up to whole minutes: 60 s gives 119 / 60 = 1, and 61 s gives 120 / 60 = 2.
  return fmt::format("About {} min left", (left + 59) / 60);
}

// Stays at zero until stage 2, the converting step. The width is cut to a whole number: 10 books
// on a 512 track give 77.57, drawn as 77.
float bar_width(std::uint8_t stage, std::uint16_t books, float width) {
  if (stage < 2) return 0;
  return std::floor(width * static_cast<float>(capped(books)) / BOOKS);
}

// Draws one frame and also keeps `step_starts`, which gets an entry for each stage reached. A
// stage that came and went between two frames gets the same time as its successor, so its duration
// comes out as zero. time_left() and the first row's duration read these entries, so they are
// filled before anything is drawn.
void progress_view(ui::Ui& ui, const theme::Palette& palette, const Rect& panel, const import::Progress& progress,
                   std::vector<double>& step_starts, double now, const import::Peek* peek,
                   std::string_view abbreviation) {
  const ui::Painter& p = ui.painter();
  const Vec2 o = panel.min;
  // The three values are loaded separately and may be a moment out of step with one another. That
  // is enough for display, and no other data is read on the strength of them.
  const std::uint8_t stage = progress.stage.load(std::memory_order_relaxed);
  const std::uint16_t books = progress.books_started.load(std::memory_order_relaxed);
  const std::uint8_t current = progress.current_book.load(std::memory_order_relaxed);
  while (step_starts.size() <= stage) step_starts.push_back(now);

  // The file card.
  const Rect card{o + Vec2{24, 76}, o + Vec2{536, 140}};
  p.rect_filled(card, 12, palette.fill);
  const Rect tile = Rect::from_min_size(o + Vec2{36, 88}, {40, 40});
  p.rect_filled(tile, 10, palette.accent_soft);
  {
    const icons::Pen pen = icons::pen_for(p, Rect::from_min_size(tile.center() - Vec2{10, 10}, {20, 20}), palette.accent);
    const Vec2 outline[] = {{5.25f, 2.75f}, {11.5f, 2.75f}, {14.75f, 6}, {14.75f, 17.25f}, {5.25f, 17.25f}};
    const Vec2 fold[] = {{11.5f, 2.75f}, {11.5f, 6}, {14.75f, 6}};
    icons::grid_points(pen, outline);
    std::vector<Vec2> f;
    for (Vec2 v : fold) f.push_back(pen.at(v));
    icons::stroke_polyline(pen, f, false);
  }
  // The badge is measured first because it ends at a fixed 12 inside the card's right edge, and
  // the file name gets what is left.
  const float bw = widgets::badge_width(p, widgets::BadgeKind::Accent, abbreviation);
  widgets::badge(p, palette, widgets::BadgeKind::Accent, abbreviation, o.x + 524 - bw, card.center().y);
  // Runs from x 88 to 12 short of the badge. The floor of 1 keeps a very wide abbreviation from
  // giving elide() a zero or negative width.
  const float text_w = std::max(o.x + 524 - bw - 12 - (o.x + 88), 1.0f);
  if (peek != nullptr) {
    sheets::line(p, pages::elide(p, peek->file_name, {"ui-semibold", 13}, text_w), {"ui-semibold", 13}, palette.ink,
                 o.x + 88, o.y + 90, 20);
    sheets::line(p, pages::elide(p, peek_summary(*peek), {"ui", 12}, text_w), {"ui", 12}, palette.ink_2, o.x + 88,
                 o.y + 110, 16);
  }

  // The step, the counter, the bar and the estimate.
  sheets::line(p, step_line(stage), {"ui-semibold", 13}, palette.ink, o.x + 24, o.y + 160, 20);
  if (stage >= 2)
    sheets::line(p, book_counter(books, current), {"ui-medium", 12}, palette.ink_2, o.x + 536, o.y + 162, 16,
                 sheets::Anchor::Right);
  const Rect track{o + Vec2{24, 188}, o + Vec2{536, 194}};
  p.rect_filled(track, 3, palette.fill_strong);
  // An empty bar is not painted, but it is still recorded below with zero width, so the region
  // exists from the first frame.
  if (const float w = bar_width(stage, books, 512); w > 0)
    p.rect_filled({track.min, {track.min.x + w, track.max.y}}, 3, palette.accent);
  ui.record(ui::Id("import-bar"), {track.min, {track.min.x + bar_width(stage, books, 512), track.max.y}},
            {ui::Role::Region, "progress"});
  sheets::line(p, time_left(step_starts, books, now), {"ui", 12}, palette.ink_3, o.x + 24, o.y + 202, 16);

  // The five steps.
  const bool sword = peek != nullptr && peek->format == import::Format::Sword;
  // Indexed by stage number, so the order must follow the stages that step_line() names.
  const std::string labels[] = {sword ? "Read module" : "Read file", sword ? "Detect versification" : "Detect format",
                                "Convert books", "Check the text", "Add to the library"};
  // The row number is compared with the stage: lower rows are done, the equal one is running,
  // higher ones are waiting.
  for (std::uint8_t row = 0; row < 5; ++row) {
    const float top = o.y + 238 + 36.0f * row;
    const Vec2 marker{o.x + 34, top + 16};
    const bool done = row < stage, now_row = row == stage;
    if (done) {
      p.circle_filled(marker, 10, palette.success);
      icons::WeightScope weight(1.25f);
      const icons::Pen pen =
          icons::pen_for(p, Rect::from_min_size(marker - Vec2{5, 5}, {10, 10}), palette.on_accent);
      const Vec2 tick[] = {pen.at({4.75f, 10.5f}), pen.at({8.25f, 14}), pen.at({15.25f, 6})};
      icons::stroke_polyline(pen, tick, false);
    } else if (now_row) {
      p.circle_stroke(marker, 9, 2, palette.accent);
      p.circle_filled(marker, 4, palette.accent);
    } else {
      p.circle_stroke(marker, 9.25f, 1.5f, palette.border);
    }
    const text::FontId font = now_row ? text::FontId{"ui-semibold", 13} : text::FontId{"ui", 13};
    sheets::line(p, labels[row], font, done || now_row ? palette.ink : palette.ink_3, o.x + 56, top + 6, 20);
    ui.record(ui::Id("import-step", row), Rect::from_min_size({o.x + 24, top}, {512, 32}),
              {ui::Role::Row, labels[row], true, now_row});
    std::string detail;
    // The reading time is known once the second stage has a start; until then the detail stays
    // empty.
    if (row == 0 && step_starts.size() >= 2) detail = seconds_text(step_starts[1] - step_starts[0]);
    if (row == 1 && peek != nullptr) detail = format_detail(*peek);
    if (row == 2) detail = fmt::format("{} / 66", capped(books));
    // Finished rows show their detail if they have one, and the converting row also shows its
    // count while it runs. The last two rows set no detail and so show none.
    const bool shown = (done && !detail.empty()) || (now_row && row == 2);
    if (shown) {
      sheets::line(p, detail, {"ui", 12}, palette.ink_3, o.x + 536, top + 8, 16, sheets::Anchor::Right);
      ui.record(ui::Id("import-step-detail", row), Rect::from_min_size({o.x + 400, top + 8}, {136, 16}),
                {ui::Role::Label, detail});
    }
  }

}

// Placed from the panel's bottom edge rather than the scrolled body, so it stays put while the
// steps scroll. It only reports the click; the caller sets the cancel flag and closes the sheet.
bool progress_footer(ui::Ui& ui, const theme::Palette& palette, const Rect& panel) {
  const Vec2 o{panel.min.x, panel.max.y};
  sheets::line(ui.painter(), "You can keep reading while this finishes.", {"ui", 12}, palette.ink_3, o.x + 24, o.y - 40,
               16);
  const widgets::Button cancel{"Cancel Import", nullptr, 32, widgets::ButtonStyle::Plain};
  return cancel.show_right(ui, palette, ui::Id("import-cancel-conversion"), o.x + 536, o.y - 32).second.clicked;
}

}  // namespace tolvane::import_sheet
