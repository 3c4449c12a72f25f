/*
 * Turns a photo item into a page: State::show draws the status, page buttons, photo, text and
 * either the review form or the read-only details, and hands anything to be carried out to the
 * caller as actions. Store data comes through State::read, which keeps one set of results until
 * the item or store changes. The photo passes through a PageImage slot, where a worker decodes the
 * file and photo_column, on a later frame, takes the pixels and uploads them as a Texture. A
 * review draft lives in State::edit while its item is open and in State::edits while another one
 * is. It is built by start_review, checked by parse_passages on saving, and dropped only by
 * saved() without an error, by Cancel or by deletion.
 */
#include "app/pages/photos.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "app/menus/popup.h"
#include "app/pages/pages.h"
#include "app/ui/text.h"
#include "app/ui/widgets/badges.h"
#include "app/ui/widgets/buttons.h"
#include "app/ui/widgets/fields.h"
#include "app/ui/widgets/scroll.h"
#include "app/ui/widgets/toggles.h"
#include "core/photos/codec.h"
#include "core/photos/prepare.h"
#include "core/records/verse.h"
#include "core/scripture/reference.h"
#include "core/study/photos.h"
#include "core/study/uuid.h"
#include "core/unicode.h"

namespace tolvane::pages::photos {
namespace {

using records::FileRole;
using records::ItemStatus;
using ui::Rect;
using ui::Vec2;

// Downloaded page images are at most a few megabytes; this stops a
// strange file from being read whole.
constexpr std::uintmax_t MAX_FILE = 64u << 20;
// At exactly 740 points each column is (740 - 8) / 2 = 366 wide; at 739 the text moves below the
// photo and both take the full width.
constexpr float WIDE = 740;

// The result points into item.files, so it holds only while the item is alive and unchanged. Null
// means the page has no file in that role, and callers use that to hide controls or fall back.
const records::FileRef* file_of(const records::Item& item, std::uint32_t page, FileRole role) {
  for (const auto& f : item.files)
    if (f.page == page && f.role == role) return &f;
  return nullptr;
}

// Wrapped text at (x, y), `width` wide, registered as a label under its
// place on the page; its height.
float label(ui::Ui& ui, std::string_view text, const text::FontId& font, ui::Colour colour, float x, float y,
            float width) {
  const ui::Painter& p = ui.painter();
  // The width is kept at 1 or more so that a collapsed column still gives the layout a positive
  // wrap width.
  auto g = p.fonts().layout_shared(text::LayoutJob::simple(std::string(text), font, colour, std::max(width, 1.0f)));
  p.galley({x, y}, *g, colour);
  // The id comes from the position cut to whole points, not from the text, so a label whose words
  // change in place keeps its id. Two labels under the same parent must not start on the same
  // whole point.
  ui.record(ui.id().with("photo-label").with(static_cast<std::int64_t>(x)).with(static_cast<std::int64_t>(y)),
            Rect::from_min_size({x, y}, {g->width(), g->height()}), {ui::Role::Label, text});
  return g->height();
}

const text::FontId UI13{std::string(text::PROPORTIONAL), 13};

// A pending local review wins over the item's own status, because that status doesn't yet reflect
// what was saved here. Ready and Recording leave the switch and are told apart only by the
// unreviewed flag.
std::string status_text(const records::Item& item, bool pending, bool photo_error) {
  if (pending)
    return photo_error ? "Your review is saved on this device, but couldn't sync. Review the message below."
                       : "Review saved on this device. Waiting to sync; Ask still uses the last synced text.";
  switch (item.status) {
    case ItemStatus::Uploading: return "Saved on this device. Waiting for upload.";
    case ItemStatus::Waiting:
    case ItemStatus::Processing: return "Reading your photo. You can keep studying while it finishes.";
    case ItemStatus::Review: return "Not yet reviewed. Ask can use this text, but it may contain reading mistakes.";
    case ItemStatus::Error: return "We couldn't read this photo. Your original is still saved.";
    case ItemStatus::Ready:
    case ItemStatus::Recording: break;
  }
  return item.unreviewed ? "Not yet reviewed. Check the text before relying on it." : "Reviewed text is available to Ask.";
}

// Pages are matched by number, not by position in the list. The pointer goes into `text` and must
// not outlive it.
const records::PhotoPageText* text_page(const std::optional<records::PhotoText>& text, std::uint32_t page) {
  if (!text) return nullptr;
  for (const auto& t : text->pages)
    if (t.page == page) return &t;
  return nullptr;
}

// Writes each range with format_range, the same form parse_passages compares against, so a line
// the user leaves alone finds its anchor again. Anchors whose ends don't unpack to a verse are
// left out.
std::string passage_text(const std::vector<records::Anchor>& anchors) {
  std::string out;
  for (const auto& a : anchors) {
    auto from = records::VerseId::verse_ref(a.from), to = records::VerseId::verse_ref(a.to);
    if (!from || !to) continue;
    if (!out.empty()) out += '\n';
    out += reference::format_range(*from, *to);
  }
  return out;
}

// A pending review is taken over whole, with its own base_seq, so show can still tell that the
// item has moved on since it was written. Without one, the draft starts from the item and its
// extracted text, based on `seq`.
ReviewEdit start_review(const records::Item& item, const std::optional<records::PhotoText>& text,
                        const std::optional<::tolvane::photos::Approval>& pending, std::uint64_t seq) {
  ReviewEdit e;
  if (pending) {
    e.approval = *pending;
  } else {
    e.approval.uid = item.uid;
    e.approval.base_seq = seq;
    e.approval.title = item.title;
    e.approval.source_uid = item.source_uid;
    e.approval.references = item.anchors;
    if (text)
      for (const auto& t : text->pages) {
        // A text page that the item doesn't list keeps false here, so it starts with its plain
        // text.
        bool whole = false;
        for (const auto& pg : item.pages)
          if (pg.page == t.page) whole = pg.use_whole_page;
        e.approval.pages.push_back({t.page, t.text, whole});
      }
  }
  e.passages = passage_text(e.approval.references);
  // Made once per draft rather than per save: if saving fails and the user tries again, the new
  // book goes out under the same uid instead of as a second one.
  e.new_source_uid = study::random_uuid();
  return e;
}

// A one-line toolkit-free button row: returns whether it was clicked.
bool small_button(ui::Ui& ui, const theme::Palette& palette, std::string_view text, widgets::ButtonStyle style,
                  float x, float y, const ui::Id& id, float* right = nullptr, bool enabled = true) {
  const widgets::Button b{std::string(text), nullptr, 24, style, false, enabled};
  const float w = b.width(ui.painter());
  // Set before the button is shown and whether or not it is clicked, so the caller can place the
  // next button beside it.
  if (right) *right = x + w;
  return b.show(ui, palette, Rect::from_min_size({x, y}, {w, 24}), id).clicked && enabled;
}

}  // namespace

// --- decoding and the loader ---------------------------------------------------

Result<Decoded> decode_file(const std::filesystem::path& path) {
  // The work sits in a lambda so that every failure, including one returned early by TRY, leaves
  // through the single prefix below.
  auto decoded = [&]() -> Result<Decoded> {
    std::error_code ec;
    // The size is checked before any byte is read. The limit is 64 × 1,048,576 = 67,108,864 bytes,
    // and a file of exactly that size still passes.
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return fail(ec.message());
    if (size > MAX_FILE) return fail("Photo is too large");
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("the file cannot be opened");
    // The extra parentheses around the first iterator are needed: without them this line would
    // declare a function instead of a vector.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Stored photos are at most PHOTO_SIDE a side; a larger file put in the
    // folder is reduced while it is read rather than kept at full size.
    auto image = TRY(::tolvane::photos::decode(bytes, ::tolvane::photos::Alpha::Keep, ::tolvane::photos::PHOTO_SIDE));
    return Decoded{image.width, image.height, ::tolvane::photos::to_rgba8(image)};
  }();
  if (!decoded) return fail("Couldn't open the photo: {}", decoded.error().message());
  return decoded;
}

// Releases the texture held so far, then empties the source so that its destructor doesn't release
// the same id again. The move constructor goes through here too; its members start as null, so
// there is nothing to release first.
Texture& Texture::operator=(Texture&& o) noexcept {
  if (this != &o) {
    if (owner_ && id_) owner_->release(id_);
    owner_ = std::exchange(o.owner_, nullptr);
    id_ = std::exchange(o.id_, nullptr);
    width_ = o.width_;
    height_ = o.height_;
  }
  return *this;
}

// A moved-from Texture has a null owner and releases nothing. The owner is a plain pointer, so the
// ImageTextures must outlive every Texture made from it.
Texture::~Texture() {
  if (owner_ && id_) owner_->release(id_);
}

// The closure takes copies of the path and the flag and never touches this PageImage, so the slot
// may be dropped while the thread still runs. Failures travel as text in the same message type as
// the pixels, which leaves photo_column one path to handle.
void PageImage::load(const std::filesystem::path& path, bool as_preview, std::function<void()> wake) {
  loading = ui::run_detached<LoaderMessage>(
      [path, as_preview] {
        LoaderMessage message{as_preview, std::string()};
        if (auto d = decode_file(path))
          message.result = std::move(*d);
        else
          message.result = d.error().message();
        return message;
      },
      std::move(wake),
      [as_preview](const Error& e) { return LoaderMessage{as_preview, fmt::format("Couldn't read the photo: {}", e.full())}; });
}

// Does not take the message: `loading` stays set, and the next photo_column call picks the result
// up as usual.
void PageImage::settle() const {
  if (loading) loading->wait();
}

// --- the passages field ----------------------------------------------------------

Result<std::vector<records::Anchor>> parse_passages(std::string_view text, const std::vector<records::Anchor>& pool) {
  // Each pool anchor can be matched once. With one Romans 8:28 in the pool and two such lines in
  // the text, the first line reuses the anchor and the second becomes a new one.
  std::vector<bool> used(pool.size(), false);
  std::vector<records::Anchor> out;
  std::size_t start = 0;
  // The `<=` lets the last line through when no line break follows it. For "a\nb" (size 3) start
  // goes 0, 2, 4 and the loop ends after two lines; empty text gives one blank line, which is
  // skipped, and so an empty list.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = unicode::trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    bool reused = false;
    for (std::size_t i = 0; i < pool.size() && !reused; ++i) {
      if (used[i]) continue;
      auto from = records::VerseId::verse_ref(pool[i].from), to = records::VerseId::verse_ref(pool[i].to);
      if (from && to && reference::format_range(*from, *to) == line) {
        used[i] = true;
        // Copying the whole anchor keeps its remaining fields, which a newly built anchor would
        // leave empty; only the origin changes.
        records::Anchor a = pool[i];
        a.origin = records::AnchorOrigin::User;
        out.push_back(a);
        reused = true;
      }
    }
    if (reused) continue;
    auto refused = [&] { return fail("Couldn't read the passage \u201c{}\u201d. Use one passage per line.", line); };
    // Blank lines were skipped above, so line.back() always has a character to read.
    auto found = reference::suggest(line, 1);
    // A bare book name (no number after it) is no passage, and neither is
    // a chapter the book lacks.
    if (found.empty() || !(line.back() >= '0' && line.back() <= '9')) return refused();
    const auto& r = found.front();
    const auto chapter = books::ChapterIdx::make(r.book, r.chapter);
    if (!chapter) return refused();
    // Missing verses widen to the whole chapter: Romans 8 becomes 1 to 39, while Romans 8:28 has
    // no end verse and becomes 28 to 28.
    const std::uint8_t first = r.verse.value_or(1);
    const std::uint8_t last = r.verse_end.value_or(r.verse.value_or(books::kjv_verse_count(*chapter)));
    const auto from = records::VerseId::pack({r.book, r.chapter, first});
    // An end before the start is raised to the start, so 28-3 gives 28 to 28 and never a backward
    // range.
    const auto to = records::VerseId::pack({r.book, r.chapter, std::max(first, last)});
    // A verse number that doesn't exist is refused, not clamped. One bad line rejects the whole
    // field, and no partial list comes back.
    if (!records::VerseId::is_valid(from) || !records::VerseId::is_valid(to)) return refused();
    out.push_back({from, to, records::AnchorOrigin::User, std::nullopt, std::nullopt});
  }
  return out;
}

