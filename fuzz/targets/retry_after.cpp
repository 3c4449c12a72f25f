// A server's wait: the "retry-after" header and the error document's
// "retryAfter". The first byte splits the rest into header and body. A
// wait is never longer than a day.
#include "core/api/error.h"
#include "fuzz/fuzz.h"

using namespace tolvane;

TOLVANE_FUZZ(data, size) {
  if (size == 0) return 0;
  const std::string_view rest = fuzz::text(data + 1, size - 1);
  const std::size_t cut = std::min<std::size_t>(data[0], rest.size());
  const std::string_view header = rest.substr(0, cut), body = rest.substr(cut);
  if (auto wait = api::parse_retry_after(header)) FUZZ_CHECK(*wait <= api::MAX_WAIT);
  const auto e = api::ApiError::from_response(429, body, header);
  FUZZ_CHECK(e.kind() == api::ApiError::Kind::Wait);
  if (e.retry_after()) FUZZ_CHECK(*e.retry_after() <= api::MAX_WAIT);
  return 0;
}
