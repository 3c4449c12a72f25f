/*
 * Captures page photos as a new item and handles its later review, retry and error lookup. A
 * capture checks its input, prepares each photo and flushes the image files and their folder to
 * disk; then one transaction stores the item, the files' paths and the outbox rows. Approval
 * checks the review against the stored item before queuing it. Queued rows belong to an item
 * either by their key or by the uid inside their payload, and the retry and error queries look for
 * both.
 */
#include "core/study/photos.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <system_error>

#include "core/json_tree.h"
#include "core/photos/approval.h"
#include "core/photos/prepare.h"
#include "core/records/checked.h"
#include "core/records/verse.h"
#include "core/study/outbox.h"
#include "core/study/store.h"
#include "core/study/uuid.h"
#include "core/unicode.h"

namespace tolvane::study {
namespace {

// The first limit counts characters of one page's text, the second bytes of the whole review as
// JSON. Twenty pages of 20,000 characters pass the first and fail the second, with at least
// 400,000 bytes.
constexpr std::size_t MAX_PAGE_CHARS = 20'000;
constexpr std::size_t MAX_REVIEW_BYTES = 250'000;

// Reads errno when called, so it has to run before close or another call that may change it.
Error errno_error(std::string_view what, const std::filesystem::path& path) {
  return Error(fmt::format("{} {}: {}", what, path.string(), std::generic_category().message(errno)));
}

// fsync, again while a signal interrupts it.
int sync_fd(int fd) {
  int r;
  do r = ::fsync(fd);
  while (r != 0 && errno == EINTR);
  return r;
}

// Creates or truncates the file, writes every byte and flushes it to the disk.
Result<void> write_synced(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(errno_error("creating", path));
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than offered. If it takes 6 of 10, the next round starts at
    // offset 6 with 4 left.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A zero return also ends the loop, which would otherwise repeat without progress.
    if (n <= 0) {
      auto e = errno_error("writing", path);
      ::close(fd);
      return fail(std::move(e));
    }
    done += static_cast<std::size_t>(n);
  }
  if (sync_fd(fd) != 0) {
    auto e = errno_error("flushing", path);
    ::close(fd);
    return fail(std::move(e));
  }
  // An interrupted close is not repeated: on Linux the descriptor is already released, and a
  // second close could hit one opened since. The bytes were flushed above.
  if (::close(fd) != 0 && errno != EINTR) return fail(errno_error("closing", path));
  return {};
}

// Flushing a file does not make its name in the folder durable; that takes an fsync of the folder
// itself.
Result<void> sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(errno_error("opening", folder));
  const int r = sync_fd(fd);
  auto e = r != 0 ? std::optional<Error>(errno_error("flushing", folder)) : std::nullopt;
  ::close(fd);
  if (e) return fail(std::move(*e));
  return {};
}

// One written file and its outbox payload. Entries are pushed in step with item.files, and the
// transaction pairs the two lists by index.
struct PendingFile {
  std::filesystem::path path;
  json::Ordered payload;
};

}  // namespace

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    die("SHA-256 is not available");
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0xAF becomes "af", so the 32-byte digest gives 64 characters.
    out += HEX[digest[i] >> 4];
    out += HEX[digest[i] & 15];
  }
  return out;
}

// Capture and retry_photo both build the submit through this function, so a retried one has the
// same shape as the first.
json::Ordered photo_submit_payload(std::string_view uid, const std::vector<records::PhotoPage>& pages) {
  json::Ordered list = json::Ordered::array();
  for (const auto& page : pages) {
    json::Ordered entry = json::Ordered::object();
    entry["page"] = page.page;
    entry["marks"] = records::strokes_to_value(page.marks);
    list.push_back(std::move(entry));
  }
  json::Ordered payload = json::Ordered::object();
  payload["uid"] = std::string(uid);
  payload["pages"] = std::move(list);
  return payload;
}

