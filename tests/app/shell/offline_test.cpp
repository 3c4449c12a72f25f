/*
 * Tests the notice shown in place of a chapter an online translation could not load, in two
 * halves. The drawing half runs show() in a UI harness through the Notice fixture, whose fake
 * services record calls, and reads back widget labels, rectangles and emitted actions. The other
 * half calls keep(), which takes the previous state, the reader's situation and the chapter's
 * answer, then updates or clears the state and returns the status to show. Offline is the state
 * both share: it is carried from frame to frame, and a new failure written by keep() makes show()
 * ask for the cached chapters again.
 */
#include "app/shell/offline.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/ui/widgets/segmented.h"
#include "tests/core/study/study_support.h"
#include "tests/support/ui_harness.h"

namespace tolvane::offline {
namespace {

using actions::Action;
using library::ChapterState;

// Book ids count from zero: 0 is Genesis, so John, the 43rd book, is 42.
const books::BookId JOHN{42};
// The result of make is dereferenced unchecked, so pass only chapters the book has.
books::ChapterIdx chapter(books::BookId book, std::uint8_t c) { return *books::ChapterIdx::make(book, c); }
const books::ChapterIdx JOHN_3 = chapter(JOHN, 3);

// Builds just the parts of an entry these tests need. The online source holds a null provider, so
// whatever concerns the provider has to come from the fake services.
library::SharedEntry entry(std::string id, std::string abbrev, bool online) {
  auto e = std::make_shared<library::Entry>();
  e->meta.id = std::move(id);
  e->meta.abbrev = std::move(abbrev);
  if (online) e->source.value = library::EntrySource::Online{nullptr};
  return e;
}

// A library as the notice sees it, online services that count their calls,
// and a notice over an 800 × 700 area.
struct Notice {
  test::UiHarness h{{.size = {1000, 800}}};
  ui::Rect area{{100, 60}, {900, 760}};
  std::vector<library::SharedEntry> entries{entry("esv", "ESV", true), entry("web", "WEB", false),
                                            entry("kjv", "KJV", false)};
  // What the fake cache answers. It is read at the time of the call, so a test may fill it after
  // construction but must do so before the first frame that asks.
  std::vector<books::ChapterIdx> cache;
  int queries = 0;
  std::vector<std::pair<std::string, books::ChapterIdx>> retries;
  Services services;
  // By default the failure is a network error on an online translation that is present in
  // `entries`, and it has not been dismissed.
  Offline state{"esv", "network error: timed out", JOHN_3, false, {}};
  Status status = Status::Failed;
  // Gathers over all frames and is not cleared, so a comparison with a one-element vector also
  // proves that nothing else was emitted.
  std::vector<Action> actions;

