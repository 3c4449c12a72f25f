/*
 * Checks the online side of a library: the list of added translations in online.json, the chapters
 * fetched for them, and the cache in front of the key store. Additions and removals go through the
 * library to that list, and opening the folder again shows what was saved. A list that cannot be
 * fully read must stay byte for byte as it was, so those tests write it by hand, try a change and
 * compare the text. Fetches go to a local fake server that records each request, and the key tests
 * run on a clock moved by hand.
 */
#include "core/library/online_part.h"

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "core/library/key_cache.h"
#include "core/online/apibible.h"
#include "core/online/disk_cache.h"
#include "core/online/http.h"
#include "core/online/translation.h"
#include "core/scripture/builder.h"
#include "tests/online/support.h"
#include "tests/support/fake_http.h"
#include "tests/support/wait.h"

namespace tolvane::library {
namespace {

namespace fs = std::filesystem;
using online::OnlineConfig;
using online::ProviderKind;

// Only picks a name: a test that writes files before opening the library has to create the folder
// itself. Declared ahead of the library in each test, it is destroyed after it, so the folder
// outlives its user.
struct TempDir {
  fs::path path = fs::temp_directory_path() / ("online-part-" + online::random_id());
  ~TempDir() { fs::remove_all(path); }
};

// Gives an empty string when the file cannot be opened.
std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The id is only a wish: add_online() may hand back another one when it is taken.
OnlineConfig config(std::string id, std::string name, ProviderKind kind) {
  return {std::move(id), std::move(name), std::move(kind), "ABB", ""};
}

// Each call gets a new in-memory store, so keys neither come from the system nor carry over to a
// library opened later.
Library open(const fs::path& dir) {
  return Library::open(dir, no_change(), std::make_shared<secrets::MemoryStore>());
}

TEST(LibraryOnline, AddsOncePerServiceAndMakesIdsUnique) {
  TempDir dir;
  Library lib = open(dir.path);
  EXPECT_EQ(lib.add_online(config("esv", "ESV", {ProviderKind::Esv{}})).value(), "esv");
  // What counts as already added is decided by the service, not by id or name: both differ here
  // and it is still refused.
  auto again = lib.add_online(config("esv2", "English Standard", {ProviderKind::Esv{}}));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().full(), "English Standard is already added");
  EXPECT_TRUE(lib.add_online(config("b", "B1", {ProviderKind::ApiBible{"one"}})));
  EXPECT_TRUE(lib.add_online(config("b", "B2", {ProviderKind::ApiBible{"two"}})));
  // Bible "one" again, but through another kind of provider, so it counts as a different
  // translation and becomes "b-3".
  EXPECT_TRUE(lib.add_online(config("b", "B3", {ProviderKind::TolvaneBible{"one"}})));
  // Refused as the same provider and Bible as B1. The next one is refused for a Bible id with
  // slashes and dots in it.
  EXPECT_FALSE(lib.add_online(config("b", "B4", {ProviderKind::ApiBible{"one"}})));
  EXPECT_FALSE(lib.add_online(config("b", "B5", {ProviderKind::ApiBible{"a/../b"}})));
  // The built-in kjv already holds this id, so online and local entries share one set of ids.
  EXPECT_EQ(lib.add_online(config("kjv", "Net", {ProviderKind::Net{}})).value(), "kjv-2");
  auto ids = lib.online_configs();
  std::vector<std::string> got;
  for (const auto& c : ids) got.push_back(c.id);
  // The order of adding, with no trace of the refused ones.
  EXPECT_EQ(got, (std::vector<std::string>{"esv", "b", "b-2", "b-3", "kjv-2"}));
  // The list opens again in file order, as online entries after the local ones.
  Library reopened = open(dir.path);
  ASSERT_TRUE(reopened.get("b-3"));
  EXPECT_TRUE(reopened.get("b-3")->source.is_online());
  EXPECT_EQ(reopened.entries().back()->meta.id, "kjv-2");
  EXPECT_EQ(std::get<model::Origin::Online>(reopened.get("b-2")->meta.origin.value).remote_id, "two");
  // An online translation has no whole text to load; it is read through chapter() instead.
  EXPECT_EQ(reopened.load("esv").error().full(), "online translations are fetched per chapter");
}

// Stands in for a signed-in account: it gives the same token whether asked for one or told to
// refresh it.
class FixedToken final : public auth::TokenSource {
 public:
  auth::TokenResult<std::string> token() override { return std::string("t"); }
  auth::TokenResult<std::string> refresh(std::string_view) override { return std::string("t"); }
};

// Every chapter fetched through the program's server counts against its
// quota: reading a translation held here asks for none, and reading one of
// those translations readies the same chapter in the others (a stand-in
// server counts what reaches it).
TEST(LibraryOnline, OnlyAChapterReadOnlineIsFetchedAheadElsewhere) {
  // Declared before the library, so the server is destroyed after it.
  test_support::FakeHttp fake;
  // Answers every Bible and chapter with the same single verse; the test looks only at which paths
  // were asked for.
  fake.server().Get(R"(/v1/bibles/(\w+)/chapters/.*)", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"data":{"content":"[1] x"}})", "application/json");
  });
  fake.start();
  TempDir dir;
  Library lib = open(dir.path);
  ASSERT_TRUE(lib.add_online(config("one", "One", {ProviderKind::TolvaneBible{"one"}})));
  ASSERT_TRUE(lib.add_online(config("two", "Two", {ProviderKind::TolvaneBible{"two"}})));
  // The account carries the server's address, so this sends the two translations to the fake
  // server. It has to be set before the first online chapter is read.
  lib.set_tolvane_account(online::apibible::Account{fake.base(), std::make_shared<FixedToken>()});

  // John 1 to 3 in the KJV, as a reader scrolls through them.
  for (std::uint8_t c = 1; c <= 3; ++c)
    EXPECT_TRUE(std::holds_alternative<ChapterState::Ready>(lib.chapter("kjv", *books::ChapterIdx::make(books::BookId(42), c)).value));
  // Then Romans 1 in one of them: it and its neighbours there, and Romans 1
  // in the other.
  lib.chapter("one", *books::ChapterIdx::make(books::BookId(44), 1));
  // The neighbours cross the edge of a book: before Romans 1 comes Acts 28. A multiset keeps
  // repeats, so a chapter fetched twice would fail the comparison.
  const std::multiset<std::string> want{"one/chapters/ACT.28", "one/chapters/ROM.1", "one/chapters/ROM.2",
                                        "two/chapters/ROM.1"};
  auto asked = [&] {
    std::multiset<std::string> got;
    for (const auto& r : fake.requests()) {
      // Drops the common start: /v1/bibles/one/chapters/ROM.1 becomes one/chapters/ROM.1.
      const std::string path = r.path.substr(std::string_view("/v1/bibles/").size());
      got.insert(path);
    }
    return got;
  };
  // Fetches come in from the background, so wait until all the wanted ones are there, allowing
  // extras; otherwise an unwanted request would only look like a timeout.
  EXPECT_TRUE(test_support::wait_until([&] {
    const auto got = asked();
    return std::includes(got.begin(), got.end(), want.begin(), want.end());
  }));
  // Now nothing more may be there, such as a John chapter asked for while the KJV was being read.
  EXPECT_EQ(asked(), want);
}

