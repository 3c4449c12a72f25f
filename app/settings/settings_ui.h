#pragma once
// The settings mode of the main window: its state, the navigation column
// drawn in the left panel, the page frame drawn in the main area, the seven
// page bodies and the small drawing functions the pages share. The pages
// edit app::Settings in place and push actions for everything more.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/actions/action.h"
#include "app/actions/keymap.h"
#include "app/menus/popup.h"
#include "app/pages/text.h"
#include "app/shell/backups.h"
#include "app/model/settings.h"
#include "app/ui/icons.h"
#include "app/ui/interact.h"
#include "app/ui/theme.h"
#include "app/ui/widgets/scroll.h"
#include "core/library/library.h"
#include "core/study/store.h"

namespace tolvane::settings_ui {

using Colour = appearance::Colour;

// --- pages ---------------------------------------------------------------------

enum class Page : std::uint8_t { Reading, Appearance, Translations, Shortcuts, Data, Account, About };

struct PageEntry {
  std::string_view label;
  std::uint8_t page = 0;
  icons::Icon icon = nullptr;
};

inline constexpr std::array<PageEntry, 7> PAGES = {{
    {"Reading", 0, icons::text_size},
    {"Appearance", 1, icons::sun},
    {"Translations", 2, icons::book},
    {"Shortcuts", 3, icons::keyboard},
    {"Data", 4, icons::tray},
    {"Account", 5, icons::person},
    {"About", 6, icons::info},
}};

// "Settings" for a page byte outside the table.
std::string_view page_label(std::uint8_t page);

// --- what the pages read beyond the settings --------------------------------------

// The account as the Account page shows it; the default is signed out with
// no sign-in under way, which is all there is until accounts exist.
struct AccountView {
  bool signed_in = false;
  std::optional<std::string> sign_in_progress;  // a started sign-in, while signed out
  bool details_loaded = false;
  std::string email;
  std::optional<std::string> error;
  bool signing_out = false;
  std::uint64_t waiting_changes = 0;
  bool uploading_recording = false;
};

// What the Translations page shows of an online entry.
struct OnlineInfo {
  std::string provider;  // the provider label
  std::uint64_t stored_verses = 0;
};

// Provider labels by provider tag ("esv", "api_bible", "tolvane_bible",
// "nlt", "net"); the tag itself for any other.
std::string provider_label(std::string_view tag);

struct PageInputs {
  library::Library* library = nullptr;
  app::Settings* settings = nullptr;
  study::StudyStore* store = nullptr;  // the counts of the Data page
  AccountView account;
  float top_inset = 0;
  // A layer over the settings (a sheet, the palette, a menu) is shown: its
  // Esc closes that layer, never the settings as well.
  bool covered = false;
  // Filled by the import buttons with the chosen path.
  std::optional<std::filesystem::path>* pending_import = nullptr;
  // Shows and enables the import buttons; they stay disabled without it.
  bool import_enabled = false;
  // The chooser dialogs behind the import buttons.
  std::function<std::optional<std::filesystem::path>(bool folder)> choose_import;
  // Online entries' provider and cache count, asked when the library changes.
  std::function<std::optional<OnlineInfo>(const library::Entry&)> online_info;
  std::uint64_t library_generation = 0;
  // Seconds since the Unix epoch now, and the local time zone's offset for
  // a time (seconds east of UTC); the system's when empty.
  std::function<std::int64_t()> unix_now;
  std::function<std::int64_t(std::int64_t)> utc_offset;
  std::optional<std::filesystem::path> home;  // the user's home folder
  std::string release_url;                     // empty: the About buttons are disabled
};

// --- the state ---------------------------------------------------------------------

class SettingsUi {
 public:
  // Opens on `page`; provider keys are not read: no page shows them.
  SettingsUi(std::uint8_t page, const library::Library& library);

  std::uint8_t page = 0;
  bool show_all_builtin = false;
  // Points into keymap::SHORTCUTS, never at a caller's text.
  std::optional<std::string_view> recording;
  bool text_focus = false;
  std::string shortcut_filter;
  bool confirm_erase = false;
  bool confirm_delete = false;

  // Each page's scroll position, kept while the mode is on.
  std::array<widgets::ScrollState, 8> scroll{};
  // Read when the library changes, not every frame.
  std::map<std::string, OnlineInfo, std::less<>> online;
  std::optional<std::uint64_t> online_generation;
  // The newest backup, read again after a backup, an export or an erase,
  // or once a second.
  std::optional<app::LastBackup> last_backup;
  std::optional<double> last_backup_read_at;

  // Starts recording a chord for one of the shortcut table's ids; any
  // other text stops recording.
  void record(std::string_view id);

