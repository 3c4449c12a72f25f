/*
 * Packs glyph bitmaps into pages and remembers where each one went. A caller looks a key up with
 * find and, on a miss, hands the bitmap to insert, which places it on a shelf of the last page,
 * copies its rows and widens that page's dirty box; take_dirty then gives the box out and resets
 * it. Entries hold page numbers and pixel positions, so they all go stale together when
 * begin_frame clears the pages and raises the generation.
 */
#include "app/ui/glyph_atlas.h"

#include <algorithm>
#include <cstring>

#include "core/error.h"

namespace tolvane::text {

namespace {

// Empty pixels between glyphs, so linear filtering never bleeds.
constexpr int PADDING = 1;

void grow(std::optional<GlyphAtlas::Region>& dirty, GlyphAtlas::Region r) {
  if (!dirty) {
    dirty = r;
    return;
  }
  dirty->x0 = std::min(dirty->x0, r.x0);
  dirty->y0 = std::min(dirty->y0, r.y0);
  dirty->x1 = std::max(dirty->x1, r.x1);
  dirty->y1 = std::max(dirty->y1, r.y1);
}

}  // namespace

GlyphAtlas::GlyphAtlas() { new_page(); }

GlyphAtlas::Page& GlyphAtlas::new_page() {
  Page& page = pages_.emplace_back();
  page.pixels.assign(static_cast<std::size_t>(PAGE_SIZE) * PAGE_SIZE, 0);
  // Dirty as a whole, so that the zeros between later glyphs are handed out for upload too.
  page.dirty = Region{0, 0, PAGE_SIZE, PAGE_SIZE};
  return page;
}

const GlyphAtlas::Entry* GlyphAtlas::find(std::uint64_t key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

bool GlyphAtlas::place(Page& page, int w, int h, int& x, int& y) {
  // The lowest shelf that is tall enough without wasting much height.
  Shelf* best = nullptr;
  for (Shelf& shelf : page.shelves) {
    // A glyph 12 pixels high accepts shelves of 12 to 12 + 4 + 2 = 18 pixels; a taller one would
    // waste too much.
    if (shelf.height < h || shelf.height > h + h / 3 + 2) continue;
    if (shelf.x + w + PADDING > PAGE_SIZE) continue;
    if (best == nullptr || shelf.height < best->height) best = &shelf;
  }
  if (best == nullptr) {
    if (page.next_y + h + PADDING > PAGE_SIZE) return false;
    best = &page.shelves.emplace_back(Shelf{page.next_y, h, 0});
    page.next_y += h + PADDING;
  }
  x = best->x;
  y = best->y;
  best->x += w + PADDING;
  return true;
}

const GlyphAtlas::Entry& GlyphAtlas::insert(std::uint64_t key, int width, int height, int left,
                                            int top, const std::uint8_t* bitmap, int pitch) {
  Entry entry;
  entry.left = static_cast<std::int16_t>(left);
  entry.top = static_cast<std::int16_t>(top);
  // An empty glyph takes no room but is still entered below, so the next find succeeds.
  if (width > 0 && height > 0) {
    // A glyph larger than a page is clipped; no text size we use comes near.
    width = std::min(width, PAGE_SIZE - PADDING);
    height = std::min(height, PAGE_SIZE - PADDING);
    int x = 0, y = 0;
    // Only the last page is tried; room left on earlier pages stays unused until the next clear.
    if (!place(pages_.back(), width, height, x, y)) {
      new_page();
      bool placed = place(pages_.back(), width, height, x, y);
      TOLVANE_ASSERT(placed, "a glyph does not fit an empty atlas page");
    }
    Page& page = pages_.back();
    for (int row = 0; row < height; ++row) {
      std::memcpy(&page.pixels[static_cast<std::size_t>(y + row) * PAGE_SIZE + x],
                  bitmap + static_cast<std::ptrdiff_t>(row) * pitch, width);
    }
    grow(page.dirty, Region{x, y, x + width, y + height});
    entry.page = static_cast<std::uint16_t>(pages_.size() - 1);
    entry.x = static_cast<std::uint16_t>(x);
    entry.y = static_cast<std::uint16_t>(y);
    entry.width = static_cast<std::uint16_t>(width);
    entry.height = static_cast<std::uint16_t>(height);
  }
  return entries_.insert_or_assign(key, entry).first->second;
}

std::optional<GlyphAtlas::Region> GlyphAtlas::take_dirty(std::size_t page) {
  if (page >= pages_.size()) return std::nullopt;
  auto dirty = pages_[page].dirty;
  pages_[page].dirty.reset();
  return dirty;
}

void GlyphAtlas::begin_frame() {
  // Six pages are kept, a seventh brings the clear. Pointers and references got from find and
  // insert end here.
  if (pages_.size() <= MAX_PAGES) return;
  pages_.clear();
  entries_.clear();
  new_page();
  ++generation_;
}

}  // namespace tolvane::text
