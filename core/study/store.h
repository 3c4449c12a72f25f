#pragma once
// The study database of one user ("study.sqlite" in the data folder): one
// connection, with the highlights, bookmarks, verse notes and synced
// preferences kept in memory for the views that paint them every frame.
// Every write of a synced record queues its outbox row in the same
// transaction; caches, `revision` and the outbox callback change only after
// a commit.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/scripture/books.h"
#include "core/chat/message.h"
#include "core/error.h"
#include "core/recording/manifest.h"
#include "core/records/item.h"
#include "core/records/preferences.h"
#include "core/records/source.h"
#include "core/records/verse.h"
#include "core/study/db.h"

namespace tolvane::photos {
struct Approval;
}

namespace tolvane::study {

struct PhotoCapture;

// Whole seconds since the Unix epoch; 0 when the clock reads earlier.
std::int64_t now();

// The verse of a stored verse id: at most 65,999,999, chapter and verse
// below 256. Looser than VerseId::is_valid: marks beyond the canon's grid
// are kept and shown.
std::optional<books::VerseRef> decode_verse(std::int64_t id);

// The verse a note item is the verse note of: its one user anchor, on one
// decodable verse.
std::optional<books::VerseRef> note_verse(const records::Item& item);

struct VerseHash {
  std::size_t operator()(const books::VerseRef& v) const noexcept { return records::VerseId::pack(v); }
};

// The cached note of one verse.
struct Note {
  std::string uid;
  std::string text;
  std::int64_t created = 0;
  std::int64_t updated = 0;
  // The last reload found a text that differs from the one cached before.
  bool changed = false;
  bool operator==(const Note&) const = default;
};

struct Bookmark {
  std::string label;
  std::int64_t created = 0;
  bool operator==(const Bookmark&) const = default;
};

struct Conflict {
  std::string kind;
  books::VerseRef verse;
  std::string mine;
  std::string theirs;
  std::int64_t at = 0;
};

struct Highlighted {
  records::HighlightColor color = records::HighlightColor::Yellow;
  std::int64_t created = 0;
};

struct DatedHighlight {
  books::VerseRef verse;
  records::HighlightColor color;
  std::int64_t created;
};

struct Counts {
  std::size_t highlights = 0;
  std::size_t notes = 0;
  std::size_t bookmarks = 0;
};

// One anchored span of a live item inside a chapter (verse numbers).
struct ItemSpan {
  std::string uid;
  std::uint8_t first = 0;
  std::uint8_t last = 0;
  bool operator==(const ItemSpan&) const = default;
};

// The sermon an item belongs to, with the place in it.
struct SermonLink {
  std::string uid;
  std::optional<std::uint64_t> offset_ms;
};

struct SavedChat {
  std::int64_t id = 0;
  std::string title;
  std::vector<chat::Message> messages;
  std::string api;
};

struct ChatSummary {
  std::int64_t id = 0;
  std::string title;
  std::int64_t updated = 0;
};

// One row of the reading history; `started` is its key.
struct ReadingSession {
  std::string translation;
  std::int64_t started = 0;
  std::uint32_t seconds = 0;
  books::BookId book;
  std::uint8_t chapter = 0;
  std::uint8_t furthest = 0;
  std::uint8_t verses = 0;
  bool operator==(const ReadingSession&) const = default;
};

struct Plan {
  std::string id;
  std::int64_t started = 0;
  std::optional<std::int64_t> finished;
};

// A read mark of a plan: (day, passage).
using PlanRead = std::pair<std::uint16_t, std::uint8_t>;

// Opens (creating the folder and the file when missing) with WAL journal,
// synchronous NORMAL and a 5,000 ms busy time-out. Not migrated.
Result<Connection> open_connection(const std::filesystem::path& path);
// Number of queued outbox rows.
Result<std::uint64_t> outbox_len(Connection& db);

class StudyStore {
 public:
  static Result<StudyStore> open(const std::filesystem::path& path);

  StudyStore(StudyStore&&) noexcept = default;
  StudyStore& operator=(StudyStore&&) noexcept = default;

  Connection& connection() { return db_; }
  // The folder that holds the database file; none for an unnamed database.
  const std::optional<std::filesystem::path>& data_folder() const { return folder_; }

