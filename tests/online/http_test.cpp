/*
 * Checks a daily request budget kept in a small text file, the turning of an HTTP reply into a
 * body or a one-line error, random ids, and base URLs taken from the environment. No request is
 * sent: replies are built by hand and passed to read_response. The budget tests use real files,
 * and where the day matters they set a FakeClock to a day number times 86,400, so a new day is one
 * call. The fork test leaves the clock out, as its two processes only have to share a file.
 */
#include "core/online/http.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "tests/online/support.h"

namespace tolvane::online {
namespace {

namespace fs = std::filesystem;

// The random part of the name keeps tests that run side by side out of each other's files. The
// destructor removes whatever the test left, lock files included, also when an ASSERT returns
// early.
struct TempDir {
  fs::path path = fs::temp_directory_path() / ("online-http-" + random_id());
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(DailyBudget, CountsInTheFileAndStartsOverEachDay) {
  TempDir dir;
  const fs::path file = dir.path / "nlt-requests";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // budget reads it. The first number is the day since 1970 and the second that day's count: one
  // request is left of 500.
  std::ofstream(file) << "20320 499";
  auto clock = std::make_shared<test::FakeClock>();
  clock->set_unix(20'320LL * 86'400 + 100);
  DailyBudget budget(file, clock);
  ASSERT_TRUE(budget.spend(500, "NLT API"));
  EXPECT_EQ(slurp(file), "20320 500");
  // The count stands at the limit, so this is refused and the file keeps 500 rather than 501.
  auto over = budget.spend(500, "NLT API");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().full(), "NLT API: the daily limit of 500 requests is used up; it resets at midnight UTC");
  EXPECT_EQ(slurp(file), "20320 500");
  // The first second of day 20,321. The stored day no longer matches, so the count restarts and
  // this request makes it 1.
  clock->set_unix(20'321LL * 86'400);
  ASSERT_TRUE(budget.spend(500, "NLT API"));
  EXPECT_EQ(slurp(file), "20321 1");
  EXPECT_TRUE(fs::exists(dir.path / "nlt-requests.lock"));
}

TEST(DailyBudget, MalformedFilesCountAsNoneSpent) {
  for (const char* text : {"20320", "20320 x", "20320 1 2", "", "20320 -1", "++20320 3"}) {
    TempDir dir;
    const fs::path file = dir.path / "nlt-requests";
    std::ofstream(file) << text;
    EXPECT_FALSE(read_budget_file(file)) << text;
    auto clock = std::make_shared<test::FakeClock>();
    clock->set_unix(20'320LL * 86'400);
    DailyBudget budget(file, clock);
    // With a limit of 1 this passes only if the bad text counts as zero; reading "20320 1 2" as
    // one spent would refuse it.
    ASSERT_TRUE(budget.spend(1, "NLT API")) << text;
  }
  TempDir dir;
  // The reader does allow leading blanks, a single plus before a number and a closing newline.
  std::ofstream(dir.path / "f") << " +20320 +7\n";
  EXPECT_EQ(read_budget_file(dir.path / "f"), (std::pair<std::int64_t, std::uint32_t>{20320, 7}));
  // A folder in the file's place is no count either, not a thrown error.
  fs::create_directories(dir.path / "folder");
  EXPECT_FALSE(read_budget_file(dir.path / "folder"));
}

// Two processes spend 40 each from one file. If reading and writing back were not one locked step,
// both could read the same count, one request would be lost and the total would fall below 80.
TEST(DailyBudget, ProcessesShareOneCount) {
  TempDir dir;
  const fs::path file = dir.path / "nlt-requests";
  constexpr int EACH = 40;
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      DailyBudget budget(file);
      int ok = 0;
      for (int i = 0; i < EACH; ++i) ok += budget.spend(1000, "NLT API").has_value();
      // _Exit skips destructors and exit handlers, so a child neither deletes the parent's TempDir
      // nor carries on with the test run. Its exit code is its whole report.
      std::_Exit(ok == EACH ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto read = read_budget_file(file);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->second, 2u * EACH);
}

TEST(DailyBudget, AnUnsavableCountIsNotSpent) {
  TempDir dir;
  // The parent folder is never created, so the count can't be written. The spend has to fail then,
  // or requests would go out uncounted.
  const fs::path file = dir.path / "missing-folder" / "nlt-requests";
  DailyBudget budget(file);
  auto r = budget.spend(5, "NLT API");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), fmt::format("NLT API: couldn't save today's request count to {}", file.string()));
}