// --- the page ------------------------------------------------------------------------

void State::open(std::string_view uid, std::optional<std::uint32_t> at) {
  // Opening the item already shown changes only the page and keeps the draft, the photo and the
  // view choices. For another item the current draft is put away under its own uid first, because
  // `edit` has room for just one.
  if (uid != item_uid) {
    if (edit && !item_uid.empty()) edits.insert_or_assign(item_uid, std::move(*edit));
    edit.reset();
    if (auto it = edits.find(std::string(uid)); it != edits.end()) {
      // The draft is moved out and its entry erased, so it lives either in `edit` or in `edits`,
      // never in both.
      edit = std::move(it->second);
      edits.erase(it);
    }
    item_uid = std::string(uid);
    page_image.reset();
    message.reset();
    without_marks = false;
    enlarged = false;
  }
  // Without a page number this goes to page 1, also when the item was already open.
  page = at.value_or(1);
}

// The draft may be put away or on screen, so both places are cleared. Emptying item_uid keeps a
// later open() from storing anything under the deleted uid.
void State::deleted(std::string_view uid) {
  edits.erase(std::string(uid));
  if (uid == item_uid) {
    item_uid.clear();
    edit.reset();
    page_image.reset();
    message.reset();
  }
}

// On an error the draft stays as it was, so the user can correct it and save again; only success
// drops it.
void State::saved(std::optional<std::string> error) {
  if (error) {
    message = std::move(error);
    return;
  }
  edit.reset();
  message.reset();
}

