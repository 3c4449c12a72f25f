// The settings mode, the text popover and the first-run onboarding as the
// application object shows them.

#include <cstdlib>

#include <fmt/format.h>

#include "app/menus/popup.h"
#include "app/shell/bible_app.h"
#include "app/shell/offline_online.h"
#include "app/ui/layers.h"
#include "core/online/disk_cache.h"
#include "core/online/translation.h"
#include "platform/file_dialog.h"

#ifndef TOLVANE_RELEASE_URL
#define TOLVANE_RELEASE_URL ""
#endif

namespace tolvane::app {

// Built afresh on each call. The pointers and callbacks refer to this object, so the result must
// not outlive it.
settings_ui::PageInputs BibleApp::settings_inputs() {
  settings_ui::PageInputs in;
  in.library = &library;
  in.settings = &settings;
  in.store = &store;
  // The stored view is the base and a live account overrides it field by field; the email is
  // replaced only when the account has one.
  in.account = account_view;
  if (account) {
    in.account.signed_in = account->api.has_value();
    in.account.sign_in_progress = account->busy;
    in.account.details_loaded = account->me.has_value();
    if (account->me && account->me->user.email) in.account.email = *account->me->user.email;
    in.account.error = account->message;
    // Having a value means a sign-out is under way, and the value is the number of changes still
    // waiting. Zero therefore still counts as signing out.
    in.account.signing_out = account->sign_out_pending.has_value();
    in.account.waiting_changes = account->sign_out_pending.value_or(0);
    in.account.uploading_recording = account->uploading_recording;
  }
  in.top_inset = toolbar_height;
  in.pending_import = &pending_import;
  // The chosen path opens the import sheet on the next frame (overlays()).
  in.import_enabled = true;
  // A dialog that waits for a person answers into `pending_import` later.
  in.choose_import = [this](bool folder) -> std::optional<std::filesystem::path> {
    // Tells an answer given during ask_file() from a later one. Both flags are shared pointers
    // because the callback may run after this function has returned, when its locals are gone.
    auto asking = std::make_shared<bool>(true);
    auto now = std::make_shared<std::optional<std::filesystem::path>>();
    ask_file(
        [folder](platform::FileDialog& d) {
          return folder ? d.open_folder("Import a USFM folder or an unpacked SWORD module")
                        : d.open("Import a translation (USFM, OSIS, Zefania, SWORD)",
                                 platform::FileFilter{"Bible files", {"xml", "osis", "usfm", "sfm", "zip", "conf", "txt"}});
        },
        [this, asking, now](platform::PathAnswer chosen) {
          // An answer that comes at once goes back through `now`, a later one into pending_import.
          // A later answer without a path leaves pending_import as it was.
          if (!chosen)
            toast(fmt::format("Couldn't open the file chooser: {:#}", chosen.error()));
          else if (*asking)
            *now = std::move(*chosen);
          else if (*chosen)
            pending_import = std::move(*chosen);  // the sheet opens on it from the next frame
        });
    *asking = false;
    // Empty if the dialog was cancelled, failed or is still waiting. `asking` is false by now, so
    // an answer from here on takes the later route.
    return *now;
  };
  in.online_info = [](const library::Entry& entry) -> std::optional<settings_ui::OnlineInfo> {
    const auto* online = std::get_if<library::EntrySource::Online>(&entry.source.value);
    // A local translation, or an online one without its translation object, has no online details
    // to show.
    if (!online || !online->translation) return std::nullopt;
    const online::OnlineTranslation& t = *online->translation;
    settings_ui::OnlineInfo info;
    // The host the requests go to, which the environment may change; the
    // program's own server stands behind "via Tolvane".
    info.provider = std::holds_alternative<online::ProviderKind::TolvaneBible>(t.config().provider.value)
                        ? settings_ui::provider_label(t.config().provider.kind())
                        : offline::online_seam::provider_text(entry);
    // Without a cache the number stays unset, which is different from a cache that holds no
    // verses.
    if (t.cache()) info.stored_verses = t.cache()->stored_verses(t.config().id);
    return info;
  };
  in.library_generation = library_changes ? library_changes->load() : 0;
  // An unset or empty HOME leaves the field at its default instead of making an empty path.
  if (const char* home = std::getenv("HOME"); home && *home) in.home = std::filesystem::path(home);
  in.release_url = TOLVANE_RELEASE_URL;
  return in;
}

void BibleApp::settings_mode(ui::Ui& ui, std::vector<actions::Action>& actions, const theme::Palette& palette) {
  // settings_ui is used unchecked here; reading_area() calls this only while it is set.
  settings_ui::PageInputs in = settings_inputs();
  // Esc is the settings' only while nothing lies over them.
  in.covered = !ui.interaction().owns_keys(ui::layer::SETTINGS);
  settings_ui->page_frame(ui, ui.max_rect(), in, actions);
  // Painted after the page so that the shadow falls on it. In the reading view the toolbar is
  // handed this same painting as a callback, but here it doesn't run.
  paint_sidebar_shadow(ui.painter(), panels.sidebar_shadow, palette);
}

void BibleApp::settings_nav(ui::Ui& column, const theme::Palette& palette, const ui::Rect& rect,
                            std::vector<actions::Action>& actions) {
  // The rows leave 36 above and 44 below, and the footer takes those 44: a column from 0 to 800
  // has rows from 36 to 756 and the footer from 756 to 800.
  const ui::Rect rows{{rect.min.x, rect.min.y + 36}, {rect.max.x, rect.max.y - 44}};
  const ui::Rect footer{{rect.min.x, rect.max.y - 44}, rect.max};
  // The title starts after the window's buttons or 16 into the column, whichever is further right,
  // at half the toolbar's height.
  const ui::Vec2 title{std::max(traffic_lights_end, rect.min.x + 16), toolbar_height / 2};
  settings_ui->nav(column, palette, rows, footer, actions, title);
  // The rows may start within the toolbar's height: with a toolbar of 52 and rows from 36, the
  // strip from 36 to 52 is registered. Rows that start lower add nothing.
  if (toolbar_height > rows.min.y) toolbar_rects.push_back({rows.min, {rect.max.x, toolbar_height}});
}

void BibleApp::text_popover(ui::Ui& ui, const ui::Rect& anchor, std::vector<actions::Action>& actions) {
  // The popup wants a response to hang from, but no widget is drawn here, so one is filled in by
  // hand with a fixed id and the anchor's rectangle.
  ui::Response r;
  r.id = ui::Id("text-popover");
  r.rect = anchor;
  // Shown every frame, so the popup's open state stays in the memory.
  ui.record(r.id, anchor, {ui::Role::Region, {}});
  const auto& palette = theme::palette(settings.dark, settings.applied_theme);
  // Clicks inside keep the popup open, so several settings can be changed in a row; the content
  // closes it through the callback below.
  menu::Popup popup(ui.interaction(), r, palette, menu::Inside::KeepsOpen);
  // A one-time request: left set, it would open the popup again on each frame after the reader had
  // closed it.
  if (open_text_popover) {
    popup.open();
    open_text_popover = false;
  }
  popup.show(ui, [&](menu::Menu& m) {
    m.set_min_width(settings_ui::QUICK_TEXT_WIDTH);
    settings_ui::quick_text_settings(m.ui(), settings, actions, [&m] { m.close(); });
  });
}

bool BibleApp::onboarding_screen(Frame& frame, std::vector<actions::Action>& actions) {
  if (!onboarding) return false;
  ui::Ui ui(frame.interaction, frame.painter, frame.content);
  // True from show() means the steps are finished. This frame still belongs to onboarding, so the
  // function returns true once more and the main window follows on the next frame, at its new
  // size.
  if (onboarding->show(ui, frame.content, frame.viewport.system_dark(), library, settings, actions)) {
    onboarding.reset();
    settings.onboarded = true;
    frame.viewport.set_inner_size(1280, 800);
    frame.viewport.centre();
  }
  return true;
}

}  // namespace tolvane::app
