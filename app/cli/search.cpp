/*
 * Runs a full-text search over one translation and prints a timing line followed by the hits. It
 * first tries the kept index through search_kept; when that gives nothing, it loads the
 * translation, builds the index and searches in memory. Both paths fill the same translation,
 * results and index time, so the printing below does not depend on which one ran.
 */
#include "app/cli/search.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>

#include <fmt/format.h>

#include "core/library/chapter.h"
#include "core/scripture/reference.h"
#include "core/search/query.h"

namespace tolvane::cli {

namespace {

constexpr std::uint64_t DEFAULT_LIMIT = 20;

// No flag means the whole Bible. Any value besides all, ot and nt is parsed as a reference of
// which just the book counts, so a chapter in it does not narrow the search.
Result<search::Scope> scope_of(std::span<const std::string> rest) {
  const std::optional<std::string_view> value = flag(rest, "--scope");
  if (!value || *value == "all") return search::Scope::all();
  if (*value == "ot") return search::Scope::old_testament();
  if (*value == "nt") return search::Scope::new_testament();
  const std::optional<reference::Reference> ref = reference::parse(*value);
  if (!ref) return fail("unknown book");
  return search::Scope::of_book(ref->book);
}

double milliseconds(std::chrono::nanoseconds d) { return static_cast<double>(d.count()) / 1e6; }

}  // namespace

Result<void> search_cmd(std::span<const std::string> rest, const std::filesystem::path& data_dir, Output io) {
  const library::Library lib = library(data_dir);
  const std::string id = translation_id(rest, lib);

  std::string query;
  for (const std::string& w : positional(rest)) {
    if (!query.empty()) query += ' ';
    query += w;
  }
  // The error is held back instead of returned here, so that a translation that does not load is
  // reported before a bad scope.
  const Result<search::Scope> scope = scope_of(rest);
  std::uint64_t limit = DEFAULT_LIMIT;
  if (const std::optional<std::string_view> value = flag(rest, "--limit")) {
    // A value that does not parse leaves the default limit of 20 in place.
    if (Result<std::uint64_t> n = parse_number(*value)) limit = *n;
  }
  const bool whole_words = std::ranges::find(rest, std::string_view("--whole-words")) != rest.end();

  // With its index kept, the translation is decoded only as far as the
  // hits shown need; else whole, and its index built (and kept) before the
  // query's clock starts, so the query's time never includes it.
  library::SharedTranslation t;
  search::SearchResults results;
  std::chrono::nanoseconds index_time{0};
  std::optional<Result<library::KeptSearch>> kept;
  if (scope) {
    kept = library::search_kept(lib, id, query, *scope, whole_words,
                                static_cast<std::size_t>(std::min<std::uint64_t>(limit, SIZE_MAX)));
  }
  // Three outcomes meet here: nothing means the search must be done in memory, an error ends the
  // command, and a value carries the translation along with its hits.
  if (kept) {
    library::KeptSearch found = TRY(std::move(*kept));
    t = std::move(found.translation);
    results = std::move(found.results);
    index_time = found.index_time;
  } else {
    t = TRY(lib.load(id));
    // A bad scope skipped the kept search and ends the command here, before the index is built;
    // past this line `*scope` is valid.
    TRY(scope);
    const auto started = std::chrono::steady_clock::now();
    (void)t->search_index();
    index_time = std::chrono::steady_clock::now() - started;
    results = search::run(*t, query, *scope, whole_words);
  }

  std::string out = fmt::format("{} verses in {:.3f} ms ({}; index built in {:.1f} ms)\n", results.verses.size(),
                                milliseconds(results.elapsed), t->meta.abbrev, milliseconds(index_time));
  // The limit cuts the lines, not the count in the heading: 57 verses in the results with a limit
  // of 20 print "57 verses" and at most 20 lines.
  const std::size_t shown = static_cast<std::size_t>(std::min<std::uint64_t>(limit, results.verses.size()));
  for (std::size_t i = 0; i < shown; ++i) {
    const std::optional<model::VerseView> v = t->verse_view(results.verses[i]);
    // A hit with no verse view is skipped, though it still counts towards the limit.
    if (!v) continue;
    out += fmt::format("{:<22} {}\n", v->reference().display(), v->plain_text());
  }
  io.out << out;
  return {};
}

}  // namespace tolvane::cli
