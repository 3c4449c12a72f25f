#pragma once
// The verse hits of the assistant's tools as JSON objects, with their
// references and texts in the tools' translation. The tool dispatcher picks
// the hits, their order and their number; these builders keep that order.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json_tree.h"
#include "core/scripture/books.h"
#include "core/crossrefs/crossrefs.h"
#include "core/error.h"
#include "core/json.h"
#include "core/records/search.h"
#include "core/scripture/model.h"
#include "core/scripture/reference.h"
#include "core/search/query.h"

namespace tolvane::chat {

// The user's synced library as the library tools and the per-question
// note read it.
class UserLibrary {
 public:
  struct Hits {
    std::vector<records::SearchHit> hits;  // best first
    bool offline = false;                  // only this device's copy was searched
  };
  virtual ~UserLibrary() = default;
  virtual Result<Hits> search(const json::Ordered& args) = 0;
  virtual Result<std::optional<records::ItemText>> read(const json::Ordered& args) = 0;
  // The items in the library, and those anchored in the chapter (0 without one).
  virtual Result<std::pair<std::uint64_t, std::uint64_t>> counts(std::optional<books::ChapterIdx> chapter) = 0;
  // (label, number of sermons), most first.
  virtual Result<std::vector<std::pair<std::string, std::uint64_t>>> sources() = 0;
};

// A library tool call as the library's backend function and its arguments.
struct LibraryCall {
  std::string function;
  json::Ordered args;

  // Nothing when `tool` is neither library tool.
  static Result<std::optional<LibraryCall>> parse(std::string_view tool, const json::Ordered& input);
  // The tool's result from the library's answer as JSON: a list of hits
  // for a search, an item text or null for a read.
  Result<json::Ordered> result(const json::Value& answer, bool offline = false) const;
};

// The assistant's tools: the translation they read, the user's library
// when it is open to the question, and the user's own church.
struct Tools {
  std::optional<std::string> church;
  std::shared_ptr<const model::Translation> translation;
  std::shared_ptr<UserLibrary> library;

  struct Passage {
    std::vector<std::pair<std::uint8_t, std::string>> verses;
    bool truncated = false;
  };

  // The nine tool definitions, the same every time.
  static json::Ordered definitions();
  // Runs one tool call by name; the error's text goes back to the model.
  Result<json::Ordered> run(std::string_view name, const json::Ordered& input) const;
  // At most 60 verses of the passage.
  Passage passage(const reference::Reference& reference) const;
  Result<json::Ordered> cross_references(const json::Ordered& input) const;
};

// "bsb", "web" or "kjv" when `id` is exactly one of them, else "bsb".
std::string_view ask_translation(std::string_view id);
Result<search::Scope> parse_scope(std::string_view text);
// A word's short label for the step labels: "λόγος (logos)".
std::string word_label(std::string_view word);
// A name's short label: an id's or Strong number's display name.
std::string name_label(std::string_view name);
// Whether the query holds a word that is not a common one.
bool has_distinctive_word(std::string_view query);
// A text in double quotes, with \", \\ and control characters escaped.
std::string literal(std::string_view text);

// A verse in which original-language words were found, with their English
// renderings, both in the order found.
struct Occurrence {
  books::VerseRef verse;
  std::vector<std::string> original;
  std::vector<std::string> english;
};

// {"reference", "text"} of a verse row; nothing when the row index is not
// below the verse count.
std::optional<json::Ordered> search_hit_item(const model::Translation& translation, std::uint32_t row);

// {"reference", "votes", "text"}, then "from" when the asked passage spans
// more than one verse, and "text_truncated": true when the target runs into
// another chapter or has more than three rows.
json::Ordered cross_reference_item(const model::Translation& translation, const crossrefs::Link& link,
                                   books::VerseRef asked_first, books::VerseRef asked_last);

// {"reference", "original", "english", "text"}; the text is empty when the
// translation lacks the verse.
json::Ordered occurrence_item(const model::Translation& translation, const Occurrence& occurrence);

// Plain texts of the chapter's rows whose verse numbers overlap first..=last,
// in row order.
std::vector<std::string> range_texts(const model::Translation& translation, books::ChapterIdx chapter,
                                     std::uint8_t first, std::uint8_t last);

}  // namespace tolvane::chat
