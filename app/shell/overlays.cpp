// The layers over the reader: the application menu with its button, the
// command palette, the shortcuts overlay and the import sheet, and what the
// window does with their outcomes.

#include <fmt/format.h>

#include "app/sheets/consent_sheet.h"
#include "app/shell/bible_app.h"
#include "app/shell/startup.h"
#include "app/shell/window_chrome.h"
#include "platform/file_dialog.h"

namespace tolvane::app {

// The dialog is made on first use and kept in `file_dialog`, so later calls share one object. A
// set `dialog_factory` takes the place of the system dialog and must return a dialog, since the
// result is dereferenced at once.
platform::FileDialog& BibleApp::dialog() {
  if (!file_dialog) file_dialog = dialog_factory ? dialog_factory() : platform::system_file_dialog();
  return *file_dialog;
}

void BibleApp::ask_file(std::function<platform::PathAnswer(platform::FileDialog&)> ask,
                        std::function<void(platform::PathAnswer)> then) {
  ask_dialog<platform::PathAnswer>(std::move(ask), std::move(then));
}

// Returns at once while no question is open or its answer is still out, so it can be called
// repeatedly. An answer is delivered once, because the question is gone before its callback runs.
void BibleApp::take_file_answer() {
  if (!asked_file || !asked_file->answered()) return;
  // Cleared first: what `then` does may ask the next question.
  std::function<void()> deliver = std::move(asked_file->deliver);
  asked_file.reset();
  deliver();
}

// The clipboard callback holds `viewport` by reference, so the viewport must outlive the returned
// environment and whatever keeps a copy of it.
import_sheet::Env BibleApp::sheet_env(Viewport& viewport) {
  return {dialog_asker<platform::PathAnswer>(), [&viewport](const std::string& text) { viewport.set_clipboard(text); },
          wake};
}

void BibleApp::window_command(app_menu::WindowCommand command, Viewport& viewport) {
  switch (command) {
    case app_menu::WindowCommand::Quit: viewport.close(); break;
    case app_menu::WindowCommand::Minimize: viewport.iconify(); break;
    case app_menu::WindowCommand::FullScreen: viewport.set_fullscreen(!viewport.fullscreen()); break;
  }
}

// Onboarding and a stored answer are tested first, so even a demo step cannot bring the question
// back after either choice. A stored false counts as an answer just as true does.
bool BibleApp::consent_wanted() const {
  if (onboarding || settings.library_consent.has_value()) return false;
  // A demo step asks for it even in unattended runs.
  return demo.consent || (account && account->api && !offscreen());
}

void BibleApp::install_import(std::unique_ptr<import_sheet::Converted::Done> done, Frame& frame) {
  // Name and verse count are read before the install, because the translation is moved into the
  // library there and can't be relied on afterwards.
  const std::string name = done->imported.translation.meta.name;
  const std::uint32_t verses = done->imported.translation.verse_count();
  auto id = library.install(std::move(done->imported), done->encoded);
  // A failed install ends here, so the translation being read stays selected.
  if (!id) {
    toast(fmt::format("Couldn't save the import: {:#}", id.error()));
    return;
  }
  toast(fmt::format("Imported {} ({} verses)", name, verses));
  dispatch(actions::Action::SetTranslation{*id}, frame);
  reader.invalidate();
}

void BibleApp::demo_overlays(const demo::Outcome& out, Frame& frame) {
  const double now = frame.interaction.time();
  if (out.palette_query) command_palette = palette::CommandPalette::with_query(*out.palette_query);
  if (out.import_sheet) {
    // Two optionals are nested here: the outer one asks for a sheet, the inner one may carry the
    // path to start with. Without a path the sheet opens empty.
    import_sheet = *out.import_sheet ? import_sheet::ImportSheet::with_path(**out.import_sheet, sheet_env(frame.viewport))
                                     : std::make_unique<import_sheet::ImportSheet>();
  }
  // The remaining demo steps need a sheet, which may be the one made above or one already open.
  if (!import_sheet) return;
  if (out.import_drag) import_sheet->demo_hover = true;
  if (out.import_review) {
    const std::string& message = out.import_review->first;
    // An empty message stands for a review without a message.
    import_sheet->demo_review(message.empty() ? std::nullopt : std::optional<std::string>(message));
  }
  if (out.import_progress) import_sheet->demo_converting(*out.import_progress, now);
}

// Runs the layers in a fixed order, with the consent question last so that it lies over the
// others. The layers append what the user chose to `actions`, while their closing is handled here
// by dropping the object or clearing the flag.
void BibleApp::overlays(Frame& frame, std::vector<actions::Action>& actions, const theme::Palette& palette) {
  ui::Ui ui(frame.interaction, frame.painter, frame.content);
  ui::Input& input = frame.interaction.input();

  // The menu's button stands at the toolbar's left end.
  if (app_menu && (!focus_mode || app_menu->is_open()))
    app_menu->show(ui, palette, app_menu::button_rect(frame.content, toolbar_height), settings.shortcuts);
  const auto lights = window_chrome::traffic_light_rect(app_menu.has_value(), frame.content, toolbar_height);
  // Leaves 8 points of room after the window buttons: lights ending at x = 70 give 78. Without
  // them the value is 20.
  traffic_lights_end = lights ? lights->max.x + 8 : 20;

  if (command_palette) {
    const palette::Sources sources{&library, &store, &settings, study::now(),
                                   library_changes ? library_changes->load() : 0};
    // A true result means the palette is finished, so its object and the typed query go with it.
    if (command_palette->show(ui, frame.content, sources, palette, actions)) command_palette.reset();
  }
  if (shortcuts_open && shortcuts_overlay.show(ui, frame.content, palette, settings.shortcuts, actions))
    shortcuts_open = false;

  photo_import_frame(frame, ui, actions, palette);
  details_frame(frame, ui, palette);
  // A file dropped with no sheet open makes one on its first path; an open
  // sheet takes drops itself.
  // A path chosen on the settings' Translations page opens the sheet.
  if (!import_sheet && pending_import) {
    import_sheet = import_sheet::ImportSheet::with_path(*pending_import, sheet_env(frame.viewport));
    pending_import.reset();
  }
  // `photo_drop` must stand last in this test, because it takes the drop when it holds nothing but
  // images. The photo sheet it makes first shows on the next frame, as the photo layer has already
  // run in this one.
  if (!import_sheet && input.has_drop() && !photo_drop(input)) {
    const std::vector<std::string> paths = input.consume_drop();
    import_sheet = import_sheet::ImportSheet::with_path(paths.front(), sheet_env(frame.viewport));
  }
  if (import_sheet) {
    import_sheet::Outcome out = import_sheet->show(ui, frame.content, palette, sheet_env(frame.viewport));
    if (out.kind == import_sheet::Outcome::Kind::Close) {
      import_sheet.reset();
    } else if (out.kind == import_sheet::Outcome::Kind::Install) {
      import_sheet.reset();
      // The finished import travels in `out`, which owns it, so the sheet can be destroyed before
      // the install.
      install_import(std::move(out.install), frame);
    }
  } else {
    (void)input.consume_drop();
  }

  // Over everything: the library sync question, until it is answered.
  if (consent_wanted()) {
    // An answer other than these two leaves the setting unset, and the question is shown again on
    // the next frame.
    const std::uint8_t answer = consent_sheet::show(ui, frame.content, palette);
    if (answer == consent_sheet::TURN_ON) settings.library_consent = true;
    if (answer == consent_sheet::KEEP_LOCAL) settings.library_consent = false;
  }
}

}  // namespace tolvane::app
