/*
 * Drives a translation library over a real folder made for each test: what it lists, how it names
 * what is installed, when it decodes and what it remembers afterwards. Most tests put files in
 * place, open the library, which reads the listing at that moment, and then change the disk behind
 * its back to see whether an answer comes from memory or from the file. A second open on the same
 * folder shows what really reached the disk. Error texts are compared word for word, so a change
 * of wording fails here too.
 */
#include "core/library/library.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "tests/support/paths.h"

#include "core/library/chapter.h"
#include "core/scripture/builder.h"
#include "core/scripture/format.h"

namespace tolvane::library {
namespace {

namespace fs = std::filesystem;

// Books count from zero, with Genesis as 0, so John, the 43rd book, is 42.
constexpr books::BookId JOHN{42};
// make() takes a book counted from zero and a chapter counted from one. Its result is dereferenced
// unchecked, so only chapters that exist may be named here.
const books::ChapterIdx GENESIS_1 = *books::ChapterIdx::make(books::BookId(0), 1);
const books::ChapterIdx JOHN_3 = *books::ChapterIdx::make(JOHN, 3);

// A New Testament fragment: John 3:16-17.
model::Translation fragment(std::string id, std::string name = "Fragment") {
  // Later tests rely on this content: exactly two verses, both in John 3, and nothing in Genesis.
  // The builder is used up by finish(), which is called on an rvalue.
  model::TranslationMeta meta;
  meta.id = std::move(id);
  meta.abbrev = "FRG";
  meta.name = std::move(name);
  meta.language = "en";
  meta.origin = model::Origin{model::Origin::Imported{"USFM", "frag.usfm"}};
  model::TranslationBuilder b(std::move(meta));
  b.begin_book(JOHN);
  b.begin_chapter(3);
  b.begin_verse(16, 16);
  b.text("For God so loved the world.");
  b.begin_verse(17, 17);
  b.text("For God sent not his Son.");
  return std::move(b).finish();
}

import::Imported imported(std::string id) { return import::Imported{fragment(std::move(id)), {"ignored"}, {}, {}}; }

// Keeps the library's order, so comparing the result checks the order of the entries as well as
// their ids.
std::vector<std::string> ids(const Library& lib) {
  std::vector<std::string> out;
  for (const SharedEntry& e : lib.entries()) out.push_back(e->meta.id);
  return out;
}

// Compared as a whole and in this order; tests with installed files append their ids to a copy.
const std::vector<std::string> BUILT_IN{"kjv", "web", "bsb", "asv", "ylt", "dby", "wbs"};

// Gives each test its own data folder. The translations folder inside it is not made by SetUp, so
// a test may start without one or put something else at its path.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // The process id and a random number keep test runs going on at the same time out of each
    // other's folders.
    dir_ = fs::temp_directory_path() / fmt::format("tolvane-library-{}-{}", ::getpid(), rd());
    fs::create_directories(dir_);
  }
  // Runs after the test body has ended, when the libraries local to it are already destroyed.
  void TearDown() override { fs::remove_all(dir_); }

  fs::path translations() const { return dir_ / "translations"; }