// Returns a reference to reads_, which the next call may overwrite, so callers must not keep it
// past the frame. All four keys have to match for the kept results to be used again.
const State::Reads& State::read(const PageContext& context, const records::Item& item) {
  study::StudyStore& store = *context.store;
  // A failed version read counts as -2, which cannot match the -1 that reads_ starts with, so the
  // first call always does the reads.
  const std::int64_t version = store.data_version().value_or(-2);
  if (reads_.uid == item.uid && reads_.seq == item.seq && reads_.data_version == version &&
      reads_.revision == store.revision())
    return reads_;
  Reads r;
  r.uid = item.uid;
  r.seq = item.seq;
  r.data_version = version;
  r.revision = store.revision();
  if (auto body = study::item_text(store.connection(), item); !body) {
    r.text_error = fmt::format("Couldn't read the extracted text: {}", body.error().message());
  } else if (*body) {
    if (auto* t = std::get_if<study::Body::Photos>(&(*body)->value)) r.text = std::move(t->text);
  }
  if (auto pending = store.pending_photo_approval(item.uid); !pending)
    r.pending_error = fmt::format("Couldn't read the saved review: {}", pending.error().message());
  else
    r.pending = std::move(*pending);
  if (auto e = store.photo_error(item.uid); !e)
    r.photo_error = e.error().message();
  else
    r.photo_error = std::move(*e);
  if (auto s = store.sources())
    r.sources = std::move(*s);
  else
    r.sources_error = fmt::format("Couldn't load sources: {}", s.error().message());
  // r.text stays as extracted because a new review and the whole-page switch start from it. Only
  // the copy takes the pending texts, matched by page number; a pending page without an extracted
  // one isn't added.
  r.shown_text = r.text;
  if (r.shown_text && r.pending)
    for (auto& t : r.shown_text->pages)
      for (const auto& a : r.pending->pages)
        if (a.page == t.page) t.text = a.text;
  reads_ = std::move(r);
  // A failed read shows once per change, as the last word of this frame's reads.
  if (reads_.text_error) message = reads_.text_error;
  // Set after the text error, so when both reads fail this is the one shown.
  if (reads_.pending_error) message = reads_.pending_error;
  return reads_;
}

