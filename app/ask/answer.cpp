// Answers painted as wrapped blocks with citation chips, and their plain
// text for the clipboard.

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "app/ask/ask_panel.h"
#include "app/pages/library.h"
#include "core/library/library.h"
#include "core/study/store.h"
#include "core/unicode.h"

namespace tolvane::ask_panel {

namespace {

using actions::Action;

// Replaces one character with one character, so the label's character count is unchanged while its
// spaces stop being places to wrap: "1 John 3:16" is not split after the "1".
std::string no_break(std::string_view label) {
  std::string out;
  for (char c : label) {
    if (c == ' ') out += "\u00a0";
    else out += c;
  }
  return out;
}

bool is_list(chat::BlockKind k) { return k == chat::BlockKind::Bullet || k == chat::BlockKind::Numbered; }


// Looks at the last byte alone, which is enough in UTF-8: an ASCII bracket never occurs inside a
// longer character.
bool ends_with_open(const std::string& s) { return !s.empty() && (s.back() == '(' || s.back() == '['); }

}  // namespace

// Milliseconds are cut off, not rounded, and the leading unit is not padded: 65,900 gives "1:05"
// and 3,725,000 gives "1:02:05".
std::string clock_text(std::uint64_t ms) {
  if (ms < 3'600'000) return fmt::format("{}:{:02}", ms / 60'000, (ms / 1'000) % 60);
  return fmt::format("{}:{:02}:{:02}", ms / 3'600'000, (ms / 60'000) % 60, (ms / 1'000) % 60);
}

// Alpha is scaled along with the colour channels: at k = 0.2 an opaque 255 becomes 51. The clamp
// keeps a factor above 1 from wrapping round in the narrow type.
text::Colour scaled(text::Colour c, float k) {
  auto ch = [k](std::uint8_t v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(static_cast<float>(v) * k), 0L, 255L));
  };
  return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

text::Galley layout_wrapped(const ui::Painter& painter, std::string_view text, text::FontId font, text::Colour colour,
                            float width, float line_height) {
  text::LayoutJob job;
  job.wrap.max_width = width;
  // A word wider than the card (a long address in a service's error) is
  // broken rather than run past its edge.
  job.wrap.break_anywhere = true;
  job.append(text, 0, text::TextFormat{std::move(font), 0, line_height, colour, text::Align::Max});
  return painter.fonts().layout(std::move(job));
}

std::uint8_t last_verse(const app::AskContext& context, books::ChapterIdx chapter) {
  if (context.library) {
    const library::ChapterState state = context.library->chapter(context.translation, chapter);
    if (const auto* ready = std::get_if<library::ChapterState::Ready>(&state.value)) {
      // A row may cover several verses, so number_end counts as well as number. Zero after the
      // loop means that no verse was found, and the built-in count below is used, as it is when
      // the library is absent or the chapter is not ready.
      std::uint8_t last = 0;
      for (const model::VerseView& v : ready->translation->verses_in(chapter))
        last = std::max({last, v.number, v.number_end});
      if (last > 0) return last;
    }
  }
  return books::kjv_verse_count(chapter);
}

std::optional<Action> passage_action(const app::AskContext& context, const reference::Reference& r) {
  // A chapter the book does not have gives no action. The chip is still drawn, because
  // layout_answer goes by the link's source, but a click on it does nothing.
  const std::optional<books::ChapterIdx> chapter = books::ChapterIdx::make(r.book, r.chapter);
  if (!chapter) return std::nullopt;
  if (!r.verse) return Action(Action::GoToChapter{*chapter, std::nullopt, false});
  std::optional<chat::VerseRange> range = chat::verse_range(r);
  // The model may cite verses past the chapter's end: the jump and the
  // selection stop at the last verse the translation has.
  const std::uint8_t last = last_verse(context, *chapter);
  // Both ends are clamped before they are compared. With 36 verses, 35–40 becomes the range 35–36,
  // while 36–40 collapses to verse 36 and takes the single-verse action below.
  range->first.verse = std::min(range->first.verse, last);
  range->second.verse = std::min(range->second.verse, last);
  if (range->first != range->second) return Action(Action::GoToVerse{range->first, range->second});
  return Action(Action::GoToChapter{*chapter, range->first.verse, true});
}

// Names the book as the reading translation does when that is in the library. The verses are
// written as cited, not clamped as passage_action clamps them, and an end that is not after the
// start is dropped.
std::string reference_label(const app::AskContext& context, const reference::Reference& reference) {
  std::string_view name;
  library::SharedEntry entry = context.library ? context.library->get(context.translation) : nullptr;
  if (entry)
    name = entry->meta.ref_name(reference.book);
  else
    name = reference.book.display_name();
  std::string label = fmt::format("{} {}", name, reference.chapter);
  if (reference.verse) {
    label += fmt::format(":{}", *reference.verse);
    if (reference.verse_end && *reference.verse_end > *reference.verse)
      label += fmt::format("\u2013{}", *reference.verse_end);
  }
  return label;
}

