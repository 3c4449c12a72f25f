#pragma once
// Library items in the study database: the one writer that keeps an item's
// row, anchor rows and file rows in step with its record, the readers, the
// builder of note items, the deletion cascade and the readable body.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/records/item.h"
#include "core/records/page.h"
#include "core/recording/transcript.h"
#include "core/study/db.h"

namespace tolvane::study {

// The readable body of an item.
struct Body {
  struct Text {
    std::string text;
  };
  struct Transcript {
    records::Transcript transcript;
  };
  struct Photos {
    records::PhotoText text;
  };
  std::variant<Text, Transcript, Photos> value;
};

// An item's record with its row's seq column.
struct StoredItem {
  records::Item item;
  std::int64_t seq = 0;
};

// The folder beside the database file that holds it ("files", "recordings"
// live there); none for an unnamed database.
std::optional<std::filesystem::path> data_folder(Connection& db);
// "files"/uid in the data folder, when the uid is a plain file name.
std::optional<std::filesystem::path> local_copy(const std::filesystem::path& data_folder, std::string_view uid);

Result<void> upsert_item(Connection& db, const records::Item& item, std::int64_t created, std::int64_t updated);
// Exactly this uid, deleted or not.
Result<std::optional<StoredItem>> item_record(Connection& db, std::string_view uid);
records::Item note_item(std::string uid, std::vector<records::Anchor> anchors, std::string text,
                        std::int64_t created);
// Sets the text and renews the typed anchors.
void set_note_text(records::Item& item, std::string text);
std::vector<records::Anchor> typed_anchors(std::string_view text);
// True when this call deleted the item.
Result<bool> delete_item_cascade(Connection& db, std::string_view uid, std::int64_t now);
// Handwritten notes, slides and book pages: the items made of page photos.
bool is_photo_kind(records::ItemKind kind);
// None for a missing or unreadable body; an error only when the database fails.
Result<std::optional<Body>> item_body(Connection& db, const records::Item& item);
Result<std::vector<std::string>> other_synced_notes(Connection& db, std::string_view uid);

}  // namespace tolvane::study
