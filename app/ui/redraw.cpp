#include "app/ui/redraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tolvane::ui::redraw {

Pixels Pixels::intersection(const Pixels& o) const {
  return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
}

Pixels Pixels::unite(const Pixels& o) const {
  if (empty()) return o;
  if (o.empty()) return *this;
  return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
}

Command Command::of(const ImDrawCmd& d) {
  return {d.ClipRect, d.TextureId, d.VtxOffset, d.IdxOffset, d.ElemCount, d.UserCallback != nullptr};
}

void List::assign(const ImDrawList& from) {
  vertices.assign(from.VtxBuffer.Data, from.VtxBuffer.Data + from.VtxBuffer.Size);
  indices.assign(from.IdxBuffer.Data, from.IdxBuffer.Data + from.IdxBuffer.Size);
  commands.clear();
  for (const ImDrawCmd& d : from.CmdBuffer) commands.push_back(Command::of(d));
}

namespace {

// A whole pixel from a coordinate; far-off ones (nothing on the screen)
// are held where the conversion is defined.
int whole(float v) { return static_cast<int>(std::clamp(v, -1e6f, 1e6f)); }

}  // namespace

Pixels scissor(const ImVec4& clip, const Scale& s) {
  const float x0 = (clip.x - s.origin.x) * s.per_point.x, y0 = (clip.y - s.origin.y) * s.per_point.y;
  const float x1 = (clip.z - s.origin.x) * s.per_point.x, y1 = (clip.w - s.origin.y) * s.per_point.y;
  if (!(x1 > x0) || !(y1 > y0)) return {};
  // As OpenGL takes it: the corner and the size truncated, the corner
  // from the bottom.
  const int left = whole(x0), width = whole(x1 - x0);
  const int bottom = whole(static_cast<float>(s.height) - y1), height = whole(y1 - y0);
  const Pixels p{left, s.height - bottom - height, left + width, s.height - bottom};
  return p.intersection({0, 0, s.width, s.height});
}