  // --- caches, settings, outbox count, conflicts -------------------------
  Result<void> reload_cache();
  Result<std::int64_t> data_version();
  // Reloads when another connection committed since the last look.
  Result<void> refresh_if_changed();
  std::uint64_t revision() const { return revision_; }
  // Moves on every write to the reading history and every reload (the
  // history is not cached here, so `revision` does not follow it).
  std::uint64_t reading_revision() const { return reading_revision_; }

  // No value for a missing row and for a failed read alike.
  std::optional<std::string> setting(std::string_view key);
  // The same with a failed read reported.
  Result<std::optional<std::string>> read_setting(std::string_view key);
  Result<void> set_setting(std::string_view key, std::string_view value);

  void on_outbox(std::function<void()> callback) { on_outbox_ = std::move(callback); }
  std::uint64_t pending_changes();
  std::vector<Conflict> conflicts();
  Counts counts() const;

  // --- highlights and bookmarks ------------------------------------------
  Result<void> set_highlight(books::VerseRef verse, std::optional<records::HighlightColor> color);
  // Every verse in one transaction: all are written, or none.
  Result<void> set_highlights(std::span<const books::VerseRef> verses, std::optional<records::HighlightColor> color);
  Result<void> set_bookmark(books::VerseRef verse, std::optional<std::string> label);
  // True when the verse is bookmarked afterwards.
  Result<bool> toggle_bookmark(books::VerseRef verse);
  std::optional<records::HighlightColor> highlight(books::VerseRef verse) const;
  const Bookmark* bookmark(books::VerseRef verse) const;
  std::vector<std::pair<books::VerseRef, records::HighlightColor>> highlights() const;
  // Newest created first, equal times by verse.
  std::vector<DatedHighlight> highlights_dated() const;
  std::vector<books::VerseRef> highlights_newest_first() const;
  std::vector<std::pair<books::VerseRef, Bookmark>> bookmarks() const;

  // --- library items -----------------------------------------------------
  // The one item whose uid begins with `prefix` (case-sensitive), deleted
  // ones included; none when no item or more than one matches.
  Result<std::optional<records::Item>> item(std::string_view prefix);
  // Live items, newest created first. A row whose record cannot be read is
  // left out, its uid added to `unreadable` when given: one damaged or
  // later-version record costs only itself.
  Result<std::vector<records::Item>> items(std::vector<std::string>* unreadable = nullptr);
  Result<std::int64_t> item_count();
  // A free note over the given selections (first, last verse); its uid.
  Result<std::string> save_note_item(std::string_view text,
                                     const std::vector<std::pair<books::VerseRef, books::VerseRef>>& selections);
  Result<void> set_item_details(std::string_view uid, std::string_view title,
                                std::optional<records::ItemDetails> details, std::optional<SermonLink> sermon);
  Result<void> delete_item(std::string_view uid);

  // --- photo items ---------------------------------------------------------
  // Prepares every page, writes and flushes its files, then stores the item
  // and queues its upload in one transaction; the new item's uid. A failure
  // leaves no item, no outbox row and none of the files written.
  Result<std::string> capture_photos(PhotoCapture capture);
  // Checks a review against the item and queues it ("photo_approve").
  Result<void> approve_photos(photos::Approval review);
  // Makes the photo's queued rows due now; after a processing error, asks
  // for its pages to be read again.
  Result<void> retry_photo(std::string_view uid);
  // A kept review's message, else a queued row's send error, else the
  // item's processing error.
  Result<std::optional<std::string>> photo_error(std::string_view uid);
  // The review queued for the item, else the one kept after a refusal.
  Result<std::optional<photos::Approval>> pending_photo_approval(std::string_view uid);
  // --- recordings going to the library --------------------------------------
  // Queues what is new in a recording's manifest since the last call: its
  // start, each AAC part closed since, and its end once it has one. An ended
  // recording without chunks or samples is not queued.
  Result<void> queue_recording(const std::filesystem::path& folder, const recording::Manifest& manifest);
  // Every recording on disk the library does not have yet; one left open
  // by a death is closed first, unless it is `running`.
  Result<void> queue_recordings(const std::filesystem::path& data_folder, std::optional<std::string_view> running);
  // New details into the queued start row (its rev raised), else into the
  // sermon item; false when neither exists.
  Result<bool> set_sermon_details(std::string_view uid, const recording::Details& details);
  // A part or end of a recording waits to be sent.
  bool uploading_recording();

