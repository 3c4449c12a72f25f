#include "app/reader/layout.h"
#include "app/reader/layout_state.h"

namespace tolvane::reader::layout {

ChapterLayout layout_chapter(text::Fonts&, const LayoutInput&, const model::Translation&, books::ChapterIdx chapter) {
  ChapterLayout l;
  l.chapter = chapter;
  return l;
}
void chapter_heading(LayoutState&, const model::Translation*, books::ChapterIdx) {}
void push_block(LayoutState&) {}
std::vector<VerseAnchor> build_anchors(std::span<const Block>) { return {}; }
const VerseAnchor* ChapterLayout::verse_at_y(float) const { return nullptr; }
std::pair<std::size_t, std::size_t> Block::text_chars(std::size_t from, std::size_t to) const { return {from, to}; }
std::vector<RowRun> Block::char_runs(std::size_t, std::size_t) const { return {}; }

}  // namespace tolvane::reader::layout
