// The page of one verse's note: the verse, when the note was made and
// edited, its buttons, conflict copies, the note formatted, and the
// passages it mentions. Saving goes out as actions and is checked against
// the store afterwards, so a failed save stays pending.

#include <algorithm>
#include <array>
#include <ctime>
#include <functional>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

#include "app/menus/popup.h"
#include "app/pages/note_text.h"
#include "app/pages/painters.h"
#include "app/pages/pages.h"
#include "app/ui/icons.h"
#include "app/ui/runs.h"
#include "app/ui/scroll_area.h"
#include "app/ui/widgets/buttons.h"
#include "app/ui/widgets/capsules.h"
#include "app/ui/widgets/editor_layout.h"
#include "app/ui/widgets/fields.h"
#include "core/scripture/model.h"
#include "core/time.h"
#include "core/unicode.h"

namespace tolvane::pages {

// The answer is remembered under the item's uid and the store's revision, a refusal included, so a
// frame in which neither changed does not look the item up again. An item that could not be read
// is the one result not remembered. The verse comes back only for an undeleted note that the store
// also holds as the verse's note.
std::optional<books::VerseRef> library::State::open_note(study::StudyStore& store) const {
  if (!open_item) return std::nullopt;
  if (open_note_seen && open_note_seen->uid == open_item->uid && open_note_seen->revision == store.revision())
    return open_note_seen->verse;
  auto item = store.item(open_item->uid);
  if (!item) return std::nullopt;  // not read this time: asked again next frame
  const auto find = [&]() -> std::optional<books::VerseRef> {
    // Two layers of absence meet here: an empty outer `item` has already returned as not read,
    // while an empty inner one is an answer, that there is no such item, and is remembered.
    if (!*item || (*item)->uid != open_item->uid || (*item)->deleted_at) return std::nullopt;
    if ((*item)->kind != records::ItemKind::Note) return std::nullopt;
    const auto verse = study::note_verse(**item);
    if (!verse || !records::VerseId::is_valid(records::VerseId::pack(*verse))) return std::nullopt;
    // The store is asked for the verse's note and the uids are compared, because an item can name
    // a verse without being the note the store gives for it. The page edits by verse, so opening
    // such an item would show and change a different note.
    const study::Note* note = store.note(*verse);
    if (!note || note->uid != (*item)->uid) return std::nullopt;
    return verse;
  };
  open_note_seen = OpenNoteSeen{open_item->uid, store.revision(), find()};
  return open_note_seen->verse;
}

namespace notes {
namespace {

// No note and a note with empty text give the same result, so a caller that must tell them apart
// asks store.note itself, as settle does.
std::string stored_or_empty(const study::StudyStore& store, books::VerseRef v) {
  const study::Note* n = store.note(v);
  return n ? n->text : std::string();
}

std::string lower_ago(std::int64_t t) {
  std::string s = time::ago(t);
  // The phrase follows another word on its line, so its first letter goes to lower case. The cast
  // to unsigned char matters because std::tolower is undefined for a negative char, which a byte
  // of a multi-byte character can be.
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

// These two give the bookmark icon the three-argument form of an icons::Icon, so that show_note
// can put either one in its table of header icons.
void bookmark_filled(const ui::Painter& p, const ui::Rect& r, text::Colour c) { icons::bookmark(p, r, c, true); }
void bookmark_outline(const ui::Painter& p, const ui::Rect& r, text::Colour c) { icons::bookmark(p, r, c, false); }


// The line around byte `at`: its first byte and its end.
std::pair<std::size_t, std::size_t> line_at(std::string_view text, std::size_t at) {
  at = std::min(at, text.size());
  // At 0 the search is skipped, since at - 1 would wrap round and search from the end of the text.
  // Starting one byte before `at` makes a newline belong to the line it ends: in "ab\ncd", byte 2
  // gives {0, 2} and byte 3 gives {3, 5}.
  const std::size_t nl = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
  const std::size_t start = nl == std::string_view::npos ? 0 : nl + 1;
  const std::size_t end = std::min(text.find('\n', at), text.size());
  return {start, end};
}

// Which tools the editor's cursor makes active.
std::array<bool, 6> active_tools(std::string_view text, std::optional<widgets::EditorCursor> cursor) {
  // The indices follow the order of the toolbar's LABELS. Entry 5, the link tool, is never set, as
  // it has no state in the text.
  std::array<bool, 6> active{};
  if (!cursor) return active;
  const auto [start, end] = line_at(text, cursor->caret);
  const std::string_view line = text.substr(start, end - start);
  const LineKind kind = line_kind(line).first;
  active[0] = kind == LineKind::Heading;
  active[3] = kind == LineKind::Bullet;
  active[4] = kind == LineKind::Quote;
  // The spans are measured in bytes of the line, so the caret is made relative to the line's
  // start. Both ends count as inside: with a span whose text is bytes 2 to 4, the carets 2, 3 and
  // 4 light its tool.
  const std::size_t at = std::min(cursor->caret, text.size()) - start;
  for (const Span& span : spans(line))
    if (at >= span.text.start && at <= span.text.end) {
      active[1] = active[1] || span.bold;
      active[2] = active[2] || span.italic;
    }
  return active;
}

// What the editor's layout takes from the palette, told as one number.
std::uint64_t palette_look(const theme::Palette& palette) {
  const appearance::Palette& colours = palette;
  // The hash below reads the palette's raw bytes. Padding could differ between two equal palettes
  // and make an unchanged look seem new, so a type with padding must not compile here.
  static_assert(std::has_unique_object_representations_v<appearance::Palette>);
  return std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(&colours), sizeof colours));
}

std::size_t byte_of_char(std::string_view s, std::size_t chars) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < chars && i < s.size(); ++n) unicode::next_char(s, i);
  return i;
}

}  // namespace

