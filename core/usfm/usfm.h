#pragma once
// USFM text into a translation builder: books, chapters, verses, paragraph
// and poetry marks, headings, character styles and book titles. Notes,
// cross references, figures and whatever the reader does not show are
// dropped. The marker helpers are shared with the online parsers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/scripture/builder.h"
#include "core/scripture/model.h"

namespace tolvane::usfm {

enum class TitleSlot : std::uint8_t { Short = 0, Long = 1, Main = 2 };

// What a paragraph-level marker does.
struct MarkerClass {
  // Add a layout mark.
  struct Mark {
    model::MarkKind kind;
    std::uint8_t extra;
    bool operator==(const Mark&) const = default;
  };
  // Text continues, without a mark.
  struct Plain {
    bool operator==(const Plain&) const = default;
  };
  // Collect the text as a heading-like mark.
  struct Heading {
    model::MarkKind kind;
    std::uint8_t extra;
    bool operator==(const Heading&) const = default;
  };
  // Collect the text as a book title.
  struct Title {
    TitleSlot slot;
    std::uint8_t level;
    bool operator==(const Title&) const = default;
  };
  // Drop the text.
  struct Skip {
    bool operator==(const Skip&) const = default;
  };

  std::variant<Mark, Plain, Heading, Title, Skip> value;

  bool operator==(const MarkerClass&) const = default;
};

// The style of a character marker ("wj", "add"; no "+" or "*").
std::optional<model::Style> char_style(std::string_view marker);
// The number formed by the leading ASCII digits; nothing when there are
// none or it does not fit 32 bits ("12a" gives 12).
std::optional<std::uint32_t> leading_number(std::string_view text);
// First and last verse of "3", "3-5", "3,4" or "3–5"; (0, 0) without a number.
std::pair<std::uint32_t, std::uint32_t> verse_range(std::string_view text);
// The effect of a paragraph-level marker such as "p", "q2" or "s1".
MarkerClass split_level(std::string_view marker);
// An all-capitals title in title case ("THE GOSPEL ACCORDING TO JOHN" gives
// "The Gospel According to John"); text with any lower-case letter as is.
std::string smart_title_case(std::string_view text);

// Parses one USFM file into a builder it borrows. Never fails: problems are
// the builder's warnings or dropped text. The builder is not finished.
class UsfmParser {
 public:
  explicit UsfmParser(model::TranslationBuilder& builder) : builder_(builder) {}

  void parse(std::string_view text);

 private:
  model::TranslationBuilder& builder_;
};

}  // namespace tolvane::usfm