// Takes the capture by value because the strokes, anchors and image bytes are moved out or
// released on the way. Returns the new item's uid.
Result<std::string> StudyStore::capture_photos(PhotoCapture capture) {
  using records::ItemKind;
  if (!is_photo_kind(capture.kind) || capture.photos.empty() || capture.photos.size() > MAX_CAPTURE_PHOTOS)
    return fail("Capture requires 1\u201320 photos");
  if (capture.kind == ItemKind::Page) return fail("Book-page capture is not enabled in this release");
  // Ends are inclusive, so one verse has from equal to to. An empty anchor list passes.
  for (const auto& a : capture.anchors)
    if (!records::VerseId::is_valid(a.from) || !records::VerseId::is_valid(a.to) || a.from > a.to)
      return fail("Invalid Bible reference");
  if (!folder_) return fail("Capture needs a persistent store");
  const std::filesystem::path files = *folder_ / "files";
  {
    std::error_code ec;
    std::filesystem::create_directories(files, ec);
    if (ec) return fail("creating {}: {}", files.string(), ec.message());
  }

  const std::string uid = random_uuid();
  const std::int64_t moment = now();
  records::Item item = note_item(uid, std::move(capture.anchors), std::string(), moment);
  item.kind = capture.kind;
  item.status = records::ItemStatus::Uploading;
  item.title = std::move(capture.title);
  item.source_uid = std::move(capture.source_uid);
  // note_item was given an empty string; a photo item has no text at all until some is extracted.
  item.text.reset();

  std::vector<std::filesystem::path> written;
  std::vector<PendingFile> pending;
  // Removal errors are dropped so that the caller gets the error that caused the cleanup.
  auto remove_written = [&] {
    for (const auto& path : written) {
      std::error_code ec;
      std::filesystem::remove(path, ec);
    }
  };

  // Run at once as a lambda so that a TRY inside it ends up at the single cleanup below, whether a
  // file or the transaction failed.
  auto result = [&]() -> Result<void> {
    for (std::size_t i = 0; i < capture.photos.size(); ++i) {
      const auto page = static_cast<std::uint32_t>(i + 1);
      auto& photo = capture.photos[i];
      auto prepared = TRY(photos::prepare(photo.data, std::move(photo.strokes)));
      records::PhotoPage photo_page;
      photo_page.page = page;
      // Without strokes left after preparation, nothing marks out a part, so the whole page
      // counts.
      photo_page.use_whole_page = prepared.strokes.empty();
      photo_page.marks = std::move(prepared.strokes);
      item.pages.push_back(std::move(photo_page));

      struct Out {
        records::FileRole role;
        std::string_view content_type;
        const std::vector<std::uint8_t>* bytes;
      };
      // The entries point into `prepared` and `photo.data`, so the photo can be released only
      // after the loop over them.
      std::vector<Out> outs = {{records::FileRole::Thumbnail, "image/jpeg", &prepared.thumbnail},
                               {records::FileRole::Photo, "image/jpeg", &prepared.photo},
                               {records::FileRole::Original, prepared.content_type, &photo.data}};
      if (prepared.marked) outs.push_back({records::FileRole::PhotoMarked, "image/jpeg", &*prepared.marked});
      for (const auto& out : outs) {
        const std::string role(records::name(out.role));
        // Page and role are part of the key, so the same image captured as pages 1 and 2 gets two
        // file ids. Hashing the key gives a fixed-length name fit for a file.
        const std::string key = fmt::format("{}:{}:{}:{}", uid, page, role, sha256_hex(*out.bytes));
        const std::string file_uid =
            sha256_hex({reinterpret_cast<const std::uint8_t*>(key.data()), key.size()});
        const auto path = files / file_uid;
        // Listed before the write, so a half-written file is removed as well.
        written.push_back(path);
        TRY(write_synced(path, *out.bytes));
        json::Ordered payload = json::Ordered::object();
        payload["uid"] = uid;
        payload["fileUid"] = file_uid;
        payload["page"] = page;
        payload["role"] = role;
        payload["contentType"] = std::string(out.content_type);
        pending.push_back({path, std::move(payload)});
        item.files.push_back({file_uid, out.role, std::string(out.content_type), out.bytes->size(), std::string(),
                              page, std::nullopt});
      }
      photo = {};  // the page's bytes are on disk now
    }
    // Done before the transaction, so that after a power cut no committed row names a file whose
    // folder entry was lost.
    TRY(sync_folder(files));

    return in_immediate(db_, [&]() -> Result<void> {
      TRY(upsert_item(db_, item, moment, moment));
      for (std::size_t i = 0; i < item.files.size(); ++i) {
        // The path of the local copy is set separately, after upsert_item, because an UPDATE
        // creates no row.
        auto stmt = TRY(db_.cached("UPDATE files SET path = ?2 WHERE uid = ?1"));
        TRY(stmt.run(item.files[i].uid, pending[i].path.string()));
      }
      json::Ordered begin = json::Ordered::object();
      begin["uid"] = uid;
      begin["kind"] = std::string(records::name(item.kind));
      begin["title"] = item.title;
      begin["pageCount"] = item.pages.size();
      begin["references"] = records::anchors_to_value(item.anchors);
      if (item.source_uid) begin["sourceUid"] = *item.source_uid;
      // Queued in the order begin, files, submit. Begin and submit share the item's uid as key and
      // stay apart by kind; file rows use their own file id as key.
      TRY(enqueue_outbox_payload(db_, Kind::PhotoBegin, uid, begin));
      for (std::size_t i = 0; i < item.files.size(); ++i)
        TRY(enqueue_outbox_payload(db_, Kind::PhotoFile, item.files[i].uid, pending[i].payload));
      return enqueue_outbox_payload(db_, Kind::PhotoSubmit, uid, photo_submit_payload(uid, item.pages));
    });
  }();
  if (!result) {
    remove_written();
    return std::unexpected(std::move(result).error());
  }
  ++revision_;
  notify();
  return uid;
}

