/*
 * Runs the share sheet frame by frame: `show` first settles what earlier frames asked for, then
 * paints the backdrop, options, card and footer and handles their clicks. Saving and sharing start
 * alike: `request` sets `pending` and asks for a screenshot, a later frame finds the shot with the
 * matching tag, `cut_card` crops it to `card`, and the PNG goes to the save dialog or the share
 * folder. A picture to save then waits in `saving` until `take_saved` finds the dialog's answer.
 * `card` holds the rectangle painted last, so cutting has to come before the next painting.
 */
#include "app/popups/share_sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>
#include <imgui.h>

#include "app/menus/popup.h"
#include "app/pages/text.h"
#include "app/sheets/card.h"
#include "app/ui/icons.h"
#include "app/ui/layers.h"
#include "app/ui/scroll_area.h"
#include "app/ui/shadow.h"
#include "app/ui/widgets/badges.h"
#include "app/ui/widgets/buttons.h"
#include "app/ui/widgets/toggles.h"
#include "core/files.h"
#include "core/scripture/copy.h"
#include "core/scripture/reference.h"
#include "platform/file_dialog.h"
#include "platform/share.h"

namespace tolvane::share_sheet {
namespace {

constexpr float RADIUS = 16;
constexpr float FOOTER_H = 64;
// In the wide sheet the well spans 24 to 376 and the options 400 to 736, which leaves 24 on the
// right of the 760.
constexpr float WELL_W = 352, OPTIONS_W = 336;
// How much further down the options start when they come under the card.
constexpr float STACKED_EXTRA = 464;
const text::FontId LABEL_FONT{"ui-semibold", 12};
const text::FontId PREVIEW_FONT{std::string(text::PROPORTIONAL), 12};

// Needs a selection that is not empty, since it reads the first and last verse; `copy_text` checks
// that before calling.
std::string label(std::span<const books::VerseRef> selection, const model::Translation& t) {
  return fmt::format("{} ({})", reference::format_range(selection.front(), selection.back()), t.meta.abbrev);
}

std::string joined(std::span<const books::VerseRef> selection, const model::Translation& t) {
  std::string out;
  for (const auto& s : plain_texts(selection, t)) {
    if (!out.empty()) out += ' ';
    out += s;
  }
  return out;
}

// The width is that of the options column less 12 on either side, 336 - 24 = 312, so rows counted
// here break as they do in the painted box.
text::GalleyRef preview_galley(text::Fonts& fonts, const std::string& s, std::size_t max_rows) {
  text::LayoutJob job;
  job.append(s, 0, {PREVIEW_FONT, 0, 16, text::PLACEHOLDER, text::Align::Max});
  job.wrap.max_width = 312;
  job.wrap.max_rows = max_rows;
  return fonts.layout_shared(std::move(job));
}

// The segmented row of the shape and copy format: segments as wide as
// their labels from the track's left.
std::optional<std::size_t> option_row(ui::Ui& ui, const theme::Palette& palette, const ui::Rect& row,
                                      std::string_view id, std::span<const std::string_view> labels,
                                      std::size_t selected) {
  const ui::Painter& p = ui.painter();
  p.rect_filled(row, 16, palette.fill);
  float x = row.min.x + 2;
  std::optional<std::size_t> changed;
  // Each segment is its label's width plus 10 on either side, measured in the font it is drawn in.
  // The selected label is semibold, so the segments after it can move when the choice changes.
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const bool on = i == selected;
    const text::FontId font{on ? "ui-semibold" : "ui-medium", 13};
    const float w = p.fonts().layout_no_wrap(std::string(labels[i]), font, palette.ink)->width() + 20;
    const ui::Rect seg{{x, row.min.y + 2}, {x + w, row.min.y + 30}};
    const ui::Response r = ui.interact(ui::Id(id, i), seg, ui::Sense::Click, {ui::Role::Segment, labels[i], true, on});
    if (on) {
      widgets::shadowed_face(p, seg, 14, palette.knob, palette.raised);
    } else if (auto wash = widgets::hover_fill(ui, r, palette, false)) {
      p.rect_filled(seg, 14, *wash);
    }
    const text::GalleyRef g = p.fonts().layout_no_wrap(std::string(labels[i]), font, on ? palette.ink : palette.ink_2);
    pages::text(p, labels[i], font, on ? palette.ink : palette.ink_2, false, seg.center().x - g->width() / 2,
                seg.min.y + 4, 20);
    // A click on the segment already selected reports nothing. The caller stores the new index
    // after the row is painted, so the row itself shows the choice in the next frame.
    if (r.clicked && !on) changed = i;
    x += w + 2;
  }
  return changed;
}

// These three lists are indexed by the options' enum values, and a clicked index is cast back to
// the enum, so their order must be that of the enums.
constexpr std::string_view STYLE_NAMES[] = {"Paper", "Sepia", "Night", "Ink"};
constexpr std::string_view SHAPE_NAMES[] = {"Square", "Portrait", "Wide"};
constexpr std::string_view COPY_NAMES[] = {"Plain", "With reference", "Markdown"};

theme::Colour times(theme::Colour c, float k) {
  auto s = [k](std::uint8_t v) { return static_cast<std::uint8_t>(std::clamp(std::round(v * k), 0.0f, 255.0f)); };
  return {s(c.r), s(c.g), s(c.b), s(c.a)};
}

}  // namespace

