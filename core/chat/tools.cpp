/*
 * Runs the assistant's tools by name and describes them in definitions(), with ordered JSON for
 * both. Tools::run() hands the input to a handler, which reads its arguments through args, fetches
 * the data, and builds an object with counts, a capped list and often a "truncated" flag. A
 * failing step leaves the handler early through TRY, so the caller gets an error in place of a
 * result. The item builders turn a row, a link or an occurrence into one list entry. The tool
 * names stand both in run() and in definitions(), and the two must agree.
 */
#include "core/chat/tools.h"

#include <algorithm>
#include <unordered_map>

#include "core/chat/args.h"
#include "core/json_tree.h"
#include "core/search/query.h"
#include "core/unicode.h"

namespace tolvane::chat {

namespace {

// Rows of a target's text shown with a cross-reference; longer targets are cut and marked.
constexpr std::size_t CROSS_REFERENCE_ROWS = 3;

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

}  // namespace

// Gives nothing for a row without a verse view, and search_bible() then leaves that hit out of its
// list.
std::optional<json::Ordered> search_hit_item(const model::Translation& translation, std::uint32_t row) {
  const std::optional<model::VerseView> v = translation.verse_view(row);
  if (!v) return std::nullopt;
  json::Ordered item = json::Ordered::object();
  item["reference"] = v->reference().display();
  item["text"] = v->plain_text();
  return item;
}

// The texts of the chapter's rows that overlap `first` to `last`, both included, in the order of
// the chapter.
std::vector<std::string> range_texts(const model::Translation& translation, books::ChapterIdx chapter,
                                     std::uint8_t first, std::uint8_t last) {
  std::vector<std::string> out;
  for (const model::VerseView v : translation.verses_in(chapter)) {
    // A row may cover several verses. The max keeps the end from falling below the start when
    // number_end is smaller. A row for 3-4 and a range of 4-6 overlap, since 3 <= 6 and 4 >= 4.
    const std::uint8_t end = std::max(v.number, v.number_end);
    if (v.number <= last && end >= first) out.push_back(v.plain_text());
  }
  return out;
}

// Describes one link with the opening of its target's text. Only the chapter where the target
// begins is read, so a target that runs into another chapter is marked as truncated.
json::Ordered cross_reference_item(const model::Translation& translation, const crossrefs::Link& link,
                                   books::VerseRef asked_first, books::VerseRef asked_last) {
  const books::VerseRef first = link.to_first;
  const books::VerseRef last = link.to_last;
  const bool same_chapter = first.book == last.book && first.chapter == last.chapter;

  std::vector<std::string> texts;
  if (const std::optional<books::ChapterIdx> chapter = first.chapter_idx()) {
    // 255 is the largest value the type holds, so for a target that leaves its chapter the text
    // runs to that chapter's end.
    texts = range_texts(translation, *chapter, first.verse, same_chapter ? last.verse : std::uint8_t{255});
  }
  // Has to be taken before the resize below, which would hide that there were more rows.
  const bool more_rows = texts.size() > CROSS_REFERENCE_ROWS;
  texts.resize(std::min(texts.size(), CROSS_REFERENCE_ROWS));

  json::Ordered item = json::Ordered::object();
  item["reference"] = reference::format_range(first, last);
  item["votes"] = link.votes;
  item["text"] = join(texts, " ");
  // When a single verse was asked about, the link's source is already clear; for a range it tells
  // which verse the link starts from.
  if (asked_first != asked_last) item["from"] = link.from.display();
  if (!same_chapter || more_rows) item["text_truncated"] = true;
  return item;
}

// A verse that the translation does not have keeps its entry with an empty text, so the original
// word and its rendering are not lost.
json::Ordered occurrence_item(const model::Translation& translation, const Occurrence& occurrence) {
  const std::optional<model::VerseView> v = translation.find(occurrence.verse);
  json::Ordered item = json::Ordered::object();
  item["reference"] = occurrence.verse.display();
  // The ellipsis shows that the words need not be neighbours in the verse.
  item["original"] = join(occurrence.original, " \u2026 ");
  item["english"] = join(occurrence.english, " \u2026 ");
  item["text"] = v ? v->plain_text() : std::string();
  return item;
}

namespace {

// The most rows that passage() returns; a row may cover several verses, so this limits entries and
// not verse numbers.
constexpr std::size_t PASSAGE_VERSES = 60;

// The description is left out when there is none, so no empty string goes into the schema.
json::Ordered text_schema(std::string_view description = {}) {
  json::Ordered o = json::Ordered::object();
  o["type"] = "string";
  if (!description.empty()) o["description"] = description;
  return o;
}

// A maximum of 0 means no upper bound, and the key is then left out.
json::Ordered integer_schema(int minimum, int maximum = 0) {
  json::Ordered o = json::Ordered::object();
  o["type"] = "integer";
  o["minimum"] = minimum;
  if (maximum > 0) o["maximum"] = maximum;
  return o;
}

// Wraps a name, a description and a set of properties into one tool definition, with a JSON Schema
// object for the input. Each name in `required` should also be a key in `properties`, which is not
// checked here.
json::Ordered tool(std::string_view name, std::string_view description,
                   std::vector<std::pair<std::string_view, json::Ordered>> properties,
                   std::vector<std::string_view> required) {
  json::Ordered t = json::Ordered::object();
  t["name"] = name;
  t["description"] = description;
  json::Ordered schema = json::Ordered::object();
  schema["type"] = "object";
  json::Ordered props = json::Ordered::object();
  for (auto& [key, value] : properties) props[std::string(key)] = std::move(value);
  schema["properties"] = std::move(props);
  // A tool without required arguments has no "required" key at all, where an empty array would
  // otherwise stand.
  if (!required.empty()) {
    json::Ordered r = json::Ordered::array();
    for (std::string_view k : required) r.push_back(k);
    schema["required"] = std::move(r);
  }
  // Tells the caller that argument names other than those listed do not fit the schema.
  schema["additionalProperties"] = false;
  t["input_schema"] = std::move(schema);
  return t;
}

// "total" counts every verse found, while "verses" holds at most `limit` of them, so the caller
// can see that there are more.
Result<json::Ordered> search_bible(const Tools& tools, const json::Ordered& input) {
  const std::string query = TRY(args::required(input, "query"));
  const std::string* scope_text = args::text(input, "scope");
  const search::Scope scope = TRY(parse_scope(scope_text ? *scope_text : std::string_view()));
  // The upper bound of 50 matches the schema in definitions(); the two numbers are written
  // separately and must change together.
  const std::uint64_t limit = args::limit(input, "limit", 10, 50);
  const search::SearchResults found = search::run(*tools.translation, query, scope, false);
  json::Ordered verses = json::Ordered::array();
  for (std::size_t i = 0; i < found.verses.size() && i < limit; ++i)
    if (auto item = search_hit_item(*tools.translation, found.verses[i])) verses.push_back(std::move(*item));
  json::Ordered out = json::Ordered::object();
  out["total"] = found.verses.size();
  out["verses"] = std::move(verses);
  return out;
}

Result<json::Ordered> get_passage(const Tools& tools, const json::Ordered& input) {
  const reference::Reference r = TRY(args::reference(input, "reference"));
  // Not const, so that the verse texts can be moved into the result below.
  Tools::Passage p = tools.passage(r);
  // passage() reports an unresolved reference and a passage without rows alike as an empty list;
  // here both become an error.
  if (p.verses.empty()) return fail("{} is not in the {}", r.display(), tools.translation->meta.abbrev);
  json::Ordered verses = json::Ordered::array();
  for (auto& [number, text] : p.verses) {
    json::Ordered v = json::Ordered::object();
    v["verse"] = number;
    v["text"] = std::move(text);
    verses.push_back(std::move(v));
  }
  json::Ordered out = json::Ordered::object();
  out["reference"] = r.display();
  out["translation"] = tools.translation->meta.abbrev;
  out["verses"] = std::move(verses);
  out["truncated"] = p.truncated;
  return out;
}

}  // namespace

// The other tools live beside their data: original_tools.cpp,
// names_tools.cpp, library_tools.cpp.
Result<json::Ordered> original_words(const Tools& tools, const json::Ordered& input);
// These functions are defined outside the anonymous namespace of their files so that the linker
// can find them. The signatures here must match the definitions.
Result<json::Ordered> lexicon(const Tools& tools, const json::Ordered& input);
Result<json::Ordered> word_occurrences(const Tools& tools, const json::Ordered& input);
Result<json::Ordered> people_and_places(const Tools& tools, const json::Ordered& input);
// One function serves search_library and read_item, so it takes the tool's name as well.
Result<json::Ordered> library_tool(const Tools& tools, std::string_view name, const json::Ordered& input);

// A new tool needs a branch here and an entry in definitions(). Names are compared exactly, and an
// unknown one is an error.
Result<json::Ordered> Tools::run(std::string_view name, const json::Ordered& input) const {
  if (name == "search_bible") return search_bible(*this, input);
  if (name == "get_passage") return get_passage(*this, input);
  if (name == "original_words") return original_words(*this, input);
  if (name == "lexicon") return lexicon(*this, input);
  if (name == "word_occurrences") return word_occurrences(*this, input);
  if (name == "cross_references") return cross_references(input);
  if (name == "people_and_places") return people_and_places(*this, input);
  if (name == "search_library" || name == "read_item") return library_tool(*this, name, input);
  return fail("unknown tool {}", name);
}

// Collects the rows of the passage from the chapter where it begins. A reference that does not
// resolve to a range or a chapter gives an empty passage and no error, so callers must check for
// that.
Tools::Passage Tools::passage(const reference::Reference& reference) const {
  Passage out;
  const std::optional<VerseRange> range = verse_range(reference);
  if (!range) return out;
  const std::optional<books::ChapterIdx> chapter = range->first.chapter_idx();
  if (!chapter) return out;
  const std::uint8_t first = range->first.verse;
  const std::uint8_t last = range->second.verse;
  for (const model::VerseView v : translation->verses_in(*chapter)) {
    const std::uint8_t end = std::max(v.number, v.number_end);
    // Skips rows outside the range; a row that covers several verses is kept if any of them is
    // inside.
    if (v.number > last || end < first) continue;
    // Tested before a row is added, so exactly 60 rows are not truncated; the 61st that fits sets
    // the flag.
    if (out.verses.size() == PASSAGE_VERSES) {
      out.truncated = true;
      break;
    }
    out.verses.emplace_back(v.number, v.plain_text());
  }
  return out;
}

// Gathers the links that start in the range, keeps one for each target, and lists the best voted
// first. "total" counts the distinct targets before the limit is applied.
Result<json::Ordered> Tools::cross_references(const json::Ordered& input) const {
  const reference::Reference r = TRY(args::reference(input, "reference"));
  const std::uint64_t limit = args::limit(input, "limit", 10, 30);
  const crossrefs::CrossRefs* data = TRY(crossrefs::CrossRefs::bundled());
  const VerseRange range = TRY(args::range(r));
  const auto [first, last] = range;

  // One link a target, the best voted; a chapter's links are many, so the
  // targets seen are hashed.
  auto packed = [](books::VerseRef v) {
    // Book, chapter and verse take separate bits as long as chapter and verse are below 256: book
    // 45, chapter 8, verse 28 give 2949120 + 2048 + 28 = 2951196.
    return std::uint32_t{v.book.value} << 16 | std::uint32_t{v.chapter} << 8 | v.verse;
  };
  std::vector<crossrefs::Link> kept;
  std::unordered_map<std::uint64_t, std::size_t> kept_at;
  for (const crossrefs::Link& link : data->from_range(first, last)) {
    // Leaves out targets that overlap the passage itself. For verses 1-5 a target of 4-8 in the
    // same chapter is skipped: 4 is not after 5, and 8 is not before 1.
    if (!(link.to_first > last) && !(link.to_last < first)) continue;
    // The first and last verse side by side make one key, so targets that begin alike but end
    // differently stay apart.
    const std::uint64_t target = std::uint64_t{packed(link.to_first)} << 32 | packed(link.to_last);
    // kept.size() is the index the link gets if it is new. The indices hold only while `kept` is
    // being filled; the sort below makes them useless.
    const auto [at, added] = kept_at.try_emplace(target, kept.size());
    // A repeated target replaces the earlier link in place if it has more votes; with equal votes
    // the earlier link stays.
    if (added)
      kept.push_back(link);
    else if (link.votes > kept[at->second].votes)
      kept[at->second] = link;
  }
  // Most votes first, and with equal votes the target that comes earlier. Links equal in both keep
  // the order in which they were found, so the same question gives the same list.
  std::stable_sort(kept.begin(), kept.end(), [](const crossrefs::Link& a, const crossrefs::Link& b) {
    if (a.votes != b.votes) return a.votes > b.votes;
    return a.to_first < b.to_first;
  });
  json::Ordered list = json::Ordered::array();
  for (std::size_t i = 0; i < kept.size() && i < limit; ++i)
    list.push_back(cross_reference_item(*translation, kept[i], first, last));
  json::Ordered out = json::Ordered::object();
  out["reference"] = r.display();
  out["total"] = kept.size();
  out["cross_references"] = std::move(list);
  out["truncated"] = kept.size() > limit;
  return out;
}

// Anything but the three known ids, in exactly this spelling, falls back to "bsb". A known id
// comes back as a view of the caller's own text, which must outlive the result.
std::string_view ask_translation(std::string_view id) {
  if (id == "bsb" || id == "web" || id == "kjv") return id;
  return "bsb";
}

// Tries the fixed words first, then an exact book key, and last the candidates for a partial name.
// Case and outer blanks do not matter, and empty text means the whole Bible, which is how the
// tools treat a missing scope.
Result<search::Scope> parse_scope(std::string_view text) {
  const std::string t = unicode::to_lower(unicode::trim(text));
  if (t.empty() || t == "all") return search::Scope::all();
  if (t == "ot" || t == "old testament") return search::Scope::old_testament();
  if (t == "nt" || t == "new testament") return search::Scope::new_testament();
  const std::string key = book_key(t);
  if (auto book = book_by_key(key)) return search::Scope::of_book(*book);
  std::size_t digits = 0;
  while (digits < key.size() && key[digits] >= '0' && key[digits] <= '9') ++digits;
  unsigned ordinal = 0;
  // Reads at most three digits, so the sum stays within 999 and cannot overflow; the min below
  // then brings it into 8 bits.
  for (std::size_t i = 0; i < digits && i < 3; ++i) ordinal = ordinal * 10 + static_cast<unsigned>(key[i] - '0');
  const auto candidates = reference::book_candidates(std::string_view(key).substr(digits), digits > 0,
                                                     static_cast<std::uint8_t>(std::min(ordinal, 255u)));
  // Where several books fit, the first candidate is taken without asking further.
  if (!candidates.empty()) return search::Scope::of_book(candidates.front().book);
  return fail("no book called {}", literal(t));
}

// Puts text in double quotes for a message, with quotes, backslashes and control characters
// escaped, so that the input cannot break the line or end the quotation early.
std::string literal(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    // next_char() moves `i` on, so the start is kept to copy the character's own bytes below.
    const std::size_t start = i;
    const char32_t c = unicode::next_char(text, i);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        else
          out.append(text.substr(start, i - start));
    }
  }
  return out + '"';
}

