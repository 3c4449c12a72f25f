// Menus and lists longer than the window, driven as a person does: a click
// or a key opens them, the wheel over them brings a row near their end into
// view, a click chooses it; they stay inside the window, tall and short, and
// nothing behind them moves.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "app/menus/popup.h"
#include "tests/app/shell/app_fixture.h"

namespace tolvane::app {
namespace {

using actions::Action;
using test::AppFixture;
using ui::Key;
using ui::Mods;
using ui::Rect;
using ui::Vec2;

// What opens the list: a click on a button, whose popup lies under it…
struct Anchor {
  ui::Role role;
  const char* label;
};
// … or a chord, which shows a card whose rows scroll in the region `rows`.
struct Chord {
  Key key;
  Mods mods;
  const char* rows;
};

// Part of the open list or card, by id.
bool in_list(const ui::WidgetRecord& w) {
  const std::string& t = w.id.text();
  return t.find("menu-popup") != std::string::npos || t.starts_with("shortcuts");
}

// The open menu's frame, once it shows: the popup record that lies under the
// anchor. A menu is laid out unseen, one point square, before it shows.
std::optional<Rect> open_menu(const AppFixture& f, const Rect& anchor) {
  for (const ui::WidgetRecord* w : f.h.all(ui::Role::Popup))
    if (in_list(*w) && (w->rect.min.y == anchor.max.y || w->rect.max.y == anchor.min.y) &&
        w->rect.height() > menu::ITEM_HEIGHT)
      return w->rect;
  return std::nullopt;
}

// A row by the end of its id (a book's key, a shortcut's id), whatever its label.
const ui::WidgetRecord* row_of(const AppFixture& f, std::string_view tail) {
  for (const ui::WidgetRecord& w : f.h.widgets())
    if ((w.role == ui::Role::MenuItem || w.role == ui::Role::Row) && w.id.text().ends_with(tail)) return &w;
  return nullptr;
}

// The widgets under the frame that are not part of the list, by id.
std::vector<std::pair<std::uint64_t, Rect>> behind(const AppFixture& f, const Rect& frame) {
  std::vector<std::pair<std::uint64_t, Rect>> out;
  for (const ui::WidgetRecord& w : f.h.widgets())
    if (!in_list(w) && w.rect.intersects(frame)) out.emplace_back(w.id.hash(), w.rect);
  return out;
}

// Runs frames at 60 a second until `done` holds, for at most `seconds` of
// the fixture's clock; whether it came to hold.
bool frames_until(AppFixture& f, const std::function<bool()>& done, double seconds = 3) {
  for (double t = 0; t < seconds; t += 1.0 / 60) {
    if (done()) return true;
    f.frames(1);
  }
  return done();
}

// Waits until the panels have stopped moving and the anchor has stood still
// for a frame, so a click lands where the anchor is drawn.
std::optional<Rect> resting_anchor(AppFixture& f, const Anchor& a) {
  std::optional<Rect> last, now;
  const bool rests = frames_until(f, [&] {
    const auto& panels = f.app->panels;
    const ui::WidgetRecord* w = f.h.find(a.role, a.label);
    now = w != nullptr ? std::optional(w->rect) : std::nullopt;
    const bool still = now && last == now && !panels.sidebar.running && !panels.panel.running;
    last = now;
    return still;
  });
  return rests ? now : std::nullopt;
}

struct Case {
  const char* name;
  Vec2 window;
  std::function<void(AppFixture&)> setup;
  std::variant<Anchor, Chord> opens;
  const char* target;  // the end of a row's id, far beyond the first screenful
  std::function<bool(const AppFixture&)> chosen;  // none: a click on a row chooses nothing
};

// Where the open list is, found again each frame: under its anchor, or the
// card's region of rows.
struct Opened {
  std::optional<Rect> anchor;  // none: opened by a chord
  const char* rows = nullptr;

