/*
 * Checks the reading and writing of the list of online translations, kept as a JSON array. There
 * are two readers: parse_configs refuses the whole list for one bad entry, while read_configs
 * drops entries with an unusable bible id, reports them in left_out and keeps the rest.
 * write_configs produces a fixed layout that parse_configs reads back to an equal list.
 */
#include "core/online/source.h"

#include <gtest/gtest.h>

namespace tolvane::online {
namespace {

TEST(OnlineConfigs, ReadsEveryKind) {
  auto list = parse_configs(R"js([
    {"id":"esv","name":"English Standard Version","provider":{"kind":"esv"},"abbrev":"ESV","copyright":"(c)"},
    {"id":"b","name":"B","provider":{"kind":"api_bible","bible_id":"de4e12af7f28f599-02","x":1},"abbrev":"B","extra":true},
    {"id":"c","name":"C","provider":{"kind":"tolvane_bible","bible_id":"a.b_c"},"abbrev":"C"},
    {"id":"nlt","name":"NLT","provider":{"kind":"nlt"},"abbrev":"NLT"},
    {"id":"net","name":"NET","provider":{"kind":"net"},"abbrev":"NET"}])js");
  ASSERT_TRUE(list) << list.error().full();
  ASSERT_EQ(list->size(), 5u);
  EXPECT_EQ((*list)[0], (OnlineConfig{"esv", "English Standard Version", {ProviderKind::Esv{}}, "ESV", "(c)"}));
  EXPECT_EQ((*list)[1].provider, (ProviderKind{ProviderKind::ApiBible{"de4e12af7f28f599-02"}}));
  EXPECT_EQ((*list)[1].copyright, "");
  EXPECT_EQ((*list)[2].provider.kind(), "tolvane_bible");
  EXPECT_EQ((*list)[4].provider.kind(), "net");
}

// In turn: no id, an unknown kind, a kind that lacks its bible_id, a doubled field, a bible_id
// with forbidden characters, a provider without a kind, an object in place of the array, and text
// that breaks off.
TEST(OnlineConfigs, OneBadEntryFailsTheList) {
  const char* cases[] = {
      R"([{"name":"N","provider":{"kind":"esv"},"abbrev":"A"}])",
      R"([{"id":"a","name":"N","provider":{"kind":"kjv"},"abbrev":"A"}])",
      R"([{"id":"a","name":"N","provider":{"kind":"api_bible"},"abbrev":"A"}])",
      R"([{"id":"a","id":"b","name":"N","provider":{"kind":"esv"},"abbrev":"A"}])",
      R"([{"id":"a","name":"N","provider":{"kind":"api_bible","bible_id":"../../v1/me?"},"abbrev":"A"}])",
      R"([{"id":"a","name":"N","provider":{},"abbrev":"A"}])",
      R"({"id":"a"})",
      "[",
  };
  for (const char* text : cases) EXPECT_FALSE(parse_configs(text)) << text;
}

// An entry whose bible id cannot be used is left out with a line naming
// it; the others stay. The strict reader still refuses the list.
TEST(OnlineConfigs, AnUnusableBibleIdLeavesOnlyItsEntryOut) {
  // The second entry's bible_id holds slashes and a question mark, and the third one's is empty;
  // both break the rule on its characters. The first and last entries are fine and must survive in
  // their order.
  const char* text = R"([
    {"id":"esv","name":"ESV","provider":{"kind":"esv"},"abbrev":"ESV"},
    {"id":"a","name":"My \"own\"","provider":{"kind":"api_bible","bible_id":"../../v1/me?"},"abbrev":"A"},
    {"id":"c","name":"C","provider":{"kind":"tolvane_bible","bible_id":""},"abbrev":"C"},
    {"id":"net","name":"NET","provider":{"kind":"net"},"abbrev":"NET"}])";
  auto list = read_configs(text);
  ASSERT_TRUE(list) << list.error().full();
  std::vector<std::string> ids;
  for (const OnlineConfig& c : list->configs) ids.push_back(c.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"esv", "net"}));
  // One line per dropped entry, in list order, giving name, id and the refused value. Quotes
  // inside a name are escaped, so it is clear where the name ends.
  EXPECT_EQ(list->left_out,
            (std::vector<std::string>{
                R"(online.json: "My \"own\"" ("a") is left out: bible_id "../../v1/me?" may hold only letters, digits, ".", "_" and "-")",
                R"(online.json: "C" ("c") is left out: bible_id "" may hold only letters, digits, ".", "_" and "-")"}));
  EXPECT_FALSE(parse_configs(text));
  // Other faults still fail the whole list.
  EXPECT_FALSE(read_configs(R"([{"id":"a","name":"N","provider":{"kind":"kjv"},"abbrev":"A"}])"));
}

TEST(OnlineConfigs, WritesInTheFixedShape) {
  EXPECT_EQ(write_configs({}), "[]");
  std::vector<OnlineConfig> list = {{"b", "Bible", {ProviderKind::TolvaneBible{"x1"}}, "B", ""},
                                    {"n", "NET", {ProviderKind::Net{}}, "NET", "c"}};
  const std::string text = write_configs(list);
  EXPECT_EQ(text, R"([
  {
    "id": "b",
    "abbrev": "B",
    "name": "Bible",
    "provider": {
      "kind": "tolvane_bible",
      "bible_id": "x1"
    },
    "copyright": ""
  },
  {
    "id": "n",
    "abbrev": "NET",
    "name": "NET",
    "provider": {
      "kind": "net"
    },
    "copyright": "c"
  }
])");
  // Reading the text back must give equal entries, so a field that is written but not read, or the
  // reverse, fails here.
  EXPECT_EQ(parse_configs(text).value(), list);
}

}  // namespace
}  // namespace tolvane::online