// Draws the six tools and applies a pressed one to the note at once, through State::edited. It
// returns true when the link tool was pressed, leaving the popup to the caller, which places it
// further down the page. The cursor is the one `editor` had before this frame's editor runs.
bool toolbar(ui::Ui& ui, State& state, const theme::Palette& palette, float left, float top, const ui::Id& editor,
             double now) {
  if (!state.note) return false;
  ui::Painter& p = ui.painter();
  widgets::capsule(p, {{left, top}, {left + 193, top + 32}}, palette);
  p.rect_filled({{left + 32, top + 8}, {left + 33, top + 24}}, 0, palette.separator);
  const auto cursor = widgets::text_editor_cursor(ui.interaction(), editor);
  const std::array<bool, 6> active = active_tools(state.note->text, cursor);
  static constexpr std::string_view LABELS[] = {"Heading", "Bold", "Italic", "List", "Quote", "Link"};
  static constexpr std::string_view MARKERS[] = {"# ", "**", "*", "\u2022 ", "> ", ""};
  bool link = false;
  for (std::size_t i = 0; i < 6; ++i) {
    // The first tool stands alone, followed by a separator one point wide, so the other five start
    // at left + 33. The last starts at left + 161 and ends at left + 193, the capsule's right
    // edge.
    const float x = i == 0 ? left : left + 33 + 32 * static_cast<float>(i - 1);
    const ui::Rect r = ui::Rect::from_min_size({x, top}, {32, 32});
    const ui::Response resp = ui.interact(ui.id().with("tool").with(i), r, ui::Sense::Click, {ui::Role::Button, LABELS[i]});
    text::Colour ink = palette.ink;
    if (active[i]) {
      p.circle_filled(r.center(), 16, palette.accent_soft);
      ink = palette.accent;
    } else if (const auto wash = widgets::hover_fill(ui, resp, palette, false)) {
      p.circle_filled(r.center(), 16, *wash);
    }
    const ui::Rect box = ui::Rect::from_min_size(r.center() - ui::Vec2{8, 8}, {16, 16});
    if (i == 1 || i == 2) {
      const text::GalleyRef g = p.fonts().layout_no_wrap(i == 1 ? "B" : "I", i == 1 ? text::FontId{"ui-bold", 13}
                                                                                : text::FontId{"serif-italic", 14}, ink);
      p.galley(box.center() - ui::Vec2{g->width() / 2, g->height() / 2}, *g, ink);
    } else {
      const icons::WeightScope weight;
      const icons::Icon icon = i == 0 ? icons::text_size : i == 3 ? icons::list : i == 4 ? icons::quote : icons::link;
      icon(p, box, ink);
    }
    if (!resp.clicked) continue;
    // The link tool works without a cursor, as link_popup adds its line at the end of the text, so
    // it is handled before the cursor is asked for.
    if (i == 5) {
      link = true;
      continue;
    }
    if (!cursor) continue;
    const std::string& text = state.note->text;
    // The cursor holds bytes and may have its caret before its anchor, while the toggles take
    // ordered character indices. Both ends are also held within the text, so that substr stays in
    // range.
    const std::size_t lo = std::min({cursor->caret, cursor->anchor, text.size()});
    const std::size_t hi = std::min(std::max(cursor->caret, cursor->anchor), text.size());
    const Selection chars{unicode::char_count(std::string_view(text).substr(0, lo)),
                          unicode::char_count(std::string_view(text).substr(0, hi))};
    auto [changed, selection] =
        i == 1 || i == 2
            ? toggle_wrap(text, chars, MARKERS[i])
            : toggle_line_prefix(text, unicode::char_count(std::string_view(text).substr(0, line_at(text, lo).first)),
                                 chars, MARKERS[i]);
    // The offsets are counted in the changed text, before it is moved away on the next line. The
    // caret goes to the selection's end and the anchor to its start, so a selection made backwards
    // comes out forwards.
    const widgets::EditorCursor moved{byte_of_char(changed, selection.second), byte_of_char(changed, selection.first)};
    state.edited(std::move(changed), now);
    widgets::set_text_editor_cursor(ui.interaction(), editor, moved);
    // The press was on a button, so focus is handed back to the editor and typing can go on in the
    // new selection.
    ui.interaction().request_focus(editor);
  }
  return link;
}

