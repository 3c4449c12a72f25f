/*
 * Checks the tools an assistant can call while answering: Bible search, passages,
 * original-language words, cross-references, names and the user's library. Several tests pass a
 * tool name and JSON arguments to Tools::run and look at the JSON or the error text that comes
 * back. The Bible text is the bundled BSB, decoded once and shared, while a scripted library
 * answers for the user's own. The rest cover the calls sent to the library, the notes on what the
 * user is reading, and a round of tool calls with its events, labels and search guard.
 */
#include <gtest/gtest.h>

#include "core/json_tree.h"
#include "core/original/original.h"

#include "core/assistant/rounds.h"
#include "core/chat/context.h"
#include "core/chat/tools.h"
#include "core/scripture/bundled.h"
#include "core/scripture/format.h"

namespace tolvane::chat {
namespace {

// The function's static is filled on the first call and kept for the whole run, so the translation
// is decoded once however many tests ask. It is const because the tests share the one copy.
std::shared_ptr<const model::Translation> bsb() {
  static const std::shared_ptr<const model::Translation> t = [] {
    auto decoded = format::decode(bundled::translation_bytes("bsb").value());
    return std::make_shared<const model::Translation>(std::move(decoded.value()));
  }();
  return t;
}

json::Ordered parse(std::string_view text) { return json::Ordered::parse(text); }

// The result as compact JSON, or the error's text.
std::string run(const Tools& tools, std::string_view name, std::string_view input) {
  // Folds success and failure into one string, so a single table column can expect either.
  auto r = tools.run(name, parse(input));
  return r ? json::dump(*r) : "error: " + r.error().full();
}

json::Ordered result(const Tools& tools, std::string_view name, std::string_view input) {
  auto r = tools.run(name, parse(input));
  // An EXPECT rather than an ASSERT, because ASSERT can't be used in a function that returns a
  // value. After a failure the caller goes on with an empty value, so its own checks may fail as
  // well; the first message is the one to read.
  EXPECT_TRUE(r) << name << " " << input << ": " << (r ? "" : r.error().full());
  return r ? *r : json::Ordered();
}

// A library that answers from a script and records what it was asked.
class ScriptedLibrary : public UserLibrary {
 public:
  std::vector<std::string> asked;
  std::vector<records::SearchHit> hits;
  bool offline = false;
  // Left empty, read still succeeds but reports that there is no such item, which is different
  // from an error.
  std::optional<records::ItemText> item;
  std::optional<Error> search_error;
  // First the size of the library, then how many of its items touch the chapter: {12, 3} reads as
  // "12 items; 3 of them touch John 3".
  std::pair<std::uint64_t, std::uint64_t> count{0, 0};
  std::vector<std::pair<std::string, std::uint64_t>> sermon_sources;

