// The library page: the list the items by day, filtered by kind and by the
// search text (words, or a reference that selects the items anchored there).

#include <algorithm>

#include <fmt/format.h>

#include "app/pages/elide.h"
#include "app/pages/library.h"
#include "app/pages/painters.h"
#include "app/pages/pages.h"
#include "app/ui/colour.h"
#include "app/ui/icons.h"
#include "app/ui/widgets/buttons.h"
#include "app/ui/widgets/segmented.h"
#include "core/recording/manifest.h"
#include "core/recording/transcript.h"
#include "core/scripture/reference.h"
#include "core/study/items.h"
#include "core/unicode.h"

namespace tolvane::pages::library {
namespace {

// Indexed directly by the value of records::ItemKind, with no fallback, so a new kind needs its
// name added here at the same position. The names also go in lower case into the delete button's
// tooltip.
constexpr std::string_view KIND_NAMES[] = {"Sermon", "Handwritten page", "Slide", "Page", "Note"};

// The start given in the details wins over the capture time. The same date is printed on the row
// and decides which day heading the row falls under, so the two agree.
std::int64_t item_date(const records::Item& item) {
  const std::uint64_t ms = item.details ? item.details->started_at : item.captured_at;
  return static_cast<std::int64_t>(ms / 1000);
}

// An empty result means there is nothing to report, and status_label then leaves the part out.
// Anything that isn't a sermon gets the photo wording.
std::string status_text(const records::Item& item) {
  const bool sermon = item.kind == records::ItemKind::Sermon;
  switch (item.status) {
    case records::ItemStatus::Recording: return "Recording";
    case records::ItemStatus::Uploading: return "Uploading";
    case records::ItemStatus::Waiting:
    case records::ItemStatus::Processing: return sermon ? "Transcribing" : "Reading photo";
    case records::ItemStatus::Review: return "To review";
    case records::ItemStatus::Ready: return "";
    case records::ItemStatus::Error: return sermon ? "Couldn't be transcribed" : "Couldn't read photo";
  }
  return "";
}

// Joins kind, speaker, origin, date and status, leaving out what is absent. A sermon with a blank
// speaker, from "Morning service", dated Mar 5 and still processing gives "Sermon · Morning
// service · Mar 5 · Transcribing". The search in State::show also matches against this text.
std::string status_label(const records::Item& item) {
  std::vector<std::string> parts{std::string(KIND_NAMES[static_cast<std::size_t>(item.kind)])};
  if (item.details) {
    for (const auto* f : {&item.details->speaker, &item.details->from})
      if (*f && !unicode::trim(**f).empty()) parts.emplace_back(unicode::trim(**f));
  }
  parts.push_back(month_day(item_date(item)));
  if (auto s = status_text(item); !s.empty()) parts.push_back(std::move(s));
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += " \u00b7 ";
    out += part;
  }
  return out;
}

// `kind` is the position chosen in the segmented control of State::show: All, Sermons, Notes,
// Pages. The two orders must stay in step. Pages gathers the three photographed kinds, and any
// other number keeps everything.
bool kind_kept(const records::Item& item, std::size_t kind) {
  switch (kind) {
    case 1: return item.kind == records::ItemKind::Sermon;
    case 2: return item.kind == records::ItemKind::Note;
    case 3:
      return item.kind == records::ItemKind::Handwritten || item.kind == records::ItemKind::Slide ||
             item.kind == records::ItemKind::Page;
    default: return true;
  }
}

icons::Icon kind_icon(records::ItemKind k) {
  if (k == records::ItemKind::Sermon) return icons::mic;
  if (k == records::ItemKind::Note) return icons::note;
  return icons::page;
}

// Text split at blank lines, each piece wrapped to `width`; the y after.
float paragraphs(const ui::Painter& p, std::string_view text, float x, float y, float width, text::Colour colour) {
  // For "A\n\n\nB" the first piece is "A" and the second is "\nB", whose leftover break is trimmed
  // away. Pieces that are blank after trimming take no space.
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find("\n\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = unicode::trim(text.substr(start, end - start));
    if (!piece.empty()) {
      auto g = p.fonts().layout_shared(text::LayoutJob::simple(std::string(piece), {"serif", 15}, colour, width));
      p.galley({x, y}, *g, colour);
      // The gap of 12 follows the last piece too: two pieces 20 high starting at 100 return 164.
      y += g->height() + 12;
    }
    // After the last piece `end` is the text's size, so this steps past it and ends the loop.
    start = end + 2;
  }
  return y;
}

}  // namespace

