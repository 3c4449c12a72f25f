// The command line's argument helpers, on words split at NUL bytes.
#include <algorithm>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "fuzz/fuzz.h"

using namespace tolvane;

TOLVANE_FUZZ(data, size) {
  std::vector<std::string> args;
  std::string_view in = fuzz::text(data, size);
  while (!in.empty() && args.size() < 64) {
    // "a", NUL, NUL, "b" gives "a", an empty word and "b"; a NUL at the end adds no word.
    std::size_t cut = in.find('\0');
    args.emplace_back(in.substr(0, cut));
    if (cut == std::string_view::npos) break;
    in.remove_prefix(cut + 1);
  }
  for (std::string_view name : {"--translation", "-t", "-o", "--limit"}) {
    if (auto value = cli::flag(args, name)) {
      // The value must equal a whole word, not a part of one.
      FUZZ_CHECK(std::ranges::find(args, *value) != args.end());
    }
  }
  for (const std::string& word : cli::positional(args)) {
    FUZZ_CHECK(std::ranges::find(args, word) != args.end());
  }
  for (const std::string& word : args) {
    if (auto n = cli::parse_number(word)) {
      // The bool serves as an offset: "+12" is checked from index 1, "12" from 0.
      FUZZ_CHECK(!word.empty() && std::ranges::all_of(word.substr(word[0] == '+'), [](char c) { return c >= '0' && c <= '9'; }));
    }
    std::string q = cli::quoted(word);
    // The size is checked because a lone quote would be both front and back.
    FUZZ_CHECK(q.size() >= 2 && q.front() == '"' && q.back() == '"');
  }
  return 0;
}
