/*
 * Checks what peek() suggests for a file or folder before it is imported: format, title,
 * abbreviation, features, name and size. The fixture's tests write tiny sources into a temporary
 * directory and peek at them there. One test also runs the real import on the same files, so that
 * suggestion and result cannot drift apart. slug(), which the import's ids must agree with, is
 * tested on its own.
 */
#include "core/import/peek.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tolvane::import {
namespace {

namespace fs = std::filesystem;

TEST(ImportSlug, Cases) {
  struct Case {
    std::string_view text, want;
  };
  // Only ASCII letters and digits are kept, in small letters, and the result is cut to 16
  // characters. "Reina-Valera 1909 édition" loses the é and ends after the d: 11 letters, 4 digits
  // and 1 letter. When nothing is left, as with Greek or empty text, the slug is "imported".
  const Case cases[] = {
      {"King James Version (1769)", "kingjamesversion"},
      {"KJV", "kjv"},
      {"KJV 1769", "kjv1769"},
      {"\u039A\u03B1\u03B9\u03BD\u03AE \u0394\u03B9\u03B1\u03B8\u03AE\u03BA\u03B7", "imported"},
      {"", "imported"},
      {"Reina-Valera 1909 édition", "reinavalera1909d"},
  };
  for (const Case& c : cases) EXPECT_EQ(slug(c.text), c.want) << c.text;
}

class ImportPeek : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // The process id and a random number keep test runs that share the temporary directory apart.
    dir_ = fs::temp_directory_path() / fmt::format("tolvane-peek-{}-{}", ::getpid(), rd());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    // The overload with an error code reports a failed removal through ec instead of throwing out
    // of the teardown.
    fs::remove_all(dir_, ec);
  }
  // Creates the parent folders first, so rel may name a nested path such as m/mods.d/kjv.conf.
  fs::path write(const fs::path& rel, std::string_view data) {
    fs::path p = dir_ / rel;
    fs::create_directories(p.parent_path());
    // Binary mode keeps the byte count exact for the size checks. The stream is a temporary, so it
    // is flushed and closed at the end of this statement, before the path is handed to peek().
    std::ofstream(p, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    return p;
  }
  fs::path dir_;
};

TEST_F(ImportPeek, Suggestions) {
  struct Case {
    fs::path path;
    Format format;
    std::string_view title, abbrev;
    std::vector<std::string> features;
  };
  // Has no title, so the title must come from the file name and the abbreviation from its first
  // eight letters in capitals: worldenglishbible gives WORLDENG.
  const std::string usfm = "\\id GEN\n\\c 1\n\\v 1 In the beginning\n";
  // Building the table writes the files. A title without its end tag is not used, so open.xml
  // falls back to its file name. For SWORD the title falls back from Description to the module
  // name, and a missing Versification is reported as KJV. Even without a header, bad.conf is
  // accepted, because it lies in a mods.d folder.
  const Case cases[] = {
      {write("web.usfm", usfm), Format::Usfm, "web", "WEB", {}},
      {write("worldenglishbible.usfm", usfm), Format::Usfm, "worldenglishbible", "WORLDENG", {}},
      {write("holy.xml", "<osis><osisText><header><work><title type='x'>  The Holy Bible\n</title>"), Format::Osis,
       "The Holy Bible", "HOLY", {}},
      {write("open.xml", "<osis><header><title>No end"), Format::Osis, "open", "OPEN", {}},
      {write("z.xml", "<XMLBIBLE><INFORMATION><TITLE>Segond</TITLE>"), Format::Zefania, "Segond", "Z", {}},
      {write("m/mods.d/kjv.conf", "[KJV]\nModDrv=zText\nDescription=King James\\par Version\n"), Format::Sword,
       "King James Version", "KJV", {"zText", "KJV versification"}},
      {write("n/mods.d/web.conf", "[engWEB]\nAbbreviation=WEB\nModDrv=RawText4\nVersification=NRSVA\n"),
       Format::Sword, "engWEB", "WEB", {"rawText", "NRSVA versification"}},
      {write("o/mods.d/bad.conf", "no header"), Format::Sword, "bad", "BAD", {}},
  };
  for (const Case& c : cases) {
    auto p = peek(c.path);
    ASSERT_TRUE(p) << c.path << ": " << p.error().full();
    EXPECT_EQ(p->format, c.format) << c.path;
    EXPECT_EQ(p->title, c.title) << c.path;
    EXPECT_EQ(p->abbrev, c.abbrev) << c.path;
    EXPECT_EQ(p->features, c.features) << c.path;
    EXPECT_EQ(p->file_name, c.path.filename().string());
    EXPECT_EQ(p->size, fs::file_size(c.path)) << c.path;
  }
}