// The distinct verse ranges of an item's anchors, those set by the user first. Anchors with an end
// that doesn't convert to a verse are skipped.
std::vector<std::pair<books::VerseRef, books::VerseRef>> passages(const records::Item& item) {
  std::vector<const records::Anchor*> anchors;
  for (const auto& a : item.anchors) anchors.push_back(&a);
  // The sort has to be stable: within the user's anchors and within the others the item's own
  // order is kept. It sorts pointers into `item.anchors`, so the item itself stays as it was.
  std::stable_sort(anchors.begin(), anchors.end(), [](const records::Anchor* a, const records::Anchor* b) {
    return a->origin == records::AnchorOrigin::User && b->origin != records::AnchorOrigin::User;
  });
  std::vector<std::pair<books::VerseRef, books::VerseRef>> out;
  for (const records::Anchor* a : anchors) {
    auto from = records::VerseId::verse_ref(a->from), to = records::VerseId::verse_ref(a->to);
    if (!from || !to) continue;
    // The first occurrence stays. If the user anchored B then A, and other anchors repeat A and B,
    // the result is B, A.
    if (std::find(out.begin(), out.end(), std::pair{*from, *to}) == out.end()) out.emplace_back(*from, *to);
  }
  return out;
}

// Draws the opened item and returns the y below it. Sermons and notes are laid out here section by
// section, each moving `y` on for the next; the photographed kinds are handed to `photos`. Buttons
// and passages only queue actions for the caller.
float State::item_view(ui::Ui& ui, const Area& area, const PageContext& context, const records::Item& item,
                       std::vector<actions::Action>& actions) {
  const app::Settings& settings = *context.settings;
  const theme::Palette& palette = theme::palette(settings.dark, settings.applied_theme);
  ui::Painter& p = ui.painter();
  const float L = area.left, R = area.right, Y = area.top;
  const widgets::Button back{"Library", icons::chevron_left, 24, widgets::ButtonStyle::Plain};
  // Only noted here, because the transcript further down still reads `open_item`; the view is
  // closed at the end of the method.
  const bool closing = back.show(ui, palette, ui::Rect::from_min_size({L - 10, Y}, {back.width(p), 24}),
                                 ui.id().with("library-back")).clicked;
  const widgets::Button ask{"Ask about this item", nullptr, 24, widgets::ButtonStyle::Secondary};
  const ui::Rect ar = ui::Rect::from_min_size({L + 110, Y}, {ask.width(p), 24});
  if (ask.show(ui, palette, ar, ui.id().with("ask-item")).clicked) actions.push_back(actions::Action::AskAboutItem{item.uid});
  const widgets::Button del{"Delete\u2026", icons::trash, 24, widgets::ButtonStyle::Link};
  const ui::Response dr = del.show(ui, palette, ui::Rect::from_min_size({ar.max.x + 8, Y}, {del.width(p), 24}),
                                   ui.id().with("delete-item"));
  ui.interaction().tooltip(dr, fmt::format("Delete this {}", unicode::to_lower(KIND_NAMES[static_cast<std::size_t>(item.kind)])));
  if (dr.clicked) actions.push_back(actions::Action::ConfirmDeleteItem{item.uid});
  pages::title(p, palette, title(item), status_label(item), L, Y + 36);
  float y = Y + 118;
  // Text is kept to a column of at most 600 for reading, and at least 1 so that a very narrow area
  // never gives a zero or negative wrap width.
  const float W = std::max(std::min(R - L, 600.0f), 1.0f);
  const bool sermon = item.kind == records::ItemKind::Sermon;
  if (sermon || item.kind == records::ItemKind::Note) {
    if (item.status == records::ItemStatus::Error) {
      auto g = p.fonts().layout_shared(text::LayoutJob::simple("This recording couldn't be transcribed.",
                                                               {std::string(text::PROPORTIONAL), 13}, palette.danger, W));
      p.galley({L, y}, *g, palette.danger);
      y += g->height() + 24;
    }
    if (item.summary && !unicode::trim(*item.summary).empty()) {
      group_label(p, palette, "Summary", L, y);
      y = paragraphs(p, *item.summary, L, y + 24, W, palette.ink) + 12;
    }
    if (item.outline && !unicode::trim(*item.outline).empty()) {
      const auto lines = outline_lines(*item.outline);
      if (!lines.empty()) {
        group_label(p, palette, "Outline", L, y);
        y += 24;
        for (std::string_view line : lines) {
          auto g = p.fonts().layout_shared(
              text::LayoutJob::simple(std::string(line), {std::string(text::PROPORTIONAL), 13}, palette.ink, W));
          // Each line is laid out even when out of view, since its height places everything after
          // it; only the painting is skipped.
          if (area.in_view(y, y + g->height())) p.galley({L, y}, *g, palette.ink);
          y += std::max(g->height(), 20.0f) + 4;
        }
        y += 20;
      }
    }
    const auto spans = passages(item);
    if (!spans.empty()) {
      group_label(p, palette, "Passages", L, y);
      y += 24;
      float x = L, row_top = y;
      for (std::size_t i = 0; i < spans.size(); ++i) {
        const std::string label = reference::format_range(spans[i].first, spans[i].second);
        auto g = p.fonts().layout_no_wrap(label, {"ui-medium", 13}, palette.accent);
        const float w = g->width() + 20;
        // A chip that would pass the right edge starts a new row, unless it is already the first
        // in its row. With L 0, R 300, x 220 and a chip 100 wide, 320 is past 300, so it moves to
        // x 0 and 34 down. Without the second test an overwide chip would leave an empty row above
        // it.
        if (x + w > R && x > L) {
          x = L;
          row_top += 34;
        }
        const ui::Rect chip = ui::Rect::from_min_size({x, row_top}, {w, 28});
        const ui::Response r = ui.interact(ui.id().with("library-passage").with(i), chip, ui::Sense::Click,
                                           {ui::Role::Link, label});
        p.rect_filled(chip, 14, r.hovered ? ui::fade(palette.accent, 0.2f) : palette.accent_soft);
        p.galley({x + 10, chip.center().y - g->height() / 2}, *g, palette.accent);
        if (r.hovered) ui.interaction().set_cursor(ui::CursorIcon::PointingHand);
        if (r.clicked)
          if (auto c = spans[i].first.chapter_idx()) {
            actions.push_back(actions::Action::GoToChapter{*c, spans[i].first.verse, true});
            actions.push_back(actions::Action::OpenPage{0});
          }
        x += w + 6;
      }
      // The last row's own 28 plus a gap of 24.
      y = row_top + 52;
    }
    // The body is read once and kept until another item is opened or the store's revision changes,
    // so drawing a frame needn't read it again. A body that wasn't found is remembered in the same
    // way, as an empty optional.
    if (!open_body || open_body->uid != item.uid || open_body->revision != context.store->revision())
      open_body = OpenBody{item.uid, context.store->revision(), read_body(*context.store, item)};
    const std::optional<study::Body>& body = open_body->body;
    if (body) {
      if (auto* t = std::get_if<study::Body::Text>(&body->value)) {
        group_label(p, palette, "Text", L, y);
        y = paragraphs(p, t->text, L, y + 24, W, palette.ink);
      } else if (auto* tr = std::get_if<study::Body::Transcript>(&body->value)) {
        group_label(p, palette, "Transcript", L, y);
        y += 24;
        const std::optional<std::uint64_t> at = open_item ? open_item->at : std::nullopt;
        const text::FontId time_font{std::string(text::PROPORTIONAL), 12};
        for (const records::Segment& segment : tr->transcript.segments) {
          // The left 56 of the column are reserved for the segment's time, which leaves 544 of a
          // 600 column for the words.
          auto g = p.fonts().layout_shared(
              text::LayoutJob::simple(segment.text, {"serif", 15}, palette.ink, std::max(W - 56, 1.0f)));
          const float h = g->height();
          const bool target = at && segment_holds(segment, *at);
          // The scroll is asked for once per opening. Repeating it every frame would pull the user
          // back whenever they scrolled away.
          if (target && !open_item->revealed) {
            if (area.reveal) area.reveal(y - 120, y + h + 120);
            open_item->revealed = true;
          }
          // The margin of 6 is the overhang of the highlight, so a segment whose highlight alone
          // is in view is still painted.
          if (area.in_view(y - 6, y + h + 6)) {
            if (target) p.rect_filled({{L - 8, y - 6}, {L + W + 8, y + h + 6}}, 8, palette.accent_soft);
            p.galley({L + 56, y}, *g, palette.ink);
            auto label = p.fonts().layout_no_wrap(segment_time(segment.start_ms), time_font, palette.ink_3);
            const float baseline = y + 12 + 12 * 0.36376953125f;
            // The label is placed by its baseline and not its top, so its height above the
            // baseline is needed. A label without glyphs falls back to 0.8 of its height: 15 high
            // counts as 12.
            const float ascent = label->rows.empty() || label->rows.front().glyphs.empty()
                                     ? 0.8f * label->height()
                                     : p.fonts().ascent(time_font);
            p.galley({L, baseline - ascent}, *label, palette.ink_3);
          }
          y += h + 12;
        }
      }
    } else if (sermon && item.status == records::ItemStatus::Ready) {
      auto g = p.fonts().layout_shared(text::LayoutJob::simple("The transcript hasn't reached this device yet.",
                                                               {std::string(text::PROPORTIONAL), 13}, palette.ink_3, W));
      p.galley({L, y}, *g, palette.ink_3);
      y += g->height();
    }
  } else {
    // The photos use the full width and not the 600 column. The height is passed as 0, and the end
    // of the content is taken from the result.
    y = photos.show(ui, ui::Rect::from_min_size({L, y}, {R - L, 0}), context, item, actions);
  }
  if (closing) open_item.reset();
  return y;
}

