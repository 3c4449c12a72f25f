#pragma once
// The window's start-up: the environment switches, the start-up trace and
// the "init" thread's work (study database, app settings, library, the
// first decode), which runs while the window comes up.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string_view>

#include "app/account/account.h"
#include "app/model/settings.h"
#include "core/error.h"
#include "core/library/library.h"
#include "core/study/store.h"

namespace tolvane::app {

using Instant = std::chrono::steady_clock::time_point;

// Any of the start-up, scroll or sidebar probe variables is present.
bool probing();
// TOLVANE_OFFSCREEN is present.
bool offscreen();
// With TOLVANE_TRACE_STARTUP present: "{ms:8.2} ms  {message}" on standard error.
void trace(Instant start, std::string_view message);
// The trace line's text, for the given elapsed time.
std::string trace_line(std::chrono::nanoseconds elapsed, std::string_view message);

// What the "init" thread hands to the application object.
struct Init {
  std::filesystem::path data_dir;
  study::StudyStore store;
  Settings settings;
  library::Library library;
  std::chrono::nanoseconds init_time{0};
  // Made here, off the main thread: finding the saved sign-in reads the
  // keyring.
  std::unique_ptr<account::Account> account;
};

// Moves the appearance keys of an older settings document into the store's
// synced preferences; nothing when the document has no text "theme".
Result<void> migrate_old_appearance(study::StudyStore& store);

// The "init" thread's body.
Result<Init> initialize(const std::filesystem::path& data_dir, library::ChangeCallback on_change);

}  // namespace tolvane::app
