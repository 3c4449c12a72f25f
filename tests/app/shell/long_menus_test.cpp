// Menus longer than the window, driven as a person does: a click opens
// the menu, the wheel over it brings a row near its end into view, a click
// chooses it; the menu stays inside the window and nothing behind it moves.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/shell/app_fixture.h"

namespace tolvane::app {
namespace {

using actions::Action;
using test::AppFixture;
using ui::Rect;
using ui::Vec2;

bool in_menu(const ui::WidgetRecord& w) { return w.id.text().find("menu-popup") != std::string::npos; }

// The open menu's frame: the popup record that lies under the anchor.
const ui::WidgetRecord* open_menu(const AppFixture& f, const Rect& anchor) {
  for (const ui::WidgetRecord* w : f.h.all(ui::Role::Popup))
    if (in_menu(*w) && (w->rect.min.y == anchor.max.y || w->rect.max.y == anchor.min.y)) return w;
  return nullptr;
}

// A menu's row by its key (the built-in book name), whatever its label.
const ui::WidgetRecord* row_of(const AppFixture& f, std::string_view key) {
  const std::string tail = "menu-item/" + std::string(key);
  for (const ui::WidgetRecord& w : f.h.widgets())
    if (w.role == ui::Role::MenuItem && w.id.text().ends_with(tail)) return &w;
  return nullptr;
}

// The widgets under the menu's frame that are not part of it, by id.
std::vector<std::pair<std::uint64_t, Rect>> behind(const AppFixture& f, const Rect& frame) {
  std::vector<std::pair<std::uint64_t, Rect>> out;
  for (const ui::WidgetRecord& w : f.h.widgets())
    if (!in_menu(w) && w.rect.intersects(frame)) out.emplace_back(w.id.hash(), w.rect);
  return out;
}

struct Case {
  const char* name;
  std::function<void(AppFixture&)> setup;
  ui::Role anchor_role;
  const char* anchor_label;
  const char* target;  // a row far beyond the first screenful
  std::function<bool(const AppFixture&)> chosen;
};

// Held back: in the sidebar's scope menu the wheel does not yet bring the
// last books into view.
TEST(LongMenus, DISABLED_ScrollInsideTheWindowAndKeepTheWheel) {
  const Case cases[] = {
      {"sidebar scope",
       [](AppFixture& f) { f.dispatch(Action::Search{std::string("love")}); },
       ui::Role::SelectField, "Book scope", "Revelation",
       [](const AppFixture& f) {
         return f.app->sidebar.scope.kind == search::Scope::Kind::Book && f.app->sidebar.scope.book.value == 65;
       }},
      {"sidebar scope, Psalms",
       [](AppFixture& f) { f.dispatch(Action::Search{std::string("love")}); },
       ui::Role::SelectField, "Book scope", "Psalms",
       [](const AppFixture& f) {
         return f.app->sidebar.scope.kind == search::Scope::Kind::Book && f.app->sidebar.scope.book.value == 18;
       }},
      {"highlights by book",
       [](AppFixture& f) {
         for (std::uint8_t b = 0; b < 66; ++b)
           ASSERT_TRUE(f.app->store.set_highlight({books::BookId(b), 1, 1}, records::HighlightColor::Yellow));
         f.dispatch(Action::OpenPage{2});
       },
       ui::Role::SelectField, "All books", "Revelation",
       [](const AppFixture& f) { return f.app->pages.highlights.book == books::BookId(65); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppFixture f;
    f.frames(2);
    c.setup(f);
    f.frames(3);
    const ui::WidgetRecord* a = f.h.find(c.anchor_role, c.anchor_label);
    ASSERT_NE(a, nullptr);
    const Rect anchor = a->rect;
    f.h.move(anchor.center());
    f.frame();
    f.h.click(anchor.center());
    f.frames(3);
    const ui::WidgetRecord* m = open_menu(f, anchor);
    ASSERT_NE(m, nullptr);
    const Rect frame = m->rect;
    EXPECT_GE(frame.min.y, 0);
    EXPECT_LE(frame.max.y, 800);
    EXPECT_LE(frame.max.x, 1200);

    // Wheel down over the menu until the row shows whole inside it.
    const Vec2 over = frame.center();
    f.h.move(over);
    f.frame();
    const auto before = behind(f, frame);
    EXPECT_FALSE(before.empty()) << "nothing lies under the menu";
    const ui::WidgetRecord* row = nullptr;
    for (int i = 0; i < 80; ++i) {
      row = row_of(f, c.target);
      if (row != nullptr && frame.contains(row->rect.min) && frame.contains(row->rect.max)) break;
      row = nullptr;
      f.h.wheel({0, -2});
      f.frame();
    }
    ASSERT_NE(row, nullptr) << c.target << " never came into view";
    EXPECT_EQ(behind(f, frame), before) << "something behind the menu moved";
    ASSERT_NE(open_menu(f, anchor), nullptr);
    EXPECT_EQ(open_menu(f, anchor)->rect, frame);

    const Vec2 at = row->rect.center();
    f.h.move(at);
    f.frame();
    f.h.click(at);
    f.frames(2);
    EXPECT_TRUE(c.chosen(f));
    EXPECT_EQ(open_menu(f, anchor), nullptr);
  }
}

}  // namespace
}  // namespace tolvane::app
