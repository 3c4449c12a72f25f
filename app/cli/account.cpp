/*
 * Signs this device in through the browser and out again, with messages on the error stream.
 * Signing out also empties the local study library, and does so before the session is ended.
 */
#include "app/cli/account.h"

#include <algorithm>
#include <ostream>

#include "core/auth/oauth.h"
#include "core/auth/session.h"
#include "core/secrets/store.h"
#include "core/study/store.h"
#include "platform/open_url.h"

namespace tolvane::cli {

Result<void> signin(const std::filesystem::path& data_dir, Output io) {
  auto store = secrets::open(data_dir);
  const auth::OAuthConfig config = auth::OAuthConfig::from_env();
  auto opener = [&](const std::string& url) {
    io.err << "Opening the browser to sign in. If it doesn't open, visit:\n" << url << "\n";
    io.err.flush();
    platform::open_url(url);
  };
  TRY(auth::OAuthSession::sign_in(config, store, opener));
  io.err << "Signed in.\n";
  return {};
}

Result<void> signout(std::span<const std::string> rest, const std::filesystem::path& data_dir, Output io) {
  auto store = TRY(study::StudyStore::open(data_dir / "study.sqlite"));
  const std::uint64_t waiting = store.pending_changes();
  const bool force = std::find(rest.begin(), rest.end(), "--force") != rest.end();
  if (waiting > 0 && !force)
    return fail(
        "{} changes haven't reached your library yet; run `tolvane sync --wait` first, or `tolvane signout --force` "
        "to lose them",
        waiting);
  // Runs only after the check for waiting changes, since it would take them along. If it fails,
  // the command returns here with the session untouched.
  TRY(store.clear_library());
  // An error from sign_out is shown but doesn't fail the command.
  if (auto out = auth::sign_out(secrets::open(data_dir)); !out)
    io.err << fmt::format("Signed out on this device ({:#}).\n", out.error());
  else
    io.err << "Signed out.\n";
  return {};
}

}  // namespace tolvane::cli