  // The navigation column in the left panel.
  void nav(ui::Ui& ui, const theme::Palette& palette, const ui::Rect& rows, const ui::Rect& footer,
           std::vector<actions::Action>& actions, ui::Vec2 title);
  // The current page over `rect`.
  void page_frame(ui::Ui& ui, const ui::Rect& rect, PageInputs& in, std::vector<actions::Action>& actions);

  // The page bodies, drawn at the area's cursor inside the content column.
  void reading(ui::Ui& ui, const theme::Palette& p, PageInputs& in);
  void appearance(ui::Ui& ui, const theme::Palette& p, PageInputs& in, std::vector<actions::Action>& actions);
  void translations(ui::Ui& ui, const theme::Palette& p, PageInputs& in, std::vector<actions::Action>& actions);
  void shortcuts(ui::Ui& ui, const theme::Palette& p, PageInputs& in);
  void data(ui::Ui& ui, const theme::Palette& p, PageInputs& in, std::vector<actions::Action>& actions);
  void account(ui::Ui& ui, const theme::Palette& p, PageInputs& in, std::vector<actions::Action>& actions);
  void about(ui::Ui& ui, const theme::Palette& p, PageInputs& in);

  // A chord pressed while recording, applied to the overrides; runs before
  // the Shortcuts page is drawn. Consumes the frame's input while recording.
  void take_chord(ui::Input& input, keymap::Overrides& overrides);
};

// The content column's width for a page area.
float column_width(float page_width);

// --- shared drawing ---------------------------------------------------------------------

void section_header(ui::Ui& ui, Colour colour, std::string_view text);
void note(ui::Ui& ui, Colour colour, std::string_view text);
void pair_card(const theme::Palette& palette, ui::Ui& ui,
               std::span<const std::pair<std::string_view, std::string_view>> rows);
void theme_preview(const ui::Painter& painter, const ui::Rect& rect, const theme::Palette& palette);
// The single font entry, always chosen; choosing it changes nothing.
void font_menu(menu::Menu& menu);
// The first key press of the frame that nothing took yet, with its modifiers.
std::optional<std::pair<ui::Key, ui::Mods>> first_key_press(const ui::Input& input);
bool shortcut_matches(const keymap::Shortcut& row, std::string_view group, std::string_view lower_filter);
std::vector<const keymap::Shortcut*> shortcut_rows(std::span<const keymap::Shortcut> table, std::string_view group,
                                                   std::string_view lower_filter);

// A text painted left-aligned and vertically centred on `centre_y`; its width.
float text_left(const ui::Painter& painter, std::string_view text, const text::FontId& font, Colour colour, float x,
                float centre_y);
// The same, right-aligned at `right`; its left edge.
float text_right(const ui::Painter& painter, std::string_view text, const text::FontId& font, Colour colour,
                 float right, float centre_y);
using pages::text_width;

// --- pure parts of the pages -------------------------------------------------------

// Translations page.
std::vector<library::SharedEntry> builtin_entries(std::span<const library::SharedEntry> entries);
std::vector<library::SharedEntry> entries_in_use(std::span<const library::SharedEntry> builtin,
                                                 const app::Settings& settings);
std::vector<library::SharedEntry> shown_builtins(std::span<const library::SharedEntry> builtin,
                                                 const app::Settings& settings, bool show_all);
std::vector<library::SharedEntry> hidden_builtins(std::span<const library::SharedEntry> builtin,
                                                  const app::Settings& settings);
std::string description_parts(std::string_view description);
std::string builtin_subtitle(std::string_view id);
// "{format} · {:.1} MB", the size empty when unknown.
std::string imported_subtitle(const library::Entry& entry);
void remove_all(std::vector<std::string>& list, std::string_view id);
// The abbreviation of the library entry with the id, else the id upper-cased.
std::string column_label(const library::Library& library, std::string_view id);

// Data page: "Never", or "{day} at {clock} · {KB} KB" in local time.
std::string last_backup_text(const std::optional<app::LastBackup>& backup, std::int64_t now,
                             const std::function<std::int64_t(std::int64_t)>& utc_offset);
// The path with the home folder written "~".
std::string home_path(const std::filesystem::path& path, const std::optional<std::filesystem::path>& home);

// Account page: the signing-out hint, empty without a sign-out under way.
std::string sign_out_hint(const AccountView& account);

// Shortcuts page: whether a chord may not be recorded (keys that edit or
// keys the fixed rows use).
bool refused_chord(const keymap::Chord& chord);

// About page.
std::string_view processor_family();
std::string version_line();

// Reading page's shortest decimal of a size ("20", "20.5").
std::string shortest(float value);

// The quick text settings popover's body, 250 points wide.
inline constexpr float QUICK_TEXT_WIDTH = 250;
void quick_text_settings(ui::Ui& ui, app::Settings& settings, std::vector<actions::Action>& actions,
                         const std::function<void()>& close = {});

}  // namespace tolvane::settings_ui
