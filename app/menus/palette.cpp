/*
 * Turns the typed query into a list of rows and runs the palette's card: its keys, its field, the
 * scrolled list and the footer. `show` gets the list through `shown`, which keeps the rows, their
 * positions and their laid-out text until an input changes and calls `rows` to build them anew.
 * The chosen row's action is appended to the caller's list, and a true result tells the caller to
 * close the palette. `selected` is an index into the current rows, so it is brought back into
 * range wherever the list may have shrunk. Several sizes are worked out in one function and used
 * again in another, and these must be changed together.
 */
#include "app/menus/palette.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include <fmt/format.h>

#include "app/pages/elide.h"
#include "app/sheets/card.h"
#include "app/sheets/line_text.h"
#include "app/ui/keys.h"
#include "app/ui/layers.h"
#include "app/ui/widgets/badges.h"
#include "app/ui/widgets/fields.h"
#include "core/scripture/reference.h"
#include "core/time.h"
#include "core/unicode.h"

namespace tolvane::palette {
namespace {

using actions::Action;
using ui::Key;
using ui::Mods;
using ui::Rect;
using ui::Vec2;

// In seconds: 30 * 86,400.
constexpr std::int64_t THIRTY_DAYS = 2'592'000;
// Indexed by an item's section, so the names must stand in the order of the section values.
constexpr std::string_view SECTION_NAMES[] = {"Go to", "Recent", "Translations", "Commands"};

// The key comes last, after its modifiers. `show` places the caps from the right edge starting
// with the last one, so they read in this order.
std::vector<std::string> caps(Mods mods, Key key) {
  std::vector<std::string> out;
  for (std::string_view m : ui::modifier_keycaps(mods)) out.emplace_back(m);
  out.emplace_back(ui::keycap(key));
  return out;
}

const Mods CMD = Mods::command();
const Mods SHIFT_CMD = Mods::command() | Mods::shift_key();

// The chord is shown as keycaps and nothing more; the palette does not listen for it. The label is
// also the text that a query is matched against.
struct Command {
  std::optional<std::pair<Mods, Key>> chord;
  std::string label;
  icons::Icon icon;
  Action action;
};

// The labels of the layout and red letter commands name what choosing them will do, so they depend
// on the settings: in paragraph mode the row offers verse per line. For this reason `shown` counts
// both settings among its inputs.
std::vector<Command> command_table(const app::Settings& s) {
  const bool paragraphs = s.typo.mode == app::ReadingMode::Paragraph;
  return {
      {std::pair{SHIFT_CMD, Key::P}, "Toggle parallel translations", icons::columns, Action::ToggleParallel{}},
      {{}, "Appearance: Match System", icons::text_size, Action::SetScheme{0}},
      {{}, "Appearance: Light", icons::text_size, Action::SetScheme{1}},
      {{}, "Appearance: Dark", icons::text_size, Action::SetScheme{2}},
      {{}, "Theme: Tolvane", icons::text_size, Action::SetTheme{0}},
      {{}, "Theme: Paper", icons::text_size, Action::SetTheme{1}},
      {{}, "Theme: Forest", icons::text_size, Action::SetTheme{2}},
      {{}, "Theme: Oxblood", icons::text_size, Action::SetTheme{3}},
      {{}, "Theme: Plum", icons::text_size, Action::SetTheme{4}},
      {{}, "Theme: Graphite", icons::text_size, Action::SetTheme{5}},
      {std::pair{CMD, Key::L}, paragraphs ? "Layout: verse per line" : "Layout: paragraphs", icons::list,
       Action::ToggleMode{}},
      {std::pair{CMD, Key::R}, s.typo.red_letters ? "Red letters: off" : "Red letters: on", icons::text_size,
       Action::ToggleRedLetters{}},
      {std::pair{CMD, Key::Plus}, "Bigger text", icons::text_size, Action::TextSize{1.0f}},
      {std::pair{CMD, Key::Minus}, "Smaller text", icons::text_size, Action::TextSize{-1.0f}},
      {std::pair{CMD, Key::B}, "Toggle sidebar", icons::sidebar, Action::ToggleSidebar{}},
      {std::pair{CMD, Key::E}, "Export notes as Markdown\u2026", icons::note, Action::Export{1}},
      {std::pair{SHIFT_CMD, Key::E}, "Export notes as JSON\u2026", icons::note, Action::Export{0}},
      {std::pair{CMD, Key::I}, "Import a translation\u2026", icons::book, Action::ImportTranslation{}},
      {{}, "Add photos to your library\u2026", icons::page, Action::ImportPhotos{}},
      {{}, "Manage translations", icons::book, Action::OpenSettings{2}},
      {std::pair{CMD, Key::Comma}, "Settings", icons::sidebar, Action::OpenSettings{0}},
      {std::pair{CMD, Key::Slash}, "Keyboard shortcuts", icons::list, Action::ToggleShortcuts{}},
  };
}

// Without an entry, as when the chosen translation is not in the library, the book's general
// display name stands in.
std::string book_name(const library::Entry* entry, books::BookId book) {
  return std::string(entry != nullptr ? entry->meta.ref_name(book) : book.display_name());
}

// Lowering one character may give several; the first stands for it here, so that each label
// character has one place in the mask.
char32_t lower_first(char32_t c) {
  std::string one;
  unicode::append_utf8(one, c);
  const std::string lowered = unicode::to_lower(one);
  std::size_t i = 0;
  return lowered.empty() ? c : unicode::next_char(lowered, i);
}

bool has_ascii_digit(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The highest verse number of a chapter, or none when it has no verses.
std::optional<unsigned> highest_verse(const model::Translation& t, books::ChapterIdx chapter) {
  // The largest end number is taken, not the number of entries, so a chapter whose last entry ends
  // at 17 reports 17 even if two numbers share an entry.
  std::optional<unsigned> top;
  for (const model::VerseView& v : t.verses_in(chapter)) top = std::max<unsigned>(top.value_or(0), v.number_end);
  return top;
}

// Reads the start of the next chapter as well, so `chapter_starts` must hold one more value after
// the last chapter's.
bool chapter_has_verses(const model::Translation& t, books::ChapterIdx c) {
  return t.chapter_starts[c.value + 1] > t.chapter_starts[c.value];
}

// `results_height` has these heights written out with the gap of 2 below each row, as 50 and 42; a
// change here must be made there too.
float row_height(const Item& item) { return item.detail ? 48.0f : 40.0f; }

// The list's layout: each row's top inside the scrolled content, and the
// content's height.
std::vector<float> row_tops(const std::vector<Item>& items, float& total) {
  // A first row with a detail starts at 4 + 26 = 30, and a second in the same section at 30 + 48 +
  // 2 = 80. If the second has no detail the content ends at 80 + 42 + 6 = 128.
  std::vector<float> tops;
  float y = 4;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // A heading's room is added wherever the section changes, so the rows must come grouped; a
    // section split in two would show its heading twice.
    if (i == 0 || items[i].section != items[i - 1].section) y += 26;
    tops.push_back(y);
    y += row_height(items[i]) + 2;
  }
  total = y + 6;
  return tops;
}

const text::FontId LABEL_FONT{"ui-semibold", 13};
const text::FontId SMALL_FONT{"ui", 12};

// One row's text as drawn: the label cut to the room that its keycaps and
// meta leave, the detail line, the meta text and the keycaps.
struct RowText {
  text::GalleyRef label, detail, meta;
  std::vector<text::GalleyRef> caps;
};

// The label with its marked characters in accent and the others in medium
// ink, one run each.
text::GalleyRef marked_label(const ui::Painter& p, const theme::Palette& palette, const std::string& label,
                             const std::vector<bool>& mask) {
  // `b` counts bytes and `ci` counts characters, as the mask does. Characters past the end of the
  // mask are drawn unmarked.
  text::LayoutJob job;
  std::size_t ci = 0;
  for (std::size_t b = 0; b < label.size();) {
    const std::size_t start = b;
    unicode::next_char(label, b);
    const bool marked = ci < mask.size() && mask[ci];
    text::TextFormat f;
    f.font = marked ? LABEL_FONT : text::FontId{"ui-medium", 13};
    f.colour = marked ? palette.accent : palette.ink;
    job.append(std::string_view(label).substr(start, b - start), 0, f);
    ++ci;
  }
  return p.fonts().layout_shared(std::move(job));
}

// `enter_width`: the width of the "↵" cap a selected row without keycaps
// shows, which leaves its label less room; 0 for any other row.
RowText row_text(const ui::Painter& p, const theme::Palette& palette, const Item& item, float width,
                 float enter_width) {
  // The room is reckoned from the right edge inwards with the same widths and gaps that `show`
  // uses to place the parts. If the two drift apart, a label runs under its keycaps or is cut too
  // early.
  RowText t;
  // From the card's left edge: the row's inner fill is inset 8, its icon
  // tile 12 further and 28 wide, the label 12 after the tile.
  float right = width - 8 - 12;
  if (enter_width > 0) {
    right -= enter_width + 8;
  } else {
    for (const std::string& cap : item.keycaps) {
      t.caps.push_back(widgets::keycap_text(p, palette, cap));
      right -= widgets::keycap_width(*t.caps.back()) + 4;
    }
    // Widens the gap after the caps to 8: two caps of 20 take 24 + 24 + 4 = 52.
    if (!item.keycaps.empty()) right -= 4;
  }
  if (item.meta && !item.meta->empty()) {
    t.meta = p.fonts().layout_no_wrap(*item.meta, {"ui-medium", 11}, palette.ink_3);
    right -= t.meta->width() + 8;
  }
  const float label_x = 8 + 12 + 28 + 12;
  // At a width of 600 with no caps and no meta, `right` is 580 and the label gets 580 - 8 - 60 =
  // 512. The floor of 40 keeps a narrow card from asking for a zero or negative width.
  const float avail = std::max(right - 8 - label_x, 40.0f);
  const bool plain = std::none_of(item.match_mask.begin(), item.match_mask.end(), [](bool b) { return b; });
  const std::string label = pages::elide(p, item.label, LABEL_FONT, avail, plain ? palette.ink : text::PLACEHOLDER);
  if (plain)
    t.label = p.fonts().layout_no_wrap(label, LABEL_FONT, palette.ink);
  else
    t.label = marked_label(p, palette, label, item.match_mask);
  if (item.detail) {
    std::string detail = *item.detail;
    // A verse's text may hold line breaks, and the row has height for one line of detail.
    std::replace(detail.begin(), detail.end(), '\n', ' ');
    const text::FontId font{item.detail_is_scripture ? "serif" : "ui", 13};
    detail = pages::elide(p, detail, font, avail, palette.ink_2);
    if (!detail.empty()) t.detail = p.fonts().layout_no_wrap(std::move(detail), font, palette.ink_2);
  }
  return t;
}

}  // namespace

// `items`, `tops` and `text` run in parallel: one index means the same row in all three.
struct CommandPalette::Shown {
  std::vector<Item> items;
  std::vector<float> tops;  // each row's top inside the scrolled list
  float total = 0;          // the list's height
  // With `width`, what the row texts were laid out for. They are compared on a rebuild, since
  // colours and cut labels are part of the laid-out text and cannot serve another palette or
  // width.
  const theme::Palette* palette = nullptr;
  float width = 0;
  // Each row's text, unselected and selected, made when the row is first
  // drawn: most rows never scroll into view.
  mutable std::vector<std::array<std::shared_ptr<const RowText>, 2>> text;
};

// The card's fixed texts, laid out once for a palette and kept apart from the rows, so typing does
// not lay them out again.
struct CommandPalette::Chrome {
  text::GalleyRef esc, enter, arrows, ctrl;  // keycaps
  std::array<text::GalleyRef, 4> sections;
  text::GalleyRef move, open, open_parallel, type_hint;
};

// The result belongs to the kept entry, and a later call with other inputs may destroy it. A
// caller that changes the query must fetch it again, as `show` does after the field.
const CommandPalette::Shown& CommandPalette::shown(const Sources& src, const theme::Palette& palette, float width) {
  // Has to come first: the clock below looks into `recent`, which is unset until it has been read.
  read_recent(src);
  const app::Settings& s = *src.settings;
  // The recent rows say how long ago they were read: with any, the rows are
  // read again each second, and text is laid out anew only for rows that
  // changed.
  const std::int64_t clock = recent->empty() ? 0 : src.now;
  using Inputs = std::tuple<const std::string&, const std::string&, app::ReadingMode, bool, std::uint64_t,
                            std::size_t, std::int64_t, const theme::Palette*, float>;
  // Whatever `rows` depends on must be represented here; an input left out would leave the old
  // list standing when it changes.
  const Inputs inputs(query, s.translation, s.typo.mode, s.typo.red_letters, src.library_changes,
                      src.library->entries().size(), clock, &palette, width);
  return shown_.get(inputs, [&](const Shown* before) {
    Shown next;
    next.items = rows(src);
    next.tops = row_tops(next.items, next.total);
    next.palette = &palette;
    next.width = width;
    next.text.resize(next.items.size());
    // Texts are carried over by position. A row inserted at the top shifts the others, and those
    // that no longer equal the old row at their index are laid out again when drawn. Copying the
    // pointer shares the layout.
    if (before && before->palette == &palette && before->width == width)
      for (std::size_t i = 0; i < next.items.size() && i < before->items.size(); ++i)
        if (before->items[i] == next.items[i]) next.text[i] = before->text[i];
    return next;
  });
}

// Marks the label's letters that the query's letters meet in order, then the number part as a
// whole. For "John 3:16" and "jn 3" the letters are "jn" and the name part ends at index 4: J and
// n are marked, o and h are passed over, and as the query has a digit everything from the space on
// is marked too.
std::vector<bool> match_mask(std::string_view label, std::string_view query) {
  std::vector<char32_t> chars;
  for (std::size_t i = 0; i < label.size();) chars.push_back(unicode::next_char(label, i));
  if (chars.empty()) return {};
  const std::string_view q = unicode::trim(query);
  std::vector<char32_t> pattern;
  for (std::size_t i = 0; i < q.size();) {
    const char32_t c = unicode::next_char(q, i);
    // Digits, spaces and punctuation are left out of the pattern, so "jn3" marks the same
    // characters as "jn 3".
    if (!unicode::is_alphabetic(c)) continue;
    std::string one;
    unicode::append_utf8(one, c);
    const std::string lowered = unicode::to_lower(one);
    for (std::size_t j = 0; j < lowered.size();) pattern.push_back(unicode::next_char(lowered, j));
  }
  // The name part ends at the first space followed by an ASCII digit.
  std::size_t name_end = chars.size();
  for (std::size_t i = 0; i + 1 < chars.size(); ++i)
    if (chars[i] == U' ' && chars[i + 1] >= U'0' && chars[i + 1] <= U'9') {
      // A number in front of the name does not end it: in "1 John 4" the first space is followed
      // by a letter, so the name part runs to the space before the 4.
      name_end = i;
      break;
    }
  std::vector<bool> mask(chars.size(), false);
  std::size_t p = 0;
  // Each letter takes the earliest place left, and the query need not be used up: "jx" against
  // "John" marks the J and then finds nothing more.
  for (std::size_t i = 0; i < name_end && p < pattern.size(); ++i)
    if (lower_first(chars[i]) == pattern[p]) {
      mask[i] = true;
      ++p;
    }
  // The digits themselves are not compared; one digit in the query is enough to mark the whole
  // number part.
  if (has_ascii_digit(q) && name_end < chars.size())
    for (std::size_t i = name_end; i < chars.size(); ++i) mask[i] = true;
  return mask;
}

void CommandPalette::read_recent(const Sources& src) {
  // Read once for the life of this palette, so reading recorded while it is open does not show up.
  // Without a store the list becomes empty but set, which keeps later calls from trying again.
  if (!recent) recent = src.store ? src.store->reading_since(std::max<std::int64_t>(src.now, 0) - THIRTY_DAYS)
                                  : std::vector<study::ReadingSession>{};
}

CommandPalette CommandPalette::with_query(std::string text) {
  CommandPalette p;
  p.query = std::move(text);
  return p;
}

// Adds the rows section by section, in the order the headings are drawn, and also brings
// `selected` into range. `shown` calls it when an input has changed, not on each frame.
std::vector<Item> CommandPalette::rows(const Sources& src) {
  const app::Settings& settings = *src.settings;
  read_recent(src);
  const std::string q(unicode::trim(query));
  // This shared pointer keeps the entry alive for as long as `current` points into it.
  const library::SharedEntry entry = src.library->get(settings.translation);
  library::SharedTranslation loaded;
  // A translation that fails to load is no error here: `loaded` stays empty, the references go
  // unchecked and their rows have no detail line.
  if (entry)
    if (auto t = src.library->load(settings.translation)) loaded = *t;
  const library::Entry* current = entry.get();
  const std::string meta = current ? current->meta.abbrev : std::string();
  std::vector<Item> out;

  std::vector<reference::Reference> kept;
  if (!q.empty()) {
    // More suggestions are asked for than the three that are shown, because those whose verse or
    // chapter the loaded translation lacks are dropped below.
    for (const reference::Reference& r : reference::suggest(q, 8)) {
      if (loaded) {
        if (r.verse) {
          if (!loaded->find({r.book, r.chapter, *r.verse})) continue;
        } else if (!chapter_has_verses(*loaded, r.chapter_idx())) {
          continue;
        }
      }
      kept.push_back(r);
    }
  }
  // Also used to offer the whole chapter beside a verse. The alternate, taken with Ctrl+Enter,
  // wraps the row's own action to open in parallel.
  auto chapter_row = [&](const reference::Reference& r) {
    const books::ChapterIdx c = r.chapter_idx();
    Item item{fmt::format("{} {}", book_name(current, r.book), r.chapter), {}, {}, std::nullopt, false, meta,
              Action::GoToChapter{c, std::nullopt, false}, std::nullopt, icons::list, GO_TO};
    if (loaded)
      if (auto top = highest_verse(*loaded, c)) item.detail = fmt::format("Chapter \u00b7 {} verses", *top);
    item.match_mask = match_mask(item.label, q);
    item.alternate = Action::InParallel{item.action};
    return item;
  };
  for (std::size_t i = 0; i < kept.size() && i < 3; ++i) {
    const reference::Reference& r = kept[i];
    if (!r.verse) {
      out.push_back(chapter_row(r));
      continue;
    }
    const books::ChapterIdx c = r.chapter_idx();
    // A range shows in the label alone: for verses 16 to 18 the action goes to 16 and the detail
    // is the text of 16. An end that is not past the start is shown as a single verse.
    std::string label = r.verse_end && *r.verse_end > *r.verse
                            ? fmt::format("{} {}:{}\u2013{}", book_name(current, r.book), r.chapter, *r.verse, *r.verse_end)
                            : fmt::format("{} {}:{}", book_name(current, r.book), r.chapter, *r.verse);
    Item item{std::move(label), {}, {}, std::nullopt, true, meta, Action::GoToChapter{c, *r.verse, true}, std::nullopt,
              icons::book, GO_TO};
    if (loaded)
      if (auto v = loaded->find({r.book, r.chapter, *r.verse})) item.detail = v->plain_text();
    item.match_mask = match_mask(item.label, q);
    item.alternate = Action::InParallel{item.action};
    out.push_back(std::move(item));
  }
  // When the best suggestion names a verse, its whole chapter is offered after the references, so
  // 3:16 also brings up chapter 3.
  if (!kept.empty() && kept.front().verse) out.push_back(chapter_row(kept.front()));

  // Recent reading, newest first, one row a chapter.
  const std::size_t limit = q.empty() ? 6 : 2;
  std::vector<books::ChapterIdx> shown;
  for (const study::ReadingSession& s : *recent) {
    if (shown.size() >= limit) break;
    const auto c = books::ChapterIdx::make(s.book, s.chapter);
    // The first session met for a chapter decides its row, which is the latest one because the
    // sessions come newest first. A session whose book and chapter give no index is skipped.
    if (!c || std::find(shown.begin(), shown.end(), *c) != shown.end()) continue;
    shown.push_back(*c);
    const std::string name = book_name(current, s.book);
    std::string label, status;
    Action action = Action::GoToChapter{*c, std::nullopt, false};
    // With 36 verses, a furthest verse of 36 is "finished", 16 is "stopped at verse 16" and opens
    // there, and 1 or 0 is "started" and opens the chapter at its beginning. The test for at least
    // one verse keeps a session with a count of 0 from passing as finished.
    if (s.verses >= 1 && s.furthest >= s.verses) {
      label = fmt::format("{} {}", name, s.chapter);
      status = "finished";
    } else if (s.furthest >= 2) {
      label = fmt::format("{} {}:{}", name, s.chapter, s.furthest);
      status = fmt::format("stopped at verse {}", s.furthest);
      action = Action::GoToChapter{*c, s.furthest, false};
    } else {
      label = fmt::format("{} {}", name, s.chapter);
      status = "started";
    }
    // The detail names the translation that was read, by its id if the library no longer has it.
    // The action carries no translation, so choosing the row does not switch to it.
    const library::SharedEntry from = src.library->get(s.translation);
    Item item{std::move(label), {}, {}, fmt::format("{} \u00b7 {}", from ? from->meta.abbrev : s.translation, status),
              false, time::ago(s.started), action, Action::InParallel{action}, icons::history, RECENT};
    out.push_back(std::move(item));
  }

  if (!q.empty()) {
    const std::string lq = unicode::to_lower(q);
    for (const library::SharedEntry& e : src.library->entries()) {
      // The translation in use is left out, as switching to it would do nothing. The others match
      // when the query is found in the abbreviation or the name, whatever the case.
      if (!e || e->meta.id == settings.translation) continue;
      if (unicode::to_lower(e->meta.abbrev).find(lq) == std::string::npos &&
          unicode::to_lower(e->meta.name).find(lq) == std::string::npos)
        continue;
      out.push_back({fmt::format("Read {}", e->meta.abbrev), {}, {}, e->meta.name, false, std::nullopt,
                     Action::SetTranslation{e->meta.id}, Action::AddColumn{e->meta.id}, icons::book, TRANSLATIONS});
    }
    // Added for any query that is not blank, so such a list has at least this row for Return to
    // choose.
    out.push_back({fmt::format("Search for \u201c{}\u201d", q), {}, caps(CMD, Key::F), std::nullopt, false,
                   std::nullopt, Action::Search{q}, std::nullopt, icons::search, COMMANDS});
    if (!kept.empty()) {
      // The two rows below follow the best suggestion alone, and comparing needs a verse.
      const reference::Reference& r = kept.front();
      if (r.verse)
        out.push_back({fmt::format("Compare {} {}:{} across translations", book_name(current, r.book), r.chapter, *r.verse),
                       {}, {"C"}, std::nullopt, false, std::nullopt,
                       Action::CompareAt{{r.book, r.chapter, *r.verse}}, std::nullopt, icons::compare, COMMANDS});
      out.push_back({fmt::format("Open {} {} in parallel", book_name(current, r.book), r.chapter), {},
                     caps(SHIFT_CMD, Key::P), std::nullopt, false, std::nullopt,
                     Action::InParallel{Action(Action::GoToChapter{r.chapter_idx(), r.verse, r.verse.has_value()})},
                     std::nullopt, icons::columns, COMMANDS});
    }
  }
  const std::string lq = unicode::to_lower(q);
  for (Command& c : command_table(settings)) {
    // An empty query lists the whole table; otherwise the query must occur in the label as typed,
    // apart from case. "theme" leaves the six themes.
    if (!q.empty() && unicode::to_lower(c.label).find(lq) == std::string::npos) continue;
    out.push_back({std::move(c.label), {}, c.chord ? caps(c.chord->first, c.chord->second) : std::vector<std::string>{},
                   std::nullopt, false, std::nullopt, std::move(c.action), std::nullopt, c.icon, COMMANDS});
  }
  // A selection past the end moves to the last row: 9 in a list of four becomes 3. An empty list
  // gives 0, which is not a valid row, so users of `selected` test it against the size.
  if (selected >= out.size()) selected = out.empty() ? 0 : out.size() - 1;
  return out;
}

float results_height(const std::vector<Item>& items, float window_height) {
  // This comes to 2 more than the total of `row_tops` for the same rows: two plain rows in one
  // section give 12 + 26 + 84 = 122 against 120. A list that fits therefore has nothing to scroll.
  float sum = 12;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i == 0 || items[i].section != items[i - 1].section) sum += 26;
    sum += items[i].detail ? 50 : 42;
  }
  // Takes away the 96 above the card, the header of 56 with its rule of 1, the footer of 40, and
  // 48 to stay free below. A window 800 high leaves 559; one of 300 would leave 59 and gets the
  // minimum of 120.
  const float room = std::max(window_height - 96 - 56 - 1 - 40 - 48, 120.0f);
  return std::min(sum, room);
}