Result<void> StudyStore::approve_photos(photos::Approval review) {
  auto stored = TRY(item_record(db_, review.uid));
  if (!stored || stored->item.deleted_at || !is_photo_kind(stored->item.kind)) return fail("Photo not found");
  for (const auto& page : review.pages)
    if (unicode::char_count(page.text) > MAX_PAGE_CHARS) return fail("The review is too large");
  const json::Ordered payload = review.to_value();
  if (review.to_json().size() > MAX_REVIEW_BYTES) return fail("The review is too large");
  using S = records::ItemStatus;
  const S status = stored->item.status;
  if (status == S::Recording || status == S::Uploading || status == S::Waiting || status == S::Processing)
    return fail("Wait for extraction before reviewing");
  // The review must be based on the seq now stored: one made at seq 4 is refused once the item is
  // at 5.
  if (review.base_seq != static_cast<std::uint64_t>(stored->seq))
    return fail("This photo changed. Reopen it before reviewing.");
  // Equal counts alone are not enough. For stored pages 1 and 2, a review of 1 and 1 has the right
  // size, but page 1 is found twice and page 2 not at all.
  bool every_once = review.pages.size() == stored->item.pages.size();
  for (const auto& page : stored->item.pages) {
    std::size_t n = 0;
    for (const auto& r : review.pages) n += r.page == page.page;
    every_once = every_once && n == 1;
  }
  if (!every_once) return fail("Review every page exactly once");
  // Queuing the approval and dropping the kept review go together, because pending_photo_approval
  // looks in both places and must find one of them.
  TRY(in_immediate(db_, [&]() -> Result<void> {
    TRY(enqueue_outbox_payload(db_, Kind::PhotoApprove, review.uid, payload));
    auto stmt = TRY(db_.cached("DELETE FROM photo_reviews WHERE uid = ?1"));
    return stmt.run(review.uid);
  }));
  ++revision_;
  notify();
  return {};
}

Result<void> StudyStore::retry_photo(std::string_view uid) {
  auto stored = TRY(item_record(db_, uid));
  if (!stored) return fail("Photo not found");
  // An item in the Error state needs a new submit. In other states the rows still waiting are just
  // made due again.
  if (stored->item.status == records::ItemStatus::Error)
    TRY(enqueue_outbox_payload(db_, Kind::PhotoSubmit, uid, photo_submit_payload(uid, stored->item.pages)));
  // The payload test catches the file rows, whose key is the file id. rev stays as it is, since
  // the content to send has not changed.
  auto stmt = TRY(db_.cached(
      "UPDATE outbox SET attempts = 0, next_at = 0, last_error = NULL "
      "WHERE key = ?1 OR json_extract(payload, '$.uid') = ?1"));
  TRY(stmt.run(uid));
  notify();
  return {};
}

Result<std::optional<std::string>> StudyStore::photo_error(std::string_view uid) {
  {
    // A kept review's message first, then the oldest queued row's error.
    auto stmt = TRY(db_.cached(
        "SELECT error FROM ("
        "SELECT 0 AS priority, 0 AS ord, error FROM photo_reviews WHERE uid = ?1 "
        "UNION ALL SELECT 1, id, last_error FROM outbox "
        "WHERE last_error IS NOT NULL AND (key = ?1 OR json_extract(payload, '$.uid') = ?1)) "
        "ORDER BY priority, ord LIMIT 1"));
    stmt.bind(1, uid);
    if (TRY(stmt.step())) return std::string(stmt.text(0));
  }
  // The item's own error comes last, so a kept review's message or a failed send hides it.
  auto stored = item_record(db_, uid);
  if (!stored || !*stored) return std::nullopt;
  return (*stored)->item.error;
}

Result<std::optional<photos::Approval>> StudyStore::pending_photo_approval(std::string_view uid) {
  std::string payload;
  {
    auto stmt = TRY(db_.cached(
        "SELECT payload FROM ("
        "SELECT 0 AS priority, payload FROM outbox WHERE kind = 'photo_approve' AND key = ?1 "
        "UNION ALL SELECT 1, payload FROM photo_reviews WHERE uid = ?1) "
        "ORDER BY priority LIMIT 1"));
    stmt.bind(1, uid);
    if (!TRY(stmt.step())) return std::nullopt;
    // Copied because SQLite's column text does not outlive the statement's row.
    payload = std::string(stmt.text(0));
  }
  return TRY(photos::Approval::from_json(payload));
}

}  // namespace tolvane::study
