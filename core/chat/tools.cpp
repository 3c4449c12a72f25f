#include "core/chat/tools.h"

#include <algorithm>

#include "core/scripture/reference.h"

namespace tolvane::chat {

namespace {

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

std::optional<json::Ordered> search_hit_item(const model::Translation& translation, std::uint32_t row) {
  const std::optional<model::VerseView> v = translation.verse_view(row);
  if (!v) return std::nullopt;
  json::Ordered item = json::Ordered::object();
  item["reference"] = v->reference().display();
  item["text"] = v->plain_text();
  return item;
}

std::vector<std::string> range_texts(const model::Translation& translation, books::ChapterIdx chapter,
                                     std::uint8_t first, std::uint8_t last) {
  std::vector<std::string> out;
  for (const model::VerseView v : translation.verses_in(chapter)) {
    const std::uint8_t end = std::max(v.number, v.number_end);
    if (v.number <= last && end >= first) out.push_back(v.plain_text());
  }
  return out;
}

json::Ordered cross_reference_item(const model::Translation& translation, const crossrefs::Link& link,
                                   books::VerseRef asked_first, books::VerseRef asked_last) {
  const books::VerseRef first = link.to_first;
  const books::VerseRef last = link.to_last;
  const bool same_chapter = first.book == last.book && first.chapter == last.chapter;

  std::vector<std::string> texts;
  if (const std::optional<books::ChapterIdx> chapter = first.chapter_idx()) {
    texts = range_texts(translation, *chapter, first.verse, same_chapter ? last.verse : std::uint8_t{255});
  }
  const bool more_rows = texts.size() > CROSS_REFERENCE_ROWS;
  texts.resize(std::min(texts.size(), CROSS_REFERENCE_ROWS));

  json::Ordered item = json::Ordered::object();
  item["reference"] = reference::format_range(first, last);
  item["votes"] = link.votes;
  item["text"] = join(texts, " ");
  if (asked_first != asked_last) item["from"] = link.from.display();
  if (!same_chapter || more_rows) item["text_truncated"] = true;
  return item;
}

json::Ordered occurrence_item(const model::Translation& translation, const Occurrence& occurrence) {
  const std::optional<model::VerseView> v = translation.find(occurrence.verse);
  json::Ordered item = json::Ordered::object();
  item["reference"] = occurrence.verse.display();
  item["original"] = join(occurrence.original, " \u2026 ");
  item["english"] = join(occurrence.english, " \u2026 ");
  item["text"] = v ? v->plain_text() : std::string();
  return item;
}

}  // namespace tolvane::chat
