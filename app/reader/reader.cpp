#include "app/reader/reader.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/ui/theme_fonts.h"
#include "core/model.h"

namespace tolvane::reader {
namespace {

constexpr float MARGIN = 40;

}  // namespace

std::vector<books::VerseRef> Reader::selected_refs() const {
  if (!selection) return {};
  auto [start, end] = *selection;
  if (end < start) return {};
  if (start.book != end.book || start.chapter != end.chapter) return {start};
  std::vector<books::VerseRef> out;
  for (int v = start.verse; v <= end.verse; ++v)
    out.push_back({start.book, start.chapter, static_cast<std::uint8_t>(v)});
  return out;
}

void Reader::step_selection(const library::Library& library, const std::string& translation, int step) {
  books::VerseRef at = selection ? (step > 0 ? selection->second : selection->first)
                                 : books::VerseRef{chapter_.book(), chapter_.chapter(), verse_};
  auto idx = at.chapter_idx().value_or(chapter_);
  int count = books::kjv_verse_count(idx);
  if (auto t = library.load(translation)) {
    auto views = (*t)->verses_in(idx);
    if (!views.empty()) count = std::max<int>(count, views[views.size() - 1].number_end);
  }
  int verse = at.verse + step;
  if (verse < 1) {
    if (idx.value == 0) return;
    idx = books::ChapterIdx(static_cast<std::uint16_t>(idx.value - 1));
    verse = books::kjv_verse_count(idx);
  } else if (verse > count) {
    if (idx.value == 1188) return;
    idx = books::ChapterIdx(static_cast<std::uint16_t>(idx.value + 1));
    verse = 1;
  }
  books::VerseRef next{idx.book(), idx.chapter(), static_cast<std::uint8_t>(verse)};
  selection = std::pair{next, next};
  if (idx != chapter_) pending_jump = Jump{idx, next.verse, false};
  set_position(idx, next.verse);
}

void Reader::invalidate() { cached_.reset(); }

void Reader::show(ui::Ui& ui, const theme::Palette& palette, const ShowInput& input) {
  const ui::Rect area = ui.max_rect();
  auto& painter = ui.painter();
  if (pending_jump) {
    set_position(pending_jump->chapter, pending_jump->verse.value_or(1));
    scroll_offset = 0;
  }

  const float size = std::clamp(input.typo.size, 6.0f, 96.0f);
  const float width = std::max(120.0f, std::min(area.width() - 2 * MARGIN, input.typo.measure * size * 0.55f));
  const std::string translation = input.columns.empty() ? std::string("kjv") : input.columns.front();
  const std::string key = fmt::format("{}|{}|{}|{}|{}|{}", translation, chapter_.value, input.typo.to_json(), width,
                                      input.dark, input.theme);
  if (!cached_ || cached_->key != key) {
    text::LayoutJob job;
    job.wrap.max_width = width;
    job.justify = input.typo.justify;
    const float line = size * std::clamp(input.typo.line_height, 1.0f, 3.0f);
    text::TextFormat heading{theme::HEADING.font(), 0, theme::HEADING.line_height * 1.6f, palette.ink};
    text::TextFormat number{{std::string(theme::UI.family()), size * 0.6f}, 0, line, palette.ink_3};
    text::TextFormat body{theme::BODY.font(), 0, line, palette.ink};
    body.font.size = size;
    job.append(fmt::format("{} {}\n", chapter_.book().display_name(), chapter_.chapter()), 0, heading);
    std::vector<std::pair<std::uint8_t, std::size_t>> starts;
    const library::Library* lib = input.library;
    bool any = false;
    if (lib)
      if (auto t = lib->load(translation)) {
        for (const model::VerseView& v : (*t)->verses_in(chapter_)) {
          any = true;
          starts.emplace_back(v.number, job.text.size());
          if (input.typo.verse_numbers) job.append(fmt::format("{} ", v.number), 0, number);
          job.append(v.plain_text(), 0, body);
          job.append(input.typo.mode == app::ReadingMode::VersePerLine ? "\n" : " ", 0, body);
        }
      }
    if (!any) job.append("This chapter is not in this translation.", 0, body);
    Cached c;
    c.key = key;
    c.galley = painter.fonts().layout_shared(std::move(job));
    ++layouts_made;
    cached_ = std::move(c);
  }
  const text::Galley& galley = *cached_->galley;
  line_height = size * std::clamp(input.typo.line_height, 1.0f, 3.0f);
  visible_height = area.height();

  // Wheel over the column and the key scrolls the dispatcher queued.
  if (auto p = ui.input().pointer(); p && area.contains(*p)) {
    ui::Vec2 wheel = ui.input().consume_wheel();
    pending_scroll -= wheel.y * line_height * 3;
  }
  const float content = galley.height() + 2 * MARGIN;
  const float max_scroll = std::max(0.0f, content - area.height());
  if (pending_scroll != 0) {
    scroll_offset = std::clamp(scroll_offset + pending_scroll, 0.0f, max_scroll);
    pending_scroll = 0;
  }
  scroll_offset = std::clamp(scroll_offset, 0.0f, max_scroll);
  pending_jump.reset();
  top_chapter = chapter_;
  top_offset = scroll_offset;

  const float x = area.min.x + std::max(MARGIN, (area.width() - width) / 2);
  painter.rect_filled(area, 0, palette.paper);
  painter.galley({x, area.min.y + MARGIN - scroll_offset}, galley, palette.ink);
  ui.record(ui::Id("reader"), area, {ui::Role::Region, "reader"});
}

}  // namespace tolvane::reader
