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
#include "app/cli/terminal.h"
#include "core/api/api.h"
#include "core/assistant/event.h"
#include "core/chat/answer.h"
#include "core/chat/plain_stream.h"
#include "core/error.h"

namespace tolvane::cli {

Result<void> ask(std::span<const std::string> rest, const std::filesystem::path& data_dir, Output io);

// The client of the program's own server while this device is signed in.
std::optional<api::Api> signed_in(const std::filesystem::path& data_dir);

// "[label]" and "[thinking]" lines on `err`; the answer's text goes through
// AnswerPrinter.
void print_event(const assistant::Event& event, Output io);

// The answer on `out` as plain text, each piece as it arrives (only an
// unfinished citation or marker waits for the rest of it); at the end what
// the answer the loop returns holds beyond it: its closing sentences.
class AnswerPrinter {
 public:
  // How a citation reads in plain text.
  using Cite = chat::PlainStream::Cite;
  AnswerPrinter(Output io, Cite cite) : io_(io), cite_(cite), stream_(std::move(cite)) {}

  void on_event(const assistant::Event& event);
  // Prints what the stream has not shown and ends the line.
  void finish(std::string_view answer);
  // The answer failed: what was held back, and a line end after any text.
  void abandon();

 private:
  void print(std::string_view text);

  Output io_;
  Cite cite_;
  chat::PlainStream stream_;
  std::string printed_;
  TerminalStream terminal_;
};

}  // namespace tolvane::cli