namespace {

// Apart by less than this, two coordinates in points are taken as one
// (moved content is placed by sums of floats).
constexpr float SAME = 1e-3f;

const ImDrawVert& vertex(const View& l, const Command& c, std::size_t triangle, int k) {
  return l.vertices[c.vtx_offset + l.indices[c.idx_offset + 3 * triangle + static_cast<std::size_t>(k)]];
}

// Whether every index of every command leads into its list.
bool whole_list(const View& l) {
  for (const Command& c : l.commands) {
    if (std::size_t{c.idx_offset} + c.elements > l.indices.size()) return false;
    if (c.elements == 0) continue;
    const auto first = l.indices.begin() + c.idx_offset;
    if (std::size_t{c.vtx_offset} + *std::max_element(first, first + c.elements) >= l.vertices.size()) return false;
  }
  return true;
}

// One side of a command: the list and the command, kept or new.
struct Side {
  const View* list;
  const Command* cmd;
  std::size_t triangles() const { return cmd->elements / 3; }
  const ImDrawVert& at(std::size_t t, int k) const { return vertex(*list, *cmd, t, k); }
};

bool identical(const Side& a, std::size_t t, const Side& b, std::size_t u) {
  for (int k = 0; k < 3; ++k)
    if (std::memcmp(&a.at(t, k), &b.at(u, k), sizeof(ImDrawVert)) != 0) return false;
  return true;
}

// Whether new triangle t is kept triangle u moved `dy` points down.
bool moved(const Side& now, std::size_t t, const Side& was, std::size_t u, float dy) {
  for (int k = 0; k < 3; ++k) {
    const ImDrawVert& n = now.at(t, k);
    const ImDrawVert& w = was.at(u, k);
    if (n.pos.x != w.pos.x || n.uv.x != w.uv.x || n.uv.y != w.uv.y || n.col != w.col ||
        !(std::abs(n.pos.y - w.pos.y - dy) <= SAME))
      return false;
  }
  return true;
}

// A command's triangles alike at both ends: the first `head` and the last
// `tail` of each side are the same triangles in the same places.
struct Ends {
  std::size_t head = 0, tail = 0;
};

// Whether two commands draw the same triangles: their indices alike, and
// the vertices those reach.
bool alike(const Side& a, const Side& b) {
  const std::size_t n = a.cmd->elements;
  if (n != b.cmd->elements) return false;
  if (n == 0) return true;
  const ImDrawIdx* ia = a.list->indices.data() + a.cmd->idx_offset;
  const ImDrawIdx* ib = b.list->indices.data() + b.cmd->idx_offset;
  if (std::memcmp(ia, ib, n * sizeof(ImDrawIdx)) != 0) return false;
  const auto [lo, hi] = std::minmax_element(ia, ia + n);
  return std::memcmp(a.list->vertices.data() + a.cmd->vtx_offset + *lo, b.list->vertices.data() + b.cmd->vtx_offset + *lo,
                     (std::size_t{*hi} - *lo + 1) * sizeof(ImDrawVert)) == 0;
}

Ends ends(const Side& now, const Side& was) {
  const std::size_t n = now.triangles(), w = was.triangles(), most = std::min(n, w);
  // Most commands did not change at all: one look at their memory.
  if (n == w && alike(now, was)) return {n, 0};
  Ends e;
  while (e.head < most && identical(now, e.head, was, e.head)) ++e.head;
  while (e.head + e.tail < most && identical(now, n - 1 - e.tail, was, w - 1 - e.tail)) ++e.tail;
  return e;
}

// A move found for a kept triangle: the new triangle it became and how
// far down it went, in points.
struct Found {
  std::size_t triangle = 0;
  float dy = 0;
};

// Looks among new triangles [lo, hi) for kept triangle u moved vertically
// (by `want` when given), from index `from` outwards; up to `most` of them,
// each with another move (a picture of like rows matches a row away).
std::vector<Found> follow(const Side& now, std::size_t lo, std::size_t hi, std::size_t from, const Side& was,
                          std::size_t u, std::optional<float> want, std::size_t most = 1) {
  std::vector<Found> found;
  if (lo >= hi) return found;
  from = std::clamp(from, lo, hi - 1);
  const ImDrawVert& w0 = was.at(u, 0);
  auto check = [&](std::size_t t) {
    const float dy = want ? *want : now.at(t, 0).pos.y - w0.pos.y;
    if (!(std::abs(dy) > SAME) || !moved(now, t, was, u, dy)) return false;
    for (const Found& f : found)
      if (std::abs(f.dy - dy) <= SAME) return false;
    found.push_back({t, dy});
    return found.size() >= most;
  };
  for (std::size_t r = 0; from >= lo + r || from + r < hi; ++r) {
    if (from >= lo + r && check(from - r)) break;
    if (r > 0 && from + r < hi && check(from + r)) break;
  }
  return found;
}

// Of a few triangles spread over the new middle [lo, n_hi), how many are
// kept triangles (of [lo, w_hi)) `k` further on moved by `dy`.
std::size_t support(const Side& now, const Side& was, std::size_t lo, std::size_t n_hi, std::size_t w_hi,
                    std::ptrdiff_t k, float dy) {
  constexpr std::size_t SAMPLES = 64;
  std::size_t n = 0;
  for (std::size_t i = 0; i < SAMPLES; ++i) {
    const std::size_t t = lo + (n_hi - lo) * i / SAMPLES;
    const std::ptrdiff_t u = static_cast<std::ptrdiff_t>(t) + k;
    if (u >= static_cast<std::ptrdiff_t>(lo) && u < static_cast<std::ptrdiff_t>(w_hi) &&
        moved(now, t, was, static_cast<std::size_t>(u), dy))
      ++n;
  }
  return n;
}

// The shift a frame's lists show, when they show one.
struct Mover {
  ImVec4 clip{};
  Change::Shift shift;
  float dy = 0;  // points
};

bool same_clip(const ImVec4& a, const ImVec4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

// Rectangles to draw again, kept few: one that costs little more drawn
// together with another joins it.
class Parts {
 public:
  explicit Parts(const Scale& s) : bounds_{0, 0, s.width, s.height} {}

  void add(Pixels r) {
    r = r.intersection(bounds_);
    if (r.empty()) return;
    // Most often within the last one (the glyphs of a row).
    if (!rects_.empty() && rects_.back().unite(r) == rects_.back()) return;
    for (bool joined = true; joined;) {
      joined = false;
      for (std::size_t i = rects_.size(); i-- > 0;) {
        const Pixels u = rects_[i].unite(r);
        if (u.area() <= rects_[i].area() + r.area() + SLACK) {
          r = u;
          rects_.erase(rects_.begin() + static_cast<std::ptrdiff_t>(i));
          joined = true;
          break;
        }
      }
    }
    rects_.push_back(r);
    while (rects_.size() > MOST) join_cheapest();
  }

  std::vector<Pixels> take() { return std::move(rects_); }

 private:
  static constexpr std::size_t MOST = 8;
  static constexpr std::int64_t SLACK = 64 * 64;

  void join_cheapest() {
    std::size_t a = 0, b = 1;
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    for (std::size_t i = 0; i < rects_.size(); ++i)
      for (std::size_t j = i + 1; j < rects_.size(); ++j) {
        const std::int64_t extra = rects_[i].unite(rects_[j]).area() - rects_[i].area() - rects_[j].area();
        if (extra < best) best = extra, a = i, b = j;
      }
    rects_[a] = rects_[a].unite(rects_[b]);
    rects_.erase(rects_.begin() + static_cast<std::ptrdiff_t>(b));
  }

  Pixels bounds_;
  std::vector<Pixels> rects_;
};

// The pixels a triangle may touch, within its command's clip, with a
// pixel's margin for edges that blend.
// Of triangles [t, end) together: the union of their boxes.
Pixels box(const Side& s, std::size_t t, const Scale& scale, std::size_t end = 0) {
  const ImVec4& clip = s.cmd->clip;
  float x0 = std::numeric_limits<float>::max(), y0 = x0, x1 = -x0, y1 = -x0;
  for (std::size_t u = t; u < std::max(end, t + 1); ++u)
    for (int k = 0; k < 3; ++k) {
      const ImVec2 p = s.at(u, k).pos;
      const float x = std::min(std::max(p.x, clip.x), clip.z), y = std::min(std::max(p.y, clip.y), clip.w);
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  if (!(x1 >= x0) || !(y1 >= y0)) return {};
  return {whole(std::floor((x0 - scale.origin.x) * scale.per_point.x)) - 1,
          whole(std::floor((y0 - scale.origin.y) * scale.per_point.y)) - 1,
          whole(std::ceil((x1 - scale.origin.x) * scale.per_point.x)) + 1,
          whole(std::ceil((y1 - scale.origin.y) * scale.per_point.y)) + 1};
}

// Where the shift carries what the kept picture held at `b`.
Pixels ghost(const Pixels& b, const Change::Shift& s) {
  Pixels g = b.intersection(s.area);
  g.y0 += s.dy;
  g.y1 += s.dy;
  return g.intersection(s.area);
}

// Triangles t and t + 1 as the toolkit makes a rectangle of one colour
// (corners a b c, then a c d): the rectangle within the clip, in points.
std::optional<ImVec4> flat_rectangle(const Side& s, std::size_t t) {
  const ImDrawVert* v[6];
  for (int k = 0; k < 6; ++k) v[k] = &s.at(t + static_cast<std::size_t>(k / 3), k % 3);
  for (int k = 1; k < 6; ++k)
    if (v[k]->col != v[0]->col || v[k]->uv.x != v[0]->uv.x || v[k]->uv.y != v[0]->uv.y) return std::nullopt;
  const ImVec2 a = v[0]->pos, b = v[1]->pos, c = v[2]->pos, d = v[5]->pos;
  if (!(v[3]->pos.x == a.x && v[3]->pos.y == a.y && v[4]->pos.x == c.x && v[4]->pos.y == c.y)) return std::nullopt;
  if (!(a.y == b.y && b.x == c.x && c.y == d.y && d.x == a.x)) return std::nullopt;
  const ImVec4& clip = s.cmd->clip;
  return ImVec4{std::max(std::min(a.x, c.x), clip.x), std::max(std::min(a.y, c.y), clip.y),
                std::min(std::max(a.x, c.x), clip.z), std::min(std::max(a.y, c.y), clip.w)};
}

class Finder {
 public:
  Finder(std::span<const View> kept, std::span<const View> now, const Scale& scale)
      : kept_(kept), now_(now), scale_(scale) {
    for (std::size_t l = 0; l < now.size(); ++l)
      for (std::size_t c = 0; c < now[l].commands.size(); ++c)
        ends_.push_back(ends(side(now_, l, c), side(kept_, l, c)));
  }

  // The command whose middle moved the most triangles by whole pixels
  // gives the shift; the other commands of its clip share it.
  std::optional<Mover> mover() const {
    std::optional<Mover> best;
    std::size_t weight = 0, e = 0;
    for (std::size_t l = 0; l < now_.size(); ++l)
      for (std::size_t c = 0; c < now_[l].commands.size(); ++c, ++e) {
        const Side now = side(now_, l, c), was = side(kept_, l, c);
        const Ends& ends = ends_[e];
        const std::size_t n = now.triangles() - ends.tail, w = was.triangles() - ends.tail, lo = ends.head;
        if (n <= lo || w <= lo || w - lo <= weight) continue;
        for (const std::size_t eighths : {4u, 2u, 6u}) {
          const std::size_t u = lo + (w - lo) * eighths / 8;
          const std::size_t from = lo + (n - lo) * eighths / 8;
          // Of the moves that fit, the one most of the triangles made.
          std::size_t most = 0;
          for (const Found& f : follow(now, lo, n, from, was, u, std::nullopt, 4)) {
            const std::optional<Mover> m = shift_of(now.cmd->clip, f.dy);
            if (!m) continue;
            const auto k = static_cast<std::ptrdiff_t>(u) - static_cast<std::ptrdiff_t>(f.triangle);
            const std::size_t count = support(now, was, lo, n, w, k, f.dy) + 1;
            if (count > most) most = count, best = m;
          }
          if (most == 0) continue;
          weight = w - lo;
          break;
        }
      }
    return best;
  }

  // How the commands of the moving clip follow the move: new triangle t
  // of command e is kept triangle t + k[e] (none: the command does not
  // follow it); and the columns the moved triangles cover, beside which
  // the clip holds only what stays or changes in place.
  struct Alignment {
    std::vector<std::optional<std::ptrdiff_t>> k;
    int x0 = std::numeric_limits<int>::max(), x1 = std::numeric_limits<int>::min();
  };
  Alignment align(const Mover& m) const {
    Alignment a;
    a.k.resize(ends_.size());
    std::size_t e = 0;
    for (std::size_t l = 0; l < now_.size(); ++l)
      for (std::size_t c = 0; c < now_[l].commands.size(); ++c, ++e) {
        const Side now = side(now_, l, c), was = side(kept_, l, c);
        if (!same_clip(now.cmd->clip, m.clip)) continue;
        const std::size_t lo = ends_[e].head, n_hi = now.triangles() - ends_[e].tail,
                          w_hi = was.triangles() - ends_[e].tail;
        if (w_hi <= lo) continue;
        const std::size_t u = lo + (w_hi - lo) / 2;
        const std::vector<Found> f = follow(now, lo, n_hi, u, was, u, m.dy);
        if (f.empty()) continue;
        const std::ptrdiff_t k = static_cast<std::ptrdiff_t>(u) - static_cast<std::ptrdiff_t>(f.front().triangle);
        a.k[e] = k;
        // The moved triangles' columns, as their boxes have them.
        const ImVec4& clip = now.cmd->clip;
        float x0 = std::numeric_limits<float>::max(), x1 = -x0;
        for (std::size_t t = lo; t < n_hi; ++t) {
          const std::ptrdiff_t v = static_cast<std::ptrdiff_t>(t) + k;
          if (v < static_cast<std::ptrdiff_t>(lo) || v >= static_cast<std::ptrdiff_t>(w_hi) ||
              !moved(now, t, was, static_cast<std::size_t>(v), m.dy))
            continue;
          for (int c = 0; c < 3; ++c) {
            const float x = std::min(std::max(now.at(t, c).pos.x, clip.x), clip.z);
            x0 = std::min(x0, x), x1 = std::max(x1, x);
          }
        }
        if (x1 >= x0) {
          a.x0 = std::min(a.x0, whole(std::floor((x0 - scale_.origin.x) * scale_.per_point.x)) - 1);
          a.x1 = std::max(a.x1, whole(std::ceil((x1 - scale_.origin.x) * scale_.per_point.x)) + 1);
        }
      }
    return a;
  }

  Change collect(const Mover* mover, const Alignment* alignment) const {
    Parts parts(scale_);
    const Change::Shift* shift = mover ? &mover->shift : nullptr;
    if (shift) {
      const Pixels& r = shift->area;
      parts.add(shift->dy > 0 ? Pixels{r.x0, r.y0, r.x1, r.y0 + shift->dy}
                              : Pixels{r.x0, r.y1 + shift->dy, r.x1, r.y1});
    }
    std::size_t e = 0;
    for (std::size_t l = 0; l < now_.size(); ++l)
      for (std::size_t c = 0; c < now_[l].commands.size(); ++c, ++e) {
        const Side now = side(now_, l, c), was = side(kept_, l, c);
        const Ends& ends = ends_[e];
        const std::size_t n = now.triangles(), w = was.triangles();
        if (shift) {
          still(parts, now, 0, ends.head, *shift);
          still(parts, now, n - ends.tail, n, *shift);
        }
        const std::size_t lo = ends.head, n_hi = n - ends.tail, w_hi = w - ends.tail;
        if (alignment && alignment->k[e]) {
          // The kept picture moved with these: what did not move with it
          // is drawn where it now is, and where the move put its old
          // pixels.
          const std::ptrdiff_t k = *alignment->k[e];
          const auto low = static_cast<std::ptrdiff_t>(lo);
          const std::ptrdiff_t first = std::min(low, low - k);
          const std::ptrdiff_t last =
              std::max(static_cast<std::ptrdiff_t>(n_hi), static_cast<std::ptrdiff_t>(w_hi) - k);
          for (std::ptrdiff_t t = first; t < last; ++t) {
            const bool has_new = t >= low && t < static_cast<std::ptrdiff_t>(n_hi);
            const bool has_old = t + k >= low && t + k < static_cast<std::ptrdiff_t>(w_hi);
            const auto nt = static_cast<std::size_t>(t), wt = static_cast<std::size_t>(t + k);
            if (has_new && has_old && moved(now, nt, was, wt, mover->dy)) continue;
            if (has_new) parts.add(box(now, nt, scale_));
            if (has_old) gone(parts, was, wt, shift);
          }
          continue;
        }
        if (n_hi - lo == w_hi - lo) {
          for (std::size_t t = lo; t < n_hi; ++t) {
            if (identical(now, t, was, t)) {
              if (!shift) continue;
              // A flat rectangle's pair, when both stayed.
              const bool pair = t + 1 < n_hi && identical(now, t + 1, was, t + 1);
              t += still_one(parts, now, t, pair, *shift) - 1;
              continue;
            }
            gone(parts, was, t, shift);
            parts.add(box(now, t, scale_));
          }
          continue;
        }
        for (std::size_t t = lo; t < n_hi; ++t) parts.add(box(now, t, scale_));
        for (std::size_t t = lo; t < w_hi; ++t) gone(parts, was, t, shift);
      }
    Change change;
    if (shift) change.shift = *shift;
    change.parts = parts.take();
    return change;
  }

  std::int64_t area(const Change& c) const {
    std::int64_t a = 0;
    for (const Pixels& p : c.parts) a += p.area();
    return a;
  }

 private:
  static Side side(std::span<const View> lists, std::size_t l, std::size_t c) {
    return {&lists[l], &lists[l].commands[c]};
  }

  std::optional<Mover> shift_of(const ImVec4& clip, float dy) const {
    const float pixels = dy * scale_.per_point.y;
    const float rounded = std::round(pixels);
    if (!(std::abs(pixels - rounded) <= 0.01f) || rounded == 0) return std::nullopt;
    Mover m{clip, {scissor(clip, scale_), static_cast<int>(rounded)}, dy};
    if (std::abs(m.shift.dy) >= m.shift.area.y1 - m.shift.area.y0) return std::nullopt;
    return m;
  }

  // Triangles [from, to) of a command stayed where they were.
  void still(Parts& parts, const Side& now, std::size_t from, std::size_t to, const Change::Shift& shift) const {
    // Most of the chrome lies beside the moving region: one look at them all.
    if (from >= to || box(now, from, scale_, to).intersection(shift.area).empty()) return;
    for (std::size_t t = from; t < to;) t += still_one(parts, now, t, t + 1 < to, shift);
  }

  // Triangle t stayed (and t + 1 with it when `pair`): what the shift
  // spoils of it is drawn again; the number of triangles taken.
  std::size_t still_one(Parts& parts, const Side& now, std::size_t t, bool pair, const Change::Shift& shift) const {
    const Pixels b = box(now, t, scale_);
    if (b.intersection(shift.area).empty()) return 1;
    if (pair)
      if (const std::optional<ImVec4> r = flat_rectangle(now, t)) {
        // One colour all over: moved, it differs only in the rows the move
        // carries its top and bottom edges over.
        const int x0 = whole(std::floor((r->x - scale_.origin.x) * scale_.per_point.x)) - 1;
        const int x1 = whole(std::ceil((r->z - scale_.origin.x) * scale_.per_point.x)) + 1;
        for (const float y : {r->y, r->w}) {
          const float py = (y - scale_.origin.y) * scale_.per_point.y;
          parts.add(Pixels{x0, whole(std::floor(py)) + std::min(shift.dy, 0) - 1, x1,
                           whole(std::ceil(py)) + std::max(shift.dy, 0) + 1}
                        .intersection(shift.area));
        }
        return 2;
      }
    parts.add(b.intersection(shift.area));
    parts.add(ghost(b, shift));
    return 1;
  }

  // Kept triangle t is not in the new picture: where it was, unless the
  // shift moved that away, and where the shift moved it.
  void gone(Parts& parts, const Side& was, std::size_t t, const Change::Shift* shift) const {
    const Pixels b = box(was, t, scale_);
    if (!shift || b.intersection(shift->area) != b) parts.add(b);
    if (shift) parts.add(ghost(b, *shift));
  }

  std::span<const View> kept_, now_;
  const Scale& scale_;
  std::vector<Ends> ends_;
};

bool comparable(const View& kept, const View& now) {
  if (kept.commands.size() != now.commands.size()) return false;
  for (std::size_t c = 0; c < now.commands.size(); ++c) {
    const Command& a = now.commands[c];
    const Command& b = kept.commands[c];
    if (a.callback || b.callback || a.texture != b.texture || !same_clip(a.clip, b.clip)) return false;
  }
  return whole_list(kept) && whole_list(now);
}

}  // namespace

std::optional<Change> find(std::span<const View> kept, std::span<const View> now, const Scale& scale) {
  if (kept.size() != now.size()) return std::nullopt;
  for (std::size_t l = 0; l < now.size(); ++l)
    if (!comparable(kept[l], now[l])) return std::nullopt;
  const Finder finder(kept, now, scale);
  Change plain;
  if (std::optional<Mover> mover = finder.mover()) {
    const auto alignment = finder.align(*mover);
    Pixels& area = mover->shift.area;
    area.x0 = std::max(area.x0, alignment.x0);
    area.x1 = std::min(area.x1, alignment.x1);
    if (area.empty()) return finder.collect(nullptr, nullptr);
    Change moving = finder.collect(&*mover, &alignment);
    // Moving pays when it leaves most of the region as it is.
    const std::int64_t drawn = finder.area(moving);
    if (drawn * 2 < mover->shift.area.area()) return moving;
    plain = finder.collect(nullptr, nullptr);
    return finder.area(plain) <= drawn ? plain : moving;
  }
  return finder.collect(nullptr, nullptr);
}

}  // namespace tolvane::ui::redraw