// Runs once per frame and moves the slot on by a step: find the file, start a loader, take its
// result, draw. Only the column's corner and width are used; the height follows from the photo and
// is returned as the bottom y.
float State::photo_column(ui::Ui& ui, const Rect& column, const PageContext& context, const records::FileRef* photo,
                          const records::FileRef* thumbnail) {
  const app::Settings& settings = *context.settings;
  const theme::Palette& palette = theme::palette(settings.dark, settings.applied_theme);
  const ui::Painter& p = ui.painter();
  study::StudyStore& store = *context.store;
  const float L = column.min.x, W = column.width();
  float y = column.min.y;
  if (!photo) return y + label(ui, "The photo is waiting to upload from the device that captured it.", UI13,
                               palette.ink_2, L, y, W);
  // Another page or the marks switch brings another file uid. Replacing the slot drops its texture
  // and its loader, so a late result for the old file can't appear under the new one.
  if (!page_image || page_image->file_uid != photo->uid) {
    page_image.emplace();
    page_image->file_uid = photo->uid;
  }
  PageImage& slot = *page_image;
  // A preview doesn't count as done, so the full file is looked for on each frame until it
  // arrives. An error stops the search until the retry button clears it.
  if ((!slot.texture || slot.preview) && !slot.loading && !slot.error) {
    auto cached = store.cached_file_path(photo->uid);
    if (!cached) {
      slot.error = fmt::format("Couldn't read the photo: {}", cached.error().message());
    } else if (*cached) {
      slot.load(**cached, false, context.wake);
    } else if (!slot.requested) {
      // `requested` keeps this to one request per slot, although the code comes by here on every
      // frame while the file is missing.
      if (auto r = store.request_file(photo->uid); !r)
        slot.error = fmt::format("Couldn't request the photo: {}", r.error().message());
      else
        slot.requested = true;
    }
    // The thumbnail is tried only if the full photo didn't start loading just above, so it never
    // delays a photo that is already cached.
    if (!slot.texture && !slot.loading && !slot.preview_failed && thumbnail)
      if (auto t = store.cached_file_path(thumbnail->uid); t && *t) slot.load(**t, true, context.wake);
  }
  if (slot.loading) {
    if (std::optional<LoaderMessage> got = slot.loading->take()) {
      // Clearing the loader lets a later frame start the next one, which is how the full photo
      // follows its preview. The message has already been moved into `got`.
      slot.loading.reset();
      if (auto* d = std::get_if<Decoded>(&got->result)) {
        if (context.images) {
          const ImTextureID id = context.images->upload(slot.file_uid, d->width, d->height, d->rgba);
          slot.texture.emplace(context.images, id, d->width, d->height);
          slot.preview = got->preview;
        }
      } else if (got->preview) {
        // A broken thumbnail is passed over quietly, since the full photo may still come. A full
        // photo that can't be decoded becomes the slot's error and is shown.
        slot.preview_failed = true;
      } else {
        slot.error = std::get<std::string>(got->result);
      }
    } else {
      ui.interaction().await_worker(0.05, "a photo being decoded");
    }
  }

  if (slot.texture) {
    const float iw = static_cast<float>(slot.texture->width()), ih = static_cast<float>(slot.texture->height());
    auto paint = [&](const Rect& image, const Rect& clip_to) {
      if (ImDrawList* list = p.draw_list()) {
        ui::ClipScope clip(p, clip_to);
        list->AddImage(slot.texture->id(), {image.min.x, image.min.y}, {image.max.x, image.max.y});
      }
    };
    Rect frame;
    if (enlarged) {
      // One point per pixel, panned in both directions; the wheel over it
      // moves the photo, not the page.
      frame = Rect::from_min_size({L, y}, {W, std::min(560.0f, ih)});
      widgets::ScrollArea pan(ui, frame, ui::Id("enlarged-photo"), true, iw);
      // Subtracting the scroll offset moves the image under a fixed frame: scrolled 100 points
      // down, its top lies 100 above the frame's, and the clip hides that part.
      const Rect image = Rect::from_min_size(frame.min - pan.offset(), {iw, ih});
      ui.record(ui::Id("enlarged-photo-image"), image, {ui::Role::Image, slot.file_uid});
      paint(image, frame);
      pan.end(Vec2{iw, ih}, &palette);
    } else {
      // The tightest of the three limits wins. A 1600 × 2400 photo in a 366-point column has 0.229
      // by width and 0.2 by height, so it is drawn at 320 × 480. The 1.0 keeps small images from
      // being blown up.
      const float s = std::min({W / iw, 480.0f / ih, 1.0f});
      frame = Rect::from_min_size({L, y}, {iw * s, ih * s});
      ui.record(ui::Id("page-photo"), frame, {ui::Role::Image, slot.file_uid});
      paint(frame, frame);
    }
    y = frame.max.y + 8;
    // A full photo ends here. A preview goes on to the block below, so that errors and the retry
    // button stay within reach under it.
    if (!slot.preview) return y;
    y += label(ui, "Preview without marks. The full photo has not downloaded yet.", UI13, palette.ink_2, L, y, W) + 8;
  }
  // The waiting block.
  if (slot.error) {
    y += label(ui, *slot.error, UI13, palette.danger, L, y, W);
  } else {
    auto err = store.file_error(photo->uid);
    // Failing to read the download state is shown like a failed download; an empty value means no
    // error is known and the photo is still awaited.
    std::optional<std::string> download = err ? *err : std::optional<std::string>(err.error().message());
    if (download) {
      y += label(ui, fmt::format("Couldn't download the photo: {}", *download), UI13, palette.danger, L, y, W);
    } else {
      y += label(ui, "Waiting for the photo. Connect to download it.", UI13, palette.ink_2, L, y, W);
      // Brings another frame in half a second, so the cache check at the top runs again even if
      // the user does nothing.
      ui.interaction().request_repaint_after(0.5);
    }
  }
  y += 8;
  if (small_button(ui, palette, "Retry photo download", widgets::ButtonStyle::Secondary, L, y,
                   ui.id().with("retry-photo-download"))) {
    // All three flags must go, or the checks at the top would skip the request, the thumbnail or
    // the whole search. A preview texture stays on screen meanwhile.
    slot.requested = false;
    slot.preview_failed = false;
    slot.error.reset();
  }
  return y + 32;
}

