/*
 * Draws 16 bytes from the kernel's random source, stamps the version and variant bits over them
 * and prints them as hyphenated hex.
 */
#include "core/study/uuid.h"

#include <sys/random.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <random>

namespace tolvane::study {

std::string random_uuid() {
  std::array<std::uint8_t, 16> b{};
  std::size_t got = 0;
  while (got < b.size()) {
    // May deliver fewer bytes than asked, so each pass requests only the remainder.
    ssize_t n = getrandom(b.data() + got, b.size() - got, 0);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got < b.size()) {
    // getrandom is missing only on very old kernels; fall back to the device.
    std::random_device device;
    for (auto& byte : b) byte = static_cast<std::uint8_t>(device());
  }
  // Forces byte 6's high nibble to 4 and byte 8's top bits to 10: 0xFF becomes 0x4F and 0xBF.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += HEX[b[i] >> 4];
    out += HEX[b[i] & 0x0F];
  }
  return out;
}

}  // namespace tolvane::study
