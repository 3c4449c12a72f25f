#pragma once
// Small photos built by code: PNGs of any colour type and depth (with an
// optional eXIf chunk) and JPEGs with an optional Exif APP1 segment.

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <png.h>

#include "core/photos/codec.h"

namespace tolvane::photo_fixtures {

using Bytes = std::vector<std::uint8_t>;

// The TIFF block of an Exif segment with one IFD0 entry: the orientation.
inline Bytes tiff_orientation(int orientation) {
  return {'I', 'I', 42, 0, 8, 0, 0, 0,                                        // header, IFD0 at 8
          1, 0,                                                               // one entry
          0x12, 0x01, 3, 0, 1, 0, 0, 0, static_cast<std::uint8_t>(orientation), 0, 0, 0,  // orientation
          0, 0, 0, 0};                                                        // no next IFD
}

inline void append_segment(Bytes& out, std::uint8_t marker, const Bytes& body) {
  const std::size_t n = body.size() + 2;
  out.insert(out.end(), {0xFF, marker, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
  out.insert(out.end(), body.begin(), body.end());
}

// A JPEG of `w` × `h` whose pixel (x, y) is `rgb(x, y)`; with an
// orientation, an Exif APP1 (after an XMP APP1 when `xmp_first`).
inline Bytes jpeg(std::uint32_t w, std::uint32_t h, const std::function<std::array<std::uint8_t, 3>(std::uint32_t, std::uint32_t)>& rgb,
                  std::optional<int> orientation = std::nullopt, bool xmp_first = false) {
  Bytes pixels(std::size_t{w} * h * 3);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      auto c = rgb(x, y);
      std::memcpy(&pixels[(std::size_t{y} * w + x) * 3], c.data(), 3);
    }
  Bytes encoded = photos::encode_jpeg(pixels, w, h, 90).value();
  if (!orientation) return encoded;
  Bytes out(encoded.begin(), encoded.begin() + 2);  // SOI
  if (xmp_first) {
    std::string xmp = "http://ns.adobe.com/xap/1.0/";
    Bytes body(xmp.begin(), xmp.end());
    body.push_back(0);
    body.insert(body.end(), {'<', 'x', '/', '>'});
    append_segment(out, 0xE1, body);
  }
  Bytes exif = {'E', 'x', 'i', 'f', 0, 0};
  auto tiff = tiff_orientation(*orientation);
  exif.insert(exif.end(), tiff.begin(), tiff.end());
  append_segment(out, 0xE1, exif);
  out.insert(out.end(), encoded.begin() + 2, encoded.end());
  return out;
}

inline Bytes solid_jpeg(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 3> c = {128, 128, 128}) {
  return jpeg(w, h, [&](std::uint32_t, std::uint32_t) { return c; });
}

struct PngSpec {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  int color_type = PNG_COLOR_TYPE_RGB;
  int bit_depth = 8;
  // Raw bytes of every row, as libpng takes them (16-bit big-endian).
  std::function<Bytes(std::uint32_t y)> row;
  std::vector<png_color> palette;
  std::optional<int> orientation;
};

inline Bytes png(const PngSpec& spec);

inline Bytes png(std::uint32_t w, std::uint32_t h, int color_type, int bit_depth, std::function<Bytes(std::uint32_t)> row,
                 std::vector<png_color> palette = {}, std::optional<int> orientation = std::nullopt) {
  PngSpec spec;
  spec.width = w;
  spec.height = h;
  spec.color_type = color_type;
  spec.bit_depth = bit_depth;
  spec.row = std::move(row);
  spec.palette = std::move(palette);
  spec.orientation = orientation;
  return png(spec);
}

inline Bytes png(const PngSpec& spec) {
  Bytes out;
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  png_set_write_fn(
      p, &out,
      [](png_structp s, png_bytep data, png_size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(s));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(p, info, spec.width, spec.height, spec.bit_depth, spec.color_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!spec.palette.empty())
    png_set_PLTE(p, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
  Bytes tiff;
  if (spec.orientation) {
    tiff = tiff_orientation(*spec.orientation);
    png_set_eXIf_1(p, info, static_cast<png_uint_32>(tiff.size()), tiff.data());
  }
  png_write_info(p, info);
  for (std::uint32_t y = 0; y < spec.height; ++y) {
    Bytes row = spec.row(y);
    png_write_row(p, row.data());
  }
  png_write_end(p, info);
  png_destroy_write_struct(&p, &info);
  return out;
}

// An 8-bit RGB PNG whose pixel (x, y) is `rgb(x, y)`.
inline Bytes rgb_png(std::uint32_t w, std::uint32_t h,
                     const std::function<std::array<std::uint8_t, 3>(std::uint32_t, std::uint32_t)>& rgb,
                     std::optional<int> orientation = std::nullopt) {
  return png(
      w, h, PNG_COLOR_TYPE_RGB, 8,
      [&](std::uint32_t y) {
        Bytes row;
        for (std::uint32_t x = 0; x < w; ++x) {
          auto c = rgb(x, y);
          row.insert(row.end(), c.begin(), c.end());
        }
        return row;
      },
      {}, orientation);
}

inline std::span<const std::uint8_t> span(const Bytes& b) { return {b.data(), b.size()}; }
inline std::span<const std::uint8_t> span(const std::string& b) {
  return {reinterpret_cast<const std::uint8_t*>(b.data()), b.size()};
}

}  // namespace tolvane::photo_fixtures
