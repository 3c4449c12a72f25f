/*
 * Checks how a saved transcript.json is read back. read accepts a layout with camelCase keys and
 * an earlier one with snake_case keys, and gives nothing for a file that fits neither.
 * Transcript::from_json refuses the snake_case layout and reports where parsing stopped. The
 * readable cases must all equal the one value that sermon builds.
 */
#include "core/recording/transcript.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <fmt/format.h>

namespace tolvane::transcribe {
namespace {

namespace fs = std::filesystem;

class TempFolder {
 public:
  TempFolder() {
    // The process id and the counter keep folders apart between processes and within one. A
    // process may get the id of an earlier one, so a leftover folder is removed first.
    static std::atomic<int> counter{0};
    path_ = fs::temp_directory_path() / fmt::format("tolvane-transcript-{}-{}", ::getpid(), counter++);
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
  }
  // A copy would remove the folder while the other object still uses it.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The transcript every readable case below holds.
records::Transcript sermon() {
  return records::Transcript{.duration_ms = 90'000,
                    .language = {},
                    .segments = {{.start_ms = 0, .end_ms = 4'000, .speaker = {}, .text = "Turn to Romans 8."},
                                 {.start_ms = 4'000, .end_ms = 9'500, .speaker = "A", .text = "Verse one."}}};
}

TEST(TranscribeRead, ReadsEitherLayoutAndNothingElse) {
  struct Case {
    std::string_view name;
    std::string text;
    bool reads;
  };
  // A layout must hold throughout: camelCase outside with snake_case segments is refused. A null
  // speaker, a missing one and a missing language all read as empty, and unknown keys are skipped.
  const Case cases[] = {
      {"current, speaker null, an extra key",
       R"({"segments":[{"startMs":0,"endMs":4000,"speaker":null,"text":"Turn to Romans 8."},
          {"startMs":4000,"endMs":9500,"speaker":"A","text":"Verse one.","words":[]}],
          "durationMs":90000,"model":"x"})",
       true},
      {"earlier",
       R"({"duration_ms":90000,"language":null,"segments":[
          {"start_ms":0,"end_ms":4000,"text":"Turn to Romans 8."},
          {"start_ms":4000,"end_ms":9500,"speaker":"A","text":"Verse one."}]})",
       true},
      {"current as arrays",
       R"([90000,null,[[0,4000,null,"Turn to Romans 8."],[4000,9500,"A","Verse one."]]])", true},
      {"white space after the value", sermon().to_json() + " \n\t", true},
      {"text after the value", sermon().to_json() + " {}", false},
      {"no durationMs", R"({"segments":[]})", false},
      {"layouts mixed", R"({"durationMs":1,"segments":[{"start_ms":0,"end_ms":1,"text":"x"}]})", false},
      {"key case differs", R"({"DurationMs":1,"segments":[]})", false},
      {"a fractional time", R"({"durationMs":1.5,"segments":[]})", false},
      {"a negative time", R"({"duration_ms":-1,"segments":[]})", false},
      {"a key twice", R"({"durationMs":1,"durationMs":2,"segments":[]})", false},
      {"garbled", R"({"durationMs":)", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    TempFolder tmp;
    std::ofstream(tmp.path() / "transcript.json", std::ios::binary) << c.text;
    auto got = read(tmp.path());
    if (c.reads) {
      ASSERT_TRUE(got) << c.name;
      EXPECT_EQ(*got, sermon()) << c.name;
    } else {
      EXPECT_FALSE(got) << c.name;
    }
  }
}

TEST(TranscribeRead, GivesNothingWithoutAFile) {
  TempFolder tmp;
  EXPECT_FALSE(read(tmp.path()));
  EXPECT_FALSE(read(tmp.path() / "missing"));
  fs::create_directories(tmp.path() / "transcript.json");  // not a file
  // Linux can open a directory for reading, so the failure may show only when its bytes are read.
  EXPECT_FALSE(read(tmp.path()));
}

TEST(TranscribeRead, TheTextReaderKeepsToTheCurrentLayout) {
  records::Transcript t = sermon();
  t.language = "en";
  const std::string text = t.to_json();
  EXPECT_EQ(records::Transcript::from_json(text), t);
  auto trailing = records::Transcript::from_json(text + "x");
  ASSERT_FALSE(trailing);
  // The JSON is a single line and columns count from 1, so the added x stands at size() + 1.
  EXPECT_EQ(trailing.error().full(), fmt::format("trailing characters at line 1 column {}", text.size() + 1));
  EXPECT_FALSE(records::Transcript::from_json(R"({"duration_ms":1,"segments":[]})"));
}

}  // namespace
}  // namespace tolvane::transcribe
