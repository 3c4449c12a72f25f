/*
 * Follows photographed pages from capture through upload, approval, errors and retry to reading
 * their text. capture_photos writes image files beside the database, then an item, then outbox
 * rows; later calls look at the item's status and seq, the outbox, and the photo_reviews table of
 * kept reviews with their messages. No sync engine runs here, so its part is played by
 * upsert_item, raw SQL and files written by hand. The helpers build on each other: two_pages gives
 * a valid capture, reviewed_item stores it with a chosen status, and review_of gives an approval
 * that fits it.
 */
#include "core/json_tree.h"
#include "core/study/photos.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/json.h"
#include "core/photos/approval.h"
#include "core/study/items.h"
#include "core/study/store.h"
#include "tests/core/photos/fixtures.h"
#include "tests/core/study/study_support.h"
#include "tests/support/paths.h"

namespace tolvane::study {
namespace {

using test::exec;
using test::int_of;
using test::text_of;

// Anchors count books from zero, so 43 is Acts.
constexpr std::uint32_t ACTS_3_16 = 43003016, ACTS_3_17 = 43003017;

// The grey level lets two pages differ in content, not just in number.
std::vector<std::uint8_t> small_jpeg(std::uint8_t level = 120) {
  return photo_fixtures::solid_jpeg(24, 16, {level, level, level});
}

records::Stroke line() {
  return {{{100, 100}, {9000, 9000}}, "underline", "blue", 40};
}

// Page 1 has no strokes and page 2 has one, so a single capture covers both the unmarked and the
// marked case.
PhotoCapture two_pages() {
  PhotoCapture c;
  c.title = "Romans notes";
  c.anchors = {{ACTS_3_16, ACTS_3_17, records::AnchorOrigin::User, std::nullopt, std::nullopt}};
  c.photos = {{small_jpeg(), {}}, {small_jpeg(200), {line()}}};
  c.kind = records::ItemKind::Slide;
  return c;
}

// Sorting by id gives the order in which the rows were queued, which is what the capture test
// checks.
std::vector<std::string> outbox_kinds(Connection& db) {
  std::vector<std::string> out;
  auto stmt = db.prepare("SELECT kind FROM outbox ORDER BY id").value();
  while (stmt.step().value()) out.emplace_back(stmt.text(0));
  return out;
}

// A missing files folder counts as zero; iterating over it would throw.
std::size_t files_on_disk(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::exists(folder / "files", ec)) return 0;
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder / "files"), {}));
}

