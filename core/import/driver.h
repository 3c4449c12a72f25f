#pragma once
// Import of a user's Bible file: reads a file, folder, ZIP archive or SWORD
// module into memory under a size cap, detects its format, runs the
// matching reader and fills the translation's metadata.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/scripture/model.h"

namespace tolvane::import {

using Bytes = std::vector<std::uint8_t>;

// What the user typed. Blank `abbrev` and `name` count as not given; `id`
// is used whenever it is present.
struct ImportOptions {
  std::optional<std::string> id;
  std::optional<std::string> abbrev;
  std::optional<std::string> name;
};

enum class Format : std::uint8_t { Usfm, Osis, Zefania, Sword };

// "USFM", "OSIS XML", "Zefania XML", "SWORD module".
std::string_view name(Format format);

// Shared between the import and whoever shows it; the UI may set
// `cancelled` at any time.
struct Progress {
  std::atomic<std::uint16_t> books_started{0};
  // 0 reading, 1 detecting, 2 converting, 3 checking.
  std::atomic<std::uint8_t> stage{0};
  // 0 before the first book, else the last book begun plus 1.
  std::atomic<std::uint8_t> current_book{0};
  std::atomic<bool> cancelled{false};
};

struct Imported {
  model::Translation translation;
  std::vector<std::string> warnings;
  std::vector<std::string> skipped_books;
  Format format = Format::Usfm;
};

struct Input {
  // Last component of the path, or "import".
  std::string file_name;
  // Entry path ("/"-separated) to bytes.
  std::map<std::string, Bytes> files;
};

// Largest input, in bytes, held in memory (a folder's total, an archive's
// uncompressed total, a single file).
inline constexpr std::uint64_t INPUT_CAP = std::uint64_t{512} << 20;

Result<Imported> import_with_progress(const std::filesystem::path& path, const ImportOptions& options,
                                      std::shared_ptr<Progress> progress);
// For a path named on the command line, which may also be a pipe, a
// socket or a terminal (`import /dev/stdin`), read to its end under the
// same cap; the window's imports take files and folders only.
Result<Imported> import_path(const std::filesystem::path& path, const ImportOptions& options);

// The folder of installed imports inside the data folder.
std::filesystem::path imports_dir(const std::filesystem::path& data_dir);

Result<Input> read_input(const std::filesystem::path& path);
// Stops with "import cancelled" between files once `cancelled` is set.
Result<Input> read_input(const std::filesystem::path& path, const std::atomic<bool>* cancelled);
// Where the path came from: a pipe is read only when it was named on the
// command line.
enum class Named : std::uint8_t { Chosen, OnCommandLine };
Result<Input> read_input(const std::filesystem::path& path, const std::atomic<bool>* cancelled, Named named);
Result<Format> detect_format(const std::map<std::string, Bytes>& files);

// Without a leading byte-order mark; UTF-8 as it is, else ISO-8859-1.
std::string decode_text(std::span<const std::uint8_t> bytes);

bool is_utf8(std::string_view bytes);
// Text with each invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// The last component of the path, or "import"; its stem without the last
// extension. Both with invalid UTF-8 replaced.
std::string file_name_of(const std::filesystem::path& path);
std::string file_stem_of(const std::filesystem::path& path);
// The first 8 characters, upper-cased: the default abbreviation.
std::string default_abbrev(std::string_view stem);

}  // namespace tolvane::import
