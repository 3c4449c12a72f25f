/*
 * Moves study data out to a document and back in through the study store. Export opens the store
 * and a translation, since the document is given verse texts along with the stored data, then
 * writes to the file named by -o or to the output. Import reads a named JSON export, merges it
 * through the store and prints the counts it returns.
 */
#include "app/cli/study_data.h"

#include <algorithm>
#include <ostream>

#include <fmt/format.h>

#include "core/study/export.h"
#include "core/study/import.h"
#include "core/study/store.h"

namespace tolvane::cli {

namespace {

// Looks for the bare word anywhere in the arguments, whether or not a value follows it.
bool has(std::span<const std::string> rest, std::string_view word) {
  return std::find(rest.begin(), rest.end(), word) != rest.end();
}

Result<study::StudyStore> open_store(const std::filesystem::path& data_dir) {
  return study::StudyStore::open(data_dir / "study.sqlite");
}


}  // namespace

Result<void> export_cmd(std::span<const std::string> rest, const std::filesystem::path& data_dir, Output io) {
  study::StudyStore store = TRY(open_store(data_dir));
  library::Library lib = library(data_dir);
  auto translation = TRY(lib.load(translation_id(rest, lib)));
  // The store asks for verse texts through this callback, which holds its own handle on the
  // translation; a verse the translation lacks gives nothing.
  study::VerseText text = [translation](books::VerseRef verse) -> std::optional<std::string> {
    if (auto view = translation->find(verse)) return view->plain_text();
    return std::nullopt;
  };

  std::string body;
  // With both format flags given, JSON wins.
  if (has(rest, "--json")) {
    body = TRY(store.export_json(translation->meta.abbrev, text));
  } else if (has(rest, "--markdown")) {
    body = store.export_markdown(translation->meta.abbrev, text);
  } else {
    return fail("usage: tolvane export --markdown|--json [-o file]");
  }

  if (auto path = flag(rest, "-o")) {
    // The body is complete before the file is touched, so a failed export leaves an existing file
    // alone. The path is added to a write error, and success prints nothing.
    auto written = study::write_export_file(std::filesystem::path(std::string(*path)), body);
    if (!written) return fail(std::move(written).error().context(std::string(*path)));
    return {};
  }
  io.out << body;
  io.out.flush();
  return {};
}

Result<void> import_notes(std::span<const std::string> rest, const std::filesystem::path& data_dir, Output io) {
  const std::vector<std::string> words = positional(rest);
  if (words.empty()) return fail("usage: tolvane import-notes <export.json>");
  // The store is opened before the export is read, so a database failure is reported ahead of an
  // unreadable file.
  study::StudyStore store = TRY(open_store(data_dir));
  auto text = study::read_named_export_file(words.front());
  if (!text) return fail(std::move(text).error().context(words.front()));
  auto counts = TRY(store.import_json(*text));
  io.out << fmt::format("Imported {} highlights, {} notes and {} bookmarks\n", counts.highlights, counts.notes,
                        counts.bookmarks);
  return {};
}

}  // namespace tolvane::cli
