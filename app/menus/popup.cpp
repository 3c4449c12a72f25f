#include "app/menus/popup.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>

#include "app/pages/text.h"
#include "app/ui/layers.h"
#include "app/ui/shadow.h"
#include "app/ui/text.h"
#include "app/ui/widgets/badges.h"
#include "app/ui/widgets/scroll.h"
#include "app/ui/widgets/toggles.h"

namespace tolvane::menu {

namespace {

const text::FontId ROW_FONT{"ui", 13};
const text::FontId HEADER_FONT{"ui-semibold", 11};
// Between a menu button's label and its shortcut.
constexpr float SHORTCUT_GAP = 24;
// Black at alpha 18, premultiplied: the press of a highlighted row.
constexpr ui::Colour PRESS_OVERLAY{0, 0, 0, 18};

text::GalleyRef layout(const ui::Painter& painter, std::string_view s, const text::FontId& font) {
  return painter.fonts().layout_no_wrap(std::string(s), font, text::PLACEHOLDER);
}

// A line with its left edge at `x`, centred vertically on `centre_y`.
void paint_left(const ui::Painter& painter, const text::Galley& g, float x, float centre_y,
                ui::Colour colour) {
  painter.galley({x - g.rect.min.x, centre_y - g.height() / 2 - g.rect.min.y}, g, colour);
}

void paint_text(const ui::Painter& painter, std::string_view s, const text::FontId& font, float x,
                float centre_y, ui::Colour colour) {
  if (s.empty()) return;
  paint_left(painter, *layout(painter, s, font), x, centre_y, colour);
}

void paint_text_right(const ui::Painter& painter, std::string_view s, float right,
                      float centre_y, ui::Colour colour) {
  if (s.empty()) return;
  const text::GalleyRef g = layout(painter, s, ROW_FONT);
  paint_left(painter, *g, right - g->width(), centre_y, colour);
}

// The 16-point icon square of a row or cell, drawn a little heavier.
void paint_icon(const ui::Painter& painter, icons::Icon icon, const ui::Rect& rect,
                ui::Colour colour) {
  if (icon == nullptr) return;
  const float cy = rect.center().y;
  const float x = rect.min.x + ITEM_PADDING;
  icons::WeightScope weight(1.75f);
  icon(painter, {{x, cy - ICON_SIZE / 2}, {x + ICON_SIZE, cy + ICON_SIZE / 2}}, colour);
}

// The popover shadow as the menu frame wears it: a whole-point offset and a
// blur limited to what a shadow can hold.
theme::Shadow frame_shadow(const theme::Palette& palette) {
  theme::Shadow s = palette.popover;
  s.drop_offset_y = std::round(s.drop_offset_y);
  const float blur = std::clamp(std::round(2 * s.drop_blur), 0.0f, 255.0f);
  s.drop_blur = blur / 2;  // the painter blurs over twice this
  return s;
}

bool pointer_moved(const ui::Input& input) {
  for (const ui::Event& e : input.events())
    if (e.kind == ui::EventKind::PointerMoved) return true;
  return false;
}

}  // namespace

// --- painters ------------------------------------------------------------------------

void paint_row(const ui::Painter& painter, const theme::Palette& palette, const ui::Rect& rect,
               const Row& row) {
  ui::Colour label = palette.ink_3, icon = palette.ink_3, shortcut = palette.ink_3;
  if (row.enabled && row.highlighted) {
    painter.rect_filled(rect, ITEM_RADIUS, palette.accent);
    if (row.pressed) painter.rect_filled(rect, ITEM_RADIUS, PRESS_OVERLAY);
    label = icon = shortcut = palette.on_accent;
  } else if (row.enabled) {
    label = palette.ink;
    icon = palette.ink_2;
  }
  const float cy = rect.center().y;
  paint_icon(painter, row.icon, rect, icon);
  // A row without an icon (the application menu's) keeps no room for one.
  const float label_x = rect.min.x + ITEM_PADDING + (row.icon != nullptr ? ICON_SIZE + ICON_GAP : 0.0f);
  paint_text(painter, row.label, ROW_FONT, label_x, cy, label);
  paint_text_right(painter, row.shortcut, rect.max.x - ITEM_PADDING, cy, shortcut);
}

RowTexts row_texts(const ui::Painter& painter, const ui::Rect& rect, const Row& row) {
  const float cy = rect.center().y;
  auto place = [&](std::string_view s, float x, bool from_right) {
    if (s.empty()) return ui::Rect{{x, cy}, {x, cy}};
    const text::GalleyRef g = layout(painter, s, ROW_FONT);
    const float left = from_right ? x - g->width() : x;
    return ui::Rect{{left, cy - g->height() / 2}, {left + g->width(), cy + g->height() / 2}};
  };
  const float label_x = rect.min.x + ITEM_PADDING + (row.icon != nullptr ? ICON_SIZE + ICON_GAP : 0.0f);
  return {place(row.label, label_x, false), place(row.shortcut, rect.max.x - ITEM_PADDING, true)};
}

float row_width(const ui::Painter& painter, const Row& row, float gap) {
  const float icon = row.icon != nullptr ? ICON_SIZE + ICON_GAP : 0.0f;
  const float label = row.label.empty() ? 0.0f : layout(painter, row.label, ROW_FONT)->width();
  const float keys = row.shortcut.empty() ? 0.0f : gap + layout(painter, row.shortcut, ROW_FONT)->width();
  return std::ceil(2 * ITEM_PADDING + icon + label + keys);
}

void paint_cell(const ui::Painter& painter, const theme::Palette& palette, const ui::Rect& rect,
                const Cell& cell) {
  if (cell.selected)
    painter.rect_filled(rect, ITEM_RADIUS, palette.selection);
  else if (cell.pressed)
    painter.rect_filled(rect, ITEM_RADIUS, palette.fill_strong);
  else if (cell.highlighted)
    painter.rect_filled(rect, ITEM_RADIUS, palette.fill);

  paint_icon(painter, cell.icon, rect, palette.ink_2);
  if (cell.label.empty()) return;
  const text::GalleyRef g = layout(painter, cell.label, ROW_FONT);
  const float cy = rect.center().y;
  const float x = cell.centred ? rect.center().x - g->width() / 2
                               : rect.min.x + ITEM_PADDING +
                                     (cell.icon != nullptr ? ICON_SIZE + ICON_GAP : 0.0f);
  paint_left(painter, *g, x, cy, palette.ink);
}

void header(ui::Ui& ui, const theme::Palette& palette, std::string_view text) {
  const float w = pages::text_width(ui.painter(), text, HEADER_FONT);
  const ui::Rect r = ui.allocate({w + 2 * ITEM_PADDING, HEADER_HEIGHT});
  ui.record(ui.id().with("menu-header").with(text), r, {ui::Role::Label, text, true, false});
  paint_text(ui.painter(), text, HEADER_FONT, r.min.x + ITEM_PADDING, r.min.y + 14, palette.ink_3);
}

void separator(ui::Ui& ui, const theme::Palette& palette) {
  const ui::Rect r = ui.allocate({std::max(0.0f, ui.available_width()), SEPARATOR_HEIGHT});
  const float y = r.min.y + 4.5f;
  if (r.width() > 2 * ITEM_PADDING)
    ui.painter().line_segment({r.min.x + ITEM_PADDING, y}, {r.max.x - ITEM_PADDING, y}, 1,
                              palette.separator);
}

void follow_pointer(std::optional<std::size_t>& highlighted, std::size_t index,
                    const ui::Response& row, const ui::Input& input) {
  if (row.hovered && pointer_moved(input)) highlighted = index;
}

// --- the menu's items -----------------------------------------------------------------

Menu::Menu(ui::Ui& ui, const theme::Palette& palette, float width)
    : ui_(ui), palette_(&palette), width_(width) {}

void Menu::set_min_width(float width) {
  if (width > width_) {
    // Owners that lay out against the region's width see the final width
    // from the first, unseen frame on, so that frame measures true.
    width_ = width;
    const ui::Rect r = ui_.max_rect();
    ui::Ui wider(ui_.interaction(), ui_.painter(), {r.min, {r.min.x + width, r.max.y}}, ui_.id());
    wider.set_cursor(ui_.cursor());
    wider.set_enabled(ui_.enabled());
    ui_ = wider;
  }
  need_width(width);
}

void Menu::need_width(float width) { natural_ = std::max(natural_, width); }

float Menu::room_left() const { return std::max(0.0f, room_ - (ui_.cursor().y - room_top_)); }

ui::Response Menu::button(std::string_view key, std::string_view label, std::string_view shortcut,
                          bool selected) {
  const ui::Painter& painter = ui_.painter();
  const float label_w = pages::text_width(painter, label, ROW_FONT);
  const float shortcut_w = pages::text_width(painter, shortcut, ROW_FONT);
  need_width(2 * ITEM_PADDING + label_w + (shortcut.empty() ? 0.0f : SHORTCUT_GAP + shortcut_w));

  const ui::Rect r = ui_.allocate({width_, ITEM_HEIGHT});
  const ui::Response resp = ui_.interact(ui_.id().with("menu-item").with(key), r, ui::Sense::Click,
                                         {ui::Role::MenuItem, label, true, selected});
  paint_cell(painter, *palette_, r,
             {.label = label, .selected = selected, .highlighted = resp.hovered,
              .pressed = resp.pressed});
  paint_text_right(painter, shortcut, r.max.x - ITEM_PADDING, r.center().y, palette_->ink_3);
  if (resp.hovered) ui_.interaction().set_cursor(ui::CursorIcon::PointingHand);
  return resp;
}

ui::Response Menu::checkbox(std::string_view key, std::string_view label, bool checked) {
  const ui::Painter& painter = ui_.painter();
  need_width(2 * ITEM_PADDING + ICON_SIZE + ICON_GAP + pages::text_width(painter, label, ROW_FONT));
  const ui::Rect r = ui_.allocate({width_, ITEM_HEIGHT});
  const float cy = r.center().y;
  const ui::Rect box{{r.min.x + ITEM_PADDING, cy - 8}, {r.min.x + ITEM_PADDING + 16, cy + 8}};
  ui::Ui row = ui_.child(r, "menu-check").child(r, key);
  const ui::Response resp = widgets::checkbox(row, *palette_, box, checked, label);
  if (resp.clicked) keep_open_ = true;
  return resp;
}

void Menu::header(std::string_view text) {
  need_width(pages::text_width(ui_.painter(), text, HEADER_FONT) + 2 * ITEM_PADDING);
  menu::header(ui_, *palette_, text);
}

void Menu::separator() {
  const ui::Rect r = ui_.allocate({width_, SEPARATOR_HEIGHT});
  const float y = r.min.y + 4.5f;
  if (r.width() > 2 * ITEM_PADDING)
    ui_.painter().line_segment({r.min.x + ITEM_PADDING, y}, {r.max.x - ITEM_PADDING, y}, 1,
                               palette_->separator);
}

// --- the popup ------------------------------------------------------------------------

struct Popup::State {
  bool open = false;
  bool measured = false;  // `size` was taken from a shown frame
  ui::Vec2 size;          // the frame's natural size, all of its content in view
  ui::Rect shown;         // the frame as last shown
  float scroll = 0;       // points of content scrolled out at the top
};

namespace {

ui::Id popup_id(const ui::Id& anchor) { return anchor.with("menu-popup"); }

// The popups shown since the frame loop last asked (take_shown).
struct Shown {
  std::vector<ui::Id> popups;
};
const ui::Id SHOWN_ID("menu-popups-shown");

// Points of a popup's content per wheel line.
constexpr float WHEEL_LINE = 40;
// Kept free between a popup cut to its room and the window's edge.
constexpr float EDGE_MARGIN = 8;

}  // namespace

ui::Rect place(const ui::Rect& anchor, ui::Vec2 size, ui::Vec2 display) {
  ui::Vec2 pos{anchor.min.x, anchor.max.y};
  if (pos.x + size.x > display.x) pos.x = std::max(0.0f, display.x - size.x);
  float height = size.y;
  if (anchor.max.y + size.y > display.y) {
    const float below = display.y - EDGE_MARGIN - anchor.max.y, above = anchor.min.y - EDGE_MARGIN;
    if (anchor.min.y - size.y >= 0) {
      pos.y = anchor.min.y - size.y;
    } else if (above > below) {
      height = std::max(above, 0.0f);
      pos.y = anchor.min.y - height;
    } else {
      height = std::max(below, 0.0f);
    }
    // Never less than one row in its margins, even in a window too low for it.
    height = std::max(height, std::min(size.y, ITEM_HEIGHT + 2 * PADDING_Y));
  }
  return ui::Rect::from_min_size(pos, {size.x, height});
}

Popup::Popup(ui::Interaction& ia, const ui::Response& anchor, const theme::Palette& palette,
             Inside inside)
    : ia_(&ia), anchor_(anchor), palette_(&palette), id_(popup_id(anchor.id)), inside_(inside) {
  State& s = state();
  if (anchor.clicked) s.open = !s.open;
  if (!s.open) s.measured = false;
}

Popup::State& Popup::state() const { return ia_->memory<State>(id_); }

bool Popup::is_open() const { return state().open; }

void Popup::open() {
  State& s = state();
  if (s.open) return;
  s.open = true;
  s.measured = false;
  ia_->request_repaint();
}

void Popup::close() { state().open = false; }

ui::Rect Popup::rect() const { return state().shown; }

bool Popup::show(ui::Ui& parent, const std::function<void(Menu&)>& fill) {
  State& s = state();
  if (!s.open) return false;
  ia_->memory<Shown>(SHOWN_ID).popups.push_back(id_);

  // Below the button with no gap, kept inside the window (see `place`); a
  // menu taller than its room scrolls inside its frame.
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const ui::Vec2 size = s.measured ? s.size : ui::Vec2{1, 1};
  const ui::Rect frame = place(anchor_.rect, size, {display.x, display.y});
  const ui::Vec2 pos = frame.min;
  const float overflow = s.measured ? std::max(0.0f, size.y - frame.height()) : 0.0f;
  s.shown = frame;
  ui::Interaction& ia = *ia_;

  widgets::Area area(parent, fmt::format("menu-popup-{:016x}", id_.hash()), frame);
  ui::Ui& aui = area.ui();
  ui::Painter& painter = aui.painter();
  aui.record(id_, frame, {ui::Role::Popup, {}, true, false});

  // The wheel over the popup is its own: what its content does not take
  // (a list scrolling inside it) moves the whole content, and nothing
  // behind the popup sees it.
  const bool wheel_here = ia.release_wheel(id_);
  s.scroll = std::clamp(s.scroll, 0.0f, overflow);

  // The content goes over the frame, which is painted once its size is
  // known; nothing is cut at the window's edge (the shadow lies outside).
  ImDrawList* list = painter.draw_list();
  if (list != nullptr) {
    list->PushClipRect({0, 0}, display, false);
    list->ChannelsSplit(2);
    list->ChannelsSetCurrent(1);
  }
  // Until the menu was measured once it is laid out unseen.
  const float opacity = painter.opacity();
  if (!s.measured) painter.set_opacity(0);

  const float inner_w = s.measured ? s.size.x - 2 * PADDING_X : 0.0f;
  const ui::Vec2 inner_min = pos + ui::Vec2{PADDING_X, PADDING_Y - s.scroll};
  ui::Vec2 measured;
  bool closing = false, keeps_open = false;
  {
    // A cut menu shows its content between the frame's margins only, and
    // rows out of view take no clicks.
    std::optional<ui::ClipScope> cut;
    if (overflow > 0) cut.emplace(painter, ui::Rect{{frame.min.x, frame.min.y + PADDING_Y / 2},
                                                   {frame.max.x, frame.max.y - PADDING_Y / 2}});
    ui::Ui content = aui.child({inner_min, {inner_min.x + inner_w, inner_min.y + 1e6f}}, "menu");
    Menu menu(content, *palette_, inner_w);
    // The content's room: the taller of the window's parts below and above the button.
    const float room = std::max(display.y - EDGE_MARGIN - anchor_.rect.max.y, anchor_.rect.min.y - EDGE_MARGIN);
    menu.set_room(inner_min.y, room - 2 * PADDING_Y);
    fill(menu);
    measured = {std::max(menu.content_width(), 0.0f) + 2 * PADDING_X,
                menu.ui().cursor().y - inner_min.y + 2 * PADDING_Y};
    closing = menu.closing();
    keeps_open = menu.keeps_open();
  }
  if (wheel_here) {
    const float lines = ia.input().consume_wheel().y;
    if (lines != 0 && overflow > 0) {
      s.scroll = std::clamp(s.scroll - lines * WHEEL_LINE, 0.0f, overflow);
      ia.request_repaint();
    }
  }
  if (list != nullptr) {
    list->ChannelsSetCurrent(0);
    ui::paint_shadow(painter, frame, RADIUS, frame_shadow(*palette_));
    painter.rect_filled(frame, RADIUS, palette_->surface);
    widgets::paint_scroll_bar(painter, *palette_, frame, PADDING_Y, s.scroll, frame.height() + overflow);
    list->ChannelsMerge();
    list->PopClipRect();
  }
  painter.set_opacity(opacity);
  area.close();

  if (!s.measured || measured != s.size) {
    s.size = measured;
    s.measured = true;
    ia.request_repaint();
  }

  // Closing: the owner's choice, Escape, a press outside, or a click inside
  // unless the popup holds controls (or a check box row took it). The
  // button's own clicks are its toggle.
  const bool inside_closes = inside_ == Inside::Closes && !keeps_open;
  bool shut = closing;
  if (ia.owns_keys(ui::layer::MENUS) && ia.input().consume_key(ui::Key::Escape) > 0) shut = true;
  for (const ui::Event& e : ia.input().events()) {
    if (e.kind != ui::EventKind::Button || anchor_.rect.contains(e.pos)) continue;
    if (e.pressed && !frame.contains(e.pos)) shut = true;
    if (!e.pressed && frame.contains(e.pos) && inside_closes) shut = true;
  }
  if (shut) {
    s.open = false;
    s.measured = false;
    s.scroll = 0;
    ia.request_repaint();
  } else {
    ia.catch_wheel(id_, frame);
  }
  return true;
}

Popup popup(ui::Ui& ui, const ui::Response& anchor, const theme::Palette& palette,
            Inside inside) {
  return Popup(ui.interaction(), anchor, palette, inside);
}

bool popup_open(ui::Interaction& ia, const ui::Id& anchor) {
  const Popup::State* s = ia.find_memory<Popup::State>(popup_id(anchor));
  return s != nullptr && s->open;
}

bool take_shown(ui::Interaction& ia) {
  const std::vector<ui::Id> shown = std::exchange(ia.memory<Shown>(SHOWN_ID).popups, {});
  return std::any_of(shown.begin(), shown.end(), [&](const ui::Id& id) {
    const Popup::State* s = ia.find_memory<Popup::State>(id);
    return s != nullptr && s->open;
  });
}

void close_popup(ui::Interaction& ia, const ui::Id& anchor) {
  if (Popup::State* s = ia.find_memory<Popup::State>(popup_id(anchor))) {
    s->open = false;
    s->measured = false;
  }
}

}  // namespace tolvane::menu
