/*
 * Drives the photo page frame by frame against a real store in a temporary folder, with a texture
 * fake that counts uploads and releases. The fixture's context() hands the store, settings and
 * textures to the page; widgets are then looked up by label or id, and what the user asked for is
 * collected in actions. Changes the sync engine would make are played by writing rows and files
 * directly. Decoding finishes apart from the frames, so tests call settle() before they look at a
 * photo. The last test and the passage test call their functions without the fixture.
 */
#include "app/pages/photos.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/pages/pages.h"
#include "core/photos/prepare.h"
#include "core/scripture/reference.h"
#include "core/study/items.h"
#include "core/study/photos.h"
#include "tests/core/photos/fixtures.h"
#include "tests/core/study/study_support.h"
#include "tests/support/ui_harness.h"

namespace tolvane::pages::photos {
namespace {

using records::FileRole;
using records::ItemStatus;

// Records what was uploaded; hands out increasing ids.
class FakeTextures final : public ui::ImageTextures {
 public:
  struct Upload {
    std::string name;
    std::uint32_t width, height;
  };
  std::vector<Upload> uploads;
  // Uploads minus releases. Tests read it to see that a replaced photo's texture was given back.
  int live = 0;
  ImTextureID upload(std::string_view name, std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> rgba) override {
    EXPECT_EQ(rgba.size(), std::size_t{w} * h * 4);
    uploads.push_back({std::string(name), w, h});
    ++live;
    // The count is taken after the push, so ids start at 1 and are never the null id.
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(uploads.size()));
  }
  void release(ImTextureID) override { --live; }
};

// Members are destroyed in reverse order: state goes before the textures and store it is handed,
// and the store goes before the folder that holds its database.
struct Fixture {
  test::TempFolder dir;
  study::StudyStore store = test::open_store(dir.db());
  app::Settings settings;
  FakeTextures textures;
  test::UiHarness h{test::UiOptions{.size = {1500, 3000}}};
  State state;
  std::vector<actions::Action> actions;

