#include "app/reader/reader.h"

namespace tolvane::reader {

Reader::Reader(books::ChapterIdx chapter, std::uint8_t verse)
    : top(books::ChapterIdx(std::min<std::uint16_t>(chapter.value, LAST_CHAPTER))),
      current{top, verse < 2 ? std::uint8_t{1} : verse},
      furthest(current.second) {
  if (verse >= 2) jump = Jump{top, verse, false};
}

void Reader::show(ui::Ui&, const ShowInput&, std::vector<actions::Action>&) {}

const std::vector<study::ItemSpan>& Reader::spans_in(study::StudyStore&, books::ChapterIdx chapter) {
  return spans_.chapters[chapter];
}
void Reader::check_spans(study::StudyStore&) {}

}  // namespace tolvane::reader
