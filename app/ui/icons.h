#pragma once
// The interface's icons, drawn by code as round-capped strokes in one
// colour. Each is designed on a 20-unit grid (x right, y down) and drawn in
// the largest square centred in the rect it is given.

#include <span>
#include <string_view>
#include <vector>

#include "app/ui/colour.h"
#include "app/ui/geometry.h"
#include "app/ui/painter.h"

namespace tolvane::theme {
struct Palette;
}

namespace tolvane::icons {

using Colour = ui::Colour;

// Stroke width, in grid units, of the icons painted after it on this
// thread; every thread starts at 1.5. Callers set 1.75 around 16-point
// icons (see WeightScope) and put it back afterwards. Inline, so every user
// reaches it directly: through an extern declaration UBSan's null check
// misfires once the linker relaxes the access.
inline thread_local float WEIGHT = 1.5f;

// Sets WEIGHT for its lifetime and restores the value it found.
class WeightScope {
 public:
  explicit WeightScope(float weight = 1.75f) : saved_(WEIGHT) { WEIGHT = weight; }
  ~WeightScope() { WEIGHT = saved_; }
  WeightScope(const WeightScope&) = delete;
  WeightScope& operator=(const WeightScope&) = delete;

 private:
  float saved_;
};

// The drawing context of one icon call.
struct Pen {
  const ui::Painter& painter;
  ui::Vec2 origin;  // grid point (0, 0) on the screen
  float unit;       // points per grid unit
  Colour colour;    // premultiplied
  float width;      // stroke width in points

  ui::Vec2 at(ui::Vec2 grid) const { return origin + grid * unit; }
};

// A pen on a `grid`-unit grid over the largest square centred in `rect`
// (the width alone when the height is not a number), stroking WEIGHT units.
Pen pen_for(const ui::Painter& painter, const ui::Rect& rect, Colour colour, float grid = 20);

// Maps grid points to the screen and strokes them as one closed outline.
void grid_points(const Pen& pen, std::span<const ui::Vec2> grid);
// Strokes points already on the screen. Round ends and joins are dots of
// the stroke's width: on every point of a path of at most 8 points, else on
// an open path's two ends only. A width of 0 or less strokes nothing.
void stroke_polyline(const Pen& pen, std::span<const ui::Vec2> points, bool closed);
// steps + 1 points from angle a0 to a1 (radians, from +x towards +y).
std::vector<ui::Vec2> arc_points(ui::Vec2 centre, float radius, float a0, float a1, int steps);

// An icon that needs nothing but its colour, as controls take them.
using Icon = void (*)(const ui::Painter& painter, const ui::Rect& rect, Colour colour);

void arrow_right(const ui::Painter&, const ui::Rect&, Colour);
void arrow_up(const ui::Painter&, const ui::Rect&, Colour);
void book(const ui::Painter&, const ui::Rect&, Colour);
void bookmark(const ui::Painter&, const ui::Rect&, Colour, bool filled);
void bubble(const ui::Painter&, const ui::Rect&, Colour);
void check(const ui::Painter&, const ui::Rect&, Colour);
void chevron_down(const ui::Painter&, const ui::Rect&, Colour);  // 12-unit grid
void chevron_left(const ui::Painter&, const ui::Rect&, Colour);
void chevron_right(const ui::Painter&, const ui::Rect&, Colour);
// A disc of `fill` as wide as the rect with a cross of `mark` inside.
void clear(const ui::Painter&, const ui::Rect&, Colour fill, Colour mark);
void close(const ui::Painter&, const ui::Rect&, Colour);
void cloud_slash(const ui::Painter&, const ui::Rect&, Colour);
void columns(const ui::Painter&, const ui::Rect&, Colour);
void compare(const ui::Painter&, const ui::Rect&, Colour);
void compose(const ui::Painter&, const ui::Rect&, Colour);
void contract(const ui::Painter&, const ui::Rect&, Colour);
void copy(const ui::Painter&, const ui::Rect&, Colour);
void disclosure(const ui::Painter&, const ui::Rect&, Colour);  // 12-unit grid
void doc(const ui::Painter&, const ui::Rect&, Colour);
void download(const ui::Painter&, const ui::Rect&, Colour);
void ellipsis(const ui::Painter&, const ui::Rect&, Colour);
void expand(const ui::Painter&, const ui::Rect&, Colour);
void external(const ui::Painter&, const ui::Rect&, Colour);
void folder(const ui::Painter&, const ui::Rect&, Colour);
void highlighter(const ui::Painter&, const ui::Rect&, Colour);
void history(const ui::Painter&, const ui::Rect&, Colour);
void info(const ui::Painter&, const ui::Rect&, Colour);
void keyboard(const ui::Painter&, const ui::Rect&, Colour);
void link(const ui::Painter&, const ui::Rect&, Colour);
void list(const ui::Painter&, const ui::Rect&, Colour);
void lock(const ui::Painter&, const ui::Rect&, Colour);
void mic(const ui::Painter&, const ui::Rect&, Colour);
void moon(const ui::Painter&, const ui::Rect&, Colour);
void note(const ui::Painter&, const ui::Rect&, Colour);
void page(const ui::Painter&, const ui::Rect&, Colour);
void person(const ui::Painter&, const ui::Rect&, Colour);
void plus(const ui::Painter&, const ui::Rect&, Colour);
void quote(const ui::Painter&, const ui::Rect&, Colour);
void retry(const ui::Painter&, const ui::Rect&, Colour);
void search(const ui::Painter&, const ui::Rect&, Colour);
void search_thin(const ui::Painter&, const ui::Rect&, Colour);
void share(const ui::Painter&, const ui::Rect&, Colour);
void sidebar(const ui::Painter&, const ui::Rect&, Colour);
void slash_circle(const ui::Painter&, const ui::Rect&, Colour);
void sliders(const ui::Painter&, const ui::Rect&, Colour);
void speaker(const ui::Painter&, const ui::Rect&, Colour);
void sun(const ui::Painter&, const ui::Rect&, Colour);
void text_cursor(const ui::Painter&, const ui::Rect&, Colour);
void text_size(const ui::Painter&, const ui::Rect&, Colour);
void thumb(const ui::Painter&, const ui::Rect&, Colour, bool up);
void trash(const ui::Painter&, const ui::Rect&, Colour);
void tray(const ui::Painter&, const ui::Rect&, Colour);
void upload(const ui::Painter&, const ui::Rect&, Colour);
void warning(const ui::Painter&, const ui::Rect&, Colour);

// The notes page's plus mark in `rect`, in the palette's ink_2 at weight 1.75.
void plus_mark(const ui::Painter& painter, const ui::Rect& rect, const theme::Palette& palette);
// The select field's up and down chevrons in the 16-point square centred 16
// points left of `right` at `y`, in the palette's ink_2 at weight 1.75.
void up_down_chevrons(const ui::Painter& painter, float right, float y, const theme::Palette& palette);

// Every icon by name, for galleries and tests. `ground` is the colour the
// icon sits on: `clear` cuts its cross out of the disc in it, the others
// ignore it. Icons with a flag are listed once per value ("bookmark" and
// "bookmark:filled", "thumb:up" and "thumb:down").
struct Entry {
  std::string_view name;
  void (*paint)(const ui::Painter& painter, const ui::Rect& rect, Colour colour, Colour ground);
};
std::span<const Entry> table();

}  // namespace tolvane::icons
