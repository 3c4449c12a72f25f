#include "app/reader/reader.h"

namespace tolvane::reader {

std::vector<books::VerseRef> Reader::selected_refs() const { return {}; }
void Reader::step_selection(const library::Library&, std::string_view, int) {}
void Reader::click_verse(books::VerseRef, bool) {}
void Reader::secondary_click(books::VerseRef, std::span<const books::VerseRef>) {}

}  // namespace tolvane::reader