TEST(LibraryOnline, ADamagedListIsNeverWrittenOver) {
  TempDir dir;
  fs::create_directories(dir.path);
  // Breaks off after a comma with the array still open: the first entry is complete, yet none of
  // the list may be used.
  const std::string damaged = R"([{"id":"net","name":"NET","provider":{"kind":"net"},"abbrev":"NET"},)";
  std::ofstream(dir.path / "online.json") << damaged;
  Library lib = open(dir.path);
  EXPECT_TRUE(lib.online_configs().empty());
  auto added = lib.add_online(config("esv", "ESV", {ProviderKind::Esv{}}));
  ASSERT_FALSE(added);
  EXPECT_NE(added.error().full().find("online.json"), std::string::npos) << added.error().full();
  // The failed addition must leave the text alone, so that whatever can still be rescued from it
  // is not lost.
  EXPECT_EQ(slurp(dir.path / "online.json"), damaged);
}

// A list past its limits reads as damaged (and is kept as it is); a full
// list takes no more.
TEST(LibraryOnline, ListLimits) {
  // Ids, names and Bible ids all differ by number, so nothing but the count can make such a list
  // fail.
  auto entries = [](std::size_t n) {
    std::string text = "[";
    for (std::size_t i = 0; i < n; ++i)
      text += fmt::format(R"({}{{"id":"t{}","name":"T{}","provider":{{"kind":"api_bible","bible_id":"b{}"}},"abbrev":"T"}})",
                          i ? "," : "", i, i, i);
    return text + "]";
  };
  // One past each limit, then the limit itself: 201 entries list none, a file one byte over the
  // cap is refused for its size, and 200 entries all open but leave no room for another.
  struct {
    std::string text;
    std::size_t listed;
    std::string_view error;  // of adding one more
  } cases[] = {
      {entries(201), 0, "online.json lists more than 200 translations"},
      {std::string(online::CONFIGS_FILE_CAP + 1, ' '), 0, "online.json is larger than 1 MiB"},
      {entries(200), 200, "online.json lists 200 translations already, the most it may"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    fs::create_directories(dir.path);
    std::ofstream(dir.path / "online.json") << c.text;
    Library lib = open(dir.path);
    EXPECT_EQ(lib.online_configs().size(), c.listed);
    auto added = lib.add_online(config("esv", "ESV", {ProviderKind::Esv{}}));
    ASSERT_FALSE(added);
    EXPECT_NE(added.error().full().find(c.error), std::string::npos) << added.error().full();
    EXPECT_EQ(slurp(dir.path / "online.json"), c.text);
  }
}

// Folders where the library's files belong: the library still opens, the
// list counts as damaged and is left alone.
TEST(LibraryOnline, FoldersInPlaceOfItsFilesAreNoCrash) {
  TempDir dir;
  // A folder can be opened by path but not read as a file, so the error carries the system's own
  // words for that.
  fs::create_directories(dir.path / "online.json");
  fs::create_directories(dir.path / "device-id");
  Library lib = open(dir.path);
  EXPECT_TRUE(lib.online_configs().empty());
  auto added = lib.add_online(config("esv", "ESV", {ProviderKind::Esv{}}));
  ASSERT_FALSE(added);
  EXPECT_NE(added.error().full().find("Is a directory"), std::string::npos) << added.error().full();
  // Still a folder: the failed addition did not put a new file in its place.
  EXPECT_TRUE(fs::is_directory(dir.path / "online.json"));
}

TEST(LibraryOnline, RemovingRewritesTheListAndClearsTheCache) {
  TempDir dir;
  {
    // Closed before the next library opens, so that one knows both translations only from the list
    // on disk.
    Library lib = open(dir.path);
    ASSERT_TRUE(lib.add_online(config("net", "NET", {ProviderKind::Net{}})));
    ASSERT_TRUE(lib.add_online(config("nlt", "NLT", {ProviderKind::Nlt{}})));
  }
  Library lib = open(dir.path);
  auto cache = lib.online_cache();
  ASSERT_TRUE(cache);
  model::TranslationBuilder b(model::TranslationMeta{});
  b.begin_book(books::BookId(0));
  b.begin_chapter(1);
  b.begin_verse(1, 1);
  b.text("x");
  online::Policy any{online::Duration{}, 1000, 100, 0};
  // Put into the cache directly, so there is something to clear without fetching a chapter.
  ASSERT_TRUE(cache->put("net", books::ChapterIdx(0), std::move(b).finish(), std::nullopt, any));
  ASSERT_TRUE(lib.remove("net"));
  EXPECT_FALSE(lib.contains("net"));
  EXPECT_EQ(cache->stored_verses("net"), 0u);
  // Read back from the file rather than asked of the library, to show that the removal was saved.
  auto list = online::parse_configs(slurp(dir.path / "online.json"));
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->front().id, "nlt");
  // Nothing started a worker: listing and removing stay cheap.
  auto nlt = std::get<EntrySource::Online>(lib.get("nlt")->source.value).translation;
  EXPECT_FALSE(nlt->workers_started());
}