// Returns true when the delete entry was chosen and leaves the deleting to show_note, which still
// needs the note for the rest of its frame. The other entries take effect through an action or the
// clipboard.
bool more_menu(menu::Menu& m, const OpenNote& note, const PageContext& context, std::vector<actions::Action>& actions) {
  m.set_min_width(180);
  if (m.button("open", "Open in Reader", "", false).clicked) {
    if (const auto chapter = note.verse.chapter_idx())
      actions.push_back(actions::Action::GoToChapter{*chapter, note.verse.verse, true});
    m.close();
  }
  if (m.button("copy", "Copy as Markdown", "", false).clicked) {
    // The text comes from the open note, so edits not yet saved are copied too, with their bullets
    // back in the stored "- " form.
    if (context.set_clipboard) context.set_clipboard(stored_text(note.text));
    m.close();
  }
  m.separator();
  const bool remove = m.button("delete", "Delete Note", "", false).clicked;
  if (remove) m.close();
  return remove;
}

// Returns true once a verse has been added, which tells the caller to close the menu. In the other
// cases the popup stays open with the query as typed.
bool link_popup(menu::Menu& m, State& state, const ui::Id& editor, double now) {
  ui::Ui& ui = m.ui();
  m.set_min_width(220);
  const theme::Palette& palette = m.palette();
  const float x = ui.cursor().x, y = ui.cursor().y;
  text(ui.painter(), "Link a verse", {"ui", 13}, palette.ink_2, false, x + 4, y, 20);
  const ui::Rect field = ui::Rect::from_min_size({x, y + 24}, {200, 28});
  const ui::Id field_id = ui.id().with("link-query");
  ui.interaction().request_focus(field_id);
  const widgets::EditResponse r =
      widgets::text_field(ui, palette, field, state.link_query, "Isaiah 9:2", nullptr, false, false, field_id);
  m.need_width(200);
  ui.set_cursor({x, field.max.y + 4});
  // The order matters: Enter is taken from the input only while the field has focus, so that the
  // key is otherwise left for others to use.
  if (!r.has_focus || ui.input().consume_key(ui::Key::Enter) == 0 || !state.note) return false;
  const auto found = reference::suggest(state.link_query, 1);
  // A passage without a verse, such as a whole chapter, cannot be linked from here, so Enter then
  // changes nothing and the query can be completed.
  if (found.empty() || !found.front().verse) return false;
  const reference::Reference& ref = found.front();
  std::string text = state.note->text;
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += "\u2022 " + verse_title({ref.book, ref.chapter, *ref.verse});
  const std::size_t end = text.size();
  state.edited(std::move(text), now);
  widgets::set_text_editor_cursor(ui.interaction(), editor, {end, end});
  state.link_query.clear();
  return true;
}