  Result<Hits> search(const json::Ordered& args) override {
    // Recorded before the scripted error is looked at, so a search that fails is still on the
    // list.
    asked.push_back("search " + json::dump(args));
    if (search_error) return fail(*search_error);
    return Hits{hits, offline};
  }
  Result<std::optional<records::ItemText>> read(const json::Ordered& args) override {
    asked.push_back("read " + json::dump(args));
    return item;
  }
  // Ignores the chapter it is given, so a test can hold the pair fixed and see what the caller
  // does with and without a chapter.
  Result<std::pair<std::uint64_t, std::uint64_t>> counts(std::optional<books::ChapterIdx>) override { return count; }
  Result<std::vector<std::pair<std::string, std::uint64_t>>> sources() override { return sermon_sources; }
};

class ToolsTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so changes to tools_ don't leak between them.
  // The library is left unset here, which is why library tools answer that it isn't open until a
  // test supplies one.
  void SetUp() override { tools_.translation = bsb(); }
  Tools tools_;
};

// Tool names are matched with their case, so Search_bible is unknown. An argument of the wrong
// type counts as absent: a query of 5 gives "query is required", and so does an array in place of
// the object for get_passage's reference. Text that can't be read as a reference is quoted back
// with its quotes and newlines escaped, while a well-formed verse that doesn't exist, John 3:99,
// gets its own message.
TEST_F(ToolsTest, DispatchAndArguments) {
  struct {
    std::string_view name;
    std::string_view input;
    std::string_view want;  // a prefix of the result or error
  } cases[] = {
      {"Search_bible", "{}", "error: unknown tool Search_bible"},
      {"search_bible", R"({"query":5})", "error: query is required"},
      {"search_bible", R"({"query":"love","scope":"zzqx"})", "error: no book called \"zzqx\""},
      {"get_passage", R"({"reference":5})", "error: reference is required"},
      {"get_passage", "[\"John 3:16\"]", "error: reference is required"},
      {"get_passage", R"({"reference":"Roma 8:1"})", "error: not a reference: \"Roma 8:1\""},
      {"get_passage", R"({"reference":"say \"hi\"\n"})", "error: not a reference: \"say \\\"hi\\\"\\n\""},
      {"get_passage", R"({"reference":"John 3:99"})", "error: John 3:99 is not in the BSB"},
      {"get_passage", R"({"reference":"John 3:16-18"})", R"({"reference":"John 3:16–18","translation":"BSB","verses":[{"verse":16,)"},
      {"original_words", R"({"reference":"Jhn 3:16"})", R"({"reference":"John 3:16","language":"Greek",)"},
      {"original_words", R"({"reference":"Gen 1:1"})", R"x({"reference":"Genesis 1:1","language":"Hebrew (Aramaic where a word's grammar says so)",)x"},
      {"lexicon", R"({"word":"zzqx"})", "error: no Hebrew or Greek word \"zzqx\"; use a Strong's number or lemma from original_words"},
      {"word_occurrences", "{}", "error: word is required"},
      {"cross_references", R"({"reference":"Jn 3:16","limit":0})", R"({"reference":"John 3:16","total":)"},
      {"people_and_places", "{}", "error: give a name, a reference, or both"},
      {"people_and_places", R"({"name":"   "})", "error: give a name, a reference, or both"},
      {"people_and_places", R"({"name":"Qqqzz"})", "error: no person, place or name \"Qqqzz\"; try another spelling, or a Strong's number from original_words"},
      {"people_and_places", R"({"name":"Elijah","reference":"Roma 1"})", "error: not a reference: \"Roma 1\""},
      {"read_item", "{}", "error: the user's library isn't open to this question: they are signed out, or asked for an answer from the Bible only"},
      {"search_library", R"({"query":"grace"})", "error: the user's library isn't open to this question"},
  };
  for (const auto& c : cases) {
    const std::string got = run(tools_, c.name, c.input);
    // Only the start is compared, since successful results go on with verse text and word data.
    // Text added after the expected part would go unnoticed here.
    EXPECT_TRUE(got.starts_with(c.want)) << c.name << " " << c.input << "\n  got: " << got;
  }
}

TEST_F(ToolsTest, SearchBibleLimitsAndScopes) {
  const json::Ordered all = result(tools_, "search_bible", R"({"query":"love"})");
  const std::size_t total = all["total"];
  // The limit of 500 below can only show the cap of 50 if more than 50 verses match, so the test
  // stops here if they don't.
  ASSERT_GT(total, 50u);
  EXPECT_EQ(all["verses"].size(), 10u);
  struct {
    std::string_view limit;
    std::size_t verses;
  } limits[] = {{"0", 1}, {"500", 50}, {"-1", 10}, {"1.5", 10}, {"\"3\"", 10}, {"7", 7}};
  // Whole numbers from 0 up are pulled into 1 to 50, so 0 becomes 1 and 500 becomes 50. A negative
  // number, a fraction or a string is not used at all, and the default of 10 applies. The total
  // stays the same because it counts matches before the limit.
  for (const auto& l : limits) {
    // The limit is pasted in as raw JSON so that it can be a fraction or a string. Doubled braces
    // are fmt's way to write a single one.
    const json::Ordered r = result(tools_, "search_bible", fmt::format(R"({{"query":"love","limit":{}}})", l.limit));
    EXPECT_EQ(r["verses"].size(), l.verses) << l.limit;
    EXPECT_EQ(r["total"], total);
  }
  EXPECT_EQ(parse_scope("  Old Testament ").value(), search::Scope::old_testament());
  // Book numbers start at 0 in Bible order: 1 John is the 62nd book, so 61, and Romans the 45th,
  // so 44. John, used further down, is 42.
  EXPECT_EQ(parse_scope("1 John").value(), search::Scope::of_book(books::BookId(61)));
  EXPECT_EQ(parse_scope("NT").value(), search::Scope::new_testament());
  EXPECT_EQ(parse_scope("").value(), search::Scope::all());
  // A misspelt book is still found as a scope, whereas "Roma 8:1" is refused as a reference.
  EXPECT_EQ(parse_scope("Romns").value(), search::Scope::of_book(books::BookId(44)));
  const json::Ordered ot = result(tools_, "search_bible", R"({"query":"love","scope":"ot"})");
  EXPECT_LT(ot["total"].get<std::size_t>(), total);
}

TEST_F(ToolsTest, Passages) {
  const json::Ordered three = result(tools_, "get_passage", R"({"reference":"John 3:16-18"})");
  EXPECT_EQ(three["verses"].size(), 3u);
  EXPECT_EQ(three["truncated"], false);
  // Psalm 119 has 176 verses, so it runs into the cap of 60 and the result must say that it was
  // cut.
  const json::Ordered long_psalm = result(tools_, "get_passage", R"({"reference":"Psalm 119"})");
  EXPECT_EQ(long_psalm["verses"].size(), 60u);
  EXPECT_EQ(long_psalm["truncated"], true);
  // Both "asv" and an empty name fall back to "bsb", while "web" is kept.
  EXPECT_EQ(ask_translation("asv"), "bsb");
  EXPECT_EQ(ask_translation(""), "bsb");
  EXPECT_EQ(ask_translation("web"), "web");
}

TEST_F(ToolsTest, OriginalLanguage) {
  const json::Ordered john1 = result(tools_, "original_words", R"({"reference":"John 1"})");
  // John 1 has 51 verses but only five come back with their words. The ASSERT guards the indexing
  // into the first verse below.
  ASSERT_EQ(john1["verses"].size(), 5u);
  EXPECT_EQ(john1["verses"][0]["verse"], 1);
  EXPECT_EQ(john1["truncated"], true);
  const json::Ordered word = john1["verses"][0]["words"][0];
  std::vector<std::string> keys;
  for (auto it = word.begin(); it != word.end(); ++it) keys.push_back(it.key());
  // The order of the keys is part of the check, not just their presence. Keys after the seventh
  // are left out of the comparison.
  EXPECT_EQ((std::vector<std::string>(keys.begin(), keys.begin() + 7)),
            (std::vector<std::string>{"text", "translit", "english", "strong", "lemma", "gloss", "grammar"}));
  EXPECT_EQ(result(tools_, "original_words", R"({"reference":"John 3:16"})")["truncated"], false);

  // Aramaic only where a Hebrew code says so; Greek adjectives' codes also
  // begin with A.
  const auto aramaic = [&](std::string_view reference) {
    std::size_t flagged = 0;
    const json::Ordered r = result(tools_, "original_words", fmt::format(R"({{"reference":"{}"}})", reference));
    // Counts words that carry the key at all, whatever its value; the bool adds 0 or 1.
    for (const auto& v : r["verses"])
      for (const auto& w : v["words"]) flagged += w.contains("aramaic");
    return flagged;
  };
  // Shows that John 3:16 really has a word whose code begins with A. Without one, the count of
  // zero below would prove nothing about Greek words being mistaken for Aramaic.
  const original::Original* data = original::Original::bundled().value();
  const auto [begin, end] = data->verse_words({books::BookId(42), 3, 16});
  bool adjective = false;
  for (auto w = begin; w < end; ++w) adjective |= data->word(w).morphology.starts_with('A');
  EXPECT_TRUE(adjective);
  EXPECT_EQ(aramaic("John 3:16"), 0u);
  EXPECT_EQ(aramaic("Genesis 1:1"), 0u);
  EXPECT_GT(aramaic("Daniel 2:5"), 3u);

  const json::Ordered logos = result(tools_, "lexicon", R"({"word":"G3056"})");
  EXPECT_EQ(logos["entries"][0]["strong"], "G3056");
  EXPECT_FALSE(logos.contains("other_senses"));

  const json::Ordered article = result(tools_, "word_occurrences", R"({"word":"G3588","scope":"nt"})");
  // The total counts far more than is listed: over 10000 occurrences against 15 verses, with
  // truncated set.
  EXPECT_GT(article["total"].get<std::size_t>(), 10000u);
  EXPECT_EQ(article["verses"].size(), 15u);
  EXPECT_EQ(article["truncated"], true);
  EXPECT_EQ(article["by_book"][0]["book"], "Matthew");
}

TEST_F(ToolsTest, CrossReferences) {
  const json::Ordered verse = result(tools_, "cross_references", R"({"reference":"John 3:16","limit":30})");
  ASSERT_FALSE(verse["cross_references"].empty());
  // Starts at the largest value so that the first entry passes. From then on votes may stay level
  // or fall, never rise.
  std::int64_t last_votes = INT64_MAX;
  for (const auto& x : verse["cross_references"]) {
    EXPECT_FALSE(x.contains("from"));
    EXPECT_LE(x["votes"].get<std::int64_t>(), last_votes);
    last_votes = x["votes"];
  }
  // For a whole chapter each entry says which verse it comes "from", which the single-verse result
  // above leaves out. With no limit given, 10 are listed.
  const json::Ordered chapter = result(tools_, "cross_references", R"({"reference":"John 3"})");
  EXPECT_EQ(chapter["cross_references"].size(), 10u);
  EXPECT_EQ(chapter["truncated"], true);
  for (const auto& x : chapter["cross_references"]) {
    EXPECT_TRUE(x.contains("from"));
    // Links from one verse of the chapter to another are left out. The prefix doesn't catch "1
    // John 3:", which begins with the digit.
    EXPECT_FALSE(x["reference"].get<std::string>().starts_with("John 3:")) << x;
  }
}

TEST_F(ToolsTest, PeopleAndPlaces) {
  const json::Ordered many = result(tools_, "people_and_places", R"({"name":"Zechariah"})");
  const std::size_t n = many["total"];
  // More than three matches are needed so that "others" has an entry to index below.
  ASSERT_GT(n, 3u);
  EXPECT_EQ(many["matches"].size(), 1u);
  // One match is given in full and up to 30 more in brief, so 31 fit. With 31 matches there are 30
  // others and nothing is cut; with 33 there are still 30 others and truncated is true.
  EXPECT_EQ(many["others"].size(), std::min<std::size_t>(n - 1, 30));
  EXPECT_EQ(many["truncated"], n > 31);
  EXPECT_TRUE(many["matches"][0].contains("names"));
  EXPECT_FALSE(many["others"][0].contains("names"));

  const json::Ordered ruth = result(tools_, "people_and_places", R"({"reference":"Ruth 1:1-2"})");
  ASSERT_GT(ruth["total"].get<std::size_t>(), 0u);
  EXPECT_TRUE(ruth["matches"][0].contains("in_passage"));
  // A name and a reference together must both hold. Elijah is a known name but not in Ruth 1, so
  // the call succeeds with a total of 0, while an unknown name such as Qqqzz is an error.
  const json::Ordered elsewhere = result(tools_, "people_and_places", R"({"name":"Elijah","reference":"Ruth 1"})");
  EXPECT_EQ(elsewhere["total"], 0);
  EXPECT_EQ(name_label("  Elijah "), "Elijah");
}

TEST_F(ToolsTest, Definitions) {
  const json::Ordered defs = Tools::definitions();
  EXPECT_EQ(defs, Tools::definitions());
  // The checks at the end pick tools by position, so both the count and the order of names matter:
  // 1 is search_library, 2 is read_item and 6 is cross_references.
  ASSERT_EQ(defs.size(), 9u);
  std::vector<std::string> names;
  for (const auto& d : defs) {
    names.push_back(d["name"]);
    EXPECT_EQ(d["input_schema"]["additionalProperties"], false);
    // people_and_places accepts a name, a reference or both, so its schema lists nothing as
    // required. Giving neither is caught when the tool runs.
    EXPECT_EQ(d["input_schema"].contains("required"), d["name"] != "people_and_places");
  }
  EXPECT_EQ(names, (std::vector<std::string>{"search_bible", "search_library", "read_item", "original_words", "lexicon",
                                             "word_occurrences", "cross_references", "people_and_places",
                                             "get_passage"}));
  EXPECT_EQ(json::dump(defs[1]["input_schema"]["properties"]["kinds"]["items"]["enum"]),
            R"(["sermon","note","handwritten","slide","page"])");
  EXPECT_EQ(defs[6]["input_schema"]["properties"]["limit"]["maximum"], 30);
  EXPECT_FALSE(defs[2]["input_schema"]["properties"]["page"].contains("maximum"));
}

// Letter case doesn't save a common word: "Jesus TEACHING sermons" has nothing distinctive. The
// one-character words in "x 7" don't count either, while "42" does.
TEST(ChatLibraryTools, CommonWords) {
  struct {
    std::string_view query;
    bool want;
  } cases[] = {
      {"what does the bible say", false}, {"covenant", true}, {"' a b 'i'", false},
      {"Jesus TEACHING sermons", false},  {"Nicodemus's", true}, {"", false}, {"x 7", false}, {"42", true},
  };
  for (const auto& c : cases) EXPECT_EQ(has_distinctive_word(c.query), c.want) << c.query;
}

// LibraryCall::parse turns a tool's loose arguments into the exact call sent to the library. Text
// is trimmed, numbers are pulled into range (minutes 0 to 1 and 99 to 15), and "kinds" given as a
// plain string is dropped. A query of only common words is refused on its own but allowed once a
// source or passage narrows the search.
TEST(ChatLibraryTools, Calls) {
  struct {
    std::string_view tool;
    std::string_view input;
    // Verses travel as one number, book then three digits each for chapter and verse: John 3:36 is
    // 42003036, and a whole chapter runs from its first verse to its last. Times become
    // milliseconds: 1:02:03 is 3723 seconds, so 3723000.
    std::string_view want;
  } cases[] = {
      {"search_library", R"({"query":"what does the bible say"})",
       "\"what does the bible say\" has only common words, which every item says: search for a word or phrase the "
       "item itself would contain, or give a passage or a source"},
      {"search_library", R"({"query":"what does the bible say","source":" Grace Church "})",
       R"(library/search:search {"query":"what does the bible say","source":"Grace Church"})"},
      {"search_library", R"({"query":"x","passage":"John 3","kinds":"note","limit":0})",
       R"(library/search:search {"query":"x","passage":{"from":42003001,"to":42003036},"limit":1})"},
      {"search_library", R"({"query":"water","kinds":["note"],"limit":99})",
       R"(library/search:search {"query":"water","kinds":["note"],"limit":50})"},
      {"search_library", R"({"query":"water","passage":"Roma 8"})", "not a reference: \"Roma 8\""},
      {"search_library", R"({"passage":"John 3"})", "query is required"},
      {"read_item", R"({"item":"  "})", "item is required"},
      {"read_item", R"({"item":" abcd ","from":"1:02:03","minutes":0,"page":0})",
       R"(library/items:read {"uid":"abcd","fromMs":3723000,"minutes":1,"page":1})"},
      {"read_item", R"({"item":"abcd","from":"abc","minutes":99})", "not a time: \"abc\""},
      {"read_item", R"({"item":"abcd","minutes":99})", R"(library/items:read {"uid":"abcd","minutes":15})"},
  };
  for (const auto& c : cases) {
    auto call = LibraryCall::parse(c.tool, json::Ordered::parse(c.input));
    // The outer layer holds the error and the inner one says whether the tool is a library call,
    // hence the double dereference.
    const std::string got = call ? (*call)->function + " " + json::dump((*call)->args) : call.error().full();
    EXPECT_EQ(got, c.want) << c.input;
  }
  // A tool that doesn't belong to the library is not an error: the parse succeeds and holds no
  // call.
  EXPECT_FALSE(LibraryCall::parse("get_passage", json::Ordered::object()).value());

  const LibraryCall read{"library/items:read", json::Ordered::parse(R"({"uid":"abcd"})")};
  // The reply is rewritten for the assistant: uid becomes item, and 750000 ms becomes "12:30". A
  // blank summary is dropped, and a missing unreviewed flag is written as false.
  auto item = read.result(json::parse(R"({"uid":"abcd1234","kind":"sermon","title":"Born again","text":"[12:30] x",
      "fromMs":750000,"toMs":3723000,"truncated":true,"summary":"  ","outline":"1. a"})").value());
  EXPECT_EQ(json::dump(item.value()),
            R"({"item":"abcd1234","kind":"sermon","title":"Born again","text":"[12:30] x","unreviewed":false,)"
            R"("from":"12:30","to":"1:02:03","truncated":true,"outline":"1. a"})");
  // A null reply means the item wasn't found. The message takes the id from the arguments of the
  // call, since the reply has none.
  EXPECT_EQ(read.result(json::Value()).error().full(),
            "no item \"abcd\" in the user's library: it may have been deleted");
  const LibraryCall search{"library/search:search", json::Ordered::object()};
  // The second argument marks the device as offline, which adds the closing notice. In a hit, a
  // false unreviewed flag is left out, date 0 prints as Jan 1, 1970 and 605000 ms as "10:05".
  auto hits = search.result(json::parse(R"([{"itemUid":"u1","kind":"note","title":"T","date":0,"text":"water",)"
                                        R"("anchored":true,"unreviewed":false,"startMs":605000}])")
                                .value(),
                            true);
  EXPECT_EQ(json::dump(hits.value()),
            R"({"total":1,"hits":[{"item":"u1","kind":"note","title":"T","date":"Jan 1, 1970","at":"10:05",)"
            R"("text":"water","anchored":true}],"offline":"The device is offline: this searched only the items )"
            R"(cached on it, by their words."})");
}