  // Writes a translation file under any name.
  void put(const std::string& file, const std::string& id) {
    // The file name and the id inside the file are independent, which lets tests set them at odds.
    // A failed ASSERT in this helper leaves only the helper; the test itself goes on.
    fs::create_directories(translations());
    auto bytes = format::encode(fragment(id), 3);
    ASSERT_TRUE(bytes);
    // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
    // before a library opens it.
    std::ofstream(translations() / file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  }

  Library open() { return Library::open(dir_, no_change()); }

  fs::path dir_;
};

TEST_F(LibraryTest, FreshFolderListsTheBuiltInTranslationsInOrder) {
  Library lib = open();
  EXPECT_EQ(ids(lib), BUILT_IN);
  for (const SharedEntry& e : lib.entries()) {
    EXPECT_TRUE(e->source.is_bundled());
    EXPECT_EQ(e->meta.origin.kind(), "bundled");
    // Listing fills in the metadata only; this slot stays unset until something decodes the
    // translation.
    EXPECT_FALSE(e->translation.is_set()) << "listing must not decode " << e->meta.id;
  }
}

// Files are put in an order unlike their path order, so the expected list can only come from
// sorting. Names that do not end in a lower-case .bbl, or have nothing before it, are passed over.
TEST_F(LibraryTest, InstalledFilesFollowInPathOrderAndDuplicateIdsAreSkipped) {
  put("kjv.bbl", "kjv");   // the built-in kjv comes first
  put("b.bbl", "same");
  put("a.bbl", "same");    // listed: a.bbl, the first path
  put("kjv-2.bbl", "kjv-2");
  put("x.bbl.tmp", "tmp");
  put(".bbl", "hidden");
  put("X.BBL", "upper");
  put("broken.bbl", "broken");
  // Overwrites the good file just put there, so the name fits and only the header rules it out.
  std::ofstream(translations() / "broken.bbl", std::ios::trunc) << "BIBL but not a header";

  Library lib = open();
  std::vector<std::string> want = BUILT_IN;
  // a.bbl sorts first and gives "same"; b.bbl repeats that id and is dropped; kjv-2.bbl follows;
  // kjv.bbl repeats a built-in id.
  want.insert(want.end(), {"same", "kjv-2"});
  EXPECT_EQ(ids(lib), want);
  auto same = lib.get("same");
  ASSERT_TRUE(same);
  EXPECT_EQ(std::get<EntrySource::File>(same->source.value).path, translations() / "a.bbl");
  EXPECT_FALSE(lib.contains("KJV"));
}

TEST_F(LibraryTest, InstallMakesIdsUniqueAndFitForFileNames) {
  Library lib = open();
  // Put after the library opened, so the id is not in its list; the file name alone must push
  // "taken" on to "taken-2".
  put("taken.bbl", "other-id");  // a file of that name exists under another id
  struct Case {
    std::string id;
    std::string want;
  };
  // All cases run on one library, so their order matters: each result takes a name from the next.
  // An empty id becomes "imported", the second one "imported-2", and "../evil", also unfit, then
  // gets "imported-3". NASB is only put in lower case.
  const Case cases[] = {
      {"kjv", "kjv-2"},   {"kjv", "kjv-3"},         {"", "imported"},
      {"", "imported-2"}, {"../evil", "imported-3"}, {"a/b", "imported-4"},
      {"NASB", "nasb"},   {"-x", "imported-5"},     {"taken", "taken-2"},
      {std::string(65, 'a'), "imported-6"},
  };
  for (const Case& c : cases) {
    auto id = lib.install(imported(c.id));
    ASSERT_TRUE(id) << c.id << ": " << id.error().full();
    EXPECT_EQ(*id, c.want) << c.id;
    EXPECT_TRUE(fs::exists(translations() / (c.want + ".bbl"))) << c.want;
    // A finished install leaves no temporary file beside the real one.
    EXPECT_FALSE(fs::exists(translations() / (c.want + ".bbl.tmp"))) << c.want;
    EXPECT_EQ(lib.entries().back()->meta.id, c.want);
  }
  // What was installed is listed again, under its new id, by a new library.
  Library again = open();
  EXPECT_TRUE(again.contains("kjv-3"));
  auto t = again.load("kjv-3");
  ASSERT_TRUE(t) << t.error().full();
  // The file carries the id it was given, not the "kjv" it was imported with, while its origin
  // comes through unchanged.
  EXPECT_EQ((*t)->meta.id, "kjv-3");
  EXPECT_EQ((*t)->meta.origin, (model::Origin{model::Origin::Imported{"USFM", "frag.usfm"}}));
}

TEST_F(LibraryTest, InstallUsesAFileEncodedBeforehandOnlyForItsOwnId) {
  Library lib = open();
  // The same id is installed twice: the first time "frag" is free, the second time it is taken and
  // becomes "frag-2".
  for (const std::string want : {"frag", "frag-2"}) {
    import::Imported in = imported("frag");
    auto encoded = Library::encode_for_install(in.translation);
    ASSERT_TRUE(encoded) << encoded.error().full();
    EXPECT_EQ(encoded->id, "frag");
    auto id = lib.install(std::move(in), *encoded);
    ASSERT_TRUE(id) << id.error().full();
    EXPECT_EQ(*id, want);
    const std::string written = test_support::read_file(translations() / (want + ".bbl"));
    // The second one is encoded again: its header names its own id.
    EXPECT_EQ(written == std::string(encoded->bytes.begin(), encoded->bytes.end()), want == "frag") << want;
  }
  Library again = open();
  auto t = again.load("frag-2");
  ASSERT_TRUE(t) << t.error().full();
  EXPECT_EQ((*t)->meta.id, "frag-2");
}

TEST_F(LibraryTest, InstalledTranslationIsNeverReadBack) {
  Library lib = open();
  auto id = lib.install(imported("frag"));
  ASSERT_TRUE(id);
  // With the file gone, a load can only succeed from the copy kept in memory at install.
  fs::remove(translations() / "frag.bbl");
  auto t = lib.load("frag");
  ASSERT_TRUE(t) << t.error().full();
  EXPECT_EQ((*t)->verse_count(), 2u);
}

TEST_F(LibraryTest, InstallFailsWhenTheFolderCannotBeMade) {
  // A plain file at this path keeps the folder from being created, so install has to fail and
  // leave the list as it was.
  std::ofstream(translations()) << "a file where the folder should be";
  Library lib = open();
  auto id = lib.install(imported("frag"));
  ASSERT_FALSE(id);
  EXPECT_EQ(ids(lib), BUILT_IN);
}

TEST_F(LibraryTest, RemoveErrors) {
  put("gone.bbl", "gone");
  put("here.bbl", "here");
  Library lib = open();
  EXPECT_EQ(lib.remove("kjv").error().full(), "bundled translations cannot be removed");
  EXPECT_EQ(lib.remove("nope").error().full(), "no translation nope");

  // The entry was listed at open and its file is now gone, so the removal fails on disk and the
  // entry must stay listed.
  fs::remove(translations() / "gone.bbl");
  auto r = lib.remove("gone");
  ASSERT_FALSE(r);
  // message() is the failed step alone; the reason is held apart as its one cause.
  EXPECT_EQ(r.error().message(), "removing " + (translations() / "gone.bbl").string());
  EXPECT_EQ(r.error().causes().size(), 1u);
  EXPECT_TRUE(lib.contains("gone"));

  ASSERT_TRUE(lib.remove("here"));
  EXPECT_FALSE(lib.contains("here"));
  EXPECT_FALSE(fs::exists(translations() / "here.bbl"));
  EXPECT_TRUE(lib.contains("gone"));
  EXPECT_TRUE(lib.contains("kjv"));
}

TEST_F(LibraryTest, LoadSharesOneDecodedCopy) {
  Library lib = open();
  EXPECT_EQ(lib.load("nope").error().full(), "no translation nope");
  auto a = lib.load("kjv");
  auto b = lib.load("kjv");
  ASSERT_TRUE(a && b);
  // Compares addresses: both loads hand out the same object, not two equal ones.
  EXPECT_EQ(a->get(), b->get());
  EXPECT_EQ((*a)->meta.id, "kjv");
  EXPECT_EQ((*a)->verse_count(), 31'102u);
}

TEST_F(LibraryTest, DecodeFailureIsRememberedWithoutReadingAgain) {
  put("bad.bbl", "bad");
  // A readable header over a body that does not decode.
  auto bytes = format::encode(fragment("bad"), 3);
  ASSERT_TRUE(bytes);
  // Cutting five bytes off the end leaves the header whole, so the file is still listed and only
  // decoding fails.
  bytes->resize(bytes->size() - 5);
  std::ofstream(translations() / "bad.bbl", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));

  Library lib = open();
  ASSERT_TRUE(lib.contains("bad"));
  auto first = lib.load("bad");
  ASSERT_FALSE(first);
  put("bad.bbl", "bad");  // now a good file: the library keeps its answer
  auto second = lib.load("bad");
  ASSERT_FALSE(second);
  EXPECT_EQ(first.error().full(), second.error().full());
  // chapter() gives the remembered failure too, with the same text as load().
  auto state = lib.chapter("bad", JOHN_3);
  ASSERT_TRUE(std::holds_alternative<ChapterState::Failed>(state.value));
  EXPECT_EQ(std::get<ChapterState::Failed>(state.value).message, first.error().full());
}

TEST_F(LibraryTest, UnreadableFileGivesReadingError) {
  put("vanish.bbl", "vanish");
  Library lib = open();
  // The header was read at open; the body is first wanted after the file has gone. Only the start
  // of the error is compared, as the rest is the reason for the failed read.
  fs::remove(translations() / "vanish.bbl");
  auto t = lib.load("vanish");
  ASSERT_FALSE(t);
  EXPECT_TRUE(t.error().full().starts_with("reading " + (translations() / "vanish.bbl").string() + ": "))
      << t.error().full();
}

// What stands at a listed translation's path by the time it is first read:
// each is refused at once by what it is, never waited on or read whole.
TEST_F(LibraryTest, APipeOrAFileTooLargeForATranslationIsRefusedBeforeReading) {
  put("pipe.bbl", "pipe");
  put("huge.bbl", "huge");
  // Must open while both are still good files: the last check shows that a listing made afterwards
  // leaves them out.
  Library lib = open();
  fs::remove(translations() / "pipe.bbl");
  // Opening a pipe with no writer for reading would normally block, so its type has to be checked
  // first or the test would hang.
  ASSERT_EQ(::mkfifo((translations() / "pipe.bbl").c_str(), 0600), 0);
  // Sparse: no disk, and past what a translation file can hold.
  fs::resize_file(translations() / "huge.bbl", format::MAX_FILE + 1);
  const std::pair<std::string, std::string> cases[] = {
      {"pipe", "pipe.bbl is not a regular file"},
      {"huge", fmt::format("huge.bbl is larger than {} bytes", format::MAX_FILE)},
  };
  for (const auto& [id, why] : cases) {
    auto t = lib.load(id);
    ASSERT_FALSE(t) << id;
    EXPECT_EQ(t.error().full(), fmt::format("reading {}: {}", (translations() / (id + ".bbl")).string(), why));
  }
  // Listed afresh, neither is a translation.
  EXPECT_EQ(ids(open()), BUILT_IN);
}

TEST_F(LibraryTest, ChapterStates) {
  put("frag.bbl", "frag");
  Library lib = open();
  // An id that is not listed is Failed, while a listed translation without the chapter is Missing.
  auto unknown = lib.chapter("nope", JOHN_3);
  ASSERT_TRUE(std::holds_alternative<ChapterState::Failed>(unknown.value));
  EXPECT_EQ(std::get<ChapterState::Failed>(unknown.value).message, "translation nope is not installed");

  EXPECT_TRUE(std::holds_alternative<ChapterState::Missing>(lib.chapter("frag", GENESIS_1).value));
  auto ready = lib.chapter("frag", JOHN_3);
  ASSERT_TRUE(std::holds_alternative<ChapterState::Ready>(ready.value));
  EXPECT_EQ(std::get<ChapterState::Ready>(ready.value).translation->verses_in(JOHN_3).size(), 2u);
  // The last chapter of the canon is past this translation's rows.
  EXPECT_TRUE(std::holds_alternative<ChapterState::Missing>(lib.chapter("frag", books::ChapterIdx(1188)).value));
}

TEST_F(LibraryTest, WarmDecodesOnAThreadAndReportsOnce) {
  put("frag.bbl", "frag");
  auto calls = std::make_shared<std::atomic<int>>(0);
  SharedEntry frag;
  {
    // The callback may run on the warming thread, hence the atomic; sharing the counter keeps it
    // alive for as long as the callback.
    Library lib = Library::open(dir_, std::make_shared<const std::function<void()>>([calls] { ++*calls; }));
    // Holding the entry lets its decoded state be checked after the library is gone.
    frag = lib.get("frag");
    const std::vector<std::string> none{"nope", "also-nope"};
    lib.warm(none);
    const std::vector<std::string> some{"nope", "frag"};
    lib.warm(some);
  }  // the library waits for its warming thread
  // One report from two warm() calls: the one with only unknown ids adds none, and an unknown id
  // beside a known one does not stop it.
  EXPECT_EQ(calls->load(), 1);
  ASSERT_TRUE(frag->translation.is_set());
  EXPECT_TRUE(std::holds_alternative<SharedTranslation>(*frag->translation.get()));
}

TEST_F(LibraryTest, LoadChapterDecodesOnlyWhatTheChapterNeeds) {
  Library lib = open();
  const books::ChapterIdx john3 = *books::ChapterIdx::make(books::BookId(42), 3);
  auto part = load_chapter(lib, "kjv", john3);
  ASSERT_TRUE(part.has_value()) << part.error().full();
  EXPECT_EQ((*part)->verses_in(john3).size(), 36u);
  EXPECT_EQ((*part)->verse_count(), 36u);  // not the whole Bible
  EXPECT_FALSE(lib.get("kjv")->translation.is_set());  // and nothing kept
  const SharedTranslation whole = lib.load("kjv").value();
  // Compares the shared pointers, so this must be the very object load() made and not a second
  // decode.
  EXPECT_EQ(load_chapter(lib, "kjv", john3).value(), whole);  // decoded already: that one
  EXPECT_EQ(load_chapter(lib, "nope", john3).error().full(), "no translation nope");
}

TEST_F(LibraryTest, SearchIndexesAreKeptInTheDataFolder) {
  put("frag.bbl", "frag");
  {
    // The indexes are asked for only for the files they leave behind; the library is closed before
    // the folder is looked at.
    Library lib = open();
    (void)lib.load("kjv").value()->search_index();
    (void)lib.load("frag").value()->search_index();
  }
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_ / "cache")) names.push_back(e.path().filename().string());
  // A directory iterator promises no order, so the names are sorted before they are compared by
  // position.
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(names[0].starts_with("search-frag-") && names[0].ends_with(".idx")) << names[0];
  EXPECT_TRUE(names[1].starts_with("search-kjv-") && names[1].ends_with(".idx")) << names[1];
}