  PageContext context() {
    PageContext c;
    c.store = &store;
    c.settings = &settings;
    c.images = &textures;
    return c;
  }
  // A captured item of `pages` photos (w × h), then as the sync engine
  // stores it back with a status and a seq.
  records::Item capture(std::size_t pages, std::uint32_t w = 40, std::uint32_t h = 30, ItemStatus status = ItemStatus::Review) {
    // The seq of 3 set below is what a later review is expected to carry as its base_seq.
    study::PhotoCapture c;
    c.kind = records::ItemKind::Handwritten;
    // The colour changes with the page number, so the photos of one item do not have identical
    // content.
    for (std::size_t i = 0; i < pages; ++i)
      c.photos.push_back({photo_fixtures::solid_jpeg(w, h, {static_cast<std::uint8_t>(40 * i), 90, 90}), {}});
    auto uid = store.capture_photos(std::move(c)).value();
    auto item = study::item_record(store.connection(), uid).value()->item;
    item.status = status;
    item.seq = 3;
    EXPECT_TRUE(study::upsert_item(store.connection(), item, 1, 1));
    // Read again, so that tests work with the item as the store holds it and not with the local
    // copy.
    return study::item_record(store.connection(), uid).value()->item;
  }
  // The harness keeps the widgets of the frame for find and find_label, so a test needs a frame
  // after each change before it looks for the result.
  float frame(const records::Item& item, float width = 1000) {
    return h.frame([&](test::UiFrame& f) {
      return state.show(f.ui, ui::Rect::from_min_size({20, 20}, {width, 0}), context(), item, actions);
    });
  }
  // Frames until the loader is done and its message taken.
  void settle(const records::Item& item, float width = 1000) {
    // One round may not do: a frame can start a loader, which the next round waits for and whose
    // result the frame after that takes. The check on page_image lets a test call this straight
    // after open(), before any frame has run.
    for (int i = 0; i < 4; ++i) {
      if (state.page_image) state.page_image->settle();
      frame(item, width);
    }
  }
  // Returns a reference into the item, so the item has to outlive its use. The static empty string
  // gives the not-found case something lasting to refer to.
  const std::string& file(const records::Item& item, std::uint32_t page, FileRole role) {
    for (const auto& f : item.files)
      if (f.page == page && f.role == role) return f.uid;
    static const std::string none;
    return none;
  }
  // The item with the text of its one page, as the sync engine writes it.
  records::Item with_text(records::Item item, std::string_view page_text) {
    // Built from the item's uid, so that two items in one test don't share a text file.
    const std::string uid = "text-" + item.uid;
    const auto text = dir.path() / "files" / uid;
    // The text goes into the JSON as it is, so page_text must not contain quotes or backslashes.
    // The stream is a temporary and closes at the end of the statement, which leaves the file
    // complete for the reader.
    std::ofstream(text) << R"({"pages":[{"page":1,"text":")" << page_text << R"("}]})";
    item.text_file_uid = uid;
    item.files.push_back({uid, FileRole::Text, "application/json", 10, "https://x", std::nullopt, std::nullopt});
    EXPECT_TRUE(study::upsert_item(store.connection(), item, 1, 1));
    // Runs after the upsert because the row has to exist before its path can be set.
    test::exec(store.connection(), "UPDATE files SET path = '" + text.string() + "' WHERE uid = '" + uid + "'");
    return study::item_record(store.connection(), item.uid).value()->item;
  }
  // Clicks where the widget lay in the last frame; the page reacts in the next one. If the label
  // is missing, ASSERT leaves just this helper and the calling test goes on.
  void click(std::string_view label) {
    const ui::WidgetRecord* w = h.find_label(label);
    ASSERT_NE(w, nullptr) << label;
    h.click(w->rect.center());
  }
};

TEST(PhotoPage, QuickPageSwitchesNeverShowOnePagesPhotoOnAnother) {
  Fixture f;
  const auto item = f.capture(3);
  f.state.open(item.uid, std::nullopt);
  f.frame(item);  // page 1's loader starts
  f.state.page = 2;
  f.frame(item);  // page 2's slot replaces it while page 1 may still decode
  f.state.page = 3;
  f.frame(item);
  f.settle(item);
  // Without this check the loop below would pass even if nothing had been uploaded.
  ASSERT_FALSE(f.textures.uploads.empty());
  for (const auto& u : f.textures.uploads) EXPECT_EQ(u.name, f.file(item, 3, FileRole::Photo));
  const ui::WidgetRecord* shown = f.h.find(ui::Id("page-photo"));
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->label, f.file(item, 3, FileRole::Photo));
  // However many uploads there were on the way, just the texture on show is still held.
  EXPECT_EQ(f.textures.live, 1);
  f.state.open("another", std::nullopt);
  EXPECT_EQ(f.textures.live, 0);  // opening another item frees the texture
}

TEST(PhotoPage, FitsThePhotoToTheColumnAndNeverEnlargesIt) {
  // The three cases reach different limits. 400 × 300 is stored as 2048 × 1536 and fills the
  // narrow page at 300 × 225. 300 × 200 fills one of two columns, (1000 - 8) / 2 = 496 wide. 100 ×
  // 200 is stored as 1024 × 2048 and is held by the height limit at 240 × 480.
  struct Case {
    std::uint32_t w, h;
    float width;  // of the page; below 740 the photo takes it all
  } cases[] = {{400, 300, 300}, {300, 200, 1000}, {100, 200, 1400}};
  for (const auto& k : cases) {
    Fixture f;
    const auto item = f.capture(1, k.w, k.h);
    f.state.open(item.uid, std::nullopt);
    f.settle(item, k.width);
    // prepare scaled the page to fit 2048; the loader shows that file.
    const float s = std::min(2048.0f / k.w, 2048.0f / k.h);
    const ui::WidgetRecord* shown = f.h.find(ui::Id("page-photo"));
    ASSERT_NE(shown, nullptr);
    // The stored file has whole pixels, so its sides are rounded before the fit is worked out: 200
    // × 6.827 becomes 1365.
    const float iw = std::round(k.w * s), ih = std::round(k.h * s);
    const float column = k.width >= 740 ? (k.width - 8) / 2 : k.width;
    const float fit = std::min({column / iw, 480.0f / ih, 1.0f});
    EXPECT_NEAR(shown->rect.width(), iw * fit, 0.5f) << k.w;
    EXPECT_NEAR(shown->rect.height(), ih * fit, 0.5f) << k.w;
    // Set directly in place of a click; the enlarged view has a height limit of its own, 560
    // against 480.
    f.state.enlarged = true;
    f.frame(item, k.width);
    const ui::WidgetRecord* big = f.h.find(ui::Id("enlarged-photo"));
    ASSERT_NE(big, nullptr);
    EXPECT_LE(big->rect.height(), 560.0f);
  }
}

