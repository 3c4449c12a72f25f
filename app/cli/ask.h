#pragma once
// `tolvane ask "question" [--at "jn 3:5"] [--translation kjv] [--deep]`: one
// question to the study assistant, the answer streamed to standard output as
// plain text, the lookups and thinking to standard error.

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/cli.h"
#include "core/api/api.h"
#include "core/assistant/event.h"
#include "core/chat/answer.h"
#include "core/error.h"

namespace tolvane::cli {

Result<void> ask(std::span<const std::string> rest, const std::filesystem::path& data_dir, Output io);

// The client of the program's own server while this device is signed in.
std::optional<api::Api> signed_in(const std::filesystem::path& data_dir);

// "[label]" and "[thinking]" lines on `err`; the answer's text goes through
// AnswerPrinter.
void print_event(const assistant::Event& event, Output io);

// The answer on `out` as plain text: each block once the next one has
// begun (its markup and citations are then final), the rest from the
// answer the loop returns, which also carries its closing sentences.
class AnswerPrinter {
 public:
  // How a citation reads in plain text.
  using Cite = std::function<std::string(const chat::Segment&)>;
  AnswerPrinter(Output io, Cite cite) : io_(io), cite_(std::move(cite)) {}

  void on_event(const assistant::Event& event);
  // Prints what the stream has not shown and ends the line.
  void finish(std::string_view answer);

 private:
  void print(const std::string& block);

  Output io_;
  Cite cite_;
  std::string streamed_;
  std::vector<std::string> printed_;
};

}  // namespace tolvane::cli