// Draws from top to bottom with `y` as the running edge, which each block moves down by its own
// height. Nothing is saved or synced here: clicks change State or add to `actions`.
float State::show(ui::Ui& ui, const Rect& rect, const PageContext& context, const records::Item& item,
                  std::vector<actions::Action>& actions) {
  if (item.uid != item_uid) open(item.uid, std::nullopt);
  const app::Settings& settings = *context.settings;
  const theme::Palette& palette = theme::palette(settings.dark, settings.applied_theme);
  const ui::Painter& p = ui.painter();
  const float L = rect.min.x, W = std::max(rect.width(), 1.0f);
  float y = rect.min.y;
  const Reads& r = read(context, item);
  const bool pending = r.pending.has_value();

  const std::optional<records::PhotoText>& text = r.shown_text;

  y += label(ui, status_text(item, pending, r.photo_error.has_value()), UI13, palette.ink_2, L, y, W) + 8;
  if (r.photo_error) {
    y += label(ui, *r.photo_error, UI13, palette.danger, L, y, W) + 6;
    // This retry belongs to the store's sync error and the next one to the item's own Error
    // status. Both can show at once, hence the separate ids for the same action.
    if (small_button(ui, palette, "Retry sync", widgets::ButtonStyle::Secondary, L, y, ui.id().with("retry-sync")))
      actions.push_back(actions::Action::RetryPhoto{item.uid});
    y += 32;
  }
  if (item.status == ItemStatus::Error) {
    if (small_button(ui, palette, "Try reading again", widgets::ButtonStyle::Secondary, L, y,
                     ui.id().with("try-reading-again")))
      actions.push_back(actions::Action::RetryPhoto{item.uid});
    y += 32;
  }
  // A message set further down, such as a passage that can't be read, is drawn here on the next
  // frame.
  if (message) y += label(ui, *message, UI13, palette.danger, L, y, W) + 8;

  // Page buttons.
  y += 16;
  float x = L;
  for (const auto& pg : item.pages) {
    const std::string name = pg.printed_page ? fmt::format("Page {} (printed {})", pg.page, *pg.printed_page)
                                             : fmt::format("Page {}", pg.page);
    const widgets::Button b{name, nullptr, 24,
                            pg.page == page ? widgets::ButtonStyle::Primary : widgets::ButtonStyle::Secondary};
    const float w = b.width(p);
    // The `x > L` test keeps a button wider than the whole row on its own line instead of leaving
    // an empty row above it.
    if (x + w > L + W && x > L) x = L, y += 32;
    if (b.show(ui, palette, Rect::from_min_size({x, y}, {w, 24}), ui.id().with("photo-page").with(pg.page)).clicked)
      page = pg.page;
    x += w + 8;
  }
  y += 32;
  // open() accepts any page number, so the page may not exist. The check comes after the buttons
  // so that the user can still choose another.
  const bool has_page = std::any_of(item.pages.begin(), item.pages.end(), [&](const auto& pg) { return pg.page == page; });
  if (!has_page) return y + label(ui, "This page isn't in the item. Choose another page above.", UI13, palette.ink_2, L, y, W);

  // View controls.
  y += 12;
  const records::FileRef* marked = file_of(item, page, FileRole::PhotoMarked);
  x = L;
  if (marked) {
    if (widgets::checkbox(ui, palette, Rect::from_min_size({x, y + 4}, {16, 16}), without_marks, "Show without marks").clicked)
      without_marks = !without_marks;
    x += 180;
  }
  if (widgets::checkbox(ui, palette, Rect::from_min_size({x, y + 4}, {16, 16}), enlarged, "Enlarge photo").clicked)
    enlarged = !enlarged;
  x += 150;
  // Reviewing needs extracted text to start from, and a draft already open must not be replaced by
  // a new one.
  const bool can_review = !edit && text && (item.status == ItemStatus::Review || item.status == ItemStatus::Ready);
  if (can_review &&
      small_button(ui, palette, "Review text", widgets::ButtonStyle::Secondary, x, y, ui.id().with("review-text")))
    edit = start_review(item, r.text, r.pending, item.seq);
  y += 40;

  // Photo and text, side by side from 740 points.
  const records::FileRef* photo = marked && !without_marks ? marked : file_of(item, page, FileRole::Photo);
  const records::FileRef* thumbnail = file_of(item, page, FileRole::Thumbnail);
  const bool wide = W >= WIDE;
  const float gap = 8;
  const float cw = wide ? (W - gap) / 2 : W;
  const float photo_bottom = photo_column(ui, Rect::from_min_size({L, y}, {cw, 0}), context, photo, thumbnail);
  const float tx = wide ? L + cw + gap : L;
  float ty = wide ? y : photo_bottom + 20;
  ty += label(ui, "Text from this page", {"serif-heading", 21}, palette.ink, tx, ty, cw) + 12;
  if (edit) {
    // The editor works directly on this page's entry in the draft, so edits to the other pages
    // stay there while the user switches between them.
    for (auto& ap : edit->approval.pages) {
      if (ap.page != page) continue;
      const records::PhotoPageText* tp = text_page(r.text, page);
      if (tp && tp->page_text) {
        if (widgets::checkbox(ui, palette, Rect::from_min_size({tx, ty + 4}, {16, 16}), ap.use_whole_page,
                              "Use the whole page")
                .clicked) {
          ap.use_whole_page = !ap.use_whole_page;
          std::string next;
          // The stash holds the text of the mode not on screen. The first tick finds none, loads
          // page_text and stashes the edited text; unticking brings that text back and stashes the
          // whole-page version, so edits in both modes survive.
          if (auto s = edit->stashed_texts.find(page); s != edit->stashed_texts.end()) {
            next = std::move(s->second);
            edit->stashed_texts.erase(s);
          } else {
            next = ap.use_whole_page ? *tp->page_text : tp->text;
          }
          edit->stashed_texts[page] = std::exchange(ap.text, std::move(next));
        }
        ty += 28;
      }
      const Rect box = Rect::from_min_size({tx, ty}, {cw, 16 * 24.0f});
      p.rect_stroke(box, 6, 1, palette.border);
      widgets::TextEditorLook look;
      look.placeholder_colour = palette.ink_3;
      look.selection = palette.accent_soft;
      look.caret = palette.ink;
      look.line_height = 24;
      // The page number is part of the id, so each page's editor is a separate widget rather than
      // one whose text changes underneath it.
      widgets::text_editor(ui, box.expand(-8), ap.text, widgets::plain_layouter({"serif", 16}, 24, palette.ink), look,
                           ui::Id("review-page").with(page));
      ty = box.max.y + 8;
      break;
    }
  } else if (const records::PhotoPageText* tp = text_page(text, page)) {
    ty += label(ui, tp->text, {"serif", 17}, palette.ink, tx, ty, cw);
  } else {
    ty += label(ui, "Extracted text will appear here when it is ready and has reached this device.", UI13,
                palette.ink_2, tx, ty, cw);
  }
  // Side by side, either column can be the taller one, and what follows must clear both.
  y = std::max(photo_bottom, ty) + 20;

  if (edit) {
    // The review form: title, source, a new book, passages, and the save.
    ReviewEdit& e = *edit;
    // With a draft based on seq 41 and an item now at 43, Save is disabled until the user agrees
    // to apply the draft. That sets base_seq to 43, and the next frame finds them equal.
    const bool changed = e.approval.base_seq != item.seq;
    const text::FontId field_label{"ui-medium", 13};
    if (changed) {
      y += label(ui,
                 "This item changed on another device. Your saved draft is shown above. Applying it will replace the "
                 "latest text and passages.",
                 UI13, palette.danger, L, y, W) + 6;
      if (small_button(ui, palette, "Apply my draft to the latest version", widgets::ButtonStyle::Secondary, L, y,
                       ui.id().with("apply-draft")))
        e.approval.base_seq = item.seq;
      y += 32;
    }
    y += label(ui, "Title", field_label, palette.ink, L, y, W) + 6;
    // The text field edits a string in place, so a missing title has to become an empty one first.
    if (!e.approval.title) e.approval.title.emplace();
    widgets::text_field(ui, palette, Rect::from_min_size({L, y}, {W, 32}), *e.approval.title, "Title", nullptr, false,
                        false, ui::Id("review-title"));
    y += 32 + 12;

    // The source: one of the library's, or none.
    static const std::vector<records::Source> no_sources;
    // The static empty list gives the reference something lasting to bind to when the sources
    // couldn't be read.
    const std::vector<records::Source>& sources = r.sources ? *r.sources : no_sources;
    if (r.sources_error) y += label(ui, *r.sources_error, UI13, palette.danger, L, y, W) + 6;
    y += label(ui, "Source", field_label, palette.ink, L, y, W) + 6;
    std::string chosen = "No source";
    if (e.approval.source_uid)
      for (const auto& s : sources)
        if (s.uid == *e.approval.source_uid) chosen = s.title;
    const ui::Response combo = widgets::select_field(ui, palette, Rect::from_min_size({L, y}, {std::min(W, 320.0f), 32}),
                                                     chosen, nullptr, ui::Id("photo-source"));
    menu::popup(ui, combo, palette).show(ui, [&](menu::Menu& m) {
      m.set_min_width(std::min(W, 320.0f) - 2 * menu::PADDING_X);
      if (m.button("none", "No source", "", !e.approval.source_uid).clicked) {
        e.approval.source_uid.reset();
        m.close();
      }
      for (const auto& s : sources)
        if (m.button(s.uid, s.title, "", e.approval.source_uid == s.uid).clicked) {
          e.approval.source_uid = s.uid;
          m.close();
        }
    });
    y += 32 + 8;

    // A new book typed in place, behind a section that starts closed.
    {
      ui::Ui row = ui.child(Rect::from_min_size({L, y}, {std::min(W, 320.0f), 32}), "add-book");
      widgets::DisclosureRow heading;
      heading.label = "Add a book";
      heading.disclosure = e.book_open;
      if (widgets::disclosure_row(row, palette, heading).clicked) e.book_open = !e.book_open;
      y += 32 + 6;
    }
    if (e.book_open) {
      const float half = (W - 8) / 2;
      widgets::text_field(ui, palette, Rect::from_min_size({L, y}, {half, 32}), e.book_title, "Book title", nullptr,
                          false, false, ui::Id("review-book-title"));
      widgets::text_field(ui, palette, Rect::from_min_size({L + half + 8, y}, {half, 32}), e.book_author,
                          "Author (optional)", nullptr, false, false, ui::Id("review-book-author"));
      y += 32 + 6;
    }
    y += 12;
    y += label(ui, "Scripture passages", field_label, palette.ink, L, y, W) + 6;
    // Three rows of the editor's 20-point lines inside its 8-point margins.
    const Rect pbox = Rect::from_min_size({L, y}, {W, 3 * 20.0f + 16});
    p.rect_stroke(pbox, 6, 1, palette.border);
    widgets::TextEditorLook look;
    look.placeholder = "One passage per line, such as Romans 8:28";
    look.placeholder_colour = palette.ink_3;
    look.selection = palette.accent_soft;
    look.caret = palette.ink;
    widgets::text_editor(ui, pbox.expand(-8), e.passages, widgets::plain_layouter(UI13, 20, palette.ink), look,
                         ui::Id("review-passages"));
    y = pbox.max.y + 16;
    float right = L;
    if (small_button(ui, palette, "Save review", widgets::ButtonStyle::Primary, L, y, ui.id().with("save-review"),
                     &right, !changed)) {
      // The draft's own references are the pool, so lines that weren't edited keep their anchors.
      // If any line fails, no action is sent and the draft stays open.
      if (auto anchors = parse_passages(e.passages, e.approval.references); !anchors) {
        message = anchors.error().message();
      } else {
        ::tolvane::photos::Approval a = e.approval;
        a.references = std::move(*anchors);
        std::optional<records::Source> source;
        // The typed title decides, not whether the section is open. It replaces the source chosen
        // above, and the new record travels in the same action as the approval that names its uid.
        if (const auto title = unicode::trim(e.book_title); !title.empty()) {
          records::Source s;
          s.kind = records::SourceKind::Book;
          s.uid = e.new_source_uid;
          s.title = std::string(title);
          if (const auto author = unicode::trim(e.book_author); !author.empty()) s.author = std::string(author);
          a.source_uid = s.uid;
          source = std::move(s);
        }
        // `a` is a copy, so the draft remains in `edit` until saved() reports how it went.
        actions.push_back(actions::Action::ApprovePhotos{std::move(a), std::move(source)});
        message.reset();
      }
    }
    if (small_button(ui, palette, "Cancel", widgets::ButtonStyle::Plain, right + 8, y, ui.id().with("cancel-review"))) {
      // `e` refers into `edit` and is dead after this reset; the return below uses only `y`.
      edit.reset();
      message.reset();
    }
    return y + 40;
  }

  if (r.pending && r.pending->title && *r.pending->title != item.title)
    y += label(ui, fmt::format("Saved title: {}", *r.pending->title), UI13, palette.ink_2, L, y, W) + 8;
  // A pending review replaces the item's values completely: if it has no source, none is shown,
  // even when the item still has one.
  const std::optional<std::string>& source_uid = r.pending ? r.pending->source_uid : item.source_uid;
  if (source_uid && r.sources)
    for (const auto& s : *r.sources)
      if (s.uid == *source_uid) {
        const std::string line = s.author ? fmt::format("{}, {}", s.title, *s.author) : s.title;
        y += label(ui, line, UI13, palette.ink_2, L, y, W) + 8;
      }
  const std::vector<records::Anchor>& anchors = r.pending ? r.pending->references : item.anchors;
  x = L;
  bool any = false;
  for (std::size_t i = 0; i < anchors.size(); ++i) {
    auto from = records::VerseId::verse_ref(anchors[i].from), to = records::VerseId::verse_ref(anchors[i].to);
    if (!from || !to) continue;
    const std::string name = reference::format_range(*from, *to);
    const widgets::Button link{name, nullptr, 24, widgets::ButtonStyle::Link};
    const float w = link.width(p);
    if (x + w > L + W && x > L) x = L, y += 28;
    // The index in the id keeps two links to the same passage apart.
    if (link.show(ui, palette, Rect::from_min_size({x, y}, {w, 24}), ui.id().with("photo-passage").with(i)).clicked)
      if (auto c = from->chapter_idx()) {
        actions.push_back(actions::Action::GoToChapter{*c, from->verse, true});
        actions.push_back(actions::Action::OpenPage{0});
      }
    x += w + 12;
    any = true;
  }
  // `y` is still at the top of the last row of links, so that row is added only if at least one
  // link was drawn.
  if (any) y += 28;
  return y;
}

}  // namespace tolvane::pages::photos
