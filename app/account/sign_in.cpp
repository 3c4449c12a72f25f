#include "app/account/sign_in.h"

#include "app/onboarding/onboarding.h"
#include "app/ui/icons.h"
#include "app/ui/widgets/buttons.h"

namespace tolvane::sign_in {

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
  if (account.message)
    onboarding::centered(painter, *account.message, {std::string(text::PROPORTIONAL), 13}, palette.danger, cx,
                         y0 + 92, 20, 0);
}

}  // namespace tolvane::sign_in