TEST(LibraryOnline, DeviceIdIsKeptWhenLongEnough) {
  struct Case {
    const char* stored;
    bool kept;
  };
  // The first id has 15 characters and is replaced by one of 32. The second has 16 once the blanks
  // around it are left out, which is enough, and its file stays exactly as stored, blanks
  // included.
  for (Case c : {Case{"0123456789abcde", false}, Case{"  0123456789abcdef\n", true}}) {
    TempDir dir;
    fs::create_directories(dir.path);
    std::ofstream(dir.path / "device-id") << c.stored;
    std::ofstream(dir.path / "online.json")
        << R"([{"id":"b","name":"B","provider":{"kind":"api_bible","bible_id":"x"},"abbrev":"B"}])";
    Library lib = open(dir.path);
    const std::string now = slurp(dir.path / "device-id");
    if (c.kept) {
      EXPECT_EQ(now, c.stored);
    } else {
      EXPECT_EQ(now.size(), 32u);
    }
  }
}

TEST(LibraryOnline, SigningInForgetsFailuresOfServerTranslationsOnly) {
  TempDir dir;
  Library lib = open(dir.path);
  ASSERT_TRUE(lib.add_online(config("net", "NET", {ProviderKind::Net{}})));
  ASSERT_TRUE(lib.add_online(config("srv", "Server", {ProviderKind::TolvaneBible{"x"}})));
  const books::ChapterIdx gen1(0);
  // Reaches the online translation behind an entry; std::get throws if the entry is not an online
  // one.
  auto translation = [&](const char* id) { return std::get<EntrySource::Online>(lib.get(id)->source.value).translation; };
  // Failures are set by hand, one for each kind of provider, so no request has to fail first.
  translation("net")->mark_failed(gen1, "NET Bible API: network error");
  translation("srv")->mark_failed(gen1, "Sign in to Tolvane to read this translation");
  // Setting the account is what clears the failures, even when it is set to none.
  lib.set_tolvane_account(std::nullopt);
  EXPECT_TRUE(std::holds_alternative<ChapterState::Failed>(lib.chapter("net", gen1).value));
  // Loading instead of Failed: the old failure is forgotten and the chapter is asked for afresh.
  EXPECT_TRUE(std::holds_alternative<ChapterState::Loading>(lib.chapter("srv", gen1).value));
}