TEST(StudyPhotos, CaptureWritesFilesThenTheItemAndItsUploadRows) {
  test::TempFolder dir;
  auto store = test::open_store(dir.db());
  int callbacks = 0;
  store.on_outbox([&] { ++callbacks; });
  const auto before = store.revision();
  auto uid = store.capture_photos(two_pages());
  ASSERT_TRUE(uid) << uid.error().full();
  EXPECT_EQ(uid->size(), 36u);
  // Nine outbox rows are queued, yet the callback runs once and the revision moves by one for the
  // whole capture.
  EXPECT_EQ(callbacks, 1);
  EXPECT_EQ(store.revision(), before + 1);

  auto stored = item_record(store.connection(), *uid).value();
  ASSERT_TRUE(stored);
  const records::Item& item = stored->item;
  EXPECT_EQ(item.kind, records::ItemKind::Slide);
  EXPECT_EQ(item.status, records::ItemStatus::Uploading);
  EXPECT_EQ(item.title, "Romans notes");
  EXPECT_FALSE(item.text);
  ASSERT_EQ(item.pages.size(), 2u);
  // A page without strokes is used whole; one with strokes is not.
  EXPECT_TRUE(item.pages[0].use_whole_page);
  EXPECT_FALSE(item.pages[1].use_whole_page);
  EXPECT_EQ(item.pages[1].marks, std::vector<records::Stroke>{line()});

  using R = records::FileRole;
  std::vector<std::pair<std::uint32_t, R>> roles;
  // Each page yields a thumbnail, a photo and the original; only a page with strokes adds a marked
  // copy. That gives 3 + 4 = 7 files, and later indexes rely on this order: files[2] is page 1's
  // original, files[6] page 2's marked copy.
  for (const auto& f : item.files) roles.emplace_back(*f.page, f.role);
  EXPECT_EQ(roles, (std::vector<std::pair<std::uint32_t, R>>{{1, R::Thumbnail}, {1, R::Photo}, {1, R::Original},
                                                             {2, R::Thumbnail}, {2, R::Photo}, {2, R::Original},
                                                             {2, R::PhotoMarked}}));
  EXPECT_EQ(files_on_disk(dir.path()), 7u);
  const auto original = small_jpeg();
  for (const auto& f : item.files) {
    const auto path = dir.path() / "files" / f.uid;
    const std::string bytes = ::tolvane::test_support::read_file(path);
    EXPECT_EQ(bytes.size(), f.bytes);
    // A file's uid is the hash of item uid, page, role and content hash joined by colons. Equal
    // bytes under another page or role therefore get another name, and the name can be worked out
    // again from the item and the file.
    const std::string key = fmt::format("{}:{}:{}:{}", *uid, *f.page, records::name(f.role),
                                        sha256_hex(photo_fixtures::span(bytes)));
    EXPECT_EQ(f.uid, sha256_hex(photo_fixtures::span(key)));
    EXPECT_EQ(text_of(store.connection(), "SELECT path FROM files WHERE uid = '" + f.uid + "'"), path.string());
    EXPECT_EQ(f.content_type, "image/jpeg");
  }
  // The original is kept byte for byte, not encoded again.
  EXPECT_EQ(::tolvane::test_support::read_file(dir.path() / "files" / item.files[2].uid),
            std::string(original.begin(), original.end()));

  // The rows must go out in this order: photo_begin first, the seven files next, and photo_submit
  // last.
  EXPECT_EQ(outbox_kinds(store.connection()),
            (std::vector<std::string>{"photo_begin", "photo_file", "photo_file", "photo_file", "photo_file", "photo_file",
                                      "photo_file", "photo_file", "photo_submit"}));
  // Doubled braces are fmt's escape for single ones. The payload is compared as text, so the order
  // of its keys counts.
  EXPECT_EQ(text_of(store.connection(), "SELECT payload FROM outbox WHERE kind = 'photo_begin'"),
            fmt::format(R"({{"uid":"{}","kind":"slide","title":"Romans notes","pageCount":2,"references":[{}]}})",
                        *uid, item.anchors[0].to_json()));
  EXPECT_EQ(text_of(store.connection(), "SELECT payload FROM outbox WHERE key = '" + item.files[6].uid + "'"),
            fmt::format(R"({{"uid":"{}","fileUid":"{}","page":2,"role":"photoMarked","contentType":"image/jpeg"}})",
                        *uid, item.files[6].uid));
  EXPECT_EQ(text_of(store.connection(), "SELECT payload FROM outbox WHERE kind = 'photo_submit'"),
            fmt::format(R"({{"uid":"{}","pages":[{{"page":1,"marks":[]}},{{"page":2,"marks":[{}]}}]}})", *uid,
                        line().to_json()));
}

TEST(StudyPhotos, CaptureRefusesBeforeWritingAnything) {
  test::TempFolder dir;
  auto store = test::open_store(dir.db());
  // Each case starts from a valid capture and changes one thing, so the error can only come from
  // that change.
  auto with = [](auto change) {
    PhotoCapture c = two_pages();
    change(c);
    return c;
  };
  // The photo counts just miss the bounds: 0 and 21 where 1 to 20 are allowed. A Note kind gives
  // the same message as a wrong count. The two bad references are an end before its start
  // (43003015 before 43003016) and a number with chapter and verse zero.
  struct Case {
    PhotoCapture capture;
    const char* error;
  } cases[] = {
      {with([](PhotoCapture& c) { c.photos.clear(); }), "Capture requires 1\u201320 photos"},
      {with([](PhotoCapture& c) { c.photos.resize(21, c.photos[0]); }), "Capture requires 1\u201320 photos"},
      {with([](PhotoCapture& c) { c.kind = records::ItemKind::Note; }), "Capture requires 1\u201320 photos"},
      {with([](PhotoCapture& c) { c.kind = records::ItemKind::Page; }), "Book-page capture is not enabled in this release"},
      {with([](PhotoCapture& c) { c.anchors[0].to = ACTS_3_16 - 1; }), "Invalid Bible reference"},
      {with([](PhotoCapture& c) { c.anchors[0].from = 43000000; }), "Invalid Bible reference"},
      // The second page fails after the first page's files were written.
      {with([](PhotoCapture& c) { c.photos[1].data = {'G', 'I', 'F', '8', '9', 'a'}; }), "Import a JPEG or PNG photo"},
      {with([](PhotoCapture& c) { c.photos[1].strokes[0].color = "red"; }), "Unknown stroke colour"},
  };
  for (auto& k : cases) {
    auto r = store.capture_photos(std::move(k.capture));
    ASSERT_FALSE(r) << k.error;
    EXPECT_EQ(r.error().message(), k.error);
  }
  EXPECT_EQ(int_of(store.connection(), "SELECT COUNT(*) FROM items"), 0);
  EXPECT_EQ(int_of(store.connection(), "SELECT COUNT(*) FROM outbox"), 0);
  EXPECT_EQ(int_of(store.connection(), "SELECT COUNT(*) FROM files"), 0);
  // Some cases fail on page 2, after page 1's files were written, so zero files here means those
  // were removed again.
  EXPECT_EQ(files_on_disk(dir.path()), 0u);

  // An in-memory database has no folder beside it to hold photo files, so capture is refused.
  auto memory = StudyStore::open(":memory:");
  ASSERT_TRUE(memory);
  EXPECT_EQ(memory->capture_photos(two_pages()).error().message(), "Capture needs a persistent store");
}

