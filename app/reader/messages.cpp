#include "app/reader/layout.h"
#include "app/reader/layout_state.h"

namespace tolvane::reader::layout {

ChapterLayout layout_message(text::Fonts&, const LayoutInput&, books::ChapterIdx chapter, std::string_view) {
  ChapterLayout l;
  l.chapter = chapter;
  return l;
}
void add_notices(text::Fonts&, const LayoutInput&, ChapterLayout&, std::span<const Notice>, std::size_t) {}

}  // namespace tolvane::reader::layout
