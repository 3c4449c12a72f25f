#pragma once
// The full-width list pages that replace the reader while one is open: the
// record of which page is open with every page's state, opening and
// closing, the frame around them, and the pages themselves (highlights,
// bookmarks, reading history, library).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/actions/action.h"
#include "app/pages/empty.h"
#include "app/pages/photos.h"
#include "app/model/save_backoff.h"
#include "app/model/settings.h"
#include "app/pages/note_text.h"
#include "app/ui/interact.h"
#include "app/ui/runs.h"
#include "app/ui/theme.h"
#include "core/library/library.h"
#include "core/records/verse.h"
#include "core/scripture/reference.h"
#include "core/study/items.h"
#include "core/study/store.h"

namespace tolvane::menu {
class Menu;
}

namespace tolvane::pages {

enum class Page : std::uint8_t { Reader = 0, Bookmarks = 1, Highlights = 2, History = 3, Library = 4 };
// "reader", "bookmarks", … as the demo script spells them.
std::optional<Page> page_named(std::string_view name);

struct PageContext {
  const ::tolvane::library::Library* library = nullptr;
  study::StudyStore* store = nullptr;
  const app::Settings* settings = nullptr;
  std::string query;
  float toolbar_height = 52;
  // Seconds since the epoch; the pages' "today".
  std::int64_t now = 0;
  // The input clock, for the note's autosave.
  double input_time = 0;
  // Puts text on the clipboard (the note's share button).
  std::function<void(const std::string&)> set_clipboard;
  // Where the photo page uploads its pictures; none draws no picture.
  ui::ImageTextures* images = nullptr;
  // Wakes the window's loop from a worker (the photo loader); may be empty.
  std::function<void()> wake;
};

// The area a page draws in: its content rectangle (zero height; left, top,
// right) and the visible bottom of the scroll area.
struct Area {
  float left = 0, top = 0, right = 0;
  float visible_top = 0, visible_bottom = 0;
  // Whether [top, bottom) reaches into the visible part (with a margin).
  bool in_view(float top_y, float bottom_y) const {
    return bottom_y >= visible_top - 200 && top_y <= visible_bottom + 200;
  }
  // Scrolls the page so that [top_y, bottom_y) is centred in view (none
  // where the page does not scroll).
  std::function<void(float top_y, float bottom_y)> reveal;
};

// The standard empty state of a whole list page; its bottom.
float empty_page(ui::Ui& ui, const theme::Palette& palette, const Area& area, const Empty& empty,
                 std::vector<actions::Action>& actions);

// The reading translation, else the KJV, else none.
::tolvane::library::SharedTranslation page_translation(const PageContext& context);
// A verse's reference as the pages write it: the canon's name, "Psalm".
std::string verse_title(books::VerseRef v);
// A book's name in labels: the translation's short title, else the canon's.
std::string book_label(const model::Translation* t, books::BookId book);

// What a page's cache of flowed verse texts was made for.
struct FlowKey {
  std::uint64_t revision = 0;
  std::string translation;
  float width = 0;
  bool operator==(const FlowKey&) const = default;
};
using Lines = std::vector<std::vector<widgets::Run>>;

namespace highlights {
struct RowsKey {
  std::uint64_t revision = 0;
  std::string translation, query;
  std::size_t testament = 0;
  std::optional<books::BookId> book;
  bool operator==(const RowsKey&) const = default;
};
struct Row {
  study::DatedHighlight h;
  std::string text;
};
struct State {
  std::size_t testament = 0;  // 0 all, 1 Old, 2 New
  std::optional<std::uint8_t> colour;
  std::optional<books::BookId> book;
  std::optional<RowsKey> rows_key;
  std::vector<Row> rows;
  std::uint64_t all_revision = 0;
  std::vector<study::DatedHighlight> all;
  std::vector<books::BookId> all_books;
  FlowKey flow_key;
  std::unordered_map<std::uint32_t, Lines> flowed;
  float show(ui::Ui& ui, const Area& area, const PageContext& context, std::vector<actions::Action>& actions);
};
// "{} highlights in {} books" and its forms.
std::string subtitle(std::size_t highlights, std::size_t books);
// Two columns from 600 points: (count, width).
std::pair<int, float> columns(float width);
}  // namespace highlights

namespace bookmarks {
struct State {
  bool recent = false;
  FlowKey flow_key;
  std::unordered_map<std::uint32_t, Lines> flowed;
  float show(ui::Ui& ui, const Area& area, const PageContext& context, std::vector<actions::Action>& actions);
};
std::string subtitle(std::size_t bookmarks, std::size_t books);
}  // namespace bookmarks

namespace history {
enum class Range : std::uint8_t { Today = 0, Week = 1, All = 2 };
struct State {
  Range range = Range::Week;
  // Every session, read again when the store's reading history moves.
  std::uint64_t sessions_revision = 0;
  std::optional<Result<std::vector<study::ReadingSession>>> sessions;
  float show(ui::Ui& ui, const Area& area, const PageContext& context, std::vector<actions::Action>& actions);
};
// The start of everything: also rows dated before 1970.
inline constexpr std::int64_t ALL = INT64_MIN;
std::string session_title(const study::ReadingSession& s, const ::tolvane::library::Library& library);
// "{} min" below an hour, else "{} h {} m", rounded to the minute.
std::string duration(std::uint64_t seconds);
// "Today · Monday", "Monday", "Tuesday · Mar 4".
std::string day_label(std::int64_t midnight, std::int64_t today, std::int64_t week_start);
// The chapter's share read: (fraction, label).
std::pair<float, std::string> progress(const study::ReadingSession& s);
// What one day's sessions read: "John 3–5", "2 chapters", "Psalm 23".
std::string day_read(const std::vector<study::ReadingSession>& rows, const ::tolvane::library::Library& library);
}  // namespace history

namespace library {
struct OpenItem {
  std::optional<std::uint64_t> at;  // ms into its recording
  std::string uid;
  bool revealed = false;
};
struct State {
  std::optional<OpenItem> open_item;
  std::size_t kind = 0;
  // Lower-cased bodies by uid, read at this store revision.
  std::uint64_t items_revision = 0;
  std::optional<Result<std::vector<records::Item>>> listed;
  // Uids of the items whose records could not be read: left out, with a notice.
  std::vector<std::string> unreadable;
  std::uint64_t bodies_revision = 0;
  std::unordered_map<std::string, std::string> bodies;
  // The open item's body, read again when the item or the store's revision
  // changes.
  struct OpenBody {
    std::string uid;
    std::uint64_t revision = 0;
    std::optional<study::Body> body;
  };
  std::optional<OpenBody> open_body;
  // Shows the item (its full uid) instead of the list.
  void open(std::string_view uid, std::optional<std::uint64_t> at) { open_item = OpenItem{at, std::string(uid), false}; }
  // The verse whose note page replaces the item view: the open item is
  // the live note of exactly one verse and that verse's note is this item.
  std::optional<books::VerseRef> open_note(study::StudyStore& store) const;
  // What open_note found, for the item at a store revision: reading the
  // item's record each frame costs a long note's parse.
  struct OpenNoteSeen {
    std::string uid;
    std::uint64_t revision = 0;
    std::optional<books::VerseRef> verse;
  };
  mutable std::optional<OpenNoteSeen> open_note_seen;
  // An item was deleted: the view of it closes.
  void deleted(std::string_view uid) {
    if (open_item && open_item->uid == uid) open_item.reset();
    photos.deleted(uid);
  }
  // The photo item page of an open photo item.
  photos::State photos;
  // The outcome of saving a photo review: none on success.
  void photo_saved(std::optional<std::string> error) { photos.saved(std::move(error)); }
  float show(ui::Ui& ui, const Area& area, const PageContext& context, std::vector<actions::Action>& actions);