TEST_F(ToolsTest, ContextAndNote) {
  Context ctx{*books::ChapterIdx::make(books::BookId(42), 3), std::nullopt, "NIV", std::nullopt};
  EXPECT_EQ(ctx.describe(), "The user is reading John 3 in the NIV.");
  // The selection holds its first and last verse, both included, so 5 and 8 print as 5–8.
  ctx.selection = {{books::BookId(42), 3, 5}, {books::BookId(42), 3, 8}};
  ctx.item = {{"abcd", "Born again"}};
  EXPECT_EQ(ctx.describe(),
            "The user is reading John 3 in the NIV. They have selected John 3:5–8. They are asking about "
            "\u201cBorn again\u201d, item abcd in their library.");

  // The note names the BSB although the user is reading the NIV, because the tools read from the
  // BSB.
  const std::string first = "Passages you read and search come from the BSB (" + bsb()->meta.name + ").";
  EXPECT_EQ(tools_note(tools_, ctx.chapter), first);
  tools_.church = "Grace Church";
  auto library = std::make_shared<ScriptedLibrary>();
  // The test and tools_ hold the same object, so a new count set in the loop shows up in the next
  // note.
  tools_.library = library;
  struct {
    std::pair<std::uint64_t, std::uint64_t> counts;
    bool chapter;
    std::string_view want;
  } cases[] = {
      {{1, 0}, true, " The user's library has 1 item."},
      {{12, 3}, true, " The user's library has 12 items; 3 of them touch John 3."},
      {{12, 1}, true, " The user's library has 12 items; 1 of them touches John 3."},
      {{12, 3}, false, " The user's library has 12 items."},
      {{0, 0}, true, " The user's library is empty."},
  };
  // The part about the chapter appears only when a chapter is given and its count isn't zero, and
  // the verb follows the number: "1 of them touches", "3 of them touch". The church comes last.
  for (const auto& c : cases) {
    library->count = c.counts;
    EXPECT_EQ(tools_note(tools_, c.chapter ? std::optional(ctx.chapter) : std::nullopt),
              first + std::string(c.want) + " Their own church is Grace Church.");
  }
  // The count is still {0, 0} from the last case, so the note calls the library empty and lists
  // sermon sources as well. Sources are parted by semicolons because a name can hold a comma.
  library->sermon_sources = {{"Pastor Ann, Grace Church", 3}, {"Bob", 1}};
  EXPECT_EQ(tools_note(tools_, std::nullopt), first + " The user's library is empty. Its sermons are from Pastor Ann, "
                                                      "Grace Church (3); Bob (1). Their own church is Grace Church.");
}

