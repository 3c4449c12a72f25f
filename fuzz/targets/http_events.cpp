// Server-sent events read as bytes arrive: the input is split into two
// feeds at the first byte's place; no event may exceed the cap.
#include "core/http/client.h"
#include "fuzz/fuzz.h"

using namespace tolvane;

TOLVANE_FUZZ(data, size) {
  if (size == 0) return 0;
  const std::string_view in = fuzz::text(data + 1, size - 1);
  const std::size_t cut = std::min<std::size_t>(data[0], in.size());
  constexpr std::size_t CAP = 64;
  http::EventReader reader(CAP);
  auto on_event = [&](http::Event&& e) {
    FUZZ_CHECK(e.data.size() <= CAP && e.event.size() <= CAP);
    return true;
  };
  if (auto first = reader.feed(in.substr(0, cut), on_event); first && *first) (void)reader.feed(in.substr(cut), on_event);
  return 0;
}
