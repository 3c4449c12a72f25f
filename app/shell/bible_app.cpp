#include "app/shell/bible_app.h"

#include <algorithm>
#include <iostream>
#include <cmath>

#include <imgui.h>

#include "app/account/sign_in.h"
#include "app/ask/ask_panel.h"
#include "app/actions/keymap.h"
#include "app/menus/popup.h"
#include "app/pages/library.h"
#include "app/shell/probes.h"
#include "app/shell/keyboard.h"
#include "app/shell/window_chrome.h"
#include "app/ui/theme.h"
#include "core/auth/oauth.h"
#include "core/online/apibible.h"
#include "core/online/translation.h"
#include "core/unicode.h"

namespace tolvane::app {
namespace {

// What a demo step asks of the parts the frame loop wires in.
void demo_parts(BibleApp& app, const demo::Outcome& out) {
  if (out.open_more_menu) {
    app.toolbar_state.open_more_menu = true;
    app.toolbar_state.more_highlight = *out.open_more_menu;
  }
  if (out.account && app.account) {
    switch (*out.account) {
      case demo::AccountState::Error:
        app.account->demo(std::nullopt, std::nullopt, std::string(demo::SIGN_IN_ERROR));
        break;
      case demo::AccountState::Waiting:
        app.account->demo(std::nullopt, std::string(demo::SIGN_IN_WAITING), std::nullopt);
        break;
      case demo::AccountState::SignedOut: app.account->demo(std::nullopt, std::nullopt, std::nullopt); break;
    }
  }
  if (out.record_chord && app.settings_ui) app.settings_ui->record(*out.record_chord);
  if (out.onboarding_step && app.onboarding) app.onboarding->step = *out.onboarding_step;
  if (out.save_image) app.share_save_requested = true;
  if (out.open_study) app.sidebar.open_study(*out.open_study);
  if (out.scope) {
    switch (*out.scope) {
      case SearchScope::Bible: app.sidebar.scope = search::Scope::all(); break;
      case SearchScope::OldTestament: app.sidebar.scope = search::Scope::old_testament(); break;
      case SearchScope::NewTestament: app.sidebar.scope = search::Scope::new_testament(); break;
    }
  }
  if (out.note_select)
    if (const study::Note* note = app.store.note(*out.note_select)) {
      // The note's own item, opened on the library page.
      app.pages.open(pages::Page::Library);
      app.pages.library.open(note->uid, std::nullopt);
    }
  // An online main translation records the failure the step names.
  if (out.offline_chapter) {
    const std::vector<std::string> ids = app.columns();
    library::SharedEntry entry = ids.empty() ? nullptr : app.library.get(ids.front());
    if (const auto* online = entry ? std::get_if<library::EntrySource::Online>(&entry->source.value) : nullptr)
      online->translation->mark_failed(*out.offline_chapter, demo::offline_message(entry->meta.abbrev));
  }
  // Sheets, the account, the Ask panel and the palette take their requests
  // with their issues.
}

// The reading preferences a store without any synced ones starts from.
records::Reading default_reading() {
  records::Reading r;
  r.translation = "kjv";
  r.size = 100;
  r.line_spacing = 160;
  r.line_length = 66;
  r.red_letters = true;
  r.verse_numbers = true;
  r.headings = true;
  r.highlight_names.assign(6, "");
  return r;
}

records::Scheme scheme_of(std::uint8_t s) {
  return s == 1 ? records::Scheme::Light : s == 2 ? records::Scheme::Dark : records::Scheme::System;
}

}  // namespace

// --- history -------------------------------------------------------------------

void History::push(Position current) {
  if (back_positions.empty() || back_positions.back() != current) back_positions.push_back(current);
  if (back_positions.size() > LIMIT) back_positions.erase(back_positions.begin());
  forward_positions.clear();
}

std::optional<Position> History::back(Position current) {
  if (back_positions.empty()) return std::nullopt;
  Position to = back_positions.back();
  back_positions.pop_back();
  forward_positions.push_back(current);
  return to;
}

std::optional<Position> History::forward(Position current) {
  if (forward_positions.empty()) return std::nullopt;
  Position to = forward_positions.back();
  forward_positions.pop_back();
  back_positions.push_back(current);
  return to;
}

// --- the object ----------------------------------------------------------------

BibleApp::BibleApp(Init init, std::shared_ptr<std::atomic<std::uint64_t>> changes, StartupTiming timing,
                   Viewport& viewport, std::optional<bool> system_dark)
    : data_dir(std::move(init.data_dir)),
      store(std::move(init.store)),
      library(std::move(init.library)),
      library_changes(std::move(changes)),
      settings(std::move(init.settings)),
      started(timing.started),
      init_time(init.init_time),
      startup_probe(timing.startup_probe),
      account(std::move(init.account)),
      ask_workers(std::make_unique<ask_panel::Workers>()),
      viewport_(&viewport) {
  if (!account) account = std::make_unique<account::Account>(secrets::open(data_dir), std::nullopt, nullptr);
  reader = reader::Reader(settings.chapter, settings.verse);
  scroll_probe = probe::ScrollProbe::from_env(reader.current.first);
  sidebar_probe = probe::SidebarProbe::from_env();
  demo = demo::Demo::from_env();
  app_menu = app_menu::AppMenu::install();

  reading_local = store.reading() ? settings.to_reading() : default_reading();
  settings.mirror_appearance(store.scheme(), store.theme(), system_dark);

  if (!settings.onboarded && !probing()) {
    // The first-run onboarding keeps the small window while it runs.
    viewport.set_inner_size(960, 680);
    onboarding.emplace();
  }
  settings_json = settings.to_json();
  revision_seen = store.revision();
}

// A dialog still on the screen goes with the window, and its thread is
// joined before the window's code is unloaded.
BibleApp::~BibleApp() {
  if (asked_file && file_dialog) file_dialog->close_all();
}

void BibleApp::toast(std::string text) { toasts.push_back({std::move(text)}); }

std::vector<std::string> BibleApp::columns() const {
  std::vector<std::string> out{settings.translation};
  if (!settings.parallel_on) return out;
  for (const auto& id : settings.parallel) {
    if (out.size() >= 4) break;
    if (std::find(out.begin(), out.end(), id) != out.end() || !library.contains(id)) continue;
    out.push_back(id);
  }
  if (out.size() == 1)
    for (const auto& e : library.entries())
      if (e->meta.id != settings.translation) {
        out.push_back(e->meta.id);
        break;
      }
  return out;
}

std::vector<books::VerseRef> BibleApp::target_verses() const {
  auto refs = reader.selected_refs();
  if (!refs.empty()) return refs;
  const auto [chapter, verse] = reader.current;
  return {books::VerseRef{chapter.book(), chapter.chapter(), verse}};
}

void BibleApp::go_to(books::ChapterIdx chapter, std::optional<std::uint8_t> verse, bool flash) {
  history.push({reader.current.first, reader.current.second});
  const bool flashes = verse && flash && settings.flash_jumps && !motion_reduced();
  reader.jump = reader::Jump{chapter, verse.value_or(1), flashes};
  reader.scroll_pending = 0;
  reader.current = {chapter, verse.value_or(1)};
}

void BibleApp::set_appearance(std::uint8_t scheme, std::uint8_t theme) {
  if (theme > 5) theme = 0;
  // At once, so a theme and a scheme set in one frame both hold.
  settings.scheme = scheme;
  settings.theme = theme;
  if (auto stored = store.set_appearance(scheme_of(scheme), static_cast<records::Theme>(theme)); !stored)
    toast(fmt::format("Couldn't save the appearance: {:#}", stored.error()));
}

void BibleApp::logic(Viewport& viewport, ui::Interaction& interaction) {
  if (!viewport.hidden() || !first_frame) return;
  // Behind a minimised window remote changes, a waiting sign-out and
  // recording uploads go on; a cache that moved is drawn once it shows.
  const std::uint64_t before = store.revision();
  sync_tick();
  if (store.revision() != before) hidden_redraw = true;
  if (hidden_redraw) {
    interaction.request_repaint_after(0.25);
    deadlines.after("hidden", interaction.clock().now(), 0.25);
  }
}

void BibleApp::reading_preferences(Frame& frame) {
  records::Reading mine = settings.to_reading();
  if (mine != reading_local) {
    if (!reading_retry.due(now_)) return;
    if (auto saved = store.set_reading(mine); !saved) {
      // Tried again after a wait that grows, told once; what the store
      // holds is not taken over it meanwhile.
      if (reading_retry.failed(now_))
        toast(fmt::format("Couldn't save the reading settings: {:#}", saved.error()));
      deadlines.at("reading-settings", *reading_retry.next_at());
      return;
    }
    reading_retry.succeeded();
    reading_local = mine;
    reading_remote = std::move(mine);
    return;
  }
  const auto& theirs = store.reading();
  if (!theirs || (reading_remote && *theirs == *reading_remote)) return;
  // Another device's preferences: the translation goes through the normal
  // switch (its warm-up and search reset), the rest is taken in place.
  records::Reading r = *theirs;
  const std::string current = settings.translation;
  settings.apply_reading(r);
  settings.translation = current;
  if (r.translation != current) dispatch(actions::Action::SetTranslation{r.translation}, frame);
  reading_local = settings.to_reading();
  reading_remote = std::move(r);
}

void BibleApp::ui(Frame& frame) {
  const Instant frame_start = std::chrono::steady_clock::now();
  now_ = frame.interaction.time();
  // Reduce motion: every fade, spring and flash of the frame ends at once.
  frame.interaction.set_reduce_motion(motion_reduced());
  if (frames < 2) trace(started, fmt::format("frame {} start", frames));
  if (scroll_probe) {
    // The probe scrolls the reader by itself, one step a frame.
    reader.offset += scroll_probe->begin(frames, frame_start);
    frame.interaction.request_repaint();
  }

  // Finished account work; its notices become toasts, or, where the window
  // drops to the sign-in sheet (which draws no toasts), a line on it.
  for (std::string& notice : account->poll(&frame.interaction)) {
    if (sign_in_wanted()) account->notice = std::move(notice);
    else toast(std::move(notice));
  }
  // A file dialog that was answered since the last frame.
  take_file_answer();
  // A study import or export that ended since.
  take_study_job(&frame.interaction);
  // The translations read through the program's own server follow the sign-in.
  if (auth::SharedTokenSource now = account->api ? account->api->tokens() : nullptr; now != library_account) {
    library_account = now;
    if (now) {
      library.set_tolvane_account(online::apibible::Account{account->api->base(), now});
    } else {
      library.set_tolvane_account(std::nullopt);
    }
  }

  std::vector<actions::Action> actions;
  // The sidebar probe's toggle goes first.
  if (sidebar_probe && sidebar_probe->begin(frame.interaction, frame_start))
    actions.push_back(actions::Action::ToggleSidebar{});

  // A chord being recorded on the Shortcuts page takes the frame's keys
  // before any of them can run a command.
  if (settings_ui && settings_ui->recording) settings_ui->take_chord(frame.interaction.input(), settings.shortcuts);
  // Keys, unless a text field or popup has them (their own handling runs
  // in the views), or the sign-in sheet or the onboarding is all there is. The window's own
  // keys come first, then the menu's.
  // A painted menu left open last frame is the top layer: its keys are its own.
  const bool menu_open = menu::take_shown(frame.interaction);
  for (const WindowKey k : window_keys(frame.interaction.input().events()))
    window_command(k == WindowKey::Quit ? app_menu::WindowCommand::Quit : app_menu::WindowCommand::FullScreen,
                   frame.viewport);
  // Who owns the input is decided here, once, before any view runs.
  const KeyContext keys = input_layers(frame.interaction, menu_open);
  if (!sign_in_wanted() && !onboarding) {
    if (app_menu) app_menu->keys(frame.interaction.input());
    auto bindings = keymap::bindings(settings.shortcuts);
    // A key that gives the input to another owner leaves the keys after it
    // to that owner, next frame.
    if (const auto handover = key_actions(frame.interaction.input().events(), bindings, keys, actions))
      frame.interaction.defer_input(handover->index, handover->to_field);
  }
  if (app_menu) {
    std::vector<app_menu::WindowCommand> commands;
    app_menu->poll(actions, commands);
    for (const auto c : commands) window_command(c, frame.viewport);
  }

  // One step of the demo script.
  if (auto out = demo::run(demo, *this, frame, actions, std::cerr)) {
    demo_parts(*this, *out);
    demo_ask(*out);
    demo_overlays(*out, frame);
  }

  // Appearance mirrored from the synced preferences.
  if (settings.mirror_appearance(store.scheme(), store.theme(), frame.viewport.system_dark()) && frame.apply_theme)
    frame.apply_theme(settings.dark, settings.applied_theme);
  reading_preferences(frame);

  if (sign_in_wanted()) {
    if (!small_window) {
      frame.viewport.set_inner_size(960, 680);
      small_window = true;
    }
    ui::Ui area(frame.interaction, frame.painter, frame.content);
    sign_in::SignIn::show(area, *account, actions, frame.viewport.system_dark());
    end_frame(frame, frame_start, std::move(actions));
    return;
  }
  if (small_window) {
    // Signed in: back to the reading size, unless the onboarding keeps
    // the small window until it ends.
    if (!onboarding) {
      frame.viewport.set_inner_size(1280, 800);
      frame.viewport.centre();
    }
    small_window = false;
  }

  if (onboarding_screen(frame, actions)) {
    end_frame(frame, frame_start, std::move(actions));
    return;
  }
  main_screen(frame, actions);
  // Nothing under a popup, menu or sheet shows its tooltip.
  for (const auto& w : frame.interaction.widgets())
    if (w.role == ui::Role::Popup) {
      frame.interaction.clear_tooltip();
      break;
    }
  end_frame(frame, frame_start, std::move(actions));
}

bool BibleApp::sign_in_wanted() const {
  if (account->api || probing()) return false;
  if (offscreen()) return demo.sign_in;
  // Without a sign-in service there is nobody to sign in with.
  return demo.sign_in || !auth::OAuthConfig::from_env().base.empty();
}

Typography BibleApp::reading_typography() const {
  Typography typo = settings.typo;
  if (!focus_mode) return typo;
  // Focus mode reads larger, with a shorter line.
  typo.size = std::round(typo.size + 2);
  typo.line_height = std::round(36 * typo.size / 22) / typo.size;
  typo.measure = 340.0f / 11.0f;
  typo.focus = true;
  return typo;
}

void BibleApp::main_screen(Frame& frame, std::vector<actions::Action>& actions) {
  const auto& palette = theme::palette(settings.dark, settings.applied_theme);
  ui::Ui ui(frame.interaction, frame.painter, frame.content);
  actions_ = &actions;
  toolbar_rects.clear();
  side_panels(frame);

  // The left panel, then the central area right of it.
  panels.sidebar_shadow.reset();
  ui::Rect central = frame.content;
  const auto panel = left_panel(ui, panels, palette, frame.content, !settings.sidebar_attached,
                                [&](ui::Ui& column, float width, float margin) {
                                  sidebar_column(column, palette, width, margin, actions);
                                });
  if (panel) central.min.x = panel->max.x;
  ui::Ui centre = ui.child(central, "central");
  reading_area(frame, centre, actions, panels.panel_fraction, palette, frames == 0);
  verse_popups(frame, actions, palette);
  overlays(frame, actions, palette);
  sync_replies(frame.interaction);

  backup_tick(frame.interaction.time());
  draw_toasts(frame);
  actions_ = nullptr;
}

void BibleApp::side_panels(Frame& frame) {
  const bool settings_open = settings_ui.has_value();
  const bool searching = !unicode::trim(sidebar_search.query).empty();
  panels.sidebar_width = sidebar_width(searching && !settings_open, !settings.sidebar_attached);
  const double sidebar_target = settings_open || (settings.sidebar_open && !focus_mode) ? 1 : 0;
  // The verse inspector, which hides the Ask card, comes with its issue.
  const double panel_target = panels.ask ? 1 : 0;
  if (panels.ask) panels.ask_closing.reset();

  const bool changes = sidebar_target != panels.sidebar.target || panel_target != panels.panel.target;
  const bool animates =
      !motion_reduced() && !(offscreen() && std::getenv("TOLVANE_SHOT_FILMSTRIP") == nullptr);
  if (changes && animates) {
    const std::optional<double> interval = window_chrome::frame_interval(frame.viewport);
    anim_max_step = interval ? 1.5 * *interval : 0.025;
  }

  const double t = frame.interaction.time();
  anim_clock += std::clamp(t - anim_last, 0.0, anim_max_step);
  anim_last = t;
  animate_panels(panels, frame.interaction, anim_clock, sidebar_target, panel_target, animates);
}

AskContext BibleApp::ask_context() {
  AskContext c;
  c.translation = settings.translation;
  c.assistant_translation = assistant_translation(settings);
  c.home_church = settings.home_church;
  c.ask_consent = settings.ask_consent;
  c.ask_beta = settings.ask_beta;
  c.share_consent = settings.share_consent;
  c.chapter = reader.current.first;
  c.selection = reader.selection;
  c.library = &library;
  c.store = &store;
  c.api = account && account->api ? &*account->api : nullptr;
  c.sync = sync_handle.get();
  c.workers = ask_workers.get();
  c.wake = wake;
  return c;
}

void BibleApp::sidebar_column(ui::Ui& column, const theme::Palette& palette, float width, float margin,
                              std::vector<actions::Action>& actions) {
  const ui::Rect panel = column.max_rect();
  const ui::Rect rect{{panel.max.x - width + margin, panel.min.y + margin}, {panel.max.x, panel.max.y - margin}};
  ui::Painter& painter = column.painter();
  if (settings.sidebar_attached) {
    painter.rect_filled(rect, 0, palette.sidebar);
    painter.line_segment({rect.max.x - 0.5f, rect.min.y}, {rect.max.x - 0.5f, rect.max.y}, 1, palette.separator);
  } else {
    ask_panel::paint_card(painter, rect, palette);
    panels.sidebar_shadow = rect;
  }
  column.record(ui::Id("sidebar-column"), rect, {ui::Role::Region, {}});
  if (settings_ui && actions_) {
    settings_nav(column, palette, rect, *actions_);
    return;
  }
  if (rect.width() < 1 || rect.height() < 80) return;
  // The footer in the bottom 44, then the body from 36 below the top.
  sidebar::footer(column, palette, {{rect.min.x, rect.max.y - 44}, rect.max}, footer_status(), actions);
  sidebar::SidebarContext context;
  context.library = &library;
  context.store = &store;
  context.translation = settings.translation;
  if (reader.selection) context.first_selected = reader.selection->first;
  context.chapter = reader.current.first;
  context.verse = reader.current.second;
  context.dark = settings.dark;
  context.theme = settings.applied_theme;
  context.open_page = static_cast<std::uint8_t>(pages.page);
  ui::Ui body = column.child({{rect.min.x, rect.min.y + 36}, {rect.max.x, rect.max.y - 44}}, "sidebar");
  sidebar.show(body, context, settings.whole_words, actions);
}

std::optional<sidebar::FooterStatus> BibleApp::footer_status() const {
  using F = sidebar::FooterStatus;
  F out;
  if (sync_error) {
    out.kind = F::Kind::Failed;
    out.message = *sync_error;
    return out;
  }
  if (auto engine = engine_status()) {
    out.sync = std::move(*engine);
    return out;
  }
  if (demo.sync_status) {
    // No sync engine yet: only what a demo step stored.
    sidebar::SyncStatus s;
    s.waiting = demo.sync_status->waiting;
    switch (demo.sync_status->state) {
      case demo::SyncShown::State::Synced: s.kind = sidebar::SyncStatus::Kind::Synced; break;
      case demo::SyncShown::State::Syncing: s.kind = sidebar::SyncStatus::Kind::Syncing; break;
      case demo::SyncShown::State::Offline: s.kind = sidebar::SyncStatus::Kind::Offline; break;
    }
    out.sync = std::move(s);
    return out;
  }
  // Kept on this computer by choice: the way back to sync, for whoever is
  // signed in (an unattended run starts no sync, so offers none).
  if (settings.library_consent == false && ((account->api && !offscreen()) || demo.consent)) {
    out.kind = F::Kind::LocalOnly;
    return out;
  }
  return std::nullopt;
}

void BibleApp::track_reading(Frame& frame, const std::vector<std::string>& columns) {
  if (frames <= 2) return;
  // An online chapter that is not there yet is not being read.
  if (columns.size() == 1) {
    if (auto entry = library.get(columns.front()); entry && entry->source.is_online()) {
      auto state = library.chapter(columns.front(), reader.current.first);
      if (std::holds_alternative<library::ChapterState::Loading>(state.value) ||
          std::holds_alternative<library::ChapterState::Failed>(state.value))
        return;
    }
  }
  tracker.tick(frame.viewport.focused(), reader.current.first, reader.furthest, settings.translation,
               frame.interaction.time(), library, store);
  // The periodic write comes at its time even when nothing else draws.
  if (tracker.session) deadlines.at("reading", tracker.last_save + reading::SAVE_EVERY + 0.05);
}

void BibleApp::draw_toasts(Frame& frame) {
  expire_toasts(toasts, now_);
  // A picture of the window shows no toast, and its frame does not count
  // as showing one.
  if (frame.viewport.capturing()) return;
  // Each toast's time runs from this, its first drawing, on the clock as
  // it is drawn: the frame may have begun long before; the first to go
  // wakes the loop at its time.
  if (const std::optional<double> ends = show_toasts(toasts, frame.interaction.clock().now()))
    deadlines.at("toasts", *ends);
  else
    deadlines.cancel("toasts");
  const bool notice = offline && !offline->dismissed;
  if (toasts.empty() && !notice && !study_job) return;
  ui::Rect place = reading_rect.width() > 0 && reading_rect.height() > 0 ? reading_rect : frame.content;
  ui::Ui ui(frame.interaction, frame.painter, frame.content);
  auto colours = toast_colours(settings.dark, settings.applied_theme);
  float bottom = place.max.y - 24;
  if (study_job) {
    // A running import or export, under the toasts, until its own toast.
    const std::string what = study_job->kind() == StudyJob::Kind::Import
                                 ? fmt::format("Importing {}\u2026", study_job->path().filename().string())
                                 : fmt::format("Exporting to {}\u2026", study_job->path().string());
    const ui::Rect card = progress_card(ui, ui::Id("study-job"), {place.center().x, bottom}, what,
                                        frame.interaction.time() - study_job->started(), colours);
    bottom -= card.height() + 8;
    frame.interaction.request_animation_frame(PROGRESS_FRAME);
  }
  if (notice) {
    // The offline notice's toast comes first, with its Retry.
    ToastClicks clicks;
    const ui::Rect card = toast_card(ui, ui::Id("toast-offline"), {place.center().x, bottom},
                                     offline->toast(library), true, colours, clicks);
    if (clicks.retry) {
      offline->retry(library);
      frame.interaction.request_repaint();
    } else if (clicks.dismiss) {
      offline->dismissed = true;
    }
    bottom -= card.height() + 8;
  }
  for (std::size_t i = 0; i < toasts.size(); ++i) {
    ToastClicks clicks;
    ui::Rect card = toast_card(ui, ui::Id("toast", i), {place.center().x, bottom}, toasts[i].text, false, colours,
                               clicks);
    bottom -= card.height() + 8;
  }
  frame.interaction.request_repaint_after(0.25);
}

void BibleApp::end_frame(Frame& frame, Instant frame_start, std::vector<actions::Action> actions) {
  now_ = frame.interaction.time();
  const bool any = !actions.empty();
  for (auto& a : actions) dispatch(std::move(a), frame);
  // A note's pending edit is saved as soon as its page is no longer shown,
  // or, while its saves fail, at the back-off's next try.
  if (pages.notes.note && !(pages.page == pages::Page::Library && pages.library.open_note(store))) {
    if (pages.notes.retry.due(now_)) {
      std::vector<actions::Action> saves;
      pages.notes.flush(saves);
      for (auto& a : saves) dispatch(std::move(a), frame);
    }
  }
  pages.notes.settle(store, now_);
  if (const auto at = pages.notes.save_at(); at && pages.notes.retry.failing())
    deadlines.at("note-save", *at);
  else
    deadlines.cancel("note-save");
  if (any) frame.interaction.request_repaint();

  settings.chapter = reader.current.first;
  settings.verse = reader.current.second;
  std::string json = settings.to_json();
  if (json != settings_json) {
    if (now_ - settings_saved_at > 1.5 && settings_retry.due(now_)) {
      // Through `save`: a document that could not be read is kept aside
      // before this one goes over it.
      if (auto saved = settings.save(store); saved) {
        settings_json = std::move(json);
        settings_retry.succeeded();
      } else {
        // Kept unsaved: tried again after a wait that grows, told once.
        if (settings_retry.failed(now_)) toast(fmt::format("Couldn't save the settings: {:#}", saved.error()));
        deadlines.at("settings", *settings_retry.next_at());
      }
      settings_saved_at = now_;
    } else {
      // While saves fail, only the back-off's deadline wakes the loop.
      if (!settings_retry.failing()) frame.interaction.request_repaint_after(1.6);
      deadlines.at("settings", std::max(settings_saved_at + 1.6, settings_retry.next_at().value_or(0.0)));
    }
  }

  if (frames < 2) trace(started, fmt::format("frame {} built", frames));
  ++frames;
  if (frames >= 2) sync_tick();
  const Instant now = std::chrono::steady_clock::now();
  if (scroll_probe)
    if (auto report = scroll_probe->end(frames, frame_start, now, reader.current.first)) {
      probe::write_line(std::cout, *report);
      scroll_probe.reset();
      frame.viewport.close();
    }
  if (!first_frame) {
    auto took = std::chrono::steady_clock::now() - started;
    first_frame = took.count() < 0 ? std::chrono::nanoseconds{0}
                                   : std::chrono::duration_cast<std::chrono::nanoseconds>(took);
    frame.interaction.request_repaint();
    return;
  }
  if (sync_probe_since) sync_probe(frame, now);
  if (startup_probe && frames == 2) {
    // The start-up probe reports once the second frame is built; then it
    // waits for the first sync when there is one to wait for, else the
    // window closes.
    probe::write_line(std::cout, probe::startup_line(init_time, *first_frame,
                                                     std::chrono::duration_cast<std::chrono::nanoseconds>(now - started),
                                                     probe::epoch_ms_now()));
    startup_probe = false;
    if (settings.library_consent == true && account && account->api) {
      sync_probe_since = now;
      frame.interaction.request_repaint_after(probe::SYNC_WAIT_REDRAW);
    } else {
      frame.viewport.close();
    }
  }
  if (sidebar_probe)
    if (auto report = sidebar_probe->end(frame_start, now, reader.layouts_built, panels.sidebar_fraction, std::cerr)) {
      probe::write_line(std::cout, *report);
      sidebar_probe.reset();
      frame.viewport.close();
    }
  // The other translations are decoded once the first frame is on the
  // screen, so their threads do not compete with drawing it; the frame
  // after it is asked for at once.
  if (!first_frame_work_done && frames == 1) frame.interaction.request_repaint();
  if (!first_frame_work_done && frames > 1) {
    first_frame_work_done = true;
    std::vector<std::string> warm = columns();
    int local = 0;
    for (const auto& e : library.entries()) {
      if (local == 3) break;
      if (std::holds_alternative<library::EntrySource::Online>(e->source.value)) continue;
      warm.push_back(e->meta.id);
      ++local;
    }
    library.warm(warm);
  }
  hidden_redraw = false;
}

void BibleApp::on_exit() {
  // A question in flight is abandoned: its transfer ends and its thread is
  // joined before anything it reads goes.
  ask_workers->stop_all();
  // A study import or export is let finish, and its toast goes with it.
  wait_study_job();
  // A note still being typed is kept.
  if (note_popover) {
    std::vector<actions::Action> ignored;
    note_popover->save(store, ignored, now_);
  }
  std::vector<actions::Action> saves;
  pages.notes.flush(saves);
  for (auto& a : saves)
    if (auto* set = a.get_if<actions::Action::SetNote>()) (void)store.set_note(set->verse, set->text);
  tracker.finish(store);
  settings.chapter = reader.current.first;
  settings.verse = reader.current.second;
  settings.save(store);
}

}  // namespace tolvane::app
