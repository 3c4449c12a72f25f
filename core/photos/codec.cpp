#include "core/photos/codec.h"

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include <jpeglib.h>
#include <libexif/exif-data.h>
#include <png.h>

#ifdef TOLVANE_LAZY_LIBEXIF
#include "core/lazy_library.h"

extern "C" tolvane_lazy_library tolvane_lazy_libexif_so_12;
#endif

namespace tolvane::photos {
namespace {

constexpr std::uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr char EXIF_HEADER[6] = {'E', 'x', 'i', 'f', '\0', '\0'};
// Ancillary chunks (text, profiles) are not ours to keep: a cap stops a
// crafted file from making libpng hold large ones.
constexpr png_alloc_size_t PNG_CHUNK_CAP = 8u << 20;

Result<void> check_size(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) return fail("The photo has no pixels");
  if (width > MAX_SIDE || height > MAX_SIDE || width * height > MAX_PIXELS) return fail("Photo is too large");
  return {};
}

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// --- Exif -------------------------------------------------------------------

// The Exif block of a JPEG: the first APP1 segment that begins with the
// Exif header (an XMP APP1 may come before it), header included.
std::span<const std::uint8_t> jpeg_exif(std::span<const std::uint8_t> b) {
  std::size_t at = 2;  // after SOI
  while (at + 4 <= b.size()) {
    if (b[at] != 0xFF) return {};
    const std::uint8_t marker = b[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      at += 2;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return {};  // the image data begins: no Exif before it
    const std::size_t length = std::size_t{b[at + 2]} << 8 | b[at + 3];
    if (length < 2 || at + 2 + length > b.size()) return {};
    auto body = b.subspan(at + 4, length - 2);
    if (marker == 0xE1 && body.size() >= sizeof EXIF_HEADER &&
        std::memcmp(body.data(), EXIF_HEADER, sizeof EXIF_HEADER) == 0)
      return body;
    at += 2 + length;
  }
  return {};
}

// The body of a PNG's eXIf chunk (without the Exif header libexif wants).
std::span<const std::uint8_t> png_exif(std::span<const std::uint8_t> b) {
  std::size_t at = sizeof PNG_SIGNATURE;
  while (at + 12 <= b.size()) {
    const std::uint64_t length = be32(&b[at]);
    const std::uint8_t* type = &b[at + 4];
    if (length > b.size() - at - 12) return {};
    if (std::memcmp(type, "eXIf", 4) == 0) return b.subspan(at + 8, static_cast<std::size_t>(length));
    if (std::memcmp(type, "IEND", 4) == 0) return {};
    at += 12 + static_cast<std::size_t>(length);
  }
  return {};
}

int exif_orientation(std::span<const std::uint8_t> block) {
  if (block.empty() || block.size() > 0xFFFFFFu) return 1;
#ifdef TOLVANE_LAZY_LIBEXIF
  // Without libexif a photo is taken as it is stored.
  if (!open_lazy_library(tolvane_lazy_libexif_so_12)) return 1;
#endif
  ExifData* data = exif_data_new_from_data(block.data(), static_cast<unsigned int>(block.size()));
  if (!data) return 1;
  int out = 1;
  if (ExifEntry* e = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
      e && e->format == EXIF_FORMAT_SHORT && e->components >= 1 && e->data && e->size >= 2) {
    const int v = exif_get_short(e->data, exif_data_get_byte_order(data));
    if (v >= 1 && v <= 8) out = v;
  }
  exif_data_unref(data);
  return out;
}

// --- JPEG ---------------------------------------------------------------------

struct JpegError {
  jpeg_error_mgr mgr;
  jpeg_progress_mgr progress;
  int counted_scan = 0;          // the last scan whose blocks were counted
  std::uint64_t scan_blocks = 0;  // blocks of all scans so far
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  // The encoder's output, freed after a failure too.
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
};

[[noreturn]] void jpeg_fail(j_common_ptr info) {
  auto* err = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, err->message);
  std::longjmp(err->jump, 1);
}

void jpeg_quiet(j_common_ptr) {}

[[noreturn]] void jpeg_fail_with(j_common_ptr info, const char* message) {
  auto* err = reinterpret_cast<JpegError*>(info->err);
  std::snprintf(err->message, sizeof err->message, "%s", message);
  std::longjmp(err->jump, 1);
}

// Warnings (level -1) are the codec's notes on corrupt data: a few are a
// damaged photo worth showing, many are a file built to keep the decoder
// busy, so past MAX_JPEG_WARNINGS the decode fails with the last one.
void jpeg_warn(j_common_ptr info, int level) {
  if (level >= 0) return;
  if (++info->err->num_warnings > MAX_JPEG_WARNINGS) jpeg_fail(info);
}

// Every scan of a progressive file passes over all blocks of its
// components; a file of thousands of empty scans would take minutes. Both
// the scans and the blocks they pass over are bounded.
void jpeg_count_scans(j_common_ptr common) {
  if (!common->is_decompressor) return;
  auto* info = reinterpret_cast<j_decompress_ptr>(common);
  auto* err = reinterpret_cast<JpegError*>(common->err);
  if (info->input_scan_number > static_cast<int>(MAX_JPEG_SCANS)) jpeg_fail_with(common, "Photo has too many scans");
  if (info->input_scan_number == err->counted_scan) return;
  err->counted_scan = info->input_scan_number;
  for (int i = 0; i < info->comps_in_scan; ++i)
    err->scan_blocks += std::uint64_t{info->cur_comp_info[i]->width_in_blocks} * info->cur_comp_info[i]->height_in_blocks;
  if (err->scan_blocks > MAX_JPEG_SCAN_BLOCKS) jpeg_fail_with(common, "Photo has too many scans");
}

void jpeg_init_error(JpegError& err) {
  jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.mgr.output_message = jpeg_quiet;
  err.mgr.emit_message = jpeg_warn;
  err.progress = {};
  err.counted_scan = 0;
  err.scan_blocks = 0;
  err.progress.progress_monitor = jpeg_count_scans;
  err.message[0] = '\0';
}

// The image fitted into `side` × `side`, rounded up so the resampler never
// enlarges what a codec reduced towards it; nullopt when the image is no
// larger (or `side` is 0) and nothing is reduced.
std::optional<std::pair<std::uint64_t, std::uint64_t>> reduced_fit(std::uint64_t w, std::uint64_t h,
                                                                   std::uint32_t side) {
  const std::uint64_t long_side = std::max(w, h);
  if (side == 0 || long_side <= side) return std::nullopt;
  return std::pair{(w * side + long_side - 1) / long_side, (h * side + long_side - 1) / long_side};
}

// The smallest of libjpeg's scalings M/8 whose output still covers `side`
// × `side` fitted to the image (or the image itself when it is smaller).
void jpeg_scale_for(jpeg_decompress_struct& info, std::uint32_t side) {
  const auto fit = reduced_fit(info.image_width, info.image_height, side);
  if (!fit) return;
  const auto [want_w, want_h] = *fit;
  for (unsigned m = 1; m < 8; ++m) {
    info.scale_num = m;
    info.scale_denom = 8;
    jpeg_calc_output_dimensions(&info);
    if (info.output_width >= want_w && info.output_height >= want_h) return;
  }
  info.scale_num = info.scale_denom = 1;
}

// Reads the header and, when `pixels` is set, the image as 8-bit RGB or
// CMYK. No C++ object is made between setjmp and the last codec call.
Result<Size> jpeg_read(std::span<const std::uint8_t> bytes, Image* pixels, std::uint32_t side = 0) {
  jpeg_decompress_struct info;
  JpegError err;
  jpeg_init_error(err);
  info.err = &err.mgr;
  bool cmyk = false;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    return fail(std::string(err.message));
  }
  jpeg_create_decompress(&info);
  info.progress = &err.progress;
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  const Size size{info.image_width, info.image_height};
  if (auto ok = check_size(size.width, size.height); !ok || !pixels) {
    jpeg_destroy_decompress(&info);
    if (!ok) return std::unexpected(std::move(ok).error());
    return size;
  }
  cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_scale_for(info, side);
  jpeg_start_decompress(&info);
  pixels->width = info.output_width;
  pixels->height = info.output_height;
  pixels->channels = 3;
  pixels->depth = 8;
  const std::size_t stride = std::size_t{info.output_width} * static_cast<std::size_t>(info.output_components);
  pixels->data.resize(stride * info.output_height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW rows[16];
    JDIMENSION n = 0;
    for (; n < 16 && info.output_scanline + n < info.output_height; ++n)
      rows[n] = pixels->data.data() + stride * (info.output_scanline + n);
    jpeg_read_scanlines(&info, rows, n);
  }
  // Adobe's CMYK is stored inverted; fold K in and keep RGB.
  const bool inverted = info.saw_Adobe_marker;
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  if (cmyk) {
    auto& d = pixels->data;
    const std::size_t n = std::size_t{pixels->width} * pixels->height;
    for (std::size_t i = 0; i < n; ++i) {
      unsigned c = d[i * 4], m = d[i * 4 + 1], y = d[i * 4 + 2], k = d[i * 4 + 3];
      if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
      d[i * 3] = static_cast<std::uint8_t>((c * k + 127) / 255);
      d[i * 3 + 1] = static_cast<std::uint8_t>((m * k + 127) / 255);
      d[i * 3 + 2] = static_cast<std::uint8_t>((y * k + 127) / 255);
    }
    d.resize(n * 3);
  }
  return size;
}

