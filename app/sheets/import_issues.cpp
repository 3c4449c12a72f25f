/*
 * Turns the result of reading a translation file into a list of issues, words them and paints them
 * as cards. issues_of builds the list, and each Issue holds one of four alternatives; its badge,
 * title and detail are chosen by visiting the one it holds. The cards and the report lines share
 * that wording. card_height and paint_card lay the detail out through the same helper, so the room
 * measured for a card is the room it fills.
 */
#include "app/sheets/import_issues.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/pages/elide.h"
#include "app/sheets/line_text.h"
#include "app/ui/colour.h"
#include "app/ui/icons.h"

namespace tolvane::import_sheet {
namespace {

// Merges several lambdas into one callable, so std::visit picks the one matching the alternative
// held. An alternative without a matching lambda fails to compile.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};

std::string_view plural(std::size_t n, std::string_view one, std::string_view more) { return n == 1 ? one : more; }

const text::FontId TITLE_FONT{"ui-semibold", 13};
const text::FontId DETAIL_FONT{"ui", 12};

text::Galley detail_galley(const ui::Painter& painter, const std::string& text, float width, ui::Colour colour) {
  text::LayoutJob job;
  // At least 1, so a card narrower than its own margins still gives the layout a positive width.
  job.wrap.max_width = std::max(width, 1.0f);
  text::TextFormat format;
  format.font = DETAIL_FONT;
  format.line_height = 16;
  format.colour = colour;
  job.append(text, 0, format);
  return painter.fonts().layout(std::move(job));
}

struct Deutero {
  std::string_view code;
  std::string_view name;
};
// Codes are upper case because display_name raises its input before comparing. Several codes may
// share a name, as TOB or JDT do with longer spellings elsewhere; a new spelling needs only its
// own row.
constexpr Deutero DEUTERO[] = {
    {"TOB", "Tobit"},          {"JDT", "Judith"},          {"JDTH", "Judith"},
    {"WIS", "Wisdom"},         {"SIR", "Sirach"},          {"BAR", "Baruch"},
    {"1MA", "1 Maccabees"},    {"1MACC", "1 Maccabees"},   {"2MA", "2 Maccabees"},
    {"2MACC", "2 Maccabees"},  {"ESG", "Esther (Greek)"},  {"ADDESTH", "Esther (Greek)"},
    {"DAG", "Daniel (Greek)"}, {"1ES", "1 Esdras"},        {"1ESD", "1 Esdras"},
    {"2ES", "2 Esdras"},       {"2ESD", "2 Esdras"},       {"MAN", "Prayer of Manasseh"},
    {"PRMAN", "Prayer of Manasseh"}, {"LJE", "Letter of Jeremiah"}, {"EPJER", "Letter of Jeremiah"},
    {"S3Y", "Prayer of Azariah"},    {"PRAZAR", "Prayer of Azariah"}, {"SUS", "Susanna"},
    {"BEL", "Bel and the Dragon"},
};

// True only when the list is exactly first to last in ascending order, as missing_books yields it.
// For 39 to 65 that means 27 entries; one more missing book makes it false, and the title falls
// back to a plain count.
bool range_missing(const std::vector<books::BookId>& missing, std::uint8_t first, std::uint8_t last) {
  if (missing.size() != static_cast<std::size_t>(last - first + 1)) return false;
  for (std::size_t i = 0; i < missing.size(); ++i)
    if (missing[i].value != first + i) return false;
  return true;
}

}  // namespace

std::string_view Issue::badge() const {
  return std::visit(Overload{[](const Failed&) { return std::string_view("Failed"); },
                             [](const MissingBooks&) { return std::string_view("Partial"); },
                             [](const Skipped&) { return std::string_view("Skipped"); },
                             [](const Adjusted&) { return std::string_view("Adjusted"); }},
                    value);
}

widgets::BadgeKind Issue::badge_kind() const {
  using K = widgets::BadgeKind;
  return std::visit(Overload{[](const Failed&) { return K::Danger; }, [](const MissingBooks&) { return K::Outline; },
                             [](const Skipped&) { return K::Neutral; }, [](const Adjusted&) { return K::Outline; }},
                    value);
}

std::string Issue::title() const {
  return std::visit(
      Overload{[](const Failed&) { return std::string("Couldn\u2019t read this file"); },
               [](const MissingBooks& m) {
                 if (range_missing(m.books, 39, 65)) return std::string("No New Testament in this file");
                 if (range_missing(m.books, 0, 38)) return std::string("No Old Testament in this file");
                 return fmt::format("{} {} not in this file", m.books.size(), plural(m.books.size(), "book", "books"));
               },
               [](const Skipped& s) {
                 // display_name returns a name it doesn't know unchanged, so a difference marks a
                 // known code. One unknown name is enough to drop "deuterocanonical" from the
                 // title.
                 const bool deutero = std::all_of(s.names.begin(), s.names.end(),
                                                  [](const std::string& n) { return display_name(n) != n; });
                 return fmt::format("{} {}{} skipped", s.names.size(), deutero ? "deuterocanonical " : "",
                                    plural(s.names.size(), "book", "books"));
               },
               [](const Adjusted& a) {
                 return fmt::format("{} {} adjusted", a.warnings.size(), plural(a.warnings.size(), "verse", "verses"));
               }},
      value);
}

std::string Issue::detail() const {
  return std::visit(
      Overload{[](const Failed& f) {
                 // Strips the message's own full stops before adding one, so "Bad header" and "Bad
                 // header..." both end up as "Bad header.".
                 std::string_view m = f.message;
                 while (m.ends_with('.')) m.remove_suffix(1);
                 return fmt::format("{}.", m);
               },
               [](const MissingBooks& m) {
                 // Names at most four books. Six missing ones read as four names "and 2 more";
                 // exactly four go through join_names instead.
                 const std::vector<std::string> names = book_names(m.books, 4);
                 if (m.books.size() > 4)
                   return fmt::format("{} and {} more will be missing.", fmt::join(names, ", "), m.books.size() - 4);
                 return fmt::format("{} will be missing.", join_names(names));
               },
               [](const Skipped& s) {
                 std::vector<std::string> names;
                 for (const std::string& n : s.names) names.push_back(display_name(n));
                 if (names.size() == 1) return fmt::format("{} isn\u2019t supported and was left out.", names.front());
                 return fmt::format("{} aren\u2019t supported and were left out.", join_names(names));
               },
               [](const Adjusted& a) {
                 // Needs at least one warning, since front() is read either way; issues_of adds
                 // this alternative only when there are some.
                 if (a.warnings.size() == 1) return a.warnings.front();
                 return fmt::format("{} \u2014 and {} more.", a.warnings.front(), a.warnings.size() - 1);
               }},
      value);
}

std::string Issue::report_line() const { return fmt::format("- {}: {}", title(), detail()); }

// Must agree with paint_card: 54 is 40 to the left of the text and 14 to its right, and 50 is 38
// above the detail and 12 below. The colour doesn't matter here, as only the height is used.
float Issue::card_height(const ui::Painter& painter, float width) const {
  return detail_galley(painter, detail(), width - 54, text::PLACEHOLDER).height() + 50;
}

// A chapter has content when its start is below the next one's, and one such chapter makes the
// book present. With starts 0, 0, 5 the first chapter is empty and the second is not. The size
// check treats chapters beyond a short table as empty.
bool present(const model::Translation& t, books::BookId book) {
  const std::size_t first = books::FIRST_CHAPTER[book.value], end = books::FIRST_CHAPTER[book.value + 1];
  for (std::size_t c = first; c < end; ++c)
    if (c + 1 < t.chapter_starts.size() && t.chapter_starts[c + 1] > t.chapter_starts[c]) return true;
  return false;
}

// Walks the books in ascending order, which range_missing relies on. A book with only some of its
// chapters isn't listed.
std::vector<books::BookId> missing_books(const model::Translation& translation) {
  std::vector<books::BookId> out;
  for (std::uint8_t b = 0; b < books::BOOKS.size(); ++b)
    if (!present(translation, books::BookId(b))) out.push_back(books::BookId(b));
  return out;
}

std::vector<std::string> book_names(std::span<const books::BookId> list, std::size_t count) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < list.size() && i < count; ++i) out.emplace_back(list[i].info().name);
  return out;
}

