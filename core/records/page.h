#pragma once
// Photographed pages of handwritten, slide and page items: the page list
// inside an item, the recognised text of an item's pages, and one page of
// the user's approved text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace tolvane::records {

// x and y in ten-thousandths of the photo. Photo capture accepts 0–10,000;
// the records themselves do not check ranges.
struct Point {
  std::uint16_t x = 0;
  std::uint16_t y = 0;

  json::Ordered to_value() const;
  std::string to_json() const;
  static Result<Point> from_json(std::string_view text);
  static std::optional<std::size_t> field_of(std::string_view name);

  bool operator==(const Point&) const = default;
};

// One pen stroke. Photo capture accepts pens "pen", "underline",
// "highlight", "circle", the six highlight colour texts and widths 1–2,000.
struct Stroke {
  std::vector<Point> points;
  std::string pen;
  std::string color;
  std::uint16_t width = 0;

  json::Ordered to_value() const;
  std::string to_json() const;
  static Result<Stroke> from_json(std::string_view text);
  static std::optional<std::size_t> field_of(std::string_view name);

  bool operator==(const Stroke&) const = default;
};

// A list of strokes as a JSON value: an array of stroke objects.
json::Ordered strokes_to_value(const std::vector<Stroke>& strokes);
// A JSON array of stroke objects; only white space may follow it.
Result<std::vector<Stroke>> strokes_from_json(std::string_view text);

struct FocusPassage {
  std::string text;
  std::string mark;

  json::Ordered to_value() const;
  std::string to_json() const;
  static Result<FocusPassage> from_json(std::string_view text);
  static std::optional<std::size_t> field_of(std::string_view name);

  bool operator==(const FocusPassage&) const = default;
};

struct PhotoPage {
  std::uint32_t page = 0;  // within the item, from 1
  bool use_whole_page = false;
  std::vector<FocusPassage> focus;
  std::optional<std::string> printed_page;  // the number printed on the paper
  std::vector<Stroke> marks;                // empty when absent; always written

  json::Ordered to_value() const;
  std::string to_json() const;
  static Result<PhotoPage> from_json(std::string_view text);
  static std::optional<std::size_t> field_of(std::string_view name);

  bool operator==(const PhotoPage&) const = default;
};

struct PhotoPageText {
  std::uint32_t page = 0;
  std::string text;
  std::optional<std::string> page_text;

  static std::optional<std::size_t> field_of(std::string_view name);

  bool operator==(const PhotoPageText&) const = default;
};

// The recognised text of an item's pages: the content of its text file.
struct PhotoText {
  std::vector<PhotoPageText> pages;

  // From the file's bytes: one JSON value, only white space after it.
  static Result<PhotoText> from_json(std::string_view bytes);
  std::string to_json() const;
  static std::optional<std::size_t> field_of(std::string_view name);

  bool operator==(const PhotoText&) const = default;
};

}  // namespace tolvane::records

namespace tolvane::photos {

// One page of a photo approval; written only.
struct ApprovedPage {
  std::uint32_t page = 0;
  std::string text;
  bool use_whole_page = false;

  json::Ordered to_value() const;
  std::string to_json() const;

  bool operator==(const ApprovedPage&) const = default;
};

}  // namespace tolvane::photos
