#pragma once
// FNV-style over whole words: a frame's few megabytes of vertices take well
// under a millisecond.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tolvane::ui {

class Digest {
 public:
  void word(std::uint64_t w) { h_ = (h_ ^ w) * 0x100000001b3ull + (h_ >> 29); }
  void bytes(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::size_t i = 0;
    if (p == nullptr) n = 0;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      word(w);
    }
    std::uint64_t tail = 0;
    if (n > i) std::memcpy(&tail, p + i, n - i);
    word(tail ^ n);
  }
  void number(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    word(u);
  }
  std::uint64_t value() const { return h_; }

 private:
  std::uint64_t h_ = 0xcbf29ce484222325ull;
};

}  // namespace tolvane::ui
