#pragma once
// `tolvane ask "question" [--at "jn 3:5"] [--translation kjv] [--deep]`: one
// question to the study assistant, the answer streamed to standard output,
// the lookups and thinking to standard error.

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "app/cli/cli.h"
#include "core/api/api.h"
#include "core/assistant/event.h"
#include "core/error.h"

namespace tolvane::cli {

Result<void> ask(std::span<const std::string> rest, const std::filesystem::path& data_dir, Output io);

// The client of the program's own server while this device is signed in.
std::optional<api::Api> signed_in(const std::filesystem::path& data_dir);

// Answer text on `out` (flushed), "[label]" and "[thinking]" lines on `err`.
void print_event(const assistant::Event& event, Output io);

}  // namespace tolvane::cli
