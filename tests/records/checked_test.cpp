/*
 * Tests the checks between text from a record and its use as a file name or download address. The
 * first two tests run checked_file_name and checked_url over tables, and the third shows that
 * FileRef, Chat and Item apply such checks when asked for a name or address, not when their fields
 * are set.
 */
#include "core/records/checked.h"

#include <gtest/gtest.h>

#include "core/records/chat.h"
#include "core/records/item.h"

namespace tolvane::records {
namespace {

TEST(RecordsChecked, FileNames) {
  // Letters, digits, hyphen and underscore pass. The uid with a zero byte is given its length,
  // since a plain literal would end at that byte.
  struct {
    std::string_view uid;
    bool ok;
  } cases[] = {
      {"3f2b8c1e-9a4d-4e6b-8f7a-0c1d2e3f4a5b", true},
      {"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08", true},
      {"A_z-0", true},
      {"", false},
      {".", false},
      {"..", false},
      {"../etc", false},
      {"a/b", false},
      {"a\\b", false},
      {"a b", false},
      {"a.jpg", false},
      {std::string_view("a\0b", 3), false},
      {"\xC3\xA9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(checked_file_name(c.uid).has_value(), c.ok) << c.uid;
  std::string long_uid(129, 'a');
  EXPECT_FALSE(checked_file_name(long_uid));
  // Dropping one character leaves 128, the longest uid accepted.
  EXPECT_TRUE(checked_file_name(long_uid.substr(1)));
  EXPECT_EQ(checked_file_name("../x").error().full(), "uid \"../x\" cannot name a file");
}

TEST(RecordsChecked, Urls) {
  constexpr std::string_view origin = "https://happy-otter-123.convex.cloud";
  // Scheme and host match in any case, but the origin must end where the host and port end: three
  // refused addresses begin with the whole origin and go on with a dot, an @ or a colon. The
  // origin is checked as well, so one that is empty, has no host or carries a user part matches
  // nothing.
  struct {
    std::string_view url;
    std::string_view origin;
    bool ok;
  } cases[] = {
      {"https://happy-otter-123.convex.cloud/api/storage/abc", origin, true},
      {"HTTPS://Happy-Otter-123.convex.cloud/api/storage/abc", origin, true},
      {"https://happy-otter-123.convex.cloud", origin, true},
      {"https://happy-otter-123.convex.cloud/x", "https://happy-otter-123.convex.cloud/", true},
      {"http://127.0.0.1:8123/files/a", "http://127.0.0.1:8123", true},
      {"https://happy-otter-123.convex.cloud.evil.com/x", origin, false},
      {"https://happy-otter-123.convex.cloud@evil.com/x", origin, false},
      {"https://happy-otter-123.convex.cloud:444/x", origin, false},
      {"http://happy-otter-123.convex.cloud/x", origin, false},
      {"file:///etc/passwd", origin, false},
      {"https://127.0.0.1/x", origin, false},
      {"https://happy-otter-123.convex.cloud/a b", origin, false},
      {"https://happy-otter-123.convex.cloud/a\\..\\b", origin, false},
      {"https://happy-otter-123.convex.cloud/a\r\nHost: x", origin, false},
      {"", origin, false},
      {"https://x/y", "", false},
      {"https://x/y", "ftp://x", false},
      {"https://x/y", "https://", false},
      {"https://x@y/z", "https://x@y", false},
  };
  for (const auto& c : cases) EXPECT_EQ(checked_url(c.url, c.origin).has_value(), c.ok) << c.url << " under " << c.origin;
}

TEST(RecordsChecked, RecordsCheckTheirUidsAndUrls) {
  FileRef f{.uid = "../../x", .role = FileRole::Photo, .content_type = "image/jpeg", .bytes = 1,
            .url = "file:///etc/passwd", .page = {}, .duration_ms = {}};
  EXPECT_FALSE(f.file_name());
  EXPECT_FALSE(f.download_url("https://h"));
  f.uid = "f1";
  f.url = "https://h/f1";
  EXPECT_EQ(f.file_name().value(), "f1");
  EXPECT_EQ(f.download_url("https://h").value(), "https://h/f1");
  // The uid and the address are judged apart, so a bad uid does not block the download address.
  Chat c;
  c.file_uid = "/abs";
  c.url = "https://h/c";
  EXPECT_FALSE(c.file_name());
  EXPECT_TRUE(c.download_url("https://h"));
  Item it;
  it.uid = "..";
  EXPECT_FALSE(it.folder_name());
}

}  // namespace
}  // namespace tolvane::records
