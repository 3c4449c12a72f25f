/*
 * Sends HTTP requests with libcurl, either collecting the reply or handing it to a handler as it
 * arrives, and splits server-sent event streams into events. Both ways of sending go through
 * run(), which checks the URL, sets up a Transfer and drives it until it ends, fails or is
 * stopped. libcurl calls on_header and on_body from inside that loop, on the caller's thread, and
 * they leave status, headers, body and stop flags in the Transfer. EventReader keeps its state
 * between calls, so a stream may be fed to it in pieces cut anywhere.
 */
#include "core/http/client.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>
#include <mutex>

#include <curl/curl.h>

namespace tolvane::http {
namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values, which a plain char above 0x7F can be; hence
           // the casts.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

struct UrlParts {
  std::string scheme;
  std::string host;
};

Result<UrlParts> split_url(std::string_view url) {
  global_init();
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
  if (!handle) return fail("out of memory");
  std::string text(url);
  // With no flags set, a text without a scheme is refused here rather than given a guessed one.
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
    return fail("malformed URL");
  UrlParts parts;
  char* part = nullptr;
  // libcurl allocates each part it returns, so it is copied and then released with curl_free.
  // Scheme and host are lowered because the callers compare them with lower-case text.
  if (curl_url_get(handle.get(), CURLUPART_SCHEME, &part, 0) == CURLUE_OK && part) {
    parts.scheme = lower(part);
    curl_free(part);
  }
  part = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_HOST, &part, 0) == CURLUE_OK && part) {
    parts.host = lower(part);
    curl_free(part);
  }
  if (parts.host.empty()) return fail("URL without a host");
  return parts;
}

// One transfer: an easy handle driven by its own multi handle, so a stop
// request can wake the wait at once.
struct Transfer {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  curl_slist* header_list = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {};

  // Reply state filled by the callbacks.
  Response response;
  const StreamHandler* handler = nullptr;
  std::size_t cap = DEFAULT_BODY_CAP;
  bool head_sent = false;
  bool reader_ended = false;  // the stream's reader asked to stop

  // The order matters: the easy handle leaves the multi handle before either is cleaned up, and
  // the header list goes last because the easy handle refers to it without copying it.
  ~Transfer() {
    if (multi && easy) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    if (header_list) curl_slist_free_all(header_list);
  }

  // Runs on the first body bytes, or from Client::stream when there were none, so the headers of
  // an interim reply have been replaced by then. The flag is set before the handler runs, which
  // keeps on_head to one call.
  bool deliver_head() {
    if (head_sent) return true;
    head_sent = true;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    response.status = status;
    if (handler && handler->on_head && !handler->on_head(status, response.headers)) {
      reader_ended = true;
      return false;
    }
    return true;
  }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new status line (after a 100 Continue, say): start the headers over.
    t->response.headers.clear();
    return n;
  }
  // Only the first colon splits, so a value may hold colons of its own. The blank line that ends
  // the headers has none and is passed over.
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    t->response.headers.emplace_back(lower(trim(line.substr(0, colon))),
                                     std::string(trim(line.substr(colon + 1))));
  }
  return n;
}

// Returning less than n makes libcurl end the transfer with CURLE_WRITE_ERROR; the flag set
// beforehand tells run() that the end was intended.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  if (t->handler) {
    if (!t->deliver_head()) return 0;
    if (t->handler->on_bytes && !t->handler->on_bytes(std::string_view(data, n))) {
      t->reader_ended = true;
      return 0;
    }
    return n;
  }
  // A body of exactly `cap` bytes still passes. One byte more drops what was collected, so the
  // caller gets status and headers with over_cap set and an empty body.
  if (t->response.body.size() + n > t->cap) {
    t->response.over_cap = true;
    t->response.body.clear();
    t->response.body.shrink_to_fit();
    return 0;  // aborts the transfer
  }
  t->response.body.append(data, n);
  return n;
}

// Removes every copy of the URL (and of its query) from a transport error.
std::string scrub(std::string text, std::string_view url) {
  auto drop = [&](std::string_view what) {
    if (what.empty()) return;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at))
      text.replace(at, what.size(), "…");
  };
  // The whole URL goes first: once its query had been replaced, the URL would no longer match.
  drop(url);
  auto q = url.find('?');
  if (q != std::string_view::npos) drop(url.substr(q));
  return text;
}

