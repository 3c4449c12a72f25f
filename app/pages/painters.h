#pragma once
// The small painters that the pages, the sidebar and other screens share:
// one line on a band, the page title, the group label, the first line of a
// text, local dates, and a context menu on a secondary click.

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/menus/popup.h"
#include "app/pages/text.h"
#include "app/ui/interact.h"
#include "app/ui/painter.h"
#include "app/ui/text.h"
#include "app/ui/theme.h"
#include "core/scripture/books.h"

namespace tolvane::pages {

// A verse as one number in widget ids: book × 65,536 + chapter × 256 + verse.
constexpr std::uint32_t verse_key(books::VerseRef v) {
  return std::uint32_t{v.book.value} * 65536u + std::uint32_t{v.chapter} * 256u + v.verse;
}

// An upper-case label for a group of rows, centred on y + 8.
void group_label(const ui::Painter& painter, const theme::Palette& palette, std::string_view s, float x, float y);
// The page title and its subtitle.
void title(const ui::Painter& painter, const theme::Palette& palette, std::string_view title,
           std::string_view subtitle, float x, float y);
// The characters before the first line break.
std::string_view first_line(std::string_view s);

// Local calendar help: the local midnight of a time (calendar arithmetic,
// so days with a daylight-saving change are 23 or 25 hours long), that
// midnight `days` later or earlier, and the local broken-down time.
std::int64_t local_midnight(std::int64_t t);
std::int64_t add_days(std::int64_t midnight, int days);
std::tm local_tm(std::int64_t t);
extern const char* const MONTHS[12];
extern const char* const MONTH_NAMES[12];
extern const char* const WEEKDAYS[7];
// "Mar 4" in local time.
std::string month_day(std::int64_t t);

// The toolkit-style context menu of a row: opened by a secondary click on
// it, below the row; `fill` adds its entries.
void context_menu(ui::Ui& ui, const ui::Response& row, const theme::Palette& palette,
                  const std::function<void(menu::Menu&)>& fill);

}  // namespace tolvane::pages