// Whole seconds, the rest cut off: 65,000 ms is "1:05" and 3,599,999 ms is "59:59". From one hour
// on the minutes get two digits, so 3,725,000 ms is "1:02:05".
std::string segment_time(std::uint64_t ms) {
  const std::uint64_t s = ms / 1000;
  if (ms < 3'600'000) return fmt::format("{}:{:02}", s / 60, s % 60);
  return fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
}

// The end is exclusive: a segment from 5,000 to 8,000 holds 7,999 but not 8,000, which belongs to
// one starting there. A segment whose end isn't after its start still holds its first millisecond,
// so a position exactly on it is found.
bool segment_holds(const records::Segment& segment, std::uint64_t at) {
  // Adding 1 to the largest value would wrap to 0, hence the separate case.
  const std::uint64_t least = segment.start_ms == UINT64_MAX ? UINT64_MAX : segment.start_ms + 1;
  return segment.start_ms <= at && at < std::max(segment.end_ms, least);
}

// The trimmed lines that aren't blank; "A\r\n\n  B" gives "A" and "B". The results are views into
// `outline`, so that string must outlive them.
std::vector<std::string_view> outline_lines(std::string_view outline) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= outline.size()) {
    // `find` returns npos when no break is left, the largest value there is, so the minimum turns
    // it into the end of the text.
    std::size_t end = std::min(outline.find('\n', start), outline.size());
    std::string_view line = outline.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = unicode::trim(line);
    if (!line.empty()) out.push_back(line);
    start = end + 1;
  }
  return out;
}

