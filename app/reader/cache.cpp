#include "app/reader/reader.h"

namespace tolvane::reader {

Geometry column_geometry(float, float, std::size_t, float, float, float) { return {}; }
Geometry geometry_with_width(float, float, std::size_t, float, float, float) { return {}; }
std::uint64_t layout_key(const ShowInput&, float) { return 1; }
std::uint64_t siphash13(std::span<const unsigned char>) { return 0; }
layout::SharedLayout build_layout(text::Fonts&, std::span<const layout::Column>, const layout::LayoutInput&,
                                  books::ChapterIdx chapter, std::span<const layout::Notice>) {
  auto l = std::make_shared<layout::ChapterLayout>();
  l->chapter = chapter;
  return l;
}
void Reader::invalidate() { cache.clear(); }
void Reader::evict(books::ChapterIdx) {}
float Reader::keep_width(const ShowInput&, float width) { return width; }
void Reader::check_key(const ShowInput&, float) {}
layout::SharedLayout Reader::chapter_columns(text::Fonts& fonts, const ShowInput&, const Geometry&,
                                             books::ChapterIdx chapter) {
  return build_layout(fonts, {}, {}, chapter, {});
}

}  // namespace tolvane::reader
