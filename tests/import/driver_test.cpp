#include "tests/support/paths.h"
#include "core/import/driver.h"

#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/import/peek.h"

namespace tolvane::import {
namespace {

namespace fs = std::filesystem;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

void put(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// A stored (uncompressed) ZIP archive written by hand, so that tests can
// make its declared sizes lie.
struct ZipMember {
  std::string name;
  std::string data;
  std::uint32_t declared = UINT32_MAX;  // the true size unless set
};

std::string make_zip(const std::vector<ZipMember>& members) {
  std::string out;
  std::string central;
  for (const ZipMember& m : members) {
    auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), static_cast<uInt>(m.data.size())));
    std::uint32_t size = static_cast<std::uint32_t>(m.data.size());
    std::uint32_t declared = m.declared == UINT32_MAX ? size : m.declared;
    std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    put(out, 0x04034b50, 4);
    put(out, 20, 2);
    put(out, 0, 2);  // flags
    put(out, 0, 2);  // stored
    put(out, 0, 4);  // time, date
    put(out, crc, 4);
    put(out, size, 4);
    put(out, declared, 4);
    put(out, m.name.size(), 2);
    put(out, 0, 2);
    out += m.name;
    out += m.data;

    put(central, 0x02014b50, 4);
    put(central, 20, 2);
    put(central, 20, 2);
    put(central, 0, 2);
    put(central, 0, 2);
    put(central, 0, 4);
    put(central, crc, 4);
    put(central, size, 4);
    put(central, declared, 4);
    put(central, m.name.size(), 2);
    put(central, 0, 2);  // extra
    put(central, 0, 2);  // comment
    put(central, 0, 2);  // disk
    put(central, 0, 2);  // internal attributes
    put(central, 0, 4);  // external attributes
    put(central, offset, 4);
    central += m.name;
  }
  std::uint32_t cd_offset = static_cast<std::uint32_t>(out.size());
  out += central;
  put(out, 0x06054b50, 4);
  put(out, 0, 2);
  put(out, 0, 2);
  put(out, members.size(), 2);
  put(out, members.size(), 2);
  put(out, central.size(), 4);
  put(out, cd_offset, 4);
  put(out, 0, 2);
  return out;
}

// A raw SWORD module holding Genesis 1:1 only (grid position 4).
std::vector<std::pair<std::string, std::string>> raw_module(std::string_view name, std::string_view text) {
  std::string index(4 * 6, '\0');
  put(index, 0, 4);
  put(index, text.size(), 2);
  std::string dir = fmt::format("modules/texts/rawtext/{}", name);
  return {
      {fmt::format("mods.d/{}.conf", name),
       fmt::format("[{}]\nDescription=Module {}\nModDrv=RawText\nDataPath=./{}/\nDistributionLicense=Public Domain\n",
                   name, name, dir)},
      {dir + "/ot.vss", index},
      {dir + "/ot", std::string(text)},
  };
}

class ImportDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / fmt::format("tolvane-import-{}-{}", ::getpid(), rd());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  fs::path write(const fs::path& rel, std::string_view data) {
    fs::path p = dir_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    return p;
  }

  fs::path dir_;
};

ImportOptions options(std::optional<std::string> id, std::optional<std::string> abbrev,
                      std::optional<std::string> name) {
  ImportOptions o;
  o.id = std::move(id);
  o.abbrev = std::move(abbrev);
  o.name = std::move(name);
  return o;
}

constexpr std::string_view GEN = "\\id GEN\n\\c 1\n\\v 1 In the beginning\n";
constexpr std::string_view EXO = "\\id EXO\n\\c 1\n\\v 1 These are the names\n";

