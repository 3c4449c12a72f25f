#pragma once
// The study export: the user's highlights, notes, bookmarks and, when
// chosen, reading history and plans, as one JSON document of format 1 (what
// backups hold and the import reads back) or as readable Markdown.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/scripture/books.h"
#include "core/error.h"
#include "core/records/verse.h"
#include "core/study/store.h"

namespace tolvane::study {

using VerseText = StudyStore::VerseText;

// The five keys that open every highlight, note and bookmark entry, written
// at the entry's own level.
struct ExportVerse {
  std::string reference;
  std::string book;  // USFM code
  std::uint8_t chapter = 0;
  std::uint8_t verse = 0;
  std::optional<std::string> text;
};

// Times are RFC 3339 texts in every entry; the import reads them as it
// applies the entries.
struct ExportHighlight : ExportVerse {
  records::HighlightColor color = records::HighlightColor::Yellow;
  std::string created;
};

struct ExportNote : ExportVerse {
  std::string note;
  std::string created;
  std::string updated;
  std::optional<std::string> uid;
  std::optional<std::string> conflict_of;
};

struct ExportBookmark : ExportVerse {
  std::string label;
  std::string created;
};

struct ExportReading {
  std::string started;
  std::string book;  // USFM code
  std::uint8_t chapter = 0;
  std::string translation;  // the id, not an abbreviation
  std::uint32_t seconds = 0;
  std::uint8_t furthest = 0;
  std::uint8_t verses = 0;
};

struct ExportPlan {
  std::string id;
  std::string started;
  std::optional<std::string> finished;
  // (day, passage)
  std::vector<std::pair<std::uint16_t, std::uint8_t>> read;
};

struct ExportDoc {
  std::string app = "tolvane";
  std::uint32_t format = 1;
  std::string exported_at;
  std::string translation;  // abbreviation of the translation of the texts
  std::vector<ExportHighlight> highlights;
  std::vector<ExportNote> notes;
  std::vector<ExportBookmark> bookmarks;
  std::vector<ExportReading> history;  // left out when empty
  std::vector<ExportPlan> plans;       // left out when empty

  // Pretty JSON, two spaces a level, no final newline.
  std::string serialize() const;
};

// The sections to fill: highlights, notes, bookmarks, history (with plans).
using ExportInclude = std::array<bool, 4>;
inline constexpr ExportInclude EXPORT_STUDY = {true, true, true, false};

ExportVerse export_verse(books::VerseRef verse, const VerseText& text);

// The document from the store's caches and tables. Only reading the notes
// can fail; they are read whatever `include` says.
Result<ExportDoc> build_export(StudyStore& store, std::string_view abbrev, const VerseText& text,
                               ExportInclude include, std::int64_t now);
// The readable form of the same sources.
std::string build_markdown(StudyStore& store, std::string_view abbrev, const VerseText& text,
                           ExportInclude include, std::int64_t now);

// Writes the text beside the file and renames it into place, so a failure
// leaves the old file; the system's error comes back without context.
Result<void> write_export_file(const std::filesystem::path& path, std::string_view text);

}  // namespace tolvane::study
