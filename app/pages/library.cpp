/*
 * Works out the title an item is shown under and draws the dialog that asks before one is deleted.
 * A table indexed by item kind supplies the wording for both. The dialog is drawn afresh each
 * frame: backdrop first, then the card, whose text is laid out beforehand because its height
 * depends on the wrapped lines. Nothing is deleted here; the caller gets the frame's decision and
 * acts on it.
 */
#include "app/pages/library.h"

#include <array>
#include <cmath>
#include <ctime>
#include <string_view>

#include <fmt/format.h>

#include "app/pages/text.h"
#include "app/sheets/card.h"
#include "app/ui/layers.h"
#include "app/ui/fresh_press.h"
#include "app/ui/widgets/badges.h"
#include "app/ui/widgets/buttons.h"
#include "core/time.h"

namespace tolvane::pages::library {
namespace {

struct KindText {
  std::string_view name, delete_button, removes;
};

// In the order of records::ItemKind.
constexpr std::array<KindText, 5> KINDS{{
    {"Sermon", "Delete Sermon", "Its recording, transcript and summary"},
    {"Handwritten page", "Delete Photos", "Its photos, their text and any corrections not yet saved"},
    {"Slide", "Delete Photos", "Its photos, their text and any corrections not yet saved"},
    {"Page", "Delete Photos", "Its photos, their text and any corrections not yet saved"},
    {"Note", "Delete Note", "It"},
}};

// A value past the table, such as 5, takes the last row, so the lookup stays in bounds.
const KindText& kind_text(records::ItemKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  return KINDS[i < KINDS.size() ? i : KINDS.size() - 1];
}

// The item's date in seconds: its details' start, else when it was captured.
std::int64_t item_seconds(const records::Item& item) {
  std::uint64_t ms = item.captured_at;
  if (item.details) ms = item.details->started_at;
  return static_cast<std::int64_t>(ms / 1000);
}

// Seconds east of UTC at the moment `t` itself, so an item from summer keeps its summer time when
// shown in winter. A time that can't be converted counts as UTC.
std::int64_t system_offset(std::int64_t t) {
  const std::time_t tt = static_cast<std::time_t>(t);
  std::tm local{};
  if (localtime_r(&tt, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

constexpr float CONTENT_WIDTH = 400;
constexpr float PADDING = 24;
constexpr theme::Colour BACKDROP{0, 0, 0, 100};

}  // namespace

std::string title(const records::Item& item) { return title(item, system_offset); }

std::string title(const records::Item& item, std::int64_t (*utc_offset)(std::int64_t)) {
  if (auto own = item.display_title()) return *own;
  // A note without its own title returns here, so it gets no date and `utc_offset` isn't called.
  if (item.kind == records::ItemKind::Note) return "Note";
  return fmt::format("{}, {}", kind_text(item.kind).name, time::month_day(item_seconds(item), utc_offset));
}

std::uint8_t confirm_delete(ui::Ui& screen, const theme::Palette& palette, const records::Item& item) {
  const KindText& kind = kind_text(item.kind);
  // CANCEL is 0, so decisions have to be compared by name and not tested as true or false.
  std::uint8_t decision = UNDECIDED;
  const ui::Rect content = screen.max_rect();

  // Only noted for now and weighed after the buttons, so a button's decision comes first.
  bool backdrop_clicked = false;
  {
    widgets::Area scrim(screen, "delete-item-scrim", content);
    ui::Ui& ui = scrim.ui();
    const ui::Rect rect = ui.allocate(content.size());
    // The dialog comes up after a press (a row's "Delete …"): the second
    // click of that double-click neither dismisses it nor confirms.
    ui::confirmation(ui.interaction(), ui.id());
    const ui::Response r = ui.interact(ui.id(), rect, ui::Sense::Click, {ui::Role::Backdrop, {}, true, false});
    ui.painter().rect_filled(rect, 0, BACKDROP);
    backdrop_clicked = r.clicked;
  }

  const ui::Painter& measure = screen.painter();
  text::LayoutJob heading_job;
  heading_job.append(fmt::format("Delete \u201c{}\u201d?", title(item)), 0,
                     {{"ui-semibold", 17}, 0, 24, palette.ink, text::Align::Max});
  heading_job.wrap.max_width = CONTENT_WIDTH;
  const text::GalleyRef heading = measure.fonts().layout_shared(std::move(heading_job));
  text::LayoutJob body_job;
  body_job.append(
      fmt::format("{} will be removed from this computer and your other devices. This can't be undone.", kind.removes),
      0, {{std::string(text::PROPORTIONAL), 13}, 0, 18, palette.ink_2, text::Align::Max});
  body_job.wrap.max_width = CONTENT_WIDTH;
  const text::GalleyRef body = measure.fonts().layout_shared(std::move(body_job));

  // With a heading 24 high and a body 36 high this is 24 + 24 + 8 + 36 + 16 + 28 + 24 = 160. The
  // same gaps are stepped through with `y` below, so change both together.
  const float height = PADDING + heading->height() + 8 + body->height() + 16 + 28 + PADDING;
  const float width = CONTENT_WIDTH + 2 * PADDING;
  const ui::Vec2 c = content.center();
  const ui::Rect card = ui::Rect::from_min_size({std::round(c.x - width / 2), std::round(c.y - height / 2)},
                                                {width, height});
  {
    widgets::Area area(screen, "delete-item", card.expand(48));
    ui::Ui& ui = area.ui();
    const ui::Painter& p = ui.painter();
    ui.interact(ui::Id("delete-item"), card, ui::Sense::Hover, {ui::Role::Popup, "Delete", true, false});
    sheets::modal_card(p, palette, card);
    float y = card.min.y + PADDING;
    p.galley({card.min.x + PADDING, y}, *heading, palette.ink);
    y += heading->height() + 8;
    p.galley({card.min.x + PADDING, y}, *body, palette.ink_2);
    y += body->height() + 16;

    const widgets::Button remove{std::string(kind.delete_button), nullptr, 24, widgets::ButtonStyle::Danger, false, true};
    const widgets::Button cancel{"Cancel", nullptr, 24, widgets::ButtonStyle::Plain, false, true};
    float x = card.min.x + PADDING;
    const float w_remove = remove.width(p);
    // This has to be the id the delete button is shown with just below, or the guard would apply
    // to something else.
    ui::confirmation(ui.interaction(), ui::Id("delete-item", "confirm"));
    if (remove.show(ui, palette, {{x, y}, {x + w_remove, y + 28}}, ui::Id("delete-item", "confirm")).clicked)
      decision = CONFIRM;
    x += w_remove + 8;
    // `show` stands first in the condition so that Cancel is drawn whatever was decided before it.
    if (cancel.show(ui, palette, {{x, y}, {x + cancel.width(p), y + 28}}, ui::Id("delete-item", "cancel")).clicked &&
        decision == UNDECIDED)
      decision = CANCEL;
  }
  // `consume_key` comes last: Escape is taken from the input only when no button or backdrop click
  // has decided and this layer owns the keys.
  if (decision == UNDECIDED && (backdrop_clicked || (screen.interaction().owns_keys(ui::layer::DELETE_CONFIRM) &&
                                               screen.input().consume_key(ui::Key::Escape, {}) > 0)))
    decision = CANCEL;
  return decision;
}

}  // namespace tolvane::pages::library