TEST_F(ImportDriver, MetadataFromFileAndOptions) {
  fs::path file = write("engkjv.usfm", GEN);
  struct Case {
    ImportOptions options;
    std::string_view id, abbrev, name;
  };
  const Case cases[] = {
      {{}, "engkjv", "ENGKJV", "engkjv"},
      {options({}, "KJV 1769", {}), "kjv1769", "KJV 1769", "engkjv"},
      {options({}, {}, "   "), "engkjv", "ENGKJV", "engkjv"},
      {options({}, "\t", " My Bible "), "engkjv", "ENGKJV", " My Bible "},
      {options("", {}, {}), "", "ENGKJV", "engkjv"},
      {options("my-kjv_2", {}, {}), "my-kjv_2", "ENGKJV", "engkjv"},
  };
  for (const Case& c : cases) {
    auto r = import_path(file, c.options);
    ASSERT_TRUE(r) << r.error().full();
    const model::TranslationMeta& m = r->translation.meta;
    EXPECT_EQ(m.id, c.id);
    EXPECT_EQ(m.abbrev, c.abbrev);
    EXPECT_EQ(m.name, c.name);
    EXPECT_EQ(m.language, "en");
    EXPECT_EQ(m.license, "Imported by you for personal use; not distributed with tolvane");
    EXPECT_EQ(m.copyright, "");
    EXPECT_EQ(m.source, "engkjv.usfm (USFM)");
    EXPECT_EQ(m.origin, (model::Origin{model::Origin::Imported{"USFM", "engkjv.usfm"}}));
    EXPECT_EQ(r->format, Format::Usfm);
    EXPECT_EQ(r->translation.verse_count(), 1u);
  }
}

TEST_F(ImportDriver, ReaderTextsFillTheMetadata) {
  fs::path osis = write("w.xml",
                        R"(<osis><osisText><header><work><title>Tyndale</title><rights>PD</rights></work></header>
<div type="book" osisID="Gen"><chapter osisID="Gen.1"><verse osisID="Gen.1.1">In the beginning</verse></chapter></div>
</osisText></osis>)");
  auto r = import_path(osis, {});
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(r->format, Format::Osis);
  EXPECT_EQ(r->translation.meta.name, "Tyndale");
  EXPECT_EQ(r->translation.meta.abbrev, "W");
  EXPECT_EQ(r->translation.meta.copyright, "PD");
  EXPECT_EQ(r->translation.meta.source, "w.xml (OSIS XML)");

  fs::path zef = write("z.xml", R"(<XMLBIBLE><INFORMATION><title>Louis Segond</title><identifier>LSG</identifier>
</INFORMATION><BIBLEBOOK bnumber="1"><CHAPTER cnumber="1"><VERS vnumber="1">Au commencement</VERS></CHAPTER>
</BIBLEBOOK></XMLBIBLE>)");
  auto z = import_path(zef, {});
  ASSERT_TRUE(z) << z.error().full();
  EXPECT_EQ(z->format, Format::Zefania);
  EXPECT_EQ(z->translation.meta.name, "Louis Segond");
  EXPECT_EQ(z->translation.meta.abbrev, "LSG");
  EXPECT_EQ(z->translation.meta.id, "lsg");
}

TEST_F(ImportDriver, FailuresBeforeAndAfterConversion) {
  fs::path tobit = write("tobit.xml", R"(<osis><div type="book" osisID="Tob"><verse osisID="Tob.1.1">x</verse></div></osis>)");
  fs::path empty_dir = dir_ / "empty";
  fs::create_directories(empty_dir);
  fs::path text = write("notes.txt", "just some notes");
  struct Case {
    fs::path path;
    std::string error;
  };
  const Case cases[] = {
      {tobit, "no verses of the 66-book canon were found in tobit.xml"},
      {empty_dir, "unrecognized format: expected USFM, OSIS XML, Zefania XML or a SWORD module"},
      {text, "unrecognized format: expected USFM, OSIS XML, Zefania XML or a SWORD module"},
      {dir_ / "missing.usfm", fmt::format("opening {}: No such file or directory", (dir_ / "missing.usfm").string())},
      {write("not.zip", "PK\x03\x04garbage"), "reading zip archive"},
  };
  for (const Case& c : cases) {
    auto r = import_path(c.path, {});
    ASSERT_FALSE(r) << c.path;
    EXPECT_TRUE(r.error().full().starts_with(c.error)) << r.error().full();
  }
}

