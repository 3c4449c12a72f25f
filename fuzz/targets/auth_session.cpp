// The sign-in's readers of what comes from outside: the session text kept
// in the keyring, the token endpoint's reply, an access token's claims and
// the browser's callback query. The first byte chooses the reader, the
// rest is its input.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "core/auth/oauth.h"
#include "core/auth/session.h"
#include "core/json.h"
#include "core/json_tree.h"
#include "core/unicode.h"
#include "fuzz/fuzz.h"

using namespace tolvane;

namespace {

// A stored session reads back from what it writes. Tokens read from JSON
// are UTF-8; a bare text that is not stays as it was only in the keyring.
void saved(std::string_view in) {
  const auth::Saved s = auth::Saved::parse(in);
  if (!unicode::is_valid_utf8(s.refresh) || (s.access && !unicode::is_valid_utf8(*s.access))) return;
  const std::string written = s.to_json();
  FUZZ_CHECK(auth::Saved::parse(written) == s);
  FUZZ_CHECK(auth::Saved::parse(written).to_json() == written);
}

void tokens(std::string_view in) {
  auto t = auth::parse_tokens(in);
  if (!t) return;
  FUZZ_CHECK(unicode::is_valid_utf8(t->access_token));
  FUZZ_CHECK(!t->refresh_token || unicode::is_valid_utf8(*t->refresh_token));
}

// The claims of the input taken as a token, and of a token made around the
// input taken as a payload: that one must read back as the payload does.
void claims(std::string_view in) {
  if (auto payload = auth::claims(in)) {
    const auto exp = auth::expires_at(in);
    const auto sub = auth::subject(in);
    if (!payload->is_object()) FUZZ_CHECK(!exp && !sub);
    if (sub) FUZZ_CHECK(unicode::is_valid_utf8(*sub));
  }
  auto doc = json::parse(in);
  if (!doc) return;
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(in.data()), in.size());
  const std::string token = "eyJhbGciOiJub25lIn0." + auth::base64url(bytes) + ".c2ln";
  auto payload = auth::claims(token);
  FUZZ_CHECK(payload.has_value());
  FUZZ_CHECK(json::dump(json::to_ordered(*payload)) == json::dump(json::to_ordered(*doc)));
}

// Decoding always gives UTF-8, and encoding then decoding gives UTF-8 back.
void query(std::string_view in) {
  const std::string decoded = auth::decode(in);
  FUZZ_CHECK(unicode::is_valid_utf8(decoded));
  FUZZ_CHECK(auth::decode(auth::encode(decoded)) == decoded);
  for (std::string_view name : {"code", "state", "error", ""}) {
    auto value = auth::query_param(in, name);
    if (value) FUZZ_CHECK(unicode::is_valid_utf8(*value));
  }
  // A value put in a form is found again as it was.
  const std::string form = auth::form({{"state", "s"}, {"code", decoded}});
  auto code = auth::query_param(form, "code");
  FUZZ_CHECK(code && *code == decoded);
}

constexpr std::array readers = {saved, tokens, claims, query};

}  // namespace

TOLVANE_FUZZ(data, size) {
  if (size == 0) return 0;
  readers[data[0] % readers.size()](fuzz::text(data + 1, size - 1));
  return 0;
}
