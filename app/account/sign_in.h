#pragma once
// The sign-in sheet: the whole window while nobody is signed in. It keeps
// no state of its own; it reads the account and turns its button and keys
// into actions.

#include <optional>
#include <vector>

#include "app/account/account.h"
#include "app/actions/action.h"
#include "app/ui/interact.h"

namespace tolvane::sign_in {

class SignIn {
 public:
  // Fills `ui`'s area; appends at most one action (sign in or cancel).
  static void show(ui::Ui& ui, const account::Account& account, std::vector<actions::Action>& actions,
                   std::optional<bool> system_dark);
};

}  // namespace tolvane::sign_in
