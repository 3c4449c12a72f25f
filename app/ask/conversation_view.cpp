// The conversation inside the Ask panel: questions, answers with their
// sources, actions and rating, the answer in flight, the notice; and the
// demo script's canned states.

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "app/ask/ask_panel.h"
#include "app/pages/elide.h"
#include "app/pages/text.h"
#include "app/ui/widgets/buttons.h"
#include "app/ui/widgets/fields.h"
#include "app/ui/widgets/toggles.h"
#include "core/api/api.h"
#include "core/json_tree.h"
#include "core/study/store.h"
#include "core/unicode.h"

namespace tolvane::ask_panel {

using actions::Action;

namespace {

const text::FontId UI12{"ui", 12};
const text::FontId UI13{"ui", 13};

// Turns a source into the action its open button sends. An item opens by its uid; otherwise the
// variant must hold a Passage, since std::get throws on anything else. The passage branch can
// return nullopt, so callers check before they push.
std::optional<Action> open_action(const app::AskContext& context, const Src& src) {
  if (const auto* it = std::get_if<SrcItem>(&src.value)) return Action(Action::OpenItem{it->uid, std::nullopt, std::nullopt});
  return passage_action(context, std::get<Src::Passage>(src.value));
}

}  // namespace

// Lays out a finished answer once and reuses the blocks while all that shapes them is unchanged:
// text, width, store revision, translation and palette. The palette is compared by address, not by
// its colours. Two messages with the same text share one entry. The reference points into
// layouts_, so use it before the next call, which can add an entry and move the others.
const std::vector<BlockLayout>& AskPanel::answer_layout(const ui::Painter& painter, const theme::Palette& palette,
                                                        const app::AskContext& context, std::string_view text,
                                                        float width) {
  const std::uint64_t revision = context.store ? context.store->revision() : 0;
  for (Cached& c : layouts_)
    if (c.text == text && c.width == width && c.revision == revision && c.translation == context.translation &&
        c.palette == &palette) {
      // Marks the entry as needed this frame; show_conversation drops the entries left unmarked. A
      // new entry below starts as used for the same reason.
      c.used = true;
      return c.blocks;
    }
  layouts_.push_back({std::string(text), width, revision, context.translation, &palette,
                      layout_answer(painter, palette, context, text, width), true});
  return layouts_.back().blocks;
}

// Draws the conversation from top to bottom and gathers what the user asked for instead of doing
// it: actions receives the actions, and to_send receives indices into ratings, the kind of index
// send_rating takes. Rows are allocated 32 wider than width, which leaves a margin of 16 on each
// side of the content.
void AskPanel::show_conversation(ui::Ui& ui, const theme::Palette& palette, const app::AskContext& context,
                                 float width, std::vector<Action>& actions, std::vector<std::size_t>& to_send) {
  const ui::Painter& p = ui.painter();
  // First half of a mark and sweep over the layout cache: clear the marks, let answer_layout set
  // them while the messages are drawn, then erase what stayed unmarked. Without the sweep each
  // resize or store change would leave old layouts behind.
  for (Cached& c : layouts_) c.used = false;
  ui.add_space(4);
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const chat::Message& m = messages[i];
    if (m.role == chat::Role::User) {
      // The bubble takes at most 85% of the width, with 16 of padding on each side of the text. At
      // a width of 400 the text wraps at 340 - 32 = 308, and the bubble is at most 340 wide. A
      // short question gets a narrower one, still set against the right margin.
      const text::Galley g = layout_wrapped(p, m.text, {"ui", 14}, palette.ink, width * 0.85f - 32, 20);
      const ui::Vec2 size{g.width() + 32, g.height() + 20};
      const ui::Rect row = ui.allocate({width + 32, size.y});
      const ui::Rect bubble{{row.max.x - 16 - size.x, row.min.y}, {row.max.x - 16, row.min.y + size.y}};
      // The radius is half the height, up to 20. One line of 20 gives a bubble 40 high with fully
      // round ends; taller bubbles keep corners of 20.
      p.rect_filled(bubble, std::min(size.y / 2, 20.0f), palette.fill);
      // The galley's own rectangle need not start at x = 0, so its left edge is subtracted to put
      // the text exactly on the padding. The notice and the source card do the same.
      if (!g.empty()) p.galley(bubble.min + ui::Vec2{16, 10} - ui::Vec2{g.rect.min.x, 0}, g, palette.ink);
    } else if (reveal && *reveal == i) {
      const std::string_view shown = reveal_prefix(m.text, reveal_shown);
      paint_answer(ui, palette, context, layout_answer(p, palette, context, shown, width), actions, width);
    } else {
      paint_answer(ui, palette, context, answer_layout(p, palette, context, m.text, width), actions, width);
      sources_row(ui, palette, context, width, i, actions);
      // Actions row.
      ui.add_space(4);
      const ui::Rect row = ui.allocate({width + 32, 28});
      const float x = row.min.x, cy = row.center().y;
      float next = x + 8;
      // Saved answers are remembered by their text, not their index, so two answers with identical
      // text both show as saved. A click takes effect here on the next frame, when the label
      // replaces the button.
      if (std::find(saved_answers.begin(), saved_answers.end(), m.text) != saved_answers.end()) {
        const float w = pages::text(p, "Saved to your library", UI12, palette.ink_3, false, x + 16, cy - 10, 20);
        ui.record(ui::Id("ask-saved", i), {{x + 16, cy - 10}, {x + 16 + w, cy + 10}},
                  {ui::Role::Label, "Saved to your library"});
        next = x + 16 + w + 8;
      } else {
        widgets::Button save{"Save to library", icons::folder, 24, widgets::ButtonStyle::Secondary};
        const float w = save.width(p);
        const ui::Response r = save.show(ui, palette, {{next, cy - 12}, {next + w, cy + 12}}, ui::Id("ask-save", i));
        ui.interaction().tooltip(r, "Keep this answer as a note, anchored to the verses it cites");
        if (r.clicked) {
          actions.push_back(Action::SaveNoteItem{m.text, m.cited()});
          saved_answers.push_back(m.text);
        }
        next += w + 4;
      }
      // The memory holds the time of the last copy for this answer. The button reads "Copied" for
      // 1.6 seconds after it; on the frame of the click itself it still reads "Copy", because the
      // label was chosen before the click was known.
      double* copied = ui.interaction().find_memory<double>(ui::Id("ask-copied", i));
      const bool showing = copied && ui.time() - *copied < 1.6;
      widgets::Button copy{showing ? "Copied" : "Copy", showing ? icons::check : icons::doc, 24,
                           widgets::ButtonStyle::Secondary};
      const float cw = copy.width(p);
      const ui::Response cr = copy.show(ui, palette, {{next, cy - 12}, {next + cw, cy + 12}}, ui::Id("ask-copy", i));
      ui.interaction().tooltip(cr, "Copy the answer, with its references");
      if (cr.clicked) {
        std::string joined;
        // The clipboard gets plain text, not the answer's markup: each block is converted on its
        // own, then the blocks are joined with a blank line between them and none before the
        // first.
        for (const std::string& b : answer_plain_text(chat::blocks(m.text), context))
          joined += (joined.empty() ? "" : "\n\n") + b;
        ImGui::SetClipboardText(joined.c_str());
        ui.interaction().memory<double>(ui::Id("ask-copied", i)) = ui.time();
      } else if (copied) {
        ui.interaction().memory<double>(ui::Id("ask-copied", i));  // kept while shown
      }
      // The label has to change back by itself once the time is up, even if the user does nothing,
      // so repaints are asked for while it shows and on the click that starts it.
      if (showing || cr.clicked) ui.interaction().request_repaint_after(0.2);
      // A rating refers to its answer by message index. The row is given r, the position in
      // ratings, because that is what it edits and what it puts in to_send.
      for (std::size_t r = 0; r < ratings.size(); ++r)
        if (ratings[r].message == i) {
          ui.add_space(4);
          rating_row(ui, palette, context, width, r, actions, to_send);
        }
    }
    ui.add_space(14);
  }
  // Second half of the sweep: layouts of answers no longer shown, or made for an old width,
  // revision, translation or palette, go here.
  std::erase_if(layouts_, [](const Cached& c) { return !c.used; });

