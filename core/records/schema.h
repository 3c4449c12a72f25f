/*
 * Ties the JSON keys of each record to its members by specialising json::Schema, which the shared
 * readers and writers consult at compile time. field marks a key that must be present when read,
 * optional_field one that may be missing. A member that is itself a record, or a list of them, is
 * handled through that record's own table. A member added to a struct but not to its table still
 * compiles, and is then neither read nor written, while a defaulted operator== does compare it.
 * The tables are constexpr static members and so inline, which lets several sources include this
 * header.
 */
#pragma once
// The field tables of the library records: for each record its name and its
// fields in declared order, which is the key order of both written forms,
// the array form's order and the order in which missing fields are looked
// for. Internal to the record modules' sources.

#include <string_view>
#include <tuple>

#include "core/json.h"
#include "core/records/chat.h"
#include "core/records/item.h"
#include "core/records/page.h"
#include "core/records/preferences.h"
#include "core/records/search.h"
#include "core/records/source.h"
#include "core/records/verse.h"

namespace tolvane::json {

// Read and written by FeedRecord, which puts a "type" key of its own before these. None of the six
// feed records may therefore have a field "type": the object would hold the key twice, and reading
// it back would fail as a duplicate.
template <>
struct Schema<records::Highlight> {
  using R = records::Highlight;
  static constexpr std::string_view name = "Highlight";
  static constexpr std::string_view expecting = "struct Highlight";
  static constexpr auto fields =
      std::tuple{field("uid", &R::uid), field("seq", &R::seq), optional_field("deletedAt", &R::deleted_at),
                 optional_field("createdAt", &R::created_at), field("verse", &R::verse), field("color", &R::color)};
};

// Differs from Highlight in the last field alone, label for color, so in the feed's array form it
// is the tag that tells the two apart.
template <>
struct Schema<records::Bookmark> {
  using R = records::Bookmark;
  static constexpr std::string_view name = "Bookmark";
  static constexpr std::string_view expecting = "struct Bookmark";
  static constexpr auto fields =
      std::tuple{field("uid", &R::uid), field("seq", &R::seq), optional_field("deletedAt", &R::deleted_at),
                 optional_field("createdAt", &R::created_at), field("verse", &R::verse), field("label", &R::label)};
};

// Both keys are required. In the array form x comes first, so [5000, 2500] is half of the photo in
// x and a quarter in y.
template <>
struct Schema<records::Point> {
  using R = records::Point;
  static constexpr std::string_view name = "Point";
  static constexpr std::string_view expecting = "struct Point";
  static constexpr auto fields = std::tuple{field("x", &R::x), field("y", &R::y)};
};

// points is a list of Point records, read through the table above. pen and color are plain strings
// here, so the table does not limit their values.
template <>
struct Schema<records::Stroke> {
  using R = records::Stroke;
  static constexpr std::string_view name = "Stroke";
  static constexpr std::string_view expecting = "struct Stroke";
  static constexpr auto fields = std::tuple{field("points", &R::points), field("pen", &R::pen),
                                            field("color", &R::color), field("width", &R::width)};
};

template <>
struct Schema<records::FocusPassage> {
  using R = records::FocusPassage;
  static constexpr std::string_view name = "FocusPassage";
  static constexpr std::string_view expecting = "struct FocusPassage";
  static constexpr auto fields = std::tuple{field("text", &R::text), field("mark", &R::mark)};
};

// marks may be missing but is written even when empty, so a page read without it comes back with
// an empty list. Its text then differs from what was read, though the records compare equal.
template <>
struct Schema<records::PhotoPage> {
  using R = records::PhotoPage;
  static constexpr std::string_view name = "PhotoPage";
  static constexpr std::string_view expecting = "struct PhotoPage";
  static constexpr auto fields =
      std::tuple{field("page", &R::page), field("useWholePage", &R::use_whole_page), field("focus", &R::focus),
                 optional_field("printedPage", &R::printed_page), optional_field("marks", &R::marks)};
};

template <>
struct Schema<records::PhotoPageText> {
  using R = records::PhotoPageText;
  static constexpr std::string_view name = "PhotoPageText";
  static constexpr std::string_view expecting = "struct PhotoPageText";
  static constexpr auto fields =
      std::tuple{field("page", &R::page), field("text", &R::text), optional_field("pageText", &R::page_text)};
};

template <>
struct Schema<records::PhotoText> {
  using R = records::PhotoText;
  static constexpr std::string_view name = "PhotoText";
  static constexpr std::string_view expecting = "struct PhotoText";
  static constexpr auto fields = std::tuple{field("pages", &R::pages)};
};

// The struct lives in tolvane::photos, but its table must stand here, as a template is specialised
// in the namespace that declares it or in one around that.
template <>
struct Schema<photos::ApprovedPage> {
  using R = photos::ApprovedPage;
  static constexpr std::string_view name = "ApprovedPage";
  static constexpr std::string_view expecting = "struct ApprovedPage";
  static constexpr auto fields =
      std::tuple{field("page", &R::page), field("text", &R::text), field("useWholePage", &R::use_whole_page)};
};

// startedAt is the only required key, so {"startedAt":0} is the smallest object that passes.
template <>
struct Schema<records::ItemDetails> {
  using R = records::ItemDetails;
  static constexpr std::string_view name = "ItemDetails";
  static constexpr std::string_view expecting = "struct ItemDetails";
  static constexpr auto fields =
      std::tuple{optional_field("title", &R::title), optional_field("speaker", &R::speaker),
                 optional_field("from", &R::from), field("startedAt", &R::started_at),
                 optional_field("endedAt", &R::ended_at)};
};

// origin is required: the struct's default of User does not stand in for a missing key. atMs and
// page are independent, so an anchor may have both, one or neither.
template <>
struct Schema<records::Anchor> {
  using R = records::Anchor;
  static constexpr std::string_view name = "Anchor";
  static constexpr std::string_view expecting = "struct Anchor";
  static constexpr auto fields =
      std::tuple{field("from", &R::from), field("to", &R::to), field("origin", &R::origin),
                 optional_field("atMs", &R::at_ms), optional_field("page", &R::page)};
};

// url is a required key although its text may be empty. Such a file still reads, and download_url
// then turns it down, as an empty text cannot lie under an origin.
template <>
struct Schema<records::FileRef> {
  using R = records::FileRef;
  static constexpr std::string_view name = "FileRef";
  static constexpr std::string_view expecting = "struct FileRef";
  static constexpr auto fields =
      std::tuple{field("uid", &R::uid),     field("role", &R::role), field("contentType", &R::content_type),
                 field("bytes", &R::bytes), field("url", &R::url),   optional_field("page", &R::page),
                 optional_field("durationMs", &R::duration_ms)};
};

// This is also the form stored in the record column, so a renamed key no longer matches the rows
// already written: a required one fails to read, and an optional one is skipped and its value
// lost. Nine of the 24 keys are required: uid, seq, kind, title, status, capturedAt, unreviewed,
// anchors and files.
template <>
struct Schema<records::Item> {
  using R = records::Item;
  static constexpr std::string_view name = "Item";
  static constexpr std::string_view expecting = "struct Item";
  // pages is left out when empty, so an item without photographed pages is written without the key
  // and reads back with an empty list. anchors and files must be written even when empty, since
  // reading requires them.
  static constexpr auto fields = std::tuple{
      field("uid", &R::uid),
      field("seq", &R::seq),
      optional_field("deletedAt", &R::deleted_at),
      field("kind", &R::kind),
      field("title", &R::title),
      field("status", &R::status),
      optional_field("text", &R::text),
      optional_field("textFileUid", &R::text_file_uid),
      optional_field("excerpt", &R::excerpt),
      optional_field("summary", &R::summary),
      optional_field("outline", &R::outline),
      optional_field("sourceUid", &R::source_uid),
      optional_field("sermonUid", &R::sermon_uid),
      optional_field("offsetMs", &R::offset_ms),
      optional_field("recordedOn", &R::recorded_on),
      optional_field("details", &R::details),
      optional_field("conflictOf", &R::conflict_of),
      field("capturedAt", &R::captured_at),
      optional_field("updatedAt", &R::updated_at),
      field("unreviewed", &R::unreviewed),
      field("anchors", &R::anchors),
      field("files", &R::files),
      optional_field("pages", &R::pages, Write::UnlessEmpty),
      optional_field("error", &R::error),
  };
};

template <>
struct Schema<records::Source> {
  using R = records::Source;
  static constexpr std::string_view name = "Source";
  static constexpr std::string_view expecting = "struct Source";
  static constexpr auto fields =
      std::tuple{field("uid", &R::uid),     field("seq", &R::seq),
                 optional_field("deletedAt", &R::deleted_at), field("kind", &R::kind),
                 field("title", &R::title), optional_field("author", &R::author),
                 optional_field("publisher", &R::publisher),  optional_field("year", &R::year)};
};

// createdAt is required here, unlike in Highlight and Bookmark. With several keys missing the
// earliest is reported: for an empty object that is uid.
template <>
struct Schema<records::Chat> {
  using R = records::Chat;
  static constexpr std::string_view name = "Chat";
  static constexpr std::string_view expecting = "struct Chat";
  static constexpr auto fields =
      std::tuple{field("uid", &R::uid),
                 field("seq", &R::seq),
                 optional_field("deletedAt", &R::deleted_at),
                 field("createdAt", &R::created_at),
                 optional_field("updatedAt", &R::updated_at),
                 field("title", &R::title),
                 field("fileUid", &R::file_uid),
                 field("url", &R::url),
                 field("bytes", &R::bytes)};
};

// All eleven keys are required, so a partial object fails and no setting falls back to the
// struct's zero. By the units the struct gives, size 120 is 24 points and lineSpacing 150 then
// makes 36 points.
template <>
struct Schema<records::Reading> {
  using R = records::Reading;
  static constexpr std::string_view name = "Reading";
  static constexpr std::string_view expecting = "struct Reading";
  static constexpr auto fields = std::tuple{field("translation", &R::translation),
                                            field("size", &R::size),
                                            field("lineSpacing", &R::line_spacing),
                                            field("lineLength", &R::line_length),
                                            field("versePerLine", &R::verse_per_line),
                                            field("redLetters", &R::red_letters),
                                            field("justify", &R::justify),
                                            field("verseNumbers", &R::verse_numbers),
                                            field("headings", &R::headings),
                                            field("continuous", &R::continuous),
                                            field("highlightNames", &R::highlight_names)};
};

// reading may be missing as a whole, but when present it must be complete, as Reading has no
// optional key; one missing setting fails the entire preferences record.
template <>
struct Schema<records::Preferences> {
  using R = records::Preferences;
  static constexpr std::string_view name = "Preferences";
  static constexpr std::string_view expecting = "struct Preferences";
  static constexpr auto fields =
      std::tuple{field("uid", &R::uid),       field("seq", &R::seq),     field("updatedAt", &R::updated_at),
                 field("scheme", &R::scheme), field("theme", &R::theme), optional_field("reading", &R::reading)};
};

// startMs, endMs and page are optional one by one: the table does not tie a start to an end, so
// code that uses a range must test both.
template <>
struct Schema<records::SearchHit> {
  using R = records::SearchHit;
  static constexpr std::string_view name = "SearchHit";
  static constexpr std::string_view expecting = "struct SearchHit";
  static constexpr auto fields = std::tuple{field("itemUid", &R::item_uid),
                                            field("kind", &R::kind),
                                            field("title", &R::title),
                                            optional_field("source", &R::source),
                                            field("date", &R::date),
                                            field("text", &R::text),
                                            optional_field("startMs", &R::start_ms),
                                            optional_field("endMs", &R::end_ms),
                                            optional_field("page", &R::page),
                                            field("anchored", &R::anchored),
                                            field("unreviewed", &R::unreviewed)};
};

// unreviewed may be missing here, though Item and SearchHit require it. fromMs and toMs are
// optional each on its own, while truncated must be given.
template <>
struct Schema<records::ItemText> {
  using R = records::ItemText;
  static constexpr std::string_view name = "ItemText";
  static constexpr std::string_view expecting = "struct ItemText";
  static constexpr auto fields = std::tuple{field("uid", &R::uid),
                                            field("kind", &R::kind),
                                            field("title", &R::title),
                                            field("text", &R::text),
                                            optional_field("unreviewed", &R::unreviewed),
                                            optional_field("fromMs", &R::from_ms),
                                            optional_field("toMs", &R::to_ms),
                                            field("truncated", &R::truncated),
                                            optional_field("source", &R::source),
                                            optional_field("summary", &R::summary),
                                            optional_field("outline", &R::outline)};
};

// Both times are required, unlike in SearchHit, and the table does not check that the end follows
// the start.
template <>
struct Schema<records::Segment> {
  using R = records::Segment;
  static constexpr std::string_view name = "Segment";
  static constexpr std::string_view expecting = "struct Segment";
  static constexpr auto fields = std::tuple{field("startMs", &R::start_ms), field("endMs", &R::end_ms),
                                            optional_field("speaker", &R::speaker), field("text", &R::text)};
};

// Each element of segments is read through Segment's table, and one that lacks its text fails the
// whole transcript.
template <>
struct Schema<records::Transcript> {
  using R = records::Transcript;
  static constexpr std::string_view name = "Transcript";
  static constexpr std::string_view expecting = "struct Transcript";
  static constexpr auto fields = std::tuple{field("durationMs", &R::duration_ms),
                                            optional_field("language", &R::language),
                                            field("segments", &R::segments)};
};

}  // namespace tolvane::json
