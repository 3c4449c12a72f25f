/*
 * Builds, joins and shortens error texts: each added context becomes the new message and moves the
 * former one to the front of the causes, the order full() and root() rely on.
 */
#include "core/error.h"

#include <cstdio>
#include <cstdlib>

#include "core/unicode.h"

namespace tolvane {

Error Error::context(std::string outer) && {
  Error e(std::move(outer));
  e.causes_.reserve(causes_.size() + 1);
  e.causes_.push_back(std::move(message_));
  // A message "b" with cause "c", given context "a", becomes "a" with causes "b", "c", so full()
  // reads "a: b: c".
  for (auto& c : causes_) e.causes_.push_back(std::move(c));
  return e;
}

Error Error::context(std::string outer) const& {
  Error copy = *this;
  return std::move(copy).context(std::move(outer));
}

std::string Error::full() const {
  std::string out = message_;
  for (const auto& c : causes_) {
    out += ": ";
    out += c;
  }
  return out;
}

const std::string& Error::root() const { return causes_.empty() ? message_ : causes_.back(); }

std::string quote_cut(std::string_view text) {
  // Bytes bound characters from above: a short text needs no count.
  if (text.size() <= QUOTE_CHARS) return std::string(text);
  const std::size_t end = unicode::char_prefix(text, QUOTE_CHARS);
  if (end == text.size()) return std::string(text);
  std::string out(text.substr(0, end));
  out += "\u2026";
  return out;
}

void die(std::string_view message) {
  // The view need not end in a NUL, so its length is passed as the precision.
  std::fprintf(stderr, "fatal: %.*s\n", static_cast<int>(message.size()), message.data());
  std::abort();
}

}  // namespace tolvane
