#pragma once
// The recording's WAV chunks: 16 kHz mono signed 16-bit PCM behind the
// plain 44-byte header, whose sizes stay 0 until the chunk closes.

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <vector>

#include "core/error.h"

namespace tolvane::recording {

inline constexpr std::size_t WAV_HEADER = 44;

// The header of a chunk holding `samples` samples.
std::array<std::uint8_t, WAV_HEADER> wav_header(std::uint64_t samples);

class WavWriter {
 public:
  // Creates (or truncates) the file and writes the header with sizes 0.
  static Result<WavWriter> create(const std::filesystem::path& path);
  WavWriter(WavWriter&& other) noexcept;
  WavWriter& operator=(WavWriter&& other) noexcept;
  ~WavWriter();

  Result<void> write(std::span<const std::int16_t> samples);
  // Patches the sizes, flushes the file to the disk and closes it, so a
  // manifest that lists the chunk never lists a chunk that is not there.
  Result<void> finish();
  std::uint64_t samples() const { return samples_; }

 private:
  WavWriter(std::FILE* file, std::filesystem::path path) : file_(file), path_(std::move(path)) {}
  std::FILE* file_ = nullptr;
  std::filesystem::path path_;
  std::uint64_t samples_ = 0;
};

// The samples of a chunk this program wrote (a 44-byte header of 16-bit mono
// 16 kHz PCM, then data); the data size in the header is not trusted, the
// file's length is. A chunk of more than `max_samples` is refused unread.
Result<std::vector<std::int16_t>> read_wav(const std::filesystem::path& path,
                                           std::uint64_t max_samples = UINT32_MAX / 2);  // a header's most

// A chunk left open by a death: its header sizes are set from the file's
// whole samples (an odd last byte cut off) and it is flushed. Gives the
// samples it holds; 0 for a file shorter than its header.
Result<std::uint64_t> repair_wav(const std::filesystem::path& path);

// Flushes a file or folder to the disk.
Result<void> sync_path(const std::filesystem::path& path, bool directory);

}  // namespace tolvane::recording
