#pragma once
// Assembles a translation from a source walked in reading order. Owns what
// must be the same for every importer: white-space normalisation, where
// marks and spans attach, the canonical grid, duplicates, the 64 KiB verse
// limit, span merging, row order and the content flags. Problems never fail:
// they are skipped and described in `warnings`.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/scripture/books.h"
#include "core/scripture/model.h"

namespace tolvane::model {

class TranslationBuilder {
 public:
  // Keeps the metadata's titles when there are exactly 66, else starts from
  // 66 empty ones. The content flags are computed by `finish`.
  explicit TranslationBuilder(TranslationMeta meta);

  void begin_book(books::BookId book);
  // A book of the source outside the 66; its content must not be fed.
  void skip_book(std::string_view name);
  void set_book_title(books::BookId book, std::optional<std::string_view> short_title,
                      std::optional<std::string_view> long_title);
  // False (with a warning when off the grid) when no chapter is open after.
  bool begin_chapter(std::uint32_t number);
  // `end` is the last verse of a combined row; 0 or `number` for one verse.
  void begin_verse(std::uint32_t number, std::uint32_t end);
  void text(std::string_view text);
  void push_style(Style style);
  void pop_style(Style style);
  // A layout mark (kinds 0..=6) at the next visible character.
  void mark(MarkKind kind, std::uint8_t level);
  // A mark with a payload text (kinds 7..=9).
  void heading(MarkKind kind, std::uint8_t level, std::string_view text);
  void end_verse();
  Translation finish() &&;
  // Room for the verse text of a large source at once: the text then grows
  // without being copied to ever larger buffers (pages unused stay free).
  void reserve_text(std::size_t bytes) { text_.reserve(bytes); }

  // Take these before `finish` to report them.
  std::vector<std::string> warnings;
  std::vector<std::string> skipped_books;
  std::function<void(books::BookId)> progress;

 private:
  static constexpr std::uint32_t NO_START = UINT32_MAX;

  struct PendingMark {
    MarkKind kind;
    std::uint8_t level;
    std::uint32_t payload_start;
    std::uint32_t payload_len;
  };
  // Offsets of the open verse are 32-bit until the verse is cut to fit.
  struct OpenMark {
    PendingMark mark;
    std::uint32_t offset;
  };
  struct OpenSpan {
    std::uint32_t start;
    std::uint32_t end;
    Style style;
  };
  struct StyleEntry {
    Style style;
    std::uint32_t start;  // NO_START until the next visible character
  };
  struct Row {
    Verse verse;
    books::ChapterIdx chapter;
  };

  std::uint32_t offset() const { return static_cast<std::uint32_t>(text_.size() - verse_start_); }
  void white_space();
  void pilcrow();
  // Before a visible character: the pending space, pending marks, style starts.
  void before_visible();
  void attach_pending(std::uint32_t at);
  bool verse_has_layout_mark() const;
  void add_warning(std::string text) { warnings.push_back(std::move(text)); }

  TranslationMeta meta_;
  std::string text_;
  std::string extra_;
  std::vector<Row> rows_;
  std::vector<Mark> marks_;
  std::vector<Span> spans_;

  std::optional<books::BookId> book_;
  std::optional<books::ChapterIdx> chapter_;
  bool open_ = false;
  std::size_t verse_start_ = 0;
  bool pending_space_ = false;
  std::vector<PendingMark> pending_;
  std::vector<OpenMark> verse_marks_;
  std::vector<OpenSpan> verse_spans_;
  std::vector<StyleEntry> styles_;
  std::size_t unstarted_styles_ = 0;
  // One bit per (chapter, verse number) opened.
  std::vector<std::uint64_t> opened_;
  std::unordered_set<std::string> skipped_names_;
};

}  // namespace tolvane::model