  if (receiving()) {
    const std::string_view shown = reveal_prefix(answer_text, reveal_shown);
    // Text that is only white space doesn't count as an answer yet, so the steps stay in view
    // until there is something to read.
    if (!unicode::trim(shown).empty()) {
      paint_answer(ui, palette, context, layout_answer(p, palette, context, shown, width), actions, width);
      ui.add_space(8);
    } else {
      const std::size_t n = steps.size();
      // At most the last five steps are listed and h counts those left out. With 7 steps h is 2:
      // the row reads "2 earlier steps" and steps 2 to 6 follow. With 6 it reads "1 earlier step";
      // with 5 or fewer the row is absent.
      const std::size_t h = n > 5 ? n - 5 : 0;
      if (n >= 6) {
        const ui::Rect row = ui.allocate({width + 32, 24});
        pages::text(p, fmt::format("{} earlier step{}", h, h == 1 ? "" : "s"), UI13, palette.ink_3, false,
                    row.min.x + 38, row.min.y, 24);
      }
      for (std::size_t k = h; k < n; ++k) {
        const ui::Rect row = ui.allocate({width + 32, 24});
        const float cy = row.center().y;
        icons::check(p, ui::Rect::from_min_size({row.min.x + 17, cy - 6}, {12, 12}), palette.ink_3);
        // The text starts 38 into the row and the content 16 into it, so 22 of the width is
        // already taken by the check mark and its gap.
        pages::text(p, pages::elide(p, steps[k], UI13, width - 22), UI13, palette.ink_2, false, row.min.x + 38,
                    row.min.y, 24);
      }
      const ui::Rect row = ui.allocate({width + 32, 24});
      const double t = ui.time();
      // The sine is mapped from -1..1 to 0..1 and then to 0.45..1, so the dot dims but doesn't
      // vanish. It is brightest at 0.35 s into each 1.4 s cycle and dimmest at 1.05 s.
      const float k = static_cast<float>(0.45 + 0.55 * (0.5 + 0.5 * std::sin(2 * std::numbers::pi * t / 1.4)));
      p.circle_filled({row.min.x + 23, row.center().y}, 4, scaled(palette.accent, k));
      pages::text(p, n == 0 ? "Thinking" : "Studying what it found", UI13, palette.ink_2, false, row.min.x + 38,
                  row.min.y, 24);
      // Eight steps a second draw the 1.4 s pulse smoothly enough.
      ui.interaction().request_animation_frame(1.0 / 8);
    }
  }