// The descriptions are what the model learns about each tool, so their words are part of the
// behaviour. Limits named in them repeat constants that are kept elsewhere and have to be changed
// along with those.
json::Ordered Tools::definitions() {
  // Built by hand because text_schema() and integer_schema() make single values, and this is an
  // array with a fixed set of choices.
  json::Ordered kinds = json::Ordered::object();
  kinds["type"] = "array";
  json::Ordered items = json::Ordered::object();
  items["type"] = "string";
  items["enum"] = {"sermon", "note", "handwritten", "slide", "page"};
  kinds["items"] = std::move(items);
  kinds["description"] = "Only items of these kinds.";

  json::Ordered out = json::Ordered::array();
  out.push_back(tool(
      "search_bible",
      "Full-text search of the Bible, in the translation named with the question. Every word must appear (as a word "
      "prefix); use \"quotes\" for an exact phrase and -word to exclude. Returns matching verses with their text, in "
      "canonical order.",
      {{"query", text_schema()},
       {"scope", text_schema("\"all\" (default), \"ot\", \"nt\", or a book name such as \"Romans\".")},
       {"limit", integer_schema(1, 50)}},
      {"query"}));
  out.push_back(tool(
      "search_library",
      "Searches the user's library: what they have heard, read and written in Tolvane, which is sermons they recorded "
      "(at their own church or from elsewhere, such as a livestream or a video) and their notes. It is the user's own "
      "material: not Scripture, and not necessarily right; an unreviewed item's text was made by machine and may have "
      "reading mistakes. Every word must appear in a passage (the last as a word prefix; use \"quotes\" for an exact "
      "phrase). Returns passages best first, grouped by item, each with the item's id, kind, title, who it is from, "
      "its date, the moment or page it is at, and whether the item is anchored to the passage given.",
      {{"query", text_schema()},
       {"passage",
        text_schema("The passage in question (\"Romans 8\", \"John 3:1-21\"): items anchored to it come first.")},
       {"kinds", kinds},
       {"source", text_schema("A preacher's or church's name: only what is from them.")},
       {"limit", integer_schema(1, 50)}},
      {"query"}));
  // "page" has a minimum but no maximum, since the number of pages depends on the item.
  out.push_back(tool(
      "read_item",
      "Reads an item from the user's library by its id (from search_library or a citation): a note's text; a "
      "sermon's transcript from a moment on (\"12:30\"; the start by default), up to about 15 minutes, each paragraph "
      "stamped [mm:ss]; a photographed item's text, or one page of it with page.",
      {{"item", text_schema()}, {"from", text_schema()}, {"minutes", integer_schema(1, 15)}, {"page", integer_schema(1)}},
      {"item"}));
  // "Up to 5 verses" is WORD_VERSES in original_tools.cpp.
  out.push_back(tool(
      "original_words",
      "The Hebrew (Old Testament) or Greek (New Testament) behind a verse or a few verses, word by word: each word as "
      "written and transliterated, its English sense in this verse, its dictionary form (lemma) with its Strong's "
      "number, gloss and grammar. Up to 5 verses. Use it before saying what a word means in the original.",
      {{"reference", text_schema()}}, {"reference"}));
  out.push_back(tool(
      "lexicon",
      "A Hebrew or Greek word's lexicon entry: its definition (for Greek, the lexicon of STEPBible's TAGNT with "
      "Strong's Greek dictionary; for Hebrew, an outline of STEPBible's TBESH lexicon and of Strong's Hebrew "
      "dictionary), gloss and number of occurrences. Give a Strong's number from original_words (\"G3056\", "
      "\"H1254A\") or a lemma as original_words gives it; a number without its letter returns every sense.",
      {{"word", text_schema()}}, {"word"}));
  out.push_back(tool(
      "word_occurrences",
      "Where a Hebrew or Greek word is used, for a word study: how often in each book, the English senses it is given "
      "and how often, and the verses (with their text in the translation named with the question) in canonical "
      "order. Give a Strong's number or lemma as for lexicon.",
      {{"word", text_schema()},
       {"scope", text_schema("\"all\" (default), \"ot\", \"nt\", or a book name such as \"John\".")},
       {"limit", integer_schema(1, 50)}},
      {"word"}));
  // The limit of 30 is the same as the one in cross_references().
  out.push_back(tool(
      "cross_references",
      "Other passages that speak to a verse or passage (up to a chapter), strongest first, with their text in the "
      "translation named with the question: OpenBible.info's cross-references, which grew from the Treasury of "
      "Scripture Knowledge, with votes for how many readers found each link helpful. Use it to let Scripture "
      "interpret Scripture and to find where a passage is quoted or echoed.",
      {{"reference", text_schema()}, {"limit", integer_schema(1, 30)}}, {"reference"}));
  // Nothing is required, because a name or a reference alone is enough; people_and_places() itself
  // refuses a call with neither. "Up to 3 matches" is ALL_FULL in names_tools.cpp.
  out.push_back(tool(
      "people_and_places",
      "The Bible's people, places and other proper names (deities, months, titles), each individual told apart: the "
      "many Zechariahs are separate entries. Give a name in any translation's spelling (\"Elijah\", \"Elias\"), a "
      "Strong's number from original_words or an id from an earlier result (\"Zechariah@2Ch.24.20\": the name and the "
      "first verse it is found in); add a reference to keep only who or what is named there, or give only a "
      "reference to list everyone and every place named in it. Up to 3 matches come in full: the forms of the name "
      "in English and Hebrew or Greek, family and tribe, where it is named, and for a place the modern locations "
      "scholars identify it with, each with their confidence (0-100) and coordinates. With more, the most often "
      "named (or, for a passage, the first named) comes in full and the others as a list to choose from by id.",
      {{"name", text_schema()}, {"reference", text_schema()}}, {}));
  out.push_back(tool(
      "get_passage",
      "The text of a passage, in the translation named with the question: a verse (\"John 3:16\"), a range (\"John "
      "3:16-21\") or a chapter (\"Psalm 23\"). Quote Scripture only from this.",
      {{"reference", text_schema()}}, {"reference"}));
  return out;
}

}  // namespace tolvane::chat
