#pragma once
// Glyph images packed into square one-channel pages (coverage 0–255), with
// the region of each page that changed since it was last uploaded. The atlas
// grows page by page; once it holds more than MAX_PAGES it is cleared at the
// start of the next frame (never in the middle of one, when painted glyphs
// still point into it).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tolvane::text {

class GlyphAtlas {
 public:
  static constexpr int PAGE_SIZE = 1024;
  static constexpr std::size_t MAX_PAGES = 6;

  struct Entry {
    std::uint16_t page = 0;
    std::uint16_t x = 0, y = 0, width = 0, height = 0;
    std::int16_t left = 0, top = 0;
  };
  struct Region {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  };

  GlyphAtlas();

  const Entry* find(std::uint64_t key) const;
  // Copies a coverage bitmap (rows of `pitch` bytes) into the atlas.
  const Entry& insert(std::uint64_t key, int width, int height, int left, int top,
                      const std::uint8_t* bitmap, int pitch);

  std::size_t page_count() const { return pages_.size(); }
  const std::uint8_t* pixels(std::size_t page) const { return pages_[page].pixels.data(); }
  // The changed region of a page since the last call, which clears it.
  std::optional<Region> take_dirty(std::size_t page);
  // Clears the atlas when it has outgrown its limit; call between frames.
  void begin_frame();
  // Raised on every clear.
  std::uint64_t generation() const { return generation_; }
  std::size_t glyph_count() const { return entries_.size(); }

 private:
  struct Shelf {
    int y = 0, height = 0, x = 0;
  };
  struct Page {
    std::vector<std::uint8_t> pixels;
    std::vector<Shelf> shelves;
    int next_y = 0;
    std::optional<Region> dirty;
  };

  Page& new_page();
  bool place(Page& page, int w, int h, int& x, int& y);

  std::vector<Page> pages_;
  std::unordered_map<std::uint64_t, Entry> entries_;
  std::uint64_t generation_ = 0;
};

}  // namespace tolvane::text
