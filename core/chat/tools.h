#pragma once
// The verse hits of the assistant's tools as JSON objects, with their
// references and texts in the tools' translation. The tool dispatcher picks
// the hits, their order and their number; these builders keep that order.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/scripture/books.h"
#include "core/crossrefs/crossrefs.h"
#include "core/json.h"
#include "core/scripture/model.h"

namespace tolvane::chat {

// The assistant's tool dispatcher; so far only the translation its tools
// read their texts from.
struct Tools {
  std::shared_ptr<const model::Translation> translation;
};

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
