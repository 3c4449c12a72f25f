#include "app/reader/layout.h"
#include "app/reader/layout_state.h"

namespace tolvane::reader::layout {

ChapterLayout layout_parallel(text::Fonts&, const LayoutInput&, std::span<const Column>, books::ChapterIdx chapter) {
  ChapterLayout l;
  l.chapter = chapter;
  return l;
}

}  // namespace tolvane::reader::layout