 private:
  float item_view(ui::Ui& ui, const Area& area, const PageContext& context, const records::Item& item,
                  std::vector<actions::Action>& actions);
};
// A transcript segment's start: "4:05" below an hour, else "1:02:03".
std::string segment_time(std::uint64_t ms);
// Whether the moment `at` falls in the segment (a segment of no length
// holds its start).
bool segment_holds(const records::Segment& segment, std::uint64_t at);
// The outline's lines, trimmed, blank ones left out.
std::vector<std::string_view> outline_lines(std::string_view outline);
// The item's body: its text or synced transcript file, else for a sermon
// the transcript in its recording folder on this computer.
std::optional<study::Body> read_body(study::StudyStore& store, const records::Item& item);
// The item's passages, the user's anchors first, without repeats.
std::vector<std::pair<books::VerseRef, books::VerseRef>> passages(const records::Item& item);
}  // namespace library

namespace notes {
struct OpenNote {
  books::VerseRef verse;
  std::string text;   // display form
  std::string saved;  // stored form last saved or loaded
  std::optional<double> edited_at;  // input time of an edit not saved yet
  // A save pushed and not yet seen in the store: a failure keeps the edit.
  std::optional<std::string> saving;
  // What the page shows of the text, worked out once for each edit. An
  // edit drops it; a frame holds its own reference, so what it walks stays
  // alive whatever the frame edits meanwhile.
  struct Derived {
    std::size_t words = 0;
    std::vector<reference::Reference> mentioned;
  };
  std::shared_ptr<const Derived> derived;
  // The derived state of the current text, worked out when an edit dropped it.
  std::shared_ptr<const Derived> shown();
  // The editor's formatted text, kept for the frames that change nothing
  // it depends on: formatting a long note costs more than a frame.
  struct Formatted {
    std::uint64_t revision = 0;  // of the text formatted
    std::optional<std::size_t> cursor_line;
    float wrap = 0;
    appearance::Palette palette;
    std::shared_ptr<const text::LayoutJob> job;
  };
  std::optional<Formatted> formatted;
  // The text's revision (widgets::next_text_revision): each change of
  // `text` takes a new one.
  std::uint64_t revision = 0;
  // No line of `text` starts as a stored bullet ("- ", "* "), so an edit
  // needs forming again only in the lines it touched. An edit from the
  // tools may leave one, which the next typed edit forms.
  bool display_form = true;
  // The store's revision when an unedited note was last held against it.
  std::optional<std::uint64_t> store_seen;
  // The word count and passages in blocks, and the bytes at the text's
  // start and end the edits since they were worked out left as they were
  // (none while they are of no earlier text).
  NoteFacts facts;
  std::optional<std::pair<std::size_t, std::size_t>> facts_kept;
  // After an edit that left the first `front` and last `back` bytes.
  void changed(std::size_t front, std::size_t back);
};
struct State {
  std::optional<OpenNote> note;
  std::string link_query;
  // Failed saves of the open note: retried ever less often, told once.
  app::SaveBackoff retry;

