/*
 * Runs a sync from the command line, waits until the engine is idle and reports what came of it.
 * The sign-in, server and consent are checked before the engine starts. The largest conflict id is
 * noted beforehand and compared afterwards to find the conflicts this run added. The study
 * database is opened twice, before and after the engine's run, and not held by the command in
 * between.
 */
#include "app/cli/sync_cmd.h"

#include <ostream>

#include "core/api/api.h"
#include "core/auth/session.h"
#include "core/secrets/store.h"
#include "core/study/store.h"
#include "core/study/sync.h"
#include "core/sync/convex_backend.h"
#include "core/sync/handle.h"

namespace tolvane::cli {

// Three answers: true, false, or nothing when the setting is missing, does not parse, is no object
// or holds no boolean. Callers treat nothing differently: upload_library needs an explicit true,
// while sync_cmd stops just on an explicit false.
std::optional<bool> library_consent(study::StudyStore& store) {
  auto text = store.setting("app");
  if (!text) return std::nullopt;
  // Only a top-level value is wanted: the others are skipped at any depth.
  auto doc = json::parse_pruned(*text, 1);
  if (!doc || !doc->is_object()) return std::nullopt;
  const json::Value* v = doc->find("library_consent");
  if (!v || v->kind != json::Kind::Bool) return std::nullopt;
  return v->boolean;
}

namespace {

// An empty table gives 0, so every conflict recorded later has a larger id and counts as new.
Result<std::int64_t> largest_conflict(study::StudyStore& store) {
  return study::query_integer(store.connection(), "SELECT IFNULL(MAX(id), 0) FROM conflicts");
}

}  // namespace

Result<void> sync_cmd(std::span<const std::string> rest, const std::filesystem::path& data_dir, Output io) {
  auto tokens = auth::saved(secrets::open(data_dir));
  if (!tokens) return fail("not signed in; run `tolvane signin`");
  const std::string url = api::convex_url();
  if (url.empty()) return fail("no sync server is set (TOLVANE_CONVEX_URL)");
  std::uint64_t seconds = 120;
  if (auto t = flag(rest, "--timeout")) {
    auto n = parse_number(*t);
    if (!n) return fail(std::move(n).error().context("--timeout <seconds>"));
    seconds = *n;
  }
  std::int64_t before = 0;
  {
    // The block closes this store before the engine is started on the same data folder; `before`
    // is declared outside it to outlast it.
    auto store = TRY(study::StudyStore::open(data_dir / "study.sqlite"));
    if (library_consent(store) == false)
      return fail("library sync is turned off on this computer (library_consent is false)");
    before = TRY(largest_conflict(store));
    // Rows refused in earlier runs are due again and lose their errors, as
    // the window's Retry makes them: an error counts only once this run's
    // push has met it.
    TRY(study::retry_all_outbox(store.connection()));
  }
  auto backend = TRY(sync::convex_backend::open(url));
  auto handle = TRY(sync::start(data_dir, std::move(backend), tokens));
  // The cap keeps the conversion to milliseconds in range: 1'000'000'000 s becomes 10^12 ms, which
  // fits in 64 bits, whereas an uncapped 64-bit count could overflow.
  auto limit = std::chrono::seconds(std::min<std::uint64_t>(seconds, 1'000'000'000));
  auto idle = handle->wait_idle(std::chrono::duration_cast<std::chrono::milliseconds>(limit));
  if (!idle) {
    // On failure wait_idle gives the status it ended on. An error status is shown by its own text;
    // others are reported as a timeout with their debug form.
    const auto& status = idle.error();
    if (status.tag == sync::SyncStatus::Tag::Error) return fail("not synced: {}", status.text);
    return fail("not synced after {} s: {}", seconds, status.debug());
  }
  // Must be asked before the reset below, which gives up the handle.
  const std::vector<std::string> unfinished = handle->unfinished_downloads();
  handle.reset();
  auto store = TRY(study::StudyStore::open(data_dir / "study.sqlite"));
  auto counts = store.counts();
  io.out << fmt::format("synced with {}: cursor {}, {} highlights, {} bookmarks\n", url, *idle, counts.highlights,
                        counts.bookmarks);
  auto added = TRY(study::query_integer(store.connection(),
                                        fmt::format("SELECT COUNT(*) FROM conflicts WHERE id > {}", before).c_str()));
  auto conflicts = store.conflicts();
  // With 7 as the largest id before and rows 8 and 9 since, `added` is 2 and the first two
  // conflicts are printed. This relies on conflicts() listing the newest first; the size check
  // guards against a shorter list.
  for (std::int64_t i = 0; i < added && i < static_cast<std::int64_t>(conflicts.size()); ++i) {
    const auto& c = conflicts[static_cast<std::size_t>(i)];
    if (c.kind == "note")
      io.out << fmt::format("conflict on note {}: kept {} and this device's {} as a copy\n", c.verse.display(),
                            c.theirs, c.mine);
    else
      io.out << fmt::format("conflict on {} {}: kept {} over this device's {}\n", c.kind, c.verse.display(), c.theirs,
                            c.mine);
  }
  // The changes went both ways, but not every file came: that is no
  // success to a script that runs this.
  if (!unfinished.empty()) {
    // Comes after the summary and conflicts, so those are printed even when the command then
    // fails.
    for (const std::string& line : unfinished) io.err << "not downloaded: " << line << '\n';
    return fail("{} of the library's files could not be downloaded", unfinished.size());
  }
  return {};
}

}  // namespace tolvane::cli
