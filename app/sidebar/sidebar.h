#pragma once
// The left sidebar's body: with a search text, the search view (scope,
// whole words, summary, order, the result list grouped by book with
// snippets, or the no-results card with "Did you mean"); without one, the
// study lists (bookmarks, highlights, library, history, conversations).
// The footer under it reports sync. Everything is pushed as actions.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "app/actions/action.h"
#include "app/ui/interact.h"
#include "app/ui/text.h"
#include "app/ui/theme.h"
#include "core/library/library.h"
#include "core/scripture/books.h"
#include "core/search/query.h"
#include "core/study/store.h"

namespace tolvane::app {

// The sidebar's search fields that the toolbar's search field shares.
struct SidebarSearch {
  std::string query;
  bool focus_search = false;    // one-shot: focus the toolbar field
  bool search_focused = false;  // the field had the focus at the end of the last frame
  // The sidebar's result list: how many, the highlighted one, and the steps
  // asked for since its last frame.
  std::size_t results = 0;
  std::size_t current = 0;
  std::int32_t pending_move = 0;
};

}  // namespace tolvane::app

namespace tolvane::sidebar {

enum class StudySection : std::uint8_t { Bookmarks = 0, Highlights = 1 };

struct SearchKey {
  std::string query;  // as typed, untrimmed
  std::string translation;
  search::Scope scope;
  bool whole_words = false;
  bool operator==(const SearchKey&) const = default;
};

// One laid-out line of the result list; `y` from the list's top.
struct Entry {
  enum class Kind : std::uint8_t { Heading, Hit };
  Kind kind = Kind::Hit;
  books::BookId book{};    // headings
  std::uint32_t count = 0;  // headings: results in the run
  std::uint8_t lines = 2;   // hits: snippet rows
  std::uint32_t index = 0;  // hits: position in the results
  float y = 0, height = 0;
};

struct Suggestion {
  std::string word;
  std::uint64_t count = 0;
  std::uint32_t first = 0;
};

struct ChatRow {
  std::string title;
  std::int64_t id = 0;
  std::int64_t updated = 0;
};

// What the left panel hands in each frame.
struct SidebarContext {
  std::optional<std::int64_t> open_conversation;
  const library::Library* library = nullptr;
  study::StudyStore* store = nullptr;
  std::string translation;
  std::optional<books::VerseRef> first_selected;
  books::ChapterIdx chapter;
  std::uint8_t verse = 1;
  bool dark = false;
  std::uint8_t theme = 0;
  std::uint8_t open_page = 0;
};

struct Sidebar {
  // The query, the focus flags, the pending steps and the counts that the
  // toolbar's field and the reading area's result bar share; `current` is
  // the selected result.
  app::SidebarSearch search;
  std::uint64_t chats_revision = 0;
  std::vector<ChatRow> chats;
  std::optional<std::string> chats_error;
  std::optional<SearchKey> last_search;
  std::optional<Suggestion> suggestion;
  std::chrono::nanoseconds search_time{0};
  std::shared_ptr<const std::vector<std::uint32_t>> result_verses = std::make_shared<std::vector<std::uint32_t>>();
  std::shared_ptr<const std::vector<Entry>> entries = std::make_shared<std::vector<Entry>>();
  std::size_t headings = 0;
  bool laid_out = true;  // `entries` belong to `result_verses`
  std::array<bool, 2> expanded{};
  std::array<bool, 2> show_all{};
  bool sorted_book_first = false;
  books::BookId sorted_for_book{};
  search::Scope scope;
  bool recents_open = true;
  bool book_first = false;
  bool scroll_to_selected = false;
  std::optional<StudySection> last_opened;
  std::uint8_t highlight_filter = 255;
  // Advances of "serif" 14 by character, for the row-height estimate.
  std::unordered_map<char32_t, float> advances;

