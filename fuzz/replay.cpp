// Runs every file of the given folders once through one fuzz target, so the
// seeds and the reproducers of past findings are checked by `make test`
// without clang. Usage: tolvane_fuzz_replay <target> <folder>...

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz.h"

namespace tolvane::fuzz {

namespace {

std::map<std::string, Body>& targets() {
  static std::map<std::string, Body> all;
  return all;
}

}  // namespace

bool add(const char* name, Body body) {
  targets()[name] = body;
  return true;
}

}  // namespace tolvane::fuzz

int main(int argc, char** argv) {
  using namespace tolvane::fuzz;
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <target> <folder>...\n", argv[0]);
    return 2;
  }
  auto it = targets().find(argv[1]);
  if (it == targets().end()) {
    std::fprintf(stderr, "no fuzz target %s\n", argv[1]);
    return 2;
  }
  std::vector<std::filesystem::path> files;
  for (int i = 2; i < argc; ++i) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[i], ec)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    if (ec) {
      std::fprintf(stderr, "reading %s: %s\n", argv[i], ec.message().c_str());
      return 2;
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "no inputs for %s\n", argv[1]);
    return 2;
  }
  std::sort(files.begin(), files.end());
  for (const auto& path : files) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "%s\n", path.c_str());
    it->second(bytes.data(), bytes.size());
  }
  std::printf("%s: %zu inputs replayed\n", argv[1], files.size());
  return 0;
}
