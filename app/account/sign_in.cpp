#include "app/account/sign_in.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "app/onboarding/onboarding.h"
#include "app/ui/icons.h"
#include "app/ui/widgets/buttons.h"

namespace tolvane::sign_in {
namespace {

// A message under the button: wrapped to the sheet's measure and centred,
// at most three rows, a word too long for a row broken and a longer text
// cut with an ellipsis, as the other sheets show their errors. Its height.
float message(ui::Ui& ui, std::string_view key, const std::string& text, ui::Colour colour, float cx, float y,
              float width) {
  const ui::Painter& painter = ui.painter();
  text::LayoutJob job = text::LayoutJob::simple(text, {std::string(text::PROPORTIONAL), 13}, colour, width);
  job.wrap.max_rows = 3;
  job.wrap.break_anywhere = true;
  job.halign = text::Align::Center;
  const text::GalleyRef g = painter.fonts().layout_shared(std::move(job));
  painter.galley({cx, y}, *g, colour);
  ui.record(ui::Id(key), {{cx + g->rect.min.x, y}, {cx + g->rect.max.x, y + g->height()}}, {ui::Role::Label, text});
  return g->height();
}

}  // namespace

void SignIn::show(ui::Ui& ui, const account::Account& account, std::vector<actions::Action>& actions,
                  std::optional<bool> system_dark) {
  const theme::Palette& palette = onboarding::palette(system_dark);
  const ui::Painter& painter = ui.painter();
  const ui::Rect area = ui.max_rect();
  painter.rect_filled(area, 0, palette.paper);
  const float cx = (area.min.x + area.max.x) / 2;
  const float top = (area.min.y + area.max.y) / 2 - 200;

  onboarding::app_icon(painter, {{cx - 32, top}, {cx + 32, top + 64}});
  onboarding::centered(painter, "Sign in to Tolvane", {"serif-display", 40}, palette.ink, cx, top + 96, 48, -0.015f);
  onboarding::centered(painter, "Sign in once on this computer; reading works offline after that.",
                       {std::string(text::PROPORTIONAL), 15}, palette.ink_2, cx, top + 180, 24, 0);

  const float y0 = top + 236;
  ui::Input& input = ui.input();
  if (account.busy) {
    onboarding::centered(painter, *account.busy, {std::string(text::PROPORTIONAL), 14}, palette.ink_2, cx, y0, 32, 0);
    const float w = widgets::secondary_button_width(ui, "Cancel");
    auto cancel = widgets::plain_button(ui, palette, {{cx - w / 2, y0 + 44}, {cx + w / 2, y0 + 76}}, "Cancel",
                                        ui::Id("sign-in-cancel"));
    if (cancel.clicked || input.consume_key(ui::Key::Escape) > 0) actions.push_back(actions::Action::CancelSignIn{});
  } else {
    const float w = widgets::primary_button_width(ui, "Sign In", true);
    auto go = widgets::primary_button(ui, palette, {{cx - w / 2, y0}, {cx + w / 2, y0 + 32}}, "Sign In",
                                      icons::arrow_right, ui::Id("sign-in"));
    const bool enter = ui.interaction().focused() == nullptr && input.consume_key(ui::Key::Enter) > 0;
    if (go.clicked || enter) actions.push_back(actions::Action::SignIn{});
    onboarding::centered(painter, "Opens your browser to sign in with your email or a passkey.", {"ui", 12},
                         palette.ink_3, cx, y0 + 44, 20, 0);
  }
  const float width = std::clamp(area.width() - 96, 160.0f, 480.0f);
  float y = y0 + 92;
  if (account.message) y += message(ui, "sign-in-message", *account.message, palette.danger, cx, y, width) + 8;
  // What happened to the last account (its deletion) is told here, where
  // the window goes after it, and never to whoever signs in next.
  if (account.notice) message(ui, "sign-in-notice", *account.notice, palette.ink_2, cx, y, width);
}

}  // namespace tolvane::sign_in
