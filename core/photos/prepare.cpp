/*
 * Decodes an imported photo, scales it, turns it upright, and encodes the page image and the
 * thumbnail from the same scaled pixels. `prepare` runs the chain, and the first step that fails
 * ends it with its error. Stroke points count in ten-thousandths of the upright photo's width and
 * height, so they fit whatever size `fit_size` gives. `check_strokes` has to run before
 * `marked_jpeg`, which looks colours up in the table without testing for an unknown name.
 */
#include "core/photos/prepare.h"

#include <array>
#include <cmath>
#include <cstring>
#include <string_view>

#include <cairo.h>

#include "core/photos/codec.h"
#include "core/photos/resample.h"

namespace tolvane::photos {
namespace {

struct Colour {
  std::string_view name;
  std::uint8_t r, g, b;
};
constexpr std::array<Colour, 6> COLOURS{{{"yellow", 255, 220, 20},
                                         {"green", 40, 200, 90},
                                         {"blue", 40, 90, 240},
                                         {"pink", 240, 70, 160},
                                         {"purple", 160, 70, 220},
                                         {"orange", 250, 140, 30}}};
constexpr std::array<std::string_view, 4> PENS{"pen", "underline", "highlight", "circle"};
constexpr std::uint16_t MAX_COORD = 10000;
constexpr std::uint16_t MAX_WIDTH = 2000;

const Colour* colour_of(std::string_view name) {
  for (const auto& c : COLOURS)
    if (c.name == name) return &c;
  return nullptr;
}

// A highlight lets two thirds of the photo through (85 / 255 is one third), every other pen about
// a seventh.
double opacity_of(std::string_view pen) { return (pen == "highlight" ? 85.0 : 220.0) / 255.0; }

// Paints the strokes over the RGB photo on an opaque ARGB32 canvas and
// encodes the canvas as it is.
Result<std::vector<std::uint8_t>> marked_jpeg(const std::vector<std::uint8_t>& rgb, std::uint32_t W, std::uint32_t H,
                                              const std::vector<records::Stroke>& strokes) {
  // A row takes 4 bytes a pixel, and 536,870,911 × 4 = 2,147,483,644 still fits the signed 32-bit
  // int in which cairo counts widths and strides.
  if (W == 0 || H == 0 || W > 536'870'911u) return fail("Photo is too large");
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(W), static_cast<int>(H));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return fail("Photo is too large");
  }
  // cairo has to be done with the surface before the pixels are written directly, and told
  // afterwards that they changed, or it may paint from stale contents.
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface));
  for (std::uint32_t y = 0; y < H; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + stride * y);
    const std::uint8_t* s = &rgb[std::size_t{y} * W * 3];
    for (std::uint32_t x = 0; x < W; ++x, s += 3)
      row[x] = 0xFF000000u | std::uint32_t{s[0]} << 16 | std::uint32_t{s[1]} << 8 | s[2];
  }
  cairo_surface_mark_dirty(surface);

  cairo_t* cr = cairo_create(surface);
  const float fw = static_cast<float>(W), fh = static_cast<float>(H);
  // Line widths follow the longer side, so turning a photo does not change them: width 50 on 2048
  // × 1536 is 50 × 2048 / 10000 = 10.24 pixels.
  const float longer = static_cast<float>(std::max(W, H));
  for (const auto& stroke : strokes) {
    const Colour* c = colour_of(stroke.color);
    cairo_new_path(cr);
    bool first = true;
    for (const auto& p : stroke.points) {
      const float px = static_cast<float>(p.x) * fw / 10000.0f;
      const float py = static_cast<float>(p.y) * fh / 10000.0f;
      if (first)
        cairo_move_to(cr, px, py);
      else
        cairo_line_to(cr, px, py);
      first = false;
    }
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) break;  // the context stays in error; nothing more can paint
    cairo_set_source_rgba(cr, c->r / 255.0, c->g / 255.0, c->b / 255.0, opacity_of(stroke.pen));
    cairo_set_line_width(cr, static_cast<float>(stroke.width) * longer / 10000.0f);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_miter_limit(cr, 4.0);
    cairo_set_dash(cr, nullptr, 0, 0.0);
    // The whole path is painted in one go, so a translucent stroke gets no darker where it crosses
    // itself; two separate strokes do add up.
    cairo_stroke(cr);
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);

  // Opaque throughout, so the premultiplied channels are the colours.
  auto out = encode_jpeg_argb32({data, stride * H}, W, H, stride, JPEG_QUALITY);
  // `data` belongs to the surface, which therefore has to outlive the encoding.
  cairo_surface_destroy(surface);
  return out;
}

}  // namespace