// Expects a fresh Transfer. The request must outlive the call, since libcurl reads its body in
// place. Afterwards t.response holds the reply, also when the reader or the cap ended it early.
Result<void> run(Transfer& t, const Request& request, const Limits& limits,
                 const std::string& user_agent) {
  global_init();
  TRY(check_url(request.url));
  t.easy = curl_easy_init();
  t.multi = curl_multi_init();
  if (!t.easy || !t.multi) return fail("couldn't start an HTTP transfer");
  CURL* e = t.easy;
  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect comes back as an ordinary reply. Following it would reach a URL that check_url has
  // not seen.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errbuf);
  curl_easy_setopt(e, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  // Zero sets no limit on the whole call, which a long stream needs.
  if (limits.total.count() > 0)
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
  if (limits.idle.count() > 0) {
    // Less than one byte a second for the idle time ends the call.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Whole seconds, rounded up: 1500 ms gives (1500 + 999) / 1000 = 2. Rounding down would turn
    // 500 ms into 0, which switches the check off.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME,
                     std::max(1L, static_cast<long>((limits.idle.count() + 999) / 1000)));
  }
  auto parts = TRY(split_url(request.url));
  // "*" exempts the host from any proxy set in the environment; through a proxy, a loopback name
  // would mean the proxy's own machine.
  if (is_loopback_host(parts.host)) curl_easy_setopt(e, CURLOPT_NOPROXY, "*");

  if (request.method == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else {
    if (request.method == "POST") {
      curl_easy_setopt(e, CURLOPT_POST, 1L);
    } else {
      // This replaces only the method word; the POSTFIELDS below still make libcurl send the body
      // as it would for a POST.
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    // libcurl keeps this pointer without copying the bytes. The explicit size lets the body
    // contain NUL bytes.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  // No "Expect: 100-continue" round trip for bodies.
  t.header_list = curl_slist_append(t.header_list, "Expect:");
  for (const auto& [name, value] : request.headers) {
    std::string line = name + ": " + value;
    // libcurl takes "name:" as an order to leave the header out; "name;" sends it with an empty
    // value.
    if (value.empty()) line = name + ";";
    t.header_list = curl_slist_append(t.header_list, line.c_str());
  }
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.header_list);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);

  curl_multi_add_handle(t.multi, e);
  std::atomic<bool> stopped = false;
  std::optional<std::stop_callback<std::function<void()>>> wake;
  if (request.stop.stop_possible()) {
    // Runs on the thread that requests the stop, or right here if that has already happened. The
    // flag is set before the wakeup so the loop finds it when the poll returns. `wake` is
    // destroyed before `stopped` and before the caller's Transfer, and its destructor waits for a
    // callback still running elsewhere.
    wake.emplace(request.stop, std::function<void()>([&] {
                   stopped = true;
                   curl_multi_wakeup(t.multi);
                 }));
  }
  CURLcode code = CURLE_OK;
  bool done = false;
  while (!done) {
    if (stopped) return fail("cancelled");
    int running = 0;
    CURLMcode mc = curl_multi_perform(t.multi, &running);
    if (mc != CURLM_OK) return fail("HTTP transfer failed: {}", curl_multi_strerror(mc));
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(t.multi, &left)) {
      if (msg->msg == CURLMSG_DONE) {
        code = msg->data.result;
        done = true;
      }
    }
    if (done || running == 0) break;
    // Returns early on socket activity, a libcurl timeout or the wakeup; the second is only an
    // upper bound.
    mc = curl_multi_poll(t.multi, nullptr, 0, 1000, nullptr);
    if (mc != CURLM_OK) return fail("HTTP transfer failed: {}", curl_multi_strerror(mc));
  }
  if (stopped) return fail("cancelled");
  // An end that on_body asked for counts as success; any other write error stays one.
  if (code == CURLE_WRITE_ERROR && (t.response.over_cap || t.reader_ended)) code = CURLE_OK;
  if (code != CURLE_OK) {
    std::string detail = t.errbuf[0] ? t.errbuf : curl_easy_strerror(code);
    return fail(scrub(std::move(detail), request.url));
  }
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  t.response.status = status;
  return {};
}

}  // namespace

// Gives the first match when a header is repeated. The view points into this Response and lasts no
// longer than it does.
std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (iequals(key, name)) return std::string_view(value);
  return std::nullopt;
}

Client::Client(Limits limits, std::string user_agent)
    : limits_(limits), user_agent_(std::move(user_agent)) {}

