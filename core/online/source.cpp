/*
 * Turns the text of "online.json" into provider entries and back, and supplies the key tables and
 * the real clock for the online code. The text is parsed whole, then item by item; an item with an
 * unusable bible id is set aside with a message while the rest go on, and the strict reader takes
 * the same path but turns the first such message into an error. The index of the provider variant
 * ties the parts together: kind names, key entries, labels and the reader's switch all rely on one
 * order of alternatives.
 */
#include "core/online/source.h"

#include <array>
#include <condition_variable>
#include <mutex>

#include "core/json.h"
#include "core/json_tree.h"

namespace tolvane::online {
namespace {

// Positions match the alternatives of ProviderKind::value, because kind() looks names up by
// variant index and read_provider switches on the position found here. Moving a name alone would
// save one provider under another's name.
constexpr std::array<std::string_view, 5> KINDS = {"esv", "api_bible", "tolvane_bible", "nlt", "net"};

// Both fields are collected first and the variant is built afterwards, so "bible_id" may stand
// before or after "kind". An id given with "esv", "nlt" or "net" is read but dropped, since those
// alternatives have no place for it.
Result<ProviderKind> read_provider(const json::Value& v) {
  std::size_t kind = 0;
  // Index 0 is a real kind, "esv", so a separate flag has to tell it from no kind at all.
  bool has_kind = false;
  std::optional<std::string> bible_id;
  TRY(json::read_struct(v, "struct ProviderKind",
                        {json::Field{"kind", true,
                                     [&](const json::Value& k) -> Result<void> {
                                       kind = TRY(json::read_variant(k, KINDS));
                                       has_kind = true;
                                       return {};
                                     }},
                         json::optional_string_field("bible_id", bible_id)}));
  if (!has_kind) return fail("missing field `kind`");
  switch (kind) {
    case 0: return ProviderKind{ProviderKind::Esv{}};
    case 3: return ProviderKind{ProviderKind::Nlt{}};
    case 4: return ProviderKind{ProviderKind::Net{}};
    default: break;
  }
  if (!bible_id) return fail(json::missing_field("bible_id", v.pos));
  // Checked by the list, which leaves such an entry out.
  if (kind == 1) return ProviderKind{ProviderKind::ApiBible{std::move(*bible_id)}};
  return ProviderKind{ProviderKind::TolvaneBible{std::move(*bible_id)}};
}

Result<OnlineConfig> read_config(const json::Value& v) {
  OnlineConfig c;
  TRY(json::read_struct(v, "struct OnlineConfig",
                        {json::string_field("id", c.id), json::string_field("name", c.name),
                         json::Field{"provider", true,
                                     [&](const json::Value& p) -> Result<void> {
                                       c.provider = TRY(read_provider(p));
                                       return {};
                                     }},
                         json::string_field("abbrev", c.abbrev),
                         json::string_field("copyright", c.copyright, false)}));
  return c;
}

class SystemClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point monotonic() const override { return std::chrono::steady_clock::now(); }
  std::int64_t unix_secs() const override {
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
    return secs < 0 ? 0 : secs;
  }
  bool sleep_until(std::chrono::steady_clock::time_point deadline, std::stop_token stop) const override {
    // Nothing notifies this local condition variable and its predicate stays false, so a spurious
    // wake-up goes back to waiting and just the deadline or the stop token ends the wait. The
    // token is read again afterwards, so a stop that arrives together with the deadline counts as
    // stopped.
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait_until(lock, stop, deadline, [] { return false; });
    return !stop.stop_requested();
  }
};

}  // namespace

std::string_view ProviderKind::kind() const { return KINDS[value.index()]; }

// The view points into this object's own string, so it must not outlive the object or a change of
// its value.
std::string_view ProviderKind::bible_id() const {
  if (const auto* a = std::get_if<ApiBible>(&value)) return a->bible_id;
  if (const auto* t = std::get_if<TolvaneBible>(&value)) return t->bible_id;
  return {};
}

std::string_view key_entry(const ProviderKind& kind) {
  constexpr std::array<std::string_view, 5> ENTRIES = {"esv-api-key", "api-bible-key", "tolvane-bible", "nlt-api-key",
                                                       "net-api-key"};
  return ENTRIES[kind.value.index()];
}

std::string key_label(const ProviderKind& kind) {
  // Ordered like the variant. The two API.Bible kinds share a label here although key_entry keeps
  // their keys under separate entries.
  constexpr std::array<std::string_view, 5> LABELS = {"ESV API key", "API.Bible key", "API.Bible key", "NLT API key",
                                                      "NET API key"};
  return std::string(LABELS[kind.value.index()]);
}

// Accepts 1 to 128 bytes. The explicit ranges do not depend on the locale, and each byte of a
// non-ASCII UTF-8 character fails them.
bool valid_bible_id(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '_' || c == '-';
    if (!ok) return false;
  }
  // Both pass the character test, but as a path segment they mean the current and the parent
  // directory.
  return id != "." && id != "..";
}

namespace {

std::string bad_bible_id(std::string_view id) {
  return fmt::format("bible_id {} may hold only letters, digits, \".\", \"_\" and \"-\"",
                     json::dump(json::Ordered(std::string(id))));
}

}  // namespace

Result<ConfigList> read_configs(std::string_view text) {
  auto doc = TRY(json::parse(text));
  if (!doc.is_array()) return fail(json::invalid_type(doc, "a sequence"));
  // Counted before any item is read, so entries that would be left out count too: 200 pass, 201
  // fail the whole list.
  if (doc.items.size() > MAX_CONFIGS) return fail("online.json lists more than {} translations", MAX_CONFIGS);
  ConfigList out;
  out.configs.reserve(doc.items.size());
  for (const json::Value& item : doc.items) {
    OnlineConfig c = TRY(read_config(item));
    const bool bible = c.provider.value.index() == 1 || c.provider.value.index() == 2;
    if (bible && !valid_bible_id(c.provider.bible_id())) {
      out.left_out.push_back(fmt::format("online.json: {} ({}) is left out: {}", json::dump(json::Ordered(c.name)),
                                         json::dump(json::Ordered(c.id)), bad_bible_id(c.provider.bible_id())));
      continue;
    }
    out.configs.push_back(std::move(c));
  }
  return out;
}

Result<std::vector<OnlineConfig>> parse_configs(std::string_view text) {
  ConfigList list = TRY(read_configs(text));
  if (!list.left_out.empty()) return fail(list.left_out.front());
  // A member of a local is not moved implicitly on return; without std::move the whole vector
  // would be copied.
  return std::move(list.configs);
}

std::string write_configs(const std::vector<OnlineConfig>& configs) {
  json::Ordered list = json::Ordered::array();
  for (const OnlineConfig& c : configs) {
    json::Ordered provider = json::Ordered::object();
    provider["kind"] = std::string(c.provider.kind());
    if (!c.provider.bible_id().empty()) provider["bible_id"] = std::string(c.provider.bible_id());
    json::Ordered o = json::Ordered::object();
    o["id"] = c.id;
    o["abbrev"] = c.abbrev;
    o["name"] = c.name;
    o["provider"] = std::move(provider);
    o["copyright"] = c.copyright;
    list.push_back(std::move(o));
  }
  return json::dump(list, 2);
}

std::shared_ptr<const Clock> system_clock() {
  // Initialised once, even when several threads call first. The clock has no state, so sharing one
  // object is enough.
  static const auto clock = std::make_shared<const SystemClock>();
  return clock;
}

}  // namespace tolvane::online