TEST(PhotoPage, ShowsTheCachedThumbnailUntilTheDownloadLands) {
  Fixture f;
  auto item = f.capture(1);
  // As on another device: the photo was never downloaded, the thumbnail was.
  const auto photo = f.dir.path() / "files" / f.file(item, 1, FileRole::Photo);
  const auto kept = f.dir.path() / "kept.jpg";
  // Moved aside and not deleted, so that the same file can arrive later as the download.
  std::filesystem::rename(photo, kept);
  // An empty path with a url stands for a file that is known but not on this device.
  test::exec(f.store.connection(), "UPDATE files SET path = '', url = 'https://files/x' WHERE role = 'photo'");
  f.state.open(item.uid, std::nullopt);
  f.settle(item);
  EXPECT_NE(f.h.find_label("Preview without marks. The full photo has not downloaded yet."), nullptr);
  EXPECT_NE(f.h.find_label("Waiting for the photo. Connect to download it."), nullptr);
  // Showing the page is enough to ask for the download; no button was clicked.
  EXPECT_EQ(test::int_of(f.store.connection(), "SELECT requested FROM files WHERE role = 'photo'"), 1);
  // The one upload so far is the thumbnail.
  ASSERT_EQ(f.textures.uploads.size(), 1u);
  // The sync engine writes the file and its path; no input is needed.
  std::filesystem::rename(kept, photo);
  // The file is back in place before the row names it, so the page can't follow the path to a file
  // that isn't there. The item passed to the frames is still the old value, so the page can't
  // learn of the download from it.
  test::exec(f.store.connection(), "UPDATE files SET path = '" + photo.string() + "' WHERE role = 'photo'");
  f.settle(item);
  EXPECT_EQ(f.h.find_label("Preview without marks. The full photo has not downloaded yet."), nullptr);
  EXPECT_EQ(f.textures.uploads.size(), 2u);
  // The photo took the thumbnail's place, and the thumbnail's texture was released.
  EXPECT_EQ(f.textures.live, 1);
}

TEST(PhotoPage, ABrokenThumbnailIsDecodedOnceWhileThePhotoIsAway) {
  Fixture f;
  auto item = f.capture(1);
  std::filesystem::remove(f.dir.path() / "files" / f.file(item, 1, FileRole::Photo));
  test::exec(f.store.connection(), "UPDATE files SET path = '', url = 'https://files/x' WHERE role = 'photo'");
  // The space matters: without it the b of "broken" would be read as one more digit of the hex
  // escape.
  std::ofstream(f.dir.path() / "files" / f.file(item, 1, FileRole::Thumbnail)) << "\xFF\xD8\xFF broken";
  f.state.open(item.uid, std::nullopt);
  f.settle(item);
  // After settle() the failure is known. Further frames must leave the loader idle, or the page
  // would decode the same bytes again in each frame.
  for (int i = 0; i < 2; ++i) {
    f.frame(item);
    EXPECT_FALSE(f.state.page_image->loading) << "frame " << i;  // no new loader for the same broken file
  }
  EXPECT_NE(f.h.find_label("Waiting for the photo. Connect to download it."), nullptr);
  EXPECT_TRUE(f.textures.uploads.empty());
}