// Works out the word count and passages when they are first asked for after a change, then hands
// out the same object until changed() drops it. With no earlier facts the whole text is read;
// otherwise facts_kept says how much of both ends can be reused.
std::shared_ptr<const OpenNote::Derived> OpenNote::shown() {
  if (!derived) {
    if (facts_kept)
      facts.update(text, facts_kept->first, facts_kept->second);
    else
      facts.reset(text);
    // SIZE_MAX at both ends means nothing has changed since these facts were made, so the minimum
    // taken in changed() starts from the first edit's own values.
    facts_kept = std::pair{SIZE_MAX, SIZE_MAX};
    // A new one each time: a frame may still hold the last.
    derived = std::make_shared<const Derived>(Derived{facts.words(), facts.mentioned()});
  }
  return derived;
}

// Several edits can come before the next shown(), so the smaller kept length wins at each end.
// Keeping 10 and 50 bytes, then 40 and 5, leaves 10 at the front and 5 at the back. Without facts
// to build on there is nothing to narrow, and shown() reads everything.
void OpenNote::changed(std::size_t front, std::size_t back) {
  derived.reset();
  if (facts_kept) facts_kept = std::pair{std::min(facts_kept->first, front), std::min(facts_kept->second, back)};
}

// Replaces the open note whole, along with its pending edit, so whoever switches notes must flush
// first. `saved` keeps the stored text as it was given, while the editor's text is its display
// form. The retry state is cleared so that one note's failed saves do not hold back the next.
void State::load(books::VerseRef verse, std::string_view stored) {
  note = OpenNote{verse, display_text(stored), std::string(stored), std::nullopt, std::nullopt, nullptr, std::nullopt,
                  widgets::next_text_revision(), true, std::nullopt, {}, std::nullopt};
  retry.succeeded();
}

// For a text made outside the editor. The common ends are measured before the old text is
// overwritten, and a new revision makes the kept layout stale. The new text may hold unconverted
// bullets, so display_form is dropped and the next change in the editor checks the whole text.
void State::edited(std::string text, double now) {
  if (!note) return;
  const auto [front, back] = widgets::common_ends(note->text, text);
  note->text = std::move(text);
  note->revision = widgets::next_text_revision();
  note->display_form = false;
  edited(front, back, now);
}

// For a change already made to note->text in place: it records which ends stayed the same and
// restarts the wait for autosave.
void State::edited(std::size_t kept_front, std::size_t kept_back, double now) {
  if (!note) return;
  note->changed(kept_front, kept_back);
  note->edited_at = now;
}

// Queues a save if the stored form differs from what was last saved, and keeps that text in
// `saving` for settle to compare with the store. An edit typed and then undone queues nothing. The
// pending time is cleared either way, so a second call without a new edit does nothing.
void State::flush(std::vector<actions::Action>& actions) {
  if (!note) return;
  if (note->edited_at) {
    std::string stored = stored_text(note->text);
    if (stored != note->saved) {
      actions.push_back(actions::Action::SetNote{note->verse, stored});
      note->saving = std::move(stored);
    }
  }
  note->edited_at.reset();
}

// Must run after the queued actions have been carried out, since it judges a save by what the
// store now holds.
void State::settle(const study::StudyStore& store, double now) {
  if (!note || !note->saving) return;
  const std::string held = stored_or_empty(store, note->verse);
  // A note of nothing but white space also counts as saved when the store holds no note for the
  // verse. Its text would not equal the empty string compared here, and it would be tried again
  // without end.
  if (held == *note->saving || (unicode::trim(*note->saving).empty() && store.note(note->verse) == nullptr)) {
    note->saved = std::move(*note->saving);
    retry.succeeded();
  } else {
    // Not written: the edit stays pending, and the next try waits longer
    // each time, so a full disk neither spins the window nor repeats itself.
    retry.failed(now);
    // Typing since the flush has already set a later time, which is kept; otherwise the edit is
    // marked pending again so that save_at gives a next try.
    if (!note->edited_at) note->edited_at = now;
  }
  note->saving.reset();
}

