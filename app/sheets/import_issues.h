#pragma once
// What the import sheet says about a conversion: its list of issues with
// their badges, titles, explanations and report lines, the issue cards of
// the review, and the one-line summary of a peek.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/ui/interact.h"
#include "app/ui/theme.h"
#include "app/ui/widgets/badges.h"
#include "core/import/driver.h"
#include "core/import/peek.h"
#include "core/scripture/books.h"

namespace tolvane::import_sheet {

struct Issue {
  struct Failed {
    std::string message;
  };
  struct MissingBooks {
    std::vector<books::BookId> books;
  };
  struct Skipped {
    std::vector<std::string> names;
  };
  struct Adjusted {
    std::vector<std::string> warnings;
  };
  std::variant<Failed, MissingBooks, Skipped, Adjusted> value;

  std::string_view badge() const;
  widgets::BadgeKind badge_kind() const;
  std::string title() const;
  std::string detail() const;
  // "- {title}: {detail}".
  std::string report_line() const;
  // The card's height at `width`: the wrapped explanation plus 50.
  float card_height(const ui::Painter& painter, float width) const;
};

// A conversion's result: the translation, or the failure's message.
using ReviewResult = std::variant<const import::Imported*, std::string>;

std::vector<Issue> issues_of(const ReviewResult& result);
// Whether a book has a verse in any of its chapters.
bool present(const model::Translation& translation, books::BookId book);
std::vector<books::BookId> missing_books(const model::Translation& translation);
std::vector<std::string> book_names(std::span<const books::BookId> list, std::size_t count);
// "", "A", "A and B", "A, B and C".
std::string join_names(std::span<const std::string> names);
// A deuterocanonical book's code as its name ("TOB" "Tobit"); anything else
// unchanged.
std::string display_name(std::string_view name);
// "SWORD module · zText · 2.3 MB · KJV versification".
std::string peek_summary(const import::Peek& peek);

// Paints one issue card of `width` from `top_left`; `second` is whether it
// is the list's second card (its mark is a shade darker).
void paint_card(const ui::Painter& painter, const theme::Palette& palette, const Issue& issue,
                ui::Vec2 top_left, float width, bool second);

}  // namespace tolvane::import_sheet
