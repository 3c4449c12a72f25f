/*
 * Builds library content for tests in a study store on disk, so the code under test can open the
 * same database by its path. The builders turn plain arguments into a record, and add() stores it,
 * remembers its creation time and hands back a reference to a kept copy. Transcripts and page
 * texts go through filed(), which writes the content to disk and leaves the record with a file id.
 * Changing a returned record touches memory alone until update() writes it again.
 */
#pragma once
// A study database holding library items as the sync engine leaves them:
// notes with their text, sermons whose transcript is a downloaded file,
// photographed items whose page texts are one, and their anchors.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

#include "core/records/item.h"
#include "core/records/page.h"
#include "core/records/search.h"
#include "core/records/source.h"
#include "core/records/verse.h"
#include "core/study/items.h"
#include "core/study/store.h"

namespace tolvane::test_support {

class LibraryFixture {
 public:
  explicit LibraryFixture(const std::filesystem::path& folder) : folder_(folder) {
    // This also creates the database's own folder, so it comes before the store is opened there.
    std::filesystem::create_directories(folder_ / "files");
    store_.emplace(study::StudyStore::open(folder_ / "study.sqlite").value());
  }

  std::filesystem::path database() const { return folder_ / "study.sqlite"; }
  study::Connection& db() { return store_->connection(); }

  // Library::counts() reports that nothing has synced until this cursor row exists.
  void synced(std::int64_t cursor = 7) {
    auto stmt = db().cached("INSERT OR REPLACE INTO sync_state (key, value) VALUES ('cursor', ?1)").value();
    stmt.bind(1, cursor);
    (void)stmt.step();
  }

  records::Item& note(std::string uid, std::string text, std::int64_t created,
                      std::vector<std::pair<std::uint32_t, std::uint32_t>> anchors = {}) {
    records::Item item;
    item.uid = std::move(uid);
    item.kind = records::ItemKind::Note;
    item.text = std::move(text);
    // The record's time is a thousand times the one given to the store: created 100 becomes
    // 100000.
    item.captured_at = static_cast<std::uint64_t>(created) * 1000;
    for (auto [from, to] : anchors) {
      records::Anchor a;
      a.from = from;
      a.to = to;
      item.anchors.push_back(a);
    }
    return add(std::move(item), created);
  }

  records::Item& sermon(std::string uid, std::string title, const std::vector<records::Segment>& segments,
                        std::int64_t created, std::optional<std::string> speaker = std::nullopt,
                        std::optional<std::string> from = std::nullopt) {
    records::Transcript t;
    t.segments = segments;
    // Taken from the last segment, so segments should be passed in time order; with none it is 0.
    t.duration_ms = segments.empty() ? 0 : segments.back().end_ms;
    records::Item item = filed(std::move(uid), records::ItemKind::Sermon, std::move(title), "-t", t.to_json(), created);
    item.details = records::ItemDetails{std::nullopt, std::move(speaker), std::move(from),
                                        static_cast<std::uint64_t>(created) * 1000, std::nullopt};
    return add(std::move(item), created);
  }

  records::Item& photos(std::string uid, std::string title, const std::vector<records::PhotoPageText>& pages,
                        std::int64_t created) {
    records::PhotoText text;
    text.pages = pages;
    return add(filed(std::move(uid), records::ItemKind::Handwritten, std::move(title), "-p", text.to_json(), created),
               created);
  }

  // Marks the row and keeps it, so tests can check that reads and counts pass over deleted items.
  void remove(const std::string& uid) {
    auto stmt = db().cached("UPDATE items SET deleted = 1 WHERE uid = ?1").value();
    stmt.bind(1, uid);
    (void)stmt.step();
  }

  // The whole record is stored as JSON, so a deleted_at set on it goes in with it.
  void source(const records::Source& s) {
    auto stmt = db().cached("INSERT INTO sources (uid, seq, record) VALUES (?1, 1, ?2)").value();
    stmt.bind(1, s.uid).bind(2, s.to_json());
    (void)stmt.step();
  }

  // Writes an item again after a change to its record.
  void update(const records::Item& item) { (void)study::upsert_item(db(), item, created_.at(item.uid), 0); }

 private:
  records::Item& add(records::Item item, std::int64_t created) {
    // Noted while the uid is still there, before the record is moved below. update() looks the
    // time up here and throws for a uid that was not added.
    created_[item.uid] = created;
    EXPECT_TRUE(study::upsert_item(db(), item, created, created));
    items_.push_back(std::make_unique<records::Item>(std::move(item)));
    return *items_.back();
  }

  // An item whose text is the downloaded file {uid}{suffix}.
  records::Item filed(std::string uid, records::ItemKind kind, std::string title, const std::string& suffix,
                      const std::string& content, std::int64_t created) {
    // Uses uid before it is moved below. The file and text_file_uid must get the same name, such
    // as aaaa1111-t.
    file(uid + suffix, content);
    records::Item item;
    item.uid = std::move(uid);
    item.kind = kind;
    item.title = std::move(title);
    item.text_file_uid = item.uid + suffix;
    item.captured_at = static_cast<std::uint64_t>(created) * 1000;
    return item;
  }

  void file(const std::string& uid, const std::string& content) {
    // The temporary stream closes at the end of this statement, so the content is written out
    // before a row names it.
    std::ofstream(folder_ / "files" / uid, std::ios::binary) << content;
    auto stmt = db().cached("INSERT INTO files (uid, owner, role, url, bytes, path) VALUES (?1, 'me', 'text', '', ?2, ?3)")
                    .value();
    stmt.bind(1, uid).bind(2, static_cast<std::int64_t>(content.size())).bind(3, "files/" + uid);
    (void)stmt.step();
  }

  std::filesystem::path folder_;
  std::optional<study::StudyStore> store_;
  // Held by pointer so that references given to tests stay valid when the vector grows.
  std::vector<std::unique_ptr<records::Item>> items_;
  std::map<std::string, std::int64_t> created_;
};

}  // namespace tolvane::test_support