TEST_F(ToolsTest, ToolRounds) {
  auto library = std::make_shared<ScriptedLibrary>();
  tools_.library = library;
  library->hits = {records::SearchHit{"u1", records::ItemKind::Note, "T", std::nullopt, 0, "water", std::nullopt,
                                      std::nullopt, std::nullopt, false, false}};
  library->item = records::ItemText{"abcd1234", records::ItemKind::Sermon, "Born again", "text", false, 750000,
                                    std::nullopt, false, std::nullopt, std::nullopt, std::nullopt};
  // One plain text block and four tool calls: two that succeed with something to cite, one unknown
  // tool, and one search without an id. The text block must yield neither an event nor a result.
  const std::vector<json::Ordered> blocks = {
      parse(R"({"type":"text","text":"x"})"),
      parse(R"({"type":"tool_use","id":"a","name":"get_passage","input":{"reference":"John 3:16"}})"),
      parse(R"({"type":"tool_use","id":"b","name":"read_item","input":{"item":"abcd"}})"),
      parse(R"({"type":"tool_use","id":"c","name":"nope","input":{}})"),
      parse(R"({"type":"tool_use","name":"search_library","input":{"query":"water"}})"),
  };
  std::vector<assistant::Event> events;
  assistant::LibraryGuard guard;
  const json::Ordered results =
      assistant::run_tool_round(blocks, [&](const assistant::Event& e) { events.push_back(e); }, guard, tools_);
  using E = assistant::Event;
  // Each call announces its label first. The passage and the item also report what was read, the
  // unknown tool and the search don't: 2 + 2 + 1 + 1 makes 6.
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[0], (E{E::Tool{"Reading John 3:16"}}));
  EXPECT_EQ(events[1], (E{E::Read{assistant::Source{assistant::SourcePassage{*reference::parse("John 3:16")}}}}));
  EXPECT_EQ(events[2], (E{E::Tool{"Reading from your library"}}));
  // The source carries the full id from the library's answer, abcd1234, not the short "abcd" that
  // was asked for.
  EXPECT_EQ(events[3], (E{E::Read{assistant::Source{
                           assistant::SourceItem{"abcd1234", "Born again", records::ItemKind::Sermon, 750000}}}}));
  EXPECT_EQ(events[4], (E{E::Tool{"Looking something up"}}));
  EXPECT_EQ(events[5], (E{E::Tool{"Searching your library for \u201cwater\u201d"}}));
  // Results keep the order of the calls, and a failed call still gets one, marked as an error. The
  // call without an id is answered with a null id.
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0]["tool_use_id"], "a");
  EXPECT_EQ(results[0]["is_error"], false);
  EXPECT_EQ(json::dump(results[2]), R"({"type":"tool_result","tool_use_id":"c","content":"unknown tool nope","is_error":true})");
  EXPECT_TRUE(results[3]["tool_use_id"].is_null());

  // The guard: the same hit again and again, then a failure.
  assistant::LibraryGuard g;
  auto same = [&] { return Result<json::Ordered>(parse(R"({"hits":[{"item":"u1","at":"12:30"}]})")); };
  EXPECT_EQ(g.count(same()), std::nullopt);
  EXPECT_EQ(g.count(Result<json::Ordered>(parse(R"({"hits":[{"item":"u1","page":3}]})"))), std::nullopt);
  EXPECT_EQ(g.count(same()), std::nullopt);
  EXPECT_EQ(g.count(same()), std::nullopt);
  const std::string stop =
      " Stop searching the library: answer now from what you have read, and say plainly what it doesn't contain.";
  EXPECT_EQ(g.count(Result<json::Ordered>(fail("offline"))), "3 library searches in a row have found nothing new." + stop);
  EXPECT_EQ(g.count(Result<json::Ordered>(parse(R"({"hits":[{"item":"u2"}]})"))), std::nullopt);
  EXPECT_EQ(g.count(Result<json::Ordered>(parse(R"({"hits":[{"item":"u3"}]})"))), "That is 7 library searches." + stop);
  assistant::LibraryGuard first;
  EXPECT_EQ(first.count(Result<json::Ordered>(parse(R"({"hits":[]})"))), std::nullopt);
  // A search with no hits starts the streak, even when it is the first.
  EXPECT_EQ(first.streak, 1u);
}

