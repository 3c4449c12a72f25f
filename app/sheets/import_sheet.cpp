/*
 * Runs the dialog that brings a translation file into the library, from choosing it through the
 * conversion to a review of its problems. Choosing a file starts a detached thread that peeks at
 * it, importing starts another that converts it, and both hand their result back through a
 * mutex-guarded slot. Each frame show() collects finished results first, then draws the current
 * phase and returns an outcome: stay open, close or install. A conversion with no warnings and no
 * skipped or missing books goes straight to install, and the rest land in the review. A sheet
 * hidden during a conversion keeps polling and reappears when there is something to review.
 */
#include "app/sheets/import_sheet.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/pages/elide.h"
#include "app/sheets/card.h"
#include "app/sheets/line_text.h"
#include "app/ui/colour.h"
#include "app/ui/icons.h"
#include "app/ui/layers.h"
#include "app/ui/scroll_area.h"
#include "app/ui/widgets/badges.h"
#include "app/ui/widgets/buttons.h"
#include "app/ui/widgets/fields.h"
#include "core/unicode.h"
#include "platform/file_dialog.h"

namespace tolvane::import_sheet {
namespace {

using ui::Rect;
using ui::Vec2;

// The layout below leaves margins of 24 on both sides, which is where the recurring 512 (content
// width) and 536 (right edge) come from. Changing this means changing them too.
constexpr float WIDTH = 560;
constexpr std::string_view FORMATS = "USFM (.usfm, .sfm, folder, .zip) \u00b7 OSIS XML \u00b7 Zefania XML \u00b7 SWORD module";
constexpr std::string_view NOTE =
    "The text is converted and stored only on this computer. Copyrighted translations are never uploaded.";
constexpr std::string_view DIALOG_TITLE = "Import a translation (USFM, OSIS, Zefania, SWORD)";

const text::FontId SMALL{"ui", 12};

// Runs on the worker. The lock is released before the notify and the wake, so whoever they rouse
// doesn't run straight into a held mutex. `wake` may be empty.
template <class T>
void hand_over(const std::shared_ptr<Slot<T>>& slot, T value, const std::function<void()>& wake) {
  {
    std::lock_guard lock(slot->mutex);
    slot->value = std::move(value);
  }
  slot->done.notify_all();
  if (wake) wake();
}

// Doesn't wait for a result: an unfilled slot gives nullopt. Taking empties the slot, so a result
// is delivered once.
template <class T>
std::optional<T> take(const std::shared_ptr<Slot<T>>& slot) {
  std::lock_guard lock(slot->mutex);
  return std::exchange(slot->value, std::nullopt);
}

// Blocks until the slot is filled and leaves the value there for a later take(). The predicate
// covers a result that arrived before the wait began, whose notify would otherwise be missed.
template <class T>
void wait(const std::shared_ptr<Slot<T>>& slot) {
  std::unique_lock lock(slot->mutex);
  slot->done.wait(lock, [&] { return slot->value.has_value(); });
}

// Decides whether the review can be skipped; a single warning, skipped book or missing book is
// enough to require it.
bool clean(const import::Imported& imported) {
  return imported.warnings.empty() && imported.skipped_books.empty() && missing_books(imported.translation).empty();
}

// Does the whole conversion on the calling thread, which is the worker for start() but the
// caller's own for demo_review(). A failure comes back as its message, not as an exception.
Converted convert(const std::filesystem::path& path, const import::ImportOptions& options,
                  std::shared_ptr<import::Progress> progress) {
  auto imported = import::import_with_progress(path, options, progress);
  if (!imported) return {fmt::format("{:#}", imported.error())};
  // `encoded` starts empty. An import cancelled by this point skips the encoding but still returns
  // a Done, so readers of it must allow for none.
  Converted::Done done{std::move(*imported), {}};
  // The file is encoded here, off the window's thread; a failure leaves
  // the encoding to the install.
  if (!progress->cancelled.load(std::memory_order_relaxed))
    if (auto encoded = library::Library::encode_for_install(done.imported.translation)) done.encoded = std::move(*encoded);
  return {std::move(done)};
}

// Null while no peek has finished and also after a failed one, when the result holds a message.
// The pointer leads into the sheet's own `peek_result`, so the next peek() invalidates it.
const import::Peek* peek_of(const ImportSheet& sheet) {
  return sheet.peek_result ? std::get_if<import::Peek>(&*sheet.peek_result) : nullptr;
}

std::string file_name(const ImportSheet& sheet) {
  const import::Peek* peek = peek_of(sheet);
  return peek ? peek->file_name : std::string();
}

// The outline of a rounded rectangle as points, clockwise from the top
// left corner's end.
std::vector<Vec2> rounded_outline(const Rect& r, float radius) {
  std::vector<Vec2> out;
  // In drawing order: top right, bottom right, bottom left, top left, which is clockwise with y
  // growing downwards.
  const Vec2 centres[] = {{r.max.x - radius, r.min.y + radius}, {r.max.x - radius, r.max.y - radius},
                          {r.min.x + radius, r.max.y - radius}, {r.min.x + radius, r.min.y + radius}};
  constexpr int STEPS = 8;
  for (int c = 0; c < 4; ++c) {
    // Each corner starts a quarter turn after the last. The first sweeps from -90 to 0 degrees,
    // from the top edge round to the right side.
    const float a0 = static_cast<float>(-std::numbers::pi / 2 + c * std::numbers::pi / 2);
    // Both ends are included, giving 9 points a corner. The straight sides need none of their own:
    // they are the step from one corner's last point to the next one's first.
    for (int i = 0; i <= STEPS; ++i) {
      const float a = a0 + static_cast<float>(std::numbers::pi / 2) * static_cast<float>(i) / STEPS;
      out.push_back(centres[c] + Vec2{std::cos(a), std::sin(a)} * radius);
    }
  }
  // dashed() draws only between neighbouring points, so without this repeat the top side would
  // stay open.
  out.push_back(out.front());
  return out;
}

// Carries the unfinished dash or gap from one segment into the next, so the pattern runs round
// corners instead of restarting at each point. With dash 3 and gap 1.5, a segment of 4 draws 3,
// skips 1 and leaves 0.5 of the gap for the next. Neither length may be negative, and they can't
// both be zero, or the walk would not advance.
void dashed(const ui::Painter& p, std::span<const Vec2> path, float dash, float gap, float width, ui::Colour colour) {
  bool on = true;
  float left = dash;
  for (std::size_t i = 1; i < path.size(); ++i) {
    Vec2 a = path[i - 1];
    const Vec2 b = path[i];
    float len = std::hypot(b.x - a.x, b.y - a.y);
    while (len > 0) {
      const float step = std::min(left, len);
      // `a` moves along, so the fraction is of what remains of the segment. When `step` equals
      // `len` it is 1 and `len` falls to exactly 0, which ends the loop; a segment of no length
      // never reaches the division.
      const Vec2 next = a + (b - a) * (step / len);
      if (on) p.line_segment(a, next, width, colour);
      a = next;
      len -= step;
      left -= step;
      if (left <= 0) {
        on = !on;
        left = on ? dash : gap;
      }
    }
  }
}

std::string trimmed(std::string_view s) { return std::string(unicode::trim(s)); }

}  // namespace

// --- texts ---------------------------------------------------------------------

float panel_height(const Phase& phase, std::span<const float> cards) {
  if (std::holds_alternative<Phase::Choose>(phase.value)) return 563;
  if (std::holds_alternative<Phase::Converting>(phase.value)) return 502;
  // 228 is the 140 above the first card, 24 below the last and the 64 of the footer band, and must
  // match the positions used in show(). Cards of 70 and 90 give 228 + 160 + 8 = 396.
  float sum = 228;
  for (float h : cards) sum += h;
  // The gaps lie between cards, one fewer than the cards. Without the check, an empty list would
  // make the unsigned size() - 1 wrap to a huge number.
  if (!cards.empty()) sum += 8 * static_cast<float>(cards.size() - 1);
  return sum;
}

// A name of nothing but blanks counts as empty and gives way to the abbreviation.
std::string title(const ImportSheet& sheet) {
  if (std::holds_alternative<Phase::Choose>(sheet.phase.value)) return "Import a Translation";
  if (std::holds_alternative<Phase::Converting>(sheet.phase.value)) {
    const std::string name = trimmed(sheet.name);
    return fmt::format("Importing {}", name.empty() ? sheet.abbreviation : name);
  }
  const auto& review = std::get<Phase::Review>(sheet.phase.value);
  return std::holds_alternative<std::string>(review.result) ? "Import didn\u2019t finish" : "Import finished with problems";
}

std::pair<std::string, std::string> review_heading(const ImportSheet& sheet, std::size_t issues) {
  const auto* review = std::get_if<Phase::Review>(&sheet.phase.value);
  const auto* done = review ? std::get_if<std::unique_ptr<Converted::Done>>(&review->result) : nullptr;
  // Also covers the other phases, and a review whose translation has already been moved out to the
  // caller and left a null pointer.
  if (done == nullptr || !*done)
    return {"Nothing was imported", fmt::format("{} \u00b7 fix the problem below and try again.", file_name(sheet))};
  const model::Translation& t = (*done)->imported.translation;
  // Counted from what is missing: with 66 books in the table and 2 missing, the heading says 64.
  const std::size_t present = books::BOOKS.size() - missing_books(t).size();
  return {fmt::format("{} of 66 books imported", present),
          fmt::format("{} \u00b7 {} {} a look before {} is ready to read.", file_name(sheet), issues,
                      issues == 1 ? "issue needs" : "issues need", t.meta.abbrev)};
}

// Puts the file name, the review's headline and one line per issue under each other. The first
// line is blank if no peek succeeded, as file_name() is then empty.
std::string report(const ImportSheet& sheet, std::span<const Issue> issues) {
  std::vector<std::string> lines;
  for (const Issue& i : issues) lines.push_back(i.report_line());
  return fmt::format("{}\n{}\n{}", file_name(sheet), review_heading(sheet, issues.size()).first,
                     fmt::join(lines, "\n"));
}

// --- the sheet -------------------------------------------------------------------

std::unique_ptr<ImportSheet> ImportSheet::with_path(const std::filesystem::path& path, const Env& env) {
  auto sheet = std::make_unique<ImportSheet>();
  // Only starts the reading; the result reaches the sheet through take_peek() in a later show().
  sheet->peek(path, env);
  return sheet;
}

// A peek already running is abandoned, not stopped. Its thread keeps its own share of the old slot
// and fills it unseen, so a late answer can't replace the newer file's.
void ImportSheet::peek(const std::filesystem::path& chosen, const Env& env) {
  path = chosen;
  // Drops the previous file's summary at once, which also disables Import until the new file has
  // been read.
  peek_result.reset();
  auto job = std::make_shared<Slot<PeekResult>>();
  try {
    // Everything is captured by value, with no `this`, because the detached thread may outlive the
    // sheet.
    std::thread([job, chosen, wake = env.wake] {
      auto peeked = import::peek(chosen);
      hand_over(job, peeked ? PeekResult(std::move(*peeked)) : PeekResult(fmt::format("{:#}", peeked.error())), wake);
    }).detach();
    peek_job_ = std::move(job);
  } catch (const std::system_error& e) {
    // An older job must go as well, or its result would later overwrite this message.
    peek_job_.reset();
    peek_result = fmt::format("couldn't start reading the file: {}", e.what());
  }
}

// The slot is shared with the dialog and stays empty until it is answered. An answer is an error,
// a path, or no path, and the last leaves the current file as it was.
void ImportSheet::take_chosen(const Env& env) {
  if (!chosen_ || !*chosen_) return;
  // Moved out before the reset, which may free the slot it lives in.
  platform::PathAnswer picked = std::move(**chosen_);
  chosen_.reset();
  if (!picked) peek_result = fmt::format("couldn't show the open dialog: {:#}", picked.error());
  else if (*picked) peek(**picked, env);
}

void ImportSheet::take_peek() {
  if (!peek_job_) return;
  std::optional<PeekResult> got = take(peek_job_);
  if (!got) return;
  // Released only once a result is in, because show() takes a non-null job to mean that the file
  // is still being read.
  peek_job_.reset();
  // A successful peek overwrites both text fields, including anything typed meanwhile; a failed
  // one leaves them alone.
  if (const import::Peek* p = std::get_if<import::Peek>(&*got)) {
    abbreviation = p->abbrev;
    name = p->title;
  }
  // Comes last because `p` points into `got`.
  peek_result = std::move(got);
}

// Also serves Try Again, where it replaces the review. Blank fields leave their options unset.
void ImportSheet::start(double now, const Env& env) {
  if (!path) return;
  import::ImportOptions options;
  if (std::string a = trimmed(abbreviation); !a.empty()) options.abbrev = std::move(a);
  if (std::string n = trimmed(name); !n.empty()) options.name = std::move(n);
  auto progress = std::make_shared<import::Progress>();
  auto result = std::make_shared<Slot<Converted>>();
  try {
    // The worker shares ownership of the progress and the slot, so both stay valid if the sheet
    // closes first, and a cancel can still reach it through `progress`.
    std::thread([progress, result, options, chosen = *path, wake = env.wake] {
      hand_over(result, convert(chosen, options, progress), wake);
    }).detach();
  } catch (const std::system_error& e) {
    // A thread that can't start is shown like a failed conversion, with the sheet brought back
    // into view.
    hidden = false;
    phase.value = Phase::Review{fmt::format("couldn't start the conversion: {}", e.what())};
    return;
  }
  // `now` is the start of stage 0; progress_view() appends the later ones.
  phase.value = Phase::Converting{std::move(progress), {now}, std::move(result)};
}

// Blocks until running work has finished but leaves the results in their slots, so the next show()
// picks them up as usual.
void ImportSheet::settle() {
  if (peek_job_) wait(peek_job_);
  if (auto* c = std::get_if<Phase::Converting>(&phase.value)) wait(c->result);
}

// Given a message, shows it as a failure. Otherwise converts the chosen file on the calling
// thread, blocking it, and goes to the review even when there are no issues.
void ImportSheet::demo_review(std::optional<std::string> message) {
  if (message) {
    phase.value = Phase::Review{std::move(*message)};
    return;
  }
  if (!path) return;
  Converted got = convert(*path, {}, std::make_shared<import::Progress>());
  if (auto* done = std::get_if<Converted::Done>(&got.value))
    phase.value = Phase::Review{std::make_unique<Converted::Done>(std::move(*done))};
  else
    phase.value = Phase::Review{std::get<std::string>(std::move(got.value))};
}

// Shows a conversion with no worker behind it. Nothing fills its slot, so the phase doesn't end by
// itself and settle() would wait on it for ever.
void ImportSheet::demo_converting(std::uint16_t books, double now) {
  auto progress = std::make_shared<import::Progress>();
  progress->books_started = books;
  progress->stage = 2;
  progress->current_book = static_cast<std::uint8_t>(std::min<std::uint16_t>(books, 66));
  // The starts are backdated so that the first step reads "0.2 s" and converting has run for 1.35
  // s. With 33 books that leaves another 1.35 s, shown as 2 seconds.
  phase.value = Phase::Converting{std::move(progress), {now - 1.6, now - 1.4, now - 1.35},
                                  std::make_shared<Slot<Converted>>()};
}

// Must be called in the Converting phase, since std::get throws in the others. Until the slot is
// filled it returns the default outcome and changes nothing.
Outcome ImportSheet::take_result() {
  auto& c = std::get<Phase::Converting>(phase.value);
  std::optional<Converted> got = take(c.result);
  if (!got) return {};
  if (auto* failed = std::get_if<std::string>(&got->value)) {
    hidden = false;
    phase.value = Phase::Review{std::move(*failed)};
    return {};
  }
  auto done = std::make_unique<Converted::Done>(std::get<Converted::Done>(std::move(got->value)));
  // `hidden` is left as it is, so a clean import in the background is installed without the sheet
  // coming back.
  if (clean(done->imported)) return {Outcome::Kind::Install, std::move(done)};
  hidden = false;
  phase.value = Phase::Review{std::move(done)};
  return {};
}

Outcome ImportSheet::show(ui::Ui& parent, const Rect& content, const theme::Palette& palette, const Env& env) {
  ui::Interaction& ia = parent.interaction();
  const double now = ia.time();
  // Results are collected before anything is measured or drawn, so the height, the keys and the
  // body below belong to one phase.
  take_peek();
  if (peek_job_) ia.await_worker(0.1, "a file being read");
  if (std::holds_alternative<Phase::Converting>(phase.value))
    if (Outcome out = take_result(); out.kind != Outcome::Kind::Open) return out;
  const bool converting = std::holds_alternative<Phase::Converting>(phase.value);
  // Returns before any key or drop is consumed, leaving them to the rest of the window. The
  // repaint request keeps frames coming so that take_result() goes on being called.
  if (hidden) {
    if (converting) ia.request_repaint_after(0.2);
    return {};
  }

  ui::Input& input = parent.input();
  const bool keys = parent.interaction().owns_keys(ui::layer::IMPORT);
  const bool escape = keys && input.consume_key(ui::Key::Escape) > 0;
  const bool enter = keys && input.consume_key(ui::Key::Enter) > 0;
  // Taken in whatever phase is showing, but only Choose uses it; a file dropped during a
  // conversion or a review is ignored.
  std::vector<std::string> dropped = input.consume_drop();

  {
    widgets::Area scrim(parent, "import-scrim", content);
    bool clicked = false;
    widgets::modal_backdrop(scrim, content, palette, clicked);
    // A click outside hides a running conversion, from the next frame on; in the other phases it
    // does nothing.
    if (clicked && converting) hidden = true;
  }

  // Measure the review's cards first: they set the panel's height.
  std::vector<Issue> issues;
  // Parallel to `issues`. Measured at 512, the width the cards are painted with later; a different
  // width would wrap the text differently and make cards overlap or leave gaps.
  std::vector<float> heights;
  if (auto* review = std::get_if<Phase::Review>(&phase.value)) {
    if (auto* failed = std::get_if<std::string>(&review->result))
      issues = issues_of(*failed);
    else
      issues = issues_of(&std::get<std::unique_ptr<Converted::Done>>(review->result)->imported);
    for (const Issue& i : issues) heights.push_back(i.card_height(parent.painter(), 512));
  }
  const bool reviewing = std::holds_alternative<Phase::Review>(phase.value);
  const float h = panel_height(phase, heights);
  panel_ = sheets::place_sheet(content, WIDTH, h, reviewing ? 56.0f : 72.0f);
  const Vec2 top = panel_.min;

  Outcome out;
  widgets::Area area(parent, "import-sheet", panel_);
  ui::Ui& ui = area.ui();
  const ui::Painter& p = ui.painter();
  ui.record(ui::Id("import-panel"), panel_, {ui::Role::Popup, "Import"});
  sheets::modal_card(p, palette, panel_);
  p.rect_stroke(panel_, 16, 0.5f, palette.border);
  const std::string heading = title(*this);
  sheets::line(p, heading, {"ui-semibold", 15}, palette.ink, top.x + 24, top.y + 16, 20);
  ui.record(ui::Id("import-title"), Rect::from_min_size(top + Vec2{24, 16}, {512, 20}), {ui::Role::Label, heading});
  p.line_segment({top.x, top.y + 52.5f}, {top.x + WIDTH, top.y + 52.5f}, 1, palette.separator);
  sheets::footer_band(p, palette, panel_, 64);
  // The middle of the 64 high footer band, on which the buttons are placed.
  const float footer_y = panel_.max.y - 32;
  // Between the header and the footer band the body scrolls when the
  // window is too short for the whole sheet; `o` is where the whole
  // sheet's top would be.
  std::optional<ui::ScrollArea> body;
  body.emplace(ui, Rect{{top.x, top.y + 53}, {top.x + WIDTH, panel_.max.y - 64}}, ui::Id("import-body"));
  const Vec2 o{top.x, body->content_top() - 53};
  // Each phase calls this after its body and before its footer, so that the buttons lie outside
  // the scrolled part. It passes on where the full content ends, and a second call does nothing.
  auto end_body = [&] {
    if (!body) return;
    body->finish(o.y + h - 64);
    body.reset();
  };

  if (std::holds_alternative<Phase::Choose>(phase.value)) {
    take_chosen(env);
    // Comes after the dialog's answer, so a drop in the same frame wins. Only the first of several
    // dropped files is used.
    if (!dropped.empty()) peek(dropped.front(), env);
    const bool hover = demo_hover;
    // Fetched after the two calls above, since either may reset `peek_result` and invalidate an
    // earlier pointer.
    const import::Peek* peeked = peek_of(*this);
    const Rect zone{o + Vec2{24, 76}, o + Vec2{536, 275}};
    p.rect_filled(zone, 12, hover ? palette.accent_soft : palette.fill);
    // Inset by 0.75, half the 1.5 stroke, so the dashes stay inside the zone; the radius shrinks
    // from 12 to 11.25 to stay concentric with it.
    const std::vector<Vec2> outline = rounded_outline(zone.expand(-0.75f), 11.25f);
    dashed(p, outline, 3, 1.5f, 1.5f, hover ? palette.accent : palette.border);
    ui.record(ui::Id("import-drop-zone"), zone, {ui::Role::Region, "drop zone", true, hover});
    const Vec2 disc = o + Vec2{280, 133.5f};
    p.circle_filled(disc, 28, hover ? palette.raised : palette.surface);
    icons::download(p, Rect::from_min_size(disc - Vec2{14, 14}, {28, 28}), palette.accent);
    std::string headline;
    const std::string shown_name = path ? import::file_name_of(*path) : std::string();
    if (hover) headline = fmt::format("Drop to import \u201c{}\u201d", shown_name);
    else if (!path) headline = "Drop a Bible file here";
    else headline = fmt::format("\u201c{}\u201d", shown_name);
    sheets::line(p, headline, {"ui-semibold", 15}, palette.ink, o.x + 280, o.y + 169.5f, 20, sheets::Anchor::Centre);
    ui.record(ui::Id("import-headline"), Rect::from_min_size(o + Vec2{24, 169.5f}, {512, 20}),
              {ui::Role::Label, headline});
    std::string second(FORMATS);
    ui::Colour second_colour = palette.ink_2;
    if (!hover && peek_result) {
      if (const std::string* failed = std::get_if<std::string>(&*peek_result)) {
        second = *failed;
        second_colour = palette.danger;
      } else {
        // The result is not a message here, so it is a Peek and `peeked` can't be null.
        second = peek_summary(*peeked);
      }
    }
    second = pages::elide(p, second, SMALL, 464);
    sheets::line(p, second, SMALL, second_colour, o.x + 280, o.y + 197.5f, 16, sheets::Anchor::Centre);
    ui.record(ui::Id("import-summary"), Rect::from_min_size(o + Vec2{48, 197.5f}, {464, 16}), {ui::Role::Label, second});

    const widgets::Button choose{path ? "Choose Another\u2026" : "Choose File\u2026", nullptr, 24,
                                 widgets::ButtonStyle::Secondary};
    const float cw = choose.width(p);
    const Rect choose_rect = Rect::from_min_size({std::round(o.x + 280 - cw / 2), o.y + 221.5f}, {cw, 24});
    if (choose.show(ui, palette, choose_rect, ui::Id("import-choose")).clicked && env.ask_file) {
      // Shared between the dialog and the sheet, and kept only if the request was accepted;
      // otherwise the sheet goes on holding the earlier slot.
      auto slot = std::make_shared<std::optional<platform::PathAnswer>>();
      // A click while the dialog is open keeps waiting for that one.
      if (env.ask_file(
              [](platform::FileDialog& d) {
                return d.open(DIALOG_TITLE,
                              platform::FileFilter{"Bible files", {"xml", "osis", "usfm", "sfm", "zip", "conf", "txt"}});
              },
              platform::fill(slot))) {
        chosen_ = std::move(slot);
        // Picks up an answer that is already there when the call returns, without waiting for
        // another frame.
        take_chosen(env);
      }
    }

    sheets::line(p, "Abbreviation", {"ui-semibold", 12}, palette.ink_2, o.x + 24, o.y + 295, 16);
    sheets::line(p, "Name", {"ui-semibold", 12}, palette.ink_2, o.x + 176, o.y + 295, 16);
    widgets::text_field(ui, palette, {o + Vec2{24, 317}, o + Vec2{164, 349}}, abbreviation, "ABBR", nullptr, false,
                        false, ui::Id("import-abbreviation"));
    widgets::text_field(ui, palette, {o + Vec2{176, 317}, o + Vec2{536, 349}}, name, "Translation name", nullptr, false,
                        false, ui::Id("import-name"));

    icons::info(p, Rect::from_min_size(o + Vec2{24, 378}, {14, 14}), palette.ink_3);
    {
      text::LayoutJob job;
      job.wrap.max_width = 490;
      text::TextFormat format;
      format.font = SMALL;
      format.line_height = 16;
      format.colour = palette.ink_3;
      job.append(NOTE, 0, format);
      const text::Galley note = p.fonts().layout(std::move(job));
      // Keeps the note centred beside its icon at 385: one row of 16 runs from 377 to 393, two
      // rows from 369 to 401.
      const float y = note.rows.size() <= 1 ? 377 : 369;
      p.galley(o + Vec2{46, y} - note.rect.min, note, palette.ink_3);
    }

    end_body();
    // Needs a successful peek, no newer file still being read and an abbreviation that isn't
    // blank. The name may be left blank.
    const bool can_import = peeked != nullptr && !peek_job_ && !trimmed(abbreviation).empty();
    const widgets::Button import_button{"Import", nullptr, 32, widgets::ButtonStyle::Primary, false, can_import};
    const auto [import_rect, import_clicked] =
        import_button.show_right(ui, palette, ui::Id("import-start"), o.x + 536, footer_y);
    const widgets::Button cancel{"Cancel", nullptr, 32, widgets::ButtonStyle::Plain};
    if (cancel.show_right(ui, palette, ui::Id("import-cancel"), import_rect.min.x - 8, footer_y).second.clicked)
      out.kind = Outcome::Kind::Close;
    // Enter doesn't pass through the button, so it has to be held to the same condition here.
    if ((import_clicked.clicked || enter) && can_import) start(now, env);
  } else if (auto* c = std::get_if<Phase::Converting>(&phase.value)) {
    progress_view(ui, palette, Rect::from_min_size(o, {WIDTH, h}), *c->progress, c->step_starts, now, peek_of(*this),
                  abbreviation);
    end_body();
    if (progress_footer(ui, palette, panel_)) {
      // Only raises the flag; the sheet closes without waiting for the worker, whose late result
      // goes into a slot it keeps alive itself.
      c->progress->cancelled.store(true, std::memory_order_relaxed);
      out.kind = Outcome::Kind::Close;
    }
  } else {
    auto& review = std::get<Phase::Review>(phase.value);
    const bool failed = std::holds_alternative<std::string>(review.result);
    const Vec2 c0 = o + Vec2{24, 76};
    p.circle_filled(c0 + Vec2{22, 22}, 22, ui::fade(palette.danger, 0.12f));
    icons::warning(p, Rect::from_min_size(c0 + Vec2{10, 10}, {24, 24}), palette.danger);
    const auto [headline, subtitle] = review_heading(*this, issues.size());
    sheets::line(p, headline, {"ui-semibold", 15}, palette.ink, c0.x + 58, c0.y + 3, 20);
    const std::string sub = pages::elide(p, subtitle, SMALL, 512 - 58);
    sheets::line(p, sub, SMALL, palette.ink_2, c0.x + 58, c0.y + 25, 16);
    ui.record(ui::Id("import-review-headline"), Rect::from_min_size(c0 + Vec2{58, 3}, {454, 20}),
              {ui::Role::Label, headline});
    ui.record(ui::Id("import-review-subtitle"), Rect::from_min_size(c0 + Vec2{58, 25}, {454, 16}),
              {ui::Role::Label, sub});
    float y = c0.y + 64;
    for (std::size_t i = 0; i < issues.size(); ++i) {
      paint_card(p, palette, issues[i], {c0.x, y}, 512, i == 1);
      ui.record(ui::Id("import-issue", i), Rect::from_min_size({c0.x, y}, {512, heights[i]}),
                {ui::Role::Row, issues[i].title()});
      // The same gap of 8 that panel_height() adds between cards.
      y += heights[i] + 8;
    }

    end_body();
    const widgets::Button copy{"Copy Report", icons::copy, 32, widgets::ButtonStyle::Link};
    const Rect copy_rect = Rect::from_min_size({o.x + 24, footer_y - 16}, {copy.width(p), 32});
    if (copy.show(ui, palette, copy_rect, ui::Id("import-copy-report")).clicked && env.set_clipboard)
      env.set_clipboard(report(*this, issues));
    const widgets::Button primary{failed ? "Try Again" : "Add to Library", failed ? icons::retry : nullptr, 32,
                                  widgets::ButtonStyle::Primary};
    const auto [primary_rect, primary_clicked] =
        primary.show_right(ui, palette, ui::Id(failed ? "import-retry" : "import-add"), o.x + 536, footer_y);
    const widgets::Button secondary{failed ? "Choose Another File" : "Discard", nullptr, 32,
                                    widgets::ButtonStyle::Secondary};
    const bool secondary_clicked =
        secondary
            .show_right(ui, palette, ui::Id(failed ? "import-choose-another" : "import-discard"),
                        primary_rect.min.x - 8, footer_y)
            .second.clicked;
    if (primary_clicked.clicked) {
      if (failed) {
        // Replaces the phase and so destroys what `review` refers to; nothing after this may use
        // it.
        start(now, env);
      } else {
        out.kind = Outcome::Kind::Install;
        // Ownership passes to the caller and a null pointer stays behind in the review.
        out.install = std::move(std::get<std::unique_ptr<Converted::Done>>(review.result));
      }
    } else if (secondary_clicked) {
      if (failed)
        phase.value = Phase::Choose{};
      else
        out.kind = Outcome::Kind::Close;
    }
  }
  area.close();

  // Handled last so that it can override the body's outcome. It hides a running conversion rather
  // than cancelling it, and it gives way to an install that already carries a translation, which
  // closing would throw away.
  if (escape) {
    if (converting)
      hidden = true;
    else if (out.kind != Outcome::Kind::Install || out.install == nullptr)
      out = {Outcome::Kind::Close, nullptr};
  }
  // The worker's progress is polled, so the bar and the estimate move only if more frames are
  // asked for.
  if (converting) ia.request_repaint_after(0.1);
  return out;
}

}  // namespace tolvane::import_sheet