// A source is set just for an item that is found and not deleted, and layout_answer tests the
// source to choose between a chip and plain words. A missing store, a failed lookup and an unknown
// uid all end in the last return.
Link item_label(study::StudyStore* store, std::string_view uid, std::optional<std::uint64_t> at_ms,
                std::optional<std::uint32_t> page) {
  std::string place;
  // A time wins over a page when both are given: 3,725,000 ms makes the place ", 1:02:05".
  if (at_ms) place = ", " + clock_text(*at_ms);
  else if (page) place = fmt::format(", page {}", *page);
  Result<std::optional<records::Item>> found = store ? store->item(uid) : Result<std::optional<records::Item>>{};
  if (found && *found && !(*found)->deleted_at) {
    const records::Item& item = **found;
    Link link;
    link.label = pages::library::title(item) + place;
    link.source = Src{SrcItem{item.uid, at_ms, page}};
    link.action = Action(Action::OpenItem{item.uid, at_ms, page});
    return link;
  }
  if (found && *found) return Link{std::nullopt, "an item no longer in your library", std::nullopt};
  return Link{std::nullopt, "an item not on this device" + place, std::nullopt};
}

// Adds nothing for segments other than text and verses, so library citations vanish from the
// result.
std::string runs_plain_text(const app::AskContext& context, const std::vector<chat::Run>& runs) {
  std::string out;
  for (const chat::Run& run : runs) {
    if (const auto* t = std::get_if<chat::Segment::Text>(&run.segment.value)) {
      out += t->text;
    } else if (const auto* v = std::get_if<chat::Segment::Verse>(&run.segment.value)) {
      out += '(';
      out += reference_label(context, v->reference);
      out += ')';
    }
  }
  return out;
}

std::vector<std::string> answer_plain_text(const std::vector<chat::Block>& blocks, const app::AskContext& context) {
  // A passage in parentheses; a library citation is left out.
  return chat::plain_blocks(blocks, [&](const chat::Segment& s) -> std::string {
    const auto* v = std::get_if<chat::Segment::Verse>(&s.value);
    return v ? "(" + reference_label(context, v->reference) + ")" : std::string();
  });
}

std::string_view reveal_prefix(std::string_view text, double shown) {
  std::size_t n = 0;
  if (shown > 0) {
    // Converting a double too large for size_t is undefined behaviour, so such a value is capped
    // first. Negative values and NaN have already failed the test above and leave n at zero.
    n = shown >= static_cast<double>(std::numeric_limits<std::size_t>::max())
            ? std::numeric_limits<std::size_t>::max()
            : static_cast<std::size_t>(shown);
  }
  std::size_t cut = 0;
  // Steps by whole characters, so the cut never falls inside a UTF-8 sequence.
  for (std::size_t k = 0; k < n && cut < text.size(); ++k) unicode::next_char(text, cut);
  // On to the end of the word.
  while (cut < text.size()) {
    // Looks ahead with a copy of the position so that the white space itself is not taken. For "In
    // the beginning", 4.7 shown characters cut after "In t" and run on to "In the"; even zero
    // shown gives the first word, "In".
    std::size_t at = cut;
    if (unicode::is_white_space(unicode::next_char(text, at))) break;
    cut = at;
  }
  return chat::settled(text.substr(0, cut));
}