std::optional<Shot> take_screenshot(const std::optional<ui::Screenshot>& delivered) {
  if (!delivered) return std::nullopt;
  Shot s;
  // Tags 0 and 1 are the two values of `Capture`; with a larger one the shot is returned without a
  // purpose and `show` passes it over.
  if (delivered->tag <= 1) s.tag = static_cast<Capture>(delivered->tag);
  // Points into `delivered`, which must outlive the returned shot.
  s.image = &delivered->image;
  s.pixels_per_point = delivered->pixels_per_point;
  return s;
}

std::optional<ui::Image> cut_card(const ui::Image& shot, const ui::Rect& card, float p) {
  // Edges are rounded to whole pixels one by one, and negatives become 0. That clamp would hide a
  // card hanging off the left or top, hence the separate test of `card.min` below.
  auto px = [&](float v) { return std::max(0L, std::lround(v * p)); };
  const long left = px(card.min.x), top = px(card.min.y), right = px(card.max.x), bottom = px(card.max.y);
  // A card not wholly in the frame would be a picture of something else.
  if (left >= right || top >= bottom || right > shot.width || bottom > shot.height || card.min.x < 0 || card.min.y < 0)
    return std::nullopt;
  // The loops index the bytes directly, so the buffer must hold exactly four for each pixel. The
  // cast comes first so that the product isn't computed in int.
  if (shot.rgba.size() != static_cast<std::size_t>(shot.width) * shot.height * 4) return std::nullopt;
  ui::Image out;
  out.width = static_cast<int>(right - left);
  out.height = static_cast<int>(bottom - top);
  out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  const float R = 16 * p, w = static_cast<float>(out.width), h = static_cast<float>(out.height);
  for (int y = 0; y < out.height; ++y) {
    const std::uint8_t* src = &shot.rgba[(static_cast<std::size_t>(top + y) * shot.width + left) * 4];
    std::uint8_t* dst = &out.rgba[static_cast<std::size_t>(y) * out.width * 4];
    const float cy = y + 0.5f;
    // How far the pixel's centre lies beyond the centres of the corner circles; 0 between them.
    // With `dx` it gives the distance from the nearest corner's centre, and along the straight
    // edges one of the two is 0.
    const float dy = std::max({R - cy, cy - (h - R), 0.0f});
    for (int x = 0; x < out.width; ++x, src += 4, dst += 4) {
      const std::uint8_t a = src[3];
      // Undoes the premultiplication, since PNG stores straight alpha: 64 at alpha 128 becomes
      // 127.5 + 0.5 = 128. Alpha 0 is left out because it would divide by zero, and 255 because
      // nothing would change.
      for (int c = 0; c < 3; ++c)
        dst[c] = a >= 1 && a <= 254 ? static_cast<std::uint8_t>(std::min(255.0, std::trunc(src[c] * 255.0 / a + 0.5)))
                                    : src[c];
      const float cx = x + 0.5f;
      const float dx = std::max({R - cx, cx - (w - R), 0.0f});
      // The half pixel softens the arc. At one pixel per point the outermost corner pixel is 21.9
      // from the circle's centre, which gives 0, while a pixel on a straight edge is 15.5 away and
      // gives exactly 1.
      const float coverage = std::clamp(R - std::sqrt(dx * dx + dy * dy) + 0.5f, 0.0f, 1.0f);
      dst[3] = static_cast<std::uint8_t>(std::clamp(std::round(coverage * a), 0.0f, 255.0f));
    }
  }
  return out;
}

