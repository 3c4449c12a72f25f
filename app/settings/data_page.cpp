// The Data page: what the study library holds and where, exports, backups,
// restoring a backup and erasing everything after a confirmation.

#include <ctime>

#include <fmt/format.h>

#include "app/pages/elide.h"
#include "app/settings/page_parts.h"
#include "app/ui/widgets/fields.h"
#include "app/ui/widgets/toggles.h"

namespace tolvane::settings_ui {

namespace {

// Gives the seconds to add to a UTC time for the machine's own time zone. The offset is looked up
// for the moment t itself, so daylight saving follows that date and not today's. A failed
// conversion gives 0, and times then read as UTC.
std::int64_t system_offset(std::int64_t t) {
  const std::time_t tt = static_cast<std::time_t>(t);
  std::tm local{};
  if (localtime_r(&tt, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

// Rounds towards minus infinity, where C++ division rounds towards zero: 1 comes off when there is
// a remainder and the signs differ. So floor_div(-1, 86400) is -1, not 0, and a second before the
// epoch falls on the day before it.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 as (year, month 1–12, day).
void civil(std::int64_t days, int& y, int& m, int& d) {
  // Moves day 0 from 1970-01-01 to 0000-03-01. With years that begin in March the leap day comes
  // last, so the month arithmetic below needs no leap case.
  days += 719468;
  // The calendar repeats every 400 years, or 146097 days; doe is the day within that cycle, 0 to
  // 146096, also for dates before year 0 because the division floors.
  const std::int64_t era = floor_div(days, 146097);
  const std::int64_t doe = days - era * 146097;
  // The year within the cycle, 0 to 399. The corrections take out the leap days before dividing by
  // 365: the last day, 146096, gives 145999 / 365 = 399, where the plain division would give 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and each run of five takes 153 days. For 1970-01-01 doy is 306,
  // so mp is 10, the day is 306 - 306 + 1 = 1 and the month is 10 - 9 = 1.
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February still belong to the March-based year before, so they get one more: 1969
  // becomes 1970 in the same example.
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

constexpr std::string_view MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

std::string last_backup_text(const std::optional<app::LastBackup>& backup, std::int64_t now,
                             const std::function<std::int64_t(std::int64_t)>& utc_offset) {
  if (!backup) return "Never";
  const auto offset = [&](std::int64_t t) { return utc_offset ? utc_offset(t) : system_offset(t); };
  // Both times become local wall-clock seconds, so the day division below splits at local
  // midnight. Each uses its own offset because the clocks may have changed between the backup and
  // now.
  const std::int64_t t = backup->modified + offset(backup->modified);
  const std::int64_t n = now + offset(now);
  const std::int64_t day = floor_div(t, 86400), today = floor_div(n, 86400);
  std::string day_text;
  // Whole days are compared, not elapsed hours: a backup from 23:59 reads "Yesterday" two minutes
  // later. A backup dated after today gets the month and day form.
  if (day == today) {
    day_text = "Today";
  } else if (day == today - 1) {
    day_text = "Yesterday";
  } else {
    int y = 0, m = 0, d = 0;
    civil(day, y, m, d);
    day_text = fmt::format("{} {}", MONTHS[m - 1], d);
  }
  // Seconds since local midnight, 0 to 86399 because day was floored. For example 32700 shows as
  // 9:05.
  const std::int64_t secs = t - day * 86400;
  // Rounds up, so 1 byte shows as 1 KB and 1025 bytes as 2 KB.
  const std::uint64_t kb = (backup->size + 1023) / 1024;
  return fmt::format("{} at {}:{:02} \u00b7 {} KB", day_text, secs / 3600, (secs / 60) % 60, kb);
}

// Shortens a path inside the home folder to start with "~". With a home of /home/me, /home/me/data
// becomes ~/data; without a home the path comes back whole.
std::string home_path(const std::filesystem::path& path, const std::optional<std::filesystem::path>& home) {
  const std::string full = path.string();
  if (!home || home->empty()) return full;
  std::string h = home->string();
  while (h.size() > 1 && h.back() == '/') h.pop_back();
  if (full == h) return "~";
  // The character after the prefix must be a slash, or /home/mega would pass for a folder inside
  // /home/me.
  if (full.size() > h.size() && full.compare(0, h.size(), h) == 0 && full[h.size()] == '/') {
    std::string out = "~";
    out.append(full, h.size(), std::string::npos);
    return out;
  }
  return full;
}

// Settings on this page are written in place, while exporting, importing, erasing and showing the
// folder are only queued as actions. The settings and library pointers must be set; the store may
// be null.
void SettingsUi::data(ui::Ui& ui, const theme::Palette& p, PageInputs& in, std::vector<actions::Action>& actions) {
  app::Settings& s = *in.settings;
  const ui::Id id = ui.id();
  const std::int64_t now = in.unix_now ? in.unix_now() : static_cast<std::int64_t>(std::time(nullptr));
  // The backup details are kept between calls and read again once a second at most, so drawing
  // doesn't look them up each time. An empty read time forces a read.
  if (!last_backup_read_at || ui.time() - *last_backup_read_at >= 1.0) {
    last_backup = app::last_backup(in.library->data_dir());
    last_backup_read_at = ui.time();
  }
  // Set by an export or an erase, to clear the read time at the end so that the next call looks
  // again without waiting out the second.
  bool reread = false;

  section_header(ui, p.ink, "Your library");
  {
    const Card c = card(ui, p, {72, 44});
    const study::Counts counts = in.store ? in.store->counts() : study::Counts{};
    const std::string numbers[] = {fmt::format("{}", counts.highlights), fmt::format("{}", counts.bookmarks),
                                   fmt::format("{}", counts.notes)};
    const std::string_view words[] = {"highlights", "bookmarks", "notes"};
    const text::FontId number_font{"serif", 22}, word_font{"ui-medium", 11};
    float widths[3], sum = 0;
    for (int i = 0; i < 3; ++i) {
      widths[i] = std::max(text_width(ui.painter(), numbers[i], number_font), text_width(ui.painter(), words[i], word_font));
      sum += widths[i];
    }
    // The 64 is the two 16-point card margins and 16 between neighbouring columns. What is left is
    // split in three: a 700-point card with columns totalling 180 gives a gap of 152. A narrow
    // card gives 0, never a negative gap.
    const float gap = std::max(0.0f, c.rect.width() - 64 - sum) / 3;
    float x = c.rect.min.x + 16;
    const float top = c.rows[0].min.y;
    for (int i = 0; i < 3; ++i) {
      text_left(ui.painter(), numbers[i], number_font, p.ink, x, top + 14 + 14);
      text_left(ui.painter(), words[i], word_font, p.ink_3, x, top + 42 + 8);
      ui.record(ui::Id("stat", words[i]), {{x, top + 14}, {x + widths[i], top + 58}}, {ui::Role::Label, numbers[i]});
      x += widths[i] + 16 + gap;
    }

    const ui::Rect& row = c.rows[1];
    const float cy = row.center().y;
    row_label(ui.painter(), p, row, "Stored in");
    const widgets::Button reveal = button("Show in File Manager", widgets::ButtonStyle::Secondary, 24);
    auto [rect, resp] = reveal.show_right(ui, p, id.with("reveal"), c.rect.max.x - 16, cy);
    if (resp.clicked) actions.push_back(actions::Action::Reveal{});
    const float right = rect.min.x - 10;
    // The path gets the room between the label column, 140 points in, and the button, which is why
    // the button is drawn first.
    const std::string path = pages::elide(ui.painter(), home_path(in.library->data_dir(), in.home), UI_12,
                                          right - (c.rect.min.x + 140));
    text_right(ui.painter(), path, UI_12, p.ink_2, right, cy);
    ui.record(id.with("data-folder"), {{c.rect.min.x + 140, row.min.y}, {right, row.max.y}}, {ui::Role::Label, path});
  }

  ui.add_space(24);
  section_header(ui, p.ink, "Export");
  {
    const Card c = card(ui, p, {56, 56, 44});
    const float R = c.rect.max.x - 16;
    const std::string_view labels[] = {"Markdown", "JSON backup"};
    const std::string_view hints[] = {"Readable notes, highlights and bookmarks \u00b7 Ctrl+E",
                                      "Everything, re-importable \u00b7 Ctrl+Shift+E"};
    for (int i = 0; i < 2; ++i) {
      row_label(ui.painter(), p, c.rows[i], labels[i], hints[i]);
      if (row_button(ui, p, ui::Id("export", i + 1), "Export\u2026", icons::upload, widgets::ButtonStyle::Secondary,
                     24, R, c.rows[i].center().y)
              .clicked) {
        // The values run against the row order: Markdown sends 1 and JSON sends 0.
        actions.push_back(actions::Action::Export{static_cast<std::uint8_t>(i == 0 ? 1 : 0)});
        reread = true;
      }
    }
    row_label(ui.painter(), p, c.rows[2], "Include");
    const std::string_view boxes[] = {"Highlights", "Notes", "Bookmarks", "History"};
    float x = R;
    // Adds up the boxes first, so that the row can end at the right margin. The drawing loop below
    // must step by the same widths: the text, 24 for the box and its space, and 16 between boxes.
    for (int i = 3; i >= 0; --i) x -= text_width(ui.painter(), boxes[i], UI_13) + 24 + (i < 3 ? 16 : 0);
    const float cy = c.rows[2].center().y;
    for (int i = 0; i < 4; ++i) {
      if (widgets::checkbox(ui, p, {{x, cy - 8}, {x + 16, cy + 8}}, s.export_include[i], boxes[i]).clicked)
        s.export_include[i] = !s.export_include[i];
      x += text_width(ui.painter(), boxes[i], UI_13) + 24 + 16;
    }
  }

  ui.add_space(24);
  section_header(ui, p.ink, "Backup");
  {
    const Card c = card(ui, p, {44, 44, 44, 44});
    const float R = c.rect.max.x - 16;
    row_label(ui.painter(), p, c.rows[0], "Back up automatically");
    widgets::toggle(ui, p, id.with("backup-auto"), s.backup_auto, R, c.rows[0].center().y);

    row_label(ui.painter(), p, c.rows[1], "Frequency");
    const float cy = c.rows[1].center().y;
    const ui::Response freq = widgets::select_field(ui, p, {{R - 160, cy - 16}, {R, cy + 16}},
                                                    s.backup_weekly ? "Weekly" : "Daily", nullptr, id.with("frequency"));
    menu::popup(ui, freq, p).show(ui, [&](menu::Menu& m) {
      // Takes off the menu's padding on both sides, so the popup comes out as wide as the
      // 160-point field.
      m.set_min_width(160 - 2 * menu::PADDING_X);
      if (m.button("daily", "Daily", "", !s.backup_weekly).clicked) {
        s.backup_weekly = false;
        m.close();
      }
      if (m.button("weekly", "Weekly", "", s.backup_weekly).clicked) {
        s.backup_weekly = true;
        m.close();
      }
    });

    row_label(ui.painter(), p, c.rows[2], "Last backup");
    const std::string last = last_backup_text(last_backup, now, in.utc_offset);
    text_right(ui.painter(), last, UI_13, p.ink_2, R, c.rows[2].center().y);
    ui.record(id.with("last-backup"), c.rows[2], {ui::Role::Label, last});

    row_label(ui.painter(), p, c.rows[3], "Restore from a JSON backup");
    if (row_button(ui, p, id.with("import-backup"), "Import Backup\u2026", icons::download,
                   widgets::ButtonStyle::Secondary, 24, R, c.rows[3].center().y)
            .clicked)
      actions.push_back(actions::Action::ImportNotes{});
  }

  ui.add_space(24);
  // True only on the confirming click; confirm_erase holds the step between calls.
  if (two_step_card(ui, p, id.with("erase"), confirm_erase,
                    {"Erase all study data", "Highlights, notes, bookmarks and history. Translations stay.", "Erase\u2026"},
                    {"Erase everything?", "A backup is saved first; otherwise this can't be undone.", "Erase Everything"})) {
    actions.push_back(actions::Action::EraseAll{});
    reread = true;
  }
  // The backup an export or erase makes shows from the next frames on.
  if (reread) last_backup_read_at.reset();
}

}  // namespace tolvane::settings_ui