// --- PNG ----------------------------------------------------------------------

struct PngReader {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
  char message[256] = {};
};

void png_read_bytes(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
  if (n > r->bytes.size() - r->at) png_error(png, "unexpected end of the PNG data");
  std::memcpy(out, r->bytes.data() + r->at, n);
  r->at += n;
}

[[noreturn]] void png_fail(png_structp png, png_const_charp message) {
  auto* r = static_cast<PngReader*>(png_get_error_ptr(png));
  std::snprintf(r->message, sizeof r->message, "%s", message ? message : "PNG error");
  png_longjmp(png, 1);
}

void png_quiet(png_structp, png_const_charp) {}

// The size in the IHDR chunk, which must come first.
Result<Size> png_header(std::span<const std::uint8_t> b) {
  if (b.size() < 24 || std::memcmp(&b[12], "IHDR", 4) != 0) return fail("Not a PNG file: no IHDR chunk");
  const Size size{be32(&b[16]), be32(&b[20])};
  TRY(check_size(size.width, size.height));
  return size;
}

// The bytes the rows inflate to, each with its filter byte, from the
// IHDR's bit depth and colour type (interlacing adds a few filter bytes,
// not counted). A depth or type libpng refuses counts as the largest.
std::uint64_t png_row_bytes(std::span<const std::uint8_t> b, Size size) {
  if (b.size() < 26) return 0;
  const std::uint64_t depth = std::min<std::uint64_t>(b[24], 16);
  const std::uint8_t type = b[25];
  const std::uint64_t channels = type == 0 || type == 3 ? 1 : type == 4 ? 2 : type == 2 ? 3 : 4;
  return size.height * (1 + (size.width * channels * depth + 7) / 8);
}