bool CommandPalette::show(ui::Ui& parent, const Rect& W, const Sources& src, const theme::Palette& palette,
                          std::vector<Action>& actions) {
  const float width = std::min(W.width() - 40, 600.0f);
  const Shown* view = &shown(src, palette, width);
  std::size_t n = view->items.size();
  // Repeated here because `rows` does not run when the kept list is used again, while `selected`
  // is open to change between frames.
  if (selected >= n) selected = n == 0 ? 0 : n - 1;
  ui::Input& input = parent.input();
  ui::Interaction& ia = parent.interaction();

  // Keys first, before the field sees them; several presses count once.
  // Under a sheet they are the sheet's.
  const bool keys = ia.owns_keys(ui::layer::PALETTE);
  const bool escape = keys && input.consume_key(Key::Escape) > 0;
  const bool down = keys && input.consume_key(Key::ArrowDown) > 0;
  const bool up = keys && input.consume_key(Key::ArrowUp) > 0;
  const bool alt_enter = keys && input.consume_key(Key::Enter, Mods::command()) > 0;
  const bool enter = keys && input.consume_key(Key::Enter) > 0;
  if (escape) return true;
  // Set by the arrow keys alone. The list scrolls to the selection just in such a frame; otherwise
  // the wheel could not move the selected row out of view.
  bool moved = false;
  if (down && n > 0) {
    selected = (selected + 1) % n;
    moved = true;
  }
  if (up && n > 0) {
    selected = (selected + n - 1) % n;
    moved = true;
  }
  if (alt_enter) {
    // A row without an alternate does its ordinary action. On an empty list Return, with or
    // without Ctrl, closes the palette and does nothing else.
    if (selected < n) actions.push_back(view->items[selected].alternate.value_or(view->items[selected].action));
    return true;
  }
  if (enter) {
    if (selected < n) actions.push_back(view->items[selected].action);
    return true;
  }

  // May be set by the backdrop or by a row's click. Unlike the keys above, these let the frame be
  // drawn to its end before the result is returned.
  bool close = false;
  {
    widgets::Area backdrop(parent, "palette-backdrop", W);
    widgets::modal_backdrop(backdrop, W, palette, close);
  }
  const float left = std::round(W.center().x - width / 2);
  const float top = W.min.y + 96;
  const float results = results_height(view->items, W.height());
  // The 57 is the header of 56 and its rule, the 40 the footer; `results_height` takes the same
  // amounts from the window.
  const Rect card = Rect::from_min_size({left, top}, {width, 57 + results + 40});
  widgets::Area area(parent, "palette", card);
  ui::Ui& ui = area.ui();
  const ui::Painter& p = ui.painter();
  ui.record(ui::Id("palette-card"), card, {ui::Role::Popup, "Command palette"});
  sheets::modal_card(p, palette, card);
  const Chrome& chrome = chrome_.get(std::tuple<const theme::Palette*>(&palette), [&](const Chrome*) {
    Chrome c;
    c.esc = widgets::keycap_text(p, palette, "esc");
    c.enter = widgets::keycap_text(p, palette, "\u21b5");
    c.arrows = widgets::keycap_text(p, palette, "\u2191\u2193");
    c.ctrl = widgets::keycap_text(p, palette, "Ctrl");
    for (std::size_t i = 0; i < c.sections.size(); ++i)
      c.sections[i] = p.fonts().layout_no_wrap(std::string(SECTION_NAMES[i]), {"ui-semibold", 11}, palette.ink_3);
    c.move = p.fonts().layout_no_wrap("Move", SMALL_FONT, palette.ink_3);
    c.open = p.fonts().layout_no_wrap("Open", SMALL_FONT, palette.ink_3);
    c.open_parallel = p.fonts().layout_no_wrap("Open in parallel", SMALL_FONT, palette.ink_3);
    c.type_hint = p.fonts().layout_no_wrap("Type a reference, book or command", SMALL_FONT, palette.ink_3);
    return c;
  });

  // Header: the icon, the field and "esc".
  const float header_mid = top + 28;
  icons::search(p, Rect::from_min_size({left + 16, header_mid - 10}, {20, 20}), palette.ink_2);
  const float esc_w = widgets::keycap_width(*chrome.esc);
  widgets::keycap(ui, palette, *chrome.esc, left + width - 16 - esc_w, header_mid);
  const ui::Id field_id("palette-query");
  // The field has the keyboard whenever the palette is on top.
  if (!focused || (keys && ia.focused() == nullptr)) {
    // The first frame asks for the focus whoever has it. Later frames do so when nothing has it
    // and the keys are the palette's.
    ia.request_focus(field_id);
    focused = true;
  }
  const Rect field{{left + 16 + 20 + 12, header_mid - 18}, {left + width - 16 - esc_w - 12, header_mid + 18}};
  if (widgets::text_field(ui, palette, field, query, "Go to a reference, search, or run a command", nullptr, false,
                          false, field_id)
          .changed) {
    // The rows above were for the query before this frame's typing; list
    // the new ones now, and size the card to them on the next frame.
    selected = 0;
    // Changing the query replaces the kept entry, so the old `view` must not be used past this
    // point. `results` still has the height for the old rows, which is why another frame is asked
    // for.
    view = &shown(src, palette, width);
    n = view->items.size();
    ia.request_repaint();
  }
  p.rect_filled({{left, top + 56}, {left + width, top + 57}}, 0, palette.separator);

  // Results: a clipped list scrolled by the wheel and by the selection.
  const std::vector<Item>& items = view->items;
  const Rect list{{left, top + 57}, {left + width, top + 57 + results}};
  const std::vector<float>& tops = view->tops;
  const float total = view->total;
  // Lives in the interaction's memory, so the scroll position carries over from frame to frame;
  // writing through the reference stores it.
  float& offset = ia.memory<float>(ui::Id("palette-offset"), 0.0f);
  // The wheel is consumed only with the pointer over the list and is left for others elsewhere.
  if (input.pointer() && list.contains(*input.pointer())) offset -= input.consume_wheel().y * 40;
  if (moved && selected < n) {
    // Scrolling up leaves 28 above the row, enough for a heading of 26. Scrolling down leaves 8
    // below it: with 300 of room, no offset and a row of 40 at 290, the offset becomes 290 + 40 +
    // 8 - 300 = 38.
    const float row_top = tops[selected] - 0, h = row_height(items[selected]);
    if (row_top < offset)
      offset = row_top - 28;
    else if (row_top + h > offset + results)
      offset = row_top + h + 8 - results;
  }
  // The inner maximum keeps the upper bound from going negative when the list is shorter than its
  // room, which `std::clamp` does not allow.
  offset = std::clamp(offset, 0.0f, std::max(total - results, 0.0f));
  {
    ui::ClipScope clip(p, list);
    ui::Ui rows_ui = ui.child(list, "palette-results");
    for (std::size_t i = 0; i < n; ++i) {
      const Item& item = items[i];
      const float y = list.min.y + tops[i] - offset;
      const float h = row_height(item);
      if (i == 0 || item.section != items[i - 1].section)
        sheets::line(p, *chrome.sections[item.section], palette.ink_3, left + 18, y - 26 + 14 - 8, 16);
      // Comes after the heading, which sits above its row and can still be in view at the bottom
      // edge when the row is not. Rows skipped here take no clicks and have no text laid out.
      if (y + h < list.min.y || y > list.max.y) continue;
      const Rect row{{left, y}, {left + width, y + h}};
      const bool sel = i == selected;
      const ui::Response r =
          rows_ui.interact(ui::Id("palette-row", i), row, ui::Sense::Click, {ui::Role::Row, item.label, true, sel});
      const Rect inner{{row.min.x + 8, row.min.y}, {row.max.x - 8, row.max.y}};
      if (sel)
        p.rect_filled(inner, 10, palette.accent_soft);
      else if (r.hovered)
        p.rect_filled(inner, 10, palette.fill);
      const Rect tile = Rect::from_min_size({inner.min.x + 12, row.center().y - 14}, {28, 28});
      p.rect_filled(tile, 8, sel ? palette.raised : palette.fill);
      if (item.icon != nullptr) {
        icons::WeightScope weight(1.75f);
        item.icon(p, Rect::from_min_size(tile.center() - Vec2{8, 8}, {16, 16}), sel ? palette.accent : palette.ink_2);
      }
      // Return's cap marks the selected row, but a row with keycaps of its own keeps those. The
      // two forms leave the label different room, so each has its own slot in the kept text,
      // filled on first use.
      const bool enter_cap = sel && item.keycaps.empty();
      std::shared_ptr<const RowText>& kept = view->text[i][enter_cap ? 1 : 0];
      if (!kept)
        kept = std::make_shared<const RowText>(
            row_text(p, palette, item, width, enter_cap ? widgets::keycap_width(*chrome.enter) : 0.0f));
      const RowText& t = *kept;
      // From here inwards the steps repeat those of `row_text`, which cut the label to the room
      // they leave.
      float right = inner.max.x - 12;
      if (enter_cap) {
        right -= widgets::keycap_width(*chrome.enter);
        widgets::keycap(p, palette, *chrome.enter, right, row.center().y);
        right -= 8;
      } else {
        for (std::size_t k = t.caps.size(); k-- > 0;) {
          right -= widgets::keycap_width(*t.caps[k]);
          widgets::keycap(p, palette, *t.caps[k], right, row.center().y);
          right -= 4;
        }
        if (!t.caps.empty()) right -= 4;
      }
      if (t.meta) {
        right -= sheets::line(p, *t.meta, palette.ink_3, right, row.center().y - 8, 16, sheets::Anchor::Right);
        right -= 8;
      }
      const float label_x = tile.max.x + 12;
      // Both lines are 16 high. With a detail the label runs from 17 to 1 above the middle and the
      // detail from 1 to 17 below it; a label alone is centred.
      const float label_top = item.detail ? row.center().y - 17 : row.center().y - 8;
      sheets::line(p, *t.label, palette.ink, label_x, label_top, 16);
      if (t.detail) sheets::line(p, *t.detail, palette.ink_2, label_x, label_top + 18, 16);
      if (r.clicked) {
        actions.push_back(item.action);
        // The loop goes on, so the remaining rows are still drawn in this frame.
        close = true;
      }
    }
  }

  // Footer with the key hints.
  const Rect footer{{left, card.max.y - 40}, card.max};
  sheets::footer_band(p, palette, card, 40);
  float x = left + 16;
  const float mid = footer.center().y;
  // Draws the caps and then their text, moving `x` on by what each took, so the hints must be
  // called in the order they stand from left to right.
  auto hint = [&](std::initializer_list<const text::Galley*> keys, const text::Galley& text) {
    for (const text::Galley* k : keys) x = widgets::keycap(ui, palette, *k, x, mid).max.x + 4;
    x += 2;
    x += sheets::line(p, text, palette.ink_3, x, mid - 8, 16) + 16;
  };
  hint({chrome.arrows.get()}, *chrome.move);
  hint({chrome.enter.get()}, *chrome.open);
  hint({chrome.ctrl.get(), chrome.enter.get()}, *chrome.open_parallel);
  sheets::line(p, *chrome.type_hint, palette.ink_3, footer.max.x - 16, mid - 8, 16, sheets::Anchor::Right);
  // This frame still shows the palette; a tap leaves nothing else to draw the next.
  if (close) ia.request_repaint();
  return close;
}

}  // namespace tolvane::palette
