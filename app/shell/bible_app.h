#pragma once
// The window's application object: the reading position and its history,
// the settings, the study store, the library, the toasts; called once per
// frame by the window loop (logic, then ui, which ends with end_frame) and
// once at exit.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/actions/action.h"
#include "app/popups/compare_popover.h"
#include "app/popups/note_popover.h"
#include "app/popups/panel.h"
#include "app/popups/share_sheet.h"
#include "app/popups/verse_menu.h"
#include "app/menus/app_menu.h"
#include "app/menus/palette.h"
#include "app/menus/shortcuts_overlay.h"
#include "app/reader/reader.h"
#include "app/reader/tracker.h"
#include "app/onboarding/walkthrough.h"
#include "app/settings/settings_ui.h"
#include "app/pages/pages.h"
#include "app/sidebar/sidebar.h"
#include "app/shell/demo.h"
#include "app/shell/focus_bar.h"
#include "app/shell/keyboard.h"
#include "app/shell/offline.h"
#include "app/shell/probes.h"
#include "app/shell/toolbar.h"
#include "app/model/settings.h"
#include "app/shell/side_panels.h"
#include "app/shell/startup.h"
#include "app/model/save_backoff.h"
#include "app/shell/study_export.h"
#include "app/shell/toast.h"
#include "platform/file_dialog.h"
#include "platform/recorder/recorder.h"
#include "app/sheets/import_sheet.h"
#include "app/sheets/details_sheet.h"
#include "app/sheets/photo_import.h"
#include "app/ui/image_textures.h"
#include "app/ui/wake.h"
#include "app/ui/interact.h"
#include "app/ui/png.h"
#include "app/ui/theme.h"
#include "core/library/library.h"
#include "core/sync/handle.h"
#include "core/records/preferences.h"
#include "core/study/store.h"
#include "platform/share.h"

namespace tolvane::platform {
class FileDialog;
}
// The Ask panel is named only (app/ask/ask_panel.h is a large header):
// include it where its members are used.
namespace tolvane::ask_panel {
class AskPanel;
class Workers;
}

namespace tolvane::app {

struct Position {
  books::ChapterIdx chapter;
  std::uint8_t verse = 1;
  bool operator==(const Position&) const = default;
};

// Back and forward positions of the reader.
class History {
 public:
  static constexpr std::size_t LIMIT = 200;
  // Positions to go back to, oldest first; positions to go forward to, the
  // next one last.
  std::vector<Position> back_positions, forward_positions;

  // Recorded by a jump: the current position goes on the back list (not
  // twice in a row, at most LIMIT) and the forward list empties.
  void push(Position current);
  std::optional<Position> back(Position current);
  std::optional<Position> forward(Position current);
};

// What the window does for the application: its size, closing, the
// system's look, the clipboard. The GLFW window in the program, a fake in
// tests.
class Viewport {
 public:
  virtual ~Viewport() = default;
  virtual void set_inner_size(int width, int height) = 0;
  virtual void centre() = 0;
  virtual void close() = 0;
  virtual void set_fullscreen(bool on) = 0;
  // The system's light or dark preference; none when it says nothing.
  virtual std::optional<bool> system_dark() const = 0;
  virtual void set_clipboard(const std::string& text) = 0;
  virtual bool focused() const = 0;
  // Minimized or hidden: the frame body is not drawn.
  virtual bool hidden() const = 0;
  // The screen's frames per second, when it says.
  virtual std::optional<double> refresh_rate() const { return std::nullopt; }
  // Asks for a picture of the next frame, carrying `tag`; it arrives with
  // the frame after it (take_screenshot).
  virtual void request_screenshot(std::uint8_t tag) { (void)tag; }
  virtual std::optional<ui::Screenshot> take_screenshot() { return std::nullopt; }
  // This frame is being captured: no tooltip or toast is painted.
  virtual bool capturing() const { return false; }
  virtual void iconify() {}
  virtual bool fullscreen() const { return false; }
};

// One frame's tools: the interaction layer, a painter over the window, the
// content rectangle and the window.
struct Frame {
  ui::Interaction& interaction;
  ui::Painter& painter;
  ui::Rect content;
  Viewport& viewport;
  // Restyles the toolkit for (dark, theme).
  std::function<void(bool, std::uint8_t)> apply_theme;
};

struct StartupTiming {
  Instant started = std::chrono::steady_clock::now();
  bool startup_probe = false;
};

class BibleApp {
 public:
  BibleApp(Init init, std::shared_ptr<std::atomic<std::uint64_t>> library_changes, StartupTiming timing,
           Viewport& viewport, std::optional<bool> system_dark);
  ~BibleApp();