TEST(PhotoPage, ACorruptFileShowsTheDecoderMessageUntilRetried) {
  Fixture f;
  auto item = f.capture(1);
  std::ofstream(f.dir.path() / "files" / f.file(item, 1, FileRole::Photo)) << "\xFF\xD8\xFF broken";
  // Removed so that no thumbnail can stand in for the photo.
  std::filesystem::remove(f.dir.path() / "files" / f.file(item, 1, FileRole::Thumbnail));
  f.state.open(item.uid, std::nullopt);
  f.settle(item);
  ASSERT_TRUE(f.state.page_image && f.state.page_image->error);
  EXPECT_TRUE(f.state.page_image->error->starts_with("Couldn't open the photo: ")) << *f.state.page_image->error;
  f.click("Retry photo download");
  // This frame takes the click; settle() then waits for the new attempt.
  f.frame(item);
  f.settle(item);
  EXPECT_TRUE(f.state.page_image->error);  // decoded again, and fails again
}

TEST(PhotoPage, StatusLinesAndRetries) {
  Fixture f;
  auto item = f.capture(1, 40, 30, ItemStatus::Error);
  f.state.open(item.uid, std::nullopt);
  f.frame(item);
  EXPECT_NE(f.h.find_label("We couldn't read this photo. Your original is still saved."), nullptr);
  // A photo that couldn't be read is not a sync failure: this button appears once the outbox row
  // has an error.
  EXPECT_EQ(f.h.find_label("Retry sync"), nullptr);
  auto sync = test::raw_connection(f.dir.db());  // as the sync engine records it
  test::exec(sync, "UPDATE outbox SET last_error = 'offline'");
  f.frame(item);
  f.click("Retry sync");
  f.frame(item);
  f.click("Try reading again");
  f.frame(item);
  // Both buttons send the same action, so the two clicks give two equal entries.
  EXPECT_EQ(f.actions, (std::vector<actions::Action>{actions::Action::RetryPhoto{item.uid},
                                                      actions::Action::RetryPhoto{item.uid}}));
  // The page takes the item as an argument, so changing the local copy is enough and the store
  // stays as it was.
  item.status = ItemStatus::Ready;
  item.unreviewed = true;
  f.frame(item);
  EXPECT_NE(f.h.find_label("Not yet reviewed. Check the text before relying on it."), nullptr);
  item.pages.clear();
  f.frame(item);
  EXPECT_NE(f.h.find_label("This page isn't in the item. Choose another page above."), nullptr);
}

// The result of parse is used unchecked, so the name must be one it knows.
std::uint32_t id(std::string_view name, std::uint8_t chapter, std::uint8_t verse) {
  return records::VerseId::pack({reference::parse(name)->book, chapter, verse});
}

TEST(PhotoPassages, ReusesListedAnchorsAndReadsNewLines) {
  const std::uint32_t j316 = id("John", 3, 16);
  // An anchor the model found, with values in its last two fields that the typed text can't
  // express.
  const records::Anchor timed{j316, j316, records::AnchorOrigin::Model, 5000, 1};
  // Six lines, two of them blank, give four anchors. The first John 3:16 takes over the listed
  // anchor with its 5000 and 1 but now counts as the user's. The second finds that anchor already
  // used and gets a new one without those values.
  auto r = parse_passages("John 3:16\n  \nJohn 3\nRomans 8:28\n\nJohn 3:16\n", {timed});
  ASSERT_TRUE(r) << r.error().full();
  ASSERT_EQ(r->size(), 4u);
  using records::AnchorOrigin;
  EXPECT_EQ((*r)[0], (records::Anchor{j316, j316, AnchorOrigin::User, 5000, 1}));
  // A chapter without verses stands for all of it, here verses 1 to 36.
  EXPECT_EQ((*r)[1], (records::Anchor{id("John", 3, 1), id("John", 3, 36), AnchorOrigin::User, std::nullopt, std::nullopt}));
  const std::uint32_t r828 = id("Romans", 8, 28);
  EXPECT_EQ((*r)[2], (records::Anchor{r828, r828, AnchorOrigin::User, std::nullopt, std::nullopt}));
  EXPECT_EQ((*r)[3], (records::Anchor{j316, j316, AnchorOrigin::User, std::nullopt, std::nullopt}));
  // No reference at all, a book without a chapter, and a chapter past John's last, 21. One bad
  // line fails the whole text even though the line before it is good, and the message quotes the
  // bad one.
  for (const char* bad : {"hello there", "Romans", "John 22"}) {
    auto e = parse_passages(std::string("John 3:16\n") + bad, {});
    ASSERT_FALSE(e) << bad;
    EXPECT_EQ(e.error().message(),
              fmt::format("Couldn't read the passage \u201c{}\u201d. Use one passage per line.", bad));
  }
}

