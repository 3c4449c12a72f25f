// The reading history page: sessions newest first under local days, with
// their time, length, progress and opening words, and the week's card.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/menus/popup.h"
#include "app/pages/painters.h"
#include "app/pages/pages.h"
#include "app/ui/icons.h"
#include "app/ui/runs.h"
#include "app/ui/shadow.h"
#include "app/ui/widgets/badges.h"
#include "app/ui/widgets/buttons.h"
#include "app/ui/widgets/segmented.h"
#include "core/scripture/model.h"
#include "core/unicode.h"

namespace tolvane::pages::history {
namespace {

using ::tolvane::library::Library;

// Prefers the short title from the translation the session was read in. The built-in name serves
// when that translation is not in the library, has no entry for the book or leaves the title
// empty.
std::string book_name(const study::ReadingSession& s, const Library& library) {
  if (auto entry = library.get(s.translation)) {
    const auto& titles = entry->meta.books;
    if (s.book.value < titles.size() && !titles[s.book.value].short_title.empty()) {
      const std::string& name = titles[s.book.value].short_title;
      // Book 18, counting from 0, is Psalms. A title names a single chapter, so it reads "Psalm
      // 23" and not "Psalms 23".
      if (s.book.value == 18 && name.starts_with("Psalm")) return "Psalm";
      return name;
    }
  }
  return std::string(s.book.display_name());
}

// Rounds to the nearest minute: 29 seconds give 0, 89 give 1 and 90 give 2.
std::uint64_t minutes(std::uint64_t seconds) { return (seconds + 30) / 60; }

// Local midnights of times that mostly fall on the same few days, without
// asking the C library for each one.
struct Days {
  // Starts as an empty range, so the first call can't match it and has to look up a day.
  std::int64_t from = 1, to = 0;  // the last day seen, [from, to)
  // Asks for local time only when `t` falls outside the day last seen, so it is cheapest when
  // sessions of one day come one after another.
  std::int64_t midnight(std::int64_t t) {
    if (t < from || t >= to) {
      from = local_midnight(t);
      // Steps by calendar day and not by 86400 seconds, because a day on which the clocks change
      // is shorter or longer.
      to = add_days(from, 1);
      // Keeps the range from being empty or reversed if the next midnight doesn't come out later.
      if (to <= from) to = from + 1;
    }
    return from;
  }
};

}  // namespace

// day_read cuts the chapter off again at the last space, so the chapter must stay the final word.
std::string session_title(const study::ReadingSession& s, const Library& library) {
  return fmt::format("{} {}", book_name(s, library), s.chapter);
}

std::string duration(std::uint64_t seconds) {
  // The limit is tested after rounding, so "60 min" can't appear: 3569 seconds give "59 min" and
  // 3570 give "1 h 0 m".
  if (seconds + 30 < 3600) return fmt::format("{} min", minutes(seconds));
  return fmt::format("{} h {} m", (seconds + 30) / 3600, minutes(seconds) % 60);
}

std::string day_label(std::int64_t midnight, std::int64_t today, std::int64_t week_start) {
  const std::tm tm = local_tm(midnight);
  if (midnight == today) return fmt::format("Today \u00b7 {}", WEEKDAYS[tm.tm_wday]);
  // The week covers today and the six days before it, so a weekday name alone is enough to tell
  // its days apart. Earlier days also get their month and date.
  if (midnight >= week_start) return WEEKDAYS[tm.tm_wday];
  return fmt::format("{} \u00b7 {} {}", WEEKDAYS[tm.tm_wday], MONTHS[tm.tm_mon], tm.tm_mday);
}

std::pair<float, std::string> progress(const study::ReadingSession& s) {
  // The check for at least one verse comes first, so a session with 0 verses is never finished;
  // the next line gives it a fraction of 0 without dividing by it. With 40 verses, reaching 40 is
  // finished and reaching 10 is 25 %.
  const bool finished = s.verses >= 1 && s.furthest > s.verses - 1;
  const float fraction = finished ? 1.0f : s.verses == 0 ? 0.0f : std::min(static_cast<float>(s.furthest) / s.verses, 1.0f);
  if (finished) return {1.0f, "Finished"};
  return {fraction, fmt::format("{} % of chapter", static_cast<int>(std::round(fraction * 100)))};
}

// Sums up one day's sessions. If the book changes between neighbouring rows it gives a count of
// chapters, otherwise the book with its chapter or span of chapters. The result depends on the
// rows staying in reading order.
std::string day_read(const std::vector<study::ReadingSession>& rows, const Library& library) {
  if (rows.empty()) return "";
  std::size_t runs = 0;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (i == 0 || rows[i].book != rows[i - 1].book) ++runs;
  if (runs > 1) {
    // Distinct chapters, not sessions: one chapter read twice counts once.
    std::vector<std::pair<std::uint8_t, std::uint8_t>> seen;
    for (const auto& r : rows) seen.emplace_back(r.book.value, r.chapter);
    std::sort(seen.begin(), seen.end());
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    return fmt::format("{} chapters", seen.size());
  }
  // Only one book is left at this point, so comparing chapter numbers alone is enough. The rows
  // are not empty, so both iterators can be dereferenced.
  const auto [lo, hi] = std::minmax_element(rows.begin(), rows.end(),
                                            [](const auto& a, const auto& b) { return a.chapter < b.chapter; });
  const std::string first = session_title(rows.front(), library);
  if (lo->chapter == hi->chapter) return first;
  // Cutting at the last space keeps names that contain spaces: "1 John 3" gives "1 John", and
  // chapters 2 to 4 then read "1 John 2–4".
  return fmt::format("{} {}\u2013{}", first.substr(0, first.rfind(' ')), lo->chapter, hi->chapter);
}

// Works down the page in one pass: load the sessions, split them into the range's rows and the
// week, show the controls, then paint the list and the card. A failed read or an empty history
// returns early, before any control is shown. The result is the y where the content ends.
float State::show(ui::Ui& ui, const Area& area, const PageContext& context, std::vector<actions::Action>& actions) {
  const app::Settings& settings = *context.settings;
  const theme::Palette& palette = theme::palette(settings.dark, settings.applied_theme);
  ui::Painter& p = ui.painter();
  const Library& library = *context.library;
  const float x0 = area.left, x1 = area.right, y0 = area.top;
  const text::FontId prop12{std::string(text::PROPORTIONAL), 12};
  title(p, palette, "History", "Everything you\u2019ve read, newest first", x0, y0);

  const std::int64_t today = local_midnight(std::max<std::int64_t>(context.now, 0));
  const std::int64_t week_start = add_days(today, -6);
  const std::int64_t range_start = range == Range::Today ? today : range == Range::Week ? week_start : ALL;
  // The outcome is cached whether the read worked or not, so a failure is not retried on every
  // frame but only once the reading revision changes.
  if (!sessions || sessions_revision != context.store->reading_revision()) {
    sessions = context.store->read_reading_since(ALL);
    sessions_revision = context.store->reading_revision();
  }
  const auto& all = *sessions;
  if (!all) {
    const std::string msg = fmt::format("Couldn't read your reading history: {:#}", all.error());
    text(p, msg, {std::string(text::PROPORTIONAL), 13}, palette.danger, false, x0, y0 + 78, 20);
    return y0 + 110;
  }
  if (all->empty()) {
    Empty e;
    e.icon = icons::history;
    e.heading = "Your reading will show up here";
    e.body = "Each chapter you read is kept here \u2014 when, for how long and how far you got. It stays on this "
             "computer.";
    e.buttons.push_back({"Open John 1", nullptr, 32, widgets::ButtonStyle::Primary});
    return empty_page(ui, palette, area, e, actions);
  }
  // `week` ignores both the chosen range and the search, so the card's figures stay the same while
  // the list is filtered.
  std::vector<study::ReadingSession> week, rows;
  for (const auto& s : *all) {
    if (s.started >= week_start) week.push_back(s);
    if (s.started >= range_start) rows.push_back(s);
  }

  // Clear… and the range.
  const widgets::Button clear{"Clear\u2026", nullptr, 32, widgets::ButtonStyle::Plain};
  // Measured first because the button is aligned by its right edge, and the range segments are
  // then placed to its left.
  const float cw = clear.width(p);
  const ui::Rect cr = ui::Rect::from_min_size({x1 - cw, y0 + 26}, {cw, 32});
  const ui::Response cresp = clear.show(ui, palette, cr, ui.id().with("clear-history"));
  menu::popup(ui, cresp, palette).show(ui, [&](menu::Menu& m) {
    m.set_min_width(200);
    if (m.button("today", "Clear Today", "", false).clicked) {
      // The three entries differ only in the start time they pass on: today's midnight, the start
      // of the week, or ALL.
      actions.push_back(actions::Action::ClearHistory{today});
      m.close();
    }
    if (m.button("week", "Clear the Last 7 Days", "", false).clicked) {
      actions.push_back(actions::Action::ClearHistory{week_start});
      m.close();
    }
    m.separator();
    if (m.button("all", "Clear All History", "", false).clicked) {
      actions.push_back(actions::Action::ClearHistory{ALL});
      m.close();
    }
  });
  static constexpr std::string_view RANGES[] = {"Today", "Week", "All"};
  const auto [rr, chosen] = widgets::segmented_tight(ui, palette, ui.id().with("history-range"), RANGES, cr.min.x - 8,
                                                     y0 + 42, static_cast<std::size_t>(range));
  // The rows above were picked with the old range, so a new choice shows in the list from the next
  // call on.
  if (chosen) range = static_cast<Range>(*chosen);

  const std::string q = unicode::to_lower(unicode::trim(context.query));
  if (!q.empty())
    std::erase_if(rows, [&](const auto& s) { return unicode::to_lower(session_title(s, library)).find(q) == std::string::npos; });

  // Leaves 352 on the right, the card's 320 and a gap of 32, and caps the list at 584. An area 800
  // wide gives a list of 448, one of 1000 gives 584. The lower bound of 1 keeps the width positive
  // in a narrow area.
  const float xr = x0 + std::max(std::min(x1 - 352 - x0, 584.0f), 1.0f);
  float y = y0 + 78;
  Days days_of;
  std::optional<std::int64_t> day;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& s = rows[i];
    const std::int64_t midnight = days_of.midnight(s.started);
    // Starts a new day group whenever the midnight differs from the previous row's. This relies on
    // the sessions being in time order; mixed days would repeat their labels.
    if (!day || *day != midnight) {
      group_label(p, palette, day_label(midnight, today, week_start), x0 + 60, y + 4);
      y += 32;
      day = midnight;
    }
    const ui::Rect r{{x0, y}, {xr, y + 84}};
    // Rows out of view only advance y. Loading a translation and flowing the opening words happen
    // for visible rows alone, which keeps a long history cheap to scroll.
    const bool visible = area.in_view(r.min.y, r.max.y);
    if (visible) {
      const ui::Response resp = ui.interact(ui.id().with("session").with(s.started), r, ui::Sense::Click, {ui::Role::Row, {}});
      const std::tm tm = local_tm(s.started);
      text(p, fmt::format("{}:{:02}", tm.tm_hour, tm.tm_min), {"ui-medium", 12}, palette.ink_3, true, x0 + 48, y, 20);
      p.circle_filled({x0 + 68, y + 10.5f}, 4.5f, palette.accent);
      // The line joins this dot to the next row's, so the last row has none.
      if (i + 1 < rows.size()) p.line_segment({x0 + 68, y + 19}, {x0 + 68, y + 84}, 1, palette.separator);
      const float tw = text(p, session_title(s, library), {"ui-semibold", 15}, palette.ink, false, x0 + 88, y, 20);
      if (auto entry = library.get(s.translation); entry && !entry->meta.abbrev.empty())
        widgets::badge(p, palette, widgets::BadgeKind::Accent, entry->meta.abbrev, x0 + 88 + tw + 8, y + 10);
      text(p, duration(s.seconds), prop12, palette.ink_2, true, xr, y + 2, 16);
      const auto chapter = books::ChapterIdx::make(s.book, s.chapter);
      // Without a valid chapter index the row shows no opening words and ignores clicks, but its
      // title, time and progress are still painted.
      if (chapter)
        if (auto t = library.load(s.translation); t && *t) {
          const auto views = (*t)->verses_in(*chapter);
          if (!views.empty()) {
            std::string opening;
            for (const auto& v : views) {
              if (!opening.empty()) opening += ' ';
              opening += v.plain_text();
              // Only the first flowed line is painted, so a little over 400 bytes of text will do
              // and the rest of the chapter is not gathered.
              if (opening.size() > 400) break;
            }
            const float w = std::max(xr - (x0 + 88) - 8, 1.0f);
            auto lines = widgets::flow_indented(p, opening, {"serif", 14}, 1, 10, w, w);
            if (!lines.empty()) widgets::paint_runs(p, lines[0], palette.ink_2, x0 + 88, y + 34 + 14 * 0.4345f);
          }
        }
      const auto [fraction, label] = progress(s);
      p.rect_filled({{x0 + 88, y + 54}, {x0 + 208, y + 58}}, 2, palette.fill_strong);
      // The track is 120 wide, so a quarter read fills 30 of it.
      if (fraction > 0) p.rect_filled({{x0 + 88, y + 54}, {x0 + 88 + 120 * fraction, y + 58}}, 2, palette.accent);
      text(p, label, {"ui-medium", 11}, palette.ink_3, false, x0 + 216, y + 48, 16);
      if (resp.clicked && chapter) {
        // Queued ahead of the chapter, so that handling the actions in order opens it in the
        // translation it was read in.
        actions.push_back(actions::Action::SetTranslation{s.translation});
        actions.push_back(actions::Action::GoToChapter{*chapter, std::nullopt, false});
      }
    }
    y += 84;
  }
  // The history itself is not empty here; the range or the search left nothing over.
  if (rows.empty()) {
    text(p, "Nothing read in this range.", {std::string(text::PROPORTIONAL), 13}, palette.ink_3, false, x0 + 60, y + 4, 20);
    y += 40;
  }

