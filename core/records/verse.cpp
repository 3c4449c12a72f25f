/*
 * Unpacks and checks verse ids, and converts highlights and bookmarks to and from JSON. The
 * from_feed readers here never call the id check, so code that needs a real verse must call
 * verse_ref or is_valid itself.
 */
#include "core/records/verse.h"

#include "core/json_tree.h"
#include "core/records/schema.h"

namespace tolvane::records {

std::optional<books::VerseRef> VerseId::verse_ref(std::uint32_t id) {
  // Keeps the book at 65 or below, since ChapterIdx::make aborts on a larger one.
  if (id > 65'999'999) return std::nullopt;
  // 42,003,016 splits into book 42, chapter 3, verse 16: John 3:16.
  std::uint32_t chapter = id / 1'000 % 1'000;
  std::uint32_t verse = id % 1'000;
  // Must precede the casts to eight bits, where chapter 257 would wrap to 1.
  if (chapter >= 256 || verse >= 256 || chapter == 0 || verse == 0) return std::nullopt;
  books::BookId book(static_cast<std::uint8_t>(id / 1'000'000));
  auto idx = books::ChapterIdx::make(book, static_cast<std::uint8_t>(chapter));
  // John has 21 chapters, so 42,022,001 yields no index and the table is not read.
  if (!idx || verse > books::KJV_VERSES[idx->value]) return std::nullopt;
  return books::VerseRef{book, static_cast<std::uint8_t>(chapter), static_cast<std::uint8_t>(verse)};
}

bool VerseId::is_valid(std::uint32_t id) { return verse_ref(id).has_value(); }

Result<Highlight> Highlight::from_feed(const json::Value& v) {
  return json::read_as<Highlight>(v, json::Form::Buffered);
}
Result<Highlight> Highlight::from_feed(json::Value&& v) {
  return json::read_as<Highlight>(v, json::Form::Buffered);
}
std::string Highlight::to_json() const { return json::write_text(*this); }
json::Ordered Highlight::to_value() const { return json::to_tree(*this); }
std::optional<std::size_t> Highlight::field_of(std::string_view name) { return json::field_of<Highlight>(name); }

Result<Bookmark> Bookmark::from_feed(const json::Value& v) {
  return json::read_as<Bookmark>(v, json::Form::Buffered);
}
Result<Bookmark> Bookmark::from_feed(json::Value&& v) {
  return json::read_as<Bookmark>(v, json::Form::Buffered);
}
std::string Bookmark::to_json() const { return json::write_text(*this); }
json::Ordered Bookmark::to_value() const { return json::to_tree(*this); }
std::optional<std::size_t> Bookmark::field_of(std::string_view name) { return json::field_of<Bookmark>(name); }

}  // namespace tolvane::records