  std::optional<Rect> frame(const AppFixture& f) const {
    if (anchor) return open_menu(f, *anchor);
    const ui::WidgetRecord* w = f.h.find(ui::Id(rows));
    return w != nullptr ? std::optional(w->rect) : std::nullopt;
  }
};

// Opens the case's list as a person does.
std::optional<Opened> open_list(AppFixture& f, const Case& c) {
  Opened o;
  if (const auto* chord = std::get_if<Chord>(&c.opens)) {
    o.rows = chord->rows;
    f.chord(chord->key, chord->mods);
  } else {
    o.anchor = resting_anchor(f, std::get<Anchor>(c.opens));
    if (!o.anchor) {
      ADD_FAILURE() << "the anchor never came to rest";
      return std::nullopt;
    }
    f.h.move(o.anchor->center());
    f.frame();
    f.h.click(o.anchor->center());
  }
  if (!frames_until(f, [&] { return o.frame(f).has_value(); })) return std::nullopt;
  return o;
}

// Opens the list, wheels the target row into view and clicks it.
void choose_far_row(const Case& c) {
  AppFixture f(test::UiOptions{c.window});
  f.frames(2);
  c.setup(f);
  const std::optional<Opened> opened = open_list(f, c);
  ASSERT_TRUE(opened) << "it never opened";
  const Rect frame = *opened->frame(f);
  EXPECT_GE(frame.min.y, 0);
  EXPECT_GE(frame.min.x, 0);
  EXPECT_LE(frame.max.y, c.window.y);
  EXPECT_LE(frame.max.x, c.window.x);

  // Wheel down over the list until the row shows whole inside it.
  f.h.move(frame.center());
  f.frame();
  const auto before = behind(f, frame);
  EXPECT_FALSE(before.empty()) << "nothing lies under the list";
  const ui::WidgetRecord* row = nullptr;
  for (int i = 0; i < 80; ++i) {
    row = row_of(f, c.target);
    if (row != nullptr && frame.contains(row->rect.min) && frame.contains(row->rect.max)) break;
    row = nullptr;
    f.h.wheel({0, -2});
    f.frame();
  }
  ASSERT_NE(row, nullptr) << c.target << " never came into view";
  EXPECT_EQ(behind(f, frame), before) << "something behind the list moved";
  EXPECT_EQ(opened->frame(f), frame) << "the list moved or closed";
  if (!c.chosen) return;

  const Vec2 at = row->rect.center();
  f.h.move(at);
  f.frame();
  f.h.click(at);
  EXPECT_TRUE(frames_until(f, [&] { return c.chosen(f) && !opened->frame(f); }))
      << c.target << " was not chosen, or the menu stayed open";
}

TEST(LongMenus, ScrollInsideTheWindowAndKeepTheWheel) {
  const auto search = [](AppFixture& f) { f.dispatch(Action::Search{std::string("love")}); };
  const auto highlights = [](AppFixture& f) {
    for (std::uint8_t b = 0; b < 66; ++b)
      ASSERT_TRUE(f.app->store.set_highlight({books::BookId(b), 1, 1}, records::HighlightColor::Yellow));
    f.dispatch(Action::OpenPage{2});
  };
  const auto scope_is = [](std::uint8_t book) {
    return [book](const AppFixture& f) {
      return f.app->sidebar.scope.kind == search::Scope::Kind::Book && f.app->sidebar.scope.book.value == book;
    };
  };
  const auto highlights_of = [](const AppFixture& f) { return f.app->pages.highlights.book == books::BookId(65); };
  const Anchor scope{ui::Role::SelectField, "Book scope"};
  const Anchor all_books{ui::Role::SelectField, "All books"};
  const Chord shortcuts{Key::Slash, Mods::command(), "shortcuts-columns"};
  const Vec2 tall{1200, 800}, low{1200, 420}, smallest{620, 420};
  const Case cases[] = {
      {"sidebar scope", tall, search, scope, "menu-item/Revelation", scope_is(65)},
      {"sidebar scope, Psalms", tall, search, scope, "menu-item/Psalms", scope_is(18)},
      {"sidebar scope, a low window", low, search, scope, "menu-item/Revelation", scope_is(65)},
      {"highlights by book", tall, highlights, all_books, "menu-item/Revelation", highlights_of},
      {"highlights by book, a low window", low, highlights, all_books, "menu-item/Revelation", highlights_of},
      {"shortcuts, a low window", low, [](AppFixture&) {}, shortcuts, "shortcuts-row/ask", nullptr},
      {"shortcuts, the smallest window", smallest, [](AppFixture&) {}, shortcuts, "shortcuts-row/ask", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    choose_far_row(c);
  }
}

}  // namespace
}  // namespace tolvane::app
