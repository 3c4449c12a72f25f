#pragma once
// The reading column: chapter layouts from a cache keyed by everything they
// depend on, the scroll position (a chapter and an offset into its layout),
// jumps with their flash, the verse selection and the painting of verses
// with their highlights and margin marks. It writes no study data: what the
// user asks for becomes actions for the application to dispatch.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/actions/action.h"
#include "app/reader/layout.h"
#include "app/model/settings.h"
#include "app/ui/interact.h"
#include "app/ui/theme.h"
#include "core/scripture/books.h"
#include "core/library/library.h"
#include "core/study/store.h"

namespace tolvane::reader {

inline constexpr std::uint16_t LAST_CHAPTER = 1188;
inline constexpr std::uint16_t CHAPTERS = 1189;
inline constexpr std::uint16_t NEW_TESTAMENT = 929;  // Matthew 1
inline constexpr std::size_t CACHE_LIMIT = 48;
inline constexpr int EVICT_DISTANCE = 12;
inline constexpr int MAX_NORMALISE_MOVES = 64;

// Where the reader goes on its next frame.
struct Jump {
  books::ChapterIdx chapter;
  std::uint8_t verse = 1;
  bool flash = false;
  bool operator==(const Jump&) const = default;
};

// What the application hands the reader every frame.
struct ShowInput {
  std::vector<std::string> columns;  // translation ids, the current one first
  const library::Library* library = nullptr;
  study::StudyStore* store = nullptr;
  app::Typography typography;
  // The library's change counter.
  std::shared_ptr<const std::atomic<std::uint64_t>> generation;
  float inset = 52;  // the toolbar band over the top of the reading area
  bool dark = false;
  std::uint8_t theme = 0;
  bool animating = false;  // a side panel is moving
  bool continuous = false;
};

// One entry of the chapter cache.
struct Cached {
  bool transient = false;  // a column may supply the chapter later
  std::uint64_t generation = 0;
  layout::SharedLayout layout;
};

// The frame's column geometry.
struct Geometry {
  float left = 0;
  float width = 0;
  float gap = 0;
  float total = 0;
};

// One column, or n side by side, centred in [min_x, max_x]; s the text size,
// measure the line length in sizes, ppp pixels per point.
Geometry column_geometry(float min_x, float max_x, std::size_t columns, float s, float measure, float ppp);
// The geometry of n columns of a given width, centred the same way.
Geometry geometry_with_width(float min_x, float max_x, std::size_t columns, float s, float width, float ppp);

// Stands for everything but the chapter that a layout depends on.
std::uint64_t layout_key(const ShowInput& input, float width);
// SipHash-1-3 with both keys 0.
std::uint64_t siphash13(std::span<const unsigned char> bytes);

// Lays out one chapter of the columns and adds the notices.
layout::SharedLayout build_layout(text::Fonts& fonts, std::span<const layout::Column> columns,
                                  const layout::LayoutInput& input, books::ChapterIdx chapter,
                                  std::span<const layout::Notice> notices);

// Where a verse (one of the layout's anchors) ends its own extent: the next
// verse's start in column 0, or
// the bottom of its last block for a chapter's last verse (a verse's
// `bottom` is that of the paragraph it ends in).
float extent_end(const layout::ChapterLayout& layout, const layout::VerseAnchor& a);
// Where its text ends: the same, but at its paragraph's bottom when a gap
// or a heading comes before the next verse.
float text_end(const layout::ChapterLayout& layout, const layout::VerseAnchor& a);

// The jump flash's fill: accent_soft with every channel times the strength
// (0–1), rounded.
ui::Colour flash_colour(const theme::Palette& palette, float strength);

// The layout of a chapter when it can be had (from the cache, or built).
using LayoutOf = std::function<layout::SharedLayout(books::ChapterIdx)>;

// What scrolling needs of the frame beside the layouts.
struct ScrollFrame {
  double now = 0;
  float wheel = 0;  // points of the frame's smoothed wheel movement, down positive
  bool hovered = false;  // the pointer is over the reading column
  // The pointer's y while the scroll bar is dragged or was just clicked.
  std::optional<float> bar_pointer_y;
  float track_top = 0, track_bottom = 0;
};

class Reader {
 public:
  // At the saved position: chapter at most 1188, a jump to the saved verse
  // when it is 2 or more.
  explicit Reader(books::ChapterIdx chapter = books::ChapterIdx(books::FIRST_CHAPTER[42]),
                  std::uint8_t verse = 1);

