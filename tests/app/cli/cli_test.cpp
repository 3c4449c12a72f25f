/*
 * Drives the command line's functions inside the test process, with a temporary folder as the data
 * folder and string streams in place of the terminal. The fixture's run() hands its arguments to
 * cli::run, and ok() and error() build on it to turn the outcome into text to compare. The
 * argument helpers are tested by tables first, and then the commands that read, list, import and
 * remove translations. What a command stores in the folder is seen by the commands after it in the
 * same test, so the order of calls within a test matters.
 */
#include "app/cli/cli.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/paths.h"

#include "core/scripture/builder.h"
#include "core/scripture/format.h"

namespace tolvane::cli {
namespace {

namespace fs = std::filesystem;

using Args = std::vector<std::string>;

// A final newline adds no empty line: "a\nb\n" gives two entries, so the sizes checked below count
// printed lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Gives nullopt when the samples aren't on this machine, so that the test can skip. The error_code
// overload makes an unreadable path count as absent instead of throwing.
std::optional<fs::path> shared_data() {
  fs::path p = tolvane::test_support::shared_data();
  std::error_code ec;
  if (fs::is_directory(p / "import-samples", ec)) return p;
  return std::nullopt;
}

// Fills only the three fields the tests look at; the rest keep their defaults.
model::TranslationMeta meta(std::string id, std::string abbrev, std::string name) {
  model::TranslationMeta m;
  m.id = std::move(id);
  m.abbrev = std::move(abbrev);
  m.name = std::move(name);
  return m;
}

// Each test starts from an empty data folder, so only built-in translations exist until the test
// adds something.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / fmt::format("tolvane-cli-{}-{}", ::getpid(), rd());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs a command; its output lands in out_ and err_.
  std::optional<Result<void>> run(const Args& args) {
    // Cleared before each run, so out_ and err_ hold the last command's output only. Read them
    // before running another.
    out_.str("");
    err_.str("");
    // There are three outcomes: nullopt when the words name no command, a Result holding an error
    // when the command failed, and a Result without one when it worked. The cli:: is needed
    // because the fixture's own run hides the free function.
    return cli::run(args, dir_, Output{out_, err_});
  }
  // Runs a command that must succeed and returns its standard output.
  std::string ok(const Args& args) {
    // A failure is recorded but does not stop the test; the caller gets whatever was printed
    // before the error.
    auto r = run(args);
    EXPECT_TRUE(r.has_value());
    if (r && !*r) ADD_FAILURE() << args.front() << ": " << r->error().full();
    return out_.str();
  }
  // Gives an empty string when the command did not fail, so a comparison with the expected message
  // fails as well.
  std::string error(const Args& args) {
    auto r = run(args);
    EXPECT_TRUE(r && !*r);
    return r && !*r ? r->error().full() : std::string();
  }

  // Writes a small USFM file and returns its path.
  fs::path usfm(const std::string& name, const std::string& body) {
    fs::path p = dir_ / name;
    // The temporary stream closes at the end of the statement, so the file is fully written before
    // an import opens it.
    std::ofstream(p) << body;
    return p;
  }

