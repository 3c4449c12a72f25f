#include "app/pages/library.h"

#include <gtest/gtest.h>

#include "tests/support/ui_harness.h"

namespace tolvane::pages::library {
namespace {

std::int64_t utc(std::int64_t) { return 0; }

// 2026-03-05 12:00 UTC, in milliseconds.
constexpr std::uint64_t MARCH_5 = 1772712000000ull;
constexpr std::uint64_t APRIL_9 = 1775736000000ull;

records::Item item(records::ItemKind kind, std::string title = {}) {
  records::Item i;
  i.uid = "3f2c";
  i.kind = kind;
  i.title = std::move(title);
  i.captured_at = MARCH_5;
  return i;
}

TEST(LibraryTitle, OwnTitleElseNoteElseKindAndDate) {
  records::Item with_details = item(records::ItemKind::Sermon);
  with_details.details = records::ItemDetails{};
  with_details.details->started_at = APRIL_9;
  records::Item note_with_text = item(records::ItemKind::Note);
  note_with_text.text = "# Grace\nmore";
  const struct {
    const char* name;
    records::Item item;
    std::string want;
  } cases[] = {
      {"own title", item(records::ItemKind::Sermon, "  Easter  "), "Easter"},
      {"note's first line", note_with_text, "Grace"},
      {"untitled note", item(records::ItemKind::Note), "Note"},
      {"sermon", item(records::ItemKind::Sermon), "Sermon, Mar 5"},
      {"handwritten", item(records::ItemKind::Handwritten), "Handwritten page, Mar 5"},
      {"slide", item(records::ItemKind::Slide), "Slide, Mar 5"},
      {"page", item(records::ItemKind::Page), "Page, Mar 5"},
      {"the details' start wins", with_details, "Sermon, Apr 9"},
  };
  for (const auto& c : cases) EXPECT_EQ(title(c.item, utc), c.want) << c.name;
}

struct Dialog {
  test::UiHarness h;
  records::Item it = item(records::ItemKind::Note, "Psalm thoughts");
  std::uint8_t show() {
    return h.frame([&](test::UiFrame& f) { return confirm_delete(f.ui, f.palette, it); });
  }
  ui::Vec2 centre_of(std::string_view label) {
    const ui::WidgetRecord* w = h.find_label(label);
    if (w == nullptr) {
      ADD_FAILURE() << "no " << label;
      return {};
    }
    return w->rect.center();
  }
};

TEST(ConfirmDelete, DecidesByButtonEscapeOrBackdrop) {
  {
    Dialog d;
    EXPECT_EQ(d.show(), UNDECIDED);
    EXPECT_EQ(d.show(), UNDECIDED);
    d.h.click(d.centre_of("Delete Note"));
    EXPECT_EQ(d.show(), CONFIRM);
  }
  {
    Dialog d;
    d.show();
    d.show();
    d.h.click(d.centre_of("Cancel"));
    EXPECT_EQ(d.show(), CANCEL);
  }
  {
    Dialog d;
    d.show();
    d.h.press_key(ui::Key::Escape);
    EXPECT_EQ(d.show(), CANCEL);
  }
  {
    Dialog d;
    d.show();
    d.show();
    d.h.click({5, 5});
    EXPECT_EQ(d.show(), CANCEL);
  }
  {
    // A click on the card itself decides nothing.
    Dialog d;
    d.show();
    d.show();
    d.h.click(d.h.find(ui::Id("delete-item"))->rect.min + ui::Vec2{30, 10});
    EXPECT_EQ(d.show(), UNDECIDED);
  }
}

TEST(ConfirmDelete, NamesTheKindsButton) {
  Dialog d;
  d.it = item(records::ItemKind::Sermon);
  d.show();
  EXPECT_NE(d.h.find_label("Delete Sermon"), nullptr);
  d.it = item(records::ItemKind::Slide);
  d.show();
  EXPECT_NE(d.h.find_label("Delete Photos"), nullptr);
}

}  // namespace
}  // namespace tolvane::pages::library