TEST_F(ImportDriver, CancelAndProgress) {
  fs::path folder = dir_ / "bible";
  write("bible/01-GEN.usfm", GEN);
  write("bible/02-EXO.SFM", EXO);
  write("bible/readme.md", "\\id JOB\n\\c 1\n\\v 1 not a USFM file name");

  auto progress = std::make_shared<Progress>();
  auto r = import_with_progress(folder, {}, progress);
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(r->translation.verse_count(), 2u);
  EXPECT_EQ(progress->stage.load(), 3);
  EXPECT_EQ(progress->books_started.load(), 2);
  EXPECT_EQ(progress->current_book.load(), 2);  // Exodus + 1
  EXPECT_EQ(r->translation.meta.source, "bible (USFM)");

  auto cancelled = std::make_shared<Progress>();
  cancelled->cancelled = true;
  auto c = import_with_progress(folder, {}, cancelled);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().full(), "import cancelled");
  // The folder walk sees it before the first file: nothing is read.
  EXPECT_EQ(cancelled->stage.load(), 0);
}

TEST_F(ImportDriver, UsfmSelection) {
  // The only file counts whatever its name.
  write("one/BOOK", GEN);
  auto one = import_path(dir_ / "one", {});
  ASSERT_TRUE(one) << one.error().full();
  EXPECT_EQ(one->translation.verse_count(), 1u);

  // Several files detected by content alone are all read.
  write("many/GEN", GEN);
  write("many/EXO", EXO);
  write("many/notes", "no markers here");
  auto many = import_path(dir_ / "many", {});
  ASSERT_TRUE(many) << many.error().full();
  EXPECT_EQ(many->translation.verse_count(), 2u);

  // A Latin-1 file.
  fs::path latin = write("latin.usfm", "\\id GEN\n\\c 1\n\\v 1 caf\xE9\n");
  auto l = import_path(latin, {});
  ASSERT_TRUE(l) << l.error().full();
  EXPECT_EQ(l->translation.verse_view(0)->text, "caf\u00E9");
}