// The largest box of k × k pixels (k at most 8) that the rows can be
// averaged by while they are read, the result still covering `side` ×
// `side` fitted to the image; 1 when nothing is to be reduced.
std::uint32_t png_box_for(Size size, std::uint32_t side) {
  const auto fit = reduced_fit(size.width, size.height, side);
  if (!fit) return 1;
  for (std::uint32_t k = 8; k > 1; --k)
    if ((size.width + k - 1) / k >= fit->first && (size.height + k - 1) / k >= fit->second) return k;
  return 1;
}

// Averages each k × k box of the 8-bit rows as libpng hands them over
// into one pixel of `out`; the boxes at the right and bottom edges average
// the pixels they hold. The rows of a box are summed first (a contiguous
// loop the compiler vectorises), then each box across them.
void png_read_boxed(png_structp png, std::uint32_t k, std::uint32_t width, std::uint32_t height,
                    std::size_t channels, std::vector<std::uint8_t>& row, std::vector<std::uint32_t>& sums,
                    std::uint8_t* out) {
  const std::size_t out_width = (width + k - 1) / k;
  const std::size_t stride = row.size();
  for (std::uint32_t y = 0; y < height; y += k) {
    const std::uint32_t rows = std::min(k, height - y);
    std::fill(sums.begin(), sums.end(), 0u);
    for (std::uint32_t r = 0; r < rows; ++r) {
      png_read_row(png, row.data(), nullptr);
      const std::uint8_t* s = row.data();
      std::uint32_t* sum = sums.data();
      for (std::size_t i = 0; i < stride; ++i) sum[i] += s[i];
    }
    const std::uint32_t* sum = sums.data();
    for (std::size_t ox = 0; ox < out_width; ++ox) {
      const std::size_t across = std::min<std::size_t>(k, width - ox * k);
      const std::uint32_t n = rows * static_cast<std::uint32_t>(across);
      for (std::size_t c = 0; c < channels; ++c) {
        std::uint32_t total = 0;
        for (std::size_t x = 0; x < across; ++x) total += sum[x * channels + c];
        *out++ = static_cast<std::uint8_t>((total + n / 2) / n);
      }
      sum += across * channels;
    }
  }
}