TEST(PhotoReview, EditsAreKeptPerItemAndSavedAsAnApproval) {
  Fixture f;
  auto a = f.capture(1);
  auto b = f.capture(1);
  a = f.with_text(a, "Grace and pease");

  f.state.open(a.uid, std::nullopt);
  f.frame(a);
  EXPECT_NE(f.h.find_label("Grace and pease"), nullptr);
  f.click("Review text");
  f.frame(a);
  ASSERT_TRUE(f.state.edit);
  // The form's fields are set in the state instead of being typed.
  f.state.edit->approval.pages[0].text = "Grace and peace";
  f.state.edit->passages = "Romans 8:28";
  f.state.edit->book_title = "  Field notes ";
  // Going to another item puts the unsaved edit away; coming back to the first restores it even
  // before a frame is drawn.
  f.state.open(b.uid, std::nullopt);
  f.frame(b);
  EXPECT_FALSE(f.state.edit);
  f.state.open(a.uid, std::nullopt);
  ASSERT_TRUE(f.state.edit);
  f.frame(a);
  f.click("Save review");
  f.frame(a);
  ASSERT_EQ(f.actions.size(), 1u);
  auto* saved = f.actions[0].get_if<actions::Action::ApprovePhotos>();
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->review.uid, a.uid);
  EXPECT_EQ(saved->review.base_seq, 3u);
  EXPECT_EQ(saved->review.pages, (std::vector<::tolvane::photos::ApprovedPage>{{1, "Grace and peace", true}}));
  EXPECT_EQ(saved->review.references,
            (std::vector<records::Anchor>{
                {id("Romans", 8, 28), id("Romans", 8, 28), records::AnchorOrigin::User, std::nullopt, std::nullopt}}));
  ASSERT_TRUE(saved->source);
  // The spaces typed around the title are gone.
  EXPECT_EQ(saved->source->title, "Field notes");
  // An author left blank is stored as none, not as an empty name.
  EXPECT_FALSE(saved->source->author);
  // The new book and the review that cites it come in one action and must agree on the uid.
  EXPECT_EQ(saved->review.source_uid, saved->source->uid);
  // Saved by the store, the page shows the review in place of the text.
  ASSERT_TRUE(f.store.save_source(*saved->source));
  ASSERT_TRUE(f.store.approve_photos(saved->review));
  f.state.saved(std::nullopt);
  f.frame(a);
  EXPECT_NE(f.h.find_label("Review saved on this device. Waiting to sync; Ask still uses the last synced text."), nullptr);
  EXPECT_NE(f.h.find_label("Grace and peace"), nullptr);
  EXPECT_NE(f.h.find_label("Field notes"), nullptr);
  f.state.deleted(a.uid);
  EXPECT_TRUE(f.state.item_uid.empty());
}

