#include "core/study/assemble.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "core/recording/manifest.h"

namespace tolvane::study {

Result<std::optional<std::string>> assemble_m4a(const std::filesystem::path& folder) {
  std::ifstream in(folder / "audio.m4a", std::ios::binary);
  if (in) {
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return fail("reading {}", (folder / "audio.m4a").string());
    return std::optional<std::string>(std::move(bytes));
  }
  auto manifest = recording::read(folder);
  if (!manifest || !manifest->aac || manifest->aac->files.empty()) return std::optional<std::string>();
  // Splitting the AAC parts and writing the M4A file belong to the recorder.
  return fail("the AAC parts of {} are not assembled yet", folder.filename().string());
}

}  // namespace tolvane::study
