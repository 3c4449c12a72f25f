// The real window double-clicked where one click arms or does a step that
// a second would repeat or undo: the confirmation drawn where its button
// was takes only a press of its own, a row that moves up under the pointer
// is not removed too, and a note opened (or closed) from its margin mark
// stays open (or closed). Each case ends with the deliberate press that
// does what the double-click must not.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/ui/fresh_press.h"
#include "core/scripture/builder.h"
#include "core/scripture/format.h"
#include "core/study/store.h"
#include "tests/support/fake_http.h"
#include "tests/support/fake_sync.h"
#include "tests/support/program_window.h"
#include "tests/support/wait.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using test::Control;
using test::ProgramWindow;

const books::VerseRef JOHN_3_16{books::BookId(42), 3, 16}, JOHN_3_17{books::BookId(42), 3, 17};

// An imported translation of one verse in the home's translations folder.
void install(const fs::path& home, const std::string& id, const std::string& name) {
  model::TranslationMeta meta;
  meta.id = id;
  meta.abbrev = id;
  meta.name = name;
  model::TranslationBuilder b(meta);
  b.begin_book(books::BookId(42));
  b.begin_chapter(3);
  b.begin_verse(16, 16);
  b.text("For God so loved the world.");
  auto bytes = format::encode(std::move(b).finish(), 3);
  ASSERT_TRUE(bytes.has_value());
  fs::create_directories(home / "translations");
  std::ofstream(home / "translations" / (id + ".bbl"), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
}

// What the study database holds now, read on a connection of its own.
bool highlighted(const fs::path& home) {
  auto store = study::StudyStore::open(home / "study.sqlite");
  EXPECT_TRUE(store) << store.error().full();
  return store && store->highlight(JOHN_3_16).has_value();
}

// The reader opens at John 3:15, so the marks of 16 and 17 are in view.
void at_verse_15(app::Settings& s) { s.verse = 15; }

int count(const std::vector<Control>& controls, std::string_view label) {
  int n = 0;
  for (const Control& c : controls) n += c.label == label;
  return n;
}

std::string shows(const ProgramWindow& p) {
  std::string all;
  for (const Control& c : p.controls()) all += fmt::format(" [{} {}]", c.role, c.label);
  return all;
}

bool at_rest(ProgramWindow& p) {
  return test_support::wait_until([&] { return p.rest().first; }, std::chrono::milliseconds(10'000));
}

void open_settings(ProgramWindow& p, const char* page) {
  p.press(XK_comma, ControlMask);
  ASSERT_TRUE(p.wait_control("Appearance", std::chrono::seconds(10))) << "no settings";
  at_rest(p);
  const auto tab = p.wait_control(page, std::chrono::seconds(5));
  ASSERT_TRUE(tab) << "no page " << page;
  p.click(*tab);
  at_rest(p);
}

struct Case {
  const char* name;
  bool signed_in;  // a fixed token and the fake account service
  std::function<void(const fs::path& home, study::StudyStore&)> seed;
  std::function<void(ProgramWindow&)> reach;
  const char* target;  // what is double-clicked (the first of that label)
  // After the double-click, once the window is at rest: nothing happened
  // that the second click must not do.
  std::function<void(ProgramWindow&, const fs::path&, const test_support::FakeHttp&)> after_double;
  const char* deliberate;  // what the person then clicks on purpose
  std::function<void(ProgramWindow&, const fs::path&, const test_support::FakeHttp&)> after_deliberate;
};

std::size_t deletes(const test_support::FakeHttp& api) {
  std::size_t n = 0;
  for (const auto& r : api.requests()) n += r.method == "DELETE" && r.path == "/v1/account";
  return n;
}

const Case CASES[] = {
    {"erase", false, [](const fs::path&, study::StudyStore& s) {
       EXPECT_TRUE(s.set_highlight(JOHN_3_16, records::HighlightColor::Blue));
     },
     [](ProgramWindow& p) { open_settings(p, "Data"); }, "Erase\u2026",
     [](ProgramWindow& p, const fs::path& home, const test_support::FakeHttp&) {
       EXPECT_EQ(count(p.controls(), "Erase Everything"), 1) << "the question went";
       EXPECT_TRUE(highlighted(home)) << "the second click erased the study data";
     },
     "Erase Everything",
     [](ProgramWindow& p, const fs::path& home, const test_support::FakeHttp&) {
       EXPECT_TRUE(test_support::wait_until([&] { return !highlighted(home); }, std::chrono::milliseconds(10'000)));
       EXPECT_TRUE(p.wait_control("Erase\u2026", std::chrono::seconds(5)));
     }},
    {"delete account", true, {}, [](ProgramWindow& p) { open_settings(p, "Account"); }, "Delete\u2026",
     [](ProgramWindow& p, const fs::path&, const test_support::FakeHttp& api) {
       EXPECT_EQ(count(p.controls(), "Delete Account"), 1) << "the question went";
       EXPECT_EQ(deletes(api), 0u) << "the second click deleted the account";
     },
     "Delete Account",
     [](ProgramWindow&, const fs::path&, const test_support::FakeHttp& api) {
       EXPECT_TRUE(test_support::wait_until([&] { return deletes(api) > 0; }, std::chrono::milliseconds(10'000)));
       EXPECT_EQ(deletes(api), 1u);
     }},
    // The highlight waits in the outbox; without a sync engine it stays there.
    {"sign out", true, [](const fs::path&, study::StudyStore& s) {
       EXPECT_TRUE(s.set_highlight(JOHN_3_16, records::HighlightColor::Blue));
     },
     [](ProgramWindow& p) { open_settings(p, "Account"); }, "Sign Out",
     [](ProgramWindow& p, const fs::path& home, const test_support::FakeHttp&) {
       EXPECT_EQ(count(p.controls(), "Sign Out Anyway"), 1) << "the question went";
       EXPECT_TRUE(highlighted(home)) << "the second click dropped the unsent changes";
     },
     "Sign Out Anyway",
     [](ProgramWindow&, const fs::path& home, const test_support::FakeHttp&) {
       EXPECT_TRUE(test_support::wait_until([&] { return !highlighted(home); }, std::chrono::milliseconds(10'000)))
           << "signing out anyway kept the library";
     }},
    {"remove", false, [](const fs::path& home, study::StudyStore&) {
       install(home, "first", "The First Imported");
       install(home, "second", "The Second Imported");
     },
     [](ProgramWindow& p) { open_settings(p, "Translations"); }, "Remove",
     [](ProgramWindow& p, const fs::path& home, const test_support::FakeHttp&) {
       EXPECT_EQ(count(p.controls(), "Remove"), 1) << "the second click removed the row that moved up too";
       EXPECT_TRUE(fs::exists(home / "translations" / "second.bbl"));
       EXPECT_FALSE(fs::exists(home / "translations" / "first.bbl"));
     },
     "Remove",
     [](ProgramWindow& p, const fs::path& home, const test_support::FakeHttp&) {
       EXPECT_TRUE(test_support::wait_until([&] { return count(p.controls(), "Remove") == 0; },
                                            std::chrono::milliseconds(10'000)));
       EXPECT_FALSE(fs::exists(home / "translations" / "second.bbl"));
     }},
    // The note opened from the mark stays open; a click on the mark after
    // the double-click's time closes it.
    {"bookmark mark", false, [](const fs::path&, study::StudyStore& s) {
       EXPECT_TRUE(s.set_bookmark(JOHN_3_17, std::string()));
     },
     [](ProgramWindow&) {}, "Bookmark 17",
     [](ProgramWindow& p, const fs::path&, const test_support::FakeHttp&) {
       EXPECT_EQ(count(p.controls(), "Done"), 1) << "the note opened and closed at once";
     },
     "Bookmark 17",
     [](ProgramWindow& p, const fs::path&, const test_support::FakeHttp&) {
       EXPECT_TRUE(test_support::wait_until([&] { return count(p.controls(), "Done") == 0; },
                                            std::chrono::milliseconds(10'000)));
     }},
    {"note mark", false, [](const fs::path&, study::StudyStore& s) {
       EXPECT_TRUE(s.set_note(JOHN_3_16, "God so loved the world"));
     },
     [](ProgramWindow&) {}, "Note 16",
     [](ProgramWindow& p, const fs::path&, const test_support::FakeHttp&) {
       EXPECT_EQ(count(p.controls(), "Done"), 1) << "the note opened and closed at once";
     },
     "Note 16",
     [](ProgramWindow& p, const fs::path&, const test_support::FakeHttp&) {
       EXPECT_TRUE(test_support::wait_until([&] { return count(p.controls(), "Done") == 0; },
                                            std::chrono::milliseconds(10'000)));
     }},
};

TEST(DoubleClick, DoesOnlyWhatOneClickDoesWhereASecondWouldDoHarm) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    std::string slug = c.name;
    for (char& ch : slug)
      if (ch == ' ') ch = '-';
    const fs::path home = ProgramWindow::reading_home("double-click-" + slug, *books::ChapterIdx::make(books::BookId(42), 3),
                                                      at_verse_15);
    if (c.seed) {
      auto store = study::StudyStore::open(home / "study.sqlite");
      ASSERT_TRUE(store) << store.error().full();
      c.seed(home, *store);
    }
    test_support::FakeHttp api;
    api.server().Get("/v1/me", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"user":{"id":"user_1","email":"me@example.org"}})", "application/json");
    });
    api.server().Delete("/v1/account", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("{}", "application/json");
    });
    api.start();
    ProgramWindow::Env env{{"TOLVANE_BACKGROUND", "1"}, {"TOLVANE_OFFSCREEN", "1"}};
    if (c.signed_in) {
      env.emplace_back("TOLVANE_API_TOKEN", test_support::test_token("user-1"));
      env.emplace_back("TOLVANE_API_URL", api.base());
    }
    ProgramWindow program(home, env);
    ASSERT_TRUE(program.started());
    program.wait_for(test::Settled{});
    ASSERT_TRUE(program.found());
    program.move_pointer(420, 26);
    c.reach(program);
    auto target = program.wait_control(c.target, std::chrono::seconds(10));
    ASSERT_TRUE(target) << "no \"" << c.target << "\"; the window shows:" << shows(program);
    // The first of its label: a later "Remove" is that of a lower row.
    for (const Control& w : program.controls())
      if (w.label == c.target) {
        target = w;
        break;
      }
    at_rest(program);
    const double gap = program.double_click(*target);
    ASSERT_LT(gap, ui::DOUBLE_CLICK_INTERVAL) << "the clicks came too far apart to be a double-click";
    ASSERT_TRUE(at_rest(program)) << program.rest().second;
    c.after_double(program, home, api);

    test::reads_first();
    if (const auto deliberate = program.wait_control(c.deliberate, std::chrono::seconds(5))) {
      program.click(*deliberate);
      c.after_deliberate(program, home, api);
    } else {
      ADD_FAILURE() << "no \"" << c.deliberate << "\" to click on purpose";
    }
    EXPECT_EQ(program.close(), 0);
    fs::remove_all(home);
  }
}

// With the note open, a double-click on its mark closes it and leaves it
// closed: the mark that has just closed it does not open it again.
TEST(DoubleClick, AMarksDoubleClickClosesItsOpenNoteForGood) {
  const fs::path home = ProgramWindow::reading_home("double-click-close", *books::ChapterIdx::make(books::BookId(42), 3),
                                                    at_verse_15, [](study::StudyStore& s) {
                                                      EXPECT_TRUE(s.set_bookmark(JOHN_3_17, std::string()));
                                                    });
  ProgramWindow program(home, {{"TOLVANE_BACKGROUND", "1"}, {"TOLVANE_OFFSCREEN", "1"}});
  ASSERT_TRUE(program.started());
  program.wait_for(test::Settled{});
  ASSERT_TRUE(program.found());
  const auto mark = program.wait_control("Bookmark 17", std::chrono::seconds(10));
  ASSERT_TRUE(mark) << "no mark; the window shows:" << shows(program);
  program.click(*mark);
  ASSERT_TRUE(program.wait_control("Done", std::chrono::seconds(10))) << "the mark opened no note";
  test::reads_first();
  const double gap = program.double_click(*mark);
  ASSERT_LT(gap, ui::DOUBLE_CLICK_INTERVAL) << "the clicks came too far apart to be a double-click";
  ASSERT_TRUE(at_rest(program)) << program.rest().second;
  EXPECT_EQ(count(program.controls(), "Done"), 0) << "the second click opened the note again";
  EXPECT_EQ(program.close(), 0);
  fs::remove_all(home);
}

}  // namespace
}  // namespace tolvane
