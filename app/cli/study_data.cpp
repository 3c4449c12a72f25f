#include "app/cli/study_data.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <ostream>
#include <system_error>

#include <fmt/format.h>

#include "core/study/export.h"
#include "core/study/store.h"
#include "core/unicode.h"

namespace tolvane::cli {

namespace {

bool has(std::span<const std::string> rest, std::string_view word) {
  return std::find(rest.begin(), rest.end(), word) != rest.end();
}

Result<study::StudyStore> open_store(const std::filesystem::path& data_dir) {
  return study::StudyStore::open(data_dir / "study.sqlite");
}

Result<std::string> read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(std::error_code(errno, std::generic_category()).message());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail(std::error_code(errno ? errno : EIO, std::generic_category()).message());
  if (!unicode::is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
  return text;
}

}  // namespace

Result<void> export_cmd(std::span<const std::string> rest, const std::filesystem::path& data_dir, Output io) {
  study::StudyStore store = TRY(open_store(data_dir));
  library::Library lib = library(data_dir);
  auto translation = TRY(lib.load(translation_id(rest, lib)));
  study::VerseText text = [translation](books::VerseRef verse) -> std::optional<std::string> {
    if (auto view = translation->find(verse)) return view->plain_text();
    return std::nullopt;
  };

  std::string body;
  if (has(rest, "--json")) {
    body = TRY(store.export_json(translation->meta.abbrev, text));
  } else if (has(rest, "--markdown")) {
    body = store.export_markdown(translation->meta.abbrev, text);
  } else {
    return fail("usage: tolvane export --markdown|--json [-o file]");
  }

  if (auto path = flag(rest, "-o")) {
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
  study::StudyStore store = TRY(open_store(data_dir));
  auto text = read_text(words.front());
  if (!text) return fail(std::move(text).error().context(words.front()));
  auto counts = TRY(store.import_json(*text));
  io.out << fmt::format("Imported {} highlights, {} notes and {} bookmarks\n", counts.highlights, counts.notes,
                        counts.bookmarks);
  return {};
}

}  // namespace tolvane::cli
