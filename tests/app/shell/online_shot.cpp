// Reads a NET Bible entry of online.json in the real window, from a fake
// service the test starts on 127.0.0.1: John 1 comes over the network, then
// from "online-cache.sqlite" after a restart without any request, and with
// the service gone John 2 shows the offline notice with John 1 among the
// chapters kept. The screenshots stay in the build folder (online-read.png,
// online-cached.png, online-offline.png).

#include "tests/support/build_paths.h"
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/ui/png.h"
#include "app/ui/theme.h"
#include "core/study/store.h"
#include "tests/support/fake_http.h"
#include "tests/support/program_window.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

const books::ChapterIdx JOHN_1 = *books::ChapterIdx::make(books::BookId(42), 1);
const books::ChapterIdx JOHN_2 = *books::ChapterIdx::make(books::BookId(42), 2);

std::string john_1() {
  std::string body = "[";
  for (int v = 1; v <= 51; ++v) {
    if (v > 1) body += ',';
    body += fmt::format(
        R"({{"bookname":"John","chapter":"1","verse":"{}","text":"<p class=\"paragraph\">In the beginning was the Word, and the Word was with God, and the Word was fully God."}})",
        v);
  }
  return body + "]";
}

void set_chapter(const fs::path& home, books::ChapterIdx chapter) {
  auto store = study::StudyStore::open(home / "study.sqlite");
  ASSERT_TRUE(store) << store.error().full();
  ASSERT_TRUE(store->set_setting(
      "app", fmt::format(R"({{"translation":"net","chapter":{},"verse":1,"onboarded":true}})", chapter.value)));
}

appearance::Colour over_paper(appearance::Colour fill, appearance::Colour paper) {
  auto mix = [&](std::uint8_t f, std::uint8_t p) { return static_cast<std::uint8_t>(f + p * (255 - fill.a) / 255); };
  return {mix(fill.r, paper.r), mix(fill.g, paper.g), mix(fill.b, paper.b), 255};
}

