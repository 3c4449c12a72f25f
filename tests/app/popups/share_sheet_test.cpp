/*
 * Checks the share sheet from its helpers for pictures, names and texts up to whole runs through
 * the dialog and the disk. Making an image takes several frames: a button press requests a
 * screenshot with a tag, the sheet stays pending, and a later frame brings the picture, which is
 * cut to the card and written as a PNG. The sheet reaches the outside through a set of services,
 * which the fixture replaces with recorders and scripted answers. What happened comes back as the
 * frame's outcome.
 */
#include "app/popups/share_sheet.h"

// GCC 12 takes the optionals these tests copy for uninitialised at -O2.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <set>
#include <iterator>

#include "core/library/library.h"
#include "platform/share.h"
#include "tests/core/study/study_support.h"
#include "tests/support/paths.h"
#include "tests/support/scripted_dialog.h"
#include "tests/support/small_disk.h"
#include "tests/support/ui_harness.h"

namespace tolvane::share_sheet {
namespace {

using books::VerseRef;

constexpr books::BookId JOHN{42};
constexpr VerseRef J16{JOHN, 3, 16}, J17{JOHN, 3, 17}, J18{JOHN, 3, 18};

// Builds a picture of one colour, four bytes a pixel. Screenshots hold premultiplied colour, so a
// caller must give channels no larger than the alpha.
ui::Image solid(int w, int h, std::array<std::uint8_t, 4> px) {
  ui::Image im;
  im.width = w;
  im.height = h;
  for (int i = 0; i < w * h; ++i) im.rgba.insert(im.rgba.end(), px.begin(), px.end());
  return im;
}

// Rows lie one after another without padding, so pixel (x, y) starts at (y * width + x) * 4. The
// pointer leads into the image's own buffer and must not outlive it.
const std::uint8_t* at(const ui::Image& im, int x, int y) {
  return &im.rgba[(static_cast<std::size_t>(y) * im.width + x) * 4];
}

TEST(ShareSheet, CutsUnpremultipliesAndMasksTheCorners) {
  const ui::Image shot = solid(1000, 900, {64, 64, 64, 128});
  // The rectangle is in points and the picture in pixels: at scale 2, 300 by 376 points give 600
  // by 752 pixels, taken from pixel (200, 100).
  const auto cut = cut_card(shot, {{100, 50}, {400, 426}}, 2);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->width, 600);
  EXPECT_EQ(cut->height, 752);
  // Corners clear; an edge's middle keeps the alpha; channels un-premultiplied.
  for (auto [x, y] : {std::pair{0, 0}, {599, 0}, {0, 751}, {599, 751}}) EXPECT_EQ(at(*cut, x, y)[3], 0);
  EXPECT_EQ(at(*cut, 300, 0)[3], 128);
  // 64 * 255 / 128 = 127.5, rounded to 128. PNG stores colour that is not premultiplied, so
  // without this step translucent pixels would come out too dark.
  EXPECT_EQ(at(*cut, 300, 0)[0], 128);
  // Opaque pixels keep their channels.
  const auto opaque = cut_card(solid(400, 400, {10, 20, 30, 255}), {{0, 0}, {300, 300}}, 1);
  ASSERT_TRUE(opaque);
  EXPECT_EQ(at(*opaque, 150, 150)[0], 10);
  EXPECT_EQ(at(*opaque, 150, 150)[3], 255);
}

TEST(ShareSheet, NoPictureOfACardNotWhollyInTheFrame) {
  const ui::Image shot = solid(500, 400, {0, 0, 0, 255});
  // An empty rectangle, one over the right edge and one starting left of the frame are refused
  // rather than clipped. A card that fills the frame exactly still counts as inside.
  EXPECT_FALSE(cut_card(shot, ui::Rect::nothing(), 1));
  EXPECT_FALSE(cut_card(shot, {{300, 100}, {600, 400}}, 1));
  EXPECT_FALSE(cut_card(shot, {{-10, 0}, {200, 200}}, 1));
  EXPECT_TRUE(cut_card(shot, {{0, 0}, {500, 400}}, 1));
}

TEST(ShareSheet, SelectionIsSortedOnceAndNamesItsFile) {
  // make() sorts and drops the double, and the naming works on that ordered list: its two ends
  // become the range.
  const ShareSheet s = ShareSheet::make({J18, J16, J16, J17});
  EXPECT_EQ(s.selection, (std::vector<VerseRef>{J16, J17, J18}));
  EXPECT_EQ(file_name(s.selection), "John 3.16\u201318.png");
  const VerseRef p1{books::PSALMS, 23, 1}, p6{books::PSALMS, 23, 6};
  // Verses 2 to 5 are not selected, yet the name still runs from the first to the last.
  EXPECT_EQ(file_name(std::vector<VerseRef>{p1, p6}), "Psalm 23.1\u20136.png");
}

struct Books {
  test::TempFolder dir;
  library::Library lib = library::Library::open(dir.path(), library::no_change());
  // Holds a share in the loaded translation, so the raw pointers the tests take from it stay valid
  // as long as this fixture.
  library::SharedTranslation kjv = *lib.load("kjv");
};

TEST(ShareSheet, CopyTexts) {
  Books l;
  const std::vector<VerseRef> sel{J16, J17};
  EXPECT_TRUE(copy_text(sel, l.kjv.get(), app::CopyFormat::Plain).starts_with("For God so loved"));
  EXPECT_TRUE(copy_text(sel, l.kjv.get(), app::CopyFormat::WithReference).starts_with("John 3:16\u201317 (KJV)\n"));
  const std::string md = copy_text(sel, l.kjv.get(), app::CopyFormat::Markdown);
  EXPECT_TRUE(md.starts_with("> For God so loved"));
  // The reference goes in the same block quote, set off by an empty quoted line.
  EXPECT_TRUE(md.ends_with("\n>\n> \u2014 John 3:16\u201317 (KJV)")) << md;
  EXPECT_EQ(copy_text(sel, nullptr, app::CopyFormat::Plain), "");
}

TEST(ShareSheet, PreviewCutsAtAWordAndKeepsTheReference) {
  Books l;
  std::vector<VerseRef> many;
  for (std::uint8_t v = 1; v <= 10; ++v) many.push_back({JOHN, 3, v});
  // Ten verses are far more than the preview can show, which forces the cut. The quotation marks
  // and the reference are part of the string, so the preview has to shorten the middle and keep
  // the tail.
  const std::string full = fmt::format("\u201c{}\u201d \u2014 John 3:1\u201310 (KJV)",
                                       copy_text(many, l.kjv.get(), app::CopyFormat::Plain));
  const std::string shown = preview_text(test::shared_fonts(), full);
  EXPECT_TRUE(shown.ends_with("\u2026\u201d \u2014 John 3:1\u201310 (KJV)")) << shown;
  const std::string before = shown.substr(0, shown.find("\u2026\u201d"));
  // The cut falls after a whole word, and punctuation or a space left hanging before the ellipsis
  // is removed.
  EXPECT_FALSE(before.ends_with(",") || before.ends_with(";") || before.ends_with(":") || before.ends_with(" "));
  EXPECT_EQ(preview_text(test::shared_fonts(), "short\ntext"), "short text");
}

// The sheet in frames, with a scripted dialog and injected screenshots.
struct Sheet {
  Books l;
  // The last number is the scale, two pixels a point, and must agree with the pictures deliver()
  // makes for this window.
  test::UiHarness h{test::UiOptions{{1200, 800}, false, 0, 2}};
  ShareSheet sheet = ShareSheet::make({J16, J17, J18});
  app::ShareOptions options;
  test::ScriptedDialog dialog;
  platform::ShareFolder folder;
  // Tags of the screenshots asked for, in order: 0 for saving, 1 for sharing.
  std::vector<std::uint8_t> requests;
  std::string clipboard;
  std::optional<ui::Screenshot> next;
  // Builds the services afresh for one frame. The callbacks refer to this fixture and are used
  // within the call; t may be null, for a sheet whose translation is not loaded.
  Outcome frame(const model::Translation* t) {
    Services s;
    // Hands the picture over once and empties next, so a delivered screenshot does not turn up
    // again in later frames.
    s.screenshot = std::exchange(next, std::nullopt);
    s.request_screenshot = [&](std::uint8_t tag) { requests.push_back(tag); };
    s.set_clipboard = [&](const std::string& text) { clipboard = text; };
    s.ask_file = dialog.asker();
    s.folder = &folder;
    s.can_copy_image = [] { return false; };
    return h.frame([&](test::UiFrame& f) { return sheet.show(f.ui, f.palette, t, options, s); });
  }
  Outcome frame() { return frame(l.kjv.get()); }
  void click(std::string_view label) {
    const ui::WidgetRecord* w = h.find_label(label);
    ASSERT_NE(w, nullptr) << label;
    h.click(w->rect.center());
  }
  // The window's picture at 2 pixels a point, premultiplied grey.
  void deliver(std::uint8_t tag) { next = ui::Screenshot{solid(2400, 1600, {90, 90, 90, 255}), tag, 2}; }
};

TEST(ShareSheet, SaveImageWritesThePngThroughTheDialog) {
  Sheet s;
  s.frame();
  s.click("Save Image\u2026");
  EXPECT_EQ(s.frame().kind, Outcome::Kind::None);
  // The press asks for one screenshot and nothing is written yet, since the picture can come only
  // in a later frame.
  ASSERT_EQ(s.requests, std::vector<std::uint8_t>{0});
  ASSERT_TRUE(s.sheet.pending);
  // A screenshot of the other purpose is not the sheet's.
  s.deliver(1);
  s.frame();
  EXPECT_TRUE(s.sheet.pending);
  const std::filesystem::path out = s.l.dir.path() / "card.png";
  // The answer must be scripted before the picture arrives, because the frame that receives it
  // also asks for the path and writes the file.
  s.dialog.choose(out);
  s.deliver(0);
  const Outcome o = s.frame();
  EXPECT_EQ(o.kind, Outcome::Kind::Toast);
  EXPECT_EQ(o.text, "Saved " + out.string());
  ASSERT_EQ(s.dialog.asked.size(), 1u);
  // The dialog is offered a name made from the verses; the path chosen there is what counts.
  EXPECT_EQ(s.dialog.asked[0].file_name, "John 3.16\u201318.png");
  ASSERT_TRUE(s.dialog.asked[0].filter);
  EXPECT_EQ(s.dialog.asked[0].filter->extensions, std::vector<std::string>{"png"});
  auto png = ui::read_png(out);
  ASSERT_TRUE(png) << png.error().full();
  EXPECT_EQ(png->width, 600);  // Portrait, 300 × 376 points at 2 pixels a point
  EXPECT_EQ(png->height, 752);
  EXPECT_EQ(at(*png, 0, 0)[3], 0);
  EXPECT_FALSE(s.sheet.pending);
}

TEST(ShareSheet, SaveImageOnAFullDiskKeepsTheFileItWasToReplace) {
  test::SmallDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << "no disk to fill: " << disk.why();
  const std::filesystem::path out = disk.path() / "card.png";
  // The temporary stream closes at the end of the statement, so the old picture is on the disk
  // before the rest of it is filled.
  std::ofstream(out) << "the picture saved last week";
  ::chmod(out.c_str(), 0640);
  disk.fill();
  Sheet s;
  s.frame();
  s.click("Save Image\u2026");
  s.frame();
  s.dialog.choose(out);
  s.deliver(0);
  const Outcome o = s.frame();
  EXPECT_EQ(o.kind, Outcome::Kind::Toast);
  EXPECT_EQ(o.text, "Couldn't save the image: No space left on device");
  EXPECT_EQ(test_support::read_file(out), "the picture saved last week");
  std::set<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(disk.path())) left.insert(e.path().filename().string());
  // No half-written file may stay behind: the folder holds the old picture and the filler, nothing
  // else.
  EXPECT_EQ(left, (std::set<std::string>{"card.png", "filler"}));

