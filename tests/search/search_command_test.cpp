/*
 * Runs the search command in-process and checks the lines it prints. Each test gets its own
 * temporary directory, which is handed to cli::run and in which the command keeps its cache. The
 * search helper captures the output and returns its lines: the summary first, then one line per
 * hit. Times in the summary vary, so they are checked for shape or cut off before outputs are
 * compared.
 */
#include <unistd.h>

#include <filesystem>
#include <cctype>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "app/cli/cli.h"

namespace tolvane::cli {
namespace {

namespace fs = std::filesystem;

// A final newline does not produce an extra empty line, so the size is the summary plus the hits.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// "{count} verses in {:.3} ms ({abbrev}; index built in {:.1} ms)".
bool summary_matches(std::string_view line, std::string_view count, std::string_view abbrev) {
  // Each successful step removes what it matched from the front of line, a by-value view, so the
  // caller's text stays untouched.
  auto take = [&line](std::string_view word) {
    if (!line.starts_with(word)) return false;
    line.remove_prefix(word.size());
    return true;
  };
  auto decimals = [&line](std::size_t places) {
    std::size_t i = 0;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
    // The length is checked before line[i] is read, which keeps the index in bounds. For "0.123
    // ms" with three places, i is 1 and five characters are needed.
    if (i == 0 || i + 1 + places > line.size() || line[i] != '.') return false;
    for (std::size_t k = i + 1; k <= i + places; ++k) {
      if (!std::isdigit(static_cast<unsigned char>(line[k]))) return false;
    }
    line.remove_prefix(i + 1 + places);
    return true;
  };
  // The steps must stay in the order of the printed text, since each continues where the last one
  // stopped. The final empty check rejects trailing characters.
  return take(count) && take(" verses in ") && decimals(3) && take(" ms (") && take(abbrev) &&
         take("; index built in ") && decimals(1) && take(" ms)") && line.empty();
}

class SearchCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // The process id and a random number keep test runs at the same time out of each other's
    // caches.
    dir_ = fs::temp_directory_path() / fmt::format("tolvane-search-{}-{}", ::getpid(), rd());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The output lines of a search that must succeed.
  std::vector<std::string> search(std::vector<std::string> args) {
    args.insert(args.begin(), "search");
    std::ostringstream out;
    std::ostringstream err;
    auto r = cli::run(args, dir_, Output{out, err});
    EXPECT_TRUE(r.has_value());
    // The result has two layers: the outer one must hold a value, and the inner one carries the
    // command's error.
    if (r && !*r) ADD_FAILURE() << r->error().full();
    return lines(out.str());
  }
  // The number in the summary line.
  static std::size_t count(const std::vector<std::string>& out) { return std::stoul(out.at(0)); }

  fs::path dir_;
};

TEST_F(SearchCommandTest, SummaryAndHitLines) {
  // The quoted phrase arrives as two arguments, as a shell might split it, and must still be
  // searched as one phrase.
  const std::vector<std::string> out = search({"\"Jesus", "wept\""});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(summary_matches(out[0], "1", "KJV")) << out[0];
  EXPECT_EQ(out[1], "John 11:35             Jesus wept.");

  const std::vector<std::string> psalm = search({"\"my shepherd; I shall not\""});
  ASSERT_EQ(psalm.size(), 2u);
  EXPECT_EQ(psalm[1], "Psalm 23:1             The LORD is my shepherd; I shall not want.");
}

TEST_F(SearchCommandTest, Limit) {
  // Sizes include the summary line, so limit 0 gives 1 and the default of 20 hits gives 21. An
  // unreadable limit falls back to that default, and "+3" is read as 3. The count in the summary
  // is not cut by the limit.
  EXPECT_EQ(search({"love", "--limit", "0"}).size(), 1u);
  EXPECT_EQ(search({"love", "--limit", "x"}).size(), 21u);
  EXPECT_EQ(search({"love"}).size(), 21u);
  EXPECT_EQ(search({"love", "--limit", "+3"}).size(), 4u);
  EXPECT_GT(count(search({"love", "--limit", "0"})), 20u);
}

TEST_F(SearchCommandTest, ScopeAndWholeWords) {
  const std::size_t all = count(search({"love", "--limit", "0"}));
  const std::size_t ot = count(search({"love", "--scope", "ot", "--limit", "0"}));
  const std::size_t nt = count(search({"love", "--scope", "nt", "--limit", "0"}));
  EXPECT_EQ(ot + nt, all);
  EXPECT_EQ(count(search({"love", "--scope", "all", "--limit", "0"})), all);
  EXPECT_LT(count(search({"love", "--whole-words", "--limit", "0"})), all);

  const std::vector<std::string> gen = search({"love", "--scope", "gen", "--limit", "1000"});
  // Without a hit the loop below would check nothing and still pass.
  ASSERT_GT(gen.size(), 1u);
  for (std::size_t i = 1; i < gen.size(); ++i) EXPECT_TRUE(gen[i].starts_with("Genesis ")) << gen[i];

  std::ostringstream out;
  std::ostringstream err;
  // Calls cli::run directly because the search helper reports a command error as a test failure,
  // and here the error is expected.
  auto r = cli::run(std::vector<std::string>{"search", "love", "--scope", "foo"}, dir_, Output{out, err});
  ASSERT_TRUE(r && !*r);
  EXPECT_EQ(r->error().full(), "unknown book");
}

// The first search builds and keeps the index and reads the whole
// translation; later ones read the kept index and only the hits' chapters.
// Both print the same, and a damaged kept file only costs a rebuild.
TEST_F(SearchCommandTest, AKeptIndexPrintsWhatTheFirstSearchPrinted) {
  // The queries share one directory, so a later query on the same translation can start from the
  // index file an earlier one left behind.
  const std::vector<std::vector<std::string>> queries = {
      {"living", "water", "-t", "web"},
      {"love", "--scope", "nt", "--limit", "40"},
      {"\"the lord\"", "--scope", "ps", "--limit", "7"},
      {"faith", "-works", "--whole-words"},
      {"zzzqqq"},
  };
  // The hit lines, and the summary without its times.
  auto printed = [&](const std::vector<std::string>& args) {
    std::vector<std::string> out = search(args);
    // Cuts at the first " in ", leaving for example "1 verses".
    if (!out.empty()) out[0] = out[0].substr(0, out[0].find(" in "));
    return out;
  };
  for (const std::vector<std::string>& q : queries) {
    SCOPED_TRACE(q.front());
    const std::vector<std::string> first = printed(q);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(fs::is_empty(dir_ / "cache"));
    EXPECT_EQ(printed(q), first);
    // Cutting the kept files to 100 bytes damages them. The next search has to rebuild the index,
    // and the one after it runs with whatever that rebuild kept.
    for (const auto& e : fs::directory_iterator(dir_ / "cache")) fs::resize_file(e.path(), 100);
    EXPECT_EQ(printed(q), first);
    EXPECT_EQ(printed(q), first);
  }
}

}  // namespace
}  // namespace tolvane::cli
