// A kept search index file as found in the data folder's cache. Each input
// is read as it is and again with its checksum made right, so the checks
// behind the checksum are reached too.
#include <cstring>
#include <string>

#include "core/search/kept.h"
#include "fuzz/fuzz.h"

using namespace tolvane;

namespace {

std::uint64_t le(const std::uint8_t* p, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// What a successful read promises the search.
void check(std::span<const std::uint8_t> bytes, std::uint64_t hash, std::uint32_t count) {
  auto parts = search::read_kept(bytes, hash, count);
  if (!parts) return;
  FUZZ_CHECK(parts->offsets.size() == std::size_t{count} + 1);
  FUZZ_CHECK(parts->offsets.front() == 0 && parts->offsets.back() == parts->text.size());
  for (std::size_t i = 0; i < count; ++i) {
    FUZZ_CHECK(parts->offsets[i] < parts->offsets[i + 1]);
    FUZZ_CHECK(parts->text[parts->offsets[i]] == ' ' && parts->text[parts->offsets[i + 1] - 1] == ' ');
  }
  const std::string again = search::kept_bytes(parts->text, parts->offsets, hash);
  FUZZ_CHECK(again.size() == bytes.size() && std::memcmp(again.data(), bytes.data(), bytes.size()) == 0);
}

}  // namespace

TOLVANE_FUZZ(data, size) {
  if (size < 40) {
    (void)search::read_kept(std::span(data, size), 0, 0);
    return 0;
  }
  // The translation it is read for: the one the header names.
  const std::uint64_t hash = le(data + 16, 8);
  const auto count = static_cast<std::uint32_t>(le(data + 12, 4));
  check(std::span(data, size), hash, count);
  std::string fixed(reinterpret_cast<const char*>(data), size);
  const std::uint64_t sum = search::content_hash(std::span(data + 40, size - 40));
  for (int i = 0; i < 8; ++i) fixed[24 + i] = static_cast<char>(sum >> (8 * i));
  check(std::span(reinterpret_cast<const std::uint8_t*>(fixed.data()), fixed.size()), hash, count);
  return 0;
}
