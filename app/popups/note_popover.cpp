/*
 * Draws the card in which a verse's note is edited and writes its text to the study store. `make`
 * loads the stored note; after that `show` runs once a frame, takes the closing keys, lays out the
 * card, lets the editor change `text` and `revision`, and finally saves a pending text if the card
 * is closing or the autosave is due. `pending`, `save` and `next_save_at` depend on the same
 * saved-text and failure fields, so these have to change together. Highlights and deletion leave
 * as actions for the caller.
 */
#include "app/popups/note_popover.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/pages/text.h"
#include "app/popups/verse_menu.h"
#include "app/ui/fresh_press.h"
#include "app/ui/icons.h"
#include "app/ui/layers.h"
#include "app/ui/shadow.h"
#include "app/ui/widgets/badges.h"
#include "app/ui/widgets/buttons.h"
#include "core/records/verse.h"
#include "core/time.h"
#include "core/unicode.h"

namespace tolvane::note_popover {
namespace {

using A = actions::Action;

constexpr float RADIUS = 16;
constexpr float EDITOR_HEIGHT = 100;

// The heading's book name: the current translation's, else the canon's.
std::string heading(const library::Library& library, const std::string& translation, books::VerseRef v,
                    std::string& abbrev) {
  // Without a library entry for `translation` the canon's name stays and `abbrev` is left as
  // passed; `show` passes an empty one and then draws no abbreviation.
  std::string_view name = v.book.display_name();
  const auto entry = library.get(translation);
  if (entry) {
    name = entry->meta.ref_name(v.book);
    abbrev = entry->meta.abbrev;
  }
  return fmt::format("{} {}:{}", name, v.chapter, v.verse);
}

std::string verse_text(const library::Library& library, const std::string& translation, books::VerseRef v) {
  auto t = library.load(translation);
  if (!t) return {};
  auto view = (*t)->find(v);
  return view ? view->plain_text() : std::string();
}

// The base lies half a point below the card's top edge so that the fill covers the seam, and the
// outline stays open there so that no line divides caret and card.
void caret_up(const ui::Painter& p, const theme::Palette& palette, float tx, float y) {
  const ui::Vec2 tri[] = {{tx - 9, y + 0.5f}, {tx, y - 9}, {tx + 9, y + 0.5f}};
  p.convex_filled(tri, palette.surface);
  if (palette.border.a > 0) p.polyline(tri, false, 0.75f, palette.border);
}

}  // namespace

widgets::Layouter editor_layouter(const theme::Palette& palette) {
  return widgets::plain_layouter({"ui", 14}, 20, palette.ink);
}

namespace {

// Takes `editing` as a flag so that `show` can pass the cheap `pending()` while `status` compares
// the strings. An age of 59 s gives "just now", 60 s "1 min ago" and 3599 s "59 min ago". A
// negative age, after the clock was set back, also counts as just now.
std::string status_of(bool editing, std::string_view text, std::optional<std::int64_t> saved_at, std::int64_t now) {
  if (editing) return "Editing\u2026";
  // Blank text deleted the note: there is nothing saved to speak of.
  if (unicode::trim(text).empty()) return {};
  if (!saved_at) return "Saved";
  const std::int64_t age = now - *saved_at;
  if (age < 60) return "Saved \u00b7 just now";
  if (age < 3600) return fmt::format("Saved \u00b7 {} min ago", age / 60);
  return fmt::format("Saved \u00b7 {}", time::ago(*saved_at));
}

}  // namespace

std::string status(const std::string& text, const std::string& saved, std::optional<std::int64_t> saved_at,
                   std::int64_t now) {
  return status_of(text != saved, text, saved_at, now);
}

NotePopover NotePopover::make(books::VerseRef verse, const study::StudyStore& store) {
  NotePopover p;
  p.verse_ref = verse;
  if (const study::Note* n = store.note(verse)) {
    p.text = p.saved = n->text;
    p.saved_at = n->updated;
  }
  // One revision in both fields marks the loaded text as saved, so `pending` answers without
  // comparing strings until the editor takes a new revision.
  p.revision = p.same_as_saved = widgets::next_text_revision();
  return p;
}

bool NotePopover::pending() const {
  if (revision == same_as_saved) return false;
  // Typing back what was there is not an edit.
  if (text != saved) return true;
  same_as_saved = revision;
  return false;
}

bool NotePopover::save(study::StudyStore& store, std::vector<actions::Action>& actions, double now) {
  if (!pending()) return true;
  // On failure `saved` and `same_as_saved` stay as they were, so the text remains pending and a
  // later call tries again. `failures` lengthens the wait in `next_save_at`.
  if (auto set = store.set_note(verse_ref, text); !set) {
    failed_at = now;
    ++failures;
    if (!failure_told) actions.push_back(A::Toast{fmt::format("Couldn't save note: {:#}", set.error())});
    failure_told = true;
    return false;
  }
  saved = text;
  same_as_saved = revision;
  saved_at = wall_clock ? wall_clock() : time::now_seconds();
  failed_at.reset();
  failures = 0;
  failure_told = false;
  return true;
}

double NotePopover::next_save_at() const {
  double at = edited_at + AUTOSAVE_DELAY;
  if (failed_at) {
    // A store that keeps failing (a full disk) is tried ever less often.
    double wait = AUTOSAVE_DELAY;
    // After 1 to 5 failures the wait is 1.2, 2.4, 4.8, 9.6 and 19.2 s; the sixth gives 38.4, which
    // the `min` below cuts to 30. The loop stops once the limit is reached, so a long run of
    // failures cannot overflow `wait`. The `max` lets fresh typing still push the attempt back.
    for (unsigned i = 1; i < failures && wait < RETRY_LIMIT; ++i) wait *= 2;
    at = std::max(at, *failed_at + std::min(wait, RETRY_LIMIT));
  }
  return at;
}

bool NotePopover::show(ui::Ui& screen, const theme::Palette& palette, const library::Library& library,
                       study::StudyStore& store, const std::string& current_translation, const ui::Rect& anchor,
                       std::vector<actions::Action>& actions) {
  const double now = screen.time();
  ui::Input& input = screen.input();
  const bool keys = screen.interaction().owns_keys(ui::layer::NOTE);
  const int escape = keys ? input.consume_key(ui::Key::Escape, {}) : 0;
  const int done_keys = keys ? input.consume_key(ui::Key::Enter, ui::Mods::command()) : 0;
  if (escape > 0 || done_keys > 0) {
    // A failed save falls through, so the card is drawn with its text still in place; the failure
    // has moved `next_save_at` beyond `now`, which keeps the autosave below from trying again in
    // this frame.
    if (save(store, actions, now)) return true;
  }

  std::string abbrev;
  const std::string title = heading(library, current_translation, verse_ref, abbrev);
  const std::string verse = verse_text(library, current_translation, verse_ref);
  const auto colour = store.highlight(verse_ref);

  const ui::Rect content = screen.max_rect();
  const float cx = (anchor.min.x + anchor.max.x) / 2;
  // Centres the card on the anchor but keeps 8 from the content's sides; the right side wins when
  // the content is too narrow for both. With content from 0 to 1000 and cx = 950, 777 is cut to
  // 648, and the caret, held between x + 24 and x + 320, still points at 950.
  const float x = std::min(content.max.x - WIDTH - 8, std::max(content.min.x + 8, cx - 173));
  const float y = anchor.max.y + 14;

  text::LayoutJob job;
  job.append(verse, 0, {{"serif-italic", 14}, 0, 20, palette.ink_2, text::Align::Max});
  job.wrap.max_width = 300;
  job.wrap.max_rows = 2;
  const text::GalleyRef verse_galley = screen.painter().fonts().layout_shared(std::move(job));
  const float h = verse.empty() ? 0 : verse_galley->height();
  // 212 is everything but the verse: 16 padding, 28 heading, 12 gap, 100 editor, 12 gap, 28 button
  // row, 16 padding. Changing one of these offsets below means changing the sum.
  const float H = h + 212;
  const ui::Rect card = ui::Rect::from_min_size({x, y}, {WIDTH, H});

  bool close = false, deleting = false;
  {
    widgets::Area area(screen, "note-popover", card.expand(48));
    ui::Ui& ui = area.ui();
    const ui::Painter& p = ui.painter();
    ui.interact(ui::Id("note-popover"), card, ui::Sense::Hover, {ui::Role::Popup, "Note", true, false});
    ui::paint_shadow(p, card, RADIUS, palette.popover);
    p.rect_filled(card, RADIUS, palette.surface);
    caret_up(p, palette, std::min(x + 320, std::max(x + 24, cx)), y);

    const ui::Vec2 o{x + 16, y + 16};
    {
      const icons::WeightScope weight(1.75f);
      icons::note(p, ui::Rect::from_min_size(o, {16, 16}), palette.accent);
    }
    const float w = pages::text(p, title, {"ui-semibold", 13}, palette.ink, false, o.x + 22, o.y - 2, 20);
    if (!abbrev.empty()) pages::text(p, abbrev, {"ui-medium", 11}, palette.ink_3, false, o.x + 22 + w + 6, o.y - 2, 20);
    for (std::uint8_t i = 0; i < 6; ++i) {
      const ui::Vec2 c{x + 221 + 20.0f * i, o.y + 8};
      const std::string_view key = records::HIGHLIGHT_COLORS[i];
      const bool mine = colour && static_cast<std::uint8_t>(*colour) == i;
      const ui::Response r = ui.interact(ui::Id("note-swatch", key), ui::Rect::from_min_size(c - ui::Vec2{9, 9}, {18, 18}),
                                         ui::Sense::Click, {ui::Role::Button, key, true, mine});
      if (mine) {
        p.circle_filled(c, 10.5f, palette.ink);
        p.circle_filled(c, 9, palette.surface);
      } else if (r.hovered) {
        p.circle_filled(c, 10, palette.fill_strong);
      }
      verse_menu::swatch_dot(p, c, 7, palette.swatch[i], mine, {{{-3.15f, 0.3f}, {-1.05f, 2.4f}, {3.15f, -2.4f}}},
                             1.5f, {0x1C, 0x1D, 0x21, 255});
      ui.interaction().tooltip(r, key);
      // A click on the verse's present colour sends 255, which is no swatch index, in place of 0
      // to 5. `colour` was read at the start of the frame, so the ring cannot move before the next
      // one.
      if (r.clicked) actions.push_back(A::Highlight{mine ? std::uint8_t{255} : i});
    }

    const ui::Vec2 t{o.x, o.y + 28};
    p.rect_filled(ui::Rect::from_min_size(t, {2, h}), 1, colour ? palette.swatch[static_cast<std::size_t>(*colour)] : palette.accent);
    if (!verse.empty()) p.galley({t.x + 12, t.y}, *verse_galley, palette.ink_2);

    const ui::Rect E = ui::Rect::from_min_size({o.x, t.y + h + 12}, {312, EDITOR_HEIGHT});
    // The id is made from the verse so that focus belongs to that verse's editor; chapter 3, verse
    // 16 fill the low 16 bits as 0x0310, with the book above them.
    const ui::Id editor_id = ui::Id("note-editor").with(static_cast<std::uint32_t>(verse_ref.book.value) << 16 |
                                                        static_cast<std::uint32_t>(verse_ref.chapter) << 8 |
                                                        verse_ref.verse);
    const bool focused = ui.interaction().has_focus(editor_id);
    if (focused) p.rect_filled(E.expand(3), 13, palette.focus);
    p.rect_filled(E, 10, palette.field);
    widgets::stroke_inside(p, E, 10, 1, focused ? palette.accent : palette.border);
    const ui::Rect inner{{E.min.x + 12, E.min.y + 10}, {E.max.x - 12, E.max.y - 10}};
    const widgets::TextEditorLook look{"Write a note\u2026", {"ui", 14}, palette.ink_3, palette.selection,
                                       palette.accent, 1.5f, 20};
    if (wants_focus) {
      // Cleared at once, as asking in later frames would take the focus back from wherever the
      // user moved it.
      wants_focus = false;
      ui.interaction().request_focus(editor_id);
    }
    if (widgets::text_editor(ui, inner, text, editor_layouter(palette), look, editor_id, &revision).changed)
      edited_at = now;

    const float F = E.max.y + 12;
    const ui::Rect del = ui::Rect::from_min_size({o.x, F}, {28, 28});
    const ui::Response dr = ui.interact(ui::Id("note-delete"), del, ui::Sense::Click, {ui::Role::Button, "Delete note"});
    if (auto wash = widgets::hover_fill(ui, dr, palette, false)) p.circle_filled(del.center(), 14, *wash);
    {
      const icons::WeightScope weight(1.75f);
      icons::trash(p, ui::Rect::from_min_size(del.center() - ui::Vec2{8, 8}, {16, 16}), palette.danger);
    }
    ui.interaction().tooltip(dr, "Delete note");
    if (dr.clicked) {
      actions.push_back(A::DeleteNote{verse_ref});
      // `deleting` lets the card close even if the last save fails, since the text is being given
      // up anyway.
      close = deleting = true;
    }
    // Comes after the editor, so a character typed in this frame already shows as editing.
    const std::string line = status_of(pending(), text, saved_at, wall_clock ? wall_clock() : time::now_seconds());
    if (!line.empty()) pages::text(p, line, {"ui", 12}, palette.ink_3, false, o.x + 36, F + 4, 20);

    const text::GalleyRef done_label = p.fonts().layout_no_wrap("Done", {"ui-semibold", 12}, palette.on_accent);
    const float bw = done_label->width() + 20;
    const ui::Rect done{{o.x + 312 - bw, F + 2}, {o.x + 312, F + 26}};
    const ui::Response br = ui.interact(ui::Id("note-done"), done, ui::Sense::Click, {ui::Role::Button, "Done"});
    p.rect_filled(done, 12, palette.accent);
    if (br.hovered) p.rect_filled(done, 12, {0, 0, 0, static_cast<std::uint8_t>(br.pressed ? 36 : 18)});
    pages::text(p, "Done", {"ui-semibold", 12}, palette.on_accent, false, done.min.x + 10, done.min.y + 2, 20);
    ui.interaction().tooltip(br, "Done (" + ui::chord_label(ui::Mods::command(), ui::Key::Enter) + ")");
    if (br.clicked) close = true;
  }

  // A click outside the card closes it too, unless it is the second click
  // of the double-click (on a margin mark) that opened it.
  const double fresh = ui::fresh_from(screen.interaction(), ui::Id("note-popover").with(verse_ref.book.value)
                                                                .with(verse_ref.chapter)
                                                                .with(verse_ref.verse));
  if (!close)
    for (const ui::Event& e : input.events())
      if (e.kind == ui::EventKind::Button && e.pressed && !card.contains(e.pos) && e.time >= fresh) close = true;

  if (pending()) {
    const double due = next_save_at();
    // Closing saves at once, even within the wait after a failure. If that save fails the card
    // stays open, so the typed text is not lost.
    if (close || now >= due) {
      if (!save(store, actions, now) && !deleting) close = false;
      // The status line was drawn as "Editing…": the next frame says saved.
      if (!failed_at) screen.interaction().request_repaint();
    }
    // The frame of the next attempt comes by itself, without input.
    if (pending()) screen.interaction().request_repaint_after(std::max(next_save_at() - now, 0.0));
  }
  return close;
}

}  // namespace tolvane::note_popover
