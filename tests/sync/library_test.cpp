/*
 * Checks the library's reads, searches, counts and source lists, answered by a backend or from the
 * study database on this device. The SyncLibraryTest cases share a scripted backend that drops
 * calls by default, which sends the library to its local data; setting an answer or never_answer
 * picks the other paths. Rows are written through the fixture while the library already has the
 * database open, so a query must see what was stored just before it. The last test uses a running
 * engine instead and stops it halfway.
 */
#include "core/json_tree.h"
#include "core/sync/library.h"

#include <gtest/gtest.h>

#include "tests/core/study/study_support.h"
#include "tests/core/sync/sync_support.h"
#include "tests/sync/library_fixture.h"

namespace tolvane::sync {
namespace {

using records::Segment;

// A sync thread stand-in: answers each call from a script, or leaves it
// offline, and records what it was sent.
struct ScriptedBackend {
  struct Sent {
    CallKind kind;
    std::string name;
    std::string args;
  };
  std::vector<Sent> sent;
  // Stays set until changed, so one answer serves all later calls.
  std::optional<CallResult> answer;  // none: the call is dropped
  bool never_answer = false;
  // Keeps unanswered responders alive; destroying one would close its reply and look like a
  // stopped sync, not a slow one.
  std::vector<Responder> pending;

  // The returned function holds a pointer to this object, which must therefore outlive the library
  // using it.
  Library::Caller caller() {
    return [this](CallKind kind, std::string name, json::Ordered args) {
      sent.push_back({kind, name, json::dump(args)});
      Reply reply;
      // An answer is sent before the reply is returned, so the caller finds it ready even with a
      // wait limit of zero. never_answer wins over a set answer.
      Responder responder(reply.state());
      if (never_answer)
        pending.push_back(std::move(responder));
      else if (answer)
        responder.send(*answer);
      return reply;  // a dropped responder closes the reply: "sync stopped"
    };
  }
};

class SyncLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture_.emplace(folder_.path());
    // A limit of zero lets the never-answering case fall back at once instead of slowing the test.
    library_ = Library::open(fixture_->database(), backend_.caller(), std::chrono::milliseconds(0)).value();
  }
  json::Ordered args(std::string_view text) { return json::Ordered::parse(text); }
  // Flattens the three outcomes into one string: a failure, no such item, or the item's JSON.
  std::string read(std::string_view a) {
    auto r = library_->read(args(a));
    if (!r) return "error: " + r.error().full();
    if (!*r) return "none";
    return (*r)->to_json();
  }

  // Members are destroyed in reverse order, so the library goes first, then the backend its caller
  // points to, then the store, and the folder last.
  test::TempFolder folder_;
  std::optional<test_support::LibraryFixture> fixture_;
  ScriptedBackend backend_;
  std::shared_ptr<Library> library_;
};