  // The lambdas capture `this`, so a Notice must stay where it was built: a copy or a moved one
  // would still count into the old object.
  Notice() {
    services.provider_text = [](const library::Entry& e) { return "api." + e.meta.id + ".example"; };
    services.cached_chapters = [this](const library::Entry&) {
      ++queries;
      return cache;
    };
    services.retry = [this](const library::Entry& e, books::ChapterIdx c) { retries.emplace_back(e.meta.id, c); };
  }
  // State is passed as the same object each time, so what one frame leaves in it is there for the
  // next.
  void frame() {
    h.frame([&](test::UiFrame& f) { show(f.ui, area, f.palette, entries, services, state, status, actions); });
  }
  // A frame runs with the pointer in place before the click, and another after it, so the effects
  // are recorded by the time this returns.
  void click(ui::Vec2 at) {
    h.move(at);
    frame();
    h.click(at);
    frame();
  }
  // A widget that is not there gives an empty string, so comparing with a non-empty text also
  // checks that it was drawn.
  std::string label(std::string_view salt) const {
    const ui::WidgetRecord* w = h.find(ui::Id("offline").with(salt));
    return w != nullptr ? w->label : "";
  }
  std::vector<const ui::WidgetRecord*> buttons() const { return h.all(ui::Role::Button); }
  std::vector<const ui::WidgetRecord*> pills() const { return h.all(ui::Role::Tab); }
};

// An error starting with "network error" gets the wording about the connection and a toast naming
// the host. Any other error is quoted in the body: "fetching john 3: the service is down." loses
// its prefix and final stop, gets a capital and one stop again, and becomes "The service is down."
TEST(OfflineNotice, TitleBodyAndToastFollowTheFailure) {
  const struct {
    std::string translation, error;
    std::string title, body, toast;
  } cases[] = {
      {"esv", "network error: timed out", "ESV can\u2019t load John 3 right now",
       "Chapters from api.esv.example need a connection. Your highlights and notes on this chapter are safe and "
       "will reappear.",
       "Couldn\u2019t reach api.esv.example"},
      {"esv", "fetching john 3: the service is down.", "ESV can\u2019t load John 3 right now",
       "The service is down. Your highlights and notes on this chapter are safe.", "Couldn\u2019t load John 3"},
      // Only the first ": " goes; full upper-casing; every final stop goes.
      {"esv", "api: \u00dfervice: refused...", "ESV can\u2019t load John 3 right now",
       "SService: refused. Your highlights and notes on this chapter are safe.", "Couldn\u2019t load John 3"},
      {"esv", "quota exceeded", "ESV can\u2019t load John 3 right now",
       "Quota exceeded. Your highlights and notes on this chapter are safe.", "Couldn\u2019t load John 3"},
      // Not an online entry (or none at all): the id names it, the server provides it.
      {"nlt", "network error", "nlt can\u2019t load John 3 right now",
       "Chapters from the server need a connection. Your highlights and notes on this chapter are safe and will "
       "reappear.",
       "Couldn\u2019t reach the server"},
  };
  for (const auto& c : cases) {
    Notice n;
    n.state.translation = c.translation;
    n.state.error = c.error;
    n.frame();
    EXPECT_EQ(n.label("empty-heading"), c.title) << c.error;
    EXPECT_EQ(n.label("empty-body"), c.body) << c.error;
    EXPECT_EQ(n.state.toast(n.entries, n.services), c.toast) << c.error;
  }
}

TEST(OfflineNotice, OffersTheKjvFirstThenAnyLocalTranslation) {
  const struct {
    std::vector<library::SharedEntry> entries;
    // nullopt: no local translation exists, so Retry stands alone.
    std::optional<std::string> offer;
    std::string id;
  } cases[] = {
      {{entry("esv", "ESV", true), entry("web", "WEB", false), entry("kjv", "KJV", false)}, "Read in KJV instead",
       "kjv"},
      {{entry("kjv", "KJV", false), entry("esv", "ESV", true), entry("bsb", "BSB", false)}, "Read in KJV instead",
       "kjv"},
      // An online entry with the KJV's id is no alternative.
      {{entry("kjv", "KJV", true), entry("esv", "ESV", true), entry("web", "WEB", false)}, "Read in WEB instead",
       "web"},
      {{entry("esv", "ESV", true), entry("nlt", "NLT", true)}, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    Notice n;
    n.entries = c.entries;
    n.frame();
    const auto buttons = n.buttons();
    ASSERT_EQ(buttons.size(), c.offer ? 2u : 1u);
    EXPECT_EQ(buttons[0]->label, "Retry");
    // Without an offer there is no second button, and reading buttons[1] would run past the end.
    if (!c.offer) continue;
    EXPECT_EQ(buttons[1]->label, *c.offer);
    n.click(buttons[1]->rect.center());
    EXPECT_EQ(n.actions, std::vector<Action>{Action::SetTranslation{c.id}});
    // Switching translation must not also ask the failed service again.
    EXPECT_TRUE(n.retries.empty());
  }
}

TEST(OfflineNotice, RetryAsksTheOnlineTranslationUnlessAlreadyRetrying) {
  Notice n;
  n.frame();
  const ui::WidgetRecord* retry = n.h.find(ui::Role::Button, "Retry");
  ASSERT_TRUE(retry && retry->enabled);
  n.click(retry->rect.center());
  ASSERT_EQ(n.retries.size(), 1u);
  EXPECT_EQ(n.retries[0].first, "esv");
  EXPECT_EQ(n.retries[0].second, JOHN_3);
  EXPECT_TRUE(n.actions.empty());

  // While a retry runs, the button changes its label and is disabled; the click below lands on it
  // and must leave the count at 1.
  n.status = Status::Retrying;
  n.frame();
  EXPECT_EQ(n.h.find(ui::Role::Button, "Retry"), nullptr);
  const ui::WidgetRecord* busy = n.h.find(ui::Role::Button, "Retrying\u2026");
  ASSERT_TRUE(busy);
  EXPECT_FALSE(busy->enabled);
  n.click(busy->rect.center());
  EXPECT_EQ(n.retries.size(), 1u);

  // The toast's Retry does the same; for a translation that is not online
  // there is nobody to ask.
  n.state.retry(n.entries, n.services);
  // The status is still Retrying here, but retry() is not given it, so the call goes through: only
  // the disabled button holds back a second request.
  EXPECT_EQ(n.retries.size(), 2u);
  n.state.translation = "web";
  n.state.retry(n.entries, n.services);
  EXPECT_EQ(n.retries.size(), 2u);
}

TEST(OfflineNotice, PillsKeepTheCacheOrderAndEndAtTheFirstThatDoesNotFit) {
  Notice n;
  // The sharp s shows that the card's heading is upper-cased in full: one letter becomes two,
  // giving STRASSE.
  n.entries[0] = entry("esv", "Stra\u00dfe", true);
  const books::ChapterIdx a = JOHN_3, b = chapter(books::BookId{0}, 1), wide = chapter(books::BookId{21}, 8),
                          narrow = chapter(books::BookId{28}, 1);  // Joel 1
  n.cache = {a, b, wide, narrow};
  // Measures with the harness's own fonts, so the widths computed here can match those drawn.
  ui::Painter measure(n.h.fonts(), 1);
  auto width = [&](books::ChapterIdx c) { return widgets::pill_tab_width(measure, c.display(), std::nullopt, false, false); };
  // Without this the test would prove nothing: the fourth pill has to fit in the space that is one
  // point short for the third, so that only stopping at the third explains its absence.
  ASSERT_LT(width(narrow), width(wide) - 1);
  // The card is exactly one point too narrow for the third pill, though the
  // fourth would fit where the third does not.
  const float inner = width(a) + 4 + width(b) + 4 + width(wide) - 1;
  // The area is the pills' room plus 32 for the card's padding and 80 that stays free outside the
  // card.
  n.area.max.x = n.area.min.x + inner + 32 + 80;
  ASSERT_LE(inner + 32, 520);
  n.frame();

  const ui::WidgetRecord* card = n.h.find(ui::Id("offline-card"));
  ASSERT_TRUE(card);
  EXPECT_EQ(card->label, "AVAILABLE OFFLINE IN STRASSE");
  EXPECT_FLOAT_EQ(card->rect.width(), inner + 32);
  EXPECT_FLOAT_EQ(card->rect.height(), 84);
  const auto pills = n.pills();
  // Two, not three: the row stops at the first pill that is too wide and does not skip ahead to
  // Joel 1.
  ASSERT_EQ(pills.size(), 2u);
  EXPECT_EQ(pills[0]->label, "John 3");
  EXPECT_EQ(pills[1]->label, "Genesis 1");
  EXPECT_EQ(pills[0]->id, ui::Id("offline-pill", a.value));
  EXPECT_FALSE(pills[0]->selected);
  EXPECT_FLOAT_EQ(pills[0]->rect.min.y, card->rect.min.y + 40);
  EXPECT_FLOAT_EQ(pills[0]->rect.height(), 28);
  EXPECT_FLOAT_EQ(pills[1]->rect.min.x - pills[0]->rect.max.x, 4);
  // The pills drawn are centred as a group by their outer edges; the room left by the refused pill
  // is shared between both sides.
  EXPECT_NEAR((pills[0]->rect.min.x + pills[1]->rect.max.x) / 2, n.area.center().x, 0.01f);

  n.click(pills[1]->rect.center());
  const Action go = Action::GoToChapter{b, std::nullopt, false};
  EXPECT_EQ(n.actions, std::vector<Action>{go});
}

// The low areas are there for the lower bound: the block stays at least 24 below the area's top,
// which takes over once the free height is under about 53, since 0.45 × 53.3 is 24.
TEST(OfflineNotice, BlockSitsAtFortyFivePercentOfTheFreeHeight) {
  const struct {
    float height;
    bool pills;
  } cases[] = {{700, false}, {700, true}, {200, false}, {300, true}};
  for (const auto& c : cases) {
    Notice n;
    n.area.max.y = n.area.min.y + c.height;
    if (c.pills) n.cache = {JOHN_3};
    n.frame();
    // The block runs from the icon's circle to 16 below the buttons' centre.
    const theme::Colour accent = n.h.palette().accent;
    // All four channels are scaled, alpha too, so this is the accent at 12% with its colour
    // premultiplied: 255 becomes 31. The circle is then found by that painted colour.
    auto tint = [](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(v * 0.12)); };
    const auto circle = n.h.painted_bounds({tint(accent.r), tint(accent.g), tint(accent.b), tint(accent.a)});
    ASSERT_TRUE(circle);
    const float top = circle->min.y;
    const float block = n.buttons()[0]->rect.center().y + 16 - top;
    // The 108 is the card's height of 84 plus the gap of 24 above it. With a block 200 high in an
    // area of 700, the free height is 392 with the card, and the block starts 176.4 down.
    const float free = c.height - block - (c.pills ? 108 : 0);
    EXPECT_NEAR(top - n.area.min.y, std::max(24.0f, 0.45f * std::max(0.0f, free)), 0.6f) << c.height;
    const ui::WidgetRecord* card = n.h.find(ui::Id("offline-card"));
    ASSERT_EQ(card != nullptr, c.pills);
    if (card) {
      EXPECT_NEAR(card->rect.min.y, top + block + 24, 0.6f);
    }
  }
}

TEST(OfflineNotice, CacheIsAskedOncePerTranslationAndFailure) {
  Notice n;
  n.cache = {JOHN_3};
  for (int i = 0; i < 5; ++i) n.frame();
  // Five frames, one query: the answer is held between frames, not fetched while drawing each one.
  EXPECT_EQ(n.queries, 1);
  EXPECT_EQ(n.pills().size(), 1u);

  n.status = Status::Retrying;
  n.frame();
  EXPECT_EQ(n.queries, 1);

  // Another failure text for the same chapter is another failure.
  std::optional<Offline> kept = n.state;
  const Situation s{1, false, true, "esv", JOHN_3};
  // The new error text reaches the state through keep(), as it does for a real failure. The two
  // frames after it must add one query between them, not two.
  keep(kept, s, {ChapterState::Failed{"network error: refused"}});
  n.state = *kept;
  n.status = Status::Failed;
  n.frame();
  n.frame();
  EXPECT_EQ(n.queries, 2);

  // A translation that is not online has no cache to ask.
  n.state = Offline{"web", "broken", JOHN_3, false, {}};
  for (int i = 0; i < 3; ++i) n.frame();
  EXPECT_EQ(n.queries, 2);
  // The fake cache still holds John 3, so the card is missing because the translation is local,
  // not because there is nothing to list.
  EXPECT_EQ(n.h.find(ui::Id("offline-card")), nullptr);
}

TEST(OfflineNotice, StateFollowsTheChapterAnswer) {
  // Starts out dismissed, so the cases can tell a dismissal that is kept from one that is reset:
  // it survives another failure of the same chapter, but a failure of John 4 starts undismissed.
  const Offline dismissed{"esv", "network error: a", JOHN_3, true, {}};
  const Situation one{1, false, true, "esv", JOHN_3};
  // Each variant differs from `one` in a single field, so a dropped notice can be put down to that
  // field.
  Situation two = one, focus = one, local = one, other_chapter = one;
  two.columns = 2;
  focus.focus_mode = true;
  local.online = false;
  other_chapter.chapter = chapter(JOHN, 4);
  const ChapterState failed{ChapterState::Failed{"network error: b"}};
  // Loading counts as a retry only if a failure of the same chapter is already held; otherwise it
  // clears the state and gives no status.
  const ChapterState loading{ChapterState::Loading{}};

  const struct {
    const char* what;
    std::optional<Offline> before;
    Situation situation;
    ChapterState answer;
    std::optional<Offline> after;
    std::optional<Status> status;
  } cases[] = {
      {"first failure", std::nullopt, one, failed, Offline{"esv", "network error: b", JOHN_3, false, {}},
       Status::Failed},
      {"same chapter fails again", dismissed, one, failed, Offline{"esv", "network error: b", JOHN_3, true, {}},
       Status::Failed},
      {"retrying", dismissed, one, loading, dismissed, Status::Retrying},
      {"another chapter fails", dismissed, other_chapter, failed,
       Offline{"esv", "network error: b", chapter(JOHN, 4), false, {}}, Status::Failed},
      {"another chapter loads", dismissed, other_chapter, loading, std::nullopt, std::nullopt},
      {"loading without a failure", std::nullopt, one, loading, std::nullopt, std::nullopt},
      {"loaded", dismissed, one, {ChapterState::Ready{}}, std::nullopt, std::nullopt},
      {"needs a key", dismissed, one, {ChapterState::NeedsKey{}}, std::nullopt, std::nullopt},
      {"missing", dismissed, one, {ChapterState::Missing{}}, std::nullopt, std::nullopt},
      {"two columns", dismissed, two, failed, std::nullopt, std::nullopt},
      {"focus mode", dismissed, focus, failed, std::nullopt, std::nullopt},
      {"not online", dismissed, local, failed, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<Offline> state = c.before;
    EXPECT_EQ(keep(state, c.situation, c.answer), c.status) << c.what;
    ASSERT_EQ(state.has_value(), c.after.has_value()) << c.what;
    // Both are empty here, as the assertion above has shown, so there are no fields to compare.
    if (!state) continue;
    EXPECT_EQ(state->translation, c.after->translation) << c.what;
    EXPECT_EQ(state->error, c.after->error) << c.what;
    EXPECT_EQ(state->chapter, c.after->chapter) << c.what;
    EXPECT_EQ(state->dismissed, c.after->dismissed) << c.what;
  }
}

TEST(OfflineNotice, ALibraryWithoutOnlineEntriesNeverKeepsANotice) {
  test::TempFolder dir;
  const library::Library lib = library::Library::open(dir.path(), library::no_change());
  std::optional<Offline> state = Offline{"kjv", "network error", JOHN_3, false, {}};
  const std::vector<std::string> columns{"kjv"};
  // This overload takes the library and the columns instead of a ready Situation. There is one
  // column, no focus mode and the same chapter, so the missing online entry is what clears the
  // state.
  EXPECT_EQ(keep(state, lib, columns, false, JOHN_3), std::nullopt);
  EXPECT_FALSE(state);
  // Its toast names the server, since no provider stands behind the id.
  EXPECT_EQ((Offline{"kjv", "network error", JOHN_3, false, {}}).toast(lib), "Couldn\u2019t reach the server");
}

}  // namespace
}  // namespace tolvane::offline