// A captured item as the sync engine later stores it: read, with a seq.
std::string reviewed_item(StudyStore& store, records::ItemStatus status = records::ItemStatus::Review,
                          std::uint64_t seq = 5) {
  auto uid = store.capture_photos(two_pages()).value();
  auto item = item_record(store.connection(), uid).value()->item;
  // The capture leaves the item at Uploading, so status and seq are set by hand. Its nine outbox
  // rows stay queued, and the error and retry tests build on them.
  item.status = status;
  item.seq = seq;
  EXPECT_TRUE(upsert_item(store.connection(), item, 1, 1));
  return uid;
}

// The default seq matches reviewed_item's, since an approval must name the seq of the item it was
// based on. Both pages appear exactly once, as approval demands.
photos::Approval review_of(const std::string& uid, std::uint64_t seq = 5) {
  return {uid, seq, {{1, "Page one", true}, {2, "Page two", false}}, {}, std::nullopt, "Title"};
}

TEST(StudyPhotos, ApprovalIsCheckedAgainstTheItem) {
  test::TempFolder dir;
  auto store = test::open_store(dir.db());
  const std::string uid = reviewed_item(store);
  const std::string early = reviewed_item(store, records::ItemStatus::Processing);
  // An existing item that is no photo, for the case where the uid belongs to a note.
  auto note = store.save_note_item("a note", {}).value();
  auto with = [&](auto change) {
    auto a = review_of(uid);
    change(a);
    return a;
  };
  // Each review is valid but for one change. A page text of 20,001 characters is one over the
  // limit; base_seq 4 is behind the item's 5; and the page list fails when page 2 is missing, when
  // page 1 is named twice, or when page 3 is added to a two-page item.
  struct Case {
    photos::Approval review;
    const char* error;
  } cases[] = {
      {with([](auto& a) { a.uid = "nothing"; }), "Photo not found"},
      {with([&](auto& a) { a.uid = uid.substr(0, 8); }), "Photo not found"},  // a prefix is not the item
      {with([&](auto& a) { a.uid = note; }), "Photo not found"},
      {with([](auto& a) { a.pages[0].text = std::string(20'001, 'x'); }), "The review is too large"},
      {with([](auto& a) { a.title = std::string(250'001, 'x'); }), "The review is too large"},
      {with([&](auto& a) { a.uid = early; }), "Wait for extraction before reviewing"},
      {with([](auto& a) { a.base_seq = 4; }), "This photo changed. Reopen it before reviewing."},
      {with([](auto& a) { a.pages.pop_back(); }), "Review every page exactly once"},
      {with([](auto& a) { a.pages[1].page = 1; }), "Review every page exactly once"},
      {with([](auto& a) { a.pages.push_back({3, "", true}); }), "Review every page exactly once"},
  };
  // The captures above already queued rows, so the count is compared with its value before the
  // refusals, not with zero.
  const auto rows = int_of(store.connection(), "SELECT COUNT(*) FROM outbox");
  for (auto& k : cases) {
    auto r = store.approve_photos(k.review);
    ASSERT_FALSE(r) << k.error;
    EXPECT_EQ(r.error().message(), k.error);
  }
  EXPECT_EQ(int_of(store.connection(), "SELECT COUNT(*) FROM outbox"), rows);

  // 20,000 characters pass, counted as characters, not bytes.
  auto fine = with([](auto& a) {
    a.pages[0].text.clear();
    // This letter takes two bytes in UTF-8, so the text is 40,000 bytes long but 20,000
    // characters.
    for (int i = 0; i < 20'000; ++i) a.pages[0].text += "\u00e9";
  });
  // Stands for an earlier review kept with a message; queueing a new approval must also remove it.
  exec(store.connection(), "INSERT INTO photo_reviews VALUES ('" + uid + "', '{}', 'changed elsewhere')");
  ASSERT_TRUE(store.approve_photos(fine));
  EXPECT_EQ(text_of(store.connection(), "SELECT payload FROM outbox WHERE kind = 'photo_approve' AND key = '" + uid + "'"),
            fine.to_json());
  EXPECT_EQ(int_of(store.connection(), "SELECT COUNT(*) FROM photo_reviews"), 0);
  EXPECT_EQ(store.pending_photo_approval(uid).value(), fine);
  // A second review replaces the queued one.
  ASSERT_TRUE(store.approve_photos(review_of(uid)));
  EXPECT_EQ(store.pending_photo_approval(uid).value(), review_of(uid));
  // Both approvals have the same kind and key, so only the latest is left to send.
  EXPECT_EQ(int_of(store.connection(), "SELECT COUNT(*) FROM outbox WHERE kind = 'photo_approve'"), 1);
}

TEST(StudyPhotos, PendingReviewPrefersTheQueuedOne) {
  test::TempFolder dir;
  auto store = test::open_store(dir.db());
  // No item with the uid p exists; the lookup does not need one.
  EXPECT_FALSE(store.pending_photo_approval("p").value());
  auto kept = review_of("p", 3);
  // Trailing spaces after the JSON must not stop it from being read.
  exec(store.connection(), "INSERT INTO photo_reviews VALUES ('p', '" + kept.to_json() + "  ', 'changed')");
  EXPECT_EQ(store.pending_photo_approval("p").value(), kept);
  auto queued = review_of("p", 4);
  // Both are now present, the kept one with seq 3 and the queued one with seq 4; the queued one
  // wins.
  exec(store.connection(), "INSERT INTO outbox(kind, key, payload, base_seq, created) VALUES ('photo_approve', 'p', '" +
                               queued.to_json() + "', 0, 1)");
  EXPECT_EQ(store.pending_photo_approval("p").value(), queued);
  // A stray x after the JSON makes the queued payload unreadable. That is an error, not a fall
  // back to the kept review.
  exec(store.connection(), "UPDATE outbox SET payload = payload || 'x'");
  EXPECT_FALSE(store.pending_photo_approval("p"));
}

TEST(StudyPhotos, ErrorsComeFromTheKeptReviewThenTheOutboxThenTheItem) {
  test::TempFolder dir;
  auto store = test::open_store(dir.db());
  const std::string uid = reviewed_item(store, records::ItemStatus::Error);
  // Status Error without a message yields an empty result.
  EXPECT_FALSE(store.photo_error(uid).value());
  auto item = item_record(store.connection(), uid).value()->item;
  item.error = "The text could not be read";
  ASSERT_TRUE(upsert_item(store.connection(), item, 1, 1));
  // The sources are added from lowest to highest rank, so each new message must hide the one
  // before: the item's, the outbox's, then the kept review's.
  EXPECT_EQ(store.photo_error(uid).value(), "The text could not be read");
  exec(store.connection(), "UPDATE outbox SET last_error = 'upload ' || id WHERE kind = 'photo_file'");
  // All seven file rows carry an error with their own id in it; the one with the lowest id is
  // reported.
  const auto first_file = int_of(store.connection(), "SELECT MIN(id) FROM outbox WHERE kind = 'photo_file'");
  EXPECT_EQ(store.photo_error(uid).value(), "upload " + std::to_string(first_file));
  exec(store.connection(), "INSERT INTO photo_reviews VALUES ('" + uid + "', '{}', 'This photo changed')");
  EXPECT_EQ(store.photo_error(uid).value(), "This photo changed");
  // A uid prefix finds nothing, and here that is an empty result, not an error.
  EXPECT_FALSE(store.photo_error(uid.substr(0, 8)).value());
}

TEST(StudyPhotos, RetryMakesRowsDueAndResubmitsAfterAnError) {
  test::TempFolder dir;
  auto store = test::open_store(dir.db());
  EXPECT_EQ(store.retry_photo("missing").error().message(), "Photo not found");
  const std::string uid = reviewed_item(store, records::ItemStatus::Error);
  // With the submit row gone, one can only be there afterwards if retry_photo queues it. The
  // remaining rows are made to look like failed sends.
  exec(store.connection(), "DELETE FROM outbox WHERE kind = 'photo_submit'");
  exec(store.connection(), "UPDATE outbox SET attempts = 4, next_at = 99, last_error = 'offline'");
  int callbacks = 0;
  // Set after the capture, so that only the retry is counted.
  store.on_outbox([&] { ++callbacks; });
  ASSERT_TRUE(store.retry_photo(uid));
  EXPECT_EQ(callbacks, 1);
  EXPECT_EQ(int_of(store.connection(), "SELECT COUNT(*) FROM outbox WHERE attempts > 0 OR next_at > 0 OR last_error IS NOT NULL"), 0);
  // The new row is built from the item's stored pages, so the marks made at capture are sent
  // again.
  EXPECT_EQ(text_of(store.connection(), "SELECT payload FROM outbox WHERE kind = 'photo_submit'"),
            json::dump(photo_submit_payload(uid, item_record(store.connection(), uid).value()->item.pages)));

  // Not in error: the rows are only made due, nothing is resubmitted.
  const std::string fine = reviewed_item(store, records::ItemStatus::Review);
  exec(store.connection(), "DELETE FROM outbox WHERE kind = 'photo_submit' AND key = '" + fine + "'");
  ASSERT_TRUE(store.retry_photo(fine));
  EXPECT_EQ(int_of(store.connection(), "SELECT COUNT(*) FROM outbox WHERE kind = 'photo_submit' AND key = '" + fine + "'"), 0);
}

TEST(StudyPhotos, ItemTextReadsTheDownloadedFileOnlyThroughAFileName) {
  test::TempFolder dir;
  auto store = test::open_store(dir.db());
  auto& db = store.connection();
  records::Item item;
  item.uid = "ph";
  item.kind = records::ItemKind::Handwritten;
  item.text = "inline";
  auto body = item_text(db, item).value();
  ASSERT_TRUE(body);
  EXPECT_EQ(std::get<Body::Text>(body->value).text, "inline");

  item.text.reset();
  EXPECT_FALSE(item_text(db, item).value());  // no text file yet
  item.text_file_uid = "../study.sqlite";
  // A file id must be a plain file name; one with path parts is refused instead of being followed
  // out of the folder.
  EXPECT_EQ(item_text(db, item).error().message(), "Invalid file id");

  item.text_file_uid = "t1";
  item.files = {{"t1", records::FileRole::Text, "application/json", 10, "https://x/t1", std::nullopt, std::nullopt}};
  // Storing the item creates the files row that the update below fills in. Until that row has a
  // path, the text is absent rather than an error.
  ASSERT_TRUE(upsert_item(db, item, 1, 1));
  EXPECT_FALSE(item_text(db, item).value());  // listed, not downloaded
  // The download lands as the sync engine leaves it: the file and its path.
  std::filesystem::create_directories(dir.path() / "files");
  const auto path = dir.path() / "files" / "t1";
  // The temporary stream closes at the end of the statement, so the content is written out before
  // it is read.
  std::ofstream(path) << R"({"pages":[{"page":1,"text":"Grace"}]})";
  exec(db, "UPDATE files SET path = '" + path.string() + "' WHERE uid = 't1'");
  body = item_text(db, item).value();
  ASSERT_TRUE(body);
  // Text from the file is parsed into pages, unlike inline text, which comes back as Body::Text.
  EXPECT_EQ(std::get<Body::Photos>(body->value).text.pages.at(0).text, "Grace");

  std::ofstream(path) << "{not json";
  // Absent text gives an empty result, but a file that is there and cannot be parsed gives an
  // error.
  EXPECT_FALSE(item_text(db, item));
}

}  // namespace
}  // namespace tolvane::study
