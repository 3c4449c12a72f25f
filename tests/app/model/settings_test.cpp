/*
 * Pins down the behaviour of Settings: its exact JSON text, a reader that recovers value by value,
 * the conversion to and from the synced reading record, the resolving of dark mode, and loading
 * and saving through the study store. The table-driven reading tests share one pattern: start from
 * default Settings, let the case alter what its text should change, then compare whole objects, so
 * an unexpected side effect on another field fails too. DEFAULT_TEXT and changed() are the two
 * fixtures, one for the defaults and one for values away from them. The store tests write rows
 * directly or rename the table through a second connection, because what a save does depends on
 * what the load before it found.
 */
#include "app/model/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/study/store.h"
#include "tests/core/study/study_support.h"

namespace tolvane::app {
namespace {

// The member order here is also the order in which the positional array form is read, so moving a
// field changes more than the look of the text. Whole floats carry ".0", while chapter and verse
// are plain integers. A new stored field has to be added here as well.
constexpr std::string_view DEFAULT_TEXT =
    R"({"translation":"kjv","parallel":["web"],"parallel_on":false,"typo":{"size":20.0,"line_height":1.6,)"
    R"("mode":"Paragraph","red_letters":true,"justify":false,"verse_numbers":true,"headings":true,"measure":32.0},)"
    R"("sidebar_open":false,"sidebar_tab":"Books","chapter":997,"verse":1,"whole_words":false,)"
    R"("toolbar_translation":true,"sidebar_attached":false,"highlight_names":[],"reduce_motion":false,)"
    R"("flash_jumps":true,"continuous_scroll":false,"export_include":[true,true,true,false],"backup_auto":true,)"
    R"("backup_weekly":false,"shortcuts":{},"share":{"style":"Sepia","shape":"Portrait","reference":true,)"
    R"("translation":true,"red_letters":false,"copy":"WithReference"},"ask_translation":"bsb","ask_consent":false,)"
    R"("ask_beta":false,"share_consent":false,"library_consent":null,"home_church":null,"onboarded":false})";

// Every stored field away from its default.
Settings changed() {
  // The values stay inside the ranges the reader enforces, since a value outside them would come
  // back altered and break the round trip. 1188 is the highest chapter index the reader lets
  // through and 255 the highest verse that fits its type.
  Settings s;
  s.translation = "web";
  s.parallel = {"bsb", "kjv", "ylt"};
  s.parallel_on = true;
  // Aggregate initialisation in declaration order. The focus member is not given and keeps its
  // initial value, because the JSON text does not carry it and a round trip could not restore it.
  s.typo = {18.5f, 1.75f, ReadingMode::VersePerLine, false, true, false, false, 21.818182f};
  s.sidebar_open = true;
  s.sidebar_tab = SidebarTab::Study;
  s.chapter = books::ChapterIdx(1188);
  s.verse = 255;
  s.whole_words = true;
  s.toolbar_translation = false;
  s.sidebar_attached = true;
  // Seven names, one more than the six the synced record holds. They cover an empty name in the
  // middle, quotes and a tab that need escaping, and a non-ASCII letter that must pass through as
  // it is.
  s.highlight_names = {"Promises", "", "Grace \"and\" peace", "Évangile", "tab\there", "x", "seventh"};
  s.reduce_motion = true;
  s.flash_jumps = false;
  s.continuous_scroll = true;
  s.export_include = {false, true, false, true};
  s.backup_auto = false;
  s.backup_weekly = true;
  // Entered out of order on purpose, so the sorted keys checked in the written text come from the
  // map and not from the order of insertion.
  s.shortcuts = {{"zoom_in", "Cmd+="}, {"back", "Alt+Left"}, {"Focus", "Cmd+Shift+F"}};
  s.share = {CardStyle::Ink, CardShape::Wide, false, false, true, CopyFormat::Markdown};
  s.ask_translation = "asv";
  s.ask_consent = true;
  s.ask_beta = true;
  s.share_consent = true;
  s.library_consent = false;
  s.home_church = "St. Mary’s";
  s.onboarded = true;
  return s;
}

// --- writing -------------------------------------------------------------------

TEST(SettingsDocument, DefaultsWriteExactly) {
  EXPECT_EQ(Settings{}.to_json(), DEFAULT_TEXT);
  auto back = Settings::from_json(DEFAULT_TEXT);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, Settings{});
}

// Whole-object equality exposes a field that is written but not read, or the reverse, as long as
// changed() moves that field off its default. A stored field left out of changed() could be lost
// without this test noticing.
TEST(SettingsDocument, EveryFieldRoundTrips) {
  Settings s = changed();
  std::string text = s.to_json();
  auto back = Settings::from_json(text);
  ASSERT_TRUE(back) << text;
  EXPECT_EQ(*back, s);
  // Map keys in byte order (upper case first), non-ASCII as it is, the
  // unset optional and the stored "no" told apart.
  EXPECT_NE(text.find(R"("shortcuts":{"Focus":"Cmd+Shift+F","back":"Alt+Left","zoom_in":"Cmd+="})"),
            std::string::npos)
      << text;
  // In a raw string, \t is a backslash and a letter, so this expects the tab in escaped form next
  // to an É that is not escaped.
  EXPECT_NE(text.find(R"("Évangile","tab\there")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("library_consent":false,"home_church":"St. Mary’s")"), std::string::npos) << text;
}

// A float is written with the fewest digits that read back to the same value, and always in a form
// that shows it is not an integer.
TEST(SettingsDocument, FloatsShortestWithFraction) {
  struct Case {
    float value;
    std::string_view text;
  };
  // The cases sit on both sides of the switch in notation: 1e-6 is still written as 0.000001 but
  // 1e-7 gets an exponent, and 1e12 is written out in full with ".0" while 1e13 becomes "1e13".
  // NaN and infinity have no JSON number, so they become null.
  const Case cases[] = {
      {20.0f, "20.0"},   {1.6f, "1.6"},         {32.0f, "32.0"},     {0.1f, "0.1"},
      {-2.5f, "-2.5"},   {0.0f, "0.0"},         {-0.0f, "-0.0"},     {0.001f, "0.001"},
      {1e-6f, "0.000001"}, {1e-7f, "1e-7"},  {1.5e-7f, "1.5e-7"},   {1e20f, "1e20"},     {123456.7f, "123456.7"},
      {3.4028235e38f, "3.4028235e38"},          {1e12f, "1000000000000.0"},
      {1e13f, "1e13"},
      {21.818182f, "21.818182"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    Typography t;
    t.size = c.value;
    std::string text = t.to_json();
    // The closing comma belongs to the compared prefix. Without it, an expected "1.6" would also
    // match a longer number such as "1.60000002".
    std::string head = std::string(R"({"size":)") + std::string(c.text) + ",";
    EXPECT_EQ(text.substr(0, head.size()), head) << c.text;
    Settings s;
    s.typo = t;
    auto back = Settings::from_json(s.to_json());
    if (std::isfinite(c.value)) {
      // Read back exactly, then held in the text size's range.
      ASSERT_TRUE(back) << c.text;
      // Comparing bits rules out any tolerance. The expected value is the clamped one: -2.5 comes
      // back as MIN_TEXT_SIZE and 3.4028235e38 as MAX_TEXT_SIZE, while 21.818182 must survive
      // digit for digit.
      EXPECT_EQ(std::bit_cast<std::uint32_t>(back->typo.size),
                std::bit_cast<std::uint32_t>(std::clamp(c.value, MIN_TEXT_SIZE, MAX_TEXT_SIZE)))
          << c.text;
    } else {
      // A written null is refused on reading: that value alone takes its default.
      ASSERT_TRUE(back) << c.text;
      EXPECT_EQ(back->typo.size, 20.0f) << c.text;
      EXPECT_EQ(back->typo, Typography{}) << c.text;
    }
  }
}

// Turning focus on must leave the written text the same byte for byte, so that state does not
// reach the stored document.
TEST(SettingsDocument, TypographyTextLeavesFocusOut) {
  Typography t;
  std::string plain = t.to_json();
  t.focus = true;
  EXPECT_EQ(t.to_json(), plain);
  EXPECT_EQ(plain,
            R"({"size":20.0,"line_height":1.6,"mode":"Paragraph","red_letters":true,"justify":false,)"
            R"("verse_numbers":true,"headings":true,"measure":32.0})");
}

// --- reading -----------------------------------------------------------------------

TEST(SettingsDocument, ReadsTolerantForms) {
  struct Case {
    std::string_view text;
    // A case names just what its text moves. The fields it does not mention are still checked,
    // because they must equal the defaults.
    std::function<void(Settings&)> expect;  // applied to the defaults
  };
  const Case cases[] = {
      {"{}", [](Settings&) {}},
      {" [ ] ", [](Settings&) {}},
      {R"({"typo":{"size":18}})", [](Settings& s) { s.typo.size = 18.0f; }},
      {R"(["asv",[]])",
       [](Settings& s) {
         // An array is read by position: the first value is translation, the second parallel. An
         // empty list given explicitly replaces the default {"web"}, while the fields after the
         // end of the array keep their defaults.
         s.translation = "asv";
         s.parallel.clear();
       }},
      {R"({"typo":[16.5,1.4,"VersePerLine"],"share":["Paper"]})",
       [](Settings& s) {
         // Nested structs accept the array form too, and a short array leaves the remaining
         // members at their defaults. Three values here reach size, line_height and mode; one
         // value in share reaches style.
         s.typo.size = 16.5f;
         s.typo.line_height = 1.4f;
         s.typo.mode = ReadingMode::VersePerLine;
         s.share.style = CardStyle::Paper;
       }},
      // Unknown keys of any shape, at every level; the older appearance keys too.
      {R"({"theme":"Dark","theme_system":true,"accent":"Plum","chapter":5,)"
       R"("later":{"a":[1,{"b":null,"b":[[]]}],"c":-1.5e9},)"
       R"("typo":{"focus":true,"size":-3,"x":[]},"share":{"glow":"yes","copy":"Plain"}})",
       [](Settings& s) {
         // The known keys must still be found among the skipped ones. The unknown object even
         // holds "b" twice, which does no harm because its content is not kept.
         s.chapter = books::ChapterIdx(5);
         // A number of the right type but below the range is held at the range's end and not
         // refused, so -3 gives the minimum and not the default 20.
         s.typo.size = MIN_TEXT_SIZE;
         s.share.copy = CopyFormat::Plain;
       }},
      {"\n{ \"verse\" :\t255 ,\r\n \"chapter\": 65535 }\n",
       [](Settings& s) {
         s.verse = 255;
         // 65535 still fits the 16-bit field, so it is read and then held at the last chapter
         // index. 65536 does not fit and is refused, as the table of refused values shows.
         s.chapter = books::ChapterIdx(1188);
       }},
      {R"({"sidebar_tab":{"Search":null},"typo":{"mode":{"VersePerLine":null}}})",
       [](Settings& s) {
         // An enum value may also be written as an object with one key whose value is null.
         // Another value inside, or a second key, makes it refused.
         s.sidebar_tab = SidebarTab::Search;
         s.typo.mode = ReadingMode::VersePerLine;
       }},
      {R"({"library_consent":null,"home_church":null})", [](Settings&) {}},
      {R"({"library_consent":false})", [](Settings& s) { s.library_consent = false; }},
      {R"({"library_consent":true,"home_church":"Grace"})",
       [](Settings& s) {
         s.library_consent = true;
         s.home_church = "Grace";
       }},
      {R"({"highlight_names":["a","b","c","d","e","f","g","h"],"parallel":["x","x"]})",
       [](Settings& s) {
         // The reader neither cuts the names to six nor removes repeated translations. Cutting to
         // six happens later, in to_reading().
         s.highlight_names = {"a", "b", "c", "d", "e", "f", "g", "h"};
         s.parallel = {"x", "x"};
       }},
      {R"({"verse":0,"chapter":0,"typo":{"line_height":2,"measure":1e2}})",
       [](Settings& s) {
         // Zero is accepted for both integers and does not stand for "unset". Float fields take
         // integer and exponent spellings alike: 2 becomes 2.0, and 1e2 is read as 100 and then
         // held at MAX_MEASURE.
         s.verse = 0;
         s.chapter = books::ChapterIdx(0);
         s.typo.line_height = 2.0f;
         s.typo.measure = MAX_MEASURE;
       }},
  };
  for (const auto& c : cases) {
    Settings want;
    c.expect(want);
    auto got = Settings::from_json(c.text);
    ASSERT_TRUE(got) << c.text;
    EXPECT_EQ(*got, want) << c.text;
  }
}

// One value that cannot be read (of a later version, or damaged) costs
// that value alone: it takes its default and every other value is kept.
TEST(SettingsDocument, ARefusedValueTakesItsDefaultAlone) {
  struct Case {
    std::string_view member;                 // beside "translation":"web" and "onboarded":true
    // Most cases rely on this empty default, which says that the refused value leaves nothing
    // behind but the two members around it.
    std::function<void(Settings&)> expect = [](Settings&) {};  // what else it keeps
  };
  // Integer fields refuse a fraction or exponent even when the value is whole, so 1.0 is no verse.
  // A known key given twice is refused altogether: size 18 then 19 yields the default 20, neither
  // the first nor the last. An unknown key given twice is harmless. Enum names are case sensitive,
  // and export_include needs exactly four entries, or the whole array falls back to its default.
  const Case cases[] = {
      {R"("share":{"style":"Glass"})"},
      {R"("share":{"style":"Glass","shape":"Wide","copy":"Plain"})",
       [](Settings& s) {
         // The fallback applies to the innermost value that failed. The unknown style costs style
         // alone, and the shape and copy beside it are kept.
         s.share.shape = CardShape::Wide;
         s.share.copy = CopyFormat::Plain;
       }},
      {R"("verse":1.0)"},
      {R"("verse":1e0)"},
      {R"("chapter":-1)"},
      {R"("verse":256)"},
      {R"("chapter":65536)"},
      {R"("chapter":"5","verse":7)", [](Settings& s) { s.verse = 7; }},
      {R"("sidebar_tab":"books")"},
      {R"("sidebar_tab":"Sidebar")"},
      {R"("sidebar_tab":{"Search":{}})"},
      {R"("sidebar_tab":{"Search":null,"Books":null})"},
      {R"("sidebar_tab":0)"},
      {R"("typo":{"mode":{"VersePerLine":{}}})"},
      {R"("ask_translation":"asv","ask_translation":"ylt")"},
      {R"("typo":{"size":18,"size":19,"measure":40})", [](Settings& s) { s.typo.measure = 40.0f; }},
      {R"("later":1,"later":2,"reduce_motion":true)", [](Settings& s) { s.reduce_motion = true; }},
      {R"("shortcuts":{"back":"Alt+Left","back":"Cmd+["})"},
      {R"("shortcuts":{"back":1})"},
      {R"("shortcuts":["back"])"},
      {R"("export_include":[true,true,true])"},
      {R"("export_include":[true,true,true,false,true])"},
      {R"("export_include":[true,true,true,0])"},
      {R"("parallel":["web",null])"},
      {R"("parallel":"web")"},
      {R"("parallel_on":null)"},
      {R"("parallel_on":0)"},
      {R"("typo":{"size":null})"},
      {R"("typo":{"size":"20","line_height":1.5})", [](Settings& s) { s.typo.line_height = 1.5f; }},
      {R"("typo":null)"},
      {R"("typo":"large")"},
      {R"("typo":[20,1.6,"Paragraph",true,false,true,true,32,false])"},
      {R"("typo":[16,"tall","VersePerLine"])",
       [](Settings& s) {
         // "tall" is refused as a line height but still uses up its position, so the third value
         // lands in mode and not one field early.
         s.typo.size = 16.0f;
         s.typo.mode = ReadingMode::VersePerLine;
       }},
      {R"("library_consent":"yes")"},
      {R"("home_church":5)"},
      {R"("highlight_names":["Promises",7],"continuous_scroll":true)",
       [](Settings& s) {
         // A name that cannot be read becomes an empty string and is not removed, because the
         // position in this list selects the colour. Dropping it would shift the later names to
         // other colours.
         s.highlight_names = {"Promises", ""};
         s.continuous_scroll = true;
       }},
  };
  for (const auto& c : cases) {
    // The doubled braces are literal braces to fmt. The tested member sits between two good ones,
    // so reading onboarded correctly proves that the reader went on at the right place after the
    // refusal.
    const std::string text = fmt::format(R"({{"translation":"web",{},"onboarded":true}})", c.member);
    Settings want;
    want.translation = "web";
    want.onboarded = true;
    c.expect(want);
    auto got = Settings::from_json(text);
    ASSERT_TRUE(got) << text;
    EXPECT_EQ(*got, want) << text;
  }
  // The positional form: a refused value keeps its place, and values past
  // the last field (a later version's) are skipped.
  auto positional = Settings::from_json(
      R"(["web",7,true,{},false,"Books",997,1,false,true,false,[],false,true,false,)"
      R"([true,true,true,false],true,false,{},{},"bsb",false,false,false,null,null,true,"extra",[1]])");
  ASSERT_TRUE(positional);
  // The 7 stands in the place of parallel and is refused, yet the true after it must reach
  // parallel_on. onboarded is the 27th and last field, so "extra" and [1] are surplus.
  Settings want;
  want.translation = "web";
  want.parallel_on = true;
  want.onboarded = true;
  EXPECT_EQ(*positional, want);
}

// What a damaged row or another writer may leave: a number past its range
// (or past the float range) is held at the range's end, a value of the wrong
// type takes its default, and a list or map loses only its bad entries.
TEST(SettingsDocument, HostileValuesAreHeldOrRefusedAlone) {
  const std::string good_overrides =
      R"("jump":"cmd+J","search":"cmd+G","sidebar":"alt+B","note":"shift+N","bookmark":"ctrl+B",)"
      R"("compare":"alt+C","mode":"cmd+M","red":"cmd+E")";
  // The same eight pairs as good_overrides in parsed form. The shortcut cases put bad entries
  // before, after and on both sides of them, and a key given twice loses both of its values.
  const std::map<std::string, std::string> good = {
      {"bookmark", "ctrl+B"}, {"compare", "alt+C"}, {"jump", "cmd+J"}, {"mode", "cmd+M"},
      {"note", "shift+N"},    {"red", "cmd+E"},     {"search", "cmd+G"}, {"sidebar", "alt+B"}};
  struct Case {
    // An owning string, because some cases are joined at run time. A string_view would point into
    // a temporary that is gone once the table is built.
    std::string member;  // beside "translation":"web"
    std::function<void(Settings&)> expect = [](Settings&) {};
  };
  // Each list recovers in its own way. Bad highlight names turn into "", bad parallel entries are
  // dropped, and a bad export flag takes the default of its position, so [1e39,false,"x",true]
  // reads as true, false, true, true. For the integer fields, chapter 5000 fits the type and is
  // held at 1188, while 1e39 and -1 are refused and give the default.
  const Case cases[] = {
      {R"("typo":{"size":1e39,"line_height":1e39,"measure":1e39})",
       [](Settings& s) {
         // 1e39 is beyond the largest float, about 3.4e38. It has to end at the upper limit and
         // not become infinity or be refused.
         s.typo.size = MAX_TEXT_SIZE;
         s.typo.line_height = MAX_LINE_HEIGHT;
         s.typo.measure = MAX_MEASURE;
       }},
      {R"("typo":{"size":-1e39,"line_height":-1e39,"measure":-1e39})",
       [](Settings& s) {
         s.typo.size = MIN_TEXT_SIZE;
         s.typo.line_height = MIN_LINE_HEIGHT;
         s.typo.measure = MIN_MEASURE;
       }},
      {R"("typo":{"size":0,"line_height":-2,"measure":0.5})",
       [](Settings& s) {
         s.typo.size = MIN_TEXT_SIZE;
         s.typo.line_height = MIN_LINE_HEIGHT;
         s.typo.measure = MIN_MEASURE;
       }},
      {R"("typo":{"size":18446744073709551615,"line_height":-9223372036854775808})",
       [](Settings& s) {
         // The largest unsigned and the smallest signed 64-bit integers: integer tokens at the
         // edge of their types must reach the float range check without wrapping. measure is not
         // given and keeps its default.
         s.typo.size = MAX_TEXT_SIZE;
         s.typo.line_height = MIN_LINE_HEIGHT;
       }},
      {R"("typo":[1e39,"NaN",null,"x",7,[],{},1e-39])",
       [](Settings& s) {
         // Six refused values in a row each use up one position, so the last number still reaches
         // measure. 1e-39 is smaller than any normal float and is simply held at the minimum.
         s.typo.size = MAX_TEXT_SIZE;
         s.typo.measure = MIN_MEASURE;
       }},
      {R"("typo":{"size":"NaN","line_height":"Infinity","measure":true})"},
      {R"("typo":{"size":[1e39],"line_height":{"v":1e39}})"},
      {R"("chapter":1e39,"verse":1e39)"},
      {R"("chapter":5000,"verse":-1)", [](Settings& s) { s.chapter = books::ChapterIdx(1188); }},
      {R"("chapter":1189)", [](Settings& s) { s.chapter = books::ChapterIdx(1188); }},
      // The shortcut overrides: one bad entry among eight good ones is that
      // entry alone, whatever it holds.
      {R"("shortcuts":{"copy":42,)" + good_overrides + "}", [&](Settings& s) { s.shortcuts = good; }},
      {R"("shortcuts":{)" + good_overrides + R"(,"copy":null,"ask":1e39,"focus":-1,"theme":true,"parallel":[],)"
       R"("size":{"k":"cmd+K"}})",
       [&](Settings& s) { s.shortcuts = good; }},
      {R"("shortcuts":{"copy":"cmd+C",)" + good_overrides + R"(,"copy":"cmd+X"})",
       [&](Settings& s) { s.shortcuts = good; }},
      {R"("shortcuts":{"copy":""})", [](Settings& s) { s.shortcuts = {{"copy", ""}}; }},
      {R"("shortcuts":42)"},
      {R"("shortcuts":["copy","cmd+C"])"},
      {R"("highlight_names":[1e39,"Grace",null,-1,"Hope"])",
       [](Settings& s) { s.highlight_names = {"", "Grace", "", "", "Hope"}; }},
      {R"("parallel":["bsb",1e39,null,"asv",{}])", [](Settings& s) { s.parallel = {"bsb", "asv"}; }},
      {R"("export_include":[1e39,false,"x",true])",
       [](Settings& s) { s.export_include = {true, false, true, true}; }},
  };
  for (const auto& c : cases) {
    const std::string text = fmt::format(R"({{"translation":"web",{}}})", c.member);
    Settings want;
    want.translation = "web";
    c.expect(want);
    auto got = Settings::from_json(text);
    ASSERT_TRUE(got) << text;
    EXPECT_EQ(*got, want) << text;
  }
  // What is not finite in memory is written as null and read back as the
  // default.
  for (const float x : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity()}) {
    Settings s;
    s.typo.size = s.typo.line_height = s.typo.measure = x;
    auto back = Settings::from_json(s.to_json());
    ASSERT_TRUE(back);
    // NaN is not equal to itself, so this equality could not hold if one had survived in any of
    // the three fields.
    EXPECT_EQ(back->typo, Typography{}) << x;
  }
}

// Unknown keys are skipped whatever their nesting, at every level.
TEST(SettingsDocument, UnknownValuesAreSkippedAtAnyDepth) {
  // The first three depths step across 128, where an off-by-one in a nesting limit would show. At
  // 50,000 levels, a reader that called itself once per bracket would risk running out of stack.
  for (std::size_t depth : {127u, 128u, 129u, 50'000u}) {
    const std::string deep = std::string(depth, '[') + std::string(depth, ']');
    // The deep value appears at the top level and inside typo, each time followed by a known key.
    // size and onboarded are read correctly only if skipping ends at the exact matching bracket.
    const std::string text = R"({"translation":"web","later":)" + deep + R"(,"typo":{"next":)" + deep +
                             R"(,"size":18},"onboarded":true})";
    auto got = Settings::from_json(text);
    ASSERT_TRUE(got) << depth;
    EXPECT_EQ(got->translation, "web") << depth;
    EXPECT_EQ(got->typo.size, 18.0f) << depth;
    EXPECT_TRUE(got->onboarded) << depth;
  }
  // Still checked: a deep value that is not JSON makes the text no document.
  EXPECT_FALSE(Settings::from_json(R"({"translation":"web","later":)" + std::string(50'000, '[') + "}"));
}

// A text that is no JSON object or array at all cannot be read.
TEST(SettingsDocument, NoDocumentAtAll) {
  // Recovery by value needs sound JSON around it. Text after the end, a brace too many, a missing
  // brace or a misspelt literal refuses everything, even the members that were readable before the
  // error.
  const std::string_view cases[] = {
      "",
      "null",
      R"("kjv")",
      "5",
      R"({"onboarded":true} x)",
      R"({"onboarded":true}})",
      R"({"onboarded":true)",
      R"({"onboarded":tru})",
  };
  for (std::string_view text : cases) EXPECT_FALSE(Settings::from_json(text)) << text;
  // A document of megabytes is refused before it is parsed; padded with
  // spaces it would read.
  std::string padded = std::string(DEFAULT_TEXT) + std::string(16u << 20, ' ');
  EXPECT_FALSE(Settings::from_json(padded));
  // Shrinking cuts off just trailing spaces, so the JSON stays whole and the text is now exactly
  // 16 MiB (16,777,216 bytes). That size is accepted; the text above was longer by the length of
  // DEFAULT_TEXT.
  padded.resize(16u << 20);
  EXPECT_TRUE(Settings::from_json(padded));
}

// Gives one value for each of the 27 stored fields in written order. Since the position alone
// decides the meaning, a field inserted in the middle would shift the values after it when such an
// array is read.
TEST(SettingsDocument, FullPositionalForm) {
  std::string text =
      R"(["web",[],true,[18],true,"Search",42,7,true,false,true,["Hope"],true,false,true,)"
      R"([false,false,false,false],false,true,{"next":"J"},["Night","Square"],"ylt",true,true,true,true,"Hope",true])";
  auto got = Settings::from_json(text);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->translation, "web");
  EXPECT_EQ(got->typo.size, 18.0f);
  // The typo array held nothing but the size, so this is the default filling in for the missing
  // tail. The same goes for share.copy below.
  EXPECT_EQ(got->typo.line_height, 1.6f);
  EXPECT_EQ(got->sidebar_tab, SidebarTab::Search);
  EXPECT_EQ(got->chapter, books::ChapterIdx(42));
  EXPECT_EQ(got->verse, 7);
  EXPECT_EQ(got->export_include, (std::array<bool, 4>{false, false, false, false}));
  EXPECT_EQ(got->shortcuts.at("next"), "J");
  EXPECT_EQ(got->share.style, CardStyle::Night);
  EXPECT_EQ(got->share.shape, CardShape::Square);
  EXPECT_EQ(got->share.copy, CopyFormat::WithReference);
  // This compares the contained value, so an unset optional fails and so does a stored false. A
  // plain truth test would accept a stored false.
  EXPECT_EQ(got->library_consent, true);
  EXPECT_EQ(got->home_church, "Hope");
  EXPECT_TRUE(got->onboarded);
}

// scheme, theme, dark and applied_theme live in memory and are maintained by mirror_appearance().
// A document that is read starts them at zero, which is the light look with the first theme.
TEST(SettingsDocument, MirroredFieldsStartCleared) {
  Settings s = changed();
  s.scheme = 2;
  s.theme = 4;
  s.dark = true;
  s.applied_theme = 4;
  std::string text = s.to_json();
  EXPECT_EQ(text.find("scheme"), std::string::npos);
  auto back = Settings::from_json(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->scheme, 0);
  EXPECT_EQ(back->theme, 0);
  EXPECT_FALSE(back->dark);
  EXPECT_EQ(back->applied_theme, 0);
}

// --- highlight names ---------------------------------------------------------------

TEST(SettingsHighlightName, TrimmedNameElseColour) {
  Settings s;
  // The trimming must know Unicode spaces: U+3000 follows the first name, and the second is made
  // of a space, a tab and a no-break space, which leaves nothing.
  s.highlight_names = {"  Promises\u3000", " \t\u00a0", "", "Prayer"};
  struct Case {
    std::size_t color;
    std::string_view name;
  };
  // Colours 1 and 2 have blank names and fall back to the colour's own name. So do 4 and 5, which
  // lie past the end of the four-entry list. Index 6 has neither a custom name nor a colour and
  // gives an empty string.
  const Case cases[] = {{0, "Promises"}, {1, "Green"}, {2, "Blue"},   {3, "Prayer"},
                        {4, "Purple"},   {5, "Orange"}, {6, ""}};
  for (const auto& c : cases) EXPECT_EQ(s.highlight_name(c.color), c.name) << c.color;
  EXPECT_EQ(Settings{}.highlight_name(0), "Yellow");
  EXPECT_EQ(Settings{}.highlight_name(3), "Pink");
}

// --- synced reading preferences -------------------------------------------------

TEST(SettingsReading, DefaultsMakeTheStandardRecord) {
  // The record holds whole numbers. Size is a percentage of 20, so 20 gives 100; line height is
  // multiplied by 100, so 1.6 gives 160; measure is multiplied by 2.0625, so 32 gives 66.
  records::Reading r = Settings{}.to_reading();
  EXPECT_EQ(r.translation, "kjv");
  EXPECT_EQ(r.size, 100);
  EXPECT_EQ(r.line_spacing, 160);
  EXPECT_EQ(r.line_length, 66);
  EXPECT_FALSE(r.verse_per_line);
  EXPECT_TRUE(r.red_letters);
  EXPECT_FALSE(r.justify);
  EXPECT_TRUE(r.verse_numbers);
  EXPECT_TRUE(r.headings);
  EXPECT_FALSE(r.continuous);
  // Six empty strings: the names are padded to a fixed count even when none is set.
  EXPECT_EQ(r.highlight_names, std::vector<std::string>(6));
}

TEST(SettingsReading, SnapshotRoundsAndHoldsInRange) {
  struct Case {
    float size, line_height, measure;
    std::uint16_t want_size, want_spacing, want_length;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // A snapshot holds values to what 16 bits can store, not to the narrower ranges used when
  // applying. Negative values and NaN give 0, and values too large, infinity included, give 65535.
  // The limits must come before the conversion, because converting an out-of-range float to an
  // integer is undefined in C++.
  const Case cases[] = {
      {20.5f, 1.625f, 21.818182f, 103, 163, 45},  // 102.5 and 162.5 round away from zero
      {12.0f, 1.3f, 43.636364f, 60, 130, 90},
      {-4.0f, -1.0f, -0.1f, 0, 0, 0},
      {1e9f, inf, 1e6f, 65535, 65535, 65535},
      {nan, nan, nan, 0, 0, 0},
  };
  for (const auto& c : cases) {
    Settings s;
    s.typo.size = c.size;
    s.typo.line_height = c.line_height;
    s.typo.measure = c.measure;
    records::Reading r = s.to_reading();
    EXPECT_EQ(r.size, c.want_size) << c.size;
    EXPECT_EQ(r.line_spacing, c.want_spacing) << c.line_height;
    EXPECT_EQ(r.line_length, c.want_length) << c.measure;
  }
  Settings s;
  s.highlight_names = {"a", "b", "c", "d", "e", "f", "g"};
  // The seventh name is dropped here, and the single name below is padded, so a record from
  // to_reading() has six names whatever the list's length.
  EXPECT_EQ(s.to_reading().highlight_names, (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
  s.highlight_names = {"a"};
  EXPECT_EQ(s.to_reading().highlight_names, (std::vector<std::string>{"a", "", "", "", "", ""}));
}

TEST(SettingsReading, AppliedValuesAreClamped) {
  struct Case {
    std::uint16_t size, spacing, length;
    float want_size, want_line_height, want_measure;
  };
  // Applying first clamps to 60-170, 130-200 and 45-90, then converts back. The rows with 59 and
  // 171 lie one step outside each range. In the last row, 115 / 5 gives 23, 175 / 100 gives 1.75,
  // and 80 is divided by 2.0625.
  const Case cases[] = {
      {100, 160, 66, 20.0f, 1.6f, 32.0f},
      {0, 0, 0, 12.0f, 1.3f, 45 / 2.0625f},
      {65535, 65535, 65535, 34.0f, 2.0f, 90 / 2.0625f},
      {59, 129, 44, 12.0f, 1.3f, 45 / 2.0625f},
      {171, 201, 91, 34.0f, 2.0f, 90 / 2.0625f},
      {115, 175, 80, 23.0f, 1.75f, 80 / 2.0625f},
  };
  for (const auto& c : cases) {
    records::Reading r = Settings{}.to_reading();
    r.size = c.size;
    r.line_spacing = c.spacing;
    r.line_length = c.length;
    Settings s;
    s.apply_reading(r);
    // A tolerance of a few float steps is allowed, since the order of the divisions may change the
    // last bit.
    EXPECT_FLOAT_EQ(s.typo.size, c.want_size) << c.size;
    EXPECT_FLOAT_EQ(s.typo.line_height, c.want_line_height) << c.spacing;
    EXPECT_FLOAT_EQ(s.typo.measure, c.want_measure) << c.length;
  }
}

TEST(SettingsReading, FlagsNamesAndTranslationApplyAsTheyAre) {
  records::Reading r = Settings{}.to_reading();
  r.translation = "ylt";
  r.verse_per_line = true;
  r.red_letters = false;
  r.justify = true;
  r.verse_numbers = false;
  r.headings = false;
  r.continuous = true;
  // Three names stay three when applied. Padding to six belongs to to_reading() and is not done on
  // this side.
  r.highlight_names = {"One", "", "Three"};
  Settings s;
  s.apply_reading(r);
  EXPECT_EQ(s.translation, "ylt");
  EXPECT_EQ(s.typo.mode, ReadingMode::VersePerLine);
  EXPECT_FALSE(s.typo.red_letters);
  EXPECT_TRUE(s.typo.justify);
  EXPECT_FALSE(s.typo.verse_numbers);
  EXPECT_FALSE(s.typo.headings);
  EXPECT_TRUE(s.continuous_scroll);
  EXPECT_EQ(s.highlight_names, (std::vector<std::string>{"One", "", "Three"}));
}

// A value applied and turned back into a snapshot must come out the same,
// or the frame loop would send every synced change back as a local one.
TEST(SettingsReading, ApplyThenSnapshotIsStable) {
  Settings s;
  records::Reading r = s.to_reading();
  // Runs through all 16-bit values. The counter is wider than the field because a 16-bit counter
  // would wrap from 65535 to 0 and the loop would not end.
  for (std::uint32_t v = 0; v <= 65535; ++v) {
    auto n = static_cast<std::uint16_t>(v);
    r.size = r.line_spacing = r.line_length = n;
    s.apply_reading(r);
    records::Reading back = s.to_reading();
    // Inside the range the number must return unchanged despite the float in between: 80 becomes
    // about 38.79 and rounds back to 80. Outside it, the clamped end comes back. ASSERT stops at
    // the first bad value instead of reporting thousands.
    ASSERT_EQ(back.size, std::clamp<std::uint16_t>(n, 60, 170)) << v;
    ASSERT_EQ(back.line_spacing, std::clamp<std::uint16_t>(n, 130, 200)) << v;
    ASSERT_EQ(back.line_length, std::clamp<std::uint16_t>(n, 45, 90)) << v;
  }
}

// --- appearance ----------------------------------------------------------------------

TEST(SettingsAppearance, ResolvesDark) {
  struct Case {
    std::uint8_t scheme;
    std::optional<bool> system;
    bool dark;
  };
  // Scheme 0 follows the system and counts an unknown system setting as light. 1 is light and 2 is
  // dark whatever the system says. The undefined value 7 resolves to dark.
  const Case cases[] = {
      {0, std::nullopt, false}, {0, false, false}, {0, true, true}, {1, true, false},
      {1, std::nullopt, false}, {2, false, true},  {7, false, true},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_dark(c.scheme, c.system), c.dark) << int(c.scheme);
}

TEST(SettingsAppearance, AppliesOnlyOnChange) {
  Settings s;  // last applied: light, theme 0
  // The result says whether the resolved look, meaning dark or light plus the theme, differs from
  // the one last applied. The calls below build on each other, so their order matters.
  EXPECT_FALSE(s.mirror_appearance(records::Scheme::System, records::Theme::Tolvane, false));
  EXPECT_FALSE(s.mirror_appearance(records::Scheme::System, records::Theme::Tolvane, std::nullopt));

  // The system turns dark: one restyle, then nothing on later frames.
  EXPECT_TRUE(s.mirror_appearance(records::Scheme::System, records::Theme::Tolvane, true));
  EXPECT_TRUE(s.dark);
  EXPECT_FALSE(s.mirror_appearance(records::Scheme::System, records::Theme::Tolvane, true));

  // The same look by another road (dark scheme) is not applied again.
  EXPECT_FALSE(s.mirror_appearance(records::Scheme::Dark, records::Theme::Tolvane, false));
  // The chosen scheme is recorded even when the call returns false, because "nothing to restyle"
  // does not mean that nothing changed.
  EXPECT_EQ(s.scheme, 2);

  EXPECT_TRUE(s.mirror_appearance(records::Scheme::Dark, records::Theme::Plum, false));
  EXPECT_EQ(s.theme, 4);
  EXPECT_EQ(s.applied_theme, 4);
  EXPECT_FALSE(s.mirror_appearance(records::Scheme::Dark, records::Theme::Plum, false));

  // An explicit light scheme wins over a dark system, so this is a real change from the dark look
  // before it.
  EXPECT_TRUE(s.mirror_appearance(records::Scheme::Light, records::Theme::Plum, true));
  EXPECT_FALSE(s.dark);

  // A theme number the palette does not have falls back to the first.
  EXPECT_TRUE(s.mirror_appearance(records::Scheme::Light, static_cast<records::Theme>(9), true));
  // The theme was 4 before, so falling back to 0 is itself a change, which is why the call above
  // returns true.
  EXPECT_EQ(s.theme, 0);
  EXPECT_EQ(s.applied_theme, 0);
}

// --- the study store -------------------------------------------------------------------

std::optional<std::string> stored(study::StudyStore& store) {
  // Queries the row directly instead of going through Settings, so the tests see the stored text
  // itself. With no such row the result is empty.
  return test::text_of(store.connection(), "SELECT value FROM settings WHERE key = 'app'");
}

TEST(SettingsStore, SaveThenLoadThroughTheDatabase) {
  test::TempFolder dir;
  {
    // The inner scope closes this store before the file is opened again, so the second load has to
    // come from the database and not from memory.
    auto store = test::open_store(dir.db());
    Settings fresh = Settings::load(store);
    EXPECT_EQ(fresh, Settings{});
    EXPECT_FALSE(stored(store)) << "loading writes nothing";
    Settings s = changed();
    s.save(store);
    EXPECT_EQ(stored(store), s.to_json());
  }
  auto store = test::open_store(dir.db());
  EXPECT_EQ(Settings::load(store), changed());
}

std::vector<std::pair<std::string, std::string>> kept_aside(study::StudyStore& store) {
  std::vector<std::pair<std::string, std::string>> out;
  auto stmt = store.connection().prepare("SELECT key, value FROM settings WHERE key LIKE 'app.unreadable-%' ORDER BY key");
  // ASSERT_TRUE cannot be used in a function that returns a value, so the failure is reported here
  // and the next line leaves with an empty list. In the loop, a failed step counts as the end of
  // the rows.
  EXPECT_TRUE(stmt);
  if (!stmt) return out;
  while (stmt->step().value_or(false)) out.emplace_back(std::string(stmt->text(0)), std::string(stmt->text(1)));
  return out;
}

TEST(SettingsStore, AReadableDocumentKeepsWhatItCanRead) {
  test::TempFolder dir;
  auto store = test::open_store(dir.db());
  const std::string text = R"({"translation":"web","highlight_names":["Promises"],"share":{"style":"Glass"},)"
                           R"("onboarded":true})";
  ASSERT_TRUE(store.set_setting("app", text));
  Settings s = Settings::load(store);
  EXPECT_EQ(s.translation, "web");
  EXPECT_EQ(s.highlight_names, std::vector<std::string>{"Promises"});
  EXPECT_EQ(s.share.style, CardStyle::Sepia);
  EXPECT_TRUE(s.onboarded);
  // The document parsed, so a single refused style does not mark it unreadable. The save below may
  // therefore replace the row without setting a copy aside, and the default style goes into it.
  EXPECT_FALSE(s.unreadable);
  s.save(store);
  EXPECT_EQ(stored(store), s.to_json());
  EXPECT_TRUE(kept_aside(store).empty());
}

// One override the program cannot read: the load and the save that follows
// keep the eight it can.
TEST(SettingsStore, ABadOverrideIsNotSavedOverTheGoodOnes) {
  test::TempFolder dir;
  auto store = test::open_store(dir.db());
  ASSERT_TRUE(store.set_setting(
      "app", R"({"shortcuts":{"jump":"cmd+J","search":"cmd+G","sidebar":"alt+B","note":"shift+N","copy":42,)"
             R"("bookmark":"ctrl+B","compare":"alt+C","mode":"cmd+M","red":"cmd+E"},"onboarded":true})"));
  Settings s = Settings::load(store);
  EXPECT_EQ(s.shortcuts.size(), 8u);
  s.save(store);
  const auto text = stored(store);
  // The stored text is parsed again instead of trusting the object in memory, since the point is
  // what the save left on disk.
  ASSERT_TRUE(text);
  auto back = Settings::from_json(*text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->shortcuts, s.shortcuts);
  EXPECT_EQ(back->shortcuts.at("note"), "shift+N");
  EXPECT_FALSE(back->shortcuts.contains("copy"));
}

TEST(SettingsStore, AnUnreadableDocumentIsKeptAsideBeforeTheDefaultsGoOverIt) {
  test::TempFolder dir;
  auto store = test::open_store(dir.db());
  // Cut off after a comma, so the text as a whole is refused and even the readable translation is
  // not used.
  const std::string text = R"({"translation":"web","onboarded":true,)";
  ASSERT_TRUE(store.set_setting("app", text));
  Settings s = Settings::load(store);
  EXPECT_EQ(s.translation, "kjv");
  // Loading keeps the raw text in memory and leaves the database alone. The next save uses it to
  // write the copy before replacing the row.
  EXPECT_EQ(s.unreadable, text);
  EXPECT_EQ(stored(store), text) << "left alone until the next save";
  s.translation = "asv";
  s.save(store);
  EXPECT_EQ(stored(store), s.to_json());
  auto aside = kept_aside(store);
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(aside[0].second, text);
  // The key of the copy is the prefix followed by digits alone, and the number must not be empty.
  const std::string seconds = aside[0].first.substr(Settings::UNREADABLE_PREFIX.size());
  EXPECT_FALSE(seconds.empty());
  EXPECT_EQ(seconds.find_first_not_of("0123456789"), std::string::npos) << aside[0].first;
  // Once kept, later saves write only the document.
  s.reduce_motion = true;
  s.save(store);
  // A second copy would mean that the save had treated its own fresh document as unreadable, or
  // had not cleared what it had already put aside.
  EXPECT_EQ(kept_aside(store).size(), 1u);
  EXPECT_EQ(stored(store), s.to_json());
}

// A read that fails must not pass for "no settings": the defaults would be
// saved over the user's document at the next change.
TEST(SettingsStore, FailedReadKeepsTheStoredDocument) {
  test::TempFolder dir;
  auto store = test::open_store(dir.db());
  Settings mine = changed();
  mine.save(store);
  const std::string kept = *stored(store);

  auto other = test::raw_connection(dir.db());
  // Renaming the table from a second connection makes the query fail while the store stays open.
  // That differs from a query that works and finds no row.
  test::exec(other, "ALTER TABLE settings RENAME TO settings_away");
  Settings s = Settings::load(store);
  EXPECT_TRUE(s.read_failed);
  EXPECT_EQ(s.translation, "kjv");

  s.reduce_motion = true;
  s.save(store);  // the table is still away: nothing to do
  test::exec(other, "ALTER TABLE settings_away RENAME TO settings");
  s.save(store);  // readable again and holding the user's document
  EXPECT_EQ(stored(store), kept);
  // The flag stays set because a readable document was found, so this object, built from defaults,
  // still may not overwrite it. Its reduce_motion change exists in memory alone.
  EXPECT_TRUE(s.read_failed);

  // With no document left to protect, saving resumes.
  test::exec(other, "DELETE FROM settings WHERE key = 'app'");
  // The retry now succeeds and finds no row, which proves there is nothing to lose. The defaults
  // with their change are written and the flag is cleared.
  s.save(store);
  EXPECT_FALSE(s.read_failed);
  EXPECT_EQ(stored(store), s.to_json());
}

TEST(SettingsStore, FailedReadThenUnreadableDocumentIsKeptAsideAndReplaced) {
  test::TempFolder dir;
  auto store = test::open_store(dir.db());
  auto other = test::raw_connection(dir.db());
  test::exec(other, "INSERT INTO settings(key, value) VALUES('app', '{\"verse\":')");
  test::exec(other, "ALTER TABLE settings RENAME TO settings_away");
  Settings s = Settings::load(store);
  // The load could not see the text at all, so the damage is still unknown at this point and is
  // discovered by the save.
  ASSERT_TRUE(s.read_failed);
  test::exec(other, "ALTER TABLE settings_away RENAME TO settings");
  // After a failed read, save() looks at the row again and decides by what it finds: a readable
  // document stops the save, no row lets it through, and an unreadable one, as here, is set aside
  // and then replaced.
  s.save(store);
  EXPECT_FALSE(s.read_failed);
  EXPECT_EQ(stored(store), s.to_json());
  auto aside = kept_aside(store);
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(aside[0].second, R"({"verse":)");
}

TEST(SettingsStore, ReadingPreferencesSurviveTheStore) {
  test::TempFolder dir;
  Settings s = changed();
  {
    auto store = test::open_store(dir.db());
    ASSERT_TRUE(store.set_reading(s.to_reading()));
  }
  auto store = test::open_store(dir.db());
  ASSERT_TRUE(store.reading());
  // The records are compared, not the Settings, because the record is coarser: a size of 18.5 is
  // 92.5 percent and must round to a whole number, and the seventh highlight name is dropped.
  EXPECT_EQ(*store.reading(), s.to_reading());
  Settings applied;
  applied.apply_reading(*store.reading());
  // The rounding happens once. Applying the stored record and taking a new snapshot gives the same
  // record again, so repeated syncing does not drift.
  EXPECT_EQ(applied.to_reading(), s.to_reading());
  EXPECT_EQ(applied.typo.mode, ReadingMode::VersePerLine);
  EXPECT_EQ(applied.translation, "web");
}

}  // namespace
}  // namespace tolvane::app
