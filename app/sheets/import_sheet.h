#pragma once
// The import sheet: choose or drop a Bible file, see what a first look found
// in it, name it, watch the conversion on a worker thread, look at the
// problems it reported and add it to the library. The application object
// owns at most one and shows it every frame while it exists.
//
// Both the first look (the peek, which may read the whole input) and the
// conversion run on detached threads that share their state with the
// sheet by shared ownership, so a sheet dropped meanwhile is safe; each
// wakes the window's loop when it is done.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "app/sheets/import_issues.h"
#include "app/ui/interact.h"
#include "app/ui/theme.h"
#include "core/import/driver.h"
#include "core/import/peek.h"
#include "core/library/library.h"
#include "platform/file_dialog.h"

namespace tolvane::import_sheet {

// A conversion's outcome as the worker hands it over: the translation with
// its file already encoded, or the failure's message.
struct Converted {
  struct Done {
    import::Imported imported;
    library::EncodedInstall encoded;
  };
  std::variant<Done, std::string> value;
};

// One worker's result, filled once by the worker and taken by the sheet.
template <class T>
struct Slot {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<T> value;
};

struct Phase {
  struct Choose {};
  struct Converting {
    std::shared_ptr<import::Progress> progress;
    // Seconds on the interaction clock at which each step was first seen;
    // entry 0 is the start.
    std::vector<double> step_starts;
    std::shared_ptr<Slot<Converted>> result;
  };
  struct Review {
    std::variant<std::unique_ptr<Converted::Done>, std::string> result;
  };
  std::variant<Choose, Converting, Review> value;
};

// What the caller does after a frame.
struct Outcome {
  enum class Kind : std::uint8_t { Open, Close, Install };
  Kind kind = Kind::Open;
  std::unique_ptr<Converted::Done> install;  // for Install
};

// What the sheet needs of the window.
struct Env {
  // Asks the window's open dialog; the sheet takes the answer when it comes.
  platform::AskDialog<platform::PathAnswer> ask_file;
  std::function<void(const std::string&)> set_clipboard;
  // Wakes the window's loop from a worker; may be empty.
  std::function<void()> wake;
};

using PeekResult = std::variant<std::string, import::Peek>;

class ImportSheet {
 public:
  Phase phase;
  std::string abbreviation;
  std::string name;
  std::optional<std::filesystem::path> path;
  // The failure's message or what the first look found, once it is back.
  std::optional<PeekResult> peek_result;
  bool hidden = false;
  bool demo_hover = false;

  ImportSheet() = default;
  static std::unique_ptr<ImportSheet> with_path(const std::filesystem::path& path, const Env& env);

  // Starts the first look at `path` on a worker; "Import" stays disabled
  // until it is back. The fields take the file's abbreviation and title
  // when it succeeds, and keep theirs when it fails.
  void peek(const std::filesystem::path& path, const Env& env);
  bool peeking() const { return peek_job_ != nullptr; }
  // Starts the conversion of `path` with the fields as options; `now` is
  // the interaction clock.
  void start(double now, const Env& env);
  // Blocks until the running peek or conversion has handed its result over
  // (for scripted runs); the next frame takes it.
  void settle();

  Outcome show(ui::Ui& parent, const ui::Rect& content, const theme::Palette& palette, const Env& env);

  // The demo script's review: with a message, that failure; else the
  // conversion of `path`, run at once.
  void demo_review(std::optional<std::string> message);
  void demo_converting(std::uint16_t books, double now);

  // The panel as last drawn (empty before).
  ui::Rect panel() const { return panel_; }

 private:
  void take_peek();
  Outcome take_result();
  // Looks at the file the dialog chose, once its answer has come.
  void take_chosen(const Env& env);

  std::shared_ptr<Slot<PeekResult>> peek_job_;
  platform::Awaited<platform::PathAnswer> chosen_;
  ui::Rect panel_{{1, 1}, {0, 0}};
};

// The panel's height in each phase; in review, with the given card heights.
float panel_height(const Phase& phase, std::span<const float> card_heights);
// The title of the panel.
std::string title(const ImportSheet& sheet);
// The review's headline and subtitle.
std::pair<std::string, std::string> review_heading(const ImportSheet& sheet, std::size_t issues);
// The text "Copy Report" puts on the clipboard.
std::string report(const ImportSheet& sheet, std::span<const Issue> issues);

// The converting phase's texts.
std::string step_line(std::uint8_t stage);
std::string book_counter(std::uint16_t books, std::uint8_t current_book);
// "About 22 seconds left", "About 5 min left" or "Estimating…".
std::string time_left(std::span<const double> step_starts, std::uint16_t books, double now);
// The bar's filled width for a bar of `width`.
float bar_width(std::uint8_t stage, std::uint16_t books, float width);

// Paints the converting phase's content into the whole `panel` (above its
// footer band). Records step start times.
void progress_view(ui::Ui& ui, const theme::Palette& palette, const ui::Rect& panel, const import::Progress& progress,
                   std::vector<double>& step_starts, double now, const import::Peek* peek,
                   std::string_view abbreviation);
// The converting phase's footer along the bottom of the panel shown;
// whether "Cancel Import" was clicked.
bool progress_footer(ui::Ui& ui, const theme::Palette& palette, const ui::Rect& panel);

}  // namespace tolvane::import_sheet