std::string file_name(std::span<const books::VerseRef> selection) {
  std::string name = selection.empty() ? std::string() : reference::format_range(selection.front(), selection.back());
  // A colon is not allowed in Windows file names.
  std::replace(name.begin(), name.end(), ':', '.');
  return name + ".png";
}

std::vector<std::string> plain_texts(std::span<const books::VerseRef> selection, const model::Translation& t) {
  std::vector<std::string> out;
  for (const auto& ref : selection)
    if (auto v = t.find(ref)) out.push_back(v->plain_text());
  return out;
}

// A verse the translation lacks is left out of the joined text, while the label still names the
// whole range from first to last.
std::string copy_text(std::span<const books::VerseRef> selection, const model::Translation* t, app::CopyFormat format) {
  if (t == nullptr || selection.empty()) return {};
  switch (format) {
    case app::CopyFormat::Plain: return joined(selection, *t);
    case app::CopyFormat::WithReference:
      if (auto text = copy::format_verses(*t, selection)) return *text;
      return fmt::format("\u201c{}\u201d \u2014 {}", joined(selection, *t), label(selection, *t));
    case app::CopyFormat::Markdown:
      // The lone ">" keeps the reference in the same block quote but in a paragraph of its own.
      return fmt::format("> {}\n>\n> \u2014 {}", joined(selection, *t), label(selection, *t));
  }
  return {};
}

std::string preview_text(text::Fonts& fonts, const std::string& copy) {
  std::string flat = copy;
  std::replace(flat.begin(), flat.end(), '\n', ' ');
  // Text that already fits in two rows is returned whole, only with its line breaks turned into
  // spaces.
  if (preview_galley(fonts, flat, SIZE_MAX)->rows.size() < 3) return flat;
  const std::string_view sep = "\u201d \u2014 ";
  // The last separator is the one before the reference, as the verses may hold the same
  // characters. Text without one, such as the plain format, is returned uncut and left to the row
  // limit of the preview box.
  const std::size_t at = flat.rfind(sep);
  if (at == std::string::npos) return flat;
  const std::string head = flat.substr(0, at), tail = flat.substr(at + sep.size());
  std::vector<std::size_t> spaces;
  for (std::size_t i = 0; i < head.size(); ++i)
    if (head[i] == ' ') spaces.push_back(i);
  // n words are the text before the n-th space; fewest rows by bisection
  // would miss the longest fit only if shorter texts could take more rows.
  std::size_t lo = 1, hi = spaces.size();
  // Bisects for the most words that fit. With three spaces the first try is n = 2: if that takes
  // fewer than three rows it is kept and n = 3 is tried, otherwise n = 1. The last word is never
  // among the candidates, because the whole text was already too long.
  std::optional<std::string> best;
  while (lo <= hi && hi >= 1) {
    const std::size_t n = (lo + hi) / 2;
    std::string words = head.substr(0, spaces[n - 1]);
    while (!words.empty() && (words.back() == ',' || words.back() == ';' || words.back() == ':')) words.pop_back();
    std::string candidate = fmt::format("{}\u2026\u201d \u2014 {}", words, tail);
    if (preview_galley(fonts, candidate, SIZE_MAX)->rows.size() < 3) {
      best = std::move(candidate);
      lo = n + 1;
    } else {
      if (n == 1) break;
      hi = n - 1;
    }
  }
  // Nothing fitted, or there was no space to cut at.
  return best.value_or(flat);
}

ShareSheet ShareSheet::make(std::vector<books::VerseRef> selection) {
  // `std::unique` drops only neighbouring repeats, so the sort must come first. The titles, labels
  // and file name also rely on the order, since they take the range from the first and last verse.
  std::sort(selection.begin(), selection.end());
  selection.erase(std::unique(selection.begin(), selection.end()), selection.end());
  ShareSheet s;
  s.selection = std::move(selection);
  return s;
}

// A second request replaces the purpose and restarts the wait, and the menu of the file shared
// before closes. Without a screenshot service `pending` is still set, so `show` reports the
// failure once the wait is over.
void ShareSheet::request(Capture purpose, double now, Services& services) {
  pending = purpose;
  requested_at = now;
  shared.reset();
  if (services.request_screenshot) services.request_screenshot(static_cast<std::uint8_t>(purpose));
}