TEST(ReadResponse, StatusesBecomeTexts) {
  struct Case {
    long status;
    std::string body;
    std::string out;  // the body, or the error's full text
    bool ok;
  };
  // 306 characters of markup without a title, so the error shows the status alone. The plain
  // 300-character body in the cases is quoted, cut to 200.
  const std::string long_body = "<html>" + std::string(300, 'x');
  const Case cases[] = {
      {200, "fine", "fine", true},
      {204, "", "", true},
      {401, "", "S: the API key was rejected (HTTP 401)", false},
      {403, "", "S: the API key was rejected (HTTP 403)", false},
      {404, "", "S: not found (HTTP 404)", false},
      {429, "", "S: rate limit reached; try again later (HTTP 429)", false},
      {500, long_body, "S: HTTP 500", false},
      {500, std::string(300, 'y'), "S: HTTP 500: " + std::string(200, 'y'), false},
      // What a person sees is one line: a web page's title, escapes and
      // controls gone, white space made single blanks.
      {502, "<!DOCTYPE html>\n<HTML><head><TITLE>502 Bad\n Gateway</TITLE></head><body><h1>x</h1></body></HTML>",
       "S: HTTP 502: 502 Bad Gateway", false},
      {503, "\x1b[31mservice\x1b[0m\r\n\tdown\x1b]0;title\x07 now\x1b]8;;x\x1b\\!\xc2\x85ok\x7f", "S: HTTP 503: service down now! ok",
       false},
      {500, "\n \x01 \n", "S: HTTP 500", false},
  };
  for (const Case& c : cases) {
    http::Response r;
    r.status = c.status;
    r.body = c.body;
    auto out = read_response(r, "S");
    EXPECT_EQ(out.has_value(), c.ok) << c.status;
    EXPECT_EQ(out ? *out : out.error().full(), c.out) << c.status;
  }
  auto transport = read_response(std::unexpected(Error("Connection refused")), "S");
  EXPECT_EQ(transport.error().full(), "S: network error: Connection refused");
  // A reply over the cap gives the same error for a good and a bad status, so the size is what
  // gets reported.
  for (long status : {200L, 500L}) {
    http::Response big;
    big.status = status;
    big.over_cap = true;
    EXPECT_EQ(read_response(big, "S").error().full(), "S: the reply is larger than 10 MiB") << status;
  }
}

TEST(RandomId, HexDigitsThatDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    std::string id = random_id();
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    // The set drops duplicates, so eight entries at the end mean eight different ids.
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 8u);
}

TEST(BaseUrl, TheEnvironmentReplacesTheOrigin) {
  struct Case {
    const char* env;  // nullptr: unset
    const char* def;
    const char* out;
  };
  const Case cases[] = {
      {nullptr, "https://api.example.org/v1/", "https://api.example.org/v1"},
      {"  ", "https://api.example.org/v1", "https://api.example.org/v1"},
      {"http://127.0.0.1:5000/", "https://api.example.org/v1", "http://127.0.0.1:5000/v1"},
      {"http://127.0.0.1:5000/ignored", "https://api.example.org/api/", "http://127.0.0.1:5000/api"},
      {"http://127.0.0.1:5000", "https://api.example.org", "http://127.0.0.1:5000"},
  };
  for (const Case& c : cases) {
    if (c.env) {
      ::setenv("TOLVANE_TEST_BASE_URL", c.env, 1);
    } else {
      ::unsetenv("TOLVANE_TEST_BASE_URL");
    }
    EXPECT_EQ(base_url("TOLVANE_TEST_BASE_URL", c.def), c.out) << (c.env ? c.env : "unset");
  }
  ::unsetenv("TOLVANE_TEST_BASE_URL");
}

}  // namespace
}  // namespace tolvane::online