TEST(PhotoReview, TheFormPicksChangesAndClearsTheSource) {
  Fixture f;
  records::Source notes{"src-a", 0, std::nullopt, records::SourceKind::Book, "Field notes", "Ann", {}, {}};
  records::Source sermons{"src-b", 0, std::nullopt, records::SourceKind::Book, "Sermons", std::nullopt, {}, {}};
  ASSERT_TRUE(f.store.save_source(notes));
  ASSERT_TRUE(f.store.save_source(sermons));
  auto item = f.with_text(f.capture(1), "Grace and peace");
  f.state.open(item.uid, std::nullopt);
  f.frame(item);
  f.click("Review text");
  f.frame(item);
  ASSERT_TRUE(f.state.edit);
  for (const char* text : {"Title", "Source", "Scripture passages", "One passage per line, such as Romans 8:28"})
    EXPECT_NE(f.h.find_label(text), nullptr) << text;
  // "Add a book" starts closed.
  EXPECT_EQ(f.h.find(ui::Id("review-book-title")), nullptr);

  // Opens the source list and picks a row. The list may need a few frames to appear, so the loop
  // looks for the row up to five times and the assertion after it reports a row that never came.
  auto choose = [&](std::string_view row) {
    const ui::WidgetRecord* combo = f.h.find(ui::Id("photo-source"));
    ASSERT_NE(combo, nullptr);
    f.h.click(combo->rect.center());
    const ui::WidgetRecord* entry = nullptr;
    for (int i = 0; i < 5 && !entry; ++i) {
      f.frame(item);
      entry = f.h.find(ui::Role::MenuItem, row);
    }
    f.frame(item);  // laid out unseen the first time; in place from the next
    // Looked up again because the position found in the first frame is not the final one.
    entry = f.h.find(ui::Role::MenuItem, row);
    ASSERT_NE(entry, nullptr) << row;
    f.h.click(entry->rect.center());
    // One frame takes the click and the next draws the combo with its new label.
    f.frame(item);
    f.frame(item);
  };
  EXPECT_EQ(f.h.find(ui::Id("photo-source"))->label, "No source");
  choose("Sermons");
  EXPECT_EQ(f.state.edit->approval.source_uid, "src-b");
  EXPECT_EQ(f.h.find(ui::Id("photo-source"))->label, "Sermons");
  choose("Field notes");
  EXPECT_EQ(f.state.edit->approval.source_uid, "src-a");
  choose("No source");
  EXPECT_FALSE(f.state.edit->approval.source_uid);
  choose("Sermons");

  f.click("Add a book");
  f.frame(item);
  f.frame(item);
  EXPECT_NE(f.h.find(ui::Id("review-book-title")), nullptr);
  EXPECT_NE(f.h.find_label("Author (optional)"), nullptr);
  f.click("Save review");
  f.frame(item);
  ASSERT_EQ(f.actions.size(), 1u);
  const auto* saved = f.actions[0].get_if<actions::Action::ApprovePhotos>();
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->review.source_uid, "src-b");
  // The book form was opened but no title was entered, so no new source is made and the chosen one
  // stays.
  EXPECT_FALSE(saved->source);
}

TEST(PhotoReview, UnreadableSourcesLeaveOnlyNoSource) {
  Fixture f;
  auto item = f.with_text(f.capture(1), "Grace and peace");
  // Makes loading the sources fail while the item itself can still be read.
  test::exec(f.store.connection(), "DROP TABLE sources");
  f.state.open(item.uid, std::nullopt);
  f.frame(item);
  f.click("Review text");
  f.frame(item);
  bool shown = false;
  // Just the start is compared, since the rest is the database's own message.
  for (const auto& w : f.h.widgets()) shown = shown || w.label.starts_with("Couldn't load sources: ");
  EXPECT_TRUE(shown);
  const ui::WidgetRecord* combo = f.h.find(ui::Id("photo-source"));
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->label, "No source");
}

// A photo file larger than the stored size (put in the folder by hand, or
// hostile) is reduced while it is read, not kept at its full size.
TEST(PhotoPage, AFileLargerThanAStoredPhotoIsReducedWhileRead) {
  test::TempFolder dir;
  const auto path = dir.path() / "large.jpg";
  const auto bytes = photo_fixtures::solid_jpeg(4400, 16);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  auto decoded = decode_file(path);
  ASSERT_TRUE(decoded) << decoded.error().full();
  EXPECT_LT(decoded->width, 4400u);
  // The reduced width may lie above the stored size but not below it, which would lose detail a
  // stored photo has.
  EXPECT_GE(decoded->width, ::tolvane::photos::PHOTO_SIDE);
  EXPECT_EQ(decoded->rgba.size(), std::size_t{decoded->width} * decoded->height * 4);
}

}  // namespace
}  // namespace tolvane::pages::photos