std::optional<Outcome> ShareSheet::take_saved() {
  if (!saving || !*saving->chosen) return std::nullopt;
  const platform::PathAnswer chosen = std::move(**saving->chosen);
  const std::string png = std::move(saving->png);
  // Answer and picture are moved out and the slot is cleared before the answer is judged, so each
  // answer is handled once, whether it is an error, a cancel or a path.
  saving.reset();
  if (!chosen) return Outcome{Outcome::Kind::Toast, {}, {}, fmt::format("Couldn't save the image: {:#}", chosen.error())};
  // The dialog was cancelled: the picture is dropped without a toast.
  if (!*chosen) return std::nullopt;
  // Beside the chosen file and renamed over it: a full disk leaves the
  // file the person chose to replace as it was.
  if (auto written = files::replace_file(**chosen, png); !written)
    return Outcome{Outcome::Kind::Toast, {}, {}, fmt::format("Couldn't save the image: {:#}", written.error())};
  return Outcome{Outcome::Kind::Toast, {}, {}, fmt::format("Saved {}", (*chosen)->string())};
}

Outcome ShareSheet::show(ui::Ui& screen, const theme::Palette& palette, const model::Translation* translation,
                         app::ShareOptions& options, Services& services) {
  const double now = screen.time();
  // 0. The save dialog's answer, when it has come.
  if (auto saved = take_saved()) return *saved;
  // 1. The screenshot asked for.
  if (auto shot = take_screenshot(services.screenshot); shot && shot->tag && pending && *shot->tag == *pending) {
    const Capture purpose = *pending;
    // Cleared before anything can fail, so one shot is used once and a failure isn't followed by
    // the timeout's toast as well.
    pending.reset();
    const std::optional<ui::Image> cut = cut_card(*shot->image, card, shot->pixels_per_point);
    Result<std::string> png = cut ? ui::encode_png(*cut) : Result<std::string>(fail("no card"));
    if (!png) return {Outcome::Kind::Toast, {}, {}, "Couldn't make the image"};
    const std::string name = file_name(selection);
    if (purpose == Capture::Share) {
      if (services.folder == nullptr) return {Outcome::Kind::Toast, {}, {}, "Couldn't make the image"};
      auto written = services.folder->write(name, *png);
      if (!written) return {Outcome::Kind::Toast, {}, {}, fmt::format("Couldn't share the image: {:#}", written.error())};
      // Setting the path opens the menu over the share button in the frames that follow.
      shared = *written;
      // The anchor is the button's rectangle from the last frame that painted the footer.
      return {Outcome::Kind::Share, *written, share_button, {}};
    }
    // Shared with the dialog's callback, because the answer may come many frames later. The file
    // name is captured by value for the same reason.
    auto chosen = std::make_shared<std::optional<platform::PathAnswer>>();
    // While another dialog is open this picture is dropped.
    if (services.ask_file &&
        services.ask_file(
            [name](platform::FileDialog& d) {
              return d.save_as("Save Image", name, platform::FileFilter{"PNG image", {"png"}});
            },
            platform::fill(chosen))) {
      saving = Saving{std::move(*png), std::move(chosen)};
      // The answer may have come during the call itself; then it is handled now.
      if (auto saved = take_saved()) return *saved;
    }
  }
  if (pending && now - requested_at > SCREENSHOT_WAIT) {
    pending.reset();
    return {Outcome::Kind::Toast, {}, {}, "Couldn't make the image"};
  }

  const ui::Rect content = screen.max_rect();
  // 2. The backdrop.
  bool backdrop_clicked = false;
  {
    widgets::Area scrim(screen, "share-scrim", content);
    widgets::modal_backdrop(scrim, content, palette, backdrop_clicked);
  }

  // 3. The sheet. In a window narrower than its two columns the card comes
  // above the options; in one too short for it the body between the
  // header and the footer scrolls, and the footer stays in view.
  const bool wide = content.width() >= SHEET_W + 16;
  // 8 points stay free on either side: a window 700 wide gets a sheet of 684, with a full height
  // of 604 + 464 = 1068.
  const float sheet_w = wide ? SHEET_W : std::min(SHEET_W, content.width() - 16);
  const float full_h = wide ? SHEET_H : SHEET_H + STACKED_EXTRA;
  const ui::Rect sheet = sheets::place_sheet(content, sheet_w, full_h, SHEET_TOP);
  const float x0 = sheet.min.x, top = sheet.min.y;

  Outcome out;
  const std::string translation_id = translation ? translation->meta.id : std::string();
  // An unset `format` makes the first frame build the text. The selection is not part of the key,
  // so it must not change once the sheet has been shown. This runs before the format row below, so
  // a new format reaches the text and preview in the next frame.
  if (copy.format != options.copy || copy.translation != translation_id) {
    copy.format = options.copy;
    copy.translation = translation_id;
    copy.text = copy_text(selection, translation, options.copy);
    copy.preview = copy.text.empty() ? std::string() : preview_text(screen.painter().fonts(), copy.text);
  }
  const std::string& copy_now = copy.text;
  {
    widgets::Area area(screen, "share-sheet", sheet);
    ui::Ui& ui = area.ui();
    const ui::Painter& p = ui.painter();
    (void)ui.interact(ui::Id("share-sheet"), sheet, ui::Sense::Hover, {ui::Role::Popup, "Share"});
    {
      // The shadow lies outside the sheet's own area.
      if (ImDrawList* list = p.draw_list()) list->PushClipRect({content.min.x, content.min.y}, {content.max.x, content.max.y}, false);
      // The clip pushed above doesn't intersect the current one, so the shadow can spread over the
      // window. It has to be popped again before the sheet's contents are painted.
      ui::paint_shadow(p, sheet, RADIUS, palette.modal);
      if (ImDrawList* list = p.draw_list()) list->PopClipRect();
    }
    p.rect_filled(sheet, RADIUS, palette.surface);
    const std::string title = selection.empty()
                                  ? std::string("Share")
                                  : fmt::format("Share {}", reference::format_range(selection.front(), selection.back()));
    pages::text(p, title, {"ui-semibold", 15}, palette.ink, false, x0 + 24, top + 16, 20);
    p.line_segment({x0, top + 51.5f}, {x0 + sheet_w, top + 51.5f}, 1, palette.separator);

    std::optional<ui::ScrollArea> body;
    const ui::Rect body_rect{{x0, top + 52}, {x0 + sheet_w, sheet.max.y - FOOTER_H}};
    body.emplace(ui, body_rect, ui::Id("share-body"));
    // Where the whole sheet's top would be, scrolled.
    const float y0 = body->content_top() - 52;
    // The card's well, and the options beside it or under it.
    const float well_x = wide ? x0 + 24 : std::round(x0 + (sheet_w - WELL_W) / 2);
    const float ox = wide ? x0 + 400 : std::round(x0 + (sheet_w - OPTIONS_W) / 2);
    // Stacked, the "Style" heading lands at 464 + 76 = 540, which is 24 under the well's end at
    // 516.
    const float oy = wide ? y0 : y0 + STACKED_EXTRA;
    const float right = ox + OPTIONS_W;

    // Options.
    auto heading = [&](std::string_view text, float y) { pages::text(p, text, LABEL_FONT, palette.ink_2, false, ox, oy + y, 16); };
    heading("Style", 76);
    for (std::size_t i = 0; i < 4; ++i) {
      // Four swatches of 72, set 86 apart, take 3 * 86 + 72 = 330 of the column's 336. The click
      // area reaches 22 further down to take in the name.
      const ui::Rect sw = ui::Rect::from_min_size({ox + 86.0f * i, oy + 100}, {72, 56});
      const bool on = static_cast<std::size_t>(options.style) == i;
      const ui::Response r = ui.interact(ui::Id("style", i), {sw.min, {sw.max.x, sw.max.y + 22}}, ui::Sense::Click,
                                         {ui::Role::Radio, STYLE_NAMES[i], true, on});
      const CardColours c = card_colours(static_cast<app::CardStyle>(i));
      if (on) {
        // Painted from the outside in: the swatch itself goes on last and leaves an accent ring 2
        // wide, with a focus ring 3 wide around it.
        p.rect_filled(sw.expand(5), 15, palette.focus);
        p.rect_filled(sw.expand(2), 12, palette.accent);
      } else {
        widgets::stroke_outside(p, sw, 10, 0.5f, r.hovered ? palette.ink_3 : palette.border);
      }
      p.rect_filled(sw, 10, c.background);
      const float bars[] = {40, 52, 32};
      for (int b = 0; b < 3; ++b)
        p.rect_filled(ui::Rect::from_min_size({sw.min.x + 12, sw.min.y + 12 + 8.0f * b}, {bars[b], 3}), 2, times(c.text, 0.6f));
      const text::FontId f{on ? "ui-semibold" : "ui-medium", 12};
      const float w = p.fonts().layout_no_wrap(std::string(STYLE_NAMES[i]), f, palette.ink)->width();
      pages::text(p, STYLE_NAMES[i], f, on ? palette.accent : palette.ink_2, false, sw.center().x - w / 2, sw.max.y + 6, 16);
      if (r.clicked) options.style = static_cast<app::CardStyle>(i);
    }
    // The style names end 178 down; the rest of the column starts below them.
    const float below = oy + 16;
    // `heading` counts from `oy`, not from `below`, so the 16 is added by hand here and for "Copy
    // as text".
    heading("Shape", 172 + 16);
    if (auto c = option_row(ui, palette, {{ox, below + 196}, {right, below + 228}}, "shape", SHAPE_NAMES,
                            static_cast<std::size_t>(options.shape)))
      options.shape = static_cast<app::CardShape>(*c);
    // The pointers let one loop hand each switch its own field; `top` counts from `below`.
    const struct {
      std::string_view label, key;
      bool* value;
      float top;
    } switches[] = {{"Include reference", "ref", &options.reference, 246},
                    {"Include translation", "tr", &options.translation, 280},
                    {"Red letters", "red", &options.red_letters, 314}};
    for (const auto& s : switches) {
      pages::text(p, s.label, {std::string(text::PROPORTIONAL), 13}, palette.ink, false, ox, below + s.top + 2, 20);
      widgets::toggle(ui, palette, ui::Id("share-opt", s.key), *s.value, right, below + s.top + 12);
    }
    heading("Copy as text", 356 + 16);
    if (auto c = option_row(ui, palette, {{ox, below + 380}, {right, below + 412}}, "copy", COPY_NAMES,
                            static_cast<std::size_t>(options.copy)))
      options.copy = static_cast<app::CopyFormat>(*c);
    const ui::Rect box{{ox, below + 420}, {right, below + 472}};
    p.rect_filled(box, 8, palette.fill);
    if (!copy.preview.empty()) {
      // Two rows of 16 with 10 above and below fill the box's 52. The limit also cuts the texts
      // that `preview_text` returned whole.
      const text::GalleyRef g = preview_galley(p.fonts(), copy.preview, 2);
      p.galley({ox + 12, below + 430}, *g, palette.ink_2);
    }

    // The card, after the options so that a change shows in this frame.
    const ui::Rect well{{well_x, y0 + 76}, {well_x + WELL_W, y0 + 516}};
    // The well is 352 by 440, so the widest card, 328, keeps 12 on either side and the tallest,
    // 376, keeps 32 above and below.
    p.rect_filled(well, 14, palette.fill);
    {
      const ui::ClipScope clip(p, well);
      card = paint_card(p, well.center(), options, selection, translation, fitted);
    }
    body->finish(y0 + full_h - FOOTER_H);
    // The scrolled body ends here rather than with the block, since the footer and the share menu
    // are painted outside it.
    body.reset();

    // Footer.
    sheets::footer_band(p, palette, sheet, FOOTER_H);
    const float cy = sheet.max.y - 32;
    const widgets::Button copy_button{"Copy Text", icons::copy, 32, widgets::ButtonStyle::Plain, false, true};
    const widgets::Button share{"Share\u2026", icons::share, 32, widgets::ButtonStyle::Primary, false, true};
    const widgets::Button save{"Save Image\u2026", nullptr, 32, widgets::ButtonStyle::Secondary, false, true};
    const float cw = copy_button.width(p);
    const bool copy_clicked =
        copy_button.show(ui, palette, {{x0 + 24, cy - 16}, {x0 + 24 + cw, cy + 16}}, ui::Id("copy-text")).clicked;
    const auto [share_rect, share_r] = share.show_right(ui, palette, ui::Id("share"), x0 + sheet_w - 24, cy);
    // Kept for the outcome of a later frame, when the shared file has been written.
    share_button = share_rect;
    const auto [save_rect, save_r] = save.show_right(ui, palette, ui::Id("save-image"), share_rect.min.x - 8, cy);
    if (copy_clicked) {
      if (copy_now.empty()) {
        out = {Outcome::Kind::Toast, {}, {}, "Nothing to copy"};
      } else {
        // The clipboard gets the full text, never the shortened preview.
        if (services.set_clipboard) services.set_clipboard(copy_now);
        out = {Outcome::Kind::Toast, {}, {}, "Copied"};
      }
    }
    // The frame that becomes the picture needs the whole card on the
    // screen: where the body shows only part of it, the card is drawn over
    // the sheet for that frame, in the middle of the window.
    if (pending && !(body_rect.contains(card.min) && body_rect.contains(card.max))) {
      const ui::ClipScope clip(p, content);
      // `card` now holds the rectangle in the middle of the window, so the cut follows the card
      // that lies uncovered there. The layout comes from `fitted` and isn't made again.
      card = paint_card(p, content.center(), options, selection, translation, fitted);
    }
    if (save_r.clicked) request(Capture::Save, now, services);
    if (share_r.clicked) request(Capture::Share, now, services);

    // The menu of a shared file, under "Share…".
    if (shared && !share_r.clicked) {
      // Asked in each frame the menu is open. When the image can't be copied, the row is shown
      // disabled and senses only the pointer over it.
      const bool can_copy = services.can_copy_image && services.can_copy_image();
      const float mw = 200;
      // Above the button, inside the sheet.
      const ui::Rect place{{share_rect.max.x - mw, share_rect.min.y - 6 - 76}, {share_rect.max.x, share_rect.min.y - 6}};
      ui::paint_shadow(p, place, 12, palette.popover);
      p.rect_filled(place, 12, palette.surface);
      // Two rows of 28 with 10 above and below make up the menu's height of 76.
      const ui::Rect rows[] = {{{place.min.x + 8, place.min.y + 10}, {place.max.x - 8, place.min.y + 38}},
                               {{place.min.x + 8, place.min.y + 38}, {place.max.x - 8, place.min.y + 66}}};
      const ui::Response copy_row = ui.interact(ui::Id("share-menu", "copy-image"), rows[0],
                                                can_copy ? ui::Sense::Click : ui::Sense::Hover,
                                                {ui::Role::MenuItem, "Copy Image", can_copy, false});
      const ui::Response show_row = ui.interact(ui::Id("share-menu", "show-in-files"), rows[1], ui::Sense::Click,
                                                {ui::Role::MenuItem, "Show in Files", true, false});
      menu::paint_row(p, palette, rows[0], {"Copy Image", "", icons::copy, can_copy, can_copy && copy_row.hovered, copy_row.pressed});
      menu::paint_row(p, palette, rows[1], {"Show in Files", "", icons::folder, true, show_row.hovered, show_row.pressed});
      if (copy_row.clicked && can_copy && services.copy_image) {
        // There are three results: an error and a success each get a toast, while none, meaning
        // that no program could take the image, closes the menu silently.
        const auto copied = services.copy_image(*shared);
        if (copied && !*copied)
          out = {Outcome::Kind::Toast, {}, {}, fmt::format("Couldn't copy the image: {:#}", copied->error())};
        else if (copied)
          out = {Outcome::Kind::Toast, {}, {}, "Copied"};
        shared.reset();
      } else if (show_row.clicked) {
        if (services.reveal) services.reveal(shared->parent_path());
        // Comes after `reveal`, which still needs the path.
        shared.reset();
      } else {
        // A press elsewhere closes the menu. One on the share button is left out, because the
        // click that follows closes it through `request`.
        for (const ui::Event& e : ui.input().events())
          if (e.kind == ui::EventKind::Button && e.pressed && !place.contains(e.pos) && !share_rect.contains(e.pos))
            shared.reset();
      }
    }
  }

  // 4. Closing.
  if (backdrop_clicked && !sheet.contains(screen.input().pointer().value_or(ui::Vec2{-1, -1}))) return {Outcome::Kind::Close, {}, {}, {}};
  // Ownership is tested first, so that Escape isn't consumed while the keys belong to another
  // layer. Closing takes precedence over a toast set earlier in this frame.
  if (screen.interaction().owns_keys(ui::layer::SHARE) && screen.input().consume_key(ui::Key::Escape) > 0)
    return {Outcome::Kind::Close, {}, {}, {}};
  return out;
}

}  // namespace tolvane::share_sheet