// Labels are shown for whatever input arrives, so wrong types, missing fields and null must still
// give a readable line. References are shown as typed, "Rom 8:1", and the book decides between
// Greek and Hebrew; when none can be read, it says "the original".
TEST(AssistantLabels, ByTool) {
  struct {
    std::string_view name;
    std::string_view input;
    std::string_view want;
  } cases[] = {
      {"search_bible", R"({"query":"born again"})", "Searching for \u201cborn again\u201d"},
      {"search_bible", R"({"query":3})", "Searching for \u201c\u201d"},
      {"get_passage", R"({"reference":3})", "Reading a passage"},
      {"original_words", R"({"reference":"Rom 8:1"})", "Reading the Greek of Rom 8:1"},
      {"original_words", R"({"reference":"Ps 23"})", "Reading the Hebrew of Ps 23"},
      {"original_words", R"({"reference":"nothing"})", "Reading the original of nothing"},
      {"cross_references", "{}", "Finding cross-references for a passage"},
      {"people_and_places", R"({"reference":"Ruth 1"})", "Finding who is named in Ruth 1"},
      {"people_and_places", "{}", "Looking up a name"},
      {"lexicon", R"({"word":" zzqx "})", "Looking up zzqx"},
      {"read_item", "null", "Reading from your library"},
      {"whatever", "{}", "Looking something up"},
  };
  for (const auto& c : cases) EXPECT_EQ(assistant::tool_label(c.name, parse(c.input)), c.want) << c.name << c.input;
  // No source is made from a reference that can't be read or from an item of an unknown kind such
  // as "essay".
  EXPECT_EQ(assistant::Source::of("get_passage", parse(R"({"reference":"zzzz qqq"})")), std::nullopt);
  EXPECT_EQ(assistant::Source::of("read_item", parse(R"({"item":"a","title":"t","kind":"essay"})")), std::nullopt);
}

}  // namespace
}  // namespace tolvane::chat
