#include "core/search/kept.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/scripture/bundled.h"
#include "core/scripture/format.h"
#include "core/search/query.h"

namespace tolvane::search {
namespace {

namespace fs = std::filesystem;

// Queries of every kind: words, phrases, prefixes, exclusions, scopes.
struct QueryCase {
  const char* query;
  bool whole_words;
  Scope scope;
};
const QueryCase QUERIES[] = {
    {"living water", false, Scope::all()},
    {"\"the lord\"", false, Scope::all()},
    {"love", true, Scope::new_testament()},
    {"faith -works", false, Scope::all()},
    {"begat", false, Scope::old_testament()},
    {"sh", false, Scope::all()},
    {"zzzqqq", false, Scope::all()},
};

std::vector<std::vector<std::uint32_t>> results(const model::Translation& t) {
  std::vector<std::vector<std::uint32_t>> out;
  for (const QueryCase& q : QUERIES) out.push_back(run(t, q.query, q.scope, q.whole_words).verses);
  return out;
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void put64(std::string& b, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

// The checksum made right again after a change.
void reseal(std::string& b) {
  put64(b, 24, content_hash(std::span(reinterpret_cast<const std::uint8_t*>(b.data()) + 40, b.size() - 40)));
}

class KeptIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / fmt::format("tolvane-kept-{}-{}", ::getpid(), rd());
    fs::create_directories(dir_);
    auto bytes = bundled::translation_bytes("web");
    ASSERT_TRUE(bytes.has_value());
    bytes_ = *bytes;
    hash_ = content_hash(bytes_);
    fresh_ = decode();
    fresh_results_ = results(*fresh_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::unique_ptr<model::Translation> decode() const {
    auto t = format::decode(bytes_);
    EXPECT_TRUE(t.has_value());
    return std::make_unique<model::Translation>(std::move(*t));
  }

  // The translation as a new run of the program reads it: decoded again and
  // marked, as the library marks it.
  std::unique_ptr<model::Translation> web() const {
    std::unique_ptr<model::Translation> t = decode();
    keep_index(*t, dir_ / "cache", hash_);
    return t;
  }

  // The one kept file of "web".
  fs::path kept_file() const {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir_ / "cache")) {
      if (e.path().filename().string().starts_with("search-web-")) found.push_back(e.path());
    }
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? fs::path() : found.front();
  }

  std::string expected_file() const {
    return kept_bytes(fresh_->search_index().text(), fresh_->search_index().offsets(), hash_);
  }

  fs::path dir_;
  std::span<const std::uint8_t> bytes_;
  std::uint64_t hash_ = 0;
  std::unique_ptr<model::Translation> fresh_;
  std::vector<std::vector<std::uint32_t>> fresh_results_;
};

TEST_F(KeptIndexTest, AKeptIndexSearchesLikeAFreshBuild) {
  EXPECT_EQ(results(*web()), fresh_results_);
  const fs::path file = kept_file();
  EXPECT_EQ(read(file), expected_file());
  EXPECT_EQ(file.filename(), kept_file_name("web", hash_));
  // Read back from the file, the same results.
  EXPECT_EQ(results(*web()), fresh_results_);

  // The next run reads the file: a word changed in it (checksum made right)
  // is found, which a build from the text would not find.
  std::string bytes = read(file);
  const std::size_t at = bytes.find(" living ");
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, 8, " livinh ");
  reseal(bytes);
  write(file, bytes);
  EXPECT_FALSE(run(*web(), "livinh", Scope::all(), false).verses.empty());
  // An unmarked translation never looks at the file.
  EXPECT_TRUE(run(*decode(), "livinh", Scope::all(), false).verses.empty());

  // A damaged file is rebuilt, and only the file of the current content
  // stays.
  write(dir_ / "cache" / kept_file_name("web", hash_ ^ 1), bytes);
  write(file, "");
  EXPECT_EQ(results(*web()), fresh_results_);
  EXPECT_EQ(read(kept_file()), expected_file());
}

TEST_F(KeptIndexTest, AMissingStaleOrDamagedFileIsRebuilt) {
  (void)results(*web());
  const fs::path file = kept_file();
  const std::string good = read(file);
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
  };
  const Case cases[] = {
      {"missing", {}},
      {"empty", [](std::string& b) { b.clear(); }},
      {"cut", [](std::string& b) { b.resize(b.size() - 1); }},
      {"a byte of the text changed", [](std::string& b) { b[b.size() - 100] ^= 0x20; }},
      {"another version", [](std::string& b) { b[8] = 2, reseal(b); }},
      {"another content's hash", [](std::string& b) { b[16] ^= 1; }},
      {"another verse count", [](std::string& b) { b[12] ^= 1; }},
      {"offsets out of order", [](std::string& b) { std::swap(b[44], b[48]), std::swap(b[45], b[49]), reseal(b); }},
      {"a segment without its spaces", [](std::string& b) { b[b.size() - 1] = 'x', reseal(b); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = good;
    if (c.damage) {
      c.damage(bytes);
      write(file, bytes);
    } else {
      fs::remove(file);
    }
    EXPECT_EQ(results(*web()), fresh_results_);
    EXPECT_EQ(read(file), good);  // written again
  }
}

TEST(KeptIndexFile, ReadChecksWhatTheSearchReliesOn) {
  const std::vector<std::uint32_t> offsets{0, 3, 4, 9};
  const std::string text = " a   bcd ";
  const std::string bytes = kept_bytes(text, offsets, 7);
  const auto span = std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  auto parts = read_kept(span, 7, 3);
  ASSERT_TRUE(parts.has_value()) << parts.error().full();
  EXPECT_EQ(parts->text, text);
  EXPECT_EQ(parts->offsets, offsets);
  EXPECT_EQ(read_kept(span, 8, 3).error().full(), "search index file: made for other content");
  EXPECT_EQ(read_kept(span, 7, 2).error().full(), "search index file: made for other content");
  EXPECT_EQ(read_kept(span.first(39), 7, 3).error().full(), "search index file: truncated");
  // Offsets past the text before the last one, with a right checksum.
  const std::string past = kept_bytes(text, std::vector<std::uint32_t>{0, 20, 4, 9}, 7);
  EXPECT_EQ(read_kept(std::span(reinterpret_cast<const std::uint8_t*>(past.data()), past.size()), 7, 3)
                .error()
                .full(),
            "search index file: corrupt offsets");
  EXPECT_EQ(kept_file_name("../We b", 0xAB), "search-eb-00000000000000ab.idx");
}

// The hash names kept files and checks them, so it comes out the same on
// every machine: these are the table's values, which the processor's
// CRC-32C instruction must give too. Lengths around the four parts' words.
TEST(ContentHash, IsTheSameWithOrWithoutTheInstruction) {
  const struct {
    std::size_t size;
    std::uint64_t hash;
  } cases[] = {
      {0, 0xd9d36e6bd4a266c0},  {1, 0x13951b45996bbcac},  {7, 0x2d44b66926e858fd},
      {31, 0x2b1a61afa51b47a5}, {32, 0x993db207f9441b36}, {33, 0xb082afc9f1629922},
      {100, 0x997692344c4c9d89}, {4099, 0x7f741400461d0e42},
  };
  for (const auto& k : cases) {
    std::string text(k.size, '\0');
    for (std::size_t i = 0; i < k.size; ++i) text[i] = static_cast<char>('a' + (i * 7) % 26);
    EXPECT_EQ(content_hash(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())), k.hash)
        << k.size;
  }
}

}  // namespace
}  // namespace tolvane::search
