/*
 * Checks how a study store turns file uids into paths on disk, marks files as requested for
 * download and lists the downloads still to fetch. The tests open a store in a temporary folder
 * and then set up state without going through its API: rows are inserted straight into the tables,
 * and copies are written straight into the folder's files directory. The calls under test then
 * have to bring row and disk together. Results are read back through the store and, for requests,
 * through SQL, so column values are pinned as well as return values.
 */
#include "core/study/files.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/study/store.h"
#include "tests/core/study/study_support.h"

namespace tolvane::study {
namespace {

namespace fs = std::filesystem;
using test::exec;
using test::TempFolder;
using test::text_of;

// Parent folders come first because an ofstream does not create them; it would fail quietly and
// leave no file.
void put_file(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

// A files row as the item writer leaves it, with the columns under test set.
void put_row(Connection& db, const std::string& uid, const std::string& role, const std::string& url,
             const std::string& path = "", int requested = 0) {
  auto stmt = db.prepare("INSERT INTO files(uid, owner, role, url, bytes, path, requested) VALUES(?1, 'item', ?2, ?3, 1, ?4, ?5)");
  // A failed ASSERT leaves only this helper, so the calling test runs on without the row.
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(stmt->run(uid, role, url, path, requested));
}

TEST(StudyFiles, IdsThatAreNotPlainFileNamesAreRefused) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  // This file sits one level above files/, so the uid "../x" would reach something real. A refusal
  // here cannot be mistaken for a plain miss.
  put_file(dir.path() / "x");
  for (const char* uid : {"", "../x", "a/b", "a.b", "..", "a b"}) {
    auto path = store.cached_file_path(uid);
    ASSERT_FALSE(path) << uid;
    EXPECT_EQ(path.error().full(), "Invalid file id");
    auto requested = store.request_file(uid);
    ASSERT_FALSE(requested) << uid;
    EXPECT_EQ(requested.error().full(), "Invalid file id");
  }
}

TEST(StudyFiles, TheLocalCopyComesFirstThenTheStoredPath) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  auto elsewhere = dir.path() / "elsewhere";
  put_file(elsewhere / "b.jpg");
  fs::create_directories(elsewhere / "folder");
  put_file(dir.path() / "files" / "moved");
  put_file(dir.path() / "files" / "both");
  put_row(db, "moved", "photo", "u");  // path '' but the copy is there
  put_row(db, "both", "photo", "u", (elsewhere / "b.jpg").string());
  put_row(db, "stored", "photo", "u", (elsewhere / "b.jpg").string());
  // The stored path exists but is a directory, which must not count as a cached file.
  put_row(db, "folder", "photo", "u", (elsewhere / "folder").string());
  put_row(db, "none", "photo", "u");
  struct Case {
    const char* uid;
    // Empty means the lookup succeeded and found no file; a missing row is such a case too, not an
    // error.
    std::optional<fs::path> path;
  } cases[] = {
      {"moved", dir.path() / "files" / "moved"},
      {"both", dir.path() / "files" / "both"},
      {"stored", elsewhere / "b.jpg"},
      {"folder", std::nullopt},
      {"none", std::nullopt},
      {"no-row", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = store.cached_file_path(c.uid);
    ASSERT_TRUE(got) << c.uid;
    EXPECT_EQ(*got, c.path) << c.uid;
  }
}

TEST(StudyFiles, RequestingADownload) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  int calls = 0;
  store.on_outbox([&] { ++calls; });
  put_file(dir.path() / "files" / "here");
  put_row(db, "here", "audio", "u/here");
  put_row(db, "nourl", "photo", "");
  put_row(db, "audio", "audio", "u/audio", "/gone/a.m4a");
  // With an error on every row, an untouched row reads "0 timed out" and one whose request went
  // through does not.
  exec(db, "UPDATE files SET error = 'timed out'");

  ASSERT_TRUE(store.request_file("here"));  // already here: nothing written, nobody woken
  EXPECT_EQ(text_of(db, "SELECT requested || ' ' || error FROM files WHERE uid = 'here'"), "0 timed out");
  EXPECT_EQ(calls, 0);

  for (const char* uid : {"nourl", "missing"}) {
    auto r = store.request_file(uid);
    ASSERT_FALSE(r) << uid;
    EXPECT_EQ(r.error().full(), "This file is not available to download yet");
  }
  EXPECT_EQ(text_of(db, "SELECT requested || ' ' || error FROM files WHERE uid = 'nourl'"), "0 timed out");
  EXPECT_EQ(store.file_error("nourl").value(), std::optional<std::string>("timed out"));
  EXPECT_EQ(calls, 0);

  ASSERT_TRUE(store.request_file("audio"));
  // The empty first part shows that the dead path was cleared. The error is tested with IS NULL
  // because concatenating a NULL would turn the whole text into NULL.
  EXPECT_EQ(text_of(db, "SELECT path || '|' || requested || '|' || (error IS NULL) FROM files WHERE uid = 'audio'"),
            "|1|1");
  EXPECT_EQ(store.file_error("audio").value(), std::optional<std::string>());
  EXPECT_EQ(store.file_error("missing").value(), std::optional<std::string>());
  EXPECT_EQ(calls, 1);
}

TEST(StudyFiles, PendingDownloads) {
  TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  // Audio is listed only once requested, while text and thumbnails are listed unasked. A stored
  // path or an empty url keeps a row out.
  put_row(db, "audio", "audio", "u/audio");
  put_row(db, "text", "text", "u/text");
  put_row(db, "thumb", "thumbnail", "u/thumb");
  put_row(db, "done", "text", "u/done", "/some/where");
  put_row(db, "nourl", "thumbnail", "");
  exec(db,
       "INSERT INTO chats(title, created, updated, messages, api, ord, uid, fetched, url, deleted) VALUES "
       "('a', 1, 1, '[]', '', 1, 'c-null', 0, NULL, 0), ('b', 1, 1, '[]', '', 2, 'c-empty', 0, '', 0), "
       "('c', 1, 1, '[]', '', 3, 'c-url', 0, 'u/chat', 0), ('d', 1, 1, '[]', '', 4, 'c-have', 1, 'u/x', 0), "
       "('e', 1, 1, '[]', '', 5, 'c-gone', 0, 'u/y', 1)");

  // Of the five chats only c-url qualifies; the others have a null or empty url, are already
  // fetched, or are deleted. Comparing vectors pins the order too, with the chat ahead of the
  // files.
  std::vector<PendingDownload> expected = {
      {"c-url", "u/chat", std::nullopt, true},
      {"text", "u/text", "item", false},
      {"thumb", "u/thumb", "item", false},
  };
  EXPECT_EQ(pending_downloads(db), expected);

  ASSERT_TRUE(store.request_file("audio"));
  expected.insert(expected.begin() + 1, PendingDownload{"audio", "u/audio", "item", false});
  EXPECT_EQ(pending_downloads(db), expected);
}

}  // namespace
}  // namespace tolvane::study
