// The Account page: sign-in state, signing out, the library export and
// deleting the account after a confirmation.

#include <fmt/format.h>

#include "app/settings/page_parts.h"
#include "app/ui/fresh_press.h"

namespace tolvane::settings_ui {

// The page turns the account's current state into cards and reports presses by pushing actions; it
// does not change the account itself. An error comes first, then the card with the sign-in or
// sign-out button, then export and deletion, which are reached only when signed in. The button
// guard has to be set before any of the account buttons is drawn. While a sign-out is waiting, the
// text made here becomes the second line of the account row; otherwise it is empty.
std::string sign_out_hint(const AccountView& a) {
  if (!a.signing_out) return {};
  // A recording being uploaded takes the place of the count. Without one, a single waiting change
  // reads "1 change", while 0 and 3 read "changes".
  if (a.uploading_recording) return "Uploading a sermon recording to your library before signing out\u2026";
  return fmt::format("Sending {} change{} to your library before signing out\u2026", a.waiting_changes,
                     a.waiting_changes == 1 ? "" : "s");
}

void SettingsUi::account(ui::Ui& ui, const theme::Palette& p, PageInputs& in, std::vector<actions::Action>& actions) {
  const AccountView& a = in.account;
  const ui::Id id = ui.id();
  using Style = widgets::ButtonStyle;
  if (a.error) {
    text::LayoutJob job;
    job.append(*a.error, 0, format(UI_13, p.danger));
    // The text starts 4 in from the left, so it wraps 4 earlier to stay within the page. It is
    // laid out before space is allocated because the wrapped height is not known until then.
    job.wrap.max_width = ui.available_width() - 4;
    auto g = ui.painter().fonts().layout_shared(std::move(job));
    const ui::Rect r = ui.allocate({ui.available_width(), g->height()});
    ui.painter().galley({r.min.x + 4, r.min.y}, *g, p.danger);
    ui.record(id.with("account-error"), r, {ui::Role::Label, *a.error});
    ui.add_space(12);
  }
  section_header(ui, p.ink, "Tolvane account");

  // The first card's one button changes in place with the account's state
  // ("Sign Out" to "Sign Out Anyway", "Sign In…" to "Cancel", "Sign Out" to
  // "Sign In…"): the one drawn after a change takes no press for a
  // double-click's time, so the second click neither confirms nor undoes.
  const ui::Id swap = id.with("account-button");
  // Being signed in is tested first, so sign-in progress matters only while signed out, and a
  // waiting sign-out only while signed in.
  const int state = a.signed_in ? (a.signing_out ? 3 : 2) : (a.sign_in_progress ? 1 : 0);
  // The state last drawn is kept between frames and starts as the present one, so opening the page
  // does not count as a change.
  if (int& shown = ui.interaction().memory<int>(swap.with("state"), state); shown != state) {
    shown = state;
    ui::stepped(ui.interaction(), swap);
  }
  // The button that appears after a change has another id than the one pressed, so all four are
  // guarded. These names must match the ids given to `row_button` below, or a button would go
  // unguarded.
  for (const char* button : {"sign-in", "cancel-sign-in", "sign-out", "sign-out-anyway"})
    ui::guard_step(ui.interaction(), swap, id.with(button));

  if (!a.signed_in) {
    const Card c = card(ui, p, {64});
    const ui::Rect& row = c.rows[0];
    const float R = c.rect.max.x - 16, cy = row.center().y;
    if (a.sign_in_progress) {
      // The progress value is both the sign that a sign-in is under way and the label shown for
      // it.
      row_label(ui.painter(), p, row, *a.sign_in_progress, "Finish signing in in your browser, then come back.");
      if (row_button(ui, p, id.with("cancel-sign-in"), "Cancel", nullptr, Style::Plain, 24, R, cy).clicked)
        actions.push_back(actions::Action::CancelSignIn{});
    } else {
      row_label(ui.painter(), p, row, "Not signed in", "Sign in to use Ask and cloud sermon transcripts.");
      if (row_button(ui, p, id.with("sign-in"), "Sign In\u2026", nullptr, Style::Primary, 24, R, cy).clicked)
        actions.push_back(actions::Action::SignIn{});
    }
    ui.add_space(8);
    note(ui, p.ink_3,
         "Reading never needs an account. Sign-in opens in your browser, with a code sent to your email or a passkey.");
    // Leaving here keeps the export and delete cards from a reader who is not signed in.
    return;
  }

  {
    const Card c = card(ui, p, {56});
    const ui::Rect& row = c.rows[0];
    const float R = c.rect.max.x - 16, cy = row.center().y;
    // Sign-in can be known before the account's details are, so a plain label stands in for the
    // address until they load.
    const std::string label = a.details_loaded ? a.email : "Signed in";
    const std::string hint = sign_out_hint(a);
    if (hint.empty())
      row_label(ui.painter(), p, row, label);
    else
      row_label(ui.painter(), p, row, label, hint);
    if (!a.signing_out) {
      if (row_button(ui, p, id.with("sign-out"), "Sign Out", nullptr, Style::Secondary, 24, R, cy).clicked)
        actions.push_back(actions::Action::SignOut{});
    } else if (row_button(ui, p, id.with("sign-out-anyway"), "Sign Out Anyway", nullptr, Style::Secondary, 24, R, cy)
                   .clicked) {
      // This is an action of its own and not a second `SignOut`, so whoever handles the list can
      // tell the two presses apart.
      actions.push_back(actions::Action::ClearLibraryFromMac{});
    }
  }

  ui.add_space(24);
  {
    const Card c = card(ui, p, {56});
    row_label(ui.painter(), p, c.rows[0], "Export your library",
              "A zip of your sermons, notes and pages, with transcripts; the link lasts a day.");
    if (row_button(ui, p, id.with("export-library"), "Export\u2026", icons::upload, Style::Secondary, 24,
                   c.rect.max.x - 16, c.rows[0].center().y)
            .clicked)
      actions.push_back(actions::Action::ExportLibrary{});
  }

  ui.add_space(24);
  // `confirm_delete` holds the step between frames. The first set of texts is for the resting card
  // and the second for the question; the action is pushed only when the call returns true.
  if (two_step_card(ui, p, id.with("delete"), confirm_delete,
                    {"Delete account", "Your account is deleted; your notes and conversations stay on this computer.",
                     "Delete\u2026"},
                    {"Delete your account?", "This can't be undone.", "Delete Account"}))
    actions.push_back(actions::Action::DeleteAccount{});
}

}  // namespace tolvane::settings_ui