// The store's own body comes first. A failed read and an absent body are treated alike: both go on
// to the recording's folder for a sermon, and give nothing for other kinds.
std::optional<study::Body> read_body(study::StudyStore& store, const records::Item& item) {
  auto body = study::item_body(store.connection(), item);
  if (body && *body) return std::move(**body);
  if (item.kind != records::ItemKind::Sermon || !store.data_folder()) return std::nullopt;
  // A recording made here keeps its transcript in its own folder until the
  // synced file arrives.
  auto folder = recording::recording_dir(*store.data_folder(), item.uid);
  if (!folder) return std::nullopt;
  if (auto transcript = transcribe::read(*folder)) return study::Body{study::Body::Transcript{std::move(*transcript)}};
  return std::nullopt;
}

// Draws either the opened item or the list, and returns the y where the content ends. For the list
// it refreshes the cached items, draws the controls, works out which items pass the filters and
// then lays them out under day headings.
float State::show(ui::Ui& ui, const Area& area, const PageContext& context, std::vector<actions::Action>& actions) {
  const app::Settings& settings = *context.settings;
  const theme::Palette& palette = theme::palette(settings.dark, settings.applied_theme);
  ui::Painter& p = ui.painter();
  const float L = area.left, R = area.right, Y = area.top;
  if (open_item) {
    // Exactly the opened uid; a missing or deleted item closes the view.
    auto item = context.store->item(open_item->uid);
    if (item && *item && (*item)->uid == open_item->uid && !(*item)->deleted_at)
      return item_view(ui, area, context, **item, actions);
    open_item.reset();
  }
  // The list and the unreadable ones come from the same read, so they always belong together. A
  // failed read is kept too and shown until the revision changes.
  if (items_revision != context.store->revision() || !listed) {
    listed = context.store->items(&unreadable);
    items_revision = context.store->revision();
  }
  const auto& loaded = *listed;
  if (!loaded) {
    pages::title(p, palette, "Library", "", L, Y);
    text(p, fmt::format("Couldn't read your library: {:#}", loaded.error()), {std::string(text::PROPORTIONAL), 13},
         palette.danger, false, L, Y + 78, 20);
    return Y + 110;
  }
  const auto& items = *loaded;
  const std::string subtitle = items.empty()       ? "Nothing here yet"
                               : items.size() == 1 ? "1 item, on every device you're signed in on"
                                                   : fmt::format("{} items, on every device you're signed in on", items.size());
  pages::title(p, palette, "Library", subtitle, L, Y);
  // Items whose records cannot be read are left out, and said to be.
  float list_top = Y + 120;
  if (!unreadable.empty()) {
    const std::string notice = unreadable.size() == 1
                                   ? std::string("1 item couldn't be read and is left out")
                                   : fmt::format("{} items couldn't be read and are left out", unreadable.size());
    const float w = text(p, notice, {std::string(text::PROPORTIONAL), 12}, palette.danger, false, L, Y + 116, 16);
    ui.record(ui.id().with("library-unreadable"), {{L, Y + 116}, {L + w, Y + 132}}, {ui::Role::Label, notice});
    // The notice ends at Y + 132; the list starts 12 below it.
    list_top = Y + 144;
  }
  const widgets::Button add{"Add photos\u2026", nullptr, 24, widgets::ButtonStyle::Secondary};
  if (add.show(ui, palette, ui::Rect::from_min_size({L, Y + 76}, {add.width(p), 24}), ui.id().with("add-photos")).clicked)
    actions.push_back(actions::Action::ImportPhotos{});
  // Nothing else to list when every item was left out.
  if (items.empty() && !unreadable.empty()) return list_top;
  if (items.empty()) {
    Empty e;
    e.icon = icons::folder;
    e.heading = "Your library is empty";
    e.body = "Sermons you record, answers you keep from Ask and pages you photograph are kept here, anchored to the "
             "verses they're about, and reach your other devices.";
    e.tips.push_back({{"Ctrl", "J"}, "Ask about what you're reading"});
    e.max_width = 380;
    return empty_page(ui, palette, area, e, actions);
  }
  static constexpr std::string_view KINDS[] = {"All", "Sermons", "Notes", "Pages"};
  if (auto [r, chosen] = widgets::segmented_tight(ui, palette, ui.id().with("library-kind"), KINDS, R, Y + 88, kind); chosen)
    kind = *chosen;

  const std::string_view filter = unicode::trim(context.query);
  // Unset means the filter is searched as words. Set but empty means it was a reference with
  // nothing anchored there, or one whose spans couldn't be read: the list is then empty and
  // doesn't fall back to words.
  std::optional<std::vector<std::string>> anchored;
  if (!filter.empty()) {
    auto candidates = reference::suggest(filter, 1);
    if (!candidates.empty()) {
      const auto& c = candidates.front();
      anchored.emplace();
      if (auto spans = context.store->spans_in_chapter(c.chapter_idx()))
        for (const auto& s : *spans)
          if (!c.verse || (s.first <= *c.verse && *c.verse <= s.last)) anchored->push_back(s.uid);
    }
  }
  const std::string q = unicode::to_lower(filter);
  // Item bodies are read again only when the store changes.
  if (!anchored && !q.empty() && (bodies_revision != context.store->revision() || bodies_revision == 0)) {
    bodies.clear();
    for (const auto& item : items) {
      std::string all;
      if (auto body = study::item_body(context.store->connection(), item); body && *body) {
        if (auto* t = std::get_if<study::Body::Text>(&(*body)->value)) all = t->text;
        if (auto* t = std::get_if<study::Body::Transcript>(&(*body)->value))
          for (const auto& seg : t->transcript.segments) (all += seg.text) += '\n';
        if (auto* t = std::get_if<study::Body::Photos>(&(*body)->value))
          for (const auto& page : t->text.pages) (all += page.text) += '\n';
      }
      bodies.emplace(item.uid, unicode::to_lower(all));
    }
    bodies_revision = context.store->revision();
  }
  std::vector<const records::Item*> visible;
  for (const auto& item : items) {
    if (!kind_kept(item, kind)) continue;
    if (anchored) {
      if (std::find(anchored->begin(), anchored->end(), item.uid) == anchored->end()) continue;
    } else if (!q.empty()) {
      // The whole filter is one substring, so "grace faith" needs the two words side by side. The
      // title and status label are built only when nothing else matched.
      bool hit = false;
      for (const auto* s : {&item.excerpt, &item.summary})
        if (*s && unicode::to_lower(**s).find(q) != std::string::npos) hit = true;
      if (auto b = bodies.find(item.uid); b != bodies.end() && b->second.find(q) != std::string::npos) hit = true;
      if (!hit && unicode::to_lower(title(item)).find(q) == std::string::npos &&
          unicode::to_lower(status_label(item)).find(q) == std::string::npos)
        continue;
    }
    visible.push_back(&item);
  }
  if (visible.empty()) {
    Empty e;
    e.icon = icons::search;
    e.tone = Tone::Neutral;
    e.heading = "Nothing matches";
    e.body = "Try other words, or a reference such as Romans 8 for what's anchored there.";
    const float H = heading_block(e, p, std::max(R - L, 1.0f)).height;
    // Places the message 45% of the way down the free space, but never over the controls. With Y
    // 24, a visible bottom of 800 and a block 200 high that is 0.45 × 600 = 270; in a low window
    // `list_top` wins.
    const float top = std::max(list_top, (Y - 24) + 0.45f * std::max(0.0f, area.visible_bottom - (Y - 24) - H));
    e.show(ui, palette, (L + R) / 2, top, std::max(R - L, 1.0f));
    return top + H;
  }
  const std::int64_t today = local_midnight(std::max<std::int64_t>(context.now, 0));
  // Today and the six days before it, so a weekday name can't mean two different past days. If
  // today is Thursday the 12th, Friday the 6th is still "Friday" and the 5th is given by date.
  const std::int64_t week_start = add_days(today, -6);
  float y = list_top;
  std::optional<std::int64_t> day;
  for (const records::Item* item : visible) {
    const std::int64_t d = local_midnight(item_date(*item));
    // A heading is drawn whenever the day differs from the row before. The rows keep the order of
    // `items`, so a day split up in that order would get its heading twice.
    if (!day || *day != d) {
      if (day) y += 16;
      const std::tm tm = local_tm(d);
      const std::string label = d == today ? "Today" : d >= week_start ? std::string(WEEKDAYS[tm.tm_wday]) : month_day(d);
      group_label(p, palette, label, L, y);
      y += 24;
      day = d;
    }
    const ui::Rect r{{L, y}, {R, y + 64}};
    // Rows out of view only take up their height, so the page's length is right without building
    // their text or widgets.
    if (!area.in_view(r.min.y, r.max.y)) {
      y += 64;
      continue;
    }
    const std::string row_title = title(*item);
    // The id is made from the uid and not the row's position, so it stays with the item when
    // filtering moves the row.
    const ui::Response resp =
        ui.interact(ui.id().with("library-item").with(item->uid), r, ui::Sense::Click, {ui::Role::Row, row_title});
    if (resp.hovered) ui.interaction().set_cursor(ui::CursorIcon::PointingHand);
    if (auto fill = widgets::hover_fill(ui, resp, palette, false); fill && resp.hovered)
      p.rect_filled({{L - 12, y}, {R + 12, y + 64}}, 12, *fill);
    p.circle_filled({L + 16, y + 32}, 16, palette.fill);
    kind_icon(item->kind)(p, ui::Rect::from_min_size({L + 8, y + 24}, {16, 16}), palette.ink_2);
    const float D = text(p, month_day(item_date(*item)), {std::string(text::PROPORTIONAL), 12}, palette.ink_3, true,
                         R - 4, y + 14, 16);
    const text::FontId tf{"ui-semibold", 13};
    // The date is drawn first because its width limits the title. With L 0, R 800 and a date 40
    // wide, the title gets 800 - 40 - 16 - 48 = 696.
    text(p, elide(p, row_title, tf, (R - D - 16) - (L + 48)), tf, palette.ink, false, L + 48, y + 12, 20);
    const text::FontId sf{std::string(text::PROPORTIONAL), 12};
    text(p, elide(p, status_label(*item), sf, R - (L + 48)), sf, palette.ink_3, false, L + 48, y + 34, 16);
    // No position is given, so the transcript opens without a highlighted segment. `open_item` was
    // checked at the top of this method, so the item view appears from the next call on.
    if (resp.clicked) open(item->uid, std::nullopt);
    context_menu(ui, resp, palette, [&](menu::Menu& m) {
      if (m.button("open", "Open", "", false).clicked) {
        open(item->uid, std::nullopt);
        m.close();
      }
      const std::string_view del = item->kind == records::ItemKind::Sermon ? "Delete Sermon\u2026"
                                   : item->kind == records::ItemKind::Note ? "Delete Note\u2026"
                                                                           : "Delete Photos\u2026";
      // Only asks for the confirmation; the item stays in the list until the caller has dealt with
      // the action.
      if (m.button("delete", del, "", false).clicked) {
        actions.push_back(actions::Action::ConfirmDeleteItem{item->uid});
        m.close();
      }
    });
    y += 64;
  }
  return y;
}

}  // namespace tolvane::pages::library
