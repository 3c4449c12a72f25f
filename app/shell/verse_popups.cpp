// What opens from a verse, as the application object hosts it: the verse
// menu, the note and compare popovers and the delete confirmation, shown
// once a frame over the whole window, and the actions that open them.

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "app/pages/library.h"
#include "app/shell/bible_app.h"
#include "core/unicode.h"
#include "platform/file_dialog.h"
#include "platform/open_url.h"

namespace tolvane::app {
namespace {

using A = actions::Action;

// The live item of exactly this uid (the store's lookup takes a prefix).
std::optional<records::Item> live_item(study::StudyStore& store, const std::string& uid) {
  auto found = store.item(uid);
  if (!found || !*found || (*found)->uid != uid || (*found)->deleted_at) return std::nullopt;
  return std::move(**found);
}

}  // namespace

ui::Rect BibleApp::fallback_anchor(const ui::Rect& content) {
  const ui::Vec2 c{content.center().x + 200, content.min.y + 200};
  return ui::Rect::from_min_size(c - ui::Vec2{10, 10}, {20, 20});
}

void BibleApp::verse_popups(Frame& frame, std::vector<actions::Action>& actions, const theme::Palette& palette) {
  ui::Ui screen(frame.interaction, frame.painter, frame.content);
  const std::vector<books::VerseRef> refs = reader.selected_refs();
  if (note_popover) {
    const ui::Rect anchor = reader.note_anchor.value_or(fallback_anchor(frame.content));
    if (note_popover->show(screen, palette, library, store, settings.translation, anchor, actions))
      note_popover.reset();
  }
  if (compare_popover) {
    if (std::find(refs.begin(), refs.end(), compare_popover->verse) == refs.end()) {
      compare_popover.reset();
    } else {
      const ui::Rect anchor = reader.selection_rect.value_or(fallback_anchor(frame.content));
      if (compare_popover->show(screen, palette, library, settings, anchor, actions)) compare_popover.reset();
    }
  }
  if (verse_menu && verse_menu->show(screen, palette, store, refs, settings, actions)) verse_menu.reset();
  if (share_sheet) {
    auto translation = library.load(settings.translation);
    share_sheet::Services services;
    services.screenshot = frame.viewport.take_screenshot();
    services.request_screenshot = [&](std::uint8_t tag) { frame.viewport.request_screenshot(tag); };
    services.set_clipboard = [&](const std::string& text) { frame.viewport.set_clipboard(text); };
    services.ask_file = dialog_asker<platform::PathAnswer>();
    services.folder = &share_folder;
    services.copy_image = [](const std::filesystem::path& png) { return platform::copy_image(png); };
    services.can_copy_image = [] { return platform::can_copy_image(); };
    services.reveal = [](const std::filesystem::path& folder) { platform::reveal(folder.string()); };
    if (std::exchange(share_save_requested, false))
      share_sheet->request(share_sheet::Capture::Save, frame.interaction.time(), services);
    const share_sheet::Outcome out =
        share_sheet->show(screen, palette, translation ? translation->get() : nullptr, settings.share, services);
    switch (out.kind) {
      case share_sheet::Outcome::Kind::None:
        if (share_sheet->pending) frame.interaction.request_repaint();
        break;
      case share_sheet::Outcome::Kind::Close: share_sheet.reset(); break;
      case share_sheet::Outcome::Kind::Share: break;  // the sheet offers what to do with the file
      case share_sheet::Outcome::Kind::Toast: toast(out.text); break;
    }
    // A frame that took the picture (or a dialog's answer) returned before
    // drawing the sheet: the next one draws it, with the file's menu.
    if (out.kind != share_sheet::Outcome::Kind::None) frame.interaction.request_repaint();
  }
  if (delete_confirm) {
    const std::optional<records::Item> item = live_item(store, *delete_confirm);
    const std::uint8_t decision =
        item ? pages::library::confirm_delete(screen, palette, *item) : pages::library::CANCEL;
    if (decision == pages::library::CONFIRM) actions.push_back(A::DeleteLibraryItem{*delete_confirm});
    if (decision != pages::library::UNDECIDED) delete_confirm.reset();
  }
}

bool BibleApp::dispatch_verse(actions::Action& action, Frame& frame) {
  if (auto* a = action.get_if<A::NoteAt>()) {
    // The open note is saved before another replaces it; when that fails
    // it stays, with its text.
    if (note_popover) {
      std::vector<actions::Action> out;
      const bool saved = note_popover->save(store, out, now_);
      for (auto& o : out) dispatch(std::move(o), frame);
      if (!saved) return true;
    }
    reader.selection = std::pair{a->verse, a->verse};
    note_popover = note_popover::NotePopover::make(a->verse, store);
  } else if (auto* a = action.get_if<A::DeleteNote>()) {
    if (auto set = store.set_note(a->verse, ""); !set) toast(fmt::format("{:#}", set.error()));
    if (note_popover && note_popover->verse_ref == a->verse) note_popover.reset();
  } else if (auto* a = action.get_if<A::OpenVerseMenu>()) {
    if (!reader.selected_refs().empty()) verse_menu = verse_menu::VerseMenu{std::nullopt, a->at, false};
  } else if (action.is<A::Compare>()) {
    // Without a selection the verse the reader is at is compared.
    const books::VerseRef first = target_verses().front();
    reader.selection = std::pair{first, first};
    if (columns().size() <= 1) {
      compare_popover = compare_popover::ComparePopover{first};
    } else {
      // The inspector takes the Ask panel's place at once, without its slide.
      verse_panel = panel::VersePanel{std::nullopt, first};
      panels.ask.reset();
    }
    std::vector<std::string> ids;
    for (const auto& e : library.entries()) ids.push_back(e->meta.id);
    library.warm(ids);
  } else if (auto* a = action.get_if<A::CompareAt>()) {
    reader.selection = std::pair{a->verse, a->verse};
    dispatch(A::Compare{}, frame);
  } else if (action.is<A::Share>()) {
    if (auto refs = reader.selected_refs(); !refs.empty()) share_sheet = share_sheet::ShareSheet::make(std::move(refs));
  } else if (auto* a = action.get_if<A::ConfirmDeleteItem>()) {
    delete_confirm = a->uid;
  } else if (action.is<A::Escape>()) {
    // After the search and the selection, the inspector closes before the
    // Ask panel.
    if (!unicode::trim(sidebar_search.query).empty() || reader.selection || !verse_panel) return false;
    verse_panel.reset();
  } else {
    // Whatever opens the Ask panel drops the inspector; the Ask panel's own
    // handling goes on.
    if (action.is<A::Ask>() || action.is<A::AskAt>() || action.is<A::OpenConversation>() ||
        action.is<A::NewConversation>() || action.is<A::AskAboutItem>())
      verse_panel.reset();
    return false;
  }
  return true;
}

}  // namespace tolvane::app