Result<Response> Client::send(const Request& request) const {
  Transfer t;
  t.cap = limits_.body_cap;
  TRY(run(t, request, limits_, user_agent_));
  return std::move(t.response);
}

// The body cap does not apply here, as the bytes go straight to the handler. When the handler
// stops the stream, the result is still the status, not an error.
Result<long> Client::stream(const Request& request, const StreamHandler& handler) const {
  Transfer t;
  t.handler = &handler;
  TRY(run(t, request, limits_, user_agent_));
  if (!t.head_sent) t.deliver_head();  // a reply without a body
  return t.response.status;
}

// Judges the text alone, with no name lookup. Brackets are removed because an IPv6 host comes out
// of a URL as "[::1]".
bool is_loopback_host(std::string_view host) {
  std::string h = lower(host);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  if (h == "localhost" || h.ends_with(".localhost") || h == "::1") return true;
  // 127.0.0.0/8 written as a dotted quad.
  if (!h.starts_with("127.")) return false;
  int dots = 0;
  for (char c : h) {
    if (c == '.') {
      ++dots;
    } else if (!std::isdigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return dots == 3;
}

// https may go to any host, plain http only to this machine.
Result<void> check_url(std::string_view url) {
  auto parts = TRY(split_url(url));
  if (parts.scheme == "https") return {};
  if (parts.scheme == "http") {
    if (is_loopback_host(parts.host)) return {};
    return fail("refusing plain http to {}", parts.host);
  }
  return fail("refusing the URL scheme \"{}\"", parts.scheme);
}

std::string percent_encode(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high half of the byte comes first: '/' is 0x2F, so 2 and 15 give "%2F". Text in UTF-8
      // is encoded byte by byte.
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

// --- server-sent events ------------------------------------------------------

Result<bool> EventReader::feed(std::string_view bytes,
                               const std::function<bool(Event&&)>& on_event) {
  for (std::size_t i = 0; i < bytes.size();) {
    char c = bytes[i];
    // A CR has already ended the line, so an LF right after it belongs to the same ending, even
    // when it arrives in the next call. Without this, CR LF would read as an extra blank line and
    // end the event early.
    if (skip_lf_) {
      skip_lf_ = false;
      if (c == '\n') {
        ++i;
        continue;
      }
    }
    auto end = bytes.find_first_of("\r\n", i);
    if (end == std::string_view::npos) {
      pending_.append(bytes.substr(i));
      size_ += bytes.size() - i;
      if (size_ > cap_) return fail("stream event longer than {} bytes", cap_);
      break;
    }
    pending_.append(bytes.substr(i, end - i));
    // size_ counts the whole event across its lines, including one byte per line ending, until a
    // blank line resets it. Many short lines therefore reach the cap just as one long line does.
    size_ += end - i + 1;
    if (size_ > cap_) return fail("stream event longer than {} bytes", cap_);
    skip_lf_ = bytes[end] == '\r';
    i = end + 1;
    std::string text = std::move(pending_);
    pending_.clear();
    // False means the reader wants no more; the rest of `bytes` is dropped.
    if (!TRY(line(text, on_event))) return false;
  }
  return true;
}

Result<bool> EventReader::line(std::string_view text,
                               const std::function<bool(Event&&)>& on_event) {
  if (text.empty()) {
    size_ = 0;
    // A blank line without any data line before it delivers nothing and forgets the name and id
    // gathered so far.
    if (!has_data_) {
      event_ = {};
      return true;
    }
    Event done = std::move(event_);
    event_ = {};
    has_data_ = false;
    if (done.event.empty()) done.event = "message";
    return on_event(std::move(done));
  }
  if (text.front() == ':') return true;  // a comment
  auto colon = text.find(':');
  // Without a colon the whole line is the field name and the value stays empty.
  std::string_view field = text.substr(0, colon);
  std::string_view value;
  if (colon != std::string_view::npos) {
    value = text.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
  }
  if (field == "data") {
    // Data lines "a" and "b" join to "a\nb". Testing has_data_ rather than the text keeps an empty
    // first line.
    if (has_data_) event_.data += '\n';
    event_.data.append(value);
    has_data_ = true;
  } else if (field == "event") {
    event_.event = std::string(value);
  } else if (field == "id") {
    event_.id = std::string(value);
  }
  return true;
}

}  // namespace tolvane::http