  if (notice) {
    const text::Galley g = layout_wrapped(p, notice->text, UI13, palette.ink, width - 50, 19);
    // The extra 40 must match where the button goes below: it starts 14 under the text and is 24
    // high, which leaves 14 beneath it. Change the two together.
    const float h = 12 + g.height() + 12 + (notice->button ? 40 : 0);
    const ui::Rect row = ui.allocate({width + 32, h});
    const ui::Rect box{{row.min.x + 16, row.min.y}, {row.min.x + 16 + width, row.max.y}};
    p.rect_filled(box, 14, palette.fill);
    icons::info(p, ui::Rect::from_min_size(box.min + ui::Vec2{12, 12}, {18, 18}), palette.ink_2);
    p.galley(box.min + ui::Vec2{38, 12} - ui::Vec2{g.rect.min.x, 0}, g, palette.ink);
    if (notice->button) {
      widgets::Button b{notice->button->first, nullptr, 24, widgets::ButtonStyle::Primary};
      const ui::Vec2 at = box.min + ui::Vec2{38, 12 + g.height() + 14};
      if (b.show(ui, palette, ui::Rect::from_min_size(at, {b.width(p), 24}), ui::Id("ask-notice")).clicked)
        for (const Action& a : notice->button->second) actions.push_back(a);
    }
  }
  ui.add_space(8);
}