// The chip rectangles it makes are relative to the block's text origin. paint_answer adds the
// position on screen, so a layout can be painted again after the answer has moved.
std::vector<BlockLayout> layout_answer(const ui::Painter& painter, const theme::Palette& palette,
                                       const app::AskContext& context, std::string_view answer, float width) {
  std::vector<BlockLayout> out;
  std::optional<chat::BlockKind> previous;
  text::Fonts& fonts = painter.fonts();
  const text::FontId chip_font{"ui-medium", 13};
  const float chip_ascent = fonts.ascent(chip_font), chip_height = fonts.row_height(chip_font);
  for (const chat::Block& block : chat::blocks(answer)) {
    BlockLayout b;
    b.kind = block.kind;
    b.number = block.number;
    const bool heading = block.kind == chat::BlockKind::Heading;
    if (previous) {
      // The order of these tests matters: neighbouring list items are closest, and a heading takes
      // its 18 even when it follows another heading.
      if (is_list(block.kind) && is_list(*previous)) b.space_above = 6;
      else if (heading) b.space_above = 18;
      else if (*previous == chat::BlockKind::Heading) b.space_above = 6;
      else b.space_above = 12;
    }
    b.indent = block.kind == chat::BlockKind::Quote ? 16 : is_list(block.kind) ? 20 : 0;
    const text::Colour colour = block.kind == chat::BlockKind::Quote ? palette.ink_2 : palette.ink;
    b.line_height = heading ? 22 : 24;

    text::LayoutJob job;
    // The indent comes off the wrapping width, so indented blocks end at the same right edge as
    // the others.
    job.wrap.max_width = width - b.indent;
    bool after_chip = false;
    struct Range {
      std::size_t begin, end;
      Link link;
    };
    std::vector<Range> chips;
    // Counts characters, not bytes, because the glyphs below are matched to chips by character
    // index. Text must enter the job through append, or this count and the laid-out rows drift
    // apart.
    std::size_t chars = 0;
    auto append = [&](std::string_view s, float lead, text::TextFormat f) {
      job.append(s, lead, std::move(f));
      chars += unicode::char_count(s);
    };
    for (const chat::Run& run : block.runs) {
      // A heading overrides bold and italic, and bold wins over italic when a run has both.
      text::FontId font = heading ? text::FontId{"ui-semibold", 15}
                          : run.bold ? text::FontId{"serif-semibold", 16}
                          : run.italic ? text::FontId{"serif-italic", 16}
                                       : text::FontId{"serif", 16};
      const text::TextFormat body{font, 0, b.line_height, colour, text::Align::Max};
      Link link;
      if (const auto* t = std::get_if<chat::Segment::Text>(&run.segment.value)) {
        float lead = 0;
        // A closing bracket sits 1 from the chip before it, any other text 4. The empty test has
        // to come first, as the first character is read next.
        if (after_chip) lead = (!t->text.empty() && (t->text[0] == ')' || t->text[0] == ']')) ? 1 : 4;
        append(t->text, lead, body);
        after_chip = false;
        continue;
      } else if (const auto* v = std::get_if<chat::Segment::Verse>(&run.segment.value)) {
        link.label = reference_label(context, v->reference);
        link.source = Src{v->reference};
        link.action = passage_action(context, v->reference);
      } else if (const auto* i = std::get_if<chat::Segment::Item>(&run.segment.value)) {
        link = item_label(context.store, i->uid, i->at_ms, i->page);
      } else if (const auto* s = std::get_if<chat::Segment::Sermon>(&run.segment.value)) {
        link = item_label(context.store, s->uid, s->at_ms, std::nullopt);
      }
      // Without a source there is nothing to open or preview, so the label goes in as ordinary
      // text in the quieter colour, and the text after it needs no gap for a chip.
      if (!link.source) {
        text::TextFormat plain = body;
        plain.colour = palette.ink_2;
        append(link.label, 0, plain);
        after_chip = false;
        continue;
      }
      const float lead = (job.text.empty() || !ends_with_open(job.text)) ? 4 : 1;
      const std::string label = no_break(link.label);
      const std::size_t begin = chars;
      append(label, lead, text::TextFormat{chip_font, 0, std::nullopt, palette.accent, text::Align::Center});
      // The range is half open, from the count before the label to the count after it. The link
      // can be moved now because its label was copied above.
      chips.push_back({begin, chars, std::move(link)});
      after_chip = true;
    }
    text::GalleyRef galley = fonts.layout_shared(std::move(job));
    // A chip's rectangles: per row, the union of its characters' glyphs.
    for (Range& c : chips) {
      Chip chip;
      chip.link = std::move(c.link);
      // The index in the block's text of the row's first character. It advances by the row's own
      // character count at the end of the loop, so a glyph's index is row_start + g.
      std::size_t row_start = 0;
      for (const text::Row& row : galley->rows) {
        const std::size_t n = row.glyphs.size();
        std::optional<ui::Rect> r;
        for (std::size_t g = 0; g < n; ++g) {
          const std::size_t ci = row_start + g;
          if (ci < c.begin || ci >= c.end) continue;
          const text::Glyph& gl = row.glyphs[g];
          const float top = row.pos.y + gl.y - chip_ascent;
          const ui::Rect gr{{row.pos.x + gl.x, top}, {row.pos.x + gl.x + gl.advance, top + chip_height}};
          r = r ? ui::Rect{{std::min(r->min.x, gr.min.x), std::min(r->min.y, gr.min.y)},
                           {std::max(r->max.x, gr.max.x), std::max(r->max.y, gr.max.y)}}
                : gr;
        }
        // A row holding none of the chip's characters adds no rectangle; a label that wraps gets
        // one for each row it touches. The sides are widened by 4, the same as the usual gap
        // before a chip.
        if (r) chip.rects.push_back({{r->min.x - 4, r->min.y - 1.5f}, {r->max.x + 4, r->max.y + 1.5f}});
        row_start += row.char_count();
      }
      b.chips.push_back(std::move(chip));
    }
    b.galley = std::move(galley);
    previous = block.kind;
    out.push_back(std::move(b));
  }
  return out;
}

