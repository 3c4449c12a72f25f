#include "core/photos/prepare.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <array>
#include <cstdlib>

#include "core/photos/codec.h"
#include "tests/core/photos/fixtures.h"

namespace tolvane::photos {
namespace {

using photo_fixtures::Bytes;
using photo_fixtures::span;

Image decoded(const Bytes& bytes, Alpha alpha = Alpha::Drop) {
  auto image = decode(span(bytes), alpha);
  EXPECT_TRUE(image) << image.error().full();
  return image ? std::move(*image) : Image{};
}

std::array<int, 3> pixel(const Image& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * image.width + x) * image.channels;
  return {image.data[at], image.data[at + 1], image.data[at + 2]};
}

bool near(std::array<int, 3> got, std::array<int, 3> want, int tolerance) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(got[i] - want[i]) > tolerance) return false;
  return true;
}

// A PNG's signature and IHDR chunk alone, claiming a size no rows follow.
Bytes png_header(std::uint32_t w, std::uint32_t h, std::uint8_t depth = 8, std::uint8_t type = PNG_COLOR_TYPE_RGB) {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (std::uint32_t v : {w, h})
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
  b.insert(b.end(), {depth, type, 0, 0, 0});
  const auto crc = static_cast<std::uint32_t>(::crc32(0, b.data() + 12, 17));
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(crc >> s));
  return b;
}

TEST(PhotosDecode, TurnsEveryExifOrientationUpright) {
  // The 3 × 2 picture  a b c / d e f, each letter a red level.
  const std::uint8_t a = 10, b = 20, c = 30, d = 40, e = 50, f = 60;
  const std::uint8_t grid[2][3] = {{a, b, c}, {d, e, f}};
  struct Case {
    int orientation;
    std::uint32_t width, height;
    std::vector<std::uint8_t> rows;  // red levels, row by row
  } cases[] = {
      {1, 3, 2, {a, b, c, d, e, f}}, {2, 3, 2, {c, b, a, f, e, d}}, {3, 3, 2, {f, e, d, c, b, a}},
      {4, 3, 2, {d, e, f, a, b, c}}, {5, 2, 3, {a, d, b, e, c, f}}, {6, 2, 3, {d, a, e, b, f, c}},
      {7, 2, 3, {f, c, e, b, d, a}}, {8, 2, 3, {c, f, b, e, a, d}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.orientation);
    auto png = photo_fixtures::rgb_png(
        3, 2, [&](std::uint32_t x, std::uint32_t y) { return std::array<std::uint8_t, 3>{grid[y][x], 0, 0}; },
        k.orientation);
    EXPECT_EQ(orientation(span(png)), k.orientation);
    Image image = decoded(png);
    ASSERT_EQ(image.width, k.width);
    ASSERT_EQ(image.height, k.height);
    std::vector<std::uint8_t> reds;
    for (std::uint32_t i = 0; i < k.width * k.height; ++i) reds.push_back(image.data[i * 3]);
    EXPECT_EQ(reds, k.rows);
  }
}

TEST(PhotosDecode, FindsJpegExifAfterAnXmpSegment) {
  auto plain = photo_fixtures::solid_jpeg(8, 8);
  EXPECT_EQ(orientation(span(plain)), 1);
  EXPECT_EQ(orientation(span(photo_fixtures::jpeg(8, 8, [](auto, auto) { return std::array<std::uint8_t, 3>{}; }, 6))),
            6);
  EXPECT_EQ(orientation(span(photo_fixtures::jpeg(
                8, 8, [](auto, auto) { return std::array<std::uint8_t, 3>{}; }, 8, /*xmp_first=*/true))),
            8);
}

