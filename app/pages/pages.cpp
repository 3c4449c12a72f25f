/*
 * Switches between the reader and the list pages and draws the frame around whichever list is
 * open. Pages::show paints the background, then either gives the whole rectangle to an open
 * library note or sets up a scroll area in which the current page's state draws itself and returns
 * its bottom edge. That edge closes the scroll area, whose offset then decides `scrolled`. Clicks
 * leave as entries in `actions` for the caller to carry out.
 */
#include "app/pages/pages.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/ui/scroll_area.h"
#include "core/scripture/model.h"

namespace tolvane::pages {

std::optional<Page> page_named(std::string_view name) {
  static constexpr std::string_view NAMES[] = {"reader", "bookmarks", "highlights", "history", "library"};
  // The index is cast straight to Page, so NAMES must keep the enum's order: "history" sits at 3,
  // which is Page::History.
  for (std::size_t i = 0; i < std::size(NAMES); ++i)
    if (NAMES[i] == name) return static_cast<Page>(i);
  return std::nullopt;
}

void Pages::open(Page to) {
  if (to != page) query.clear();
  // Runs even when the library is already the current page, so opening it again leaves an open
  // item for the list, while the query survives.
  if (to == Page::Library) library.open_item.reset();
  page = to;
  if (page == Page::Reader) scrolled = false;
}

::tolvane::library::SharedTranslation page_translation(const PageContext& context) {
  if (context.library == nullptr) return nullptr;
  if (context.settings)
    if (auto t = context.library->load(context.settings->translation); t && *t) return *t;
  if (auto t = context.library->load("kjv"); t && *t) return *t;
  return nullptr;
}

std::string verse_title(books::VerseRef v) {
  return fmt::format("{} {}:{}", v.book.display_name(), v.chapter, v.verse);
}

std::string book_label(const model::Translation* t, books::BookId book) {
  if (t && book.value < t->meta.books.size() && !t->meta.books[book.value].short_title.empty())
    return t->meta.books[book.value].short_title;
  return std::string(book.info().name);
}

float empty_page(ui::Ui& ui, const theme::Palette& palette, const Area& area, const Empty& empty,
                 std::vector<actions::Action>& actions) {
  const float width = std::max(area.right - area.left, 1.0f);
  const float H = heading_block(empty, ui.painter(), width).height;
  // Puts 45% of the spare height above the block, measured from 24 above area.top, but never
  // starts higher than area.top + 78. With top 100, visible bottom 800 and H 200, the spare height
  // is 524 and the block starts at 311.8.
  const float top = std::max(area.top + 78, (area.top - 24) + 0.45f * std::max(0.0f, area.visible_bottom - (area.top - 24) - H));
  auto clicks = empty.show(ui, palette, (area.left + area.right) / 2, top, width);
  if (!clicks.empty() && clicks[0].clicked) {
    actions.push_back(actions::Action::GoToChapter{books::ChapterIdx(books::FIRST_CHAPTER[42]), std::nullopt, false});
    actions.push_back(actions::Action::OpenPage{0});
  }
  if (clicks.size() > 1 && clicks[1].clicked) actions.push_back(actions::Action::ImportNotes{});
  return top + H;
}

void Pages::show(ui::Ui& ui, const ui::Rect& rect, const PageContext& context, std::vector<actions::Action>& actions) {
  if (!context.settings || !context.store || !context.library) return;
  const theme::Palette& palette = theme::palette(context.settings->dark, context.settings->applied_theme);
  ui.painter().rect_filled(rect, 0, palette.paper);
  if (rect.width() < 1 || rect.height() < 1) return;
  ui::Ui child = ui.child(rect, "pages");
  if (page == Page::Library)
    if (auto verse = library.open_note(*context.store)) {
      // A true result means the note closed; dropping the open item lets the next frame draw the
      // list.
      if (notes.show_note(child, rect, context, *verse, actions)) library.open_item.reset();
      scrolled = false;
      return;
    }
  ui::ScrollArea area(child, rect, ui::Id("page", static_cast<int>(page)));
  ui::Ui& in = area.ui();
  Area a;
  a.left = rect.min.x + 40;
  a.right = std::max(a.left + 1, rect.max.x - 40);
  a.top = area.content_top() + context.toolbar_height + 24;
  a.visible_top = rect.min.y;
  a.visible_bottom = rect.max.y;
  // Captures locals by reference, so it must not be called after this frame's show returns. A row
  // at 900 to 940 with the view centred on 500 adds 420 to the offset.
  a.reveal = [&area, &rect](float top_y, float bottom_y) {
    area.set_offset(area.offset() + (top_y + bottom_y) / 2 - rect.center().y);
  };
  float bottom = a.top;
  switch (page) {
    case Page::Bookmarks: bottom = bookmarks.show(in, a, context, actions); break;
    case Page::Highlights: bottom = highlights.show(in, a, context, actions); break;
    case Page::History: bottom = history.show(in, a, context, actions); break;
    case Page::Library: bottom = library.show(in, a, context, actions); break;
    case Page::Reader: break;
  }
  area.finish(std::round((bottom + 40) * 32) / 32);
  scrolled = area.offset() > 0.5f;
}

}  // namespace tolvane::pages
