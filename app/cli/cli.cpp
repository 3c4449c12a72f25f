/*
 * Matches the first word against the command names and passes the remaining words, the data
 * directory and the streams to that command. The return value has two layers: an empty optional
 * means no command was named, while the Result inside is the command's own success or failure.
 * Version and help are answered here from fixed texts.
 */
#include "app/cli/cli.h"

#include <iostream>

#include <fmt/format.h>

#include "app/cli/account.h"
#include "app/cli/ask.h"
#include "app/cli/sync_cmd.h"
#include "app/cli/files.h"
#include "app/cli/reading.h"
#include "app/cli/recording.h"
#include "app/cli/search.h"
#include "app/cli/study_data.h"
#include "core/unicode.h"

namespace tolvane::cli {

namespace {

constexpr std::string_view VERSION = "tolvane 0.4.2\n";

// Kept by hand next to the dispatch in run: a command or flag added there shows up here only if it
// is written in.
constexpr std::string_view HELP =
    "tolvane read *jn 3:16* [--translation web]\n"
    "tolvane search \"love one another\" [--translation kjv] [--scope nt|ot|<book>] [--limit 20]\n"
    "tolvane list\n"
    "tolvane import <file-or-folder> [--abbrev NASB] [--name \"\u2026\"]\n"
    "tolvane remove <id>\n"
    "tolvane export --markdown|--json [-o file]\n"
    "tolvane import-notes <export.json>\n"
    "tolvane record [--source mic|system] [--seconds N] [--timeout S]   (Enter stops; uploads as it "
    "records when the library syncs)\n"
    "tolvane ask \"what does born of water mean?\" [--at \"jn 3:5\"] [--translation kjv] [--deep]\n"
    "tolvane signin | signout [--force]    (Tolvane's account, for Ask and cloud transcripts)\n"
    "tolvane sync [--wait] [--timeout 120]   (sends local changes, pulls the library; prints the cursor)\n"
    "tolvane sermons\n"
    "tolvane sermon <recording-id> [--title \"\u2026\"] [--preacher \"\u2026\"] [--from \"\u2026\"]   (shows or "
    "sets details)\n";

}  // namespace

// Hot: beside the start-up code (app/run.cpp).
[[gnu::hot]] std::optional<Result<void>> run(std::span<const std::string> args,
                                             const std::filesystem::path& data_dir, Output io) {
  // Also guards the two lines below, since front() and subspan(1) need at least one word.
  if (args.empty()) return std::nullopt;
  const std::string_view word = args.front();
  const std::span<const std::string> rest = args.subspan(1);

  // Names must match exactly, case included, so "Read" falls through to the end like an unknown
  // word.
  if (word == "read") return read(rest, data_dir, io);
  if (word == "search") return search_cmd(rest, data_dir, io);
  if (word == "list") return list(data_dir, io);
  if (word == "import") return import(rest, data_dir, io);
  if (word == "remove") return remove(rest, data_dir, io);
  if (word == "export") return export_cmd(rest, data_dir, io);
  if (word == "import-notes") return import_notes(rest, data_dir, io);
  if (word == "signin") return signin(data_dir, io);
  if (word == "ask") return ask(rest, data_dir, io);
  if (word == "signout") return signout(rest, data_dir, io);
  if (word == "record") return record(rest, data_dir, io, default_record_setup());
  // sermons is called for its output alone, so success is reported for it here.
  if (word == "sermons") {
    sermons(data_dir, io);
    return Result<void>();
  }
  if (word == "sermon") return sermon(rest, data_dir, io);
  if (word == "sync") return sync_cmd(rest, data_dir, io);
  if (word == "--version" || word == "-V") {
    io.out << VERSION;
    return Result<void>();
  }
  if (word == "--help" || word == "-h" || word == "help") {
    io.out << HELP;
    return Result<void>();
  }
  // An unknown word gives the same answer as no words at all, which leaves the caller to decide
  // what happens next.
  return std::nullopt;
}

// Binds the commands to the process's standard streams; the overload above takes whatever Output
// it is given.
std::optional<Result<void>> run(std::span<const std::string> args, const std::filesystem::path& data_dir) {
  return run(args, data_dir, Output{std::cout, std::cerr});
}

}  // namespace tolvane::cli