  // --- sources and conversations -----------------------------------------
  Result<void> save_source(records::Source source);
  Result<std::vector<records::Source>> sources();
  Result<std::int64_t> save_chat(std::optional<std::int64_t> id, std::string_view title,
                                 const std::vector<chat::Message>& messages, std::string_view api);
  std::optional<SavedChat> chat(std::int64_t id);
  std::vector<ChatSummary> chats();
  // The same with a failed query reported.
  Result<std::vector<ChatSummary>> list_chats();
  Result<void> delete_chat(std::int64_t id);

  // --- synced files --------------------------------------------------------
  Result<std::optional<std::filesystem::path>> cached_file_path(std::string_view uid);
  Result<void> request_file(std::string_view uid);
  Result<std::optional<std::string>> file_error(std::string_view uid);

  // --- reading history, plans, preferences --------------------------------
  Result<void> record_reading(const ReadingSession& session);
  // Whether a row of the reading history has this start.
  Result<bool> has_reading(std::int64_t started);
  Result<void> clear_reading(std::int64_t since);
  std::vector<ReadingSession> reading_since(std::int64_t since);
  // The same with a failed query reported.
  Result<std::vector<ReadingSession>> read_reading_since(std::int64_t since);
  std::vector<Plan> plans();
  std::set<PlanRead> plan_reads(std::string_view plan);
  Result<void> set_appearance(records::Scheme scheme, records::Theme theme);
  Result<void> set_reading(records::Reading reading);
  records::Scheme scheme() const { return scheme_; }
  records::Theme theme() const { return theme_; }
  const std::optional<records::Reading>& reading() const { return reading_; }

  // --- erasing and forgetting ----------------------------------------------
  Result<void> erase_all();
  Result<void> clear_library();

  // --- verse notes and spans ----------------------------------------------
  // A blank text deletes the verse's note.
  Result<void> set_note(books::VerseRef verse, std::string_view text);
  const Note* note(books::VerseRef verse) const;
  std::vector<std::pair<books::VerseRef, Note>> notes() const;
  // Conflict copies of the note on a verse, oldest first.
  const std::vector<Note>* note_copies(books::VerseRef verse) const;
  Result<std::vector<ItemSpan>> spans_in_chapter(books::ChapterIdx chapter);

  // --- export and import ---------------------------------------------------
  // A verse's plain text in the export's translation; none when it lacks it.
  using VerseText = std::function<std::optional<std::string>(books::VerseRef)>;
  // The export document with highlights, notes and bookmarks.
  Result<std::string> export_json(std::string_view abbrev, const VerseText& text);
  // The readable form; built from the caches alone, so it cannot fail.
  std::string export_markdown(std::string_view abbrev, const VerseText& text);
  struct ImportCounts {
    std::size_t highlights = 0, notes = 0, bookmarks = 0;
  };
  // Merges an export document in one transaction; the entries it listed.
  Result<ImportCounts> import_json(std::string_view text);

 private:
  StudyStore() = default;
  // Runs the outbox callback when one is installed.
  void notify() const;

  Connection db_;
  std::optional<std::filesystem::path> folder_;
  std::unordered_map<books::VerseRef, Highlighted, VerseHash> highlights_;
  std::unordered_map<books::VerseRef, Note, VerseHash> notes_;
  std::unordered_map<books::VerseRef, std::vector<Note>, VerseHash> note_copies_;
  std::map<books::VerseRef, Bookmark> bookmarks_;
  records::Scheme scheme_ = records::Scheme::System;
  records::Theme theme_ = records::Theme::Tolvane;
  std::optional<records::Reading> reading_;
  std::uint64_t revision_ = 1;
  std::uint64_t reading_revision_ = 1;
  std::int64_t data_version_ = 0;
  std::function<void()> on_outbox_;
};

}  // namespace tolvane::study