  // Before each frame; works only while the window is hidden.
  void logic(Viewport& viewport, ui::Interaction& interaction);
  void ui(Frame& frame);
  void end_frame(Frame& frame, Instant frame_start, std::vector<actions::Action> actions);
  void on_exit();

  void dispatch(actions::Action action, Frame& frame);
  // The reading columns' translation ids, main first.
  std::vector<std::string> columns() const;
  // The selected verses, or the reader's current verse.
  std::vector<books::VerseRef> target_verses() const;
  void go_to(books::ChapterIdx chapter, std::optional<std::uint8_t> verse, bool flash);
  void toast(std::string text);
  // Stores the appearance in the synced preferences; a failure is a toast.
  void set_appearance(std::uint8_t scheme, std::uint8_t theme);
  // The typography the reader lays out with: the settings', enlarged in
  // focus mode.
  Typography reading_typography() const;

  // --- study data out and in -------------------------------------------------
  // Writes the export document, or the Markdown export, with the verse texts
  // of the settings' translation; include is highlights, notes, bookmarks,
  // history.
  Result<void> write_export(const std::filesystem::path& path, bool markdown, std::array<bool, 4> include);
  // A backup into the data folder's "backups"; its path.
  Result<std::filesystem::path> backup_now();
  // The save dialog, then the export; reports by toast.
  void export_notes(bool markdown);
  // The open dialog, then the JSON import; reports by toast.
  void import_notes();
  // The running study import or export (one at a time), its start, its
  // end taken in a frame (a toast, and a reload after an import), and a
  // wait for it (exit and tests).
  std::unique_ptr<StudyJob> study_job;
  void start_study_job(StudyJob::Kind kind, const std::filesystem::path& path, std::function<StudyJob::Outcome()> work);
  void take_study_job(ui::Interaction* interaction);
  void wait_study_job();
  // The automatic backup's schedule, checked once a frame at GUI time t.
  void backup_tick(double t);

