#pragma once
// OSIS XML into a translation builder: books, chapters and verses in both
// container and milestone forms, red letters, additions, divine names,
// poetry, lists, paragraphs, headings and psalm titles; notes, variant
// readings and similar apparatus are dropped. The header gives the work's
// title, abbreviation and rights. SWORD entries reuse the handler in entry
// mode, where the module reader drives books, chapters and verses.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/scripture/books.h"
#include "core/scripture/builder.h"
#include "core/scripture/model.h"

namespace tolvane::import::osis {

// "Gen.1.1": chapter and verse are 0 when absent or unreadable.
struct OsisRef {
  books::BookId book;
  std::uint32_t chapter = 0;
  std::uint32_t verse = 0;

  bool operator==(const OsisRef&) const = default;
};

// Everything from "!" on is ignored; nothing when the book is not one of
// the 66.
std::optional<OsisRef> parse_osis_ref(std::string_view text);

// What an open element undoes when it closes.
struct Effect {
  enum class Kind : std::uint8_t { None, Style, Skip, Verse, Capture };
  Kind kind = Kind::None;
  model::Style style = model::Style::WordsOfJesus;  // for Kind::Style
};

class OsisHandler {
 public:
  explicit OsisHandler(model::TranslationBuilder& builder, bool entry_mode = false)
      : b_(builder), entry_mode_(entry_mode) {}

  // A whole document, or one module entry; open elements, styles and
  // quotation milestones carry over to the next call. Never fails.
  void feed(std::string_view text);

  // After one module entry: drops a capture in progress and the skipping,
  // and keeps only the open elements that carry a character style.
  void end_entry();

  // From the header; the first value found wins.
  std::string title;
  std::string abbreviation;
  std::string rights;

 private:
  enum class Target : std::uint8_t { Mark, BookTitle, WorkTitle, WorkAbbreviation, WorkRights };
  struct Capture {
    Target target;
    model::MarkKind kind = model::MarkKind::Heading;
    std::uint8_t extra = 0;
    std::string text;
  };
  struct Open {
    std::string name;
    Effect effect;
  };

  Effect effect_of(std::string_view name, std::string_view attrs, bool empty);
  Effect structure(std::string_view name, std::string_view attrs, bool empty, bool& handled);
  Effect start_capture(bool empty, Target target, model::MarkKind kind = model::MarkKind::Heading,
                       std::uint8_t extra = 0);
  Effect skip(bool empty);
  void undo(const Effect& effect);
  void finish_capture();
  void push(std::string_view name, Effect effect);
  void begin_book(books::BookId book);
  void begin_chapter(std::uint32_t number);

  model::TranslationBuilder& b_;
  bool entry_mode_;
  std::vector<Open> stack_;
  std::size_t headers_open_ = 0;
  std::optional<Capture> capture_;
  std::unordered_map<std::string, model::Style> milestones_;
  std::uint32_t skip_depth_ = 0;
  bool dropping_ = false;
  // A dropped note between two words must not glue them together: some
  // modules write "beginning<note>…</note>God" with no space around it.
  bool gap_after_drop_ = false;
  bool last_alnum_ = false;
  bool in_line_group_ = false;
  // The book and chapter this handler made current in the builder.
  std::optional<books::BookId> book_;
  std::optional<books::ChapterIdx> chapter_;
};

}  // namespace tolvane::import::osis
