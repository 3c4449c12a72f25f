// The sync engine's readers of the backend's answers: a change page or
// resync, a write answer, and the conversion of a backend value to JSON.
// The first byte chooses the reader, the rest is its input.
#include <array>
#include <string>

#include "core/json.h"
#include "core/sync/convex_backend.h"
#include "core/sync/wire.h"
#include "fuzz/checks.h"
#include "fuzz/fuzz.h"

using namespace tolvane;

namespace {

// A page's cursor is its "seq"; a resync only ever comes from "resync": true.
void changes(std::string_view in) {
  auto doc = json::parse(in);
  if (!doc) return;
  auto c = sync::read_changes(*doc);
  if (!c) return;
  if (std::holds_alternative<sync::Page>(*c)) {
    const json::Value* seq = doc->find("seq");
    FUZZ_CHECK(seq != nullptr && seq->is_integer());
  } else {
    const json::Value* flag = doc->find("resync");
    FUZZ_CHECK(flag != nullptr && flag->kind == json::Kind::Bool && flag->boolean);
  }
}

// A conflict always carries the kept record.
void write_answer(std::string_view in) {
  auto doc = json::parse(in);
  if (!doc) return;
  auto a = sync::read_write_answer(*doc);
  if (!a) return;
  if (a->conflict) FUZZ_CHECK(a->record.has_value());
}

void value(std::string_view in) {
  if (auto doc = json::parse(in)) fuzz::expect_backend_floats(sync::json_of(*doc));
  (void)sync::call_message(in);
}

constexpr std::array readers = {changes, write_answer, value};

}  // namespace

TOLVANE_FUZZ(data, size) {
  if (size == 0) return 0;
  readers[data[0] % readers.size()](fuzz::text(data + 1, size - 1));
  return 0;
}
