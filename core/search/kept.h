#pragma once
// The search index kept in the data folder between runs, one file per
// translation and content: "cache/search-{id}-{hash}.idx". The file is the
// index's offsets and text behind a header that names the translation's
// content hash, the verse count, the format's version and a checksum. It is
// mapped read-only and used only when every check passes; else the index is
// built again and the file replaced (a temporary file, then renamed).
//
// The library marks the translations it decodes from files with where
// their index is kept; `SearchIndex::build` of a marked translation goes
// through the file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tolvane::model {
struct Translation;
}

namespace tolvane::search {

inline constexpr std::uint32_t KEPT_VERSION = 1;
// Largest kept file read: far more than the index of the largest body a
// translation file holds (256 MiB) comes to.
inline constexpr std::uint64_t MAX_KEPT_FILE = std::uint64_t{1} << 30;

// A 64-bit hash of bytes for telling contents apart (not for security).
std::uint64_t content_hash(std::span<const std::uint8_t> bytes);

// The file's bytes for an index's text and offsets, of the translation
// whose content hash is `hash`.
std::string kept_bytes(std::string_view text, std::span<const std::uint32_t> offsets, std::uint64_t hash);

// The index's parts inside a kept file's bytes.
struct KeptParts {
  std::string_view text;
  std::vector<std::uint32_t> offsets;
};

// Checks a kept file against the translation it is meant for (content
// hash, verse count), its size, its checksum and the structure the search
// relies on; a short error when anything does not fit. Keeps nothing but
// the offsets, and reads nothing past MAX_KEPT_FILE.
Result<KeptParts> read_kept(std::span<const std::uint8_t> bytes, std::uint64_t hash, std::uint32_t verse_count);

// "search-{id}-{hash as 16 hex digits}.idx"; characters of the id that do
// not fit a file name are left out.
std::string kept_file_name(std::string_view id, std::uint64_t hash);

// Where one translation's index is kept.
struct KeptLocation {
  std::filesystem::path dir;  // the data folder's "cache"
  std::uint64_t hash = 0;     // of the translation file's bytes
};

// Marks a translation (at its final address: shared, read-only) to keep
// its index; its destructor forgets the mark.
void keep_index(const model::Translation& translation, std::filesystem::path dir, std::uint64_t hash);
void forget_index(const model::Translation* translation) noexcept;
std::optional<KeptLocation> kept_location(const model::Translation& translation);

// A kept file mapped read-only, unmapped with its last holder. The
// program replaces kept files by renaming new ones over them, never by
// writing into them, so what is mapped stays as it was checked.
class KeptMapping {
 public:
  KeptMapping(const void* data, std::size_t size) : data_(data), size_(size) {}
  ~KeptMapping();
  KeptMapping(const KeptMapping&) = delete;
  KeptMapping& operator=(const KeptMapping&) = delete;
  std::span<const std::uint8_t> bytes() const { return {static_cast<const std::uint8_t*>(data_), size_}; }

 private:
  const void* data_;
  std::size_t size_;
};

// The index read from its kept file, when that is there and passes every
// check: its text stays in the mapping, which it holds.
struct KeptIndex {
  std::shared_ptr<const KeptMapping> mapping;
  std::string_view text;
  std::vector<std::uint32_t> offsets;
};
std::optional<KeptIndex> load_kept(const KeptLocation& at, const model::Translation& translation);
// The same for the translation `id` of `verse_count` verses, from a file
// of at most `max_file` bytes.
std::optional<KeptIndex> load_kept(const KeptLocation& at, std::string_view id, std::uint32_t verse_count,
                                   std::uint64_t max_file);

// The largest kept file that can hold the index of `translation`; a
// larger one is refused before it is mapped.
std::uint64_t max_kept_size(const model::Translation& translation);
// The same from the sizes alone: verses, bytes of text, marks.
std::uint64_t max_kept_size(std::uint64_t verses, std::uint64_t text_bytes, std::uint64_t marks);

// Removes the kept files of a translation id, whatever content they were
// made for (the translation is being removed).
void forget_kept(const std::filesystem::path& dir, std::string_view id);

// Writes the index for the next run, replacing older files of the same
// id. Best effort: a folder that cannot be written only costs the next run
// a build.
void write_kept(const KeptLocation& at, const model::Translation& translation, std::string_view text,
                std::span<const std::uint32_t> offsets);

}  // namespace tolvane::search