  // --- state (read by the views and the tests) ------------------------------
  reader::Reader reader;
  reading::Tracker tracker;
  History history;
  std::filesystem::path data_dir;
  study::StudyStore store;
  library::Library library;
  std::shared_ptr<std::atomic<std::uint64_t>> library_changes;
  Settings settings;
  std::string settings_json;
  double settings_saved_at = 0;
  // Failing saves of the settings document and of the synced reading
  // preferences.
  SaveBackoff settings_retry, reading_retry;
  records::Reading reading_local;
  std::optional<records::Reading> reading_remote;
  std::vector<Toast> toasts;
  bool shortcuts_open = false;
  bool focus_mode = false;
  float toolbar_height = 52;
  float traffic_lights_end = 20;
  ui::Rect reading_rect{{1, 1}, {0, 0}};
  // Controls in the title area, where a press must not drag the window.
  std::vector<ui::Rect> toolbar_rects;
  ToolbarState toolbar_state;
  // The one running recording, and what the toolbar shows of it; the
  // recorder's options are the tests' seam.
  std::optional<recorder::Recording> recording;
  RecordingStatus recording_status;
  recorder::Options recorder_options;
  // Whether the unsent recordings were queued since the engine started, and
  // the running recording's closed parts when it was last queued.
  bool recordings_queued = false;
  std::optional<std::uint32_t> queued_parts;
  // The sync tick's recording step: once the engine has claimed the
  // library, queues what is unsent, then each newly closed part.
  void queue_recordings_for_upload();
  // Stops `running`; once the engine has claimed the library, queues the
  // finished recording.
  Result<recording::Manifest> stop_and_queue(recorder::Recording& running);
  // The sidebar's body and its search; `sidebar_search` is its search
  // record, which the toolbar and the result bar share.
  sidebar::Sidebar sidebar;
  SidebarSearch& sidebar_search = sidebar.search;
  // The photo page's picture textures: OpenGL in the window, a fake in
  // tests. Declared before the pages, whose textures it releases.
  std::unique_ptr<ui::ImageTextures> image_textures;
  // The open list page and every page's state.
  pages::Pages pages;
  // The sync error the footer reports until Retry.
  std::optional<std::string> sync_error;
  // The running library sync engine, while a signed-in user agreed to sync.
  std::unique_ptr<sync::SyncHandle> sync_handle;
  // Set on the engine's thread when it wrote; the next tick reloads.
  std::shared_ptr<std::atomic<bool>> sync_changed_flag = std::make_shared<std::atomic<bool>>(false);
  // Starts or stops the engine and takes in what it wrote; every frame.
  void sync_tick();
  // The engine's status for the footer; none while no engine runs.
  std::optional<sidebar::SyncStatus> engine_status() const;
  // Stops the engine, wipes the synced library from this computer and signs
  // out (the sign-out still happens when the wipe fails). Does nothing while
  // photos are being saved.
  void clear_library();
  // The library export's reply, which the window waits for (the cloud
  // transcription's is `transcription`, below).
  std::optional<sync::Reply> export_reply;
  // Takes whichever reply arrived, without blocking; once a frame.
  void sync_replies(ui::Interaction& interaction);
  // Opens the export's address; `platform::open_url` when empty.
  std::function<void(std::string_view)> url_opener;
  // The start-up probe's wait for the first sync, begun at the end of
  // frame 2; one step a frame after the sync tick.
  std::optional<Instant> sync_probe_since;
  void sync_probe(Frame& frame, Instant now);
  FocusBarState focus_bar;
  std::optional<probe::ScrollProbe> scroll_probe;
  std::optional<probe::SidebarProbe> sidebar_probe;
  // The notice for a single online column whose chapter cannot load.
  std::optional<offline::Offline> offline;
  demo::Demo demo;
  // The side panels and the clock they animate on: the input time's steps,
  // each at most anim_max_step, so a stalled frame does not jump a panel.
  SidePanels panels;
  double anim_last = 0;
  double anim_clock = 0;
  double anim_max_step = 0.025;
  bool small_window = false;
  Instant started;
  std::chrono::nanoseconds init_time{0};
  std::optional<std::chrono::nanoseconds> first_frame;
  std::uint32_t frames = 0;
  bool startup_probe = false;
  bool first_frame_work_done = false;
  bool hidden_redraw = false;
  std::uint64_t revision_seen = 0;
  std::optional<double> backup_checked_at;
  // The native open and save dialogs, made by `dialog_factory` (the
  // desktop's when empty; a scripted one in tests) the first time any
  // command asks for one.
  std::function<std::shared_ptr<platform::FileDialog>()> dialog_factory;
  std::shared_ptr<platform::FileDialog> file_dialog;
  platform::FileDialog& dialog();
  // Asks the dialog and gives `then` its answer on the UI thread: at once
  // for a dialog that answers at once, else from the frame after the
  // person answered, the window drawing meanwhile. One question at a time:
  // another asked while one is open is dropped.
  void ask_file(std::function<platform::PathAnswer(platform::FileDialog&)> ask,
                std::function<void(platform::PathAnswer)> then);
  // The same for a question of any answer (several files); false when
  // another question is open.
  template <class T>
  bool ask_dialog(std::function<T(platform::FileDialog&)> ask, std::function<void(T)> then) {
    if (asked_file) return false;
    platform::FileDialog& shown = dialog();
    if (!shown.waits()) {
      then(ask(shown));
      return true;
    }
    std::shared_ptr<platform::FileDialog> keep = file_dialog;
    auto asked = std::make_shared<platform::Asked<T>>([keep, ask = std::move(ask)] { return ask(*keep); }, wake);
    auto answer = std::make_shared<std::optional<T>>();
    asked_file.emplace(AskedFile{[asked, answer] {
                                   if (!*answer) *answer = asked->take();
                                   return answer->has_value();
                                 },
                                 [answer, then = std::move(then)] { then(std::move(**answer)); }});
    return true;
  }
  // What a sheet asks through (`ask_dialog`).
  template <class T>
  platform::AskDialog<T> dialog_asker() {
    return [this](std::function<T(platform::FileDialog&)> ask, std::function<void(T)> then) {
      return ask_dialog<T>(std::move(ask), std::move(then));
    };
  }
  // Takes the open question's answer when it has come (each frame).
  void take_file_answer();
  struct AskedFile {
    std::function<bool()> answered;  // takes the answer when it has come
    std::function<void()> deliver;   // gives it to `then`
  };
  std::optional<AskedFile> asked_file;
  // The signed-in user, the account's workers and messages.
  std::unique_ptr<account::Account> account;
  // The settings mode, while it is on.
  std::optional<settings_ui::SettingsUi> settings_ui;
  // A file or folder chosen on the Translations page for the import sheet.
  std::optional<std::filesystem::path> pending_import;
  // What the Account page shows beyond the account itself (the sync
  // engine's part of signing out, once it exists).
  settings_ui::AccountView account_view;
  // The first-run walkthrough, while it runs.
  std::optional<onboarding::Onboarding> onboarding;
  // One-shot: the text popover opens on the next frame that draws it.
  bool open_text_popover = false;
  // The token source last handed to the library for the translations read
  // through the program's own server; none while nobody is signed in.
  auth::SharedTokenSource library_account;

