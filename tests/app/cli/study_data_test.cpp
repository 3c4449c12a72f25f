/*
 * Runs the export and import-notes commands inside the test process and checks their output, their
 * errors and the files they leave. Each test gets its own temporary data folder; where study data
 * is needed, a test fills the store first, then passes arguments to the command dispatcher with
 * string streams in place of the terminal. The round trip exports to a file, imports that into a
 * second folder and reads the result back through the store.
 */
#include "app/cli/study_data.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "core/study/store.h"

namespace tolvane::cli {
namespace {

namespace fs = std::filesystem;

using Args = std::vector<std::string>;

// Book numbers start at 0, so 42 is John, the 43rd book.
constexpr books::VerseRef JHN_3_16{books::BookId(42), 3, 16};

class StudyDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // The process id and a random number keep tests running at the same time out of each other's
    // folder.
    dir_ = fs::temp_directory_path() / fmt::format("tolvane-cli-study-{}-{}", ::getpid(), rd());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A highlight, a note and a bookmark on John 3:16 in the data folder's store.
  void fill(const fs::path& data) {
    // The store is local, so it is closed again before a command opens the same file.
    auto store = study::StudyStore::open(data / "study.sqlite");
    ASSERT_TRUE(store) << store.error().full();
    ASSERT_TRUE(store->set_highlight(JHN_3_16, records::HighlightColor::Green));
    ASSERT_TRUE(store->set_note(JHN_3_16, "so loved"));
    ASSERT_TRUE(store->set_bookmark(JHN_3_16, "love"));
  }

  // An empty optional means the arguments named no command; the inner result says how the command
  // ended. Clearing both streams first lets a test read the output of its latest run alone.
  std::optional<Result<void>> run(const Args& args, const fs::path& data) {
    out_.str("");
    err_.str("");
    return cli::run(args, data, Output{out_, err_});
  }
  std::string ok(const Args& args) { return ok_in(args, dir_); }
  std::string ok_in(const Args& args, const fs::path& data) {
    auto r = run(args, data);
    EXPECT_TRUE(r.has_value());
    if (r && !*r) ADD_FAILURE() << args.front() << ": " << r->error().full();
    return out_.str();
  }
  std::string error(const Args& args) {
    auto r = run(args, dir_);
    EXPECT_TRUE(r && !*r);
    // An empty text for a run that did not fail makes the caller's comparison fail too.
    return r && !*r ? r->error().full() : std::string();
  }

  std::string verse_text(std::string_view id) {
    // Reads the verse from the translation itself, so the tests hold no copy of its wording.
    auto t = library(dir_).load(id);
    EXPECT_TRUE(t);
    auto view = (*t)->find(JHN_3_16);
    EXPECT_TRUE(view);
    return view->plain_text();
  }

  fs::path dir_;
  std::ostringstream out_;
  std::ostringstream err_;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(StudyDataTest, UsageErrors) {
  EXPECT_EQ(error({"export"}), "usage: tolvane export --markdown|--json [-o file]");
  EXPECT_EQ(error({"export", "-o", "x.json"}), "usage: tolvane export --markdown|--json [-o file]");
  EXPECT_EQ(error({"import-notes"}), "usage: tolvane import-notes <export.json>");
  // The word after "-o" is its value, not the file.
  EXPECT_EQ(error({"import-notes", "-o", "f"}), "usage: tolvane import-notes <export.json>");
  const auto missing = (dir_ / "missing.json").string();
  EXPECT_EQ(error({"import-notes", missing}), missing + ": No such file or directory");
}

TEST_F(StudyDataTest, ExportPrintsTheDocumentAsItIs) {
  fill(dir_);
  // Given both formats, the command writes JSON, although --markdown comes first.
  const std::string json = ok({"export", "--markdown", "--json"});
  EXPECT_TRUE(json.starts_with("{\n  \"app\": \"tolvane\",\n  \"format\": 1,\n")) << json;
  EXPECT_TRUE(json.ends_with("\n  ]\n}")) << json;
  EXPECT_NE(json.find("\"translation\": \"KJV\""), std::string::npos);
  EXPECT_NE(json.find("\"text\": " + fmt::format("\"{}\"", verse_text("kjv"))), std::string::npos);
  EXPECT_EQ(json.find("\"history\""), std::string::npos);
  EXPECT_EQ(err_.str(), "");

  const std::string md = ok({"export", "--markdown", "-t", "web"});
  EXPECT_TRUE(md.starts_with("# Bible study notes\n\nExported from tolvane on ")) << md;
  EXPECT_NE(md.find(" \u00b7 verse text: WEB\n"), std::string::npos) << md;
  EXPECT_NE(md.find("### John 3:16\n\n> " + verse_text("web") + "\n\nso loved\n\n"), std::string::npos) << md;
  EXPECT_NE(md.find("- **John 3:16** \u2014 love\n"), std::string::npos) << md;
}

TEST_F(StudyDataTest, ExportToAFileAndImportItElsewhere) {
  fill(dir_);
  const fs::path file = dir_ / "backup.json";
  // The temporary stream closes at the end of the statement, so the old contents are on disk
  // before the export runs.
  std::ofstream(file) << "older, longer contents that the export replaces entirely";
  EXPECT_EQ(ok({"export", "--json", "-o", file.string()}), "");
  const std::string written = slurp(file);
  EXPECT_TRUE(written.starts_with("{\n") && written.ends_with("}")) << written;

  const fs::path other = dir_ / "other";
  // The second folder does not exist yet; the import has to create it along with its store.
  EXPECT_EQ(ok_in({"import-notes", file.string()}, other), "Imported 1 highlights, 1 notes and 1 bookmarks\n");
  auto store = study::StudyStore::open(other / "study.sqlite");
  ASSERT_TRUE(store);
  EXPECT_EQ(store->highlight(JHN_3_16), records::HighlightColor::Green);
  ASSERT_NE(store->note(JHN_3_16), nullptr);
  EXPECT_EQ(store->note(JHN_3_16)->text, "so loved");
  EXPECT_EQ(store->bookmark(JHN_3_16)->label, "love");
}

TEST_F(StudyDataTest, FailuresNameThePath) {
  const auto target = (dir_ / "no-such-folder" / "out.json").string();
  EXPECT_EQ(error({"export", "--json", "-o", target}), target + ": No such file or directory");
  EXPECT_EQ(out_.str(), "");

  const fs::path bad = dir_ / "bad.json";
  std::ofstream(bad) << "{\"app\": \"tolvane\"}";
  EXPECT_TRUE(error({"import-notes", bad.string()}).starts_with("not a tolvane export: missing field `format`"));
  // Opening the file again empties it. The byte 0xff never occurs in UTF-8, so the error is about
  // the encoding and not about JSON.
  std::ofstream(bad) << "\xff\xfe";
  EXPECT_EQ(error({"import-notes", bad.string()}), bad.string() + ": stream did not contain valid UTF-8");
  EXPECT_EQ(error({"import-notes", dir_.string()}), dir_.string() + ": Is a directory");
  EXPECT_EQ(out_.str(), "");
}

}  // namespace
}  // namespace tolvane::cli