TEST_F(ImportDriver, DetectFormat) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    std::optional<Format> want;
  };
  const Case cases[] = {
      {{{"mods.d/kjv.conf", "[KJV]"}, {"a.usfm", std::string(GEN)}}, Format::Sword},
      {{{"Mods.d/kjv.conf", "[KJV]"}}, std::nullopt},
      {{{"x/MAT.SFM", ""}}, Format::Usfm},
      {{{"b.PTX", ""}}, Format::Usfm},
      {{{"doc", "<?xml version='1.0'?><OSIS>"}}, Format::Osis},
      {{{"doc", "<XmlBible>"}}, Format::Zefania},
      {{{"doc", "\xEF\xBB\xBF\xEF\xBB\xBF \n\t\\ID GEN"}}, Format::Usfm},
      {{{"doc", "\\idx GEN"}}, std::nullopt},
      {{{"doc", std::string(5000, ' ') + "<osis"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::map<std::string, Bytes> files;
    for (const auto& [k, v] : c.files) files[k] = bytes_of(v);
    auto f = detect_format(files);
    if (c.want) {
      ASSERT_TRUE(f) << c.files.size();
      EXPECT_EQ(*f, *c.want);
    } else {
      ASSERT_FALSE(f);
      EXPECT_EQ(f.error().message(), "unrecognized format: expected USFM, OSIS XML, Zefania XML or a SWORD module");
    }
  }
}

TEST(ImportText, DecodeAndNames) {
  EXPECT_EQ(decode_text(bytes_of("\xEF\xBB\xBFplain")), "plain");
  EXPECT_EQ(decode_text(bytes_of("caf\xC3\xA9")), "caf\u00E9");
  EXPECT_EQ(decode_text(bytes_of("caf\xE9 \xC3")), "caf\u00E9 \u00C3");
  EXPECT_EQ(lossy_utf8("a\xE2\x82z\xFF"), "a\uFFFDz\uFFFD");
  EXPECT_EQ(lossy_utf8("\xED\xA0\x80!"), "\uFFFD\uFFFD\uFFFD!");  // a surrogate
  struct Utf8 {
    std::string_view bytes;
    bool valid;
  };
  const Utf8 utf8[] = {{"plain ascii text, long enough for words", true}, {"\xF0\x9F\x98\x80 and \xC3\xA9", true},
                       {"\xC0\x80", false}, {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false},
                       {"twelve bytes\xE2\x82", false}, {"", true}};
  for (const Utf8& u : utf8) EXPECT_EQ(is_utf8(u.bytes), u.valid) << u.bytes;
  EXPECT_EQ(file_name_of("/x/kjv.zip"), "kjv.zip");
  EXPECT_EQ(file_name_of("/x/folder/"), "folder");
  EXPECT_EQ(file_name_of("/"), "import");
  EXPECT_EQ(file_stem_of("/x/kjv.tar.gz"), "kjv.tar");
  EXPECT_EQ(default_abbrev("worldenglishbible"), "WORLDENG");
  EXPECT_EQ(name(Format::Sword), "SWORD module");
  EXPECT_EQ(imports_dir("/data"), fs::path("/data/translations"));
}

TEST_F(ImportDriver, SwordModuleInZipWinsOverUsfm) {
  std::vector<ZipMember> members;
  for (auto& [name, data] : raw_module("kjv", "In the beginning God")) members.push_back({name, data});
  members.push_back({"extra/a.usfm", std::string(EXO)});
  members.push_back({"modules/", ""});  // a folder member
  fs::path zip = write("kjv.zip", make_zip(members));
  auto r = import_path(zip, {});
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(r->format, Format::Sword);
  EXPECT_EQ(r->translation.meta.name, "Module kjv");
  EXPECT_EQ(r->translation.meta.abbrev, "kjv");
  EXPECT_EQ(r->translation.meta.copyright, "Public Domain");
  EXPECT_EQ(r->translation.meta.source, "kjv.zip (SWORD module)");
  EXPECT_EQ(r->translation.verse_view(0)->text, "In the beginning God");
}

TEST_F(ImportDriver, ZipSizesAreCheckedAgainstTheCap) {
  // Declared sizes that add up to exactly 512 MiB pass the cap (the lying
  // member then fails to read); one byte more fails before reading.
  const std::uint32_t cap = 512u << 20;
  auto r = import_path(write("exact.zip", make_zip({{"a.usfm", "x"}, {"b.usfm", "y", cap - 1}})), {});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message(), "archive is larger than 512 MB uncompressed");

  auto over = import_path(write("over.zip", make_zip({{"a.usfm", "x"}, {"b.usfm", "y", cap}})), {});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().full(), "archive is larger than 512 MB uncompressed");

  // A member that holds more than it declares is not read past its size.
  auto lying = import_path(write("lying.zip", make_zip({{"a.usfm", std::string(GEN) + std::string(1 << 20, ' '), 10}})), {});
  ASSERT_FALSE(lying);
  EXPECT_EQ(lying.error().message(), "reading zip archive");
}

TEST_F(ImportDriver, ChosenConfKeepsOnlyItsModule) {
  for (auto& [name, data] : raw_module("kjv", "KJV text")) write(fs::path("tree") / name, data);
  for (auto& [name, data] : raw_module("akjv", "AKJV text")) write(fs::path("tree") / name, data);
  auto r = import_path(dir_ / "tree/mods.d/kjv.conf", {});
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(r->translation.meta.name, "Module kjv");
  EXPECT_EQ(r->translation.verse_view(0)->text, "KJV text");
  EXPECT_EQ(r->translation.meta.source, "kjv.conf (SWORD module)");

  auto a = import_path(dir_ / "tree/mods.d/akjv.conf", {});
  ASSERT_TRUE(a) << a.error().full();
  EXPECT_EQ(a->translation.verse_view(0)->text, "AKJV text");
}