  // The week's card, when it fits beside the list.
  const float cx = x1 - 320, cy = y0 + 78;
  // The card needs its own 320 and at least 120 to its left, so an area narrower than 440 goes
  // without it.
  if (cx < x0 + 120) return y;
  const ui::Rect card{{cx, cy}, {cx + 320, cy + 326}};
  ui::paint_shadow(p, card, 16, palette.panel);
  p.rect_filled(card, 16, palette.sidebar);
  text(p, "This week", {"ui-semibold", 15}, palette.ink, false, cx + 20, cy + 20, 20);
  text(p, "Minutes read per day", prop12, palette.ink_2, false, cx + 20, cy + 42, 16);
  std::array<std::uint64_t, 7> mins{};
  std::array<std::vector<study::ReadingSession>, 7> per_day;
  std::array<std::int64_t, 7> starts{};
  // Index 0 is six days ago and index 6 is today. Each start is a calendar step from today, so it
  // can be compared for equality with the midnights from `days_of`.
  for (int d = 0; d < 7; ++d) starts[static_cast<std::size_t>(d)] = add_days(today, d - 6);
  std::uint64_t total = 0;
  std::vector<std::pair<std::uint8_t, std::uint8_t>> chapters;
  for (const auto& s : week) {
    total += s.seconds;
    // Takes one entry per session; repeats are removed further down, before the chapters are
    // counted.
    chapters.emplace_back(s.book.value, s.chapter);
    const std::int64_t m = days_of.midnight(s.started);
    for (std::size_t d = 0; d < 7; ++d)
      if (starts[d] == m) per_day[d].push_back(s);
  }
  // Starts at 1 and not 0, as the bar heights are divided by it even when the longest day rounds
  // to nothing.
  std::uint64_t most = 1;
  int days = 0;
  for (std::size_t d = 0; d < 7; ++d) {
    std::uint64_t sum = 0;
    for (const auto& s : per_day[d]) sum += s.seconds;
    // Rounded after adding up: three sessions of 20 seconds make 1 minute, where rounding each one
    // would give 0.
    mins[d] = minutes(sum);
    most = std::max(most, mins[d]);
    if (mins[d] > 0) ++days;
  }
  std::optional<std::size_t> hovered;
  const std::optional<ui::Vec2> at = ui.input().pointer();
  for (std::size_t d = 0; d < 7; ++d) {
    const float x = cx + 20 + 40.0f * static_cast<float>(d);
    const bool is_today = d == 6;
    // The whole column reacts, from above the tallest bar down past the weekday, so short bars are
    // as easy to point at as tall ones.
    const bool over = at && ui::Rect{{x, cy + 74}, {x + 32, cy + 234}}.contains(*at);
    if (over) hovered = d;
    if (mins[d] > 0) {
      // The longest day gets the full 106. A day of 1 minute beside one of 60 would come to under
      // 2, so it is raised to 4 to stay visible.
      const float h = std::max(static_cast<float>(mins[d]) / static_cast<float>(most) * 106.0f, 4.0f);
      text::Colour c = palette.accent;
      // All four channels shrink together because the colour is premultiplied; past days look
      // faded until the pointer is over them.
      if (!is_today && !over) c = {static_cast<std::uint8_t>(std::round(c.r * 0.55f)), static_cast<std::uint8_t>(std::round(c.g * 0.55f)),
                                   static_cast<std::uint8_t>(std::round(c.b * 0.55f)), static_cast<std::uint8_t>(std::round(c.a * 0.55f))};
      p.rect_filled({{x, cy + 210 - h}, {x + 32, cy + 210}}, 4, c);
      if (is_today) {
        // Laid out only to learn its width, so that the label can be centred on the bar, whose
        // middle is at x + 16.
        auto g = p.fonts().layout_no_wrap(fmt::format("{} min", mins[d]), {"ui-semibold", 11}, palette.ink);
        text(p, fmt::format("{} min", mins[d]), {"ui-semibold", 11}, palette.ink, false, x + 16 - g->width() / 2,
             cy + 210 - h - 10 - 8, 16);
      }
    } else {
      p.rect_filled({{x, cy + 208}, {x + 32, cy + 210}}, 1, palette.fill_strong);
    }
    const std::string wd(std::string_view(WEEKDAYS[local_tm(starts[d]).tm_wday]).substr(0, 3));
    const text::FontId f = is_today ? text::FontId{"ui-semibold", 11} : text::FontId{std::string(text::PROPORTIONAL), 11};
    auto g = p.fonts().layout_no_wrap(wd, f, palette.ink);
    text(p, wd, f, is_today ? palette.ink : palette.ink_3, false, x + 16 - g->width() / 2, cy + 226 - 8, 16);
  }
  p.line_segment({cx + 20, cy + 212.5f}, {cx + 292, cy + 212.5f}, 1, palette.separator);
  p.line_segment({cx + 20, cy + 250.5f}, {cx + 300, cy + 250.5f}, 1, palette.separator);
  std::sort(chapters.begin(), chapters.end());
  chapters.erase(std::unique(chapters.begin(), chapters.end()), chapters.end());
  // The total is rounded once from the seconds, so it can differ from the sum of the bars: three
  // days of 80 seconds show 1 minute each but 4 in total.
  const std::string figures[3] = {duration(total), fmt::format("{} of 7", days), std::to_string(chapters.size())};
  static constexpr std::string_view LABELS[3] = {"total", "days", "chapters"};
  float widths[3];
  for (int i = 0; i < 3; ++i) widths[i] = p.fonts().layout_no_wrap(figures[i], {"serif", 20}, palette.ink)->width();
  // Shares out what the three figures and two gaps of 12 leave of 280. Figures of 70, 50 and 20
  // leave 116, so about 38.7 is added after each. It is 0 when they are too wide.
  const float gap = std::max(0.0f, 280 - (widths[0] + widths[1] + widths[2]) - 24) / 3;
  float fx = cx + 20;
  for (int i = 0; i < 3; ++i) {
    text(p, figures[i], {"serif", 20}, palette.ink, false, fx, cy + 276 - 10, 20);
    text(p, LABELS[i], {"ui-medium", 11}, palette.ink_3, false, fx, cy + 290, 16);
    fx += widths[i] + gap + 12;
  }
  // Painted last so that it lies over the bars and figures. A day that rounds to 0 minutes gets no
  // box.
  if (hovered && mins[*hovered] > 0) {
    const auto& list = per_day[*hovered];
    const std::string l1 = fmt::format("{} \u00b7 {} min", WEEKDAYS[local_tm(starts[*hovered]).tm_wday], mins[*hovered]);
    const std::string l2 = fmt::format("{} \u00b7 {} {}", day_read(list, library), list.size(),
                                       list.size() == 1 ? "session" : "sessions");
    const float w = std::max(p.fonts().layout_no_wrap(l1, {"ui-semibold", 12}, palette.ink)->width(),
                             p.fonts().layout_no_wrap(l2, {std::string(text::PROPORTIONAL), 11}, palette.ink)->width()) + 20;
    const float centre = cx + 20 + 40.0f * static_cast<float>(*hovered) + 16;
    // Centred over the bar but kept 8 inside the card on both sides. If the box is too wide for
    // that, the left limit wins because it is applied last.
    const float left = std::max(cx + 8, std::min(centre - w / 2, cx + 312 - w));
    const ui::Rect box = ui::Rect::from_min_size({left, cy + 68}, {w, 44});
    ui::paint_shadow(p, box, 8, palette.popover);
    p.rect_filled(box, 8, palette.raised);
    text(p, l1, {"ui-semibold", 12}, palette.ink, false, left + 10, box.min.y + 6, 16);
    text(p, l2, {std::string(text::PROPORTIONAL), 11}, palette.ink_2, false, left + 10, box.min.y + 28, 16);
  }
  // The card can reach further down than a short list, so the lower of the two ends counts.
  return std::max(y, cy + 326);
}

}  // namespace tolvane::pages::history