TEST_F(SyncLibraryTest, OfflineTranscriptWindows) {
  // The segments sit on the edges of a window starting at 600000. The first ends exactly there and
  // is left out; the fourth starts exactly ten minutes later and is left out too, which makes the
  // read truncated.
  std::vector<Segment> segs = {
      {590'000, 600'000, std::nullopt, "ends at the start"},
      {600'000, 605'000, std::nullopt, "first"},
      {605'000, 700'000, std::nullopt, "second"},
      {1'200'000, 1'210'000, std::nullopt, "after the window"},
      {3'725'000, 3'730'000, std::nullopt, "late"},
  };
  fixture_->sermon("aaaa1111", "Born again", segs, 100, "Ann", "Grace Church");
  // The third case starts inside "first", which is still given whole, so from_ms goes back to
  // 600000. Its zero minutes must give a window that reaches "second" at 605000 but not 1200000;
  // ten minutes from 601000 would run to 1201000 and take in the fourth segment. The last case
  // starts after all segments: the text is empty, from_ms repeats the request and there is no end.
  struct {
    std::string_view args;
    std::string_view text;
    std::optional<std::uint64_t> from, to;
    bool truncated;
  } cases[] = {
      {R"({"uid":"aaaa1111","fromMs":600000})", "[10:00] first\n\n[10:05] second", 600'000, 700'000, true},
      {R"({"uid":"aaaa1111","fromMs":3600000,"minutes":90})", "[1:02:05] late", 3'725'000, 3'730'000, false},
      {R"({"uid":"aaaa1111","fromMs":601000,"minutes":0})", "[10:00] first\n\n[10:05] second", 600'000, 700'000, true},
      {R"({"uid":"aaaa1111","fromMs":4000000})", "", 4'000'000, std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto got = library_->read(args(c.args));
    ASSERT_TRUE(got && *got) << c.args;
    EXPECT_EQ((*got)->text, c.text) << c.args;
    EXPECT_EQ((*got)->from_ms, c.from) << c.args;
    EXPECT_EQ((*got)->to_ms, c.to) << c.args;
    EXPECT_EQ((*got)->truncated, c.truncated) << c.args;
    EXPECT_EQ((*got)->source, "Ann, Grace Church");
  }
  // The call went to the backend first, and was dropped.
  EXPECT_EQ(backend_.sent.front().name, "library/items:read");
}

TEST_F(SyncLibraryTest, OfflineReadsBudgetWordsAndPages) {
  std::string long_text;
  for (int i = 0; i < 3000; ++i) long_text += "w ";
  // The first segment alone overruns the word budget. It is still returned whole, and the cut
  // falls before "next", although that starts just a second in.
  fixture_->sermon("bbbb2222", "Long", {{0, 1000, std::nullopt, long_text}, {1000, 2000, std::nullopt, "next"}}, 100);
  auto got = library_->read(args(R"({"uid":"bbbb2222"})")).value();
  EXPECT_EQ(got->text, "[00:00] " + long_text);
  EXPECT_TRUE(got->truncated);

  fixture_->photos("cccc3333", "Notes", {{1, "page one", std::nullopt}, {2, "page two", std::nullopt}}, 100);
  EXPECT_EQ(library_->read(args(R"({"uid":"cccc3333"})")).value()->text, "[p1] page one [p2] page two");
  // A page number narrows the read to that page, which keeps its own label.
  EXPECT_EQ(library_->read(args(R"({"uid":"cccc3333","page":2})")).value()->text, "[p2] page two");

  records::Item& note = fixture_->note("dddd4444", "Line one\n\nLine  two", 100);
  note.summary = "About";
  // Without this the summary would exist in the test's copy alone.
  fixture_->update(note);
  auto n = library_->read(args(R"({"uid":"dddd4444"})")).value();
  EXPECT_EQ(n->text, "Line one\n\nLine  two");
  EXPECT_EQ(n->summary, "About");
  // The summary comes with a read from the start, not with one that begins further in.
  EXPECT_EQ(library_->read(args(R"({"uid":"dddd4444","fromMs":5})")).value()->summary, std::nullopt);
  fixture_->remove("dddd4444");
  EXPECT_EQ(read(R"({"uid":"dddd4444"})"), "none");
}

TEST_F(SyncLibraryTest, ShortIdsAndBackendAnswers) {
  fixture_->note("abcd0001-x", "one", 1);
  fixture_->note("abcd0002-y", "two", 2);
  fixture_->note("ffff0003-z", "three", 3);
  // Position 1 is right after the opening brace, so uid must be the first key.
  EXPECT_EQ(read(R"({"uid":"ffff"})").find("\"uid\":\"ffff0003-z\""), 1u);
  // A prefix that fits one local item is expanded before the call, so the backend gets the full
  // id.
  EXPECT_EQ(backend_.sent.back().args, R"({"uid":"ffff0003-z"})");
  // Two items start with abcd, so the prefix is sent as typed and the local lookup picks neither.
  EXPECT_EQ(read(R"({"uid":"abcd"})"), "none");
  EXPECT_EQ(backend_.sent.back().args, R"({"uid":"abcd"})");

  backend_.answer = CallResult(json::parse(
      R"({"uid":"u","kind":"note","title":"T","text":"from the backend","truncated":false})").value());
  EXPECT_EQ(read(R"({"uid":"zzzz"})"),
            R"({"uid":"u","kind":"note","title":"T","text":"from the backend","unreviewed":false,"truncated":false})");
  // An empty value from the backend is a final "no such item": the local note ffff0003-z is not
  // used in its place.
  backend_.answer = CallResult(json::Value());
  EXPECT_EQ(read(R"({"uid":"ffff"})"), "none");
  // A reply that can't be decoded, here with a number as uid, is an error and does not lead to a
  // local answer. The refusal below is treated the same way.
  backend_.answer = CallResult(json::parse(R"({"uid":5})").value());
  EXPECT_TRUE(read(R"({"uid":"zzzz"})").starts_with("error: "));
  backend_.answer = std::unexpected(CallError::refused("not allowed"));
  EXPECT_EQ(read(R"({"uid":"zzzz"})"), "error: not allowed");
  EXPECT_EQ(library_->search(args(R"({"query":"x"})")).error().full(), "not allowed");
  EXPECT_EQ(backend_.sent.back().kind, CallKind::Action);

  // A backend that never answers: after the limit the answer is local.
  backend_.answer.reset();
  backend_.never_answer = true;
  EXPECT_NE(read(R"({"uid":"ffff"})"), "none");
}

TEST_F(SyncLibraryTest, LocalSearch) {
  const std::uint32_t john3_1 = records::VerseId::pack({books::BookId(42), 3, 1});
  const std::uint32_t john3_36 = records::VerseId::pack({books::BookId(42), 3, 36});
  std::string long_note;
  // The match is word 40, counting from 0, with w0 to w39 before it and "came" and v0 to v39 after
  // it, so the excerpt has to be cut on both sides.
  for (int i = 0; i < 40; ++i) long_note += fmt::format("w{} ", i);
  long_note += "Nicodemus came";
  for (int i = 0; i < 40; ++i) long_note += fmt::format(" v{}", i);
  // Four paragraphs match, but the expected hits hold this note three times: one item gives at
  // most three.
  fixture_->note("n-old", "Nicodemus at night\n\nmore about Nicodemus\n\nNicodemus again\n\nNicodemus four", 10);
  fixture_->note("n-new", long_note, 20);
  fixture_->note("n-anchored", "Born again, says Nicodemus", 5, {{john3_1 + 2, john3_1 + 4}});
  fixture_->note("n-other", "Unrelated words", 30, {{john3_1, john3_1}});
  fixture_->sermon("s-1", "Night visit", {{0, 10'000, std::nullopt, "intro"}, {10'000, 20'000, std::nullopt, "Nicodemus"}},
                   15, "Ann", "Grace Church");

  auto hits = library_->search(args(fmt::format(R"({{"query":"nicodemus","passage":{{"from":{},"to":{}}}}})", john3_1,
                                                john3_36)))
                  .value();
  EXPECT_TRUE(hits.offline);
  std::vector<std::string> got;
  for (const auto& h : hits.hits) got.push_back(h.item_uid);
  // The anchored note leads although it is the oldest; the rest run from newest to oldest, 20, 15,
  // 10. n-other is anchored in the passage but lacks the word, so it is missing.
  EXPECT_EQ(got, (std::vector<std::string>{"n-anchored", "n-new", "s-1", "n-old", "n-old", "n-old"}));
  EXPECT_TRUE(hits.hits[0].anchored);
  const std::string& excerpt = hits.hits[1].text;
  // The excerpt is 60 words long: w15 is word 15, 25 before the match, and v32 is word 74.
  EXPECT_TRUE(excerpt.starts_with("\u2026 w15 ")) << excerpt;
  EXPECT_TRUE(excerpt.ends_with(" v32 \u2026")) << excerpt;
  EXPECT_EQ(hits.hits[2].start_ms, 10'000u);
  EXPECT_EQ(hits.hits[2].source, "Ann, Grace Church");

  // With an empty query the passage alone selects. A limit of 0 still gives one hit, the newer of
  // the two anchored notes.
  auto anchored_only = library_->search(args(fmt::format(R"({{"query":"","passage":{{"from":{},"to":{}}},"limit":0}})",
                                                         john3_1, john3_36)))
                           .value();
  ASSERT_EQ(anchored_only.hits.size(), 1u);
  EXPECT_EQ(anchored_only.hits[0].item_uid, "n-other");
  EXPECT_EQ(anchored_only.hits[0].text, "Unrelated words");

  // The source filter ignores outer spaces and case, and matches part of "Ann, Grace Church".
  auto filtered = library_->search(args(R"({"query":"nicodemus","source":" grace ","kinds":["sermon"]})")).value();
  ASSERT_EQ(filtered.hits.size(), 1u);
  EXPECT_EQ(filtered.hits[0].item_uid, "s-1");
  // An empty list of kinds matches nothing; it does not mean no filter.
  EXPECT_TRUE(library_->search(args(R"({"query":"nicodemus","kinds":[]})")).value().hits.empty());
}

TEST_F(SyncLibraryTest, CountsAndSources) {
  EXPECT_EQ(library_->counts(std::nullopt).error().full(), "the library hasn't synced here yet");
  fixture_->synced();
  const std::uint32_t john3_16 = records::VerseId::pack({books::BookId(42), 3, 16});
  fixture_->note("a", "x", 1, {{john3_16, john3_16}, {john3_16 + 1, john3_16 + 2}});
  fixture_->note("b", "x", 2, {{john3_16, john3_16}});
  fixture_->note("c", "x", 3);
  fixture_->remove("b");
  const books::ChapterIdx john3 = *books::ChapterIdx::make(books::BookId(42), 3);
  // Two items are left after b is removed. Note a has two anchors in the chapter but counts once;
  // without a chapter the second number is 0.
  EXPECT_EQ(library_->counts(john3).value(), (std::pair<std::uint64_t, std::uint64_t>{2, 1}));
  EXPECT_EQ(library_->counts(std::nullopt).value(), (std::pair<std::uint64_t, std::uint64_t>{2, 0}));

  fixture_->sermon("s1", "A", {}, 1, "Ann", " Grace ");
  fixture_->sermon("s2", "B", {}, 2, "Ann", "Grace");
  fixture_->sermon("s3", "C", {}, 3, std::nullopt, "Hope");
  fixture_->sermon("s4", "D", {}, 4);
  // " Grace " and "Grace" are trimmed into one source, a missing speaker leaves the place alone,
  // and s4, with neither, is not listed.
  EXPECT_EQ(library_->sources().value(), (std::vector<std::pair<std::string, std::uint64_t>>{{"Ann, Grace", 2}, {"Hope", 1}}));
}

TEST_F(SyncLibraryTest, LocalSearchNamesLiveSources) {
  records::Source live;
  live.uid = "src-live";
  live.title = "Knowing God";
  live.author = "Packer";
  fixture_->source(live);
  records::Source gone;
  gone.uid = "src-gone";
  gone.title = "Gone Book";
  gone.deleted_at = 5;
  fixture_->source(gone);
  records::Item& from_live = fixture_->note("n-live", "grace abounds", 10);
  from_live.source_uid = "src-live";
  // Writes the source link with the creation time kept from note(), so the newest-first order
  // still holds.
  fixture_->update(from_live);
  records::Item& from_gone = fixture_->note("n-gone", "grace again", 20);
  from_gone.source_uid = "src-gone";
  fixture_->update(from_gone);

  auto hits = library_->search(args(R"({"query":"grace"})")).value();
  ASSERT_EQ(hits.hits.size(), 2u);
  EXPECT_EQ(hits.hits[0].item_uid, "n-gone");
  // A deleted source does not hide its note, it just no longer names it; the filter below can't
  // find it by that title either.
  EXPECT_EQ(hits.hits[0].source, std::nullopt);
  EXPECT_EQ(hits.hits[1].source, "Knowing God, Packer");

  auto by_author = library_->search(args(R"({"query":"grace","source":"packer"})")).value();
  ASSERT_EQ(by_author.hits.size(), 1u);
  EXPECT_EQ(by_author.hits[0].item_uid, "n-live");
  EXPECT_TRUE(library_->search(args(R"({"query":"grace","source":"gone"})")).value().hits.empty());
}

// The handle's library sends its calls through the engine's thread, and
// keeps answering from this device once the engine has stopped.
TEST(SyncHandleLibrary, CallsGoThroughTheEngineAndOutliveIt) {
  test::Engine engine;
  engine.lib->override_call = [](std::string_view name, const json::Ordered&) -> std::optional<CallResult> {
    if (name != "library/items:read") return std::nullopt;
    return json::parse(R"({"uid":"u","kind":"note","title":"T","text":"from the backend","truncated":false})").value();
  };
  engine.start();
  // Lets the engine settle first, so that the last recorded call below is the read.
  engine.idle();
  std::shared_ptr<Library> library = engine.handle->user_library().value();
  const json::Ordered ask = json::Ordered::parse(R"({"uid":"u"})");

  auto remote = library->read(ask);
  ASSERT_TRUE(remote) << remote.error().full();
  ASSERT_TRUE(*remote);
  EXPECT_EQ((*remote)->text, "from the backend");
  // The count is taken under the engine's lock, in a block of its own so the lock is released
  // before stop().
  std::size_t calls = 0;
  {
    std::lock_guard lock(engine.lib->mutex);
    calls = engine.lib->calls.size();
    EXPECT_EQ(engine.lib->calls.back(), "library/items:read");
  }

  engine.stop();
  auto local = library->read(ask);
  ASSERT_TRUE(local) << local.error().full();
  // No item u is stored on this device, so the local answer is empty but not an error. The
  // unchanged call count then shows that the read did not reach the backend.
  EXPECT_FALSE(*local);
  std::lock_guard lock(engine.lib->mutex);
  EXPECT_EQ(engine.lib->calls.size(), calls);
}

}  // namespace
}  // namespace tolvane::sync
