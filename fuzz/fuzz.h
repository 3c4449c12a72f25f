#pragma once
// What every fuzz target shares. A target is one file in fuzz/targets/ that
// defines its body with TOLVANE_FUZZ(data, size); its seeds live in
// fuzz/corpus/<file stem>/. Built by `make fuzz` the body is libFuzzer's
// entry point; in the normal sanitizer build it is registered with the
// replay driver, which runs every corpus file once under `make test`.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::fuzz {

using Body = int (*)(const std::uint8_t* data, std::size_t size);

// Registers the body of target `name` with the replay driver.
bool add(const char* name, Body body);

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A property that must hold; a report and an abort otherwise, which both
// libFuzzer and the replay driver count as a finding.
[[noreturn]] inline void violated(const char* what, const char* file, int line) {
  std::fprintf(stderr, "fuzz property violated at %s:%d: %s\n", file, line, what);
  std::abort();
}

// A folder of this process that the target may fill; emptied on each call.
std::filesystem::path scratch_dir();

// Writes `bytes` to `path`, making its folders.
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tolvane::fuzz

#define FUZZ_CHECK(cond) \
  do {                   \
    if (!(cond)) ::tolvane::fuzz::violated(#cond, __FILE__, __LINE__); \
  } while (0)

#ifdef TOLVANE_FUZZ_REPLAY
#define TOLVANE_FUZZ(data, size)                                                                      \
  static int fuzz_body(const std::uint8_t* data, std::size_t size);                                 \
  [[maybe_unused]] static const bool fuzz_registered = ::tolvane::fuzz::add(TOLVANE_FUZZ_NAME, fuzz_body); \
  static int fuzz_body(const std::uint8_t* data, std::size_t size)
#else
#define TOLVANE_FUZZ(data, size) extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
#endif