// Draws the pill that folds and unfolds the sources of answer i and, when unfolded, a row for each
// source, with a card and an open button under the one that is open. Clicks change
// expanded_sources and open_source, but the rest of this frame draws from flags read earlier, so
// the change shows on the next.
void AskPanel::sources_row(ui::Ui& ui, const theme::Palette& palette, const app::AskContext& context, float width,
                           std::size_t i, std::vector<Action>& actions) {
  const ui::Painter& p = ui.painter();
  const std::uint64_t revision = context.store ? context.store->revision() : 0;
  // The list is rebuilt only when the store changed: it costs a lookup per
  // cited item.
  const std::vector<Src>* list = nullptr;
  for (SourcesCached& c : sources_cache_)
    if (c.answer == i && c.revision == revision) list = &c.list;
  if (!list) {
    // The stale entry for this answer goes first, so the cache holds one list per answer however
    // often the store changes.
    std::erase_if(sources_cache_, [i](const SourcesCached& c) { return c.answer == i; });
    // An answer with no recorded sources still needs a vector to pass on; this empty one stands
    // in, and answer_sources then works from the text alone.
    static const std::vector<assistant::Source> none;
    const std::vector<assistant::Source>* read = &none;
    for (const auto& [n, s] : sources_by_answer)
      if (n == i) read = &s;
    sources_cache_.push_back({i, revision, answer_sources(context, messages[i].text, *read)});
    list = &sources_cache_.back().list;
  }
  // Returning before the space is added keeps an answer without sources free of an empty gap. The
  // empty list is cached too, so it isn't looked up again each frame.
  if (list->empty()) return;

  ui.add_space(12);
  const std::string label = sources_label(*list);
  const ui::Rect row = ui.allocate({width + 32, 28});
  const float x = row.min.x, cy = row.center().y;
  const text::GalleyRef g = p.fonts().layout_no_wrap(label, UI12, palette.ink_2);
  const ui::Rect pill{{x + 8, row.min.y}, {x + 8 + g->width() + 36, row.max.y}};
  const bool expanded = std::find(expanded_sources.begin(), expanded_sources.end(), i) != expanded_sources.end();
  const ui::Response pr = ui.interact(ui::Id("ask-sources", i), pill, ui::Sense::Click,
                                      {ui::Role::Row, label, true, expanded});
  if (pr.hovered) ui.interaction().set_cursor(ui::CursorIcon::PointingHand);
  if (auto wash = widgets::hover_fill(ui, pr, palette, expanded)) p.rect_filled(pill, 14, *wash);
  (expanded ? icons::chevron_down : icons::chevron_right)(p, ui::Rect::from_min_size({x + 16, cy - 6}, {12, 12}),
                                                          palette.ink_2);
  p.galley({x + 34, cy - g->height() / 2}, *g, palette.ink_2);
  if (pr.clicked) {
    if (expanded) std::erase(expanded_sources, i);
    else expanded_sources.push_back(i);
  }
  if (!expanded) return;

  ui.add_space(4);
  for (std::size_t j = 0; j < list->size(); ++j) {
    const Src& src = (*list)[j];
    // open_source holds one pair of answer and source for the whole panel, so opening a source
    // closes the one open elsewhere, even under another answer. The source is compared by value,
    // not by row, so it stays open if a rebuilt list puts it in another place.
    const bool open = open_source && open_source->first == i && open_source->second == src;
    const SourceLine line = source_line(context, src);
    const ui::Rect srow = ui.allocate({width + 32, 32});
    const float sy = srow.center().y;
    const ui::Rect area{{srow.min.x + 8, srow.min.y}, {srow.max.x - 8, srow.max.y}};
    const ui::Id id = ui::Id("ask-source").with(i).with(j);
    const std::string a11y = fmt::format("{}, {}", line.title, line.detail);
    const ui::Response r = ui.interact(id, area, ui::Sense::Click, {ui::Role::Row, a11y, true, open});
    if (ui.enabled()) {
      if (r.pressed) {
        p.rect_filled(area, 8, palette.fill_strong);
      } else {
        const float t = ui.interaction().animate_bool(id.with("hover"), r.hovered || open, 0.1f);
        if (t > 0) p.rect_filled(area, 8, scaled(palette.fill, t));
      }
    }
    if (line.icon) line.icon(p, ui::Rect::from_min_size({srow.min.x + 17, sy - 7}, {14, 14}), palette.ink_2);
    float detail_w = 0;
    text::GalleyRef detail;
    if (!line.detail.empty()) {
      detail = p.fonts().layout_no_wrap(line.detail, UI12, palette.ink_3);
      detail_w = detail->width() + 8;
    }
    // The title gives way so that the detail stays whole. With a width of 400 and x = 0,
    // area.max.x is 424; less 28 for the chevron and 40 for the icon leaves 356, and a detail 60
    // wide plus its gap of 8 leaves 288 for the title. The floor of 0 covers a detail too long for
    // the row.
    const std::string title = pages::elide(p, line.title, UI13, std::max(0.0f, area.max.x - 28 - (x + 40) - detail_w));
    const float tw = pages::text(p, title, UI13, palette.ink, false, x + 40, srow.min.y, 32);
    if (detail) p.galley({x + 40 + tw + 8, sy - detail->height() / 2}, *detail, palette.ink_3);
    (open ? icons::chevron_down : icons::chevron_right)(
        p, ui::Rect::from_min_size({area.max.x - 19, sy - 5}, {10, 10}), palette.ink_3);
    if (r.hovered) ui.interaction().set_cursor(ui::CursorIcon::PointingHand);
    if (r.clicked) {
      if (open) open_source.reset();
      else open_source = std::pair{i, src};
    }
    if (open) {
      // A source may have no card; the button to open it is still shown.
      if (auto card = source_card(ui.interaction(), p, palette.ink, palette.ink_3, context, src, width - 24)) {
        ui.add_space(4);
        const ui::Rect crow = ui.allocate({width + 32, card->height()});
        p.galley({x + 40 - card->rect.min.x, crow.min.y}, *card, palette.ink);
      }
      ui.add_space(6);
      const ui::Rect brow = ui.allocate({width + 32, 28});
      const bool passage = std::holds_alternative<Src::Passage>(src.value);
      widgets::Button b{passage ? "Open in the reader" : "Open in your library", icons::chevron_right, 24,
                        widgets::ButtonStyle::Secondary, true};
      const float bw = b.width(p);
      const ui::Rect br{{x + 32, brow.center().y - 12}, {x + 32 + bw, brow.center().y + 12}};
      if (b.show(ui, palette, br, ui::Id("ask-source-open").with(i).with(j)).clicked)
        if (std::optional<Action> a = open_action(context, src)) actions.push_back(*a);
      ui.add_space(6);
    }
  }
}

