#pragma once
// The translations and data texts compiled into the program. The bytes are
// constant for the life of the process and are never copied: readers decode
// or decompress them themselves.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "core/error.h"

namespace tolvane::bundled {

struct BundledTranslation {
  std::string_view id;  // three lower-case ASCII letters
  const std::uint8_t* begin = nullptr;
  const std::uint8_t* end = nullptr;

  // A complete translation file.
  std::span<const std::uint8_t> bytes() const { return {begin, end}; }
};

// kjv, web, bsb, asv, ylt, dby, wbs: the order in which the library lists them.
extern const std::array<BundledTranslation, 7> TRANSLATIONS;

// Content stored under a path ("translations/kjv.bbl", "names/names.zst").
class Source {
 public:
  virtual ~Source() = default;
  // Nothing when there is no content under `path`.
  virtual std::optional<std::span<const std::uint8_t>> bytes(std::string_view path) const = 0;
};

// The data compiled into the program. Path comparison is exact.
class Embedded final : public Source {
 public:
  std::optional<std::span<const std::uint8_t>> bytes(std::string_view path) const override;
};

// Fills the process-wide source slot; false (and `source` dropped) when it
// was filled before. While it is empty the embedded data serves.
bool set_source(std::unique_ptr<Source> source);
const Source& source();

// The translation file of a built-in id, through the source in use.
Result<std::span<const std::uint8_t>> translation_bytes(std::string_view id);
// A data text ("crossrefs/crossrefs.zst"), through the source in use.
Result<std::span<const std::uint8_t>> data_bytes(std::string_view path);

// The one-line description and the year shown beside a built-in translation.
std::optional<std::string_view> description(std::string_view id);
std::optional<int> year(std::string_view id);

}  // namespace tolvane::bundled
