// search_library and read_item: the model's arguments turned into a call of
// the user's library, and its answer into the tool's result.
#include <algorithm>
#include <array>
#include <chrono>

#include "core/chat/args.h"
#include "core/chat/tools.h"
#include "core/json_tree.h"
#include "core/records/verse.h"
#include "core/recording/transcript.h"
#include "core/unicode.h"

namespace tolvane::chat {

namespace {

constexpr std::string_view NO_LIBRARY =
    "the user's library isn't open to this question: they are signed out, or asked for an answer from the Bible only";
constexpr std::string_view OFFLINE = "The device is offline: this searched only the items cached on it, by their words.";

// Matched whole against a lower-cased word, so entries must be lower case and each form, such as
// "sermon" and "sermons", needs its own. The array size has to change with the list: too large a
// size would leave empty entries at the end.
constexpr std::array<std::string_view, 97> COMMON = {
    "a", "about", "after", "all", "am", "an", "and", "any", "are", "as", "at", "be", "been", "but", "by", "can",
    "chapter", "could", "did", "do", "does", "for", "from", "had", "has", "have", "he", "her", "here", "him", "his",
    "how", "i", "if", "in", "into", "is", "it", "its", "me", "mean", "means", "my", "of", "on", "or", "our",
    "passage", "say", "says", "she", "so", "tell", "that", "the", "their", "them", "then", "there", "these", "they",
    "this", "those", "to", "us", "verse", "verses", "was", "we", "were", "what", "when", "where", "which", "who",
    "why", "will", "with", "would", "you", "your",
    // what every sermon and note says
    "god", "amen", "gods", "lord", "talk", "bible", "jesus", "teach", "christ", "pastor", "preach", "sermon",
    "sermons", "preached", "preacher", "teaching"};

// Takes milliseconds since the Unix epoch and drops the time of day, so the date is the UTC one:
// 86,400,000 gives "Jan 2, 1970".
std::string date_text(std::uint64_t ms) {
  using namespace std::chrono;
  static constexpr std::array<std::string_view, 12> MONTHS = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const sys_days day{days{static_cast<std::int64_t>(ms / 86'400'000)}};
  const year_month_day ymd{day};
  // Calendar months count from 1 and the array from 0, hence the subtraction.
  return fmt::format("{} {}, {}", MONTHS[static_cast<unsigned>(ymd.month()) - 1], static_cast<unsigned>(ymd.day()),
                     static_cast<int>(ymd.year()));
}

// Optional fields are left out when absent, and the two flags appear only when true, which keeps a
// long list of hits short.
json::Ordered hit_json(const records::SearchHit& h) {
  json::Ordered o = json::Ordered::object();
  o["item"] = h.item_uid;
  o["kind"] = records::ITEM_KINDS[static_cast<std::size_t>(h.kind)];
  o["title"] = h.title;
  if (h.source) o["from"] = *h.source;
  o["date"] = date_text(h.date);
  if (h.start_ms) o["at"] = transcribe::clock(*h.start_ms);
  if (h.page) o["page"] = *h.page;
  o["text"] = h.text;
  if (h.anchored) o["anchored"] = true;
  if (h.unreviewed) o["unreviewed"] = true;
  return o;
}

// Shared by library_tool and LibraryCall::result, so a search reads the same to the model
// whichever way it was run. The total is the number of hits in this list, not of all matches in
// the library.
json::Ordered search_result(const std::vector<records::SearchHit>& hits, bool offline) {
  json::Ordered list = json::Ordered::array();
  for (const records::SearchHit& h : hits) list.push_back(hit_json(h));
  json::Ordered out = json::Ordered::object();
  out["total"] = hits.size();
  out["hits"] = std::move(list);
  if (offline) out["offline"] = OFFLINE;
  return out;
}

// The uid in the error comes from the call's own arguments, since with no item there is nothing
// else to name it by. Unlike a search hit, a read item always carries its unreviewed and truncated
// flags, true or false.
Result<json::Ordered> read_result(const json::Ordered& call_args, const std::optional<records::ItemText>& item) {
  if (!item) {
    const json::Ordered* uid = args::get(call_args, "uid");
    return fail("no item {} in the user's library: it may have been deleted", uid ? json::dump(*uid) : "null");
  }
  json::Ordered o = json::Ordered::object();
  o["item"] = item->uid;
  o["kind"] = records::ITEM_KINDS[static_cast<std::size_t>(item->kind)];
  o["title"] = item->title;
  o["text"] = item->text;
  o["unreviewed"] = item->unreviewed;
  if (item->from_ms) o["from"] = transcribe::clock(*item->from_ms);
  if (item->to_ms) o["to"] = transcribe::clock(*item->to_ms);
  o["truncated"] = item->truncated;
  // Blank text is dropped like a missing value, but text that is kept goes in untrimmed.
  auto add = [&](std::string_view key, const std::optional<std::string>& v) {
    if (v && !unicode::trim(*v).empty()) o[std::string(key)] = *v;
  };
  add("source", item->source);
  add("summary", item->summary);
  add("outline", item->outline);
  return o;
}

// Builds the arguments key by key, so anything else the model sent is not passed on. A blank
// passage or source counts as not given, while a passage that is present but cannot be read fails
// the call instead of widening the search.
Result<LibraryCall> parse_search(const json::Ordered& input) {
  const std::string* query = args::text(input, "query");
  if (!query) return fail("query is required");
  LibraryCall call{"library/search:search", json::Ordered::object()};
  call.args["query"] = *query;
  if (const std::string* passage = args::text(input, "passage"); passage && !unicode::trim(*passage).empty()) {
    const std::string_view trimmed = unicode::trim(*passage);
    const reference::Reference r = TRY(args::reference_of(trimmed));
    const std::optional<VerseRange> range = verse_range(r);
    if (!range) return fail("no such passage");
    json::Ordered p = json::Ordered::object();
    // The range goes out as two packed verse ids, first and last; a single verse would be sent as
    // a range too.
    p["from"] = records::VerseId::pack(range->first);
    p["to"] = records::VerseId::pack(range->second);
    call.args["passage"] = std::move(p);
  }
  // Only the array shape is checked here; its elements are passed on as they are.
  if (const json::Ordered* kinds = args::get(input, "kinds"); kinds && kinds->is_array()) call.args["kinds"] = *kinds;
  if (const std::string* source = args::text(input, "source"); source && !unicode::trim(*source).empty())
    call.args["source"] = std::string(unicode::trim(*source));
  // Without a limit the key stays unset and no default is chosen here; 0 becomes 1 and 200 becomes
  // 50.
  if (auto limit = args::number(input, "limit")) call.args["limit"] = std::clamp<std::uint64_t>(*limit, 1, 50);
  // Must come after the passage and source steps, because it looks at what they stored. Either one
  // narrows the search enough for common words to be accepted; kinds alone does not, and an empty
  // query with neither is refused.
  if (!call.args.contains("passage") && !call.args.contains("source") && !has_distinctive_word(*query))
    return fail(
        "{} has only common words, which every item says: search for a word or phrase the item itself would "
        "contain, or give a passage or a source",
        literal(*query));
  return call;
}

// Optional values that have the wrong type are ignored, but a "from" text that does not parse as a
// clock time is an error, so the model does not get the wrong stretch of a recording.
Result<LibraryCall> parse_read(const json::Ordered& input) {
  const std::string* item = args::text(input, "item");
  if (!item || unicode::trim(*item).empty()) return fail("item is required");
  LibraryCall call{"library/items:read", json::Ordered::object()};
  call.args["uid"] = std::string(unicode::trim(*item));
  if (const std::string* from = args::text(input, "from")) {
    const std::optional<std::uint64_t> ms = transcribe::parse_clock(*from);
    if (!ms) return fail("not a time: {}", literal(*from));
    call.args["fromMs"] = *ms;
  }
  // Minutes are held to 1 through 15, while page has only a lower bound, as the item's length is
  // not known here.
  if (auto minutes = args::number(input, "minutes")) call.args["minutes"] = std::clamp<std::uint64_t>(*minutes, 1, 15);
  if (auto page = args::number(input, "page")) call.args["page"] = std::max<std::uint64_t>(*page, 1);
  return call;
}

}  // namespace

// None means the name is not one of the two library tools; an error means it is, but its arguments
// were refused.
Result<std::optional<LibraryCall>> LibraryCall::parse(std::string_view tool, const json::Ordered& input) {
  if (tool == "search_library") return TRY(parse_search(input));
  if (tool == "read_item") return TRY(parse_read(input));
  return std::nullopt;
}

// Second half of a call whose answer was fetched elsewhere: function picks the format, and args,
// kept from parse, name the item if it is gone. A null answer to a read becomes the "no item"
// error.
Result<json::Ordered> LibraryCall::result(const json::Value& answer, bool offline) const {
  if (function == "library/search:search") {
    const std::vector<records::SearchHit> hits = TRY(records::search_hits_from_value(answer));
    return search_result(hits, offline);
  }
  std::optional<records::ItemText> item;
  if (!answer.is_null()) item = TRY(records::ItemText::from_value(answer));
  return read_result(args, item);
}

// Runs parse, the library call and the formatting in one go. The name must be search_library or
// read_item, because the parsed call is used without testing for none.
Result<json::Ordered> library_tool(const Tools& tools, std::string_view name, const json::Ordered& input) {
  if (!tools.library) return fail(std::string(NO_LIBRARY));
  const std::optional<LibraryCall> call = TRY(LibraryCall::parse(name, input));
  if (call->function == "library/search:search") {
    const UserLibrary::Hits found = TRY(tools.library->search(call->args));
    return search_result(found.hits, found.offline);
  }
  const std::optional<records::ItemText> item = TRY(tools.library->read(call->args));
  return read_result(call->args, item);
}

// Splits the query into runs of letters, digits and apostrophes and stops at the first word that
// is neither common nor a single character. "What is grace?" passes on "grace", while "What does
// the Bible say" has none.
bool has_distinctive_word(std::string_view query) {
  std::size_t i = 0;
  std::string word;
  auto distinctive = [&] {
    // Outer apostrophes are quote marks here, so 'lord' in quotes is still found in the list;
    // inner ones stay part of the word.
    std::string_view w = word;
    while (!w.empty() && w.front() == '\'') w.remove_prefix(1);
    while (!w.empty() && w.back() == '\'') w.remove_suffix(1);
    const std::string lower = unicode::to_lower(w);
    // The view w points into word, so clearing has to wait until the lower-cased copy is made. It
    // also readies word for the next run.
    word.clear();
    if (unicode::char_count(lower) < 2) return false;
    return std::find(COMMON.begin(), COMMON.end(), lower) == COMMON.end();
  };
  while (i < query.size()) {
    const std::size_t at = i;
    const char32_t c = unicode::next_char(query, i);
    if (c == U'\'' || unicode::is_alphanumeric(c)) {
      // next_char has moved i past the character, so this copies all its bytes, even for a
      // multi-byte letter.
      word.append(query.substr(at, i - at));
    } else if (!word.empty() && distinctive()) {
      return true;
    }
  }
  // A word that ends the query has no separator after it to trigger the check in the loop.
  return !word.empty() && distinctive();
}

}  // namespace tolvane::chat