// The sheet prefills what the peek suggests; the command line takes the
// import's defaults. Both give a file the same name, abbreviation and id.
TEST_F(ImportPeek, SuggestsWhatTheImportTakes) {
  // The sources differ in what they say about themselves: title and abbreviation, neither, title
  // and identifier, and a USFM file with only a book id.
  const fs::path files[] = {
      write("kjv-osis.xml",
            "<osis><osisText><header><work osisWork='KJV'><title>King James Version</title>"
            "<abbreviation>KJV1769</abbreviation></work></header><div type='book' osisID='Gen'>"
            "<chapter osisID='Gen.1'><verse osisID='Gen.1.1'>In the beginning</verse></chapter></div></osisText></osis>"),
      write("untitled-osis.xml",
            "<osis><osisText><header><work osisWork='x'/></header><div type='book' osisID='Gen'>"
            "<chapter osisID='Gen.1'><verse osisID='Gen.1.1'>In the beginning</verse></chapter></div></osisText></osis>"),
      write("segond.xml",
            "<XMLBIBLE><INFORMATION><title>Louis Segond</title><identifier>LSG</identifier></INFORMATION>"
            "<BIBLEBOOK bnumber='1'><CHAPTER cnumber='1'><VERS vnumber='1'>Au commencement</VERS></CHAPTER>"
            "</BIBLEBOOK></XMLBIBLE>"),
      write("engkjv.usfm", "\\id GEN\n\\c 1\n\\v 1 In the beginning\n"),
  };
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.filename().string());
    auto p = peek(path);
    ASSERT_TRUE(p) << p.error().full();
    // Empty options make the import use its own defaults, which are the values the peek has to
    // foresee.
    auto imported = import_path(path, {});
    ASSERT_TRUE(imported) << imported.error().full();
    const model::TranslationMeta& meta = imported->translation.meta;
    EXPECT_EQ(p->title, meta.name);
    EXPECT_EQ(p->abbrev, meta.abbrev);
    EXPECT_EQ(slug(p->abbrev), meta.id);
  }
  // The loop would also pass if both sides were wrong in the same way, so a few values are pinned
  // here.
  EXPECT_EQ(peek(files[0])->abbrev, "KJV1769");
  EXPECT_EQ(peek(files[0])->title, "King James Version");
  EXPECT_EQ(peek(files[1])->abbrev, "UNTITLED");
  EXPECT_EQ(peek(files[2])->abbrev, "LSG");
}

TEST_F(ImportPeek, FolderSizeAndFailures) {
  write("bible/GEN.usfm", "\\id GEN\n");
  write("bible/sub/EXO.usfm", "\\id EXO\n\\c 1");
  auto p = peek(dir_ / "bible");
  ASSERT_TRUE(p) << p.error().full();
  // 8 bytes from GEN.usfm and 12 from sub/EXO.usfm: the size of a folder includes its subfolders.
  EXPECT_EQ(p->size, 8u + 12u);
  EXPECT_EQ(p->file_name, "bible");

  auto unknown = peek(write("notes.txt", "hello"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "unrecognized format: expected USFM, OSIS XML, Zefania XML or a SWORD module");
  // The header is valid here; only the folder is wrong.
  auto stray = peek(write("stray/x.conf", "[X]"));
  ASSERT_FALSE(stray);
  EXPECT_EQ(stray.error().message(), "a SWORD .conf must live in a mods.d folder");
}

}  // namespace
}  // namespace tolvane::import