std::optional<double> State::save_at() const {
  if (!note || !note->edited_at) return std::nullopt;
  // The later of the two times wins. With an edit at 100 and a next try at 130, the result is 130
  // as long as AUTOSAVE is at most 30; with no try waiting, the edit's time alone decides.
  return std::max(*note->edited_at + AUTOSAVE, retry.next_at().value_or(0.0));
}

// Draws the page from top to bottom, carrying the height reached in `y`, and returns true when the
// page is to be left, after Back or a deletion. Presses are gathered on the way and acted on at
// the end, because the drawing uses the open note throughout.
bool State::show_note(ui::Ui& ui, const ui::Rect& rect, const PageContext& context, books::VerseRef verse,
                      std::vector<actions::Action>& actions) {
  const app::Settings& settings = *context.settings;
  const theme::Palette& palette = theme::palette(settings.dark, settings.applied_theme);
  ui::Painter& p = ui.painter();
  study::StudyStore& store = *context.store;
  const auto translation = page_translation(context);
  const double now = context.input_time;

  // Keep the open note in step with the store.
  if (!note || note->verse != verse) {
    // Loading replaces the note, so the edits of the one being left are queued first.
    flush(actions);
    load(verse, stored_or_empty(store, verse));
  } else if (!note->edited_at && !note->saving && note->store_seen != store.revision()) {
    // Looked at again only once the store changed: a long note costs a
    // frame nothing here.
    const study::Note* n = store.note(verse);
    const std::string_view held = n ? std::string_view(n->text) : std::string_view();
    if (held != note->saved && stored_text(note->text) == note->saved) load(verse, held);
    // Set after any load, which would have replaced it with a fresh note's value. Until the
    // store's revision moves again, the texts are not compared.
    note->store_seen = store.revision();
  }

  const float t = std::min(rect.width(), 720.0f);
  // The column is centred and at most 720 wide. In a page 1000 wide starting at 0, x0 is 140 and
  // the text runs from 180 to 820.
  const float x0 = (rect.min.x + rect.max.x) / 2 - t / 2;
  const widgets::Button back{"Library", icons::chevron_left, 24, widgets::ButtonStyle::Plain};
  const ui::Rect br = ui::Rect::from_min_size({x0 + 30, rect.min.y + context.toolbar_height}, {back.width(p), 24});
  const bool closing = back.show(ui, palette, br, ui.id().with("note-back")).clicked;

  // Only noted here: resetting the note while the page is still being drawn would leave the code
  // below without the note it reads.
  bool deleted = false;
  {
    const ui::Rect area_rect{{x0 + 40, rect.min.y + 28}, {x0 + t - 40, rect.max.y}};
    ui::ScrollArea area(ui, area_rect, ui::Id("note-editor"));
    ui::Ui& in = area.ui();
    const float L = area_rect.min.x, R = area_rect.max.x, W = std::max(R - L, 1.0f);
    const float top = area.content_top() + context.toolbar_height;
    const std::string title_text = verse_title(verse);
    title(p, palette, title_text, "", L, top + 20);

    const study::Note* stored = store.note(verse);
    std::string meta = "New note";
    if (stored) {
      const std::tm tm = local_tm(stored->created);
      meta = fmt::format("Created {} {} \u00b7 {} {}", tm.tm_mday, MONTH_NAMES[tm.tm_mon],
                         stored->changed ? "Edited on another device" : "Edited", lower_ago(stored->updated));
    }
    text(p, meta, {std::string(text::PROPORTIONAL), 12}, palette.ink_3, false, L, top + 58, 16);

    // Stays empty when there is no translation or it lacks the verse. The verse block below then
    // draws the number and the bar without text.
    std::string plain;
    if (translation)
      if (auto v = translation->find(verse)) plain = v->plain_text();
    const bool marked = store.bookmark(verse) != nullptr;
    const icons::Icon heads[] = {marked ? bookmark_filled : bookmark_outline, icons::share, icons::trash,
                                 icons::ellipsis};
    static constexpr std::string_view NAMES[] = {"bookmark", "share", "delete", "more"};
    for (std::size_t i = 0; i < 4; ++i) {
      // Buttons 32 wide at a step of 36 start at R - 140, which puts the fourth at R - 32, ending
      // flush with the column's right edge.
      const ui::Rect r = ui::Rect::from_min_size({R - 140 + 36.0f * static_cast<float>(i), top + 20}, {32, 32});
      const ui::Response head = widgets::round_button(in, palette, r, heads[i], in.id().with("note-head").with(NAMES[i]));
      if (i == 3) {
        menu::popup(in, head, palette).show(in, [&](menu::Menu& m) {
          if (more_menu(m, *note, context, actions)) deleted = true;
        });
        continue;
      }
      if (!head.clicked) continue;
      if (i == 0) actions.push_back(actions::Action::ToggleBookmarkAt{verse});
      if (i == 1) {
        if (context.set_clipboard)
          context.set_clipboard(fmt::format("{} \u2014 {}\n\n{}", title_text, plain, stored_text(note->text)));
        actions.push_back(actions::Action::Toast{fmt::format("Copied the note on {}", title_text)});
      }
      if (i == 2) deleted = true;
    }

    float y = top + 94;
    if (const auto* copies = store.note_copies(verse))
      for (const study::Note& copy : *copies) {
        const float w = std::min(W, 600.0f);
        auto g = p.fonts().layout_shared(text::LayoutJob::simple(plain_preview(copy.text), {"ui", 14}, palette.ink,
                                                                 std::max(w - 32, 1.0f)));
        // The 96 points besides the text are 40 above it, 14 down to the buttons, 24 for the
        // buttons and 18 below them.
        const ui::Rect card{{L, y}, {L + w, y + g->height() + 96}};
        p.rect_filled(card, 12, palette.fill);
        p.rect_stroke(card, 12, 1, palette.border);
        text(p, fmt::format("Conflict copy \u00b7 {}", lower_ago(copy.updated)), {"ui-semibold", 12}, palette.ink_2,
             false, L + 16, y + 16, 16);
        p.galley({L + 16, y + 40}, *g, palette.ink);
        const float by = y + 40 + g->height() + 14;
        const widgets::Button keep{"Use This Version", nullptr, 24, widgets::ButtonStyle::Secondary};
        const widgets::Button drop{"Delete Copy", nullptr, 24, widgets::ButtonStyle::Plain};
        const float kw = keep.width(p);
        // The copy's uid is part of each button's id, so the buttons of several cards do not share
        // one state. A press queues an action and leaves the list being walked as it is.
        if (keep.show(in, palette, ui::Rect::from_min_size({L + 16, by}, {kw, 24}), in.id().with("copy-keep").with(copy.uid))
                .clicked)
          actions.push_back(actions::Action::SaveNote{copy.uid, copy.text, verse});
        if (drop.show(in, palette, ui::Rect::from_min_size({L + 16 + kw + 8, by}, {drop.width(p), 24}),
                      in.id().with("copy-delete").with(copy.uid))
                .clicked)
          actions.push_back(actions::Action::DeleteItem{copy.uid});
        y = card.max.y + 12;
      }

    // The verse with its highlight.
    {
      const float vw = std::min(W, 600.0f);
      auto number = p.fonts().layout_no_wrap(std::to_string(verse.verse), {"ui-semibold", 11}, palette.verse);
      const float n = number->width() + 4;
      // The 23 points taken off are the 19 between the column's edge and the text and 4 at the
      // right. The first line is narrower by n as well, because the verse number stands before it.
      auto lines = plain.empty() ? std::vector<std::vector<widgets::Run>>{}
                                 : widgets::flow_indented(p, plain, {"serif", 20}, 6, 15, std::max(vw - 23, 1.0f),
                                                          std::max(vw - 23 - n, 1.0f));
      const auto colour = store.highlight(verse);
      // Rows are 34 apart and 32 tall, so the gap after the last one is taken off: three lines
      // give 100. No lines count as one and give 32.
      const float b = std::max(static_cast<float>(std::max<std::size_t>(lines.size(), 1)) * 34 - 2, 20.0f);
      p.rect_filled({{L, y}, {L + 3, y + b}}, 2,
                    colour ? palette.swatch[static_cast<std::size_t>(*colour)] : palette.border);
      p.galley({L + 19, y + 12 - number->height() / 2}, *number, palette.verse);
      for (std::size_t i = 0; i < lines.size(); ++i) {
        const float row = y + 34.0f * static_cast<float>(i);
        const float start = L + 19 + (i == 0 ? n : 0);
        if (colour) {
          // The runs are measured first so that the highlight can be painted before the text,
          // which then lies on top of it.
          float w = 0;
          for (const auto& run : lines[i]) w += widgets::line(p, run.text, run.font, palette.ink, run.tracking)->width();
          p.rect_filled({{start, row}, {start + w + 4, row + 32}}, 4, palette.highlight[static_cast<std::size_t>(*colour)]);
        }
        widgets::paint_runs(p, lines[i], palette.ink, start + 2, row + 16 + 20 * 0.4345f);
      }
      y += b;
    }

    // The verse is part of the id, so the cursor and laid-out height kept for one note are not
    // applied to another.
    const ui::Id editor_id = in.id().with("note-text").with(verse_key(verse));
    const float yt = y + 20;
    // Runs before the count and the editor, so both see a tool's change in the same frame. The
    // press on the link tool is kept until the popup has been placed.
    const bool link_tool = toolbar(in, *this, palette, L, yt, editor_id, now);

    // The word count and the note, formatted.
    const std::size_t words = note->shown()->words;
    text(p, fmt::format("Markdown \u00b7 {} {}", words, words == 1 ? "word" : "words"),
         {std::string(text::PROPORTIONAL), 12}, palette.ink_3, true, R, yt + 8, 16);
    const float ye = yt + 52;
    {
      // The editor grows with its text, so the page scrolls, not the editor.
      const float ew = std::min(W, 560.0f);
      // As tall as the editor last laid the text out; before that, a long
      // text is guessed at (the next frame has its height), since laying it
      // out whole costs what the editor saves by laying out what it shows.
      const auto laid_h = widgets::text_editor_height(in.interaction(), editor_id);
      const float h = laid_h                                ? *laid_h
                      : note->text.size() < widgets::LAID_OUT_WHOLE ? render_note_text(p.fonts(), note->text, ew, std::nullopt, palette)->height()
                                                           : 24.0f * static_cast<float>(std::count(note->text.begin(), note->text.end(), '\n') + 1);
      // The spare 48 points and the least height of 160 leave room below a short note. A text 24
      // high gets 160, one 240 high gets 288.
      const ui::Rect er{{L, ye}, {L + ew, ye + std::max(h + 48, 160.0f)}};
      text::Fonts& fonts = p.fonts();
      std::optional<OpenNote::Formatted>& kept = note->formatted;
      // Held by reference because the editor is given the same revision to change, and the
      // layouter must compare with the value at the time it is called.
      const std::uint64_t& revision = note->revision;
      const widgets::Layouter layouter(
          [&fonts, &palette, &kept, &revision](std::string_view t, std::optional<std::size_t> cursor, float wrap) {
            std::optional<std::size_t> line;
            if (cursor)
              line = static_cast<std::size_t>(std::count(t.begin(), t.begin() + std::min(*cursor, t.size()), '\n'));
            // The job is kept for as long as all it was made from is the same. The cursor counts
            // by its line, not its byte, so moving along a line does not format the text again.
            if (!kept || kept->revision != revision || kept->cursor_line != line || kept->wrap != wrap ||
                !(kept->palette == palette))
              kept = OpenNote::Formatted{revision, line, wrap, palette,
                                         std::make_shared<const text::LayoutJob>(note_job(fonts, t, wrap, line, palette))};
            return kept->job;
          },
          palette_look(palette));
      widgets::TextEditorLook look;
      look.placeholder = "Write a note\u2026";
      look.placeholder_colour = palette.ink_3;
      look.selection = palette.selection;
      look.caret = palette.accent;
      look.line_height = 24;
      if (const widgets::EditResponse r = widgets::text_editor(in, er, note->text, layouter, look, editor_id, &note->revision);
          r.changed) {
        // Typing "- " or "* " at a line's start makes a bullet at once.
        std::optional<std::string> shown;
        if (note->display_form) {
          // The text was in display form before this change, so only lines touched by the changed
          // bytes can need forming. With 20 bytes, 5 kept in front and 12 at the back, these are
          // bytes 5 to 8. Without that promise the whole text is formed and compared.
          shown = display_text_around(note->text, r.kept_front, note->text.size() - r.kept_back);
        } else if (std::string whole = display_text(note->text); whole != note->text) {
          shown = std::move(whole);
        }
        // The editor's own change is recorded first. The second edited() call compares the text
        // with its formed version and knows nothing of what was typed, so without this one the
        // word count could reuse blocks that are out of date.
        edited(r.kept_front, r.kept_back, now);
        if (shown) {
          if (auto c = widgets::text_editor_cursor(in.interaction(), editor_id)) {
            const std::size_t grow = shown->size() - note->text.size();
            widgets::set_text_editor_cursor(in.interaction(), editor_id, {c->caret + grow, c->anchor + grow});
          }
          edited(std::move(*shown), now);
        }
        // Set last, since edited() with a whole text clears the flag.
        note->display_form = true;
      }
      y = er.max.y + 20;
    }

    // Passages the note mentions, and linking one more.
    const float yl = y;
    float x = L + text(p, "Linked", {"ui-semibold", 12}, palette.ink_3, false, L, yl + 4, 16) + 8;
    // Of the text as the editor left it; the frame's own reference keeps it
    // whole while the chips are drawn.
    const std::shared_ptr<const OpenNote::Derived> shown = note->shown();
    for (const reference::Reference& ref : shown->mentioned) {
      const std::string label = ref.display();
      const float c = p.fonts().layout_no_wrap(label, {"ui-semibold", 12}, palette.accent)->width() + 36;
      // The chips keep to one row: the first that would pass the right edge ends it, and later
      // passages are left out. The button for linking a verse follows whatever was drawn.
      if (x + c > R) break;
      const ui::Rect chip{{x, yl}, {x + c, yl + 24}};
      const ui::Response r =
          in.interact(in.id().with("linked").with(label), chip, ui::Sense::Click, {ui::Role::Link, label});
      p.rect_filled(chip, 12, r.hovered ? palette.selection : palette.accent_soft);
      {
        const icons::WeightScope weight;
        icons::link(p, {{x + 10, yl + 6}, {x + 22, yl + 18}}, palette.accent);
      }
      text(p, label, {"ui-semibold", 12}, palette.accent, false, x + 26, yl + 4, 16);
      // A passage without a verse still leads to its chapter, and the last argument says whether
      // there is a verse.
      if (r.clicked) actions.push_back(actions::Action::GoToChapter{ref.chapter_idx(), ref.verse, ref.verse.has_value()});
      x += c + 8;
    }
    {
      const float w = p.fonts().layout_no_wrap("Link verse", {"ui-medium", 12}, palette.ink_2)->width() + 36;
      const ui::Rect br{{x, yl}, {x + w, yl + 24}};
      const ui::Response r = in.interact(in.id().with("link-verse"), br, ui::Sense::Click, {ui::Role::Button, "Link verse"});
      if (r.hovered) p.rect_filled(br, 12, palette.fill);
      p.rect_stroke(br, 12, 1, palette.border);
      {
        const icons::WeightScope weight;
        icons::plus(p, {{x + 10, yl + 6}, {x + 22, yl + 18}}, palette.ink_2);
      }
      text(p, "Link verse", {"ui-medium", 12}, palette.ink_2, false, x + 26, yl + 4, 16);
      // Cleared on the press that asks for the popup, so a query left from an earlier visit is not
      // shown again.
      if (r.clicked || link_tool) link_query.clear();
      menu::Popup popup = menu::popup(in, r, palette, menu::Inside::KeepsOpen);
      popup.show(in, [&](menu::Menu& m) {
        if (link_popup(m, *this, editor_id, now)) m.close();
      });
      // After showing: the tool's own press would count as one outside it.
      if (link_tool) popup.open();
    }
    y = yl + 24;
    area.finish(y + 40);
  }

  if (deleted) {
    actions.push_back(actions::Action::DeleteNote{verse});
    // Dropping the note also drops its pending edit, so no later flush can write the deleted text
    // back. Returning here skips the autosave for the same reason.
    note.reset();
    return true;
  }
  // Autosave a moment after the last edit, or at the back-off's next try.
  if (const auto at = save_at()) {
    if (now > *at)
      flush(actions);
    else
      ui.interaction().request_repaint_after(*at - now + 0.05);
  }
  if (closing) {
    // The note stays open here until another verse's note loads, so a save
    // that fails is tried again.
    flush(actions);
    return true;
  }
  return false;
}

}  // namespace notes
}  // namespace tolvane::pages
