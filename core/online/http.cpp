/*
 * Supplies the steps around a provider's HTTP call: base address, passage query and request quota
 * before it, and the sorting of its outcome into text or a readable error after it. read_response
 * gives fixed wording to the common statuses and falls back on one_line for the service's own
 * words. DailyBudget is the one part with state: its count lives in memory under a mutex and, when
 * a path is given, also in a file that processes share under a file lock.
 */
#include "core/online/http.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/files.h"

namespace tolvane::online {
namespace {

namespace fs = std::filesystem;

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

std::string_view trim_ascii(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Takes the whole text or nothing: from_chars stops at the first character it can't use, so the
// end pointer is checked as well as the error. It accepts no leading plus, so one is skipped
// first. "17" gives 17, while "17x", an empty text or a value too large for T gives nothing.
template <class T>
std::optional<T> parse_number(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return std::nullopt;
  T value{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// The first 200 characters (not bytes) of a text.
std::string first_chars(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; i < text.size() && n < count; ++n) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte tells the length of a UTF-8 sequence: 0xC3 shifted right by 5 is 6, so two
    // bytes are taken together and the character isn't cut in half. A stray continuation byte
    // counts as one character, and the min below keeps a truncated last sequence inside the text.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    i = std::min(text.size(), i + len);
  }
  return std::string(text.substr(0, i));
}

// Closes the descriptor, which also drops its lock.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Agent http_agent() { return std::make_shared<const http::Client>(http::Limits{}); }

Result<std::string> read_response(const Result<http::Response>& outcome, std::string_view service) {
  if (!outcome) return fail(outcome.error().context(fmt::format("{}: network error", service)));
  const http::Response& r = *outcome;
  // A cut body would only fail later as broken JSON.
  if (r.over_cap) return fail("{}: the reply is larger than 10 MiB", service);
  std::string_view body = r.body;
  if (r.status >= 200 && r.status <= 299) return std::string(body);
  if (r.status == 401 || r.status == 403)
    return fail("{}: the API key was rejected (HTTP {})", service, r.status);
  if (r.status == 404) return fail("{}: not found (HTTP 404)", service);
  if (r.status == 429) return fail("{}: rate limit reached; try again later (HTTP 429)", service);
  // Other statuses quote the service itself, through one_line because the body may be a web page
  // or hold terminal escapes. A page without a title comes out empty and leaves the bare status.
  const std::string said = one_line(body);
  if (said.empty()) return fail("{}: HTTP {}", service, r.status);
  return fail("{}: HTTP {}: {}", service, r.status, said);
}

bool key_refused(const Error& error) {
  // This compares text, so it depends on the wording read_response uses for a 401; a change there
  // must be made here too. Only the end is compared because the service's name comes first, and
  // the causes are searched because a caller may have wrapped the error.
  constexpr std::string_view REFUSED = ": the API key was rejected (HTTP 401)";
  if (error.message().ends_with(REFUSED)) return true;
  for (const std::string& cause : error.causes())
    if (cause.ends_with(REFUSED)) return true;
  return false;
}

std::string random_id() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may be interrupted or deliver fewer bytes than asked, so the loop goes on from
    // what it already has.
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      die("getrandom failed");
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (unsigned char b : bytes) {
    out += HEX[b >> 4];
    out += HEX[b & 15];
  }
  return out;
}

std::string base_url(const char* env_name, std::string_view default_url) {
  std::string def(default_url);
  while (!def.empty() && def.back() == '/') def.pop_back();
  const char* env = std::getenv(env_name);
  std::string_view value = env ? trim_ascii(env) : std::string_view();
  if (value.empty()) return def;
  std::string over(value);
  while (!over.empty() && over.back() == '/') over.pop_back();
  // Keep the default's path after the overriding origin.
  auto scheme_end = def.find("://");
  auto path_at = scheme_end == std::string::npos ? std::string::npos : def.find('/', scheme_end + 3);
  std::string path = path_at == std::string::npos ? std::string() : def.substr(path_at);
  auto over_scheme = over.find("://");
  auto over_path = over_scheme == std::string::npos ? std::string::npos : over.find('/', over_scheme + 3);
  if (over_path != std::string::npos) over.resize(over_path);
  return over + path;
}

std::string passage_query(books::ChapterIdx chapter) {
  std::string q = fmt::format("{} {}", chapter.book().info().name, chapter.chapter());
  std::replace(q.begin(), q.end(), ' ', '+');
  return q;
}

std::string one_line(std::string_view body) {
  auto lower = [](std::string_view t) {
    std::string out(t);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  };
  const std::string_view trimmed = trim_ascii(body);
  std::string_view text = trimmed;
  // A web page (a proxy's or a load balancer's) says what it is in its title.
  if (trimmed.starts_with('<')) {
    // Searching only the first 65,536 bytes bounds the work on a large page. Lowering changes A to
    // Z alone and moves no byte, so positions found in low also hold in trimmed, from which the
    // title is taken in its own case.
    const std::string low = lower(trimmed.substr(0, std::min<std::size_t>(trimmed.size(), 65'536)));
    if (low.find("<html") != std::string::npos || low.starts_with("<!doctype")) {
      // Each search starts at the last hit and passes npos on after a miss. The ">" is looked up
      // separately because the tag may carry attributes. With it at 12 and the closing tag at 28,
      // the 15 characters from 13 are taken. Without a complete title the text is empty, so no
      // markup is shown.
      const std::size_t open = low.find("<title");
      const std::size_t start = open == std::string::npos ? open : low.find('>', open);
      const std::size_t end = start == std::string::npos ? start : low.find("</title", start);
      text = end == std::string::npos ? std::string_view() : trimmed.substr(start + 1, end - start - 1);
    }
  }
  std::string out;
  // A blank is only noted here and written when the next visible character arrives. That makes one
  // blank of a run and drops those at the end, while the tests for an empty out drop those at the
  // start.
  bool space = false;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0x1B) {
      // An escape sequence: CSI up to its final byte, OSC up to BEL or ST,
      // any other escape with the one character after it.
      ++i;
      if (i < text.size() && text[i] == '[') {
        ++i;
        while (i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7E)) ++i;
        ++i;
      } else if (i < text.size() && text[i] == ']') {
        while (i < text.size() && text[i] != '\a' && !(text[i] == 0x1B && i + 1 < text.size() && text[i + 1] == '\\'))
          ++i;
        i += i < text.size() && text[i] == 0x1B ? 2 : 1;
      } else {
        ++i;
      }
      // A sequence cut off by the end of the text can leave i beyond its size, which the loop
      // condition takes as the end.
      continue;
    }
    // C1 controls, written in UTF-8 as C2 80 to C2 9F.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      i += 2;
      space = !out.empty();
      continue;
    }
    if (c < 0x20 || c == 0x7F || c == ' ') {
      space = !out.empty();
      ++i;
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += text[i++];
  }
  return first_chars(out, 200);
}

std::string strip_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass, so UTF-8 text stays whole; without the unsigned cast they could be
    // negative and be dropped here.
    if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
    out += c;
  }
  return out;
}

