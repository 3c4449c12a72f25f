/*
 * Checks the translations built into the program and the lookups over them. An id or a path leads
 * to a view of the embedded bytes, and a name that isn't found gives an error or an empty result.
 * The built-in files are then decoded, and their metadata is compared with a table in the same
 * order as TRANSLATIONS.
 */
#include "core/scripture/bundled.h"

#include <gtest/gtest.h>

#include "core/scripture/format.h"

namespace tolvane::bundled {
namespace {

// Returns a view of the first n bytes, or of all of them when there are fewer; it points into the
// given bytes and copies nothing.
std::string_view text(std::span<const std::uint8_t> bytes, std::size_t n) {
  return {reinterpret_cast<const char*>(bytes.data()), std::min(n, bytes.size())};
}

TEST(Bundled, TranslationBytesByExactId) {
  // Ids match by exact case, and the message repeats the id as given, even when it is empty.
  EXPECT_EQ(translation_bytes("KJV").error().full(), "no bundled translation KJV");
  EXPECT_EQ(translation_bytes("").error().full(), "no bundled translation ");
  auto kjv = translation_bytes("kjv");
  ASSERT_TRUE(kjv);
  EXPECT_EQ(text(*kjv, 4), "BIBL");
  EXPECT_EQ(kjv->data(), TRANSLATIONS[0].bytes().data()) << "the bytes are never copied";
  EXPECT_EQ(kjv->size(), TRANSLATIONS[0].bytes().size());
}

TEST(Bundled, EmbeddedServesExactPaths) {
  const Embedded embedded;
  auto web = embedded.bytes("translations/web.bbl");
  ASSERT_TRUE(web);
  // Equal pointers show that the path leads to the same embedded bytes as the table entry.
  EXPECT_EQ(web->data(), TRANSLATIONS[1].bytes().data());
  // Near misses: an unknown id, other letter case, a trailing space and a path without its folder.
  // None of them is normalised into a match.
  for (std::string_view path : {"translations/xyz.bbl", "translations/WEB.bbl", "names/names.json",
                                "translations/web.bbl ", "web.bbl", ""}) {
    EXPECT_FALSE(embedded.bytes(path)) << path;
  }
}

TEST(Bundled, PathsWithoutDataAreErrors) {
  for (std::string_view path : {"names/names.json", "translations/KJV.bbl", "crossrefs"}) {
    EXPECT_EQ(data_bytes(path).error().full(), fmt::format("no data for {} (not loaded yet?)", path));
  }
}

TEST(Bundled, DescriptionsAndYears) {
  EXPECT_EQ(description("web"), "Red letters \u00b7 modern English");
  EXPECT_EQ(description("kjv"), "Red letters \u00b7 italics \u00b7 small-caps LORD");
  EXPECT_EQ(description("esv"), std::nullopt);
  EXPECT_EQ(year("bsb"), 2023);
  EXPECT_EQ(year("wbs"), 1833);
  EXPECT_EQ(year(""), std::nullopt);
}

// Every built-in file carries the metadata the program lists it with.
TEST(Bundled, EveryFileDecodesWithItsMetadata) {
  struct Want {
    std::string_view id, abbrev, name, license;
    int year;
  };
  const Want wants[] = {
      {"kjv", "KJV", "King James Version", "Public Domain (outside the United Kingdom)", 1769},
      {"web", "WEB", "World English Bible", "Public Domain", 2020},
      {"bsb", "BSB", "Berean Standard Bible", "Public Domain (dedicated April 30, 2023)", 2023},
      {"asv", "ASV", "American Standard Version", "Public Domain", 1901},
      {"ylt", "YLT", "Young's Literal Translation", "Public Domain", 1898},
      {"dby", "DBY", "Darby Bible", "Public Domain", 1890},
      {"wbs", "WBS", "Webster Bible", "Public Domain", 1833},
  };
  // Fatal on purpose: the loop indexes wants by the position in TRANSLATIONS, so the sizes must
  // agree first.
  ASSERT_EQ(TRANSLATIONS.size(), std::size(wants));
  for (std::size_t i = 0; i < TRANSLATIONS.size(); ++i) {
    const Want& w = wants[i];
    EXPECT_EQ(TRANSLATIONS[i].id, w.id);
    auto t = format::decode(TRANSLATIONS[i].bytes());
    // Also fatal, because the lines below read through the decoded value.
    ASSERT_TRUE(t) << w.id << ": " << t.error().full();
    const model::TranslationMeta& m = t->meta;
    EXPECT_EQ(m.id, w.id);
    EXPECT_EQ(m.abbrev, w.abbrev);
    EXPECT_EQ(m.name, w.name);
    EXPECT_EQ(m.license, w.license);
    EXPECT_EQ(m.language, "en");
    EXPECT_EQ(m.origin.kind(), "bundled");
    EXPECT_FALSE(m.copyright.empty()) << w.id;
    EXPECT_NE(m.source.find("SHA-256 "), std::string::npos) << w.id;
    ASSERT_EQ(m.books.size(), 66u) << w.id;
    for (const model::BookTitle& b : m.books) {
      // Fails if either title is empty, so both must be filled in.
      EXPECT_FALSE(b.short_title.empty() || b.long_title.empty()) << w.id;
    }
    // A lower bound rather than the 31,102 verses of the KJV grid, because row counts may differ
    // between translations.
    EXPECT_GT(t->verse_count(), 31'000u) << w.id;
    // The year comes from a lookup by id, not from the decoded metadata.
    EXPECT_EQ(year(w.id), w.year);
  }
}

TEST(Bundled, KjvTitles) {
  auto t = format::decode(TRANSLATIONS[0].bytes());
  ASSERT_TRUE(t);
  EXPECT_EQ(t->meta.books[0].short_title, "Genesis");
  // The long title must differ from the short one, which a check for non-empty titles would not
  // show.
  EXPECT_EQ(t->meta.books[0].long_title, "The First Book of Moses, called Genesis");
}

}  // namespace
}  // namespace tolvane::bundled