TEST(PhotosDecode, RefusesOversizedHeadersBeforeDecoding) {
  // Headers claim the size; no pixel data follows, so a decoder that
  // allocated first would fail differently.
  auto jpeg_header = [](std::uint16_t w, std::uint16_t h) {
    Bytes b = photo_fixtures::solid_jpeg(16, 16);
    for (std::size_t i = 2; i + 9 < b.size(); ++i)
      if (b[i] == 0xFF && b[i + 1] == 0xC0) {
        b[i + 5] = static_cast<std::uint8_t>(h >> 8), b[i + 6] = static_cast<std::uint8_t>(h);
        b[i + 7] = static_cast<std::uint8_t>(w >> 8), b[i + 8] = static_cast<std::uint8_t>(w);
        break;
      }
    return b;
  };
  for (const Bytes& bomb : {png_header(16385, 1), png_header(10001, 10001), jpeg_header(16385, 8),
                            jpeg_header(12000, 9000)}) {
    auto r = prepare(span(bomb), {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Photo is too large");
    EXPECT_EQ(decode(span(bomb), Alpha::Keep).error().message(), "Photo is too large");
  }
  EXPECT_TRUE(read_size(span(png_header(16384, 6103))));  // 99,995,… pixels: allowed
}

// A PNG's rows are inflated whole whatever is kept, so their size bounds
// the time: past MAX_PNG_BYTES the header alone refuses the file.
TEST(PhotosDecode, RefusesPngsWhoseRowsInflateTooFar) {
  // Rows of 1 + 4000 × 8 bytes: 2097 of them fit in 64 MiB, 2098 do not.
  struct Case {
    Bytes png;
    bool refused;
  } cases[] = {
      {png_header(8000, 6000, 16, PNG_COLOR_TYPE_RGBA), true},  // 384 MB of rows in a file of a few hundred kB
      {png_header(4000, 2098, 16, PNG_COLOR_TYPE_RGBA), true},
      {png_header(4000, 2097, 16, PNG_COLOR_TYPE_RGBA), false},
      {png_header(10000, 10000, 1, PNG_COLOR_TYPE_GRAY), false},  // 12.5 MB of rows
      {png_header(10000, 6000, 8, PNG_COLOR_TYPE_GRAY), false},
      {png_header(10000, 6800, 8, PNG_COLOR_TYPE_GRAY), true},
  };
  for (const auto& c : cases) {
    auto r = prepare(span(c.png), {});
    ASSERT_FALSE(r);  // no rows follow the header
    EXPECT_EQ(r.error().message() == "Photo is too large", c.refused) << r.error().message();
    EXPECT_TRUE(read_size(span(c.png)));
  }
}

// With a side to fit, a PNG larger than the fit is averaged in boxes while
// its rows are read; one read whole (interlaced, or without a side) is
// bounded by the pixels it keeps.
TEST(PhotosDecode, AveragesLargePngRowsInBoxes) {
  // Columns alternate 0 and 200, rows 0 and 100 in green; the last column
  // (x = 4200) is a box of its own.
  photo_fixtures::PngSpec spec;
  spec.width = 4201;
  spec.height = 100;
  spec.row = [](std::uint32_t y) {
    Bytes row;
    for (std::uint32_t x = 0; x < 4201; ++x)
      row.insert(row.end(), {static_cast<std::uint8_t>(x % 2 ? 200 : 0), static_cast<std::uint8_t>(y % 2 ? 100 : 0),
                             static_cast<std::uint8_t>(x == 4200 ? 255 : 0)});
    return row;
  };
  const Bytes png = photo_fixtures::png(spec);
  auto boxed = decode(span(png), Alpha::Drop, PHOTO_SIDE);
  ASSERT_TRUE(boxed) << boxed.error().full();
  ASSERT_EQ(boxed->width, 2101u);  // halves: 2101 × 50 still covers the fit of 2048 × 49
  ASSERT_EQ(boxed->height, 50u);
  EXPECT_EQ(pixel(*boxed, 7, 20), (std::array<int, 3>{100, 50, 0}));
  EXPECT_EQ(pixel(*boxed, 2100, 20), (std::array<int, 3>{0, 50, 255}));
  EXPECT_EQ(decoded(png).width, 4201u);
  auto r = prepare(span(png), {});
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(read_size(span(r->photo))->width, 2048u);
  EXPECT_EQ(read_size(span(r->photo))->height, 49u);

  // One bit of grey a pixel, three bytes once decoded: 75 MB whole.
  spec = {};
  spec.width = spec.height = 5000;
  spec.color_type = PNG_COLOR_TYPE_GRAY;
  spec.bit_depth = 1;
  spec.row = [](std::uint32_t y) { return Bytes(625, y < 2500 ? 0x00 : 0xFF); };
  const Bytes grey = photo_fixtures::png(spec);
  EXPECT_TRUE(prepare(span(grey), {}));
  EXPECT_EQ(decode(span(grey), Alpha::Drop).error().message(), "Photo is too large");
  spec.interlaced = true;
  EXPECT_EQ(prepare(span(photo_fixtures::png(spec)), {}).error().message(), "Photo is too large");
}

// Scaled as stored and turned afterwards: a quarter turn of a PNG read in
// boxes puts its left side on top.
TEST(PhotosPrepare, TurnsAReducedPngUpright) {
  photo_fixtures::PngSpec spec;
  spec.width = 8000;  // read in boxes of 3 × 3
  spec.height = 2000;
  spec.color_type = PNG_COLOR_TYPE_GRAY;
  spec.orientation = 6;
  spec.row = [](std::uint32_t) {
    Bytes row(8000, 255);
    std::fill_n(row.begin(), 4000, 0);
    return row;
  };
  auto r = prepare(span(photo_fixtures::png(spec)), {});
  ASSERT_TRUE(r) << r.error().full();
  Image photo = decoded(r->photo);
  ASSERT_EQ(photo.width, 512u);
  ASSERT_EQ(photo.height, 2048u);
  EXPECT_TRUE(near(pixel(photo, 256, 200), {0, 0, 0}, 8));
  EXPECT_TRUE(near(pixel(photo, 256, 1848), {255, 255, 255}, 8));
}

TEST(PhotosPrepare, RefusesBySizeAndSignature) {
  Bytes big(MAX_PHOTO_BYTES + 1, 0);
  big[0] = 0xFF, big[1] = 0xD8, big[2] = 0xFF;
  EXPECT_EQ(prepare(span(big), {}).error().message(), "A photo must be smaller than 20 MiB");
  big.pop_back();  // exactly 20 MiB passes the size check and fails in the decoder
  auto at_limit = prepare(span(big), {});
  ASSERT_FALSE(at_limit);
  EXPECT_NE(at_limit.error().message(), "A photo must be smaller than 20 MiB");

  const std::string refused[] = {
      "GIF89a\x01\x00\x01\x00",                       // GIF
      std::string("RIFF\x10\0\0\0WEBPVP8 ", 16),      // WebP
      std::string("II*\0\x08\0\0\0", 8),              // TIFF
      std::string("\0\0\0\x18" "ftypheic", 12),       // HEIC
      "plain text",
      "",
  };
  for (const auto& bytes : refused)
    EXPECT_EQ(prepare(span(bytes), {}).error().message(), "Import a JPEG or PNG photo") << bytes;
}

TEST(PhotosPrepare, ReportsTheFormatOfTheContent) {
  auto png = photo_fixtures::rgb_png(4, 4, [](auto, auto) { return std::array<std::uint8_t, 3>{9, 9, 9}; });
  auto r = prepare(span(png), {});
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(r->content_type, "image/png");
  EXPECT_EQ(prepare(span(photo_fixtures::solid_jpeg(4, 4)), {})->content_type, "image/jpeg");
}

TEST(PhotosPrepare, FitsInto2048AndSqueezesTheThumbnail) {
  struct Case {
    std::uint32_t w, h, fw, fh;
  } cases[] = {{4032, 3024, 2048, 1536}, {600, 800, 1536, 2048}, {1000, 500, 2048, 1024}, {2048, 2048, 2048, 2048},
               {2047, 2047, 2048, 2048}, {3000, 1000, 2048, 683},  {20000, 3, 2048, 1}};
  for (const auto& k : cases) {
    auto fit = fit_size(k.w, k.h);
    EXPECT_EQ(fit.width, k.fw) << k.w << "x" << k.h;
    EXPECT_EQ(fit.height, k.fh) << k.w << "x" << k.h;
  }
  // A quarter turn comes before the fit: a 400 × 300 sensor image turned
  // upright is 300 × 400, so 1536 × 2048.
  auto turned = photo_fixtures::jpeg(400, 300, [](auto, auto) { return std::array<std::uint8_t, 3>{90, 90, 90}; }, 6);
  auto r = prepare(span(turned), {});
  ASSERT_TRUE(r) << r.error().full();
  auto photo = read_size(span(r->photo));
  auto thumb = read_size(span(r->thumbnail));
  ASSERT_TRUE(photo && thumb);
  EXPECT_EQ(photo->width, 1536u);
  EXPECT_EQ(photo->height, 2048u);
  EXPECT_EQ(thumb->width, 400u);
  EXPECT_EQ(thumb->height, 400u);
  EXPECT_TRUE(r->strokes.empty());
  EXPECT_FALSE(r->marked);
}

TEST(PhotosPrepare, ResamplesWithoutShiftingThePicture) {
  // Left half black, right half white, 3000 × 1000 → 2048 × 683; the
  // thumbnail squeezes it into 400 × 400 with the edge kept in the middle.
  auto png = photo_fixtures::rgb_png(300, 100, [](std::uint32_t x, auto) {
    std::uint8_t v = x < 150 ? 0 : 255;
    return std::array<std::uint8_t, 3>{v, v, v};
  });
  auto r = prepare(span(png), {});
  ASSERT_TRUE(r) << r.error().full();
  Image photo = decoded(r->photo);
  ASSERT_EQ(photo.width, 2048u);
  ASSERT_EQ(photo.height, 683u);
  EXPECT_TRUE(near(pixel(photo, 400, 300), {0, 0, 0}, 8));
  EXPECT_TRUE(near(pixel(photo, 1600, 300), {255, 255, 255}, 8));
  Image thumb = decoded(r->thumbnail);
  EXPECT_TRUE(near(pixel(thumb, 100, 200), {0, 0, 0}, 8));
  EXPECT_TRUE(near(pixel(thumb, 300, 200), {255, 255, 255}, 8));
}

TEST(PhotosPrepare, KeepsStoredColoursOf16BitTransparentAndPalettePngs) {
  struct Case {
    const char* name;
    Bytes png;
    std::array<int, 3> colour;
  } cases[] = {
      {"transparent RGBA",
       photo_fixtures::png(8, 8, PNG_COLOR_TYPE_RGBA, 8, [](auto) {
                              Bytes row;
                              for (int x = 0; x < 8; ++x) row.insert(row.end(), {200, 30, 60, 0});
                              return row;
                            }),
       {200, 30, 60}},
      {"16-bit grey",
       photo_fixtures::png(8, 8, PNG_COLOR_TYPE_GRAY, 16, [](auto) {
                              Bytes row;
                              for (int x = 0; x < 8; ++x) row.insert(row.end(), {0xA0, 0x00});
                              return row;
                            }),
       {160, 160, 160}},
      {"16-bit RGB with alpha",
       photo_fixtures::png(8, 8, PNG_COLOR_TYPE_RGBA, 16, [](auto) {
                              Bytes row;
                              for (int x = 0; x < 8; ++x) row.insert(row.end(), {0x20, 0, 0x80, 0, 0xF0, 0, 0x10, 0});
                              return row;
                            }),
       {32, 128, 240}},
      {"palette",
       photo_fixtures::png(8, 8, PNG_COLOR_TYPE_PALETTE, 8, [](auto) { return Bytes(8, 1); },
                           {{0, 0, 0}, {40, 200, 90}}),
       {40, 200, 90}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto r = prepare(span(k.png), {});
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_TRUE(near(pixel(decoded(r->photo), 1024, 1024), k.colour, 6));
    EXPECT_TRUE(near(pixel(decoded(r->thumbnail), 200, 200), k.colour, 6));
  }
}

records::Stroke stroke(std::string pen, std::string color, std::uint16_t width,
                       std::vector<records::Point> points = {{0, 0}, {10000, 10000}}) {
  return {std::move(points), std::move(pen), std::move(color), width};
}

TEST(PhotosStrokes, ChecksPensColoursWidthsAndPoints) {
  struct Case {
    records::Stroke stroke;
    const char* error;  // nullptr: passes
  } cases[] = {
      {stroke("pen", "yellow", 1), nullptr},
      {stroke("circle", "orange", 2000), nullptr},
      {stroke("highlight", "purple", 5, {{10000, 10000}, {0, 0}}), nullptr},
      {stroke("marker", "yellow", 5), "Unknown pen kind"},
      {stroke("Pen", "yellow", 5), "Unknown pen kind"},
      {stroke("pen", "Yellow", 5), "Unknown stroke colour"},
      {stroke("underline", "red", 5), "Unknown stroke colour"},
      {stroke("pen", "blue", 0), "Invalid normalized stroke"},
      {stroke("pen", "blue", 2001), "Invalid normalized stroke"},
      {stroke("pen", "blue", 5, {{10001, 0}, {0, 0}}), "Invalid normalized stroke"},
      {stroke("pen", "blue", 5, {{0, 0}, {0, 10001}}), "Invalid normalized stroke"},
  };
  for (const auto& k : cases) {
    auto r = check_strokes({k.stroke});
    if (!k.error) {
      EXPECT_TRUE(r) << k.stroke.to_json();
    } else {
      ASSERT_FALSE(r) << k.stroke.to_json();
      EXPECT_EQ(r.error().message(), k.error);
    }
  }
}

TEST(PhotosStrokes, ThinsToTheBudgetAndDropsSinglePoints) {
  std::vector<records::Point> many;
  for (std::uint16_t i = 0; i < 5000; ++i) many.push_back({static_cast<std::uint16_t>(i * 2), 7});
  auto one = check_strokes({stroke("pen", "pink", 10, many)});
  ASSERT_TRUE(one);
  ASSERT_EQ(one->front().points.size(), 2000u);
  EXPECT_EQ(one->front().points.front(), many.front());
  EXPECT_EQ(one->front().points.back(), many.back());

  std::vector<records::Stroke> five_hundred(500, stroke("pen", "green", 10, {many.begin(), many.begin() + 10}));
  five_hundred[3].points.resize(1);  // counted for the budget, then dropped
  auto kept = check_strokes(five_hundred);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->size(), 499u);
  for (const auto& s : *kept) {
    ASSERT_EQ(s.points.size(), 4u);
    EXPECT_EQ(s.points.front(), many[0]);
    EXPECT_EQ(s.points[1], many[3]);
    EXPECT_EQ(s.points.back(), many[9]);
  }
  five_hundred.push_back(five_hundred.front());
  EXPECT_EQ(check_strokes(five_hundred).error().message(), "A page has too many strokes");

  auto lonely = photo_fixtures::solid_jpeg(16, 16);
  auto r = prepare(span(lonely), {stroke("pen", "blue", 10, {{5, 5}})});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->strokes.empty());
  EXPECT_FALSE(r->marked);
}

TEST(PhotosPrepare, PaintsLaterStrokesOverEarlierOnes) {
  auto white = photo_fixtures::solid_jpeg(64, 64, {255, 255, 255});
  auto r = prepare(span(white), {stroke("pen", "blue", 600, {{5000, 0}, {5000, 10000}}),
                                 stroke("pen", "yellow", 600, {{0, 5000}, {10000, 5000}})});
  ASSERT_TRUE(r) << r.error().full();
  ASSERT_TRUE(r->marked);
  EXPECT_EQ(r->strokes.size(), 2u);
  Image marked = decoded(*r->marked);
  // Yellow (220/255 opaque) over blue over white at the crossing.
  EXPECT_TRUE(near(pixel(marked, 1024, 1024), {229, 205, 50}, 12));
  EXPECT_TRUE(near(pixel(marked, 1024, 200), {69, 113, 242}, 12));   // blue alone
  EXPECT_TRUE(near(pixel(marked, 200, 200), {255, 255, 255}, 6));     // the photo
  EXPECT_TRUE(near(pixel(decoded(r->photo), 1024, 1024), {255, 255, 255}, 6));  // the plain photo stays plain
}

TEST(PhotosPrepare, HighlightsAreFainterThanPens) {
  auto white = photo_fixtures::solid_jpeg(64, 64, {255, 255, 255});
  auto r = prepare(span(white), {stroke("highlight", "blue", 600, {{5000, 0}, {5000, 10000}})});
  ASSERT_TRUE(r && r->marked);
  // 85/255 of blue over white.
  EXPECT_TRUE(near(pixel(decoded(*r->marked), 1024, 1024), {183, 200, 250}, 12));
}

TEST(PhotosDecode, ReturnsTheCodecsMessageForBrokenFiles) {
  Bytes truncated_png = photo_fixtures::rgb_png(4, 4, [](auto, auto) { return std::array<std::uint8_t, 3>{}; });
  truncated_png.resize(40);
  auto r = prepare(span(truncated_png), {});
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().message().empty());
  Bytes bad_jpeg = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x02};
  auto j = decode(span(bad_jpeg), Alpha::Keep);
  ASSERT_FALSE(j);
  EXPECT_FALSE(j.error().message().empty());
}

