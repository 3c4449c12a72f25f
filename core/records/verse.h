#pragma once
// The identity by which synced records name a verse, and the highlight and
// bookmark records keyed by it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/scripture/books.h"
#include "core/error.h"
#include "core/json.h"
#include "core/records/enum.h"

namespace tolvane::records {

// book × 1,000,000 + chapter × 1,000 + verse, with the book's index 0–65 and
// chapter and verse counted from 1 in the grid of `books::KJV_VERSES`.
// Records keep it as a plain unsigned 32-bit integer.
struct VerseId {
  static constexpr std::uint32_t pack(books::VerseRef v) {
    return std::uint32_t{v.book.value} * 1'000'000u + std::uint32_t{v.chapter} * 1'000u + v.verse;
  }
  // Whether the id names a verse of the canon.
  static bool is_valid(std::uint32_t id);
  // The verse of a valid id, else none.
  static std::optional<books::VerseRef> verse_ref(std::uint32_t id);
};

// The index is the colour number of the study store and the highlight actions.
enum class HighlightColor : std::uint8_t { Yellow, Green, Blue, Pink, Purple, Orange };

inline constexpr std::array<std::string_view, 6> HIGHLIGHT_COLORS = {"yellow", "green", "blue",
                                                                     "pink",   "purple", "orange"};
constexpr std::span<const std::string_view> variant_names(HighlightColor) { return HIGHLIGHT_COLORS; }

struct Highlight {
  std::string uid;
  std::uint64_t seq = 0;
  std::optional<std::uint64_t> deleted_at;  // ms since the epoch; set on a deleted record
  std::optional<std::uint64_t> created_at;  // ms since the epoch
  std::uint32_t verse = 0;                  // a VerseId, not checked on reading
  HighlightColor color = HighlightColor::Yellow;

  // Readers of a buffered feed value: borrowed (copies) or owned (moves).
  static Result<Highlight> from_feed(const json::Value& v);
  static Result<Highlight> from_feed(json::Value&& v);
  std::string to_json() const;
  json::Ordered to_value() const;
  static std::optional<std::size_t> field_of(std::string_view name);

  bool operator==(const Highlight&) const = default;
};

struct Bookmark {
  std::string uid;
  std::uint64_t seq = 0;
  std::optional<std::uint64_t> deleted_at;
  std::optional<std::uint64_t> created_at;
  std::uint32_t verse = 0;  // a VerseId
  std::string label;        // may be empty

  static Result<Bookmark> from_feed(const json::Value& v);
  static Result<Bookmark> from_feed(json::Value&& v);
  std::string to_json() const;
  json::Ordered to_value() const;
  static std::optional<std::size_t> field_of(std::string_view name);

  bool operator==(const Bookmark&) const = default;
};

}  // namespace tolvane::records