  // --- what opens from a verse (at most one of each) -------------------------
  std::optional<verse_menu::VerseMenu> verse_menu;
  std::optional<note_popover::NotePopover> note_popover;
  std::optional<compare_popover::ComparePopover> compare_popover;
  std::optional<panel::VersePanel> verse_panel;
  std::optional<share_sheet::ShareSheet> share_sheet;
  // A demo step's "Save Image…" for the open share sheet.
  bool share_save_requested = false;
  // Where shared pictures are written; removed at exit.
  platform::ShareFolder share_folder;
  // The library item whose deletion waits for the confirmation.
  std::optional<std::string> delete_confirm;
  // The popovers' anchor when the reader has none: a 20-point box right of
  // the content's middle.
  static ui::Rect fallback_anchor(const ui::Rect& content);
  // --- menus, palette, overlay and the import sheet ------------------------
  std::optional<palette::CommandPalette> command_palette;
  shortcuts_overlay::ShortcutsOverlay shortcuts_overlay;
  // Absent under TOLVANE_OFFSCREEN.
  std::optional<app_menu::AppMenu> app_menu;
  std::unique_ptr<import_sheet::ImportSheet> import_sheet;
  // The photo import sheet, at most one.
  std::unique_ptr<photo_import::PhotoImport> photo_import;
  // The anchors a new photo item gets: none while a list page is open, else
  // the selected verses, else the current chapter.
  std::vector<records::Anchor> photo_anchors() const;
  // Drops that are all photos open the photo import sheet; true when
  // they did.
  bool photo_drop(ui::Input& input);
  // The photo import sheet's frame and what follows its outcome.
  void photo_import_frame(Frame& frame, ui::Ui& ui, std::vector<actions::Action>& actions,
                          const theme::Palette& palette);
  // The photo actions (import, review, retry); false for the others.
  bool dispatch_photos(actions::Action& action, Frame& frame);
  // The recording details sheet, at most one, and the one pending
  // "Transcribe Now" request, which outlives the sheet.
  std::unique_ptr<details_sheet::DetailsSheet> details_sheet;
  struct Transcription {
    std::string id;
    sync::Reply reply;
  };
  std::optional<Transcription> transcription;
  void open_details(const recording::Manifest& manifest);
  // Polls the pending request, then shows the sheet and acts on its outcome.
  void details_frame(Frame& frame, ui::Ui& ui, const theme::Palette& palette);
  void transcribe_now(const std::string& id);
  // A toast once the request's reply is in; a redraw in 100 ms until then.
  void poll_transcription(ui::Interaction& interaction);
  // The window's close button: refused, with a toast, while photos save;
  // `keep_open` undoes the window's close request then.
  bool close_requested(const std::function<void()>& keep_open);
  // Wakes the window's loop from a worker thread; empty in tests.
  std::function<void()> wake;
  // The desktop asks for less motion (its portal's setting); none: it says
  // nothing.
  std::optional<bool> system_reduce_motion;
  // The setting, or the desktop's own preference.
  bool motion_reduced() const { return settings.reduce_motion || system_reduce_motion.value_or(false); }
  // The deadlines the frame loop sleeps until (ui::Wake): the application
  // owns them; the loop reads them between frames.
  ui::Wake deadlines;
  // What the import sheet needs of the window this frame.
  import_sheet::Env sheet_env(Viewport& viewport);
  void window_command(app_menu::WindowCommand command, Viewport& viewport);
  // Declares the layers open over the base, bottom to top, to the
  // interaction layer once a frame before any view runs, and says what
  // they leave of the keys to the window's commands. `menu_open`: a painted
  // menu was left open last frame.
  KeyContext input_layers(ui::Interaction& ia, bool menu_open);
  // Whether the library sync question is up: signed in (or asked for by a
  // demo step), not answered, and no onboarding.
  bool consent_wanted() const;
  // The Ask panel's actions; false for the others.
  bool dispatch_ask(actions::Action& action, Frame& frame);
  // The open Ask panel, opened when there is none.
  ask_panel::AskPanel& ask_panel_open();
  // A demo step's Ask panel.
  void demo_ask(const demo::Outcome& out);
  // The Ask panel's worker threads; asked to stop and joined at exit, and
  // gone before everything they read.
  std::unique_ptr<ask_panel::Workers> ask_workers;

