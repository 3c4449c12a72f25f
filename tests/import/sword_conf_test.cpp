#include "core/import/sword_conf.h"

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace tolvane::import::sword {
namespace {

TEST(SwordConf, ParsesLookupsAndContinuations) {
  struct Case {
    std::string_view label;
    std::string_view text;
    std::string_view key;
    // Keeps an absent key (nullopt) apart from a key with an empty value ("").
    std::optional<std::string_view> want;
  };
  // A trailing backslash carries the value on to the next line. The pieces are trimmed and joined
  // by a newline, so "first \" and "   second   " give "first\nsecond". An empty line ends the
  // value but leaves the newline already added, and a # has no special meaning inside a
  // continuation.
  const Case cases[] = {
      {"lines before the header are ignored", "Lang=de\n# c\n[KJV]\nDataPath=./x/\n", "Lang", std::nullopt},
      {"after the header", "Lang=de\n[KJV]\nDataPath=./x/\n", "DataPath", "./x/"},
      {"first occurrence wins", "[M]\nVersification=NRSV\nVersification=KJV\n", "Versification", "NRSV"},
      {"lookup in capitals finds small letters", "[M]\nmoddrv=zText\n", "MODDRV", "zText"},
      {"lookup in small letters finds capitals", "[M]\nMODDRV=zText\n", "moddrv", "zText"},
      {"key and value trimmed", "[M]\n  Encoding  =  UTF-8  \r\n", "encoding", "UTF-8"},
      {"continuation", "[M]\nAbout=first \\\n   second   \nLang=en\n", "About", "first\nsecond"},
      {"line after continuation is its own entry", "[M]\nAbout=first \\\n second\nLang=en\n", "Lang", "en"},
      {"continuation ended by an empty line", "[M]\nAbout=first\\\n\nLang=en\n", "About", "first\n"},
      {"end of text inside a continuation", "[M]\nAbout=a\\\nb\\", "About", "a\nb"},
      {"a # line inside a continuation is text", "[M]\nAbout=a\\\n# b\n", "About", "a\n# b"},
      {"several trailing backslashes", "[M]\nAbout=a\\\\\nb\n", "About", "a\nb"},
      {"comment outside a continuation", "[M]\n  # Lang=en\n", "# Lang", std::nullopt},
      {"a second header is skipped", "[M]\n[Other]\nLang=en\n", "Lang", "en"},
      {"line starting with = uses the empty key", "[M]\n=loose\n", "", "loose"},
      {"absent key", "[M]\nLang=en\n", "DataPath", std::nullopt},
      {"empty value", "[M]\nLang=\n", "Lang", ""},
  };
  for (const Case& c : cases) {
    auto conf = SwordConf::parse(c.text);
    ASSERT_TRUE(conf) << c.label;
    EXPECT_EQ(conf->get(c.key), c.want) << c.label;
  }
}

TEST(SwordConf, HeaderNameAndMissingHeader) {
  auto conf = SwordConf::parse("# heading\n   [  King James  ]  \nLang=en");
  ASSERT_TRUE(conf);
  EXPECT_EQ(conf->name, "King James");

  // None of these holds a header: the text is empty, the brackets stand on separate lines, or
  // something follows the closing bracket.
  for (std::string_view text : {"", "Lang=en\n[\n]\n", "[]x\n"}) {
    auto bad = SwordConf::parse(text);
    ASSERT_FALSE(bad) << text;
    EXPECT_EQ(bad.error().message(), "not a SWORD .conf file (no [ModuleName] section)");
  }
  // "[]" is two characters and counts, with an empty name.
  auto empty = SwordConf::parse("[]\n");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->name, "");
}

TEST(SwordConf, DescriptionAndCopyright) {
  struct Case {
    std::string_view text;
    std::string_view description;
    std::string_view copyright;
  };
  const Case cases[] = {
      {"[KJV]\n", "KJV", ""},
      {"[KJV]\nDescription=King James\\par Version\\pard 1769\n", "King James Version 1769", ""},
      {"[KJV]\nDescription=\\par\n", "", ""},
      {"[KJV]\nShortCopyright= \\par \\pard \nCopyright=Public  domain\n", "KJV", "Public domain"},
      {"[KJV]\nShortPromo=promo\nDistributionLicense=GPL\n", "KJV", "GPL"},
      {"[KJV]\nShortPromo=promo\n", "KJV", "promo"},
      {"[KJV]\nDescription={\\b bold}\n", "{\\b bold}", ""},
  };
  for (const Case& c : cases) {
    auto conf = SwordConf::parse(c.text);
    ASSERT_TRUE(conf) << c.text;
    EXPECT_EQ(conf->description(), c.description) << c.text;
    EXPECT_EQ(conf->copyright(), c.copyright) << c.text;
  }
  // Each run of \par marks and white space shrinks to one space, and the ends are trimmed.
  EXPECT_EQ(rtf_to_plain("  a\\par\\par  b\n\tc "), "a b c");
}

}  // namespace
}  // namespace tolvane::import::sword