  void load(books::VerseRef verse, std::string_view stored);
  // Marks an edit of the open note at input time `now`: a new text, or
  // one the editor changed in place.
  void edited(std::string text, double now);
  void edited(std::size_t kept_front, std::size_t kept_back, double now);
  // Pushes the pending edit, if any; a note nobody edited writes nothing.
  void flush(std::vector<actions::Action>& actions);
  // After the frame's actions: a save the store holds is done; one that
  // failed stays pending and waits for the back-off's next try.
  void settle(const study::StudyStore& store, double now);
  // When the pending edit is next saved by itself: AUTOSAVE after the last
  // edit, and not before the back-off's next try; none when clean.
  std::optional<double> save_at() const;
  // The note's page for the verse; true when it closed.
  bool show_note(ui::Ui& ui, const ui::Rect& rect, const PageContext& context, books::VerseRef verse,
                 std::vector<actions::Action>& actions);
  static constexpr double AUTOSAVE = 0.6;
};
// The formatting tools over the editor under `editor`, with their top-left
// at (left, top); they edit the open note around the editor's cursor. True
// when the link tool was clicked.
bool toolbar(ui::Ui& ui, State& state, const theme::Palette& palette, float left, float top, const ui::Id& editor,
             double now);
// The "more" menu's rows; true for "Delete Note".
bool more_menu(menu::Menu& m, const OpenNote& note, const PageContext& context, std::vector<actions::Action>& actions);
// The "Link a verse" popup's field; Enter on a verse adds it to the note as a
// bullet line. True when one was linked.
bool link_popup(menu::Menu& m, State& state, const ui::Id& editor, double now);
}  // namespace notes

struct Pages {
  Page page = Page::Reader;
  std::string query;
  bool scrolled = false;
  highlights::State highlights;
  bookmarks::State bookmarks;
  history::State history;
  library::State library;
  notes::State notes;

  bool is_open() const { return page != Page::Reader; }
  void open(Page to);
  void close() { open(Page::Reader); }
  void show(ui::Ui& ui, const ui::Rect& rect, const PageContext& context, std::vector<actions::Action>& actions);
};

}  // namespace tolvane::pages