  // Draws the body into `ui` for this frame.
  void show(ui::Ui& ui, const SidebarContext& context, bool& whole_words, std::vector<actions::Action>& actions);
  // "bookmarks" or "highlights" folds or unfolds that section.
  void open_study(std::string_view name);
  void invalidate_search() { last_search.reset(); }
  // Runs the search when its key, the order or the current book changed;
  // whether it searched. New results wait for `lay_out`.
  bool refresh(const model::Translation& translation, std::string_view translation_id, bool whole_words,
               books::BookId current_book);
  // `refresh`, then lays the entries out for `list_width` when the results
  // are new; whether it searched.
  bool compute(const model::Translation& translation, std::string_view translation_id, bool whole_words,
               books::BookId current_book, text::Fonts& fonts, float list_width);
  // The search field's Down, Up and Return, after the field has taken this
  // frame's typing: each in turn, on the results of the text the field holds
  // now. Down and Up are consumed; a chosen result moves the reader.
  void field_keys(ui::Input& input, const library::Library& library, std::string_view translation_id,
                  bool whole_words, books::ChapterIdx chapter, std::vector<actions::Action>& actions);
  std::size_t selected() const { return search.current; }

 private:
  void search_view(ui::Ui& ui, const SidebarContext& context, const model::Translation& translation,
                   bool& whole_words, std::vector<actions::Action>& actions);
  std::optional<std::uint32_t> result_list(ui::Ui& ui, const model::Translation& translation,
                                           const search::Query& query, const theme::Palette& palette,
                                           const SidebarContext& context);
  void lay_out(const model::Translation& translation, bool whole_words, text::Fonts& fonts, float list_width);
  void no_results(ui::Ui& ui, const model::Translation& translation, bool& whole_words,
                  const theme::Palette& palette);
  void study_tab(ui::Ui& ui, const SidebarContext& context, const theme::Palette& palette,
                 std::vector<actions::Action>& actions);
  void fold(StudySection section);
};

// The byte ranges to set off: the query's matches, with ranges that only
// spaces separate joined into one.
std::vector<search::Range> highlight_ranges(std::string_view text, const search::Query& query);
// Where a snippet of the text begins: the fifth word start before the
// first match when at least eight words precede it, else 0.
std::size_t snippet_start(std::string_view text, const std::vector<search::Range>& ranges);

struct SnippetJob {
  text::LayoutJob job;
  std::vector<std::pair<std::size_t, std::size_t>> matches;  // character ranges in the job's text
};
SnippetJob snippet_job(std::string_view text, const search::Query& query, std::uint8_t lines, bool dark,
                       std::uint8_t theme, float wrap_width);

// "1,234".
std::string grouped(std::uint64_t n);
// "{} {} in {} {}" with verse(s) and book(s).
std::string summary_text(std::size_t results, std::size_t books);

// --- the footer -------------------------------------------------------------------

struct SyncStatus {
  enum class Kind : std::uint8_t { SignedOut, Synced, Syncing, Offline, Error };
  Kind kind = Kind::SignedOut;
  std::uint64_t waiting = 0;
  std::string message;
  bool operator==(const SyncStatus&) const = default;
};

struct FooterStatus {
  enum class Kind : std::uint8_t { Sync, Failed, LocalOnly };
  Kind kind = Kind::Sync;
  SyncStatus sync;
  std::string message;  // Failed
};

// What the footer shows for a status.
struct FooterItems {
  enum class Label : std::uint8_t { None, Plain, Accent, Danger };
  Label style = Label::None;
  std::string label;
  std::string details;
  std::string button;
  std::optional<actions::Action> action;
  bool operator==(const FooterItems&) const = default;
};
FooterItems footer_items(const std::optional<FooterStatus>& status);

void footer(ui::Ui& ui, const theme::Palette& palette, const ui::Rect& rect,
            const std::optional<FooterStatus>& status, std::vector<actions::Action>& actions);

}  // namespace tolvane::sidebar
