/*
 * Draws the pages' section labels and titles, opens row context menus, and does calendar
 * arithmetic in the computer's local time zone. Both text painters lay the text out first and then
 * shift it so that its first baseline lands at a fixed distance below y. The day helpers go
 * through std::tm and mktime rather than counting seconds.
 */
#include "app/pages/painters.h"

#include "core/time.h"
#include "core/unicode.h"

namespace tolvane::pages {

const char* const MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const MONTH_NAMES[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
const char* const WEEKDAYS[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

void group_label(const ui::Painter& painter, const theme::Palette& palette, std::string_view s, float x, float y) {
  if (s.empty()) return;
  text::LayoutJob job;
  text::TextFormat f;
  f.font = {"ui-semibold", 11};
  f.extra_letter_spacing = 1.32f;
  f.colour = palette.ink_3;
  job.append(unicode::to_upper(s), 0, f);
  const text::Galley g = painter.fonts().layout(std::move(job));
  // Subtracting the galley's own first baseline puts the letters' baseline about 12 below y,
  // whatever ascent the font reports.
  painter.galley({x, y + 8 + 11 * 0.36376953125f - first_baseline(g)}, g, palette.ink_3);
}

void title(const ui::Painter& painter, const theme::Palette& palette, std::string_view title_text,
           std::string_view subtitle, float x, float y) {
  if (!title_text.empty()) {
    text::LayoutJob job;
    text::TextFormat f;
    f.font = {"serif-heading", 28};
    f.extra_letter_spacing = -0.28f;
    f.colour = palette.ink;
    job.append(title_text, 0, f);
    const text::Galley g = painter.fonts().layout(std::move(job));
    painter.galley({x, y + 18 + 28 * 0.4345f - first_baseline(g)}, g, palette.ink);
  }
  text(painter, subtitle, {std::string(text::PROPORTIONAL), 13}, palette.ink_2, false, x, y + 48 - 8, 16);
}

std::string_view first_line(std::string_view s) {
  // Stopping at either character keeps a stray carriage return out: "a\r\nb" gives "a". The result
  // views the caller's text and must not outlive it.
  const std::size_t nl = s.find_first_of("\r\n");
  return nl == std::string_view::npos ? s : s.substr(0, nl);
}

std::tm local_tm(std::int64_t t) {
  std::tm tm{};
  const std::time_t tt = static_cast<std::time_t>(t);
  localtime_r(&tt, &tm);
  return tm;
}

std::int64_t local_midnight(std::int64_t t) {
  std::tm tm = local_tm(t);
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  // Makes mktime work out daylight saving for midnight itself; the flag copied from t could be
  // wrong on a changeover day and shift the result by an hour.
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&tm));
}

std::int64_t add_days(std::int64_t midnight, int days) {
  std::tm tm = local_tm(midnight);
  // mktime normalises an out-of-range day, so January 31 plus 1 becomes February 1, and negative
  // counts work too. Days of 23 or 25 hours still land on midnight.
  tm.tm_mday += days;
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&tm));
}

std::string month_day(std::int64_t t) { return time::month_day(t); }

void context_menu(ui::Ui& ui, const ui::Response& row, const theme::Palette& palette,
                  const std::function<void(menu::Menu&)>& fill) {
  ui::Response anchor = row;
  // The popup gets a copy of the row's response under its own id, with the primary click cleared,
  // so only a secondary click opens it here.
  anchor.id = row.id.with("context");
  anchor.clicked = false;
  menu::Popup popup(ui.interaction(), anchor, palette);
  if (row.secondary_clicked) popup.open();
  if (popup.is_open()) popup.show(ui, fill);
}

}  // namespace tolvane::pages
