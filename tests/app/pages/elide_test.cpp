#include "app/pages/elide.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "tests/support/ui_harness.h"

namespace tolvane::pages {
namespace {

const text::FontId FONT{"ui-medium", 13};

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

TEST(Elide, TheMiddleOfARangeGoesAndTheRestStays) {
  test::UiHarness h;
  h.frame([&](test::UiFrame& f) {
    const auto width = [&](const std::string& s) { return f.painter.fonts().layout_no_wrap(s, FONT, text::PLACEHOLDER)->width(); };
    const std::string head = "Saved: ";
    const std::string folder = "/home/someone/.local/share/tolvane/with/many/nested/folders/and/more/of/them/backups";
    const std::string name = "/tolvane-backup-2026-12-27T11-30-00Z.json";
    const std::string text = head + folder + name;

    EXPECT_EQ(elide_middle(f.painter, text, FONT, width(text), head.size(), head.size() + folder.size()), text);

    const float limit = width(text) * 0.6f;
    const std::string cut = elide_middle(f.painter, text, FONT, limit, head.size(), head.size() + folder.size());
    EXPECT_LE(width(cut), limit);
    EXPECT_TRUE(cut.starts_with(head + "/home")) << cut;
    EXPECT_TRUE(cut.ends_with("ups" + name)) << cut;
    const std::size_t dots = cut.find("\u2026");
    ASSERT_NE(dots, std::string::npos) << cut;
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
