/*
 * Checks how the library names an item in its list and how the delete confirmation is answered.
 * The title depends only on the item and on a function giving the offset from UTC. The
 * confirmation is run frame by frame: each frame draws it, takes in the queued input and returns
 * undecided, confirm or cancel. Its delete button and backdrop answer only once the double-click
 * interval has passed since its first frame, so those tests show, wait and then click.
 */
#include "app/pages/library.h"

#include <gtest/gtest.h>

#include "app/ui/fresh_press.h"
#include "tests/support/ui_harness.h"

namespace tolvane::pages::library {
namespace {

// Gives an offset of zero for any time, so the expected dates do not change with the machine's
// time zone.
std::int64_t utc(std::int64_t) { return 0; }

// 2026-03-05 12:00 UTC, in milliseconds.
constexpr std::uint64_t MARCH_5 = 1772712000000ull;
// Thirty-five days after MARCH_5: 35 * 86,400,000 = 3,024,000,000 ms.
constexpr std::uint64_t APRIL_9 = 1775736000000ull;

// Every item is captured on MARCH_5, so a title with another date must have taken it from
// somewhere else.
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
  // Differs from the capture time on purpose, so the month in the title tells which of the two was
  // used.
  with_details.details->started_at = APRIL_9;
  records::Item note_with_text = item(records::ItemKind::Note);
  note_with_text.text = "# Grace\nmore";
  // An own title is trimmed. A note without one takes its first line, with the heading mark
  // removed, and falls back to the bare kind with no date. The other kinds add the day.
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
  // One frame of the dialog. Input queued on h before the call is answered by this frame's return
  // value.
  std::uint8_t show() {
    return h.frame([&](test::UiFrame& f) { return confirm_delete(f.ui, f.palette, it); });
  }
  // The person reads the question before answering: past the
  // double-click interval from the dialog's first frame.
  void read() { h.advance(ui::DOUBLE_CLICK_INTERVAL); }
  // Looks the label up among the widgets of the last frame, so show has to come first.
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
    d.read();
    d.h.click(d.centre_of("Delete Note"));
    EXPECT_EQ(d.show(), CONFIRM);
  }
  {
    Dialog d;
    d.show();
    d.show();
    // Cancel needs no wait: it answers within the double-click interval, and so does Escape below.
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
    d.read();
    // A point in the window's corner, well away from the card, so it falls on the backdrop.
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

// The dialog comes up after a press (a row's "Delete …"): the second click
// of that double-click, wherever it lands, leaves the question open, and a
// press just inside the interval still does; the first after it answers.
TEST(ConfirmDelete, TheSecondClickOfADoubleClickDecidesNothing) {
  const struct {
    const char* where;
    std::uint8_t answer;
  } cases[] = {{"Delete Note", CONFIRM}, {"backdrop", CANCEL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    Dialog d;
    d.show();
    const ui::Vec2 at = std::string_view(c.where) == "backdrop" ? ui::Vec2{5, 5} : d.centre_of(c.where);
    d.h.advance(0.1);
    d.h.click(at);
    EXPECT_EQ(d.show(), UNDECIDED);
    // The advances now add up to 0.01 less than the interval; the 0.02 further down bring them to
    // 0.01 past it. The earlier ignored clicks must not restart the wait, or the last one would go
    // unanswered.
    d.h.advance(ui::DOUBLE_CLICK_INTERVAL - 0.1 - 0.01);
    d.h.click(at);
    EXPECT_EQ(d.show(), UNDECIDED);
    EXPECT_NE(d.h.find_label("Delete Note"), nullptr);
    d.h.advance(0.02);
    d.h.click(at);
    EXPECT_EQ(d.show(), c.answer);
  }
}

// The label follows the item's kind in each frame, so swapping the item under an open dialog
// renames the button. A slide is called "Photos" here, not by its kind.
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