// Draws the rating form for ratings[ri], growing with the user's choices: the thumbs first, then,
// once a verdict is set, the comment, sharing and Send, with reasons only for a bad answer. After
// a successful send the thanks replace all but the heading and the thumbs.
void AskPanel::rating_row(ui::Ui& ui, const theme::Palette& palette, const app::AskContext& context, float width,
                          std::size_t ri, std::vector<Action>& actions, std::vector<std::size_t>& to_send) {
  Rating& rating = ratings[ri];
  const ui::Painter& p = ui.painter();
  // Ids come from the message index, not from ri, so the state kept for these widgets stays with
  // the answer if the ratings are reordered.
  const ui::Id base = ui::Id("ask-rate").with(rating.message);
  const ui::Rect head = ui.allocate({width + 32, 28});
  const float x = head.min.x, cy = head.center().y;
  const float lw = pages::text(p, "Tolvane model (beta)", UI12, palette.ink_3, false, x + 16, head.min.y, 28);
  for (int k = 0; k < 2; ++k) {
    const bool up = k == 0;
    const ui::Vec2 c{x + 16 + lw + 22 + 30.0f * static_cast<float>(k), cy};
    const ui::Rect r = ui::Rect::from_min_size(c - ui::Vec2{13, 13}, {26, 26});
    const std::string_view label = up ? "Good answer" : "Bad answer";
    // verdict is an optional bool, and an empty optional equals neither true nor false, so before
    // the user chooses neither thumb is lit.
    const bool chosen = rating.verdict == up;
    const ui::Response resp =
        ui.interact(base.with(up ? "up" : "down"), r, ui::Sense::Click, {ui::Role::Button, label, !rating.sent(), chosen});
    if (chosen) p.circle_filled(c, 13, palette.accent_soft);
    else if (resp.hovered && !rating.sent()) p.circle_filled(c, 13, palette.fill);
    icons::thumb(p, ui::Rect::from_min_size(c - ui::Vec2{8, 8}, {16, 16}), chosen ? palette.accent : palette.ink_2, up);
    ui.interaction().tooltip(resp, label);
    if (resp.clicked && !rating.sent()) {
      rating.verdict = up;
      // Clears an earlier failure, so its text doesn't stay beside Send under a new verdict. The
      // comment and the sharing choices are kept.
      rating.result.reset();
      // A new verdict starts with no reasons.
      rating.reasons.clear();
    }
  }
  if (rating.sent()) {
    const text::Galley g = layout_wrapped(p,
                                   rating.share ? "Thanks. Shared with the people who train it."
                                                : "Thanks for the feedback.",
                                   UI12, palette.ink_3, width, 18);
    const ui::Rect r = ui.allocate({width + 32, g.height()});
    p.galley({x + 16, r.min.y}, g, palette.ink_3);
    ui.record(base.with("thanks"), r, {ui::Role::Label, rating.share ? "Thanks. Shared with the people who train it."
                                                                      : "Thanks for the feedback."});
    return;
  }
  if (!rating.verdict) return;
  if (!*rating.verdict) {
    ui.add_space(6);
    ui::Rect row = ui.allocate({width + 32, 30});
    float cx = x + 16;
    for (const Reason& reason : REASONS) {
      const text::GalleyRef g = p.fonts().layout_no_wrap(std::string(reason.label), UI12, palette.ink_2);
      const float w = g->width() + 20;
      // A chip that would pass the right edge starts a new row, unless it is the first in its row:
      // one wider than the whole row would otherwise leave an empty row above it. With a width of
      // 300, chips of 120 and 110 fit and the next starts at 242, so one of 80 would end at 322
      // and wraps.
      if (cx + w > x + 16 + width && cx > x + 16) {
        row = ui.allocate({width + 32, 30});
        cx = x + 16;
      }
      const ui::Rect chip{{cx, row.min.y + 2}, {cx + w, row.min.y + 26}};
      const bool on = std::find(rating.reasons.begin(), rating.reasons.end(), reason.key) != rating.reasons.end();
      const ui::Response r = ui.interact(base.with(reason.key), chip, ui::Sense::Click,
                                         {ui::Role::Toggle, reason.label, true, on});
      text::Colour fill = palette.fill;
      if (on) fill = palette.accent_soft;
      else if (auto wash = widgets::hover_fill(ui, r, palette, false)) fill = *wash;
      p.rect_filled(chip, 12, fill);
      p.galley({chip.min.x + 10, chip.center().y - g->height() / 2}, *g, on ? palette.accent : palette.ink_2);
      if (r.clicked) {
        if (on) std::erase(rating.reasons, std::string(reason.key));
        else rating.reasons.emplace_back(reason.key);
        // The chip was painted with its old state before the click was handled, so another frame
        // is needed to show the change.
        ui.interaction().request_repaint();
      }
      cx += w + 6;
    }
  }
  ui.add_space(6);
  const ui::Rect crow = ui.allocate({width + 32, 56});
  const ui::Rect cbox{{x + 16, crow.min.y}, {x + 16 + width, crow.max.y}};
  p.rect_filled(cbox, 10, palette.fill);
  const widgets::TextEditorLook look{"Anything else? (optional)", UI12, palette.ink_3, palette.selection,
                                     palette.accent, 1.5f, 16};
  const ui::Id comment_id = base.with("comment");
  widgets::text_editor(ui, {{cbox.min.x + 10, cbox.min.y + 8}, {cbox.max.x - 10, cbox.max.y - 8}}, rating.comment,
                       widgets::plain_layouter(UI12, 16, palette.ink), look, comment_id);
  ui.record(comment_id, cbox, {ui::Role::TextField, "Comment on this answer"});
  // The limit counts characters, not bytes. Stepping over COMMENT_LIMIT characters finds the byte
  // offset to cut at, so no character is split; the check above the loop means there are enough to
  // step over. It runs after the editor, so pasted text is cut on the same frame.
  if (unicode::char_count(rating.comment) > COMMENT_LIMIT) {
    std::size_t cut = 0;
    for (std::size_t k = 0; k < COMMENT_LIMIT; ++k) unicode::next_char(rating.comment, cut);
    rating.comment.resize(cut);
  }
  ui.add_space(8);
  // The clickable area runs from the box to the end of the label, so the label toggles it too. The
  // key must differ between boxes in one form, as it makes the id.
  auto checkbox = [&](std::string_view label, bool& value, std::string_view key) {
    const ui::Rect row = ui.allocate({width + 32, 22});
    const ui::Rect box = ui::Rect::from_min_size({x + 16, row.center().y - 8}, {16, 16});
    const float lw2 = pages::text(p, label, UI12, palette.ink, false, x + 40, row.min.y, 22);
    const ui::Response r = ui.interact(base.with(key), {box.min, {x + 40 + lw2, box.max.y}}, ui::Sense::Click,
                                       {ui::Role::Checkbox, label, true, value});
    // Taken before the box is painted; what it shows below it (the consent
    // text, the second box) follows on the next frame, asked for here.
    if (r.clicked) {
      value = !value;
      ui.interaction().request_repaint();
    }
    p.rect_filled(box, 4, value ? palette.accent : palette.field);
    if (!value) widgets::stroke_inside(p, box, 4, 1, palette.border);
    if (value) icons::check(p, box.expand(-3), palette.on_accent);
  };
  checkbox("Share this conversation", rating.share, "share");
  if (rating.share && !context.share_consent) {
    ui.add_space(6);
    const text::Galley g = layout_wrapped(
        p,
        "Sharing sends this question, the answer and the passages Tolvane read for it to the people who train "
        "Tolvane's model, so they can improve it. Your notes and sermons are left out unless you choose to include "
        "them. Shared conversations are deleted after 180 days. You choose for each answer, and nothing is shared "
        "unless you turn it on.",
        UI12, palette.ink_2, width, 18);
    p.galley({x + 16, ui.allocate({width + 32, g.height()}).min.y}, g, palette.ink_2);
  }
  // Hiding this box doesn't clear include_library; send_rating counts it only together with share.
  if (rating.share) {
    ui.add_space(6);
    checkbox("Include my notes and sermons it read", rating.include_library, "include");
  }
  ui.add_space(8);
  const ui::Rect srow = ui.allocate({width + 32, 30});
  // If the user shares without having agreed before, the consent text is on screen and the button
  // says so; that one click both records the consent and sends. Without sharing no consent is
  // asked for.
  const bool agree = rating.share && !context.share_consent;
  widgets::Button b{rating.pending ? "Sending\u2026" : agree ? "Agree and Send" : "Send", nullptr, 24,
                    widgets::ButtonStyle::Secondary};
  b.enabled = !rating.pending;
  const float bw = b.width(p);
  const ui::Rect br{{x + 16, srow.center().y - 12}, {x + 16 + bw, srow.center().y + 12}};
  if (b.show(ui, palette, br, base.with("send")).clicked && !rating.pending) {
    if (agree) actions.push_back(Action::AcceptShareConsent{});
    to_send.push_back(ri);
  }
  // A failure leaves the form as it was, with the reason beside the button, so the user can send
  // again.
  if (rating.result)
    if (const auto* failure = std::get_if<std::string>(&*rating.result))
    {
      const float w = pages::text(p, *failure, UI12, palette.ink_2, false, br.max.x + 10, srow.min.y, 30);
      ui.record(base.with("result"), {{br.max.x + 10, srow.min.y}, {br.max.x + 10 + w, srow.max.y}},
                {ui::Role::Label, *failure});
    }
}