// With `side`, rows of a PNG larger than the fit are averaged in boxes
// while read (as libjpeg's scaling does for a JPEG), so a file whose small
// samples expand (one bit of grey to three bytes of RGB) never holds its
// full size; an interlaced file is read whole and so is bounded by what it
// keeps.
Result<Size> png_read(std::span<const std::uint8_t> bytes, Image* pixels, Alpha alpha, std::uint32_t side = 0) {
  // Checked before libpng sees the file, so a bomb costs no pixel memory.
  const Size header = TRY(png_header(bytes));
  if (!pixels) return header;
  if (png_row_bytes(bytes, header) > MAX_PNG_BYTES) return fail("Photo is too large");
  PngReader reader{bytes};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, png_fail, png_quiet);
  if (!png) return fail("Couldn't start the PNG decoder");
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows;
  std::vector<std::uint8_t> row;
  std::vector<std::uint32_t> sums;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return fail("Couldn't start the PNG decoder");
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return fail(std::string(reader.message));
  }
  png_set_user_limits(png, MAX_SIDE, MAX_SIDE);
  png_set_chunk_malloc_max(png, PNG_CHUNK_CAP);
  png_set_chunk_cache_max(png, 1000);
  // Every IDAT chunk's CRC is checked; zlib's own sum over the inflated
  // rows would check the same data again at a tenth of the decode time.
  png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
  png_set_read_fn(png, &reader, png_read_bytes);
  png_read_info(png, info);
  const Size size{png_get_image_width(png, info), png_get_image_height(png, info)};
  if (auto ok = check_size(size.width, size.height); !ok || !pixels) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) return std::unexpected(std::move(ok).error());
    return size;
  }
  const int type = png_get_color_type(png, info);
  const int bits = png_get_bit_depth(png, info);
  const bool has_alpha = (type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS);
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if ((type & PNG_COLOR_MASK_COLOR) == 0) {
    if (bits < 8) png_set_expand_gray_1_2_4_to_8(png);
    png_set_gray_to_rgb(png);
  }
  const bool keep = alpha == Alpha::Keep && has_alpha;
  if (keep && png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (!keep) png_set_strip_alpha(png);
  // Eight bits a sample are all that is kept; reducing while the rows are
  // read never holds a 16-bit copy of the image.
  if (bits == 16) png_set_strip_16(png);
  const bool interlaced = png_set_interlace_handling(png) > 1;
  png_read_update_info(png, info);
  const std::uint32_t k = interlaced ? 1 : png_box_for(size, side);
  pixels->width = (size.width + k - 1) / k;
  pixels->height = (size.height + k - 1) / k;
  pixels->channels = static_cast<std::uint8_t>(png_get_channels(png, info));
  pixels->depth = static_cast<std::uint8_t>(png_get_bit_depth(png, info));
  const std::size_t stride = png_get_rowbytes(png, info);
  if (stride != std::size_t{size.width} * pixels->channels * pixels->sample_bytes())
    png_error(png, "unexpected PNG row size");
  if (k == 1 && stride * size.height > MAX_PNG_BYTES) png_error(png, "Photo is too large");
  pixels->data.resize(pixels->row_bytes() * pixels->height);
  if (k > 1) {
    row.resize(stride);
    sums.resize(stride);
    png_read_boxed(png, k, size.width, size.height, pixels->channels, row, sums, pixels->data.data());
  } else {
    rows.resize(size.height);
    for (std::uint32_t y = 0; y < size.height; ++y) rows[y] = pixels->data.data() + stride * y;
    png_read_image(png, rows.data());
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return size;
}

// --- turning ------------------------------------------------------------------

template <std::size_t P>
void turn(const Image& in, Image& out, int o) {
  const std::size_t W = in.width, H = in.height;
  const std::size_t ow = out.width;
  const std::uint8_t* src = in.data.data();
  std::uint8_t* dst = out.data.data();
  for (std::size_t y = 0; y < out.height; ++y) {
    for (std::size_t x = 0; x < ow; ++x) {
      std::size_t sx = x, sy = y;
      switch (o) {
        case 2: sx = W - 1 - x; break;
        case 3: sx = W - 1 - x, sy = H - 1 - y; break;
        case 4: sy = H - 1 - y; break;
        case 5: sx = y, sy = x; break;
        case 6: sx = y, sy = H - 1 - x; break;
        case 7: sx = W - 1 - y, sy = H - 1 - x; break;
        case 8: sx = W - 1 - y, sy = x; break;
        default: break;
      }
      std::memcpy(dst + (y * ow + x) * P, src + (sy * W + sx) * P, P);
    }
  }
}

}  // namespace

std::optional<Format> sniff(std::span<const std::uint8_t> b) {
  if (b.size() >= sizeof PNG_SIGNATURE && std::memcmp(b.data(), PNG_SIGNATURE, sizeof PNG_SIGNATURE) == 0)
    return Format::Png;
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return Format::Jpeg;
  return std::nullopt;
}

