#pragma once
// The photo item page inside the library page: the processing status and
// its retry, the page buttons, the page's photo (a cached thumbnail first,
// decoded on a loader thread) beside the text read from it, the source and
// passages, and the review of the text.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/actions/action.h"
#include "app/ui/image_textures.h"
#include "app/ui/interact.h"
#include "app/ui/one_shot.h"
#include "core/error.h"
#include "core/photos/approval.h"
#include "core/records/item.h"
#include "core/records/source.h"

namespace tolvane::pages {
struct PageContext;
}

namespace tolvane::pages::photos {

// Decoded pixels as the loader hands them over: 8-bit RGBA, not premultiplied.
struct Decoded {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// Reads and decodes one image file with the photo codecs and their size
// limits; the error is "Couldn't open the photo: {}".
Result<Decoded> decode_file(const std::filesystem::path& path);

// The loader's one message: the preview flag it was started with, and the
// image or an error text.
struct LoaderMessage {
  bool preview = false;
  std::variant<Decoded, std::string> result;
};
using LoaderSlot = ui::OneShot<LoaderMessage>;

// A texture owned by the slot, released when replaced or dropped.
class Texture {
 public:
  Texture(ui::ImageTextures* owner, ImTextureID id, std::uint32_t width, std::uint32_t height)
      : owner_(owner), id_(id), width_(width), height_(height) {}
  Texture(Texture&& o) noexcept { *this = std::move(o); }
  Texture& operator=(Texture&& o) noexcept;
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;
  ~Texture();
  ImTextureID id() const { return id_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

 private:
  ui::ImageTextures* owner_ = nullptr;
  ImTextureID id_ = nullptr;
  std::uint32_t width_ = 0, height_ = 0;
};

struct PageImage {
  std::optional<Texture> texture;
  // The running loader's slot; dropping it closes the channel.
  std::shared_ptr<LoaderSlot> loading;
  std::string file_uid;
  std::optional<std::string> error;
  bool requested = false;
  bool preview = false;
  // The thumbnail could not be decoded: not tried again for this slot.
  bool preview_failed = false;

  // Starts a detached loader thread on `path`; `wake` asks for a frame.
  void load(const std::filesystem::path& path, bool as_preview, std::function<void()> wake);
  // Blocks until the running loader has sent its message (tests, scripts).
  void settle() const;
};

// The review being edited.
struct ReviewEdit {
  ::tolvane::photos::Approval approval;
  std::string passages;
  std::string book_title;
  std::string book_author;
  std::string new_source_uid;
  std::map<std::uint32_t, std::string> stashed_texts;
  // The "Add a book" section is open; it starts closed.
  bool book_open = false;
};

// The passages field read back: a line written as one of `pool`'s anchors
// keeps that anchor (origin user); any other line becomes a new anchor
// from its first reference suggestion. Blank lines are skipped. A line
// that is no passage, or that names only a book or a chapter the book
// lacks, gives "Couldn't read the passage "{}". Use one passage per line.".
Result<std::vector<records::Anchor>> parse_passages(std::string_view text, const std::vector<records::Anchor>& pool);

struct State {
  std::string item_uid;
  std::uint32_t page = 1;
  std::optional<PageImage> page_image;
  std::optional<ReviewEdit> edit;
  std::map<std::string, ReviewEdit> edits;
  std::optional<std::string> message;
  bool without_marks = false;
  bool enlarged = false;

  void open(std::string_view uid, std::optional<std::uint32_t> page);
  // Draws into the rectangle's width from its top left; the bottom drawn.
  float show(ui::Ui& ui, const ui::Rect& rect, const PageContext& context, const records::Item& item,
             std::vector<actions::Action>& actions);
  void deleted(std::string_view uid);
  // The outcome of saving the review: none on success.
  void saved(std::optional<std::string> error);

 private:
  // The per-frame reads, kept while the database, the store's revision and
  // the item's seq stay the same.
  struct Reads {
    std::int64_t data_version = -1;
    std::uint64_t revision = 0;
    std::uint64_t seq = 0;
    std::string uid;
    std::optional<records::PhotoText> text;
    // `text` with the pending review's page texts over the server's.
    std::optional<records::PhotoText> shown_text;
    std::optional<std::string> text_error;
    std::optional<::tolvane::photos::Approval> pending;
    std::optional<std::string> pending_error;
    std::optional<std::string> photo_error;
    std::optional<std::vector<records::Source>> sources;
    std::optional<std::string> sources_error;
  };
  const Reads& read(const PageContext& context, const records::Item& item);
  float photo_column(ui::Ui& ui, const ui::Rect& column, const PageContext& context,
                     const records::FileRef* photo, const records::FileRef* thumbnail);
  Reads reads_;
};

}  // namespace tolvane::pages::photos
