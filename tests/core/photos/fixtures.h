#pragma once
// Small photos built by code: PNGs of any colour type and depth (with an
// optional eXIf chunk) and JPEGs with an optional Exif APP1 segment.

#include <algorithm>
#include <array>
#include <bit>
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
  bool interlaced = false;  // Adam7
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
  png_set_IHDR(p, info, spec.width, spec.height, spec.bit_depth, spec.color_type,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!spec.palette.empty())
    png_set_PLTE(p, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
  Bytes tiff;
  if (spec.orientation) {
    tiff = tiff_orientation(*spec.orientation);
    png_set_eXIf_1(p, info, static_cast<png_uint_32>(tiff.size()), tiff.data());
  }
  png_write_info(p, info);
  // Each pass of an interlaced file takes every row again.
  const int passes = spec.interlaced ? png_set_interlace_handling(p) : 1;
  for (int pass = 0; pass < passes; ++pass)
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

// A grey progressive JPEG of `w` × `h` whose DC scan is all zeros and
// whose `ac_scans` AC scans (one band each, first scans and refinements,
// in a valid order; at most 882) are empty: one EOB run over every block.
// Small on disk, yet every scan makes the decoder pass over the image.
inline Bytes progressive_scans(std::uint32_t w, std::uint32_t h, std::uint32_t ac_scans) {
  Bytes out = {0xFF, 0xD8};
  Bytes dqt = {0};
  dqt.insert(dqt.end(), 64, 1);
  append_segment(out, 0xDB, dqt);
  append_segment(out, 0xC2,
                 {8, static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(w >> 8),
                  static_cast<std::uint8_t>(w), 1, 1, 0x11, 0});
  // DC: one code "0" for a difference of 0. AC: the fifteen EOB runs EOB0 …
  // EOB14, four-bit codes 0 … 14 in that order.
  Bytes dht = {0x00, 1};
  dht.insert(dht.end(), 15, 0);
  dht.push_back(0);
  dht.insert(dht.end(), {0x10, 0, 0, 0, 15});
  dht.insert(dht.end(), 12, 0);
  for (std::uint8_t r = 0; r < 15; ++r) dht.push_back(static_cast<std::uint8_t>(r << 4));
  append_segment(out, 0xC4, dht);

  const std::uint64_t blocks = std::uint64_t{(w + 7) / 8} * ((h + 7) / 8);
  std::uint32_t acc = 0;
  int bits = 0;
  auto put = [&](std::uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
      acc = acc << 1 | ((value >> i) & 1);
      if (++bits == 8) {
        out.push_back(static_cast<std::uint8_t>(acc));
        if (acc == 0xFF) out.push_back(0);
        acc = 0;
        bits = 0;
      }
    }
  };
  auto flush = [&] {
    while (bits != 0) put(1, 1);
  };
  auto scan = [&](std::uint8_t ss, std::uint8_t se, std::uint8_t ah, std::uint8_t al) {
    append_segment(out, 0xDA, {1, 1, 0x00, ss, se, static_cast<std::uint8_t>(ah << 4 | al)});
  };
  scan(0, 0, 0, 0);
  for (std::uint64_t b = 0; b < blocks; ++b) put(0, 1);
  flush();
  std::uint32_t made = 0;
  for (std::uint8_t band = 1; band < 64 && made < ac_scans; ++band) {
    for (int ah = 0; ah <= 13 && made < ac_scans; ++ah, ++made) {
      // The first scan of a band (Ah 0, Al 13), then refinements down to Al 0.
      scan(band, band, static_cast<std::uint8_t>(ah == 0 ? 0 : 14 - ah), static_cast<std::uint8_t>(13 - ah));
      for (std::uint64_t left = blocks; left > 0;) {
        const auto run = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, 32'767));
        const int r = std::bit_width(run) - 1;
        put(static_cast<std::uint32_t>(r), 4);
        put(run - (1u << r), r);
        left -= run;
      }
      flush();
    }
  }
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

inline std::span<const std::uint8_t> span(const Bytes& b) { return {b.data(), b.size()}; }
inline std::span<const std::uint8_t> span(const std::string& b) {
  return {reinterpret_cast<const std::uint8_t*>(b.data()), b.size()};
}

}  // namespace tolvane::photo_fixtures