// Sends one rating from a worker thread. The outcome comes back through rating.pending, which also
// disables the Send button while it is set.
void AskPanel::send_rating(const app::AskContext& context, std::size_t ri) {
  Rating& rating = ratings[ri];
  if (!context.api) {
    rating.result = std::string("Sign in to rate answers.");
    return;
  }
  assistant::Feedback feedback;
  feedback.up = rating.verdict.value_or(false);
  feedback.share = rating.share;
  // The second box can still be ticked from before sharing was turned off, so both must be on for
  // the library to be included.
  feedback.include_library = rating.share && rating.include_library;
  feedback.reasons = rating.reasons;
  feedback.comment = rating.comment;
  // Built from the panel's own copy of the conversation: nothing waits on a
  // question in flight.
  json::Ordered body = conversation.feedback_body(rating.rated, feedback);
  rating.pending = std::make_shared<Channel<FeedbackOutcome>>(context.wake);
  rating.result.reset();
  // The worker owns all it uses: a share of the channel, a copy of the API client and the finished
  // body. It holds no reference to the panel or the rating, which may change or go away while the
  // request runs.
  auto work = [channel = rating.pending, api = *context.api, body = std::move(body)](std::stop_token stop) {
    auto sent = api.send(api::Method::Post, "/v1/feedback", body, stop);
    channel->send(sent ? FeedbackOutcome() : FeedbackOutcome(sent.error().message()));
  };
  if (auto started = start_worker(context, "ask-feedback", std::move(work)); !started)
    rating.pending->send(FeedbackOutcome(fmt::format("Couldn't send the rating: {}", started.error().full())));
}