std::string_view content_type(Format format) { return format == Format::Png ? "image/png" : "image/jpeg"; }

Result<Size> read_size(std::span<const std::uint8_t> bytes) {
  auto format = sniff(bytes);
  if (!format) return fail("Import a JPEG or PNG photo");
  return *format == Format::Png ? png_read(bytes, nullptr, Alpha::Drop) : jpeg_read(bytes, nullptr);
}

int orientation(std::span<const std::uint8_t> bytes) {
  auto format = sniff(bytes);
  if (!format) return 1;
  if (*format == Format::Jpeg) return exif_orientation(jpeg_exif(bytes));
  auto body = png_exif(bytes);
  if (body.empty()) return 1;
  std::vector<std::uint8_t> block(EXIF_HEADER, EXIF_HEADER + sizeof EXIF_HEADER);
  block.insert(block.end(), body.begin(), body.end());
  return exif_orientation(block);
}

Result<Stored> decode_stored(std::span<const std::uint8_t> bytes, Alpha alpha, std::uint32_t side) {
  auto format = sniff(bytes);
  if (!format) return fail("Import a JPEG or PNG photo");
  Stored out;
  if (*format == Format::Png)
    TRY(png_read(bytes, &out.image, alpha, side));
  else
    TRY(jpeg_read(bytes, &out.image, side));
  out.orientation = orientation(bytes);
  return out;
}

Result<Image> decode(std::span<const std::uint8_t> bytes, Alpha alpha, std::uint32_t side) {
  Stored stored = TRY(decode_stored(bytes, alpha, side));
  return orient(std::move(stored.image), stored.orientation);
}

Image orient(Image image, int o) {
  if (o < 2 || o > 8) return image;
  Image out;
  out.channels = image.channels;
  out.depth = image.depth;
  out.width = o >= 5 ? image.height : image.width;
  out.height = o >= 5 ? image.width : image.height;
  out.data.resize(image.data.size());
  switch (image.channels * image.sample_bytes()) {
    case 3: turn<3>(image, out, o); break;
    case 4: turn<4>(image, out, o); break;
    case 6: turn<6>(image, out, o); break;
    case 8: turn<8>(image, out, o); break;
    default: die("unexpected pixel size");
  }
  return out;
}

std::vector<std::uint8_t> to_rgba8(const Image& image) {
  const std::size_t n = std::size_t{image.width} * image.height;
  std::vector<std::uint8_t> out(n * 4, 255);
  const std::size_t c = image.channels;
  if (image.depth == 8) {
    const std::uint8_t* s = image.data.data();
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t k = 0; k < c; ++k) out[i * 4 + k] = s[i * c + k];
  } else {
    const auto* s = reinterpret_cast<const std::uint16_t*>(image.data.data());
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t k = 0; k < c; ++k) out[i * 4 + k] = static_cast<std::uint8_t>((s[i * c + k] + 128u) / 257u);
  }
  return out;
}

namespace {

Result<std::vector<std::uint8_t>> encode(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                                         std::size_t stride, J_COLOR_SPACE space, int components, int quality) {
  jpeg_compress_struct info;
  JpegError err;
  jpeg_init_error(err);
  info.err = &err.mgr;
  std::vector<std::uint8_t> out;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&info);
    std::free(err.out);
    return fail(std::string(err.message));
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &err.out, &err.out_size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = components;
  info.in_color_space = space;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels + std::size_t{info.next_scanline} * stride);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  out.assign(err.out, err.out + err.out_size);
  std::free(err.out);
  return out;
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_jpeg(std::span<const std::uint8_t> rgb, std::uint32_t width,
                                             std::uint32_t height, int quality) {
  if (rgb.size() != std::size_t{width} * height * 3 || width == 0 || height == 0)
    return fail("JPEG encoder given a wrong image size");
  return encode(rgb.data(), width, height, std::size_t{width} * 3, JCS_RGB, 3, quality);
}

Result<std::vector<std::uint8_t>> encode_jpeg_argb32(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                    std::uint32_t height, std::size_t stride, int quality) {
  if (width == 0 || height == 0 || stride < std::size_t{width} * 4 || pixels.size() < stride * (height - 1) + width * 4)
    return fail("JPEG encoder given a wrong image size");
  // A native-endian 0xAARRGGBB word is B, G, R, A in memory on a
  // little-endian machine, A, R, G, B on a big-endian one.
  constexpr J_COLOR_SPACE space = std::endian::native == std::endian::little ? JCS_EXT_BGRX : JCS_EXT_XRGB;
  return encode(pixels.data(), width, height, stride, space, 4, quality);
}

}  // namespace tolvane::photos
