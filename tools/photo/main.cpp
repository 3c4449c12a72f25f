// tolvane_photo <photo> <out-folder> [<strokes.json>]: prepares one page
// photo as a capture does and writes photo.jpg, thumbnail.jpg and, when
// strokes remain, marked.jpg; prints the input's content type.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/photos/prepare.h"
#include "core/records/page.h"

namespace {

using tolvane::Result;

// Returns a string because both uses can take it: the strokes are parsed as text, and the photo's
// bytes are viewed through a span.
Result<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return tolvane::fail("Couldn't open {}", path.string());
  std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return tolvane::fail("Couldn't read {}", path.string());
  return out;
}

Result<void> write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing writes out what is still buffered, so the check must come after it or a late write
  // error would be missed.
  out.close();
  if (!out) return tolvane::fail("Couldn't write {}", path.string());
  return {};
}

// Reads both inputs before it creates the folder, so an unreadable photo or bad strokes leave
// nothing behind. The images are written only once all of them are prepared. Expects argc to be
// checked by main.
Result<std::string> run(int argc, char** argv) {
  const std::string photo = TRY(read_file(argv[1]));
  std::vector<tolvane::records::Stroke> strokes;
  // Without a third argument the list stays empty and the photo is prepared with no strokes.
  if (argc > 3) strokes = TRY_CTX(tolvane::records::strokes_from_json(TRY(read_file(argv[3]))), "reading {}", argv[3]);
  const std::filesystem::path out = argv[2];
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  if (ec) return tolvane::fail("Couldn't create {}: {}", out.string(), ec.message());
  auto prepared = TRY(tolvane::photos::prepare(
      {reinterpret_cast<const std::uint8_t*>(photo.data()), photo.size()}, std::move(strokes)));
  TRY(write_file(out / "photo.jpg", prepared.photo));
  TRY(write_file(out / "thumbnail.jpg", prepared.thumbnail));
  // Unset when there is nothing to mark; a marked.jpg from an earlier run in the same folder is
  // then left as it is.
  if (prepared.marked) TRY(write_file(out / "marked.jpg", *prepared.marked));
  return prepared.content_type;
}

}  // namespace

int main(int argc, char** argv) {
  // argc counts the program's name, so 3 is without strokes and 4 is with them.
  if (argc < 3 || argc > 4) {
    std::fputs("usage: tolvane_photo <photo> <out-folder> [<strokes.json>]\n", stderr);
    return 2;
  }
  auto type = run(argc, argv);
  if (!type) {
    std::fprintf(stderr, "%s\n", type.error().full().c_str());
    return 1;
  }
  // The only output on stdout, so a script can take it as it is; errors go to stderr.
  std::printf("%s\n", type->c_str());
  return 0;
}
