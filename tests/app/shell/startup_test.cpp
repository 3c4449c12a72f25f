/*
 * Checks what happens to a study database between opening it and having usable settings, plus the
 * text layout of one timing line. The migration cases call the step directly on an open store,
 * while the later ones seed a database on disk, close it and run the whole of initialize on the
 * same folder. Either way the result is read back through the store or the returned settings.
 */
#include "app/shell/startup.h"

#include <gtest/gtest.h>

#include "tests/core/study/study_support.h"

namespace tolvane::app {
namespace {

TEST(Startup, TraceLineFormat) {
  EXPECT_EQ(trace_line(std::chrono::microseconds(12'345), "init joined"), "   12.35 ms  init joined\n");
  // A tiny negative time has to print as plain 0.00, with no minus sign, in the same
  // eight-character column.
  EXPECT_EQ(trace_line(std::chrono::nanoseconds(-5), "x"), "    0.00 ms  x\n");
}

TEST(Startup, OldAppearanceKeysMoveIntoTheSyncedPreferences) {
  struct Case {
    const char* stored;
    records::Scheme scheme;
    records::Theme theme;
    const char* left;  // the document afterwards
  };
  // Sepia decides both scheme and theme, so its Plum accent is dropped; with Dark the accent picks
  // the theme, and without one it is Tolvane. A true theme_system outranks the stored Dark.
  const Case cases[] = {
      {R"({"theme":"Sepia","accent":"Plum"})", records::Scheme::Light, records::Theme::Paper, "{}"},
      {R"({"theme":"Dark","theme_system":true,"a":1})", records::Scheme::System, records::Theme::Tolvane, R"({"a":1})"},
      {R"({"theme":"Dark","accent":"Forest"})", records::Scheme::Dark, records::Theme::Forest, "{}"},
      // Each removal moves the last member into the removed one's place.
      {R"({"theme":"Light","x":1,"y":2,"z":3})", records::Scheme::Light, records::Theme::Tolvane,
       R"({"z":3,"x":1,"y":2})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    test::TempFolder dir;
    auto store = test::open_store(dir.db());
    ASSERT_TRUE(store.set_setting("app", c.stored));
    ASSERT_TRUE(migrate_old_appearance(store));
    EXPECT_EQ(store.scheme(), c.scheme);
    EXPECT_EQ(store.theme(), c.theme);
    EXPECT_EQ(store.setting("app"), c.left);
  }
  // Without a text "theme" nothing changes.
  test::TempFolder dir;
  auto store = test::open_store(dir.db());
  ASSERT_TRUE(store.set_setting("app", R"({"theme":3})"));
  ASSERT_TRUE(migrate_old_appearance(store));
  EXPECT_EQ(store.setting("app"), R"({"theme":3})");
  // Finding nothing to migrate counts as success and must queue no change for sync.
  EXPECT_EQ(store.pending_changes(), 0u);
}

// Nesting deeper than the parser builds neither crashes the start (the
// writer once recursed through all of it) nor costs the other settings:
// past the parser's depth the value is written back as null.
TEST(Startup, ADeepValueBesideTheOldKeysIsMigratedBounded) {
  const std::string deep = std::string(50'000, '[') + std::string(50'000, ']');
  test::TempFolder dir;
  {
    // The inner scope closes this store before initialize opens the same file.
    auto store = test::open_store(dir.db());
    ASSERT_TRUE(store.set_setting(
        "app", R"({"theme":"Dark","later":)" + deep + R"(,"onboarded":true,"translation":"web"})"));
  }
  auto init = initialize(dir.path(), library::no_change());
  ASSERT_TRUE(init) << init.error().full();
  EXPECT_EQ(init->store.scheme(), records::Scheme::Dark);
  EXPECT_EQ(init->settings.translation, "web");
  EXPECT_TRUE(init->settings.onboarded);
  // The enclosing object is one level and these 127 arrays bring it to 128; the next array in
  // becomes null.
  const std::string kept = std::string(127, '[') + "null" + std::string(127, ']');
  // Removing "theme" moves "translation", the last member, to the front.
  EXPECT_EQ(init->store.setting("app"), R"({"translation":"web","later":)" + kept + R"(,"onboarded":true})");
}

TEST(Startup, UnknownTranslationFallsBackToKjv) {
  test::TempFolder dir;
  {
    auto store = test::open_store(dir.db());
    ASSERT_TRUE(store.set_setting("app", R"({"translation":"nope"})"));
  }
  auto init = initialize(dir.path(), library::no_change());
  ASSERT_TRUE(init) << init.error().full();
  EXPECT_EQ(init->settings.translation, "kjv");
  EXPECT_GE(init->init_time.count(), 0);
}

TEST(Startup, NewerDatabaseEndsTheStart) {
  test::TempFolder dir;
  {
    auto db = study::Connection::open_file(dir.db());
    ASSERT_TRUE(db);
    // Only the version number is set; no tables are needed for the refusal.
    ASSERT_TRUE(db->exec("PRAGMA user_version = 9"));
  }
  auto init = initialize(dir.path(), library::no_change());
  ASSERT_FALSE(init);
  EXPECT_EQ(init.error().full(), "study.sqlite was written by a newer Tolvane (schema 9)");
}

}  // namespace
}  // namespace tolvane::app