DailyBudget::DailyBudget(std::optional<fs::path> path, std::shared_ptr<const Clock> clock)
    : path_(std::move(path)), clock_(std::move(clock)) {
  if (path_) {
    if (auto read = read_budget_file(*path_)) {
      day_ = read->first;
      count_ = read->second;
    }
  }
}

// The order matters: mutex, file lock, fresh read, limit check, save, and last the members. The
// raised count reaches the members only after the file is written, so a failed save doesn't count
// the request in memory.
Result<void> DailyBudget::spend(std::uint32_t limit, std::string_view service) {
  std::lock_guard guard(mutex_);
  const std::int64_t today = clock_->unix_secs() / 86'400;
  auto save_error = [&](Error cause) {
    return std::unexpected(std::move(cause).context(
        fmt::format("{}: couldn't save today's request count to {}", service, path_->string())));
  };
  // Declared outside the branch so that the lock lasts until the function returns. Released before
  // the write, it would let two processes read the same count and both save that count plus one.
  Fd lock;
  if (path_) {
    fs::path lock_path = *path_;
    lock_path.replace_extension("lock");
    lock.fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock.fd < 0) return save_error(Error(errno_text(errno)));
    while (::flock(lock.fd, LOCK_EX) != 0) {
      if (errno != EINTR) return save_error(Error(errno_text(errno)));
    }
    // Another process may have spent since this one last looked.
    if (auto read = read_budget_file(*path_); read && read->first == today) {
      day_ = read->first;
      count_ = read->second;
    }
  }
  // A count from another day is worth nothing. With a limit of 500, a count of 499 for today
  // allows one more request and saves 500; the next call is refused.
  std::uint32_t spent = day_ == today ? count_ : 0;
  if (spent >= limit)
    return fail("{}: the daily limit of {} requests is used up; it resets at midnight UTC", service, limit);
  if (path_) {
    if (auto w = files::replace_file(*path_, fmt::format("{} {}", today, spent + 1)); !w)
      return save_error(w.error());
  }
  day_ = today;
  count_ = spent + 1;
  return {};
}

std::optional<std::pair<std::int64_t, std::uint32_t>> read_budget_file(const fs::path& path) {
  // A folder, a pipe or a device in its place reads as no count, at once.
  auto text = files::read_regular(path, 4096);
  if (!text) return std::nullopt;
  std::string_view t = trim_ascii(*text);
  auto space = t.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  auto day = parse_number<std::int64_t>(t.substr(0, space));
  // A second blank would end up in this part and make parse_number refuse it, so a file with more
  // than two fields reads as no count.
  auto count = parse_number<std::uint32_t>(t.substr(space + 1));
  if (!day || !count) return std::nullopt;
  return std::pair{*day, *count};
}

}  // namespace tolvane::online