  // Serves as the program's data folder and also holds the input files the tests write.
  fs::path dir_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(CliTest, WordsThatNameNoCommandStartTheWindow) {
  // Command names are matched by case, so "Read" and "READ" are not `read`. No arguments, an
  // unknown flag and an unknown word all give nullopt too.
  for (const Args& args : {Args{}, Args{"--foo"}, Args{"Read"}, Args{"open"}, Args{"READ", "jn"}}) {
    EXPECT_FALSE(run(args).has_value()) << (args.empty() ? "" : args.front());
  }
  EXPECT_TRUE(out_.str().empty());
}

TEST_F(CliTest, VersionAndHelp) {
  EXPECT_EQ(ok({"-V"}), "tolvane 0.4.2\n");
  EXPECT_EQ(ok({"--version", "extra"}), "tolvane 0.4.2\n");
  for (const char* word : {"help", "-h", "--help"}) {
    std::string help = ok({word});
    auto l = lines(help);
    // An assertion and not an expectation, because the lines below index up to l[12].
    ASSERT_EQ(l.size(), 13u) << word;
    EXPECT_EQ(l[0], "tolvane read *jn 3:16* [--translation web]");
    EXPECT_EQ(l[3], "tolvane import <file-or-folder> [--abbrev NASB] [--name \"\u2026\"]");
    EXPECT_EQ(l[9], "tolvane signin | signout [--force]    (Tolvane's account, for Ask and cloud transcripts)");
    EXPECT_EQ(l[12],
              "tolvane sermon <recording-id> [--title \"\u2026\"] [--preacher \"\u2026\"] [--from \"\u2026\"]   "
              "(shows or sets details)");
    EXPECT_TRUE(help.ends_with(")\n"));
  }
}

TEST(CliArgs, Flag) {
  // The first occurrence wins and its value is the next word, whatever that looks like: here
  // --translation yields "--limit", not "web". A flag in last place has no value and counts as
  // absent.
  const Args args{"--translation", "--limit", "x", "--translation", "web", "--last"};
  EXPECT_EQ(flag(args, "--translation"), "--limit");
  EXPECT_EQ(flag(args, "--last"), std::nullopt);
  EXPECT_EQ(flag(args, "--none"), std::nullopt);
  EXPECT_EQ(flag(Args{"a", "--translation"}, "--translation"), std::nullopt);
}

TEST(CliArgs, Positional) {
  struct Case {
    Args args;
    Args want;
  };
  // A flag that takes a value removes the next word too, so `-o f x` leaves only x, while a
  // stand-alone flag such as --json removes itself alone. An unknown flag such as -x is kept as an
  // ordinary word, and a value flag in last place just disappears.
  const Case cases[] = {
      {{"jn", "3:16", "--translation", "web"}, {"jn", "3:16"}},
      {{"--json", "x"}, {"x"}},
      {{"-o", "f", "x"}, {"x"}},
      {{"--markdown", "a", "--name", "b", "c"}, {"a", "c"}},
      // Short and stand-alone flags do not swallow or leak words.
      {{"ps", "23", "-t", "web"}, {"ps", "23"}},
      {{"--whole-words", "love"}, {"love"}},
      {{"--deep", "what", "is", "grace"}, {"what", "is", "grace"}},
      {{"--force", "--wait", "x"}, {"x"}},
      {{"-x", "y"}, {"-x", "y"}},
      {{"a", "--name"}, {"a"}},
  };
  for (const Case& c : cases) EXPECT_EQ(positional(c.args), c.want) << c.args.front();
}

TEST_F(CliTest, TranslationId) {
  library::Library lib = library(dir_);
  struct Case {
    Args args;
    std::string want;
  };
  // --translation is looked at before -t, whatever their order. An id that isn't in the library
  // falls back to kjv and does not try -t, so `--translation nope -t web` gives kjv; but a
  // --translation with no value counts as absent and lets -t decide. Ids are matched by case, so
  // "WEB" is unknown.
  const Case cases[] = {
      {{}, "kjv"},
      {{"--translation", "WEB"}, "kjv"},
      {{"-t", "web"}, "web"},
      {{"--translation", "asv", "-t", "web"}, "asv"},
      {{"--translation", "nope", "-t", "web"}, "kjv"},
      {{"--translation"}, "kjv"},
      {{"-t", "web", "--translation"}, "web"},
  };
  for (const Case& c : cases) EXPECT_EQ(translation_id(c.args, lib), c.want);
}

TEST(CliArgs, ParseNumber) {
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> value;
    std::string_view error;
  };
  // The range is that of an unsigned 64-bit integer: 18446744073709551615 is accepted and one more
  // is too large. One leading plus and leading zeros are allowed; a minus, spaces and trailing
  // letters are not. A plus alone is an invalid digit, not an empty string.
  const Case cases[] = {
      {"20", 20, ""},
      {"+7", 7, ""},
      {"007", 7, ""},
      {"18446744073709551615", UINT64_MAX, ""},
      {"", {}, "cannot parse integer from empty string"},
      {"+", {}, "invalid digit found in string"},
      {"-1", {}, "invalid digit found in string"},
      {"1x", {}, "invalid digit found in string"},
      {" 1", {}, "invalid digit found in string"},
      {"18446744073709551616", {}, "number too large to fit in target type"},
      {"99999999999999999999999", {}, "number too large to fit in target type"},
  };
  for (const Case& c : cases) {
    auto r = parse_number(c.text);
    if (c.value) {
      ASSERT_TRUE(r) << c.text;
      EXPECT_EQ(*r, *c.value);
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().full(), c.error) << c.text;
    }
  }
}

