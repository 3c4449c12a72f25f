// The verse selection: its expansion into verses, the click rules and
// stepping verse by verse through a translation's rows.

#include <algorithm>

#include "app/reader/reader.h"

namespace tolvane::reader {
namespace {

// The selection is a pair of verse references, both ends included. Clicks rewrite that pair, and
// `selected_refs` expands it into single verses on demand. `step_selection` moves it through the
// rows of the loaded translation, then asks for the view to follow through `scroll_pending` for a
// near verse or `jump` for one further off. Stepping needs the translation to load; when it does
// not, the selection stays as it was.
bool same_chapter(books::VerseRef a, books::VerseRef b) { return a.book == b.book && a.chapter == b.chapter; }

// The first anchor of column 0 at or after the verse, else the last one.
const layout::VerseAnchor* anchor_for(const layout::ChapterLayout& layout, std::uint8_t verse) {
  // With column 0 anchors for verses 1, 2 and 5, verse 3 gives the anchor of 5, and so does verse
  // 9, as the last one passed. Null is left only when column 0 has no anchor.
  const layout::VerseAnchor* last = nullptr;
  for (const auto& a : layout.anchors) {
    if (a.column != 0) continue;
    if (a.number >= verse) return &a;
    last = &a;
  }
  return last;
}

}  // namespace

std::vector<books::VerseRef> Reader::selected_refs() const {
  if (!selection) return {};
  const auto [start, end] = *selection;
  // Verse numbers from two chapters form no range, so such a pair counts as its start alone.
  if (!same_chapter(start, end)) return {start};
  std::vector<books::VerseRef> out;
  // The counter is an int because an eight-bit one would wrap from 255 to 0 and never pass an end
  // verse of 255.
  for (int v = start.verse; v <= end.verse; ++v) out.push_back({start.book, start.chapter, static_cast<std::uint8_t>(v)});
  return out;
}

void Reader::click_verse(books::VerseRef verse, bool shift) {
  // A shift-click with no selection, or in another chapter than its start, falls through and
  // selects the clicked verse alone.
  if (shift && selection && same_chapter(selection->first, verse)) {
    // The range always runs between the old start and the clicked verse.
    const std::uint8_t a = selection->first.verse;
    // The old end is dropped: with 5 to 9 selected, 7 gives 5 to 7 and 3 gives 3 to 5. After the
    // latter the start is 3, so a further shift-click on 8 gives 3 to 8.
    selection = std::pair{books::VerseRef{verse.book, verse.chapter, std::min(a, verse.verse)},
                          books::VerseRef{verse.book, verse.chapter, std::max(a, verse.verse)}};
    return;
  }
  // Only a lone selected verse is cleared by clicking it again; a plain click inside a range
  // narrows the range to that verse.
  if (!shift && selection && selection->first == verse && selection->second == verse) {
    selection.reset();
    return;
  }
  selection = std::pair{verse, verse};
}

void Reader::secondary_click(books::VerseRef target, std::span<const books::VerseRef> selected) {
  // A target already among `selected` changes nothing, so a range survives a secondary click
  // inside it.
  if (std::find(selected.begin(), selected.end(), target) == selected.end()) selection = std::pair{target, target};
}

void Reader::step_selection(const library::Library& library, std::string_view translation, int step) {
  // Stepping leaves a range by the side it heads for: from 5 to 9, a step of 1 starts at 9 and a
  // step of -1 at 5.
  const books::VerseRef from = selection ? (step < 1 ? selection->first : selection->second)
                                         : books::VerseRef{current.first.book(), current.first.chapter(), current.second};
  auto loaded = library.load(translation);
  if (!loaded) return;
  const model::Translation& t = **loaded;

  books::VerseRef target;
  books::ChapterIdx target_chapter;
  auto found = t.find(from);
  if (!found) {
    // The translation may lack this verse; the chapter's first row then stands in and the step is
    // not applied.
    const books::ChapterIdx c = from.chapter_idx().value_or(books::ChapterIdx(0));
    auto rows = t.verses_in(c);
    if (rows.empty()) return;
    target = rows[0].reference();
    target_chapter = c;
  } else if (!selection) {
    // With nothing selected, the first step only selects the current verse and does not move on.
    target = from;
    target_chapter = found->chapter;
  } else {
    // Signed 64-bit arithmetic lets a step back from row 0 become -1 and stop at the check below
    // instead of wrapping. Rows count through the whole translation, so a step can cross into
    // another chapter.
    const std::int64_t row = std::int64_t{found->index} + step;
    if (row < 0 || row >= std::int64_t{t.verse_count()}) return;
    auto view = t.verse_view(static_cast<std::uint32_t>(row));
    if (!view) return;
    target = view->reference();
    target_chapter = view->chapter;
  }
  selection = std::pair{target, target};

  // Scroll a little when the verse is on screen or right below it, else jump.
  const auto cached = cache.find(target_chapter);
  const layout::VerseAnchor* a = cached != cache.end() && cached->second.layout
                                     ? anchor_for(*cached->second.layout, target.verse)
                                     : nullptr;
  const auto top_entry = cache.find(top);
  // The height of the top chapter is added below, so the next chapter counts as near only when the
  // top one has a layout.
  const bool below_top = continuous && target_chapter.value == top.value + 1 && top_entry != cache.end() &&
                         top_entry->second.layout;
  if (a && (target_chapter == top || below_top)) {
    float y = a->top - offset;
    if (below_top) y += top_entry->second.layout->height;
    const float m = 3 * size;
    const float h = a->bottom - a->top;
    // With an inset of 40 and a margin of 60, a verse at 70 gives -30. In a viewport of 800, a
    // verse ending at 790 gives 60 + 790 - 800 = 50, which brings its end to 740. A verse between
    // both margins needs no scroll.
    if (y < inset + m)
      scroll_pending = y - inset - m;
    else if (y + h > viewport_height - m)
      scroll_pending = m + (y + h - viewport_height);
    return;
  }
  jump = Jump{target_chapter, target.verse, false};
}

}  // namespace tolvane::reader
