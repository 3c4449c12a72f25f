/*
 * Checks the functions that shorten text to a given width: finding the folders of a path that ends
 * a message, cutting the end of a text, and cutting inside a byte range so that what surrounds it
 * stays. The two cutting functions need a painter, so their tests run inside a harness frame and
 * measure with that painter's fonts. Cuts at the end are compared with a slow search through the
 * possible prefixes, cuts in the middle with properties of the result.
 */
#include "app/pages/elide.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "tests/support/ui_harness.h"

namespace tolvane::pages {
namespace {

const text::FontId FONT{"ui-medium", 13};

// Ranges are byte offsets with the end left out. "Exported to " is 12 bytes and "/home/a" is 7,
// which gives 12 to 19; the last slash and the file name stay outside. A file directly under the
// root has no folders to cut, so it gives nothing, like a text without a path.
TEST(Elide, APathEndingTheTextHasItsFoldersFound) {
  struct Case {
    const char* text;
    std::optional<std::pair<std::size_t, std::size_t>> folders;
  } cases[] = {
      {"Exported to /home/a/notes.json", std::pair<std::size_t, std::size_t>{12, 19}},
      {"Erased. A backup was saved first: /b/tolvane-backup-x.json", std::pair<std::size_t, std::size_t>{34, 36}},
      {"Exported to /notes.json", std::nullopt},
      {"Imported 1 highlights, 2 notes, 3 bookmarks", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(path_folders(c.text), c.folders) << c.text;
}

// The longest prefix that fits with "…" found by trying every one, its
// trailing spaces removed.
std::string longest_fitting(const std::function<float(const std::string&)>& width, const std::string& text,
                            float max_width) {
  if (width(text) <= max_width) return text;
  std::string best;
  // The search does not stop at the first prefix that is too wide, so best ends as the longest
  // fitting one even where width does not grow evenly with length.
  for (std::size_t i = 1; i <= text.size(); ++i) {
    // A byte of the form 10xxxxxx continues a UTF-8 character, so a cut before it would split that
    // character. In "é", stored as C3 A9, the cut between the two bytes is skipped.
    if (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (width(text.substr(0, i) + "\u2026") <= max_width) best = text.substr(0, i);
  }
  while (!best.empty() && best.back() == ' ') best.pop_back();
  // When no prefix fits, best is empty and the ellipsis alone is returned, even if it is itself
  // wider than the limit.
  return best + "\u2026";
}

TEST(Elide, TheEndGoesForTheLongestPrefixThatFits) {
  test::UiHarness h;
  h.frame([&](test::UiFrame& f) {
    const std::string verse =
        "For God so loved the world, that he gave his only begotten Son, that whosoever believeth in him should not "
        "perish, but have everlasting life.";
    // Mixes characters of one, two and three bytes, so a cut at a wrong byte would show as a
    // difference from the search.
    const std::string accented = "Ἐν ἀρχῇ ἦν ὁ λόγος — «Dieu a tant aimé le monde» ünd Straße";
    struct Case {
      text::FontId font;
      const std::string* text;
    } cases[] = {{{"serif", 13}, &verse}, {FONT, &verse}, {{"ui-semibold", 13}, &accented}};
    for (const Case& c : cases) {
      const auto width = [&](const std::string& s) {
        return f.painter.fonts().layout_no_wrap(s, c.font, text::PLACEHOLDER)->width();
      };
      const float whole = width(*c.text);
      // At 1.2 and exactly 1.0 the text must come back whole, since a width equal to the limit
      // still fits. At 0.0 only the ellipsis is left.
      for (const float share : {1.2f, 1.0f, 0.93f, 0.61f, 0.5f, 0.3f, 0.07f, 0.01f, 0.0f}) {
        const float limit = whole * share;
        const std::string expected = longest_fitting(width, *c.text, limit);
        EXPECT_EQ(elide(f.painter, *c.text, c.font, limit), expected) << c.font.family << " at " << limit;
        // The caller's colour changes nothing but the galley it keeps.
        EXPECT_EQ(elide(f.painter, *c.text, c.font, limit, text::Colour{20, 30, 40, 255}), expected);
      }
    }
  });
}

TEST(Elide, TheMiddleOfARangeGoesAndTheRestStays) {
  test::UiHarness h;
  h.frame([&](test::UiFrame& f) {
    const auto width = [&](const std::string& s) { return f.painter.fonts().layout_no_wrap(s, FONT, text::PLACEHOLDER)->width(); };
    const std::string head = "Saved: ";
    const std::string folder = "/home/someone/.local/share/tolvane/with/many/nested/folders/and/more/of/them/backups";
    const std::string name = "/tolvane-backup-2026-12-27T11-30-00Z.json";
    const std::string text = head + folder + name;

    // A limit equal to the full width cuts nothing.
    EXPECT_EQ(elide_middle(f.painter, text, FONT, width(text), head.size(), head.size() + folder.size()), text);

    // At 60 percent some of the folders must go, but enough room is left for both ends of the
    // range to survive.
    const float limit = width(text) * 0.6f;
    const std::string cut = elide_middle(f.painter, text, FONT, limit, head.size(), head.size() + folder.size());
    EXPECT_LE(width(cut), limit);
    EXPECT_TRUE(cut.starts_with(head + "/home")) << cut;
    // "ups" is the end of "backups": the cut falls inside the folder range and leaves its last
    // letters standing before the name.
    EXPECT_TRUE(cut.ends_with("ups" + name)) << cut;
    const std::size_t dots = cut.find("\u2026");
    ASSERT_NE(dots, std::string::npos) << cut;
    // Both are byte offsets, so this places the ellipsis before the start of the file name.
    EXPECT_LT(dots, cut.size() - name.size());
    // Only a little more than needed is taken.
    EXPECT_GT(width(cut), limit - width("mm"));

    // Too narrow even without the folders: they go whole, the name stays.
    EXPECT_EQ(elide_middle(f.painter, text, FONT, 10, head.size(), head.size() + folder.size()),
              head + "\u2026" + name);
  });
}

}  // namespace
}  // namespace tolvane::pages