TEST(OnlineWindow, ReadsFetchesThenTheCacheThenShowsTheOfflineNotice) {
  const fs::path home = fs::temp_directory_path() / ("tolvane-online-" + std::to_string(getpid()));
  fs::remove_all(home);
  fs::create_directories(home);
  std::ofstream(home / "online.json")
      << R"([{"id":"net","name":"New English Translation","provider":{"kind":"net"},"abbrev":"NET"}])";
  set_chapter(home, JOHN_1);

  test_support::FakeHttp fake;
  const std::string reply = john_1();
  fake.server().Get("/api/", [&](const httplib::Request& req, httplib::Response& res) {
    if (req.get_param_value("passage") == "John 1") {
      res.set_content(reply, "application/json");
    } else {
      res.status = 404;
    }
  });
  fake.start();
  // An unattended run: no keyring, no sign-in sheet.
  const test::ProgramWindow::Env env = {{"TOLVANE_NET_URL", fake.base()}, {"TOLVANE_OFFSCREEN", "1"}};
  const theme::Palette& pal = theme::palette(false, 0);
  // A screen of verses, not the first empty frame or "Loading…".
  auto has_text = [&](const test::Shot& s) {
    return s.colours >= 8 && s.count_far(pal.paper.r, pal.paper.g, pal.paper.b, 200) > 15'000;
  };

  {
    test::ProgramWindow program(home, env);
    ASSERT_TRUE(program.started());
    test::Shot shot = program.wait_for(has_text);
    ASSERT_TRUE(program.found()) << "no window titled Tolvane appeared";
    (void)ui::write_png(fs::path(TOLVANE_READER_SHOT_DIR) / "online-read.png", shot.image);
    EXPECT_GE(shot.colours, 8u) << "the window looks blank";
    EXPECT_TRUE(has_text(shot)) << "John 1 was not drawn";
    EXPECT_EQ(program.close(), 0);
  }
  // The reader also asks for the chapters around, so count John 1 alone.
  auto john_1_requests = [&] {
    std::size_t n = 0;
    for (const auto& r : fake.requests()) n += r.param("passage") == "John 1";
    return n;
  };
  const std::size_t fetched = john_1_requests();
  EXPECT_EQ(fetched, 1u);
  EXPECT_TRUE(fs::exists(home / "online-cache.sqlite"));

  {
    test::ProgramWindow program(home, env);
    test::Shot shot = program.wait_for(has_text);
    (void)ui::write_png(fs::path(TOLVANE_READER_SHOT_DIR) / "online-cached.png", shot.image);
    EXPECT_TRUE(has_text(shot)) << "John 1 was not drawn from the cache";
    EXPECT_EQ(program.close(), 0);
  }
  EXPECT_EQ(john_1_requests(), fetched) << "the cached chapter was fetched again";

  fake.stop();
  set_chapter(home, JOHN_2);
  {
    const auto card = over_paper(pal.fill, pal.paper);
    auto notice = [&](const test::Shot& s) { return s.colours >= 8 && s.count_near(card.r, card.g, card.b, 6) > 20'000; };
    test::ProgramWindow program(home, env);
    test::Shot shot = program.wait_for(notice);
    (void)ui::write_png(fs::path(TOLVANE_READER_SHOT_DIR) / "online-offline.png", shot.image);
    EXPECT_TRUE(notice(shot)) << "no card of chapters kept offline";
    EXPECT_EQ(program.close(), 0);
  }
  fs::remove_all(home);
}

// The services queue nothing ahead: showing one chapter sends the one
// request it needs, however long the reader then stays idle (its prefetch
// of the chapters around passes online ones).
TEST(OnlineWindow, ShowingAChapterFetchesItAlone) {
  const fs::path home = fs::temp_directory_path() / ("tolvane-online-nlt-" + std::to_string(getpid()));
  fs::remove_all(home);
  fs::create_directories(home);
  std::ofstream(home / "online.json")
      << R"([{"id":"nlt","name":"New Living Translation","provider":{"kind":"nlt"},"abbrev":"NLT"}])";
  const books::ChapterIdx john_3 = *books::ChapterIdx::make(books::BookId(42), 3);
  {
    auto store = study::StudyStore::open(home / "study.sqlite");
    ASSERT_TRUE(store) << store.error().full();
    ASSERT_TRUE(store->set_setting(
        "app", fmt::format(R"({{"translation":"nlt","chapter":{},"verse":1,"onboarded":true}})", john_3.value)));
  }
  test_support::FakeHttp fake;
  fake.server().Get("/api/passages", [](const httplib::Request& req, httplib::Response& res) {
    // "John.3.1-50": the verses asked for that a chapter of 36 has.
    const std::string ref = req.get_param_value("ref");
    const auto dot = ref.rfind('.');
    const auto dash = ref.find('-', dot);
    const int first = std::stoi(ref.substr(dot + 1, dash - dot - 1));
    const int last = std::min(std::stoi(ref.substr(dash + 1)), 36);
    std::string body;
    for (int v = first; v <= last; ++v)
      body += fmt::format(R"(<verse_export vn="{}">For God so loved the world that he gave his one and only Son.</verse_export>)", v);
    res.set_content(body, "text/html");
  });
  fake.start();
  const test::ProgramWindow::Env env = {{"TOLVANE_NLT_URL", fake.base()}, {"TOLVANE_OFFSCREEN", "1"}};
  {
    const theme::Palette& pal = theme::palette(false, 0);
    auto has_text = [&](const test::Shot& s) {
      return s.colours >= 8 && s.count_far(pal.paper.r, pal.paper.g, pal.paper.b, 200) > 15'000;
    };
    test::ProgramWindow program(home, env);
    ASSERT_TRUE(program.started());
    EXPECT_TRUE(has_text(program.wait_for(has_text))) << "John 3 was not drawn";
    ASSERT_TRUE(program.found()) << "no window titled Tolvane appeared";
    program.wait_for(test::Settled{});
    // Another still moment after a pointer move: the reader stays idle.
    program.move_pointer(200, 300);
    program.wait_for(test::Settled{});
    EXPECT_EQ(program.close(), 0);
  }
  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].param("ref").starts_with("John.3.")) << requests[0].target;
  fs::remove_all(home);
}

}  // namespace
}  // namespace tolvane