// Every scan of a progressive file passes over the whole image, so past the
// limit the file is refused; a warning or two is a damaged photo still
// shown, many are refused.
TEST(PhotosDecode, BoundsScansAndWarnings) {
  EXPECT_TRUE(decode(span(photo_fixtures::progressive_scans(64, 64, MAX_JPEG_SCANS - 1)), Alpha::Drop));
  auto many = prepare(span(photo_fixtures::progressive_scans(64, 64, MAX_JPEG_SCANS)), {});
  ASSERT_FALSE(many);
  EXPECT_EQ(many.error().message(), "Photo has too many scans");

  // The one AC scan repeated: each repeat is an inconsistent progression.
  const Bytes one = photo_fixtures::progressive_scans(64, 64, 1);
  std::size_t last_scan = one.size() - 2;
  while (!(one[last_scan] == 0xFF && one[last_scan + 1] == 0xDA)) --last_scan;
  auto repeated = [&](int times) {
    Bytes out(one.begin(), one.end() - 2);
    for (int i = 0; i < times; ++i) out.insert(out.end(), one.begin() + last_scan, one.end() - 2);
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
  };
  EXPECT_TRUE(decode(span(repeated(2)), Alpha::Drop));
  auto damaged = decode(span(repeated(MAX_JPEG_WARNINGS + 1)), Alpha::Drop);
  ASSERT_FALSE(damaged);
  EXPECT_TRUE(damaged.error().message().starts_with("Inconsistent progression sequence")) << damaged.error().message();
}

