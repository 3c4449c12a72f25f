#pragma once
// Photo items in the study store: what a capture takes, and the reader of
// an item's extracted text (inline, or its downloaded text file).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/records/item.h"
#include "core/records/page.h"
#include "core/study/db.h"
#include "core/study/items.h"

namespace tolvane::study {

struct CapturedPhoto {
  std::vector<std::uint8_t> data;  // the file's bytes, JPEG or PNG
  std::vector<records::Stroke> strokes;
};

struct PhotoCapture {
  std::string title;
  std::vector<records::Anchor> anchors;
  std::vector<CapturedPhoto> photos;  // in page order
  std::optional<std::string> source_uid;
  records::ItemKind kind = records::ItemKind::Handwritten;
};

inline constexpr std::size_t MAX_CAPTURE_PHOTOS = 20;

// The item's extracted text, none when there is none yet: its inline text,
// else its text file (the local copy, else the path of its `files` row),
// read as the photo text for photo kinds and as a transcript otherwise.
// A text file id that cannot name a file fails with "Invalid file id"; a
// file that cannot be read or parsed fails too.
Result<std::optional<Body>> item_text(Connection& db, const records::Item& item);

// The "photo_submit" payload of an item's pages.
json::Ordered photo_submit_payload(std::string_view uid, const std::vector<records::PhotoPage>& pages);

// Lowercase hex SHA-256 of the bytes.
std::string sha256_hex(std::span<const std::uint8_t> bytes);

}  // namespace tolvane::study