TEST_F(ImportDriver, StrayConfIsRefused) {
  // Outside a mods.d folder the grandparent folder is not walked.
  for (fs::path p : {write("stray/kjv.conf", "[KJV]\n"), write("kjv.CONF", "[KJV]\n")}) {
    auto r = import_path(p, {});
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error().full(), "a SWORD .conf must live in a mods.d folder");
  }
  // A file named only ".conf" is no configuration.
  auto dot = import_path(write("mods.d/.conf", std::string(GEN)), {});
  ASSERT_TRUE(dot) << dot.error().full();
  EXPECT_EQ(dot->format, Format::Usfm);
}

// Links to files are read as those files (a folder of links to USFM files
// imports); links to folders are not followed, as they may loop; the cap
// counts what the links lead to.
TEST_F(ImportDriver, FolderWalkFollowsLinksToFilesNotToFoldersWithinTheCap) {
  write("linked/GEN.usfm", GEN);
  write("outside/EXO.usfm", EXO);
  write("outside/deep/LEV.usfm", "\\id LEV\n\\c 1\n\\v 1 And the LORD called\n");
  fs::create_directory_symlink(dir_ / "linked", dir_ / "linked/loop");
  fs::create_directory_symlink(dir_ / "outside", dir_ / "linked/away");
  fs::create_symlink(dir_ / "outside/EXO.usfm", dir_ / "linked/EXO.usfm");
  fs::create_symlink(dir_ / "nowhere.usfm", dir_ / "linked/dangling.usfm");
  auto input = read_input(dir_ / "linked");
  ASSERT_TRUE(input) << input.error().full();
  std::vector<std::string> keys;
  for (const auto& [key, bytes] : input->files) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"EXO.usfm", "GEN.usfm"}));
  const Bytes& exo = input->files.at("EXO.usfm");
  EXPECT_EQ(std::string(exo.begin(), exo.end()), EXO);

  // Only links, as a tool that gathers a Bible's books makes them.
  fs::create_directories(dir_ / "links");
  fs::create_symlink(dir_ / "linked/GEN.usfm", dir_ / "links/01-GEN.usfm");
  fs::create_symlink(dir_ / "outside/EXO.usfm", dir_ / "links/02-EXO.usfm");
  auto imported = import_path(dir_ / "links", {});
  ASSERT_TRUE(imported) << imported.error().full();
  EXPECT_EQ(imported->translation.verse_count(), 2u);

  // A sparse file listed above the cap fails before it is read.
  write("big/GEN.usfm", GEN);
  fs::resize_file(write("big/sub/huge.bin", ""), (std::uint64_t{512} << 20) + 1);
  auto big = read_input(dir_ / "big");
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().full(), "folder is larger than 512 MB");
  // So does a link to it, by the size of what it leads to.
  write("small/GEN.usfm", GEN);
  fs::create_symlink(dir_ / "big/sub/huge.bin", dir_ / "small/huge.bin");
  auto through_link = read_input(dir_ / "small");
  ASSERT_FALSE(through_link);
  EXPECT_EQ(through_link.error().full(), "folder is larger than 512 MB");
}

// A pipe named on the command line is read to its end (`import /dev/stdin`,
// `import <(…)`), an archive in it too; the window's imports refuse one.
TEST_F(ImportDriver, APipeNamedOnTheCommandLineIsRead) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t verses;
  };
  const Case cases[] = {
      {"a USFM file", std::string(GEN), 1},
      {"a ZIP archive", make_zip({{"a.usfm", std::string(GEN)}, {"b.usfm", std::string(EXO)}}), 2},
  };
  for (const Case& c : cases) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
      (void)!::write(fds[1], c.bytes.data(), c.bytes.size());
      ::close(fds[1]);
    });
    const fs::path named = fmt::format("/dev/fd/{}", fds[0]);
    auto imported = import_path(named, {});
    writer.join();
    ::close(fds[0]);
    ASSERT_TRUE(imported) << c.name << ": " << imported.error().full();
    EXPECT_EQ(imported->translation.verse_count(), c.verses) << c.name;
  }
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  auto chosen = import_with_progress(fmt::format("/dev/fd/{}", fds[0]), {}, nullptr);
  ::close(fds[0]);
  ::close(fds[1]);
  ASSERT_FALSE(chosen);
  EXPECT_EQ(chosen.error().full(), fmt::format("opening /dev/fd/{}: {} is not a regular file", fds[0], fds[0]));
}

