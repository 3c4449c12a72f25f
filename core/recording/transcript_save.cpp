#include "core/recording/transcript_save.h"

#include "core/files.h"
#include "core/recording/transcript.h"

namespace tolvane::transcribe {

Result<void> save(const std::filesystem::path& recording_folder, std::string_view bytes) {
  TRY_CTX(records::Transcript::from_json(bytes), "not a transcript");
  // Private like the recording; beside its name and renamed, so a failure
  // leaves the transcript before it.
  const auto path = recording_folder / "transcript.json";
  TRY_CTX(files::replace_file(path, bytes, 0600), "writing {}", path.string());
  return {};
}

}  // namespace tolvane::transcribe