// The codec scales a large JPEG down as far as the 2048-point fit allows,
// never below it.
TEST(PhotosDecode, ScalesLargeJpegsTowardsTheFit) {
  struct {
    std::uint32_t w, h;
    std::uint32_t decoded_w, decoded_h;  // with a side of 2048
    std::uint32_t photo_w, photo_h;
  } cases[] = {
      {4096, 1024, 2048, 512, 2048, 512},
      {3000, 1000, 2250, 750, 2048, 683},
      {1000, 3000, 750, 2250, 683, 2048},
      {2000, 100, 2000, 100, 2048, 102},  // a small photo is scaled up by the resampler alone
  };
  for (const auto& c : cases) {
    const Bytes jpeg = photo_fixtures::solid_jpeg(c.w, c.h);
    auto full = decode(span(jpeg), Alpha::Drop);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->width, c.w);
    auto scaled = decode(span(jpeg), Alpha::Drop, PHOTO_SIDE);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->width, c.decoded_w) << c.w << "x" << c.h;
    EXPECT_EQ(scaled->height, c.decoded_h) << c.w << "x" << c.h;
    auto r = prepare(span(jpeg), {});
    ASSERT_TRUE(r) << r.error().full();
    auto size = read_size(span(r->photo));
    EXPECT_EQ(size->width, c.photo_w);
    EXPECT_EQ(size->height, c.photo_h);
  }
}

}  // namespace
}  // namespace tolvane::photos