// --- demo ------------------------------------------------------------------------------

namespace {

// Covers the forms an answer can take in one text: bold, a heading, bullets, a quotation, and
// citations in double braces, with John 3:16 cited twice.
constexpr std::string_view DEMO_ANSWER =
    "Jesus means a **birth from above**: new life that God gives by his Spirit, not a second natural birth "
    "{{John 3:3}}. Nicodemus hears \"again\" and pictures entering the womb a second time {{John 3:4}}, so Jesus "
    "explains it as being born of water and the Spirit {{John 3:5}}.\n"
    "\n"
    "### Water and Spirit\n"
    "- **Ezekiel's promise.** God said he would sprinkle clean water on his people and put his Spirit within them "
    "({{Ezekiel 36:25-27}}), which is why Jesus expects a teacher of Israel to understand {{John 3:10}}.\n"
    "- **The wind.** The Spirit's work is seen in its effects, not controlled or predicted {{John 3:8}}.\n"
    "- **Baptism.** Many traditions also hear baptism in the water; others read it as natural birth. Careful "
    "readers hold both views.\n"
    "\n"
    "> For God so loved the world that He gave His one and only Son, that everyone who believes in Him shall not "
    "perish but have eternal life. {{John 3:16}}\n"
    "\n"
    "So the new birth is God's work, received by trusting the Son he gave {{John 3:16}}.";

reference::Reference demo_reference(std::string_view text) {
  std::vector<reference::Reference> found = reference::suggest(text, 1);
  if (found.empty()) std::abort();  // "demo reference": the script's own texts
  return found.front();
}

}  // namespace

