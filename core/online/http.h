#pragma once
// What the online providers share: their HTTP client, the reading of a
// reply into the texts a person sees, the daily request budget kept in a
// file of the data folder, random ids and the base addresses.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.h"
#include "core/http/client.h"
#include "core/online/source.h"

namespace tolvane::online {

using Agent = std::shared_ptr<const http::Client>;

// HTTP/1.1 with verified TLS, 20 s for a whole call, "tolvane/0.4.2".
Agent http_agent();

// The body of a 2xx reply, or the error a person sees, naming `service`:
// "{}: network error", "{}: the API key was rejected (HTTP {})", ...
Result<std::string> read_response(const Result<http::Response>& outcome, std::string_view service);
// Whether the error is `read_response`'s for a key the service refused
// with 401 (a 403 may be one text the key may not read).
bool key_refused(const Error& error);

// 32 lower-case hexadecimal digits from the system's random source.
std::string random_id();

// The base address of a service: the environment variable's value when set
// and not blank (the scheme, host and port it names replace the default's,
// the default's path stays), else the default. No trailing "/".
std::string base_url(const char* env_name, std::string_view default_url);

// Requests spent in one UTC day, counted in a file so that every process
// of the data folder shares one count.
class DailyBudget {
 public:
  explicit DailyBudget(std::optional<std::filesystem::path> path,
                       std::shared_ptr<const Clock> clock = system_clock());

  // Counts one request when the limit allows it.
  Result<void> spend(std::uint32_t limit, std::string_view service);

 private:
  std::optional<std::filesystem::path> path_;
  std::shared_ptr<const Clock> clock_;
  std::mutex mutex_;
  std::int64_t day_ = 0;
  std::uint32_t count_ = 0;
};

// The day and count of a budget file ("20320 17"); nothing when unreadable.
std::optional<std::pair<std::int64_t, std::uint32_t>> read_budget_file(const std::filesystem::path& path);

// The book's full name and the chapter number with "+" for every blank
// ("Song+of+Solomon+2", "Psalms+23").
std::string passage_query(books::ChapterIdx chapter);

// A service's error body as one line of at most 200 characters: a web
// page's title, else the text with escape sequences and controls dropped
// and every run of white space made one blank.
std::string one_line(std::string_view body);

// Drops NUL and the other C0 controls but tab, line feed and carriage return.
std::string strip_controls(std::string_view text);

}  // namespace tolvane::online
