/*
 * Moves RGBA images to and from PNG through libpng's simplified interface, with a file and a
 * memory variant each way. Both writers check the buffer against the dimensions before libpng
 * reads it. Both readers begin by parsing the header, then share finish_read, which allocates the
 * pixels and decodes them. Failures come back as a Result carrying libpng's or the system's
 * message.
 */
#include "app/ui/png.h"

#include <cstdio>
#include <memory>
#include <string_view>
#include <system_error>

#include <png.h>

namespace tolvane::ui {

namespace {

// The result of fclose is dropped here, which is why write_png flushes and checks first.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

Result<void> write_png(const std::filesystem::path& path, const Image& image) {
  // The size must match exactly, since libpng is given only a pointer: 2 x 3 pixels need 24 bytes.
  // The cast makes the product a size_t one.
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4)
    return fail("the image to encode has no pixels or the wrong size");
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGBA;
  {
    // The inner block closes the file before the rename below.
    File f(std::fopen(tmp.c_str(), "wb"));
    if (!f) return fail("writing {}: {}", tmp.string(), std::generic_category().message(errno));
    // A row stride of 0 means rows packed without padding, as the size check requires.
    if (!png_image_write_to_stdio(&png, f.get(), 0, image.rgba.data(), 0, nullptr))
      return fail("encoding {}: {}", tmp.string(), png.message);
    if (std::fflush(f.get()) != 0)
      return fail("writing {}: {}", tmp.string(), std::generic_category().message(errno));
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) return fail("renaming {}: {}", tmp.string(), ec.message());
  return {};
}

Result<std::string> encode_png(const Image& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4)
    return fail("the image to encode has no pixels or the wrong size");
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With no buffer this call only works out the size; the second one writes into a string of that
  // length.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.rgba.data(), 0, nullptr))
    return fail("encoding the image: {}", png.message);
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.rgba.data(), 0, nullptr))
    return fail("encoding the image: {}", png.message);
  // The second call sets `size` to the bytes it wrote, so the string is cut to those.
  out.resize(size);
  return out;
}

namespace {

// The begun read as 8-bit RGBA; `what` names the source in the error.
Result<Image> finish_read(png_image& png, std::string_view what) {
  // Set after the header is read, as that fills in the file's own format. PNG_IMAGE_SIZE depends
  // on it: 4 x 2 pixels take 32 bytes.
  png.format = PNG_FORMAT_RGBA;
  Image image;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.rgba.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr)) {
    png_image_free(&png);
    // The message lies in the struct itself, so it can still be read after the free.
    return fail("decoding {}: {}", what, png.message);
  }
  return image;
}

}  // namespace

Result<Image> read_png(const std::filesystem::path& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str()))
    return fail("reading {}: {}", path.string(), png.message);
  return finish_read(png, path.string());
}

Result<Image> decode_png(std::span<const unsigned char> bytes) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return fail("reading a PNG: {}", png.message);
  // Checked between header and pixels, so an oversized picture is refused before its buffer is
  // allocated; a side of exactly 4096 passes.
  if (png.width == 0 || png.height == 0 || png.width > MAX_DECODED_SIDE || png.height > MAX_DECODED_SIDE) {
    // finish_read is not reached on this path, so the read state is released here.
    png_image_free(&png);
    return fail("reading a PNG: {} x {} pixels is past the limit", png.width, png.height);
  }
  return finish_read(png, "a PNG");
}

}  // namespace tolvane::ui