// An entry of online.json that cannot be used is left out and named; the
// others open, and the list is not written over while it holds one.
TEST(LibraryOnline, AnUnusableEntryIsLeftOutAndNamed) {
  TempDir dir;
  fs::create_directories(dir.path);
  // The slash in "a/b" makes the first entry unusable, while the one after it is good and must
  // still open.
  const std::string text =
      R"([{"id":"mine","name":"Mine","provider":{"kind":"api_bible","bible_id":"a/b"},"abbrev":"M"},)"
      R"({"id":"net","name":"NET","provider":{"kind":"net"},"abbrev":"NET"}])";
  std::ofstream(dir.path / "online.json") << text;
  Library lib = open(dir.path);
  EXPECT_TRUE(lib.get("net"));
  EXPECT_FALSE(lib.get("mine"));
  ASSERT_EQ(lib.online_left_out().size(), 1u);
  EXPECT_TRUE(lib.online_left_out()[0].starts_with(R"(online.json: "Mine" ("mine") is left out: bible_id "a/b")"))
      << lib.online_left_out()[0];
  auto added = lib.add_online(config("esv", "ESV", {ProviderKind::Esv{}}));
  ASSERT_FALSE(added);
  EXPECT_NE(added.error().full().find("has an entry that cannot be used"), std::string::npos) << added.error().full();
  // Removing is refused like adding: either would write the list again without the entry that was
  // left out, and lose it.
  EXPECT_FALSE(lib.remove("net"));
  EXPECT_EQ(slurp(dir.path / "online.json"), text);
}