  // With room again the picture replaces it, keeping its mode.
  std::filesystem::remove(disk.path() / "filler");
  s.frame();
  s.click("Save Image\u2026");
  s.frame();
  s.dialog.choose(out);
  s.deliver(0);
  EXPECT_EQ(s.frame().text, "Saved " + out.string());
  EXPECT_TRUE(ui::read_png(out));
  struct stat st {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  // A replacement written as a new file would get default permissions, so 0640 shows that the old
  // mode was carried over. The mask drops the file type bits.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(ShareSheet, AScreenshotThatNeverComesGivesUp) {
  Sheet s;
  s.frame();
  s.click("Save Image\u2026");
  s.frame();
  // The limit lies between the two frames: at 1.9 s the sheet still waits, at 2.1 s it gives up.
  // Without a limit a lost screenshot would leave it pending for good.
  s.h.advance(1.9);
  EXPECT_EQ(s.frame().kind, Outcome::Kind::None);
  s.h.advance(0.2);
  const Outcome o = s.frame();
  EXPECT_EQ(o.kind, Outcome::Kind::Toast);
  EXPECT_EQ(o.text, "Couldn't make the image");
  EXPECT_FALSE(s.sheet.pending);
}

TEST(ShareSheet, ShareWritesIntoThePrivateFolder) {
  Sheet s;
  s.frame();
  s.click("Share\u2026");
  s.frame();
  s.deliver(1);
  const Outcome o = s.frame();
  // Sharing asks for no path: the file goes into the share folder under the suggested name, and
  // the outcome carries its path to the caller.
  ASSERT_EQ(o.kind, Outcome::Kind::Share);
  EXPECT_EQ(o.path.filename(), "John 3.16\u201318.png");
  EXPECT_TRUE(std::filesystem::exists(o.path));
  ASSERT_TRUE(s.folder.folder());
  // Mode 0700: other users of the machine can neither list nor open what is being shared.
  EXPECT_EQ(std::filesystem::status(*s.folder.folder()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  // Its menu: no program can copy an image here.
  s.frame();
  const ui::WidgetRecord* copy = s.h.find_label("Copy Image");
  ASSERT_NE(copy, nullptr);
  // The item stays visible but disabled, because the fixture's can_copy_image answers false.
  EXPECT_FALSE(copy->enabled);
  EXPECT_NE(s.h.find_label("Show in Files"), nullptr);
}

TEST(ShareSheet, CopyTextAndClosing) {
  Sheet s;
  s.frame();
  s.click("Copy Text");
  Outcome o = s.frame();
  EXPECT_EQ(o.text, "Copied");
  EXPECT_TRUE(s.clipboard.starts_with("John 3:16\u201318 (KJV)\n"));
  // Without a translation there is nothing to copy.
  s.frame(nullptr);
  s.click("Copy Text");
  o = s.frame(nullptr);
  EXPECT_EQ(o.text, "Nothing to copy");
  s.h.press_key(ui::Key::Escape);
  EXPECT_EQ(s.frame().kind, Outcome::Kind::Close);
  // A second sheet, since the first has already reported that it closes; the click lands in the
  // window's bottom left corner, outside the sheet.
  Sheet b;
  b.frame();
  b.h.click({4, 790});
  EXPECT_EQ(b.frame().kind, Outcome::Kind::Close);
}

TEST(ShareSheet, OptionsChangeInPlace) {
  Sheet s;
  s.frame();
  s.click("Wide");
  s.frame();
  EXPECT_EQ(s.options.shape, app::CardShape::Wide);
  // The sheet writes the choice into the caller's options, and the card drawn follows it: 328
  // points wide instead of the 300 of Portrait.
  EXPECT_FLOAT_EQ(s.sheet.card.width(), 328);
  s.click("Night");
  s.frame();
  EXPECT_EQ(s.options.style, app::CardStyle::Night);
  s.click("Markdown");
  s.frame();
  EXPECT_EQ(s.options.copy, app::CopyFormat::Markdown);
}

TEST(ShareSheet, EveryControlReachableInTheSmallestWindow) {
  Sheet s;
  test::UiHarness small(test::UiOptions{{620, 420}, false, 0, 1});
  // The services stay empty, as this test only scrolls and sets off no screenshot, copy or save.
  Services services;
  auto frame = [&] {
    return small.frame([&](test::UiFrame& f) { return s.sheet.show(f.ui, f.palette, s.l.kjv.get(), s.options, services); });
  };
  frame();
  // The wheel goes to what lies under the pointer, so it must be over the sheet first. Twenty
  // turns both ways are meant to reach the end of the scrolling.
  small.move({300, 200});
  for (int i = 0; i < 20; ++i) {
    small.wheel({-5, -5});
    frame();
  }
  const ui::WidgetRecord* share = small.find_label("Share\u2026");
  ASSERT_NE(share, nullptr);
  EXPECT_TRUE((ui::Rect{{0, 0}, {620, 420}}).contains(share->rect.max)) << share->rect.max.x << "," << share->rect.max.y;
}

// In windows narrower than the sheet's two columns the card comes above
// the options: every switch is reached with the vertical wheel alone and
// clicked, while the footer's buttons stay in view.
TEST(ShareSheet, NarrowWindowsReachEverySwitchWithTheVerticalWheel) {
  for (const float width : {620.0f, 700.0f, 775.0f}) {
    // A new sheet for each width, so that neither scrolling nor a flipped switch carries over from
    // the one before.
    Sheet s;
    test::UiHarness narrow(test::UiOptions{{width, 420}, false, 0, 1});
    Services services;
    auto frame = [&] {
      return narrow.frame(
          [&](test::UiFrame& f) { return s.sheet.show(f.ui, f.palette, s.l.kjv.get(), s.options, services); });
    };
    frame();
    const ui::Rect window{{0, 0}, {width, 420}};
    narrow.move({width / 2, 200});
    for (int i = 0; i < 30; ++i) {
      // No sideways movement at all: a switch that needed it would remain outside the window and
      // fail the checks below.
      narrow.wheel({0, -3});
      frame();
    }
    const ui::WidgetRecord* share = narrow.find_label("Share\u2026");
    ASSERT_NE(share, nullptr) << width;
    EXPECT_TRUE(window.contains(share->rect.min) && window.contains(share->rect.max)) << width;
    const std::vector<const ui::WidgetRecord*> switches = narrow.all(ui::Role::Toggle);
    ASSERT_EQ(switches.size(), 3u) << width;
    for (const ui::WidgetRecord* w : switches) {
      EXPECT_TRUE(window.contains(w->rect.min) && window.contains(w->rect.max))
          << width << ": a switch at " << w->rect.min.x << "," << w->rect.min.y;
      // Being inside the window is not enough, since the footer stays in view and could cover a
      // switch.
      EXPECT_LT(w->rect.max.y, share->rect.min.y) << width << ": a switch under the footer";
    }
    // Compared before and after the click, so the test does not depend on the default. The click
    // also proves that nothing lies over the last switch.
    const bool red = s.options.red_letters;
    narrow.click(switches.back()->rect.center());
    frame();
    EXPECT_NE(s.options.red_letters, red) << width << ": the last switch did not take the click";
  }
}

}  // namespace
}  // namespace tolvane::share_sheet