TEST(InstallBaseId, KeepsOnlyFileSafeIds) {
  struct Case {
    std::string_view id, want;
  };
  // No id is made unique at this stage: "kjv" and "KJV" both give "kjv", and adding a number is
  // left to install.
  const Case cases[] = {
      {"kjv", "kjv"}, {"web-2020", "web-2020"}, {"KJV", "kjv"},     {"", "imported"},
      {"..", "imported"}, {"a.b", "imported"}, {"é", "imported"}, {"-a", "imported"},
  };
  for (const Case& c : cases) EXPECT_EQ(Library::install_base_id(c.id), c.want) << c.id;
}

TEST(MemoryStore, KeepsAndForgetsSecrets) {
  secrets::MemoryStore store;
  // get() gives a result around an optional, so a key that is not there is a success holding
  // nothing. Setting again replaces the value, and removing twice succeeds both times.
  EXPECT_EQ(*store.get("esv-api-key"), std::nullopt);
  ASSERT_TRUE(store.set("esv-api-key", "k1"));
  ASSERT_TRUE(store.set("esv-api-key", "k2"));
  EXPECT_EQ(*store.get("esv-api-key"), "k2");
  ASSERT_TRUE(store.remove("esv-api-key"));
  ASSERT_TRUE(store.remove("esv-api-key"));
  EXPECT_EQ(*store.get("esv-api-key"), std::nullopt);
}

}  // namespace
}  // namespace tolvane::library