 private:
  void reading_preferences(Frame& frame);
  void main_screen(Frame& frame, std::vector<actions::Action>& actions);
  // Nobody signed in, a sign-in service configured (or the demo asks for
  // the sheet), no probe, and not an unattended run.
  bool sign_in_wanted() const;
  // What the Ask panel is shown with this frame.
  AskContext ask_context();
  // The side panels' widths, targets and motion for this frame.
  void side_panels(Frame& frame);
  // The left panel's body: the sidebar's column, attached or floating.
  void sidebar_column(ui::Ui& column, const theme::Palette& palette, float width, float margin,
                      std::vector<actions::Action>& actions);
  // The central panel around the reader; panel_fraction is how far the Ask
  // card is open.
  void reading_area(Frame& frame, ui::Ui& ui, std::vector<actions::Action>& actions, float panel_fraction,
                    const theme::Palette& palette, bool first);
  void draw_toasts(Frame& frame);
  // The settings mode's page, its navigation in the left panel, what the
  // pages read, the toolbar's text popover, and the onboarding screen
  // (false when there is none).
  settings_ui::PageInputs settings_inputs();
  void settings_mode(ui::Ui& ui, std::vector<actions::Action>& actions, const theme::Palette& palette);
  void settings_nav(ui::Ui& column, const theme::Palette& palette, const ui::Rect& rect,
                    std::vector<actions::Action>& actions);
  void text_popover(ui::Ui& ui, const ui::Rect& anchor, std::vector<actions::Action>& actions);
  bool onboarding_screen(Frame& frame, std::vector<actions::Action>& actions);
  // Shows what is open from a verse, and the delete confirmation.
  void verse_popups(Frame& frame, std::vector<actions::Action>& actions, const theme::Palette& palette);
  // Applies the actions of what opens from a verse; false for the others.
  bool dispatch_verse(actions::Action& action, Frame& frame);
  // What the footer reports this frame, if anything.
  std::optional<sidebar::FooterStatus> footer_status() const;
  // The menu button and menus, the palette, the shortcuts overlay and the
  // import sheet, over everything else; drops on the window.
  void overlays(Frame& frame, std::vector<actions::Action>& actions, const theme::Palette& palette);
  void demo_overlays(const demo::Outcome& out, Frame& frame);
  void install_import(std::unique_ptr<import_sheet::Converted::Done> done, Frame& frame);
  void track_reading(Frame& frame, const std::vector<std::string>& columns);
  // The clock of the frame being built, stamped on toasts.
  double now_ = 0;
  // The frame's action list while the main screen is drawn.
  std::vector<actions::Action>* actions_ = nullptr;
  // The book picker was open in the last frame: its keys are its own.
  bool book_picker_open_ = false;
  Viewport* viewport_;
};

}  // namespace tolvane::app
