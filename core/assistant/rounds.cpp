/*
 * Runs the tool calls held in a reply's blocks and turns each outcome into an entry for the next
 * request. For each call, run_tool_round sends a label event, runs the tool, has Source::of derive
 * what was read from a successful result, and then writes the result or the error as text. Library
 * searches also pass through LibraryGuard, whose counts live in the caller's object and so carry
 * on from round to round while the same guard is passed. A failing tool doesn't end the round; the
 * calls after it still run.
 */
#include "core/assistant/rounds.h"

#include "core/chat/args.h"
#include "core/json_tree.h"
#include "core/recording/transcript.h"

namespace tolvane::assistant {

namespace {

// A key without a text gives an empty string, so labels can be formatted without a null check.
std::string text_of(const json::Ordered& input, std::string_view key) {
  const std::string* t = chat::args::text(input, key);
  return t ? *t : std::string();
}

const std::string* string_at(const json::Ordered& v, std::string_view key) { return chat::args::text(v, key); }

}  // namespace

// GCC 12 takes the variant's string inside the optional for uninitialized
// when the result is moved out.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
std::optional<Source> Source::of(std::string_view tool, const json::Ordered& result) {
  // Item, title and kind are all needed; a result lacking one of them reports no source.
  if (tool == "read_item") {
    const std::string* item = string_at(result, "item");
    const std::string* title = string_at(result, "title");
    const std::string* kind = string_at(result, "kind");
    if (!item || !title || !kind) return std::nullopt;
    // The kind's position in ITEM_KINDS is cast to ItemKind below, so the array and the enum must
    // keep the same order.
    auto k = std::find(records::ITEM_KINDS.begin(), records::ITEM_KINDS.end(), *kind);
    if (k == records::ITEM_KINDS.end()) return std::nullopt;
    std::optional<std::uint64_t> from;
    if (const std::string* f = string_at(result, "from")) from = transcribe::parse_clock(*f);
    return Source{Item{*item, *title, static_cast<records::ItemKind>(k - records::ITEM_KINDS.begin()), from}};
  }
  if (tool == "get_passage") {
    const std::string* r = string_at(result, "reference");
    if (!r) return std::nullopt;
    // The reference comes back as text, so it is looked up again and the first match taken. No
    // match means no source.
    const std::vector<reference::Reference> found = reference::suggest(*r, 1);
    if (found.empty()) return std::nullopt;
    return Source{Passage{found.front()}};
  }
  return std::nullopt;
}
#pragma GCC diagnostic pop

std::optional<std::string> LibraryGuard::count(const Result<json::Ordered>& result) {
  bool found_new = false;
  if (result && result->is_object()) {
    auto hits = result->find("hits");
    if (hits != result->end() && hits->is_array()) {
      for (const json::Ordered& hit : *hits) {
        // A hit is known by its item and its place, both written as JSON: item "a1" at page 4
        // gives "a1"@4, quotes included. Missing parts become null, so malformed hits share one
        // key and count as new only once.
        std::string key = hit.is_object() && hit.contains("item") ? json::dump(hit["item"]) : "null";
        key += "@";
        const bool has_at = hit.is_object() && hit.contains("at") && !hit["at"].is_null();
        if (has_at)
          key += json::dump(hit["at"]);
        else
          key += hit.is_object() && hit.contains("page") ? json::dump(hit["page"]) : "null";
        if (seen.insert(std::move(key)).second) found_new = true;
      }
    }
  }
  // A failed search, an empty one and one with only known hits all lengthen the streak; a single
  // new hit resets it.
  streak = found_new ? 0 : streak + 1;
  ++searches;
  std::string message;
  // The streak is tested first and wins when both limits are reached. Seven searches that each
  // find something new have streak 0 and get the second message. As searches never goes down, each
  // later call gets a note too.
  if (streak >= 3)
    message = fmt::format("{} library searches in a row have found nothing new.", streak);
  else if (searches >= 7)
    message = fmt::format("That is {} library searches.", searches);
  else
    return std::nullopt;
  return fmt::format(
      "{} Stop searching the library: answer now from what you have read, and say plainly what it doesn't contain.",
      message);
}

std::string tool_label(std::string_view name, const json::Ordered& input) {
  auto reference_or = [&](std::string_view fallback) {
    if (const std::string* r = string_at(input, "reference")) return *r;
    return std::string(fallback);
  };
  if (name == "search_bible") return fmt::format("Searching for \u201c{}\u201d", text_of(input, "query"));
  if (name == "search_library")
    return fmt::format("Searching your library for \u201c{}\u201d", text_of(input, "query"));
  if (name == "read_item") return "Reading from your library";
  if (name == "get_passage") return "Reading " + reference_or("a passage");
  if (name == "original_words") {
    const std::string r = text_of(input, "reference");
    const std::vector<reference::Reference> found = reference::suggest(r, 1);
    // An unrecognized reference still gets a label, with "original" in place of a language name.
    const std::string_view language =
        found.empty() ? "original" : (found.front().book.is_new_testament() ? "Greek" : "Hebrew");
    return fmt::format("Reading the {} of {}", language, r);
  }
  if (name == "lexicon") return "Looking up " + chat::word_label(text_of(input, "word"));
  if (name == "word_occurrences") return fmt::format("Finding where {} is used", chat::word_label(text_of(input, "word")));
  if (name == "cross_references") return "Finding cross-references for " + reference_or("a passage");
  if (name == "people_and_places") {
    // A name takes precedence when the input has both a name and a reference.
    if (const std::string* n = string_at(input, "name")) return "Looking up " + chat::name_label(*n);
    if (const std::string* r = string_at(input, "reference")) return "Finding who is named in " + *r;
    return "Looking up a name";
  }
  return "Looking something up";
}

json::Ordered run_tool_round(const std::vector<json::Ordered>& blocks, const EventSink& sink, LibraryGuard& guard,
                             const chat::Tools& tools) {
  json::Ordered results = json::Ordered::array();
  for (const json::Ordered& block : blocks) {
    const std::string* type = string_at(block, "type");
    if (!type || *type != "tool_use") continue;
    const std::string name = text_of(block, "name");
    const json::Ordered input = block.contains("input") ? block["input"] : json::Ordered(nullptr);
    // Sent before the tool runs, so the step shows while the work is still going on.
    if (sink) sink(Event{Event::Tool{tool_label(name, input)}});
    Result<json::Ordered> result = tools.run(name, input);
    if (result && sink)
      if (std::optional<Source> source = Source::of(name, *result)) sink(Event{Event::Read{std::move(*source)}});

    std::string content;
    std::optional<std::string> note;
    // Failed searches count as well, so this stands outside the success check. It must also come
    // before the result is dumped, because the note is written into the result itself.
    if (name == "search_library") note = guard.count(result);
    if (result) {
      if (note && result->is_object()) (*result)["note"] = *note;
      content = json::dump(*result);
    } else {
      content = result.error().full();
      if (note) content += " " + *note;
    }
    json::Ordered entry = json::Ordered::object();
    entry["type"] = "tool_result";
    // The id ties the result to its call; a block without one gets null.
    entry["tool_use_id"] = block.contains("id") ? block["id"] : json::Ordered(nullptr);
    entry["content"] = std::move(content);
    entry["is_error"] = !result;
    results.push_back(std::move(entry));
  }
  return results;
}

}  // namespace tolvane::assistant