// The width must be the one the blocks were laid out with, since the wrapping is already fixed; 16
// is added on either side. Within a block the chips' fills go down before the text, which would
// otherwise be covered.
void paint_answer(ui::Ui& ui, const theme::Palette& palette, [[maybe_unused]] const app::AskContext& context,
                  const std::vector<BlockLayout>& blocks, std::vector<actions::Action>& actions, float width) {
  const ui::Painter& p = ui.painter();
  const text::Colour bar = scaled(palette.accent, 0.35f);
  const text::Colour hover = scaled(palette.accent, 0.2f);
  for (std::size_t bi = 0; bi < blocks.size(); ++bi) {
    const BlockLayout& b = blocks[bi];
    if (bi > 0) ui.add_space(b.space_above);
    const ui::Rect row = ui.allocate({width + 32, b.galley->height()});
    const float x0 = row.min.x + 16, top = row.min.y;
    const ui::Vec2 origin{x0 + b.indent, top};
    switch (b.kind) {
      case chat::BlockKind::Bullet: p.circle_filled({x0 + 6, top + b.line_height / 2}, 2.5f, palette.ink_3); break;
      case chat::BlockKind::Numbered: {
        text::GalleyRef n =
            p.fonts().layout_no_wrap(fmt::format("{}.", b.number), {"ui-medium", 14}, palette.ink_3);
        // Right-aligns the number so that its edge stays 6 before the text: with an indent of 20,
        // a number 10 wide starts at x0 + 4. Numbers of different lengths thus line up at their
        // full stops.
        p.galley({x0 + b.indent - 6 - n->width(), top + (b.line_height - n->height()) / 2}, *n, palette.ink_3);
        break;
      }
      case chat::BlockKind::Quote:
        p.rect_filled({{x0, top + 3}, {x0 + 3, row.max.y - 3}}, 1.5f, bar);
        break;
      default: break;
    }
    for (std::size_t ci = 0; ci < b.chips.size(); ++ci) {
      const Chip& chip = b.chips[ci];
      // The Ui's id and the block's top tell apart equal block and chip positions in different
      // answers. Dropping the fraction of top keeps the id steady when the block shifts within one
      // point.
      const ui::Id id = ui::Id("ask-cite").with(ui.id()).with(static_cast<std::int64_t>(top)).with(bi).with(ci);
      bool hovered = false;
      std::vector<ui::Response> responses;
      for (std::size_t k = 0; k < chip.rects.size(); ++k) {
        const ui::Rect r = chip.rects[k].translate(origin);
        // Responses for all the rectangles are collected before anything is filled, so a chip
        // split over two rows lights up as a whole when either part is hovered.
        responses.push_back(ui.interact(id.with(k), r, ui::Sense::Click, {ui::Role::Link, chip.link.label}));
        hovered = hovered || responses.back().hovered;
      }
      for (std::size_t k = 0; k < chip.rects.size(); ++k)
        p.rect_filled(chip.rects[k].translate(origin), 6, hovered ? hover : palette.accent_soft);
      for (std::size_t k = 0; k < responses.size(); ++k) {
        if (responses[k].hovered) {
          ui.interaction().set_cursor(ui::CursorIcon::PointingHand);
          if (chip.link.source) {
            // The hover card is drawn over the panel once the pointer rests.
            double& since = ui.interaction().memory<double>(id.with("since"), ui.time());
            // The start time is stored on the first hovered frame and read back on later ones, so
            // the difference is how long the pointer has rested on this chip.
            if (ui.time() - since >= ui::TOOLTIP_DELAY) {
              // This slot is the hand-over to AskPanel::show, which reads it under the same id
              // after the conversation is drawn. Both sides must keep the id and the type alike.
              ui.interaction().memory<std::optional<std::pair<ui::Rect, Src>>>(ui::Id("ask-hover-card")) =
                  std::pair{responses[k].rect, *chip.link.source};
            } else {
              // A pointer at rest produces no input, so a frame is asked for at the moment the
              // remaining delay runs out; without it the card might not appear.
              ui.interaction().request_repaint_after(ui::TOOLTIP_DELAY - (ui.time() - since));
            }
          }
        }
        if (responses[k].clicked && chip.link.action) actions.push_back(*chip.link.action);
      }
      // Leaving the chip drops the start time, so the next visit waits the full delay again.
      if (!hovered) ui.interaction().forget(id.with("since"));
    }
    p.galley(origin, *b.galley, b.kind == chat::BlockKind::Quote ? palette.ink_2 : palette.ink);
  }
}

}  // namespace tolvane::ask_panel