// Two names give "A and B", three give "A, B and C".
std::string join_names(std::span<const std::string> names) {
  if (names.empty()) return {};
  if (names.size() == 1) return names.front();
  return fmt::format("{} and {}", fmt::join(names.first(names.size() - 1), ", "), names.back());
}

// Ignores ASCII case for the lookup: "tob" is found as "TOB" and gives "Tobit". An unknown name
// comes back with its original case, which title() depends on.
std::string display_name(std::string_view name) {
  std::string upper(name);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const Deutero& d : DEUTERO)
    if (d.code == upper) return std::string(d.name);
  return std::string(name);
}

// Goes through the features twice so that the versification follows the size and the others
// precede it. A megabyte is 1048576 bytes here: 1572864 bytes show as "1.5 MB".
std::string peek_summary(const import::Peek& peek) {
  std::vector<std::string> parts{std::string(import::name(peek.format))};
  for (const std::string& f : peek.features)
    if (!f.ends_with("versification")) parts.push_back(f);
  parts.push_back(fmt::format("{:.1f} MB", static_cast<double>(peek.size) / 1048576.0));
  for (const std::string& f : peek.features)
    if (f.ends_with("versification")) parts.push_back(f);
  return fmt::format("{}", fmt::join(parts, " \u00b7 "));
}