  // --- state ----------------------------------------------------------------
  books::ChapterIdx top;
  float offset = 0;
  std::map<books::ChapterIdx, Cached> cache;
  std::uint64_t key = 0;
  float key_width = 0;
  std::uint64_t layouts_built = 0;
  std::uint64_t frames = 0;
  std::uint32_t animating_frames = 0;
  std::optional<Jump> jump;
  std::optional<Jump> deferred;
  struct Restore {
    books::ChapterIdx chapter;
    std::uint8_t verse = 0;
    float fraction = 0;
    bool operator==(const Restore&) const = default;
  };
  std::optional<Restore> restore;
  float scroll_pending = 0;
  double last_scroll = -std::numeric_limits<double>::infinity();
  struct Flash {
    books::VerseRef verse;
    double start = 0;
  };
  std::optional<Flash> flash;
  std::optional<std::pair<books::VerseRef, books::VerseRef>> selection;
  std::pair<books::ChapterIdx, std::uint8_t> current;
  std::uint8_t furthest = 1;
  bool under_toolbar = false;
  std::optional<ui::Rect> selection_rect;
  std::optional<ui::Rect> note_anchor;
  std::optional<books::VerseRef> note_open;
  std::vector<std::pair<books::VerseRef, books::VerseRef>> cited;
  std::vector<std::pair<float, float>> column_rects;  // x, width
  float size = 19;
  float line_height = 30;  // points between baselines, of the last frame
  float viewport_height = 800;
  float text_top = 76;
  float inset = 52;
  bool continuous = true;
  // Wheel movement not yet eased in (points, down positive).
  float wheel_pending = 0;
  double last_frame = -1;

  // --- the frame --------------------------------------------------------------
  void show(ui::Ui& ui, const ShowInput& input, std::vector<actions::Action>& actions);

  // --- selection ----------------------------------------------------------------
  // Every verse from the start to the end of a one-chapter selection; the
  // start alone across chapters; none when the end comes first.
  std::vector<books::VerseRef> selected_refs() const;
  // Moves the one-verse selection one row of the translation on or back and
  // brings it into view.
  void step_selection(const library::Library& library, std::string_view translation, int step);
  // A primary click on a verse (no mark hovered).
  void click_verse(books::VerseRef verse, bool shift);
  // A secondary click on a target; `selected` is the selection as the frame
  // began.
  void secondary_click(books::VerseRef target, std::span<const books::VerseRef> selected);

  // --- the chapter cache ------------------------------------------------------------
  // Empties the cache; the key stays.
  void invalidate();
  // Keeps only the chapters within 12 of `around`.
  void evict(books::ChapterIdx around);
  // While a side panel starts to move, the width the layouts were built
  // with, when close enough; else `width`.
  float keep_width(const ShowInput& input, float width);
  // A new key empties the cache and records where to restore the position.
  void check_key(const ShowInput& input, float width);
  // Whether laying the chapter out would ask an online service for it:
  // those fetch only the chapters shown, so the idle prefetch passes them.
  static bool would_fetch(const ShowInput& input, books::ChapterIdx chapter);
  // The chapter's layout from the cache, or built now.
  layout::SharedLayout chapter_columns(text::Fonts& fonts, const ShowInput& input, const Geometry& geometry,
                                       books::ChapterIdx chapter);

  // --- scrolling and jumps --------------------------------------------------------------
  // Where the view's top lies in a layout, as a verse and how far (0–1)
  // into that verse's own extent; none above the first verse.
  static std::optional<Restore> restore_point(const layout::ChapterLayout& layout, books::ChapterIdx chapter,
                                              float offset);
  // Restore, deferred and pending jumps (before scrolling).
  void step_jumps(const LayoutOf& layout_of, double now);
  // Wheel, keyboard easing, the bar's drag and the position kept in range;
  // true when another frame is wanted.
  bool step_scroll(const ScrollFrame& frame, const LayoutOf& layout_of);
  // The flash strength now (0 without a flash); drops an old flash.
  float step_flash(double now);
  // Takes a share of the wheel movement still to come; `lines` is the
  // frame's raw wheel movement (up positive), dt the seconds since the last
  // frame.
  float smooth_wheel(float lines, double dt);
  // The same share in whole device pixels (`pixels_per_point`), the rest
  // kept for the next frame: the picture moves by whole pixels, which the
  // window moves instead of drawing again.
  float smooth_wheel_pixels(float lines, double dt, float pixels_per_point);
  // The scroll bar's track in the reading area r (inset from the top).
  static ui::Rect bar_track(const ui::Rect& area, float inset);
  // Paints the scroll bar after the chapters.
  void paint_scroll_bar(ui::Ui& ui, const ui::Response& bar, const ShowInput& input,
                        const theme::Palette& palette);

 private:
  // Library marks per chapter, kept until the store changes.
  struct Spans {
    std::uint64_t revision = 0;
    std::int64_t data_version = -1;
    std::map<books::ChapterIdx, std::vector<study::ItemSpan>> chapters;
  };
  Spans spans_;
  const std::vector<study::ItemSpan>& spans_in(study::StudyStore& store, books::ChapterIdx chapter);
  void check_spans(study::StudyStore& store);
};

}  // namespace tolvane::reader