// A key the service refused is asked for again after a while, like "no
// key", and a new one is then used.
TEST(KeyCache, AsksAgainForARefusedKey) {
  auto store = std::make_shared<secrets::MemoryStore>();
  // Time stands still until advance() is called, so each wait below is exact.
  auto clock = std::make_shared<online::test::FakeClock>();
  auto cache = std::make_shared<KeyCache>(store, clock);
  auto esv = KeyCache::function(cache, "esv-api-key");
  ASSERT_TRUE(store->set("esv-api-key", "old"));
  EXPECT_EQ(esv->get(), "old");
  // A refusal names the key it was for, so a late answer about an earlier key cannot throw out the
  // one now held.
  esv->refused("new");  // not the key held: nothing changes
  EXPECT_FALSE(esv->peek().stale);
  esv->refused("old");
  ASSERT_TRUE(store->set("esv-api-key", "new"));
  // The store already has the new key, but a refused one is still handed out until ASK_AGAIN has
  // passed.
  EXPECT_EQ(esv->get(), "old");  // not at once
  EXPECT_FALSE(esv->peek().stale);
  clock->advance(KeyCache::ASK_AGAIN);
  // Exactly ASK_AGAIN is enough. peek() only tells the state; it is the get() after it that asks
  // the store again.
  EXPECT_TRUE(esv->peek().stale);
  EXPECT_EQ(esv->get(), "new");
  clock->advance(KeyCache::ASK_AGAIN * 10);
  EXPECT_FALSE(esv->peek().stale);  // a key not refused is kept
  // The same key read again stays refused.
  esv->refused("new");
  clock->advance(KeyCache::ASK_AGAIN);
  EXPECT_EQ(esv->get(), "new");
  clock->advance(KeyCache::ASK_AGAIN);
  // Stale again after the wait, which a key not refused would not be: reading the same key back
  // did not lift the refusal.
  EXPECT_TRUE(esv->peek().stale);
}

TEST(KeyCache, KeepsKeysAndAsksAgainForNoKey) {
  auto store = std::make_shared<secrets::MemoryStore>();
  auto clock = std::make_shared<online::test::FakeClock>();
  auto cache = std::make_shared<KeyCache>(store, clock);
  auto esv = KeyCache::function(cache, "esv-api-key");
  // Having asked and found no key is known; never having asked is not. The difference shows only
  // in peek(), which does not ask the store itself.
  EXPECT_FALSE(esv->peek().known);  // nobody asked the store yet
  EXPECT_EQ(esv->get(), std::nullopt);
  EXPECT_TRUE(esv->peek().known);
  EXPECT_FALSE(esv->peek().stale);
  ASSERT_TRUE(store->set("esv-api-key", "k"));
  // The key is in the store by now, but the earlier answer holds until ASK_AGAIN has passed.
  EXPECT_EQ(esv->get(), std::nullopt);  // a fresh "no key" is trusted
  clock->advance(KeyCache::ASK_AGAIN);
  EXPECT_TRUE(esv->peek().stale);
  EXPECT_EQ(esv->get(), "k");
  ASSERT_TRUE(store->remove("esv-api-key"));
  clock->advance(KeyCache::ASK_AGAIN * 10);
  // Unlike "no key", a key that was found does not grow stale with time, so its removal from the
  // store goes unnoticed even after ten times the wait.
  EXPECT_EQ(esv->get(), "k");  // a key found is kept
  EXPECT_EQ(esv->peek().key, "k");
}

}  // namespace
}  // namespace tolvane::library