TEST_F(ImportDriver, KeysUseForwardSlashes) {
  write("tree/a/b\\c.usfm", GEN);
  auto input = read_input(dir_ / "tree");
  ASSERT_TRUE(input);
  ASSERT_EQ(input->files.size(), 1u);
  EXPECT_EQ(input->files.begin()->first, "a/b/c.usfm");
}

// Real modules and archives from the shared data folder; skipped when absent.
using test_support::shared_data;

TEST(ImportRealFiles, SwordModulesAndUsfmArchives) {
  struct Case {
    fs::path path;
    std::string_view name;
    std::uint32_t verses;
    books::VerseRef probe;
    std::string_view probe_text;
  };
  const fs::path d = shared_data();
  const Case cases[] = {
      {d / "import-samples/sword/ManxGaelic.zip", "Manx Gaelic Scripture Portions", 0, {books::BookId(42), 3, 16}, "Jee"},
      {d / "import-samples/sword/spaRV1909eb/mods.d/spaRV1909eb.conf", "", 0, {books::BookId(42), 3, 16}, "Dios"},
      {d / "translations/dby/Darby.zip", "Darby Bible (1889)", 31'099, {books::BookId(42), 3, 16}, "God so loved"},
      {d / "translations/ylt/YLT.zip", "", 31'102, {books::BookId(42), 3, 16}, "God did so love"},
      {d / "translations/wbs/Webster.zip", "", 31'102, {books::BookId(42), 3, 16}, "God so loved"},
      {d / "translations/kjv/engKJV2006eb/mods.d/engKJV2006eb.conf", "", 31'102, {books::BookId(42), 3, 16},
       "God so loved"},
      {"/usr/share/sword/mods.d/engWEB2015eb.conf", "World English Bible with Deuterocanon", 0,
       {books::BookId(65), 22, 21}, "grace of the Lord Jesus Christ"},
      {d / "translations/web/eng-web_usfm.zip", "", 0, {books::BookId(42), 3, 16}, "God so loved"},
  };
  for (const Case& c : cases) {
    if (!fs::exists(c.path)) {
      GTEST_LOG_(INFO) << "skipped, absent: " << c.path;
      continue;
    }
    auto r = import_path(c.path, {});
    ASSERT_TRUE(r) << c.path << ": " << r.error().full();
    if (!c.name.empty()) {
      EXPECT_EQ(r->translation.meta.name, c.name) << c.path;
    }
    if (c.verses) {
      EXPECT_EQ(r->translation.verse_count(), c.verses) << c.path;
    }
    auto v = r->translation.find(c.probe);
    ASSERT_TRUE(v) << c.path;
    EXPECT_NE(v->text.find(c.probe_text), std::string_view::npos) << c.path << ": " << v->text;
    EXPECT_LE(r->warnings.size(), 5u) << c.path << ": " << (r->warnings.empty() ? "" : r->warnings[0]);
  }
}

TEST(ImportCancel, StopsBeforeReadingOnOrConverting) {
  const fs::path dir = fs::temp_directory_path() / fmt::format("tolvane-cancel-{}", ::getpid());
  fs::create_directories(dir / "folder");
  const std::string book = "\\id GEN\n\\c 1\n\\v 1 In the beginning.\n";
  std::ofstream(dir / "folder" / "01-GEN.usfm") << book;
  std::ofstream(dir / "folder" / "02-EXO.usfm") << "\\id EXO\n\\c 1\n\\v 1 Now these.\n";
  std::ofstream(dir / "one.usfm") << book;
  for (const fs::path& path : {dir / "folder", dir / "one.usfm"}) {
    auto progress = std::make_shared<Progress>();
    progress->cancelled = true;
    auto got = import_with_progress(path, {}, progress);
    ASSERT_FALSE(got) << path;
    EXPECT_EQ(got.error().full(), "import cancelled") << path;
    EXPECT_EQ(progress->books_started.load(), 0) << path;
    EXPECT_LT(progress->stage.load(), 3) << path;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tolvane::import