TEST(CliArgs, Quoted) {
  EXPECT_EQ(quoted("xyz"), "\"xyz\"");
  EXPECT_EQ(quoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
  // Tab, newline and carriage return have short escapes, and another control character is written
  // as its hexadecimal code in braces. Letters beyond ASCII, as in the next check, stay as they
  // are.
  EXPECT_EQ(quoted("a\tb\nc\r\x01"), "\"a\\tb\\nc\\r\\u{1}\"");
  EXPECT_EQ(quoted("Jean \u00e9"), "\"Jean \u00e9\"");
}

TEST_F(CliTest, ReadOneVerse) {
  // The verse number is right-aligned in three columns with two spaces after it, so one-digit and
  // two-digit verses line up.
  EXPECT_EQ(ok({"read", "jn", "3:16"}),
            "John 3:16 (KJV)\n"
            " 16  For God so loved the world, that he gave his only begotten Son, that whosoever believeth in him "
            "should not perish, but have everlasting life.\n");
}

TEST_F(CliTest, ReadChaptersAndRanges) {
  auto psalm = lines(ok({"read", "ps", "23", "-t", "web"}));
  ASSERT_EQ(psalm.size(), 7u);
  EXPECT_EQ(psalm[0], "Psalm 23 (WEB)");
  for (std::size_t i = 1; i < psalm.size(); ++i) EXPECT_TRUE(psalm[i].starts_with(fmt::format("  {}  ", i)));

  // The unknown id falls back to the KJV without an error, and the heading shows which translation
  // was really used. Verses 16 to 18 and the heading make four lines.
  auto range = lines(ok({"read", "jn", "3:16-18", "--translation", "nope"}));
  ASSERT_EQ(range.size(), 4u);
  EXPECT_EQ(range[0], "John 3:16\u201318 (KJV)");
  EXPECT_TRUE(range[3].starts_with(" 18  He that believeth"));

  // A book alone is its first chapter.
  EXPECT_EQ(lines(ok({"read", "jude"})).size(), 26u);
}

// A built-in translation is read without the library, which always lists
// the built-in one under its id: a file of the data folder that claims the
// id is not read.
TEST_F(CliTest, ReadTheBuiltInTranslationOverAFileWithItsId) {
  for (const char* id : {"kjv", "web"}) {
    model::TranslationBuilder b(meta(id, "FAKE", "Not built in"));
    b.begin_book(books::BookId(42));
    b.begin_chapter(3);
    b.begin_verse(16, 16);
    b.text("Not the built-in text.");
    auto bytes = format::encode(std::move(b).finish(), 3);
    ASSERT_TRUE(bytes.has_value());
    fs::create_directories(dir_ / "translations");
    std::ofstream(dir_ / "translations" / fmt::format("{}.bbl", id), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  }
  ASSERT_EQ(library(dir_).get("kjv")->meta.abbrev, "KJV");
  EXPECT_TRUE(ok({"read", "jn", "3:16"}).starts_with("John 3:16 (KJV)\n 16  For God so loved the world"));
  EXPECT_TRUE(ok({"read", "jn", "3:16", "-t", "web"}).starts_with("John 3:16 (WEB)\n 16  For God so loved the world"));
}

TEST_F(CliTest, ReadErrors) {
  EXPECT_EQ(error({"read", "xyz"}), "not a reference: \"xyz\"");
  // With no words the reference is an empty string, which gives the same error as a wrong one
  // rather than a usage message.
  EXPECT_EQ(error({"read"}), "not a reference: \"\"");
}

TEST_F(CliTest, ReadRowsThatHoldSeveralVerses) {
  // John 3:16-17 in one row, 3:18 alone; no Genesis.
  model::TranslationBuilder b(meta("rows", "ROW", "Rows"));
  b.begin_book(books::BookId(42));
  b.begin_chapter(3);
  // The two numbers are the first and last verse of the row, so one text stands for both 16 and
  // 17.
  b.begin_verse(16, 17);
  b.text("Sixteen and seventeen.");
  b.begin_verse(18, 18);
  b.text("Eighteen.");
  library::Library lib = library(dir_);
  // Installed through a separate library object; the read commands below find it through the data
  // folder they share.
  ASSERT_TRUE(lib.install(import::Imported{std::move(b).finish(), {}, {}, {}}));

  struct Case {
    std::string ref;
    std::string want;
  };
  // A row is printed when it holds a wanted verse, under its first number: asking for 3:17 shows
  // the row marked 16. A range that touches the same row prints it once. A verse or book the
  // translation lacks gives the heading alone and no error.
  const Case cases[] = {
      {"jn 3:17", "John 3:17 (ROW)\n 16  Sixteen and seventeen.\n"},
      {"jn 3:17-18", "John 3:17\u201318 (ROW)\n 16  Sixteen and seventeen.\n 18  Eighteen.\n"},
      {"jn 3:18", "John 3:18 (ROW)\n 18  Eighteen.\n"},
      {"jn 3:19", "John 3:19 (ROW)\n"},
      {"gen 1", "Genesis 1 (ROW)\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(ok({"read", c.ref, "-t", "rows"}), c.want) << c.ref;
}

TEST_F(CliTest, ListPadsByCharacters) {
  auto l = lines(ok({"list", "ignored"}));
  // The seven built-in translations, one line each with no heading, so an imported one lands at
  // index 7.
  ASSERT_EQ(l.size(), 7u);
  EXPECT_EQ(l[0],
            "kjv        KJV    King James Version                 bundled            Public Domain (outside the United "
            "Kingdom)");
  EXPECT_EQ(l[6], "wbs        WBS    Webster Bible                      bundled            Public Domain");

  fs::path file = usfm("psalm.usfm", "\\id PSA\n\\c 1\n\\v 1 Blessed.\n");
  EXPECT_TRUE(run({"import", file.string(), "--name", "Libro de los Salmos \u00f1", "--id", "salmos-con-un-id-largo"})
                  ->has_value());
  l = lines(ok({"list"}));
  ASSERT_EQ(l.size(), 8u);
  // Padding counts characters, not bytes: the ñ takes two bytes in UTF-8 but one column. The
  // name's 21 characters get 14 spaces and the 18 of "King James Version" get 17, 35 in both. An
  // id wider than its column is printed whole and pushes the rest to the right.
  EXPECT_EQ(l[7],
            "salmos-con-un-id-largo PSALM  Libro de los Salmos \u00f1              imported USFM      Imported by you "
            "for personal use; not distributed with tolvane");
}

// An online entry that cannot be used is named on standard error; the
// other entries are listed.
TEST_F(CliTest, ListNamesAnOnlineEntryLeftOut) {
  fs::create_directories(dir_);
  // The space in "a b" makes the first entry unusable, while the second is valid. Putting the bad
  // one first shows that reading goes on after it.
  std::ofstream(dir_ / "online.json")
      << R"([{"id":"mine","name":"Mine","provider":{"kind":"api_bible","bible_id":"a b"},"abbrev":"M"},)"
         R"({"id":"net","name":"New English Translation","provider":{"kind":"net"},"abbrev":"NET"}])";
  auto l = lines(ok({"list"}));
  ASSERT_EQ(l.size(), 8u);
  EXPECT_TRUE(l[7].starts_with("net        NET    New English Translation")) << l[7];
  EXPECT_EQ(err_.str(),
            "warning: online.json: \"Mine\" (\"mine\") is left out: bible_id \"a b\" may hold only letters, digits, "
            "\".\", \"_\" and \"-\"\n");
}

TEST_F(CliTest, ImportAndRemove) {
  fs::path file = usfm("john.usfm", "\\id JHN\n\\c 3\n\\v 16 For God so loved.\n\\v 17 For God sent.\n");
  std::string first = ok({"import", file.string(), "--abbrev", "JN", "--name", "John alone"});
  auto l = lines(first);
  ASSERT_EQ(l.size(), 2u);
  // Only the start and the end are compared, because the time in milliseconds between them changes
  // from run to run. The id comes from the abbreviation in lower case, so JN gives "jn".
  EXPECT_TRUE(l[0].starts_with("Imported John alone (USFM, 2 verses) as \"jn\" in ")) << l[0];
  EXPECT_TRUE(l[0].ends_with(" ms"));
  EXPECT_EQ(l[1], "Stored in " + (dir_ / "translations").string());
  EXPECT_TRUE(fs::exists(dir_ / "translations" / "jn.bbl"));

  // Importing the same file again does not replace the first copy; the new one gets the next free
  // id.
  std::string second = ok({"import", file.string(), "--abbrev", "JN", "--name", "John alone"});
  EXPECT_NE(second.find("as \"jn-2\""), std::string::npos) << second;

  // Both copies carry the abbreviation JN, so the heading can't tell them apart and only the id
  // picks one.
  EXPECT_EQ(ok({"read", "jn", "3:17", "-t", "jn-2"}), "John 3:17 (JN)\n 17  For God sent.\n");
  EXPECT_EQ(ok({"remove", "jn-2"}), "Removed jn-2\n");
  EXPECT_FALSE(fs::exists(dir_ / "translations" / "jn-2.bbl"));
  // Removing twice is an error, not a silent success. A built-in id is known but protected, so it
  // gets a message of its own.
  EXPECT_EQ(error({"remove", "jn-2"}), "no translation jn-2");
  EXPECT_EQ(error({"remove", "kjv"}), "bundled translations cannot be removed");
}

TEST_F(CliTest, ImportPrintsAtMostElevenWarnings) {
  std::string body = "\\id JHN\n\\c 1\n\\v 1 First.\n";
  // Thirty repeats of a verse number, well past the number of warnings that are printed. They go
  // to standard error, so standard output keeps its usual two lines.
  for (int i = 0; i < 30; ++i) body += "\\v 1 Again.\n";
  fs::path file = usfm("dup.usfm", body);
  std::string out = ok({"import", file.string()});
  auto warnings = lines(err_.str());
  ASSERT_EQ(warnings.size(), 11u);
  for (const std::string& w : warnings) EXPECT_TRUE(w.starts_with("warning: ")) << w;
  EXPECT_EQ(lines(out).size(), 2u);
}

// A verse past 64 KiB is cut with a warning, wherever it stands: the last
// verse of a file closes only when the import finishes.
TEST_F(CliTest, ImportWarnsOfAVerseCutAt64KiB) {
  // 64 KiB is 65536 bytes, so 70000 is over the limit by 4464. The import still succeeds.
  const std::string long_text(70'000, 'a');
  struct Case {
    const char* name;
    std::string body;
  } cases[] = {
      {"last.usfm", "\\id JHN\n\\c 1\n\\v 1 First.\n\\v 2 " + long_text + "\n"},
      {"middle.usfm", "\\id JHN\n\\c 1\n\\v 1 " + long_text + "\n\\v 2 Second.\n"},
  };
  for (const auto& c : cases) {
    ok({"import", usfm(c.name, c.body).string()});
    // Exactly one warning is expected in either position, so the cut is neither missed at the end
    // of the file nor reported twice.
    EXPECT_EQ(lines(err_.str()), std::vector<std::string>{"warning: verse longer than 64 KiB truncated"}) << c.name;
  }
}

// A value read from a file is quoted in an error at most 200 characters long.
TEST_F(CliTest, ImportErrorsQuoteAtMost200CharactersOfAValue) {
  const fs::path module = dir_ / "module";
  fs::create_directories(module / "mods.d");
  // A minimal module description that names a verse numbering scheme of 100000 letters, which ends
  // up in the error message.
  std::ofstream(module / "mods.d" / "big.conf") << "[Big]\nModDrv=RawText\nDataPath=./modules/texts/rawtext/big/\n"
                                                << "Versification=" << std::string(100'000, 'V') << "\n";
  const std::string e = error({"import", (module / "mods.d" / "big.conf").string()});
  // The first 200 letters are followed by an ellipsis that marks the cut. The size check below
  // would catch the full value appearing anywhere else in the message.
  EXPECT_NE(e.find("SWORD versification " + std::string(200, 'V') + "\u2026 is not supported yet"), std::string::npos)
      << e.substr(0, 400);
  EXPECT_LT(e.size(), 400u) << e.substr(0, 400);
  // The import fails before it creates the folder for translations, so a failed import leaves
  // nothing behind.
  EXPECT_FALSE(fs::exists(dir_ / "translations"));
}

TEST_F(CliTest, UsageErrorsChangeNothing) {
  EXPECT_EQ(error({"import"}), "usage: tolvane import <file-or-folder>");
  // --name takes X as its value, so no word is left to serve as the file. In the same way --id
  // below takes kjv, and remove is left without an id.
  EXPECT_EQ(error({"import", "--name", "X"}), "usage: tolvane import <file-or-folder>");
  EXPECT_EQ(error({"remove"}), "usage: tolvane remove <id>");
  EXPECT_EQ(error({"remove", "--id", "kjv"}), "usage: tolvane remove <id>");
  EXPECT_FALSE(fs::exists(dir_ / "translations"));

  // Correct usage, but the file does not exist: this fails later than the usage errors above and
  // still must not create the folder.
  auto missing = run({"import", (dir_ / "nothing.usfm").string()});
  ASSERT_TRUE(missing && !*missing);
  EXPECT_FALSE(fs::exists(dir_ / "translations"));
}

// Each collected import sample installs and reads back.
TEST_F(CliTest, ImportSamples) {
  auto data = shared_data();
  if (!data) GTEST_SKIP() << "no collected sources";
  const fs::path samples = *data / "import-samples";
  struct Case {
    fs::path path;
    std::string ref;
  };
  // One sample or more for each import format, with a verse that the sample contains. The samples
  // of a single book need a reference within that book.
  const Case cases[] = {
      {samples / "usfm-single" / "87-PHMeng-web.usfm", "phm 1:1"},
      {samples / "usfm-folder" / "worldenglishbible-2013-usfm.zip", "jn 3:16"},
      {samples / "osis" / "gratis-bible-en-tyndale.xml", "jn 3:16"},
      {samples / "osis" / "oshb-Ruth.xml", "ruth 1:1"},
      {samples / "zefania" / "SF_2009-01-20_FRE_FREN_(FRENCH LOUIS SEGOND).zip", "jn 3:16"},
      {samples / "zefania" / "SF_2013-12-05_ENG_WBS_(WEBSTER).zip", "jn 3:16"},
      {samples / "sword" / "spaRV1909eb" / "mods.d" / "spaRV1909eb.conf", "jn 3:16"},
      {samples / "sword" / "ManxGaelic.zip", "mt 1:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.filename().string());
    std::string out = ok({"import", c.path.string()});
    std::size_t open = out.find(" as \"");
    ASSERT_NE(open, std::string::npos) << out;
    // The marker ` as "` is five characters long, so the id starts at open + 5 and runs up to the
    // next quote: from `as "jn" in` this takes jn.
    std::string id = out.substr(open + 5, out.find('"', open + 5) - open - 5);
    // Otherwise the read below would show the built-in text and pass without touching the import.
    ASSERT_NE(id, "kjv");
    auto read = lines(ok({"read", c.ref, "-t", id}));
    // The heading and one row, since each reference names a single verse.
    ASSERT_EQ(read.size(), 2u) << id;
    // The library is opened again from the folder, so the abbreviation compared is the one that
    // was stored, not one remembered from the import.
    auto entry = library(dir_).get(id);
    ASSERT_TRUE(entry);
    EXPECT_TRUE(read[0].ends_with("(" + entry->meta.abbrev + ")")) << read[0];
    // The number and its spacing take five characters, so this asks for more than five bytes of
    // actual text.
    EXPECT_GT(read[1].size(), 10u);
  }
}

}  // namespace
}  // namespace tolvane::cli
