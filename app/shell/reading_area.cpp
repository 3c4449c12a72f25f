// The reading area: the central panel around the reader — its width beside
// a right-side card, the column heads of a parallel view, the reader itself,
// the band that hides text scrolled under the heads, and the chapter
// capsule at its foot. Controls only append actions.

#include <cmath>

#include <fmt/format.h>

#include "app/shell/bible_app.h"
#include "app/shell/focus_bar.h"
#include "app/shell/toolbar.h"
#include "app/shell/translation_menu.h"
#include "app/menus/popup.h"
#include "app/popups/book_picker.h"
#include "app/popups/panel.h"
#include "app/ui/icons.h"
#include "app/ui/overlay.h"
#include "app/ui/shadow.h"
#include "app/ui/widgets/buttons.h"
#include "app/ui/widgets/capsules.h"
#include "core/unicode.h"

namespace tolvane::app {
namespace {

constexpr float COLUMN_HEADS = 66;
// Added to the reader's inset and to the paper band while a search has results; with two columns
// the two bands come to 66 + 48 = 114.
constexpr float SEARCH_BAND = 48;
// The card is painted from this width and height, while button_capsule() is given only its left
// edge, its centre and 36, so these sizes have to be changed together.
constexpr float CAPSULE_WIDTH = 73;
constexpr float CAPSULE_HEIGHT = 32;

// Halves go away from zero whatever the rounding mode: 524.5 gives 525 and -2.5 gives -3. Capsule
// positions pass through here so that they land on whole points.
float round_half_away(float x) { return std::round(x); }

// The translation's abbreviation and name in a column head, and its close
// button (columns after the first).
void column_head(ui::Ui& ui, const theme::Palette& palette, const library::Library& library,
                 const library::Entry& entry, std::size_t index, float x, float w, float y0,
                 std::vector<actions::Action>& actions) {
  ui::Painter& p = ui.painter();
  text::Fonts& fonts = p.fonts();
  if (index >= 1) {
    // The button ends flush with the column's right edge, and its centre falls at y0 + 17.
    const ui::Rect close = ui::Rect::from_min_size({x + w - 24, y0 + 5}, {24, 24});
    // The column's index is part of the id, so several columns' buttons keep separate hover and
    // click states.
    const ui::Response r = ui.interact(ui::Id("column-close", index), close, ui::Sense::Click,
                                       {ui::Role::Button, "Close"});
    // The circle goes down before the cross, which would otherwise be painted over.
    if (auto fill = widgets::hover_fill(ui, r, palette, false); fill && r.hovered)
      p.circle_filled(close.center(), 12, *fill);
    const ui::Rect box = ui::Rect::from_min_size(close.center() - ui::Vec2{7, 7}, {14, 14});
    icons::close(p, box, r.hovered ? palette.ink : palette.ink_3);
    ui.interaction().tooltip(r, fmt::format("Close {}", entry.meta.abbrev));
    // The action names the translation rather than its position. The list of columns is untouched
    // here, so the heads still to be drawn this frame keep their indices.
    if (r.clicked) actions.push_back(actions::Action::RemoveColumn{entry.meta.id});
  }
  auto abbrev = fonts.layout_no_wrap(entry.meta.abbrev, {"ui-semibold", 13}, palette.ink);
  // Text is placed by its middle, y0 + 8, which is also the middle of the chevron's box, so both
  // stay level whatever the font's height.
  p.galley({x, y0 + 8 - abbrev->height() / 2}, *abbrev, palette.ink);
  // The measured width places both the chevron and the end of the click area: an abbreviation 30
  // wide is clickable from x - 4 to x + 50, with the chevron from x + 34 to x + 46.
  const float wide = abbrev->width();
  // The head toggles the column's menu.
  const ui::Response head = ui.interact(ui::Id("column-head", index), {{x - 4, y0 - 4}, {x + wide + 20, y0 + 20}},
                                        ui::Sense::Click, {ui::Role::Button, entry.meta.abbrev});
  menu::popup(ui, head, palette).show(ui, [&](menu::Menu& m) {
    app::column_menu(m, library, entry.meta.id, index, actions);
  });
  icons::chevron_down(p, ui::Rect::from_min_size({x + wide + 4, y0 + 2}, {12, 12}), palette.ink_2);
  auto name = fonts.layout_no_wrap(entry.meta.name, {"ui-medium", 11}, palette.ink_3);
  p.galley({x, y0 + 26 - name->height() / 2}, *name, palette.ink_3);
}

// "Result n of m", the stepper and the hint in a capsule centred over the
// reading column, its top at `y`.
void search_result_bar(ui::Ui& ui, const theme::Palette& palette, const SidebarSearch& search,
                       std::pair<float, float> span, float y, std::vector<actions::Action>& actions,
                       std::vector<ui::Rect>& toolbar_rects) {
  ui::Painter& p = ui.painter();
  text::Fonts& fonts = p.fonts();
  // The current result is counted from zero and shown from one, so index 0 of 5 reads "Result 1 of
  // 5".
  auto result = fonts.layout_no_wrap(fmt::format("Result {} of {}", search.current + 1, search.results),
                                     {"ui-medium", 12}, palette.ink_2);
  auto hint = fonts.layout_no_wrap("Esc to clear", {"ui", 12}, palette.ink_3);
  const float wr = result->width(), we = hint->width();
  // The 71 is everything but the two texts: 14 before the result, 8, the stepper's 24, 8 to the
  // divider, 9 to the hint and 8 after it. A changed gap below has to be changed here too.
  const float wc = wr + we + 71;
  // Centred on the span and then rounded: a span from 300 to 1000 and a width of 251 give 650 -
  // 125.5 = 524.5, so 525.
  const float x0 = round_half_away((span.first + span.second) / 2 - wc / 2);
  const ui::Rect capsule = ui::Rect::from_min_size({x0, y}, {wc, 32});
  widgets::capsule(p, capsule, palette);
  const float mid = capsule.center().y;
  p.galley({x0 + 14, mid - result->height() / 2}, *result, palette.ink_2);

  const ui::Rect stepper = ui::Rect::from_min_size({x0 + 14 + wr + 8, mid - 12}, {24, 24});
  // Both arrows share one click area; which of them was meant is decided from the pointer's height
  // when the click arrives.
  const ui::Response r = ui.interact(ui::Id("search-stepper"), stepper, ui::Sense::Click,
                                     {ui::Role::Button, "Previous / next result"});
  if (auto fill = widgets::hover_fill(ui, r, palette, false); fill && r.hovered)
    p.circle_filled(stepper.center(), 12, *fill);
  {
    // The weight holds until the closing brace, so the pen has to be made and both strokes drawn
    // inside it.
    icons::WeightScope weight(1.75f);
    const icons::Pen pen =
        icons::pen_for(p, ui::Rect::from_min_size(stepper.center() - ui::Vec2{7, 7}, {14, 14}), palette.ink_2);
    // The two chevrons mirror each other about y = 10: the upper rises from 8 to 4.5, the lower
    // falls from 12 to 15.5.
    const ui::Vec2 up[] = {pen.at({6.5f, 8}), pen.at({10, 4.5f}), pen.at({13.5f, 8})};
    const ui::Vec2 down[] = {pen.at({6.5f, 12}), pen.at({10, 15.5f}), pen.at({13.5f, 12})};
    icons::stroke_polyline(pen, up, false);
    icons::stroke_polyline(pen, down, false);
  }
  ui.interaction().tooltip(r, "Previous / next result (\u2191 \u2193 in the search field)");
  if (r.clicked) {
    // A click may come without a pointer position. It then counts as "next", as does one exactly
    // on the centre line; only a click above the centre steps back.
    const std::optional<ui::Vec2> at = r.pointer;
    actions.push_back(actions::Action::MoveSearchSelection{at && at->y < stepper.center().y ? -1 : 1});
  }
  widgets::capsule_divider(p, palette, stepper.max.x + 8, mid);
  p.galley({stepper.max.x + 8 + 9, mid - hint->height() / 2}, *hint, palette.ink_3);
  toolbar_rects.push_back(capsule);
}

}  // namespace

// Later steps paint over earlier ones, so the order matters: reader, paper band, heads, result
// bar, chapter capsule, side card, then the toolbar or focus bar. The reader also has to come
// first because the heads use the column positions it leaves, and the capsule and toolbar the
// chapter it settles on.
void BibleApp::reading_area(Frame& frame, ui::Ui& ui, std::vector<actions::Action>& actions, float panel_fraction,
                            const theme::Palette& palette, bool first) {
  const ui::Rect R = ui.max_rect();
  // Stored before the settings branch returns, so it is up to date in settings mode as well.
  reading_rect = R;
  ui::Painter& painter = ui.painter();
  // Settings take the whole area: none of the steps below run, the toolbar included.
  if (settings_ui) {
    settings_mode(ui, actions, palette);
    return;
  }

  // R1. The reading column's right edge, beside the Ask card.
  // The verse inspector's strip takes the Ask card's place.
  const float X = verse_panel ? R.max.x - panel::STRIP : R.max.x - ASK_SLOT * std::clamp(panel_fraction, 0.0f, 1.0f);
  // The column gives way as the Ask card slides in: at a fraction of 0.5, X is half of ASK_SLOT
  // from the right edge. The clamp keeps a fraction outside 0 to 1 from pushing X past either end.
  const ui::Rect column{R.min, {X, R.max.y}};

  // R2.–R4. Columns, and whether a single online column's chapter failed;
  // the top bands: the column heads and the search-result bar.
  const std::vector<std::string> ids = columns();
  // This uses the chapter as the previous frame left it, since the reader has not run yet; `here`,
  // further down, is read after it has.
  const std::optional<offline::Status> notice = offline::keep(offline, library, ids, focus_mode, reader.current.first);
  const float T = toolbar_height;
  const float h1 = ids.size() >= 2 ? COLUMN_HEADS : 0;
  // A query of nothing but spaces counts as no search, and a search without results reserves no
  // band.
  const bool search_bar = !unicode::trim(sidebar_search.query).empty() && sidebar_search.results > 0;
  const float h2 = search_bar ? SEARCH_BAND : 0;
  // The reader's inset and the paper band both use this sum; if they differed, the band would
  // cover the first lines or leave a gap above them.
  const float top_offset = h1 + h2;

  // R5. The reader, or the offline notice in its place.
  ui::Ui area = ui.child(column, "reading");
  // Focus mode hides an open page without closing it, so the reader shows in its place until focus
  // mode ends.
  const bool page_open = pages.is_open() && !focus_mode;
  if (page_open) {
    pages::PageContext context;
    context.library = &library;
    context.store = &store;
    context.settings = &settings;
    context.query = pages.query;
    context.toolbar_height = T;
    context.now = study::now();
    context.input_time = frame.interaction.time();
    // Captures the frame by reference, so the function can be called only while this frame lasts.
    context.set_clipboard = [&frame](const std::string& text) { frame.viewport.set_clipboard(text); };
    context.images = image_textures.get();
    context.wake = wake;
    pages.show(area, column, context, actions);
  } else if (notice && offline) {
    // The notice starts below the toolbar. The reader is not shown on this path, so its position
    // and column rectangles stay as they were and no reading time is counted.
    offline::show(area, {{column.min.x, column.min.y + T}, column.max}, palette, library, *offline, *notice, actions);
  } else {
    reader::ShowInput input;
    input.columns = ids;
    input.library = &library;
    input.store = &store;
    input.typography = reading_typography();
    input.generation = library_changes;
    // Outside focus mode the text starts below the toolbar and the bands: with a toolbar of 52,
    // two columns and no results, 52 + 66 + 0 = 118. Focus mode has no toolbar and uses a fixed
    // inset.
    input.inset = focus_mode ? 40 : T + top_offset;
    input.dark = settings.dark;
    input.theme = settings.applied_theme;
    // A scroll probe turns continuous scrolling on for the reader without changing the setting.
    input.continuous = settings.continuous_scroll || scroll_probe.has_value();
    // Tells the reader that a side panel is still moving, and so that its width may differ again
    // on the next frame.
    input.animating = panels.sidebar.running || panels.panel.running;
    // The open note and the cited verses are set afresh before each show(), so closing the note or
    // the Ask panel removes its marks on the same frame.
    reader.note_open = note_popover ? std::optional(note_popover->verse_ref) : std::nullopt;
    // The verses the open Ask panel's newest answer cites are marked.
    reader.cited = panels.ask ? panels.ask->cited() : std::vector<std::pair<books::VerseRef, books::VerseRef>>{};
    reader.show(area, input, actions);
    // R6. Reading time.
    track_reading(frame, ids);
  }
  if (first) trace(started, "reader laid out and painted");

  // R7. Text scrolled under the heads is hidden.
  if (top_offset > 0 && !page_open) painter.rect_filled({R.min, {X, R.min.y + T + top_offset}}, 0, palette.paper);

  // R8. Column heads.
  if (!page_open && ids.size() >= 2 && !reader.column_rects.empty()) {
    const float y0 = R.min.y + T + 16;
    // Each pair is a column's left edge and width. front() and back() need a list that isn't
    // empty, which the condition above ensures.
    const auto [first_x, first_w] = reader.column_rects.front();
    const auto [last_x, last_w] = reader.column_rects.back();
    painter.line_segment({first_x - 8, y0 + 49.5f}, {last_x + last_w + 8, y0 + 49.5f}, 1, palette.separator);
    // Bounded by both lists, because the rectangles come from the reader's last show() and the ids
    // from this frame. An id the library doesn't know is skipped without shifting the later
    // columns.
    for (std::size_t i = 0; i < ids.size() && i < reader.column_rects.size(); ++i)
      if (auto entry = library.get(ids[i]))
        column_head(ui, palette, library, *entry, i, reader.column_rects[i].first, reader.column_rects[i].second, y0,
                    actions);
  }

  // R9. The search-result bar.
  if (search_bar && !page_open)
    search_result_bar(ui, palette, sidebar_search, {R.min.x, X}, R.min.y + h1 + T + 24, actions, toolbar_rects);

  // R10. Chapter navigation, while the chapter shows.
  const books::ChapterIdx here = reader.current.first;
  if (!notice && !page_open) {
    const float margin = focus_mode ? 42 : 20;
    // Centred over the column up to X, not over the whole area, so the capsule moves along as the
    // side card opens.
    const float left = round_half_away((R.min.x + X) / 2 - CAPSULE_WIDTH / 2);
    // With the bottom at 800 and a margin of 20 the centre is 800 - 20 - 16 = 764, and the card
    // runs from 748 to 780.
    const float centre = round_half_away(R.max.y - margin - CAPSULE_HEIGHT / 2);
    const ui::Rect card =
        ui::Rect::from_min_size({left, centre - CAPSULE_HEIGHT / 2}, {CAPSULE_WIDTH, CAPSULE_HEIGHT});
    // It floats over the text: the text scrolls under it, it stays.
    const ui::OverlayScope overlay(painter);
    ui::paint_shadow(painter, card, 16, palette.popover);
    painter.rect_filled(card, 16, palette.surface);
    // Chapter 0 has nothing before it, yet under continuous scrolling the button stays on once the
    // reader is more than 40 into that chapter: 41 enables it, 40 does not.
    const bool previous = here.value > 0 || (settings.continuous_scroll && reader.top == here && reader.offset > 40);
    // The order matters: clicks[0] and clicks[1] below answer to these two entries. The third
    // value enables an item, so "next" goes off at LAST_CHAPTER itself.
    const widgets::CapsuleItem items[] = {
        {"Previous chapter (\u2190)", icons::chevron_left, previous, false},
        {"Next chapter (\u2192)", icons::chevron_right, here.value < reader::LAST_CHAPTER, false},
    };
    auto [capsule_rect, clicks] = widgets::button_capsule(ui, palette, true, items, left, centre, 36);
    if (clicks[0].clicked) actions.push_back(actions::Action::PreviousChapter{});
    if (clicks[1].clicked) actions.push_back(actions::Action::NextChapter{});
  }

  // R11. The Ask card at the right (the verse inspector takes its place
  // with its issue).
  if (verse_panel) {
    const ui::Rect card{{X, R.min.y + T}, {R.max.x - 8, R.max.y - 8}};
    ui::paint_shadow(painter, card, 16, palette.panel);
    painter.rect_filled(card, 16, palette.sidebar);
    ui::Ui inside = ui.child(card, "verse-panel");
    // The panel asks to be closed by returning true and is destroyed only once its show() is over.
    // X was worked out earlier, so the column takes the space back on the next frame.
    if (verse_panel->show(inside, library, settings, ids, actions)) verse_panel.reset();
  } else if (panel_fraction > 0) {
    // This branch also runs while the card is closing, until the fraction reaches zero, so the
    // card can slide out.
    AskCardInputs in;
    in.palette = &palette;
    in.area = R;
    in.left = X;
    in.toolbar_height = T;
    in.now = frame.interaction.time();
    in.context = ask_context();
    ask_card(ui, panels, in, toolbar_rects, toasts, actions);
  }

  // R12. The toolbar over the top, or in focus mode the focus bar.
  book_picker_open_ = false;
  if (!focus_mode) {
    // The backdrop fades in when content lies under the toolbar. With heads or a result bar it
    // isn't needed, since the paper band already covers the text from the top of the area.
    const float opacity = ui.interaction().animate_bool(ui::Id("toolbar-backdrop"),
                                                        page_open ? pages.scrolled
                                                                  : top_offset == 0 && reader.under_toolbar,
                                                        0.12f);
    // The inputs hold pointers to members and locals, and callbacks that capture by reference, so
    // they are meant for this one call.
    ToolbarInputs in;
    in.palette = &palette;
    in.left = R.min.x;
    in.top = R.min.y;
    in.right = X;
    in.background_opacity = opacity;
    in.toolbar_height = T;
    in.traffic_lights_end = traffic_lights_end;
    in.sidebar_width = panels.sidebar_width;
    in.sidebar_fraction = panels.sidebar_fraction;
    in.sidebar_target = panels.sidebar_target();
    in.panel_fraction = panels.panel_fraction;
    in.panel_target = panels.panel_target();
    in.ask_open = panels.ask != nullptr;
    in.card_shadow = [this, &palette](const ui::Painter& p) { paint_sidebar_shadow(p, panels.sidebar_shadow, palette); };
    in.chapter = here;
    in.settings = &settings;
    in.library = library.entries();
    in.columns = ids;
    in.search = &sidebar_search;
    in.search_keys = [this](ui::Input& input, std::vector<actions::Action>& acts) {
      sidebar.field_keys(input, library, settings.translation, settings.whole_words, reader.current.first, acts);
    };
    in.text_popover = [this](ui::Ui& u, const ui::Rect& anchor, std::vector<actions::Action>& acts) {
      text_popover(u, anchor, acts);
    };
    // The picker has its state recorded only when the toolbar calls this; otherwise
    // book_picker_open_ keeps the false set above. A missing entry is passed on as null metadata.
    in.book_picker = [&](const ui::Response& picker, const library::Entry* entry, books::ChapterIdx chapter,
                         std::vector<actions::Action>& out) {
      book_picker::show(ui, picker, palette, entry ? &entry->meta : nullptr, chapter, out);
      book_picker_open_ = book_picker::is_open(ui.interaction(), picker.id);
    };
    if (page_open) {
      in.open_page = static_cast<std::uint8_t>(pages.page);
      // The page has already been shown by now, so a query changed through this pointer reaches it
      // on the next frame.
      in.page_query = &pages.query;
    }
    if (recording) {
      recording_status.waiting_for_permission = recording->waiting();
      recording_status.source = recording->source() == recording::Source::SystemAudio ? RecordingSource::SystemAudio
                                                                                     : RecordingSource::Microphone;
      // The count is widened before the multiplication, which therefore runs in 64 bits; a count
      // of 1000 gives 16,000 samples.
      recording_status.samples = static_cast<std::uint64_t>(recording->elapsed().count()) * 16;
      recording_status.level = recording->level();
      recording_status.failed = recording->failed();
      in.recording = &recording_status;
    }
    // Emptied before the toolbar runs, then appended to the shared list afterwards, which may
    // already hold the result bar and the Ask card's part.
    toolbar_state.toolbar_rects.clear();
    {
      // The text scrolls under the toolbar.
      const ui::OverlayScope overlay(ui.painter());
      app::toolbar(ui, toolbar_state, in, actions);
    }
    // The record control's requests become the recording actions.
    for (const RecordRequest& r : toolbar_state.record_requests) {
      // Only Stop is told apart; a request of another kind starts a recording from the source it
      // names.
      if (r.kind == RecordRequest::Kind::Stop)
        actions.push_back(actions::Action::StopRecording{});
      else
        actions.push_back(actions::Action::StartRecording{r.source == RecordingSource::SystemAudio
                                                              ? recording::Source::SystemAudio
                                                              : recording::Source::Microphone});
    }
    // Without this, the same request would start or stop a recording again on the next frame.
    toolbar_state.record_requests.clear();
    toolbar_rects.insert(toolbar_rects.end(), toolbar_state.toolbar_rects.begin(), toolbar_state.toolbar_rects.end());
    if (first) trace(started, "toolbar laid out");
  } else {
    FocusInputs in;
    in.palette = &palette;
    in.area = R;
    in.demo_reveal = demo.reveal;
    in.shortcuts = &settings.shortcuts;
    // If the translation can't be loaded, the field stays at its default and the focus bar is
    // still shown.
    if (auto t = library.load(settings.translation)) in.translation = *t;
    in.chapter = here;
    in.reading_verse = reader.current.second;
    in.text_settings = [this](ui::Ui& popup, std::vector<actions::Action>& acts) {
      settings_ui::quick_text_settings(popup, settings, acts);
    };
    focus_overlay(ui, focus_bar, in, actions);
  }
}

}  // namespace tolvane::app
