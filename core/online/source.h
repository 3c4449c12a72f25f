#pragma once
// What an online provider is to the rest of the program: a service that
// fetches one chapter at a time under its terms (`Policy`), and the entry of
// "online.json" that names it (`OnlineConfig`).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/scripture/books.h"
#include "core/scripture/model.h"

namespace tolvane::online {

struct Duration {
  std::uint64_t secs = 0;
  std::uint32_t nanos = 0;

  bool is_zero() const { return secs == 0 && nanos == 0; }
  std::chrono::nanoseconds as_nanos() const {
    return std::chrono::seconds(secs) + std::chrono::nanoseconds(nanos);
  }
  bool operator==(const Duration&) const = default;
};

// A service's terms as numbers.
struct Policy {
  Duration min_gap;               // start of one request to the start of the next
  std::uint64_t verse_cap = 0;    // verses held per translation, in memory and on disk
  std::uint64_t max_age_secs = 0; // a stored chapter is stale after this
  // 0 none, 1 at most half of a book's verses, 2 never a whole book.
  std::uint8_t book_rule = 0;
  bool operator==(const Policy&) const = default;
};

struct Fetched {
  model::Translation translation;  // just the fetched chapter
  std::optional<std::string> copyright;
  std::optional<std::string> usage_token;
};

// A provider. Shared between the fetch workers and the usage-report thread,
// so every operation must be safe to call from several threads at once.
class Source {
 public:
  virtual ~Source() = default;
  virtual Policy policy() const = 0;
  // One network fetch; `stop` ends a transfer or a wait early.
  virtual Result<Fetched> fetch(std::string_view key, books::ChapterIdx chapter,
                                std::stop_token stop) const = 0;
  // True when the text may only be fetched with the user's own key.
  virtual bool own_key() const { return false; }
  // Tells the service a chapter was shown; what it meets stays inside.
  virtual void report_view(std::string_view /*usage_token*/, std::stop_token /*stop*/) const {}
  virtual bool via_backend() const { return false; }
  // Whether a fetch error says the chapter does not exist (the program's
  // server's not-found answer), so it is not asked for again.
  virtual bool is_missing(const Error& /*error*/) const { return false; }
};

// --- online.json ---------------------------------------------------------------

struct ProviderKind {
  struct Esv {
    bool operator==(const Esv&) const = default;
  };
  struct ApiBible {
    std::string bible_id;
    bool operator==(const ApiBible&) const = default;
  };
  struct TolvaneBible {
    std::string bible_id;
    bool operator==(const TolvaneBible&) const = default;
  };
  struct Nlt {
    bool operator==(const Nlt&) const = default;
  };
  struct Net {
    bool operator==(const Net&) const = default;
  };

  std::variant<Esv, ApiBible, TolvaneBible, Nlt, Net> value;

  // "esv", "api_bible", "tolvane_bible", "nlt", "net".
  std::string_view kind() const;
  // The bible id of the two API.Bible kinds; empty for the others.
  std::string_view bible_id() const;
  bool operator==(const ProviderKind&) const = default;
};

struct OnlineConfig {
  std::string id;
  std::string name;
  ProviderKind provider;
  std::string abbrev;
  std::string copyright;
  bool operator==(const OnlineConfig&) const = default;
};

// Reads the JSON array of "online.json". Unknown keys are skipped; a
// missing required key, an unknown kind or a repeated key fails the whole
// list. An entry whose bible id is outside [A-Za-z0-9._-] is left out, with
// a line that names it; the others are read.
// More than MAX_CONFIGS entries fail with "online.json lists more than 200
// translations"; the file itself is read up to CONFIGS_FILE_CAP.
inline constexpr std::size_t MAX_CONFIGS = 200;
inline constexpr std::uint64_t CONFIGS_FILE_CAP = 1024 * 1024;
struct ConfigList {
  std::vector<OnlineConfig> configs;
  std::vector<std::string> left_out;  // one line per entry left out
};
Result<ConfigList> read_configs(std::string_view text);
// The same, failing on an entry it would leave out.
Result<std::vector<OnlineConfig>> parse_configs(std::string_view text);
// Two-space indentation, keys in a fixed order, no final line end.
std::string write_configs(const std::vector<OnlineConfig>& configs);
bool valid_bible_id(std::string_view id);

// The secret store's entry of the provider's key: "esv-api-key",
// "api-bible-key", "tolvane-bible", "nlt-api-key" or "net-api-key".
std::string_view key_entry(const ProviderKind& kind);
// How a person stores that key in the desktop keyring.
std::string key_label(const ProviderKind& kind);

// --- clocks ------------------------------------------------------------------

// The clocks the online code reads, injected so tests take no real time.
struct Clock {
  virtual ~Clock() = default;
  virtual std::chrono::steady_clock::time_point monotonic() const = 0;
  // Whole seconds since the Unix epoch; 0 before it.
  virtual std::int64_t unix_secs() const = 0;
  // Waits until the monotonic deadline or the stop; false when stopped.
  virtual bool sleep_until(std::chrono::steady_clock::time_point deadline, std::stop_token stop) const = 0;
};

// The system's clocks.
std::shared_ptr<const Clock> system_clock();

}  // namespace tolvane::online
