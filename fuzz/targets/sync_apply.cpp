// A change page from the server applied to a study database, as the sync
// thread applies it. The database holds a local highlight not sent yet;
// whatever the page, that change survives, the outbox keeps its rows, the
// database stays whole, and the same page applied again writes nothing.
#include <fstream>
#include <iterator>
#include <string>

#include "core/study/store.h"
#include "core/study/sync.h"
#include "core/sync/wire.h"
#include "fuzz/fuzz.h"

using namespace tolvane;

namespace {

// The database every input starts from, as bytes: made once.
const std::string& template_db() {
  static const std::string bytes = [] {
    auto path = fuzz::scratch_dir() / "study.sqlite";
    {
      auto store = study::StudyStore::open(path);
      FUZZ_CHECK(store.has_value());
      FUZZ_CHECK(store->set_highlight({books::BookId(0), 1, 1}, records::HighlightColor::Green).has_value());
      FUZZ_CHECK(store->set_highlight({books::BookId(0), 1, 2}, records::HighlightColor::Blue).has_value());
    }
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  return bytes;
}

std::int64_t integer(study::Connection& db, const char* sql) {
  auto n = study::query_integer(db, sql);
  FUZZ_CHECK(n.has_value());
  return *n;
}

}  // namespace

TOLVANE_FUZZ(data, size) {
  auto doc = json::parse(fuzz::text(data, size));
  if (!doc) return 0;
  if (const json::Value* records = doc->is_object() ? doc->find("records") : nullptr; records && records->is_array())
    for (const auto& r : records->items)
      if (study::unreadable_record_type(r)) return 0;
  auto changes = sync::read_changes(*doc);
  if (!changes) return 0;
  const std::string& bytes = template_db();
  auto dir = fuzz::scratch_dir();
  fuzz::write_file(dir / "study.sqlite", bytes);
  auto db = study::open_connection(dir / "study.sqlite");
  FUZZ_CHECK(db.has_value());
  const std::int64_t outbox = integer(*db, "SELECT COUNT(*) FROM outbox");
  if (std::holds_alternative<sync::Resync>(*changes)) {
    // Everything without a pending change goes; the pending ones stay.
    FUZZ_CHECK(study::prune_after_pull(*db, dir / "files").has_value());
  } else {
    const auto& page = std::get<sync::Page>(*changes);
    auto written = study::apply_verse_records(*db, page.records, page.seq);
    if (written) {
      FUZZ_CHECK(*written <= page.records.size());
      FUZZ_CHECK(integer(*db, "SELECT value FROM sync_state WHERE key = 'cursor'") == page.seq);
      auto again = study::apply_verse_records(*db, page.records, page.seq);
      FUZZ_CHECK(again.has_value() && *again == 0);
    }
  }
  FUZZ_CHECK(integer(*db, "SELECT COUNT(*) FROM outbox") == outbox);
  // Genesis 1:1, green on this device and not sent yet, stays so.
  FUZZ_CHECK(integer(*db, "SELECT COUNT(*) FROM highlights WHERE verse = 1001 AND deleted = 0 AND color = 1") == 1);
  auto check = db->prepare("PRAGMA quick_check");
  FUZZ_CHECK(check.has_value());
  auto row = check->step();
  FUZZ_CHECK(row.has_value() && *row && check->text(0) == "ok");
  return 0;
}
