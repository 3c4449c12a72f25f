// Every command of the window arrives here as one action and is applied
// completely; failures become toasts.

#include <algorithm>

#include <fmt/format.h>

#include "app/shell/bible_app.h"
#include "core/json_tree.h"
#include "core/unicode.h"
#include "core/scripture/copy.h"
#include "core/scripture/model.h"
#include "platform/open_url.h"

namespace tolvane::app {
namespace {

using A = actions::Action;

// Colour numbers 0 to 5 convert by a plain cast, so the enum's values have to stay in step with
// them. From 6 up the result is none, which Highlight hands to the store just as ClearHighlight
// does.
std::optional<records::HighlightColor> colour_of(std::uint8_t c) {
  if (c > 5) return std::nullopt;
  return static_cast<records::HighlightColor>(c);
}

void warm_one(library::Library& library, const std::string& id) {
  std::string ids[] = {id};
  library.warm(ids);
}

}  // namespace

// The three group handlers look first, and a true from one of them ends the call; after that a
// single branch of the chain runs. Branches that call dispatch again go through the whole
// sequence, handlers included. The action is this call's own copy, so branches may move out of it,
// and `a` stays valid across such a nested call.
void BibleApp::dispatch(actions::Action action, Frame& frame) {
  if (dispatch_verse(action, frame)) return;
  if (dispatch_photos(action, frame)) return;
  if (dispatch_ask(action, frame)) return;
  // fmt::runtime turns off the compile-time format check, so each string given here needs exactly
  // one placeholder that suits an Error; a wrong one would only show when the failure happens.
  auto fail_toast = [&](const char* format, const Error& e) { toast(fmt::format(fmt::runtime(format), e)); };

  // A jump closes an open list page before it moves the reader.
  if ((action.is<A::GoToChapter>() || action.is<A::GoToVerse>()) && pages.is_open()) pages.close();

  // --- reading position ---------------------------------------------------
  if (auto* a = action.get_if<A::GoToChapter>()) {
    // The selection is set after go_to and only when a verse is named and `select` is on, as the
    // one-verse range {v, v}. Otherwise it stays as go_to left it.
    go_to(a->chapter, a->verse, a->select);
    if (a->verse && a->select) {
      books::VerseRef v{a->chapter.book(), a->chapter.chapter(), *a->verse};
      reader.selection = std::pair{v, v};
    }
  } else if (auto* a = action.get_if<A::GoToVerse>()) {
    // A reference without a chapter index moves and selects nothing. The reader goes to the first
    // verse, while the selection covers first to last.
    if (auto chapter = a->first.chapter_idx()) {
      go_to(*chapter, a->first.verse, true);
      reader.selection = std::pair{a->first, a->last};
    }
  } else if (action.is<A::Back>() && pages.is_open()) {
    // With a page open, Back only closes it.
    pages.close();
  } else if (action.is<A::Back>() || action.is<A::Forward>()) {
    // Forward closes an open page and steps forward.
    if (pages.is_open()) pages.close();
    // When history has no entry in that direction the reader stays where it is. Otherwise jump and
    // current are set together, and scrolling still queued is dropped so that it can't shift the
    // new place.
    Position here{reader.current.first, reader.current.second};
    auto to = action.is<A::Back>() ? history.back(here) : history.forward(here);
    if (to) {
      reader.jump = reader::Jump{to->chapter, to->verse, false};
      reader.scroll_pending = 0;
      reader.current = {to->chapter, to->verse};
    }
  } else if (action.is<A::PreviousChapter>() || action.is<A::NextChapter>()) {
    // In continuous scroll, Previous first returns to the start of the chapter being read, once it
    // is more than 40 past its top. With chapter 5 on top, an offset of 120 targets 5 again and an
    // offset of 40 targets 4. At chapter 0 with no such offset there is no target.
    const auto current = reader.current.first;
    std::optional<books::ChapterIdx> target;
    if (action.is<A::PreviousChapter>()) {
      if (settings.continuous_scroll && reader.top == current && reader.offset > 40)
        target = current;
      else if (current.value > 0)
        target = books::ChapterIdx(static_cast<std::uint16_t>(current.value - 1));
    } else if (current.value < 1188) {
      // 1188 is the last of the zero-based chapter indexes: from 1187 the step reaches 1188, and
      // from there Next does nothing.
      target = books::ChapterIdx(static_cast<std::uint16_t>(current.value + 1));
    }
    if (target) {
      reader.current = {*target, std::uint8_t{1}};
      reader.jump = reader::Jump{*target, 1, false};
      reader.scroll_pending = 0;
    }
  } else if (action.is<A::NextVerse>() || action.is<A::PreviousVerse>()) {
    reader.step_selection(library, settings.translation, action.is<A::NextVerse>() ? 1 : -1);
  } else if (auto* a = action.get_if<A::ScrollLines>()) {
    // Lines become a distance through the type size: 3 lines at size 20 and line height 1.5 add
    // 90. Adding to scroll_pending lets several scrolls in one frame sum up.
    const auto typo = reading_typography();
    reader.scroll_pending += typo.size * typo.line_height * a->lines;
  } else if (auto* a = action.get_if<A::ScrollPages>()) {
    // Three lines of the last page stay in view; the band under the
    // toolbar is not part of the page.
    const float L = reader.line_height, V = reader.viewport_height - reader.inset;
    // The step is never shorter than four lines, so a low window still moves. With L = 30, a V of
    // 600 gives 510 a page, while a V of 150 would give 60 and is raised to 120.
    reader.scroll_pending += std::max(V - 3 * L, 4 * L) * a->pages;

    // --- translations and columns -----------------------------------------
  } else if (auto* a = action.get_if<A::SetTranslation>()) {
    // An id the library lacks changes nothing. The comparison has to come before the assignment,
    // or the search would never be invalidated. The new main translation leaves the parallel list
    // so that it isn't shown beside itself.
    if (library.contains(a->id)) {
      if (a->id != settings.translation) sidebar.invalidate_search();
      settings.translation = a->id;
      std::erase(settings.parallel, a->id);
      warm_one(library, a->id);
    }
  } else if (auto* a = action.get_if<A::TranslationAt>()) {
    // An index past the end is ignored; a valid one becomes an id and takes the SetTranslation
    // path, with its search and column upkeep.
    if (a->index < library.entries().size())
      dispatch(A::SetTranslation{library.entries()[a->index]->meta.id}, frame);
  } else if (action.is<A::ToggleParallel>()) {
    settings.parallel_on = !settings.parallel_on;
    if (settings.parallel_on) library.warm(columns());
  } else if (auto* a = action.get_if<A::InParallel>()) {
    // The inner action runs first and the flag is read afterwards, so an action that has itself
    // turned the columns on is not followed by a toggle that turns them off. Going through
    // ToggleParallel also warms the columns.
    dispatch(std::move(*a->action), frame);
    if (!settings.parallel_on) dispatch(A::ToggleParallel{}, frame);
  } else if (auto* a = action.get_if<A::AddColumn>()) {
    // The main translation and ids already listed are not added again, but the request still turns
    // the columns on.
    if (a->id != settings.translation &&
        std::find(settings.parallel.begin(), settings.parallel.end(), a->id) == settings.parallel.end())
      settings.parallel.push_back(a->id);
    settings.parallel_on = true;
    warm_one(library, a->id);
  } else if (auto* a = action.get_if<A::SetColumn>()) {
    // `index` counts the columns after the main one, so columns() must return at least one entry
    // for begin() + 1 to be valid. With A main and B, C beside it, putting C at 0 swaps them to C,
    // B; putting D at 0 gives D, C; putting D at 5 appends it.
    if (a->id != settings.translation) {
      auto shown = columns();
      std::vector<std::string> list(shown.begin() + 1, shown.end());
      auto at = std::find(list.begin(), list.end(), a->id);
      if (at == list.end()) {
        if (a->index < list.size())
          list[a->index] = a->id;
        else
          list.push_back(a->id);
      } else if (a->index < list.size()) {
        std::iter_swap(at, list.begin() + a->index);
      }
      // The edited list replaces the stored one whole, so a stored id that columns() did not
      // return is dropped here.
      settings.parallel = std::move(list);
      warm_one(library, a->id);
    }
  } else if (auto* a = action.get_if<A::RemoveColumn>()) {
    // With three or more columns the id leaves the list. With fewer, the columns are switched off
    // and the list is kept, so turning them on again can bring the same one back.
    if (columns().size() >= 3)
      std::erase(settings.parallel, a->id);
    else
      settings.parallel_on = false;
  } else if (auto* a = action.get_if<A::RemoveTranslation>()) {
    // The library goes first: if it refuses, the settings still name a translation that exists.
    // Only after success are the references to the id replaced or erased.
    if (auto removed = library.remove(a->id); !removed) {
      fail_toast("{:#}", removed.error());
    } else {
      if (a->id == settings.translation) settings.translation = "kjv";
      std::erase(settings.parallel, a->id);
      toast(fmt::format("Removed {}", a->id));
    }

    // --- study data on verses ------------------------------------------------
  } else if (auto* a = action.get_if<A::Highlight>()) {
    // The whole selection in one transaction: every verse or none.
    const auto refs = reader.selected_refs();
    if (auto set = store.set_highlights(refs, colour_of(a->colour)); !set)
      fail_toast("Couldn't save highlight: {:#}", set.error());
  } else if (auto* a = action.get_if<A::ClearHighlight>()) {
    if (auto set = store.set_highlight(a->verse, std::nullopt); !set) fail_toast("{:#}", set.error());
  } else if (auto* a = action.get_if<A::SetNote>()) {
    // A save that keeps failing is told once; the notes page retries it.
    if (auto set = store.set_note(a->verse, a->text); !set && !pages.notes.retry.failing())
      fail_toast("Couldn't save note: {:#}", set.error());
  } else if (auto* a = action.get_if<A::SaveNote>()) {
    // The item is deleted only once its text is stored as the verse's note, so a failed save loses
    // neither. A failure of either step gives the same toast.
    auto set = store.set_note(a->verse, a->text);
    if (set) set = store.delete_item(a->uid);
    if (!set) fail_toast("Couldn't keep that version: {:#}", set.error());
  } else if (auto* a = action.get_if<A::DeleteItem>()) {
    if (auto del = store.delete_item(a->uid); !del) fail_toast("Couldn't delete the note: {:#}", del.error());
  } else if (action.is<A::ToggleBookmark>()) {
    // front() relies on target_verses() returning at least one verse. The store answers with the
    // new state, which picks the wording of the toast.
    const auto verse = target_verses().front();
    if (auto now_on = store.toggle_bookmark(verse); !now_on)
      fail_toast("Couldn't save bookmark: {:#}", now_on.error());
    else
      toast(fmt::format(fmt::runtime(*now_on ? "Bookmarked {}" : "Removed bookmark {}"), verse.display()));
  } else if (auto* a = action.get_if<A::ToggleBookmarkAt>()) {
    if (auto t = store.toggle_bookmark(a->verse); !t) fail_toast("{:#}", t.error());
  } else if (auto* a = action.get_if<A::RemoveBookmark>()) {
    // Setting none instead of toggling means that a repeated request can't add the bookmark back.
    if (auto t = store.set_bookmark(a->verse, std::nullopt); !t) fail_toast("{:#}", t.error());
  } else if (auto* a = action.get_if<A::ClearHistory>()) {
    // The tracker hears of the clearing only after the store has done it, so the two don't
    // disagree after a failure.
    if (auto t = store.clear_reading(a->since); !t)
      fail_toast("{:#}", t.error());
    else
      tracker.cleared(a->since, now_, store);
  } else if (auto* a = action.get_if<A::SaveNoteItem>()) {
    if (auto saved = store.save_note_item(a->text, a->cited); !saved)
      fail_toast("Couldn't save it: {:#}", saved.error());
    else
      toast("Saved to your library");

    // --- selection and clipboard ----------------------------------------------
  } else if (action.is<A::Copy>() || action.is<A::CopyWithReference>()) {
    // An empty selection or a translation that fails to load ends the action quietly, with the
    // clipboard untouched.
    auto refs = reader.selected_refs();
    auto translation = library.load(settings.translation);
    if (refs.empty() || !translation) return;
    if (action.is<A::Copy>()) {
      std::string joined;
      bool found = false;
      for (const auto& ref : refs)
        if (auto v = (*translation)->find(ref)) {
          // Verses the translation lacks are skipped, and `found` puts a space only between those
          // present: with the second of three missing, the result is "first third". If none is
          // present, the clipboard keeps its content.
          if (found) joined += ' ';
          joined += v->plain_text();
          found = true;
        }
      if (!found) return;
      frame.viewport.set_clipboard(joined);
      toast("Copied");
    } else if (auto text = copy::format_verses(**translation, refs)) {
      frame.viewport.set_clipboard(*text);
      toast("Copied with reference");
    }
  } else if (action.is<A::Escape>()) {
    // Escape clears the search first, then the selection, then closes the
    // Ask panel.
    if (!unicode::trim(sidebar_search.query).empty()) {
      // A query of white space alone counts as no search. ClearSearch also drops the selection, so
      // an Escape with a query clears both, and the next one reaches the Ask panel.
      dispatch(A::ClearSearch{}, frame);
    } else if (reader.selection) {
      reader.selection.reset();
    } else if (panels.ask) {
      panels.ask_closing = std::move(panels.ask);
    }
  } else if (action.is<A::ClearSearch>()) {
    sidebar_search.query.clear();
    reader.selection.reset();
  } else if (action.is<A::Note>()) {
    dispatch(A::NoteAt{target_verses().front()}, frame);

    // --- sidebar, overlays, focus ----------------------------------------------
  } else if (action.is<A::ToggleSidebar>()) {
    settings.sidebar_open = !settings.sidebar_open;
  } else if (auto* a = action.get_if<A::ShowSidebarTab>()) {
    settings.sidebar_open = true;
    settings.sidebar_tab = a->tab;
  } else if (auto* a = action.get_if<A::Search>()) {
    // The tab is opened and focus requested even without a query; in that case the text already
    // typed stays.
    settings.sidebar_open = true;
    settings.sidebar_tab = SidebarTab::Search;
    sidebar_search.focus_search = true;
    if (a->query) sidebar_search.query = *a->query;
  } else if (auto* a = action.get_if<A::MoveSearchSelection>()) {
    // The sum is taken in 64 bits and then clamped, because signed 32-bit overflow is undefined. A
    // pending 2147483647 plus 1 stays at 2147483647.
    const std::int64_t sum = static_cast<std::int64_t>(sidebar_search.pending_move) + a->delta;
    sidebar_search.pending_move = static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, INT32_MIN, INT32_MAX));
  } else if (auto* a = action.get_if<A::Export>()) {
    export_notes(a->format == 1);
  } else if (action.is<A::ImportNotes>()) {
    import_notes();
  } else if (action.is<A::EraseAll>()) {
    // Never erase without a fresh backup.
    auto backup = backup_now();
    if (!backup) {
      toast(fmt::format("Couldn't erase: {:#}", backup.error()));
    } else if (auto erased = store.erase_all(); !erased) {
      toast(fmt::format("Couldn't erase: {:#}", erased.error()));
    } else {
      reader.invalidate();
      toast(fmt::format("Erased. A backup was saved first: {}", backup->string()));
    }
  } else if (action.is<A::ToggleShortcuts>()) {
    // One of the two is shown at a time: the one asked for last, on top
    // with the keyboard.
    shortcuts_open = !shortcuts_open;
    if (shortcuts_open) command_palette.reset();
  } else if (action.is<A::Jump>()) {
    // A new palette replaces one already open, so Jump starts over instead of toggling.
    command_palette = palette::CommandPalette{};
    shortcuts_open = false;
  } else if (action.is<A::ImportTranslation>()) {
    import_sheet = std::make_unique<import_sheet::ImportSheet>();
  } else if (action.is<A::ToggleFocusMode>()) {
    // Entering focus mode closes an open page, and leaving it does not reopen that page. Offscreen
    // runs change the flag but leave the viewport alone.
    focus_mode = !focus_mode;
    if (focus_mode && pages.is_open()) pages.close();
    if (!offscreen()) frame.viewport.set_fullscreen(focus_mode);

    // --- reading settings and appearance ------------------------------------------
  } else if (auto* a = action.get_if<A::TextSize>()) {
    settings.typo.size = std::clamp(settings.typo.size + a->delta, MIN_TEXT_SIZE, MAX_TEXT_SIZE);
  } else if (action.is<A::ActualSize>()) {
    settings.typo.size = 20;
  } else if (action.is<A::ToggleMode>()) {
    settings.typo.mode =
        settings.typo.mode == ReadingMode::Paragraph ? ReadingMode::VersePerLine : ReadingMode::Paragraph;
  } else if (action.is<A::ToggleRedLetters>()) {
    settings.typo.red_letters = !settings.typo.red_letters;
  } else if (auto* a = action.get_if<A::SetScheme>()) {
    set_appearance(a->scheme, settings.theme);
  } else if (auto* a = action.get_if<A::SetTheme>()) {
    set_appearance(settings.scheme, a->theme);
  } else if (action.is<A::ToggleLightDark>()) {
    // The choice follows settings.dark, not the stored scheme: dark asks for scheme 1, anything
    // else for 2.
    set_appearance(settings.dark ? 1 : 2, settings.theme);
  } else if (auto* a = action.get_if<A::SetReduceMotion>()) {
    settings.reduce_motion = a->on;
  } else if (action.is<A::AcceptShareConsent>()) {
    settings.share_consent = true;
  } else if (action.is<A::AcceptAskConsent>()) {
    settings.ask_consent = true;
  } else if (auto* a = action.get_if<A::SetAskBeta>()) {
    settings.ask_beta = a->on;
  } else if (action.is<A::ResetLibraryConsent>()) {
    // Reset leaves no answer at all, which is not the same as a stored refusal.
    settings.library_consent.reset();
  } else if (action.is<A::RetrySync>()) {
    sync_error.reset();
    if (sync_handle) sync_handle->retry();

    // --- list pages ------------------------------------------------------------------
  } else if (auto* a = action.get_if<A::OpenPage>()) {
    // The bound keeps the cast within the five page numbers; a higher one is ignored.
    if (a->page <= 4) pages.open(static_cast<pages::Page>(a->page));
  } else if (auto* a = action.get_if<A::OpenLibraryPage>()) {
    pages.open(pages::Page::Library);
    pages.query = a->text;
  } else if (auto* a = action.get_if<A::OpenItem>()) {
    auto item = store.item(a->uid);
    if (!item) {
      fail_toast("{:#}", item.error());
    } else if (!*item || (*item)->deleted_at || (*item)->uid != a->uid) {
      // Only the item with exactly this uid: a prefix could name another.
      toast("That item is no longer in your library");
    } else {
      pages.open(pages::Page::Library);
      pages.library.open((*item)->uid, a->at);
    }
  } else if (auto* a = action.get_if<A::DeleteLibraryItem>()) {
    // The item with exactly this uid, and success only when it went.
    auto live = [&]() -> Result<bool> {
      // False covers an item that is missing, deleted or found under another uid, while a store
      // error is passed on by TRY. It runs before the delete to tell "already gone" from a
      // failure, and again afterwards to confirm the result.
      auto item = TRY(store.item(a->uid));
      return item && item->uid == a->uid && !item->deleted_at;
    };
    auto before = live();
    // `done` carries the first error forward. If the first lookup fails, the delete is skipped,
    // `after` takes over that error and the failure toast shows it.
    Result<void> done = before ? Result<void>{} : Result<void>(std::unexpected(before.error()));
    if (done && !*before) {
      toast("That item is no longer in your library");
    } else {
      if (done) done = store.delete_item(a->uid);
      auto after = done ? live() : Result<bool>(std::unexpected(done.error()));
      if (!after) {
        fail_toast("Couldn't delete it: {:#}", after.error());
      } else if (*after) {
        toast("Couldn't delete it: it is still in your library");
      } else {
        // The library page is told only when the second lookup no longer finds the item.
        pages.library.deleted(a->uid);
        toast("Deleted from your library");
      }
    }

    // --- the account -------------------------------------------------------------
  } else if (action.is<A::SignIn>()) {
    account->sign_in();
  } else if (action.is<A::CancelSignIn>()) {
    account->cancel_sign_in();
  } else if (action.is<A::SignOut>()) {
    // The sync tick finishes it once nothing is left to send.
    account->sign_out_pending = store.pending_changes();
  } else if (action.is<A::ClearLibraryFromMac>()) {
    clear_library();
  } else if (action.is<A::ExportLibrary>()) {
    // The request goes through the sync handle, so without one there is only a hint. The reply is
    // kept in export_reply and not read here.
    if (!sync_handle)
      toast("Sign in to export your library");
    else
      export_reply = sync_handle->request(sync::CallKind::Action, "library/export:start", json::Ordered::object());
  } else if (action.is<A::RefreshAccount>()) {
    account->refresh();
  } else if (action.is<A::DeleteAccount>()) {
    account->remove();
  } else if (auto* a = action.get_if<A::SetDevToken>()) {
    account->set_dev_token(a->token);

    // --- the window ----------------------------------------------------------------
  } else if (action.is<A::Reveal>()) {
    platform::reveal(data_dir.string());
  } else if (auto* a = action.get_if<A::Toast>()) {
    toast(std::move(a->text));
  } else if (action.is<A::Close>()) {
    if (close_requested([] {})) frame.viewport.close();

    // --- the settings mode and the text popover ---------------------------------------
  } else if (auto* a = action.get_if<A::OpenSettings>()) {
    // Page 0 means no particular page once the settings are open: they stay on the page being
    // shown. Another number switches to it.
    if (!settings_ui)
      settings_ui.emplace(a->page, library);
    else if (a->page != 0)
      settings_ui->page = a->page;
  } else if (action.is<A::CloseSettings>()) {
    settings_ui.reset();
  } else if (action.is<A::ShowTextSettings>()) {
    open_text_popover = true;
  } else if (auto* a = action.get_if<A::StartRecording>()) {
    // A start while a recording runs is ignored, so the running one is never replaced.
    if (!recording) {
      auto started = recorder::Recording::start(data_dir, a->source, recorder_options);
      if (started)
        recording.emplace(std::move(*started));
      else
        fail_toast("Couldn't start recording: {:#}", started.error());
    }
  } else if (action.is<A::StopRecording>()) {
    if (recording) {
      // The recording is moved out and the slot emptied before stopping, so even a failed stop
      // leaves the window free to start another. Moving alone would leave the optional engaged.
      auto running = std::move(*recording);
      recording.reset();
      auto stopped = stop_and_queue(running);
      if (!stopped)
        fail_toast("Recording stopped: {:#}", stopped.error());
      else
        toast(fmt::format("Saved a {} recording", recorder::duration_label(stopped->duration_ms() / 1'000)));
      // A recording of zero length is still reported as saved, but its details are not opened.
      if (stopped && stopped->duration_ms() != 0) open_details(*stopped);
    }
  } else if (auto* a = action.get_if<A::EditRecording>()) {
    // The list is read afresh for each request, so a recording removed in the meantime gets the
    // toast. `m` points into `all`, which therefore has to outlive the open_details call.
    const auto all = recording::list(data_dir);
    const auto m = std::find_if(all.begin(), all.end(), [&](const recording::Manifest& r) { return r.id == a->id; });
    if (m == all.end())
      toast("That recording is no longer on this computer");
    else
      open_details(*m);
  }
  // The other actions belong to views that are not in the window yet
  // (pages, popovers, the Ask panel, sheets, recording, the account); they
  // change nothing until those arrive.
}

}  // namespace tolvane::app
