// The sidebar's footer: the Settings row and the sync report at its right.

#include <fmt/format.h>

#include "app/sidebar/sidebar.h"
#include "app/ui/icons.h"
#include "app/ui/widgets/badges.h"

namespace tolvane::sidebar {
namespace {

std::string waiting_text(std::uint64_t n) { return fmt::format("{} change{} waiting", n, n == 1 ? "" : "s"); }

}  // namespace

// Turns the status into plain data that footer() then draws. The values in each return are label
// style, label, details, button text and action. With no status, or when signed out, the default
// FooterItems comes back and names no action.
FooterItems footer_items(const std::optional<FooterStatus>& status) {
  using L = FooterItems::Label;
  FooterItems out;
  if (!status) return out;
  switch (status->kind) {
    case FooterStatus::Kind::Failed:
      return {L::Danger, "Sync failed", status->message, "Retry", actions::Action::RetrySync{}};
    case FooterStatus::Kind::LocalOnly:
      // This case has a button but no label, so footer() has no status text to hang the details on
      // and shows them as the button's tooltip instead.
      return {L::None, "", "Only on this computer", "Turn On Sync", actions::Action::ResetLibraryConsent{}};
    case FooterStatus::Kind::Sync:
      break;
  }
  // Only Kind::Sync gets this far, because the other two kinds have returned above.
  const SyncStatus& s = status->sync;
  switch (s.kind) {
    case SyncStatus::Kind::SignedOut: return out;
    case SyncStatus::Kind::Synced: return {L::Plain, "Synced", "", "", std::nullopt};
    case SyncStatus::Kind::Syncing:
      return {L::Plain, "Syncing\u2026", s.waiting > 0 ? waiting_text(s.waiting) : "", "", std::nullopt};
    case SyncStatus::Kind::Offline:
      if (s.waiting == 0) return {L::Plain, "Offline", "", "", std::nullopt};
      // With three changes waiting, the badge reads "3 waiting" and the tooltip "Offline · 3
      // changes waiting".
      return {L::Accent, fmt::format("{} waiting", s.waiting), "Offline \u00b7 " + waiting_text(s.waiting), "",
              std::nullopt};
    case SyncStatus::Kind::Error:
      return {L::Danger, "Sync failed", s.message, "Retry", actions::Action::RetrySync{}};
  }
  return out;
}

void footer(ui::Ui& parent, const theme::Palette& palette, const ui::Rect& rect,
            const std::optional<FooterStatus>& status, std::vector<actions::Action>& actions) {
  ui::Painter& p = parent.painter();
  const float cy = rect.center().y;
  p.line_segment({rect.min.x + 8, rect.min.y + 0.5f}, {rect.max.x - 8, rect.min.y + 0.5f}, 1, palette.separator);
  ui::Ui strip = parent.child({{rect.min.x + 8, cy - 16}, {rect.max.x - 8, cy + 16}}, "footer");
  widgets::DisclosureRow row;
  row.label = "Settings";
  row.icon = icons::sliders;
  row.icon_colour = palette.ink_2;
  const ui::Response settings = widgets::disclosure_row(strip, palette, row);
  strip.interaction().tooltip(settings, "Settings (Ctrl+,)");

  const FooterItems items = footer_items(status);
  bool sync_clicked = false;
  // The items are placed from right to left, and xr is the right edge left for the next one. A
  // button 40 wide moves it 48 to the left, so the label ends 8 short of the button's text.
  float xr = rect.max.x - 16;
  if (!items.button.empty()) {
    auto g = p.fonts().layout_no_wrap(items.button, {"ui-medium", 12}, palette.accent);
    const float w = g->width();
    // The clickable area is 4 wider than the text on both sides and as high as the strip.
    const ui::Response b = strip.interact(strip.id().with("sync-retry"), {{xr - w - 4, cy - 16}, {xr + 4, cy + 16}},
                                          ui::Sense::Click, {ui::Role::Button, items.button});
    if (b.hovered) strip.interaction().set_cursor(ui::CursorIcon::PointingHand);
    if (items.label.empty() && !items.details.empty()) strip.interaction().tooltip(b, items.details);
    p.galley({xr - w, cy - g->height() / 2}, *g, palette.accent);
    if (b.clicked && items.action) {
      actions.push_back(*items.action);
      sync_clicked = true;
    }
    xr -= w + 8;
  }
  if (!items.label.empty()) {
    ui::Rect r;
    if (items.style == FooterItems::Label::Plain) {
      auto g = p.fonts().layout_no_wrap(items.label, {"ui", 12}, palette.ink_3);
      r = ui::Rect::from_min_size({xr - g->width(), cy - g->height() / 2}, g->size());
      p.galley(r.min, *g, palette.ink_3);
    } else {
      const auto kind = items.style == FooterItems::Label::Accent ? widgets::BadgeKind::Accent : widgets::BadgeKind::Danger;
      r = widgets::badge(p, palette, kind, items.label, xr - widgets::badge_width(p, kind, items.label), cy);
    }
    const ui::Response s = strip.interact(strip.id().with("sync-status"), r, ui::Sense::Click, {ui::Role::Label, items.label});
    if (!items.details.empty()) strip.interaction().tooltip(s, items.details);
    // The status label has no action of its own. Its click is noted only to keep it from opening
    // Settings below.
    if (s.clicked) sync_clicked = true;
  }
  // A click on the button or the status label must not open Settings too, even if the Settings row
  // reports the same click.
  if (settings.clicked && !sync_clicked) actions.push_back(actions::Action::OpenSettings{0});
}

}  // namespace tolvane::sidebar