// The smaller ratio brings the longer side to PHOTO_SIDE: 4000 × 3000 gives 0.512 and 2048 × 1536.
// Small photos are enlarged the same way, 1024 × 512 to 2048 × 1024.
Fit fit_size(std::uint32_t width, std::uint32_t height) {
  if (width == PHOTO_SIDE && height == PHOTO_SIDE) return {width, height};
  const double ratio = std::min(static_cast<double>(PHOTO_SIDE) / width, static_cast<double>(PHOTO_SIDE) / height);
  // A very thin photo would lose its short side to rounding: 10000 × 2 gives 0.41, which becomes 1
  // instead of 0.
  auto side = [&](std::uint32_t v) {
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::round(v * ratio)));
  };
  return {side(width), side(height)};
}

Result<std::vector<records::Stroke>> check_strokes(std::vector<records::Stroke> strokes) {
  if (strokes.size() > MAX_STROKES) return fail("A page has too many strokes");
  // An even share for each stroke, counting those dropped at the end. With at most 500 strokes it
  // is never below 4, so `budget - 1` cannot be zero.
  const std::size_t budget = strokes.empty() ? POINT_BUDGET : POINT_BUDGET / strokes.size();
  for (auto& s : strokes) {
    if (std::find(PENS.begin(), PENS.end(), s.pen) == PENS.end()) return fail("Unknown pen kind");
    if (!colour_of(s.color)) return fail("Unknown stroke colour");
    if (s.width < 1 || s.width > MAX_WIDTH) return fail("Invalid normalized stroke");
    for (const auto& p : s.points)
      if (p.x > MAX_COORD || p.y > MAX_COORD) return fail("Invalid normalized stroke");
    const std::size_t n = s.points.size();
    if (n > budget) {
      std::vector<records::Point> kept(budget);
      // Evenly spaced picks that keep both ends: with 2,500 points and a budget of 1,000, i = 1
      // takes point 2 and i = 999 takes point 2,499, the last.
      for (std::size_t i = 0; i < budget; ++i) kept[i] = s.points[i * (n - 1) / (budget - 1)];
      s.points = std::move(kept);
    }
  }
  std::erase_if(strokes, [](const records::Stroke& s) { return s.points.size() < 2; });
  return strokes;
}

Result<Prepared> prepare(std::span<const std::uint8_t> bytes, std::vector<records::Stroke> strokes) {
  if (bytes.size() > MAX_PHOTO_BYTES) return fail("A photo must be smaller than 20 MiB");
  auto format = sniff(bytes);
  if (!format) return fail("Import a JPEG or PNG photo");
  Prepared out;
  out.content_type = std::string(content_type(*format));

  // Scaled as stored and turned after, so the turn copies the fitted
  // image rather than the full one.
  auto [image, turn] = TRY(decode_stored(bytes, Alpha::Drop, PHOTO_SIDE));
  const bool across = turn >= 5 && turn <= 8;  // a quarter turn swaps the sides
  // The fit is worked out for the upright photo, the resampling for the stored one: 4000 × 3000
  // with a quarter turn fits as 1536 × 2048 and is resampled to 2048 × 1536.
  const Fit fit = across ? fit_size(image.height, image.width) : fit_size(image.width, image.height);
  const std::uint32_t w = across ? fit.height : fit.width, h = across ? fit.width : fit.height;
  std::vector<std::uint8_t> rgb =
      w == image.width && h == image.height ? to_rgb8(image) : resample(image, w, h, Filter::Lanczos3);
  image = {};  // the full-size pixels are no longer needed
  const Image scaled = orient(Image{w, h, 3, 8, std::move(rgb)}, turn);
  out.photo = TRY(encode_jpeg(scaled.data, fit.width, fit.height, JPEG_QUALITY));

  const auto thumb = resample(scaled, THUMBNAIL_SIDE, THUMBNAIL_SIDE, Filter::Area);
  out.thumbnail = TRY(encode_jpeg(thumb, THUMBNAIL_SIDE, THUMBNAIL_SIDE, JPEG_QUALITY));

  out.strokes = TRY(check_strokes(std::move(strokes)));
  if (out.strokes.empty()) return out;
  out.marked = TRY(marked_jpeg(scaled.data, fit.width, fit.height, out.strokes));
  return out;
}

}  // namespace tolvane::photos
