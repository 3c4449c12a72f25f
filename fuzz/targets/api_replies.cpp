// The API client's readers of a server's answers: an error reply (status,
// body and "retry-after" header), the header alone, and the "/v1/me" body.
// The first byte chooses the reader, the rest is its input.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include "core/api/api.h"
#include "core/api/error.h"
#include "core/json.h"
#include "fuzz/fuzz.h"

using namespace tolvane;
using Kind = api::ApiError::Kind;

namespace {

// Two bytes of status, then the header up to the first newline (none when
// the input has no newline), then the body.
void error_reply(std::string_view in) {
  if (in.size() < 2) return;
  const auto status = static_cast<std::uint16_t>((static_cast<unsigned char>(in[0]) << 8) |
                                                 static_cast<unsigned char>(in[1]));
  in.remove_prefix(2);
  std::optional<std::string_view> header;
  if (const auto nl = in.find('\n'); nl != std::string_view::npos) {
    header = in.substr(0, nl);
    in.remove_prefix(nl + 1);
  }
  const api::ApiError e = api::ApiError::from_response(status, in, header);
  // Only a request to wait says how long.
  FUZZ_CHECK(e.kind() == Kind::Wait || !e.retry_after());
  if (status == 401) FUZZ_CHECK(e.kind() == Kind::SignIn);
  if (status == 429) FUZZ_CHECK(e.kind() == Kind::Wait);
  // Without a readable body the status alone decides, and says something.
  if (!json::parse(in)) {
    FUZZ_CHECK(!e.message().empty());
    if (status >= 500 && status <= 599) FUZZ_CHECK(e.kind() == Kind::Unavailable);
    if (status == 404) FUZZ_CHECK(e.kind() == Kind::NotFound);
    if (status == 429 && header) FUZZ_CHECK(e.retry_after() == api::parse_retry_after(*header));
  }
}

// Whatever reads is the number the digits spell, at most a day.
void retry_after(std::string_view in) {
  const auto seconds = api::parse_retry_after(in);
  if (!seconds) return;
  const auto first = in.find_first_not_of(" \t\r\n");
  std::string_view digits = in.substr(first, in.find_last_not_of(" \t\r\n") - first + 1);
  if (digits.front() == '+') digits.remove_prefix(1);
  std::uint64_t expected = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), expected);
  FUZZ_CHECK(ec == std::errc() && end == digits.data() + digits.size());
  FUZZ_CHECK(*seconds == std::min(expected, api::MAX_WAIT));
}

// An account that reads has the id the body gives.
void me(std::string_view in) {
  auto doc = json::parse(in);
  if (!doc) return;
  auto m = api::read_me(*doc);
  if (!m) return;
  const json::Value* user = doc->find("user");
  FUZZ_CHECK(user != nullptr);
  const json::Value* id = user->find("id");
  FUZZ_CHECK(id != nullptr && id->is_string() && id->string == m->user.id);
}

constexpr std::array readers = {error_reply, retry_after, me};

}  // namespace

TOLVANE_FUZZ(data, size) {
  if (size == 0) return 0;
  readers[data[0] % readers.size()](fuzz::text(data + 1, size - 1));
  return 0;
}
