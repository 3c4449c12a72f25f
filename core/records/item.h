#pragma once
// Library items (sermons, photographed pages, slides, notes) with their
// anchors to passages, attached files and recording details.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/records/enum.h"
#include "core/records/page.h"

namespace tolvane::records {

enum class ItemKind : std::uint8_t { Sermon, Handwritten, Slide, Page, Note };
inline constexpr std::array<std::string_view, 5> ITEM_KINDS = {"sermon", "handwritten", "slide", "page",
                                                               "note"};
constexpr std::span<const std::string_view> variant_names(ItemKind) { return ITEM_KINDS; }

enum class ItemStatus : std::uint8_t { Recording, Uploading, Waiting, Processing, Review, Ready, Error };
inline constexpr std::array<std::string_view, 7> ITEM_STATUSES = {
    "recording", "uploading", "waiting", "processing", "review", "ready", "error"};
constexpr std::span<const std::string_view> variant_names(ItemStatus) { return ITEM_STATUSES; }

// Who set an anchor: the user, a reference typed in the item's text, a model.
enum class AnchorOrigin : std::uint8_t { User, Typed, Model };
inline constexpr std::array<std::string_view, 3> ANCHOR_ORIGINS = {"user", "typed", "model"};
constexpr std::span<const std::string_view> variant_names(AnchorOrigin) { return ANCHOR_ORIGINS; }

enum class FileRole : std::uint8_t {
  Audio,
  AudioPart,
  UploadPart,
  Original,
  Photo,
  PhotoMarked,
  Thumbnail,
  Text,
  Chat,
  Export,
};
inline constexpr std::array<std::string_view, 10> FILE_ROLES = {
    "audio", "audioPart", "uploadPart", "original", "photo", "photoMarked", "thumbnail", "text", "chat", "export"};
constexpr std::span<const std::string_view> variant_names(FileRole) { return FILE_ROLES; }

// The details of a recording; the unit of the two times is the recorder's.
struct ItemDetails {
  std::optional<std::string> title;
  std::optional<std::string> speaker;
  std::optional<std::string> from;  // church, ministry or channel
  std::uint64_t started_at = 0;
  std::optional<std::uint64_t> ended_at;

  json::Ordered to_value() const;
  std::string to_json() const;
  static Result<ItemDetails> from_json(std::string_view text);
  static std::optional<std::size_t> field_of(std::string_view name);

  bool operator==(const ItemDetails&) const = default;
};

// One passage an item is anchored to. The verse ids are not checked on
// reading, and `to` may even precede `from`.
struct Anchor {
  std::uint32_t from = 0;  // first verse, a VerseId
  std::uint32_t to = 0;    // last verse, a VerseId
  AnchorOrigin origin = AnchorOrigin::User;
  std::optional<std::uint64_t> at_ms;  // moment in the item's recording
  std::optional<std::uint32_t> page;   // page of the item

  json::Ordered to_value() const;
  std::string to_json() const;
  static Result<Anchor> from_json(std::string_view text);
  static std::optional<std::size_t> field_of(std::string_view name);

  bool operator==(const Anchor&) const = default;
};

// A list of anchors as a JSON value: an array of anchor objects.
json::Ordered anchors_to_value(const std::vector<Anchor>& anchors);

struct FileRef {
  std::string uid;
  FileRole role = FileRole::Audio;
  std::string content_type;  // a media type, such as "image/jpeg"
  std::uint64_t bytes = 0;
  std::string url;  // may be empty
  std::optional<std::uint32_t> page;
  std::optional<std::uint64_t> duration_ms;

  json::Ordered to_value() const;
  std::string to_json() const;
  static Result<FileRef> from_json(std::string_view text);
  static std::optional<std::size_t> field_of(std::string_view name);

  // The uid as the name of the file's local copy (see checked_file_name).
  Result<std::string_view> file_name() const;
  // The url when it lies under the trusted origin (see checked_url).
  Result<std::string_view> download_url(std::string_view trusted_origin) const;

  bool operator==(const FileRef&) const = default;
};

struct Item {
  std::string uid;
  std::uint64_t seq = 0;
  std::optional<std::uint64_t> deleted_at;
  ItemKind kind = ItemKind::Note;
  std::string title;  // may be empty
  ItemStatus status = ItemStatus::Ready;
  std::optional<std::string> text;           // a note's body
  std::optional<std::string> text_file_uid;  // the file that holds the item's text
  std::optional<std::string> excerpt;
  std::optional<std::string> summary;
  std::optional<std::string> outline;
  std::optional<std::string> source_uid;  // a Source
  std::optional<std::string> sermon_uid;  // the sermon item this one belongs to
  std::optional<std::uint64_t> offset_ms;
  std::optional<std::string> recorded_on;
  std::optional<ItemDetails> details;
  std::optional<std::string> conflict_of;  // uid of the item this one is a conflict copy of
  std::uint64_t captured_at = 0;           // ms since the epoch
  std::optional<std::uint64_t> updated_at;
  bool unreviewed = false;
  std::vector<Anchor> anchors;
  std::vector<FileRef> files;
  std::vector<PhotoPage> pages;  // empty when absent; left out when empty
  std::optional<std::string> error;

  // The `record` column's form: compact text, keys in declared order.
  std::string to_json() const;
  static Result<Item> from_json(std::string_view text);
  json::Ordered to_value() const;
  static Result<Item> from_feed(const json::Value& v);
  static Result<Item> from_feed(json::Value&& v);
  static std::optional<std::size_t> field_of(std::string_view name);

  // The title to show, when the item has one of its own: its trimmed
  // title, else its details' trimmed title, else for a note the first
  // non-blank line of its text without leading " #*->", cut to 60
  // characters. None leaves the fallback to the caller.
  std::optional<std::string> display_title() const;

  // The uid as a file or folder name (see checked_file_name).
  Result<std::string_view> folder_name() const;

  bool operator==(const Item&) const = default;
};

}  // namespace tolvane::records
