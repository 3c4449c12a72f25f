#pragma once
// Decoding and encoding of page photos: JPEG (libjpeg-turbo) and PNG
// (libpng), the Exif orientation (libexif) and the upright turn. The
// header is read before any pixel memory, so an oversized image fails
// cheaply; the codecs' own error handlers would end the process, so each
// call installs one that returns the codec's message instead.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"

namespace tolvane::photos {

enum class Format : std::uint8_t { Jpeg, Png };

// From the leading signature bytes only.
std::optional<Format> sniff(std::span<const std::uint8_t> bytes);
std::string_view content_type(Format format);

// More than this a side, or more pixels than MAX_PIXELS in all, is refused
// with "Photo is too large" before any pixel memory.
inline constexpr std::uint32_t MAX_SIDE = 16384;
inline constexpr std::uint64_t MAX_PIXELS = 100'000'000;
// A PNG's rows are inflated and unfiltered in full whatever is kept of
// them, at several nanoseconds a byte: one whose stored rows (filter
// bytes included) hold more than this is refused from its header with
// "Photo is too large". That still takes a 22-megapixel 8-bit RGB image, an
// A4 page scanned at 300 dpi in colour or at 600 in grey; a photograph of
// that size already fills the 20 MiB a photo may have. A PNG read whole
// (interlaced, or without a side to reduce towards) is refused alike when
// its 8-bit pixels would take more, as low depths expand (a 1-bit grey
// sample becomes three bytes of RGB).
inline constexpr std::uint64_t MAX_PNG_BYTES = std::uint64_t{64} << 20;

// Decoded pixels, rows top to bottom without padding. `channels` is 3
// (RGB) or 4 (RGBA, not premultiplied); `depth` 8 or 16 bits a sample,
// 16-bit samples stored as native std::uint16_t.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t channels = 3;
  std::uint8_t depth = 8;
  std::vector<std::uint8_t> data;

  std::size_t sample_bytes() const { return depth / 8u; }
  std::size_t row_bytes() const { return std::size_t{width} * channels * sample_bytes(); }
};

// What the caller keeps of the decoded image's alpha.
enum class Alpha : std::uint8_t { Drop, Keep };

// Width and height from the header alone; fails on a header the codec
// cannot read.
struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
Result<Size> read_size(std::span<const std::uint8_t> bytes);

// The Exif orientation (1–8) of a JPEG's "Exif\0\0" APP1 segment or a PNG's
// eXIf chunk; 1 when there is none or it holds no valid orientation.
int orientation(std::span<const std::uint8_t> bytes);

// A progressive JPEG of more scans, or whose scans pass over more blocks in
// all (a 48-megapixel photo in the usual ten scans passes over about seven
// million), is refused with "Photo has too many scans"; more corrupt-data
// warnings than MAX_JPEG_WARNINGS fail it with the codec's message.
inline constexpr std::uint32_t MAX_JPEG_SCANS = 300;
inline constexpr std::uint64_t MAX_JPEG_SCAN_BLOCKS = 16'000'000;
inline constexpr int MAX_JPEG_WARNINGS = 8;

// Decodes a JPEG or PNG, turned upright by its Exif orientation. Grey and
// palette images become RGB; RGBA only with Alpha::Keep and an alpha
// channel in the file; samples are 8-bit. With `side`, a JPEG or a
// non-interlaced PNG larger than side × side may come out smaller, reduced
// while decoded (the JPEG by the codec's scaling, the PNG by averaging
// boxes of up to 8 × 8) as far as the fit into side × side allows; 0 keeps
// the full size.
Result<Image> decode(std::span<const std::uint8_t> bytes, Alpha alpha, std::uint32_t side = 0);

// As decode, without the turn: the pixels as the file stores them and the
// Exif orientation that stands them upright, for a caller that scales
// first and so turns the smaller image.
struct Stored {
  Image image;
  int orientation = 1;
};
Result<Stored> decode_stored(std::span<const std::uint8_t> bytes, Alpha alpha, std::uint32_t side = 0);

// Applies an Exif orientation (1–8) to the pixels.
Image orient(Image image, int orientation);

// 8-bit RGBA, opaque where the image has no alpha.
std::vector<std::uint8_t> to_rgba8(const Image& image);

// JPEG of tightly packed 8-bit RGB.
Result<std::vector<std::uint8_t>> encode_jpeg(std::span<const std::uint8_t> rgb, std::uint32_t width,
                                             std::uint32_t height, int quality);
// JPEG of opaque 32-bit pixels as cairo's ARGB32 holds them (native-endian
// words, alpha in the top byte), rows `stride` bytes apart: the same file
// as encode_jpeg of the RGB, without a copy to RGB first.
Result<std::vector<std::uint8_t>> encode_jpeg_argb32(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                    std::uint32_t height, std::size_t stride, int quality);

}  // namespace tolvane::photos
