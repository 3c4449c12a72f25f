#pragma once
// Reads the text of a SWORD Bible module (raw or zlib-compressed, 16- or
// 32-bit size fields) by walking its verse grid into a translation builder.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/scripture/builder.h"
#include "core/error.h"
#include "core/import/sword_conf.h"

namespace tolvane::import::sword {

using Bytes = std::vector<std::uint8_t>;

// Where the module's files come from; paths are relative to the module root
// with "/" as separator.
class ModuleFiles {
 public:
  virtual ~ModuleFiles() = default;
  virtual Result<Bytes> read(std::string_view path) const = 0;
};

// The module's files in memory. Lookups ignore ASCII case and leading "./".
class MemFiles final : public ModuleFiles {
 public:
  MemFiles() = default;
  explicit MemFiles(std::unordered_map<std::string, Bytes> files) : files(std::move(files)) {}

  Result<Bytes> read(std::string_view path) const override;

  std::unordered_map<std::string, Bytes> files;
};

// Adds the module's books, chapters and verses to the builder (which is not
// finished). A testament whose files are missing is skipped; damaged data
// ends the read with an error.
Result<void> read_module(model::TranslationBuilder& builder, const SwordConf& conf, const ModuleFiles& files);

}  // namespace tolvane::import::sword