std::vector<Issue> issues_of(const ReviewResult& result) {
  std::vector<Issue> out;
  // A string in the result is the failure message, and it stands as the only issue since there is
  // no import to inspect. Otherwise the pointer is dereferenced, so it must not be null.
  if (const std::string* failed = std::get_if<std::string>(&result)) {
    out.push_back({Issue::Failed{*failed}});
    return out;
  }
  const import::Imported& imported = *std::get<const import::Imported*>(result);
  if (auto missing = missing_books(imported.translation); !missing.empty())
    out.push_back({Issue::MissingBooks{std::move(missing)}});
  if (!imported.skipped_books.empty()) out.push_back({Issue::Skipped{imported.skipped_books}});
  if (!imported.warnings.empty()) out.push_back({Issue::Adjusted{imported.warnings}});
  return out;
}

// `at` is the card's top left corner, and the height follows from the wrapped detail. `second`
// only darkens or lightens the icon of a card that isn't a failure.
void paint_card(const ui::Painter& p, const theme::Palette& palette, const Issue& issue, ui::Vec2 at, float width,
                bool second) {
  const bool failed = std::holds_alternative<Issue::Failed>(issue.value);
  const std::string detail = issue.detail();
  const text::Galley body = detail_galley(p, detail, width - 54, palette.ink_2);
  const ui::Rect card = ui::Rect::from_min_size(at, {width, body.height() + 50});
  if (failed) {
    p.rect_filled(card, 12, ui::fade(palette.danger, 0.07f));
    p.rect_stroke(card, 12, 1, ui::fade(palette.danger, 0.30f));
  } else {
    p.rect_filled(card, 12, palette.fill);
  }
  const ui::Rect box = ui::Rect::from_min_size(at + ui::Vec2{14, 14}, {16, 16});
  if (failed) {
    icons::warning(p, box, palette.danger);
  } else {
    const ui::Colour ink = second ? palette.ink_2 : palette.ink_3;
    icons::WeightScope weight(1.75f);
    const icons::Pen pen = icons::pen_for(p, box, ink);
    // A ring with a short stem and a dot above it, scaled by the pen's unit to fit the box.
    p.circle_stroke(pen.at({10, 10}), 7.25f * pen.unit, 1.75f * pen.unit, ink);
    p.line_segment(pen.at({10, 9.25f}), pen.at({10, 13.75f}), 1.75f * pen.unit, ink);
    p.circle_filled(pen.at({10, 6.45f}), 0.9f * pen.unit, ink);
  }
  const std::string_view badge = issue.badge();
  const float bw = widgets::badge_width(p, issue.badge_kind(), badge);
  const float bx = card.max.x - 14 - bw;
  widgets::badge(p, palette, issue.badge_kind(), badge, bx, at.y + 22);
  // The title gets what the badge leaves. On a card 400 wide at x 0 with a badge of 60, the badge
  // starts at 326 and the title may take 326 - 10 - 40 = 276 before it is elided.
  const std::string title = pages::elide(p, issue.title(), TITLE_FONT, std::max(bx - 10 - (at.x + 40), 1.0f));
  sheets::line(p, title, TITLE_FONT, palette.ink, at.x + 40, at.y + 12, 20);
  p.galley(ui::Vec2{at.x + 40, at.y + 38} - body.rect.min, body, palette.ink_2);
}

}  // namespace tolvane::import_sheet
