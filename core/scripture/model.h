#pragma once
// One whole translation in memory: its metadata, all verse text in one
// buffer, and flat tables of verse rows, chapter starts, marks and spans.
// Made by `TranslationBuilder::finish` or `format::decode`; once its owner
// has set `meta.id` and `meta.origin` it is shared read-only
// (std::shared_ptr<const Translation>) and read from several threads.

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/scripture/books.h"
#include "core/error.h"
#include "core/json.h"
#include "core/once.h"
#include "core/search/index.h"

namespace tolvane::model {

// A book's titles as the translation prints them. (`short` and `long` are
// keywords, hence the suffix; the JSON keys are "short" and "long".)
struct BookTitle {
  std::string short_title;  // used in references and navigation: "Genesis"
  std::string long_title;   // the formal title

  json::Ordered to_json() const;
  static Result<BookTitle> from_json(const json::Value& v);

  bool operator==(const BookTitle&) const = default;
};

// Where a translation came from; JSON is an object tagged by "kind".
struct Origin {
  struct Bundled {
    bool operator==(const Bundled&) const = default;
  };
  struct Imported {
    std::string format;
    std::string file_name;
    bool operator==(const Imported&) const = default;
  };
  struct Online {
    std::string provider;
    std::string remote_id;
    bool operator==(const Online&) const = default;
  };

  std::variant<Bundled, Imported, Online> value;

  // "bundled", "imported" or "online".
  std::string_view kind() const;

  json::Ordered to_json() const;
  static Result<Origin> from_json(const json::Value& v);

  bool operator==(const Origin&) const = default;
};

struct TranslationMeta {
  std::string id;
  std::string abbrev;
  std::string name;
  std::string language;
  std::string license;
  std::string copyright;
  std::string source;
  Origin origin;
  std::vector<BookTitle> books;
  bool red_letters = false;
  bool paragraphs = false;
  bool headings = false;

  // Name of a book in references: the translation's short title, else the
  // canonical name; "Psalm" for a Psalms title beginning with "Psalm".
  // Borrows from this metadata or from the book table.
  std::string_view ref_name(books::BookId book) const;

  // All twelve keys in field order.
  json::Ordered to_json() const;
  // Compact JSON text (the header of a translation file).
  std::string to_json_text() const;
  static Result<TranslationMeta> from_json(const json::Value& v);
  static Result<TranslationMeta> parse(std::string_view text);

  bool operator==(const TranslationMeta&) const = default;
};

// Values are stored in files.
enum class MarkKind : std::uint8_t {
  Paragraph = 0,
  Flush = 1,
  Poetry = 2,
  Right = 3,
  Center = 4,
  ListItem = 5,
  Blank = 6,
  Heading = 7,
  Title = 8,
  Speaker = 9,
};

inline constexpr std::uint8_t MARK_KIND_MAX = 9;

// Kinds 0..=6 are layout marks without payload.
constexpr bool is_layout(MarkKind kind) { return static_cast<std::uint8_t>(kind) <= 6; }

// Values are stored in files.
enum class Style : std::uint8_t {
  WordsOfJesus = 0,
  Added = 1,
  DivineName = 2,
  Selah = 3,
  Italic = 4,
  Bold = 5,
  SmallCaps = 6,
};

inline constexpr std::uint8_t STYLE_MAX = 6;

struct Verse {
  std::uint32_t text_start = 0;
  std::uint32_t mark_start = 0;
  std::uint32_t span_start = 0;
  std::uint16_t text_len = 0;
  std::uint16_t mark_count = 0;
  std::uint16_t span_count = 0;
  std::uint8_t number = 0;
  std::uint8_t number_end = 0;

  bool operator==(const Verse&) const = default;
};

struct Mark {
  // Start and byte length in `Translation::extra`; (0, 0) without payload.
  struct Payload {
    std::uint32_t start = 0;
    std::uint32_t len = 0;
    bool operator==(const Payload&) const = default;
  };
  Payload payload;
  std::uint16_t offset = 0;  // byte offset in the verse text, a character boundary
  std::uint8_t level = 0;
  MarkKind kind = MarkKind::Paragraph;

  bool operator==(const Mark&) const = default;
};

// A styled byte range [start, end) of a verse's text.
struct Span {
  std::uint16_t start = 0;
  std::uint16_t end = 0;
  Style style = Style::WordsOfJesus;

  bool operator==(const Span&) const = default;
};

// One verse, borrowed from its translation; copies nothing.
struct VerseView {
  std::string_view text;
  std::span<const Mark> marks;
  std::span<const Span> spans;
  std::uint32_t index = 0;
  books::ChapterIdx chapter;
  std::uint8_t number = 0;
  std::uint8_t number_end = 0;

  // The text as one line: one space where a layout mark breaks it.
  std::string plain_text() const;
  books::VerseRef reference() const;
};

struct Translation;

// The views of one chapter's rows, produced on the fly.
class VerseViews {
 public:
  class iterator {
   public:
    using value_type = VerseView;
    using difference_type = std::ptrdiff_t;
    using iterator_category = std::forward_iterator_tag;

    iterator() = default;
    iterator(const VerseViews* range, std::uint32_t index) : range_(range), index_(index) {}
    VerseView operator*() const;
    iterator& operator++() {
      ++index_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++index_;
      return old;
    }
    bool operator==(const iterator& o) const { return index_ == o.index_; }

   private:
    const VerseViews* range_ = nullptr;
    std::uint32_t index_ = 0;
  };

  VerseViews(const Translation& t, books::ChapterIdx chapter, std::uint32_t first, std::uint32_t end)
      : t_(&t), chapter_(chapter), first_(first), end_(end) {}

  iterator begin() const { return {this, first_}; }
  iterator end() const { return {this, end_}; }
  std::size_t size() const { return end_ - first_; }
  bool empty() const { return first_ == end_; }
  VerseView operator[](std::size_t i) const;

 private:
  const Translation* t_;
  books::ChapterIdx chapter_;
  std::uint32_t first_;
  std::uint32_t end_;
};

inline constexpr std::size_t CHAPTER_STARTS = 1190;

struct Translation {
  Translation();
  Translation(Translation&&) noexcept = default;
  Translation& operator=(Translation&&) noexcept = default;
  ~Translation();

  TranslationMeta meta;
  std::string text;   // every verse's text, one after the other
  std::string extra;  // payload texts of marks
  std::vector<Verse> verses;
  // Entry c is the first row of chapter c; entry 1189 is the row count.
  std::array<std::uint32_t, CHAPTER_STARTS> chapter_starts{};
  std::vector<Mark> marks;
  std::vector<Span> spans;

  std::uint32_t verse_count() const { return static_cast<std::uint32_t>(verses.size()); }
  // The row reported as part of `chapter`; an index past the rows aborts.
  VerseView view(books::ChapterIdx chapter, std::uint32_t index) const;
  VerseViews verses_in(books::ChapterIdx chapter) const;
  // Nothing past the rows; the chapter is found from `chapter_starts`.
  std::optional<VerseView> verse_view(std::uint32_t index) const;
  // The row that contains the verse (verse 5 finds a row 4-6).
  std::optional<VerseView> find(books::VerseRef ref) const;
  // Half-open range of the book's row indices.
  std::pair<std::uint32_t, std::uint32_t> book_verse_range(books::BookId book) const;
  // Built on the first call, then shared; concurrent callers wait.
  const search::SearchIndex& search_index() const;

 private:
  // Boxed so the translation stays movable.
  std::unique_ptr<OnceCell<search::SearchIndex>> search_;
};

}  // namespace tolvane::model