// Sets up a rated answer. "thumbs" leaves the verdict unset, so only the thumbs show; other values
// give a bad verdict with a reason and a comment. "share" also ticks sharing, and "sent" does that
// and sets the result, which brings up the thanks.
void AskPanel::demo_rated(std::string_view arg) {
  messages = {{chat::Role::User, "Who wrote Hebrews?"},
              {chat::Role::Assistant,
               "The letter doesn't name its author. Early readers suggested Paul, Barnabas or Apollos, and the "
               "writer says they heard the message from others who heard the Lord {{Hebrews 2:3}}."}};
  Rating r;
  r.rated = assistant::Rated{"chatcmpl-demo", 0, 4};
  r.message = 1;
  if (arg != "thumbs") {
    r.verdict = false;
    r.reasons = {"unsupported_claim"};
    r.comment = "It said Paul wrote Hebrews as a fact.";
    r.share = arg == "share" || arg == "sent";
    if (arg == "sent") r.result = Sent{};
  }
  ratings = {std::move(r)};
  reset_reveal();
}

void AskPanel::demo_answer(std::string_view arg) {
  messages = {{chat::Role::User, "What does Jesus mean by being born again?"}};
  std::vector<assistant::Source> two{
      assistant::Source{assistant::Source::Passage{demo_reference("John 3:1-21")}},
      assistant::Source{assistant::Source::Passage{demo_reference("Ezekiel 36:25-27")}}};
  // Must come before the reveal fields are set for "writing" below, or it could undo them.
  reset_reveal();
  if (arg == "steps" || arg == "writing") {
    // A question in flight that never ends: nothing is ever sent here.
    receiver = std::make_shared<Channel<Msg>>();
    steps = {"Reading John 3:1-21", "Reading the Greek of John 3:3", "Finding cross-references for John 3:5",
             "Reading Ezekiel 36:25-27"};
    sources = std::move(two);
    if (arg == "writing") {
      answer_text = std::string(DEMO_ANSWER);
      const std::size_t n = unicode::char_count(answer_text);
      // Stops the reveal 42% of the way through, counted in characters. Speed 0 and the frozen
      // flag hold it there, so the picture is the same each time.
      reveal_shown = 0.42 * static_cast<double>(n);
      reveal_target = n;
      reveal_speed = 0;
      reveal_frozen = true;
    }
    return;
  }
  messages.push_back({chat::Role::Assistant, std::string(DEMO_ANSWER)});
  sources_by_answer = {{1, std::move(two)}};
  expanded_sources = {1};
  // The source card opens only if this equals an entry in the answer's own list, so it has to be a
  // passage the answer cites, and the index must be that of the message added above.
  open_source = std::pair{std::size_t{1}, Src{demo_reference("John 3:3")}};
}

// Builds the notices through notice_for, from error kinds, so the demo shows the panel's real
// wording and buttons. Any argument other than "signin" or "update" gives the notice for a
// question that is too large.
void AskPanel::demo_notice(std::string_view arg) {
  composer = "What does it mean to be born of water and the Spirit?";
  using K = api::ApiError::Kind;
  if (arg == "signin") notice = notice_for(api::ApiError(K::SignIn, ""));
  else if (arg == "update") notice = notice_for(api::ApiError(K::Update, ""));
  else notice = notice_for(api::ApiError(K::TooLarge, ""));
}

}  // namespace tolvane::ask_panel
