#pragma once
// Turns the recorder's 16 kHz mono samples into a recording folder: 30 s
// WAV chunks, AAC parts of 4,688 packets for the library, and a manifest
// that at every moment lists exactly the chunks and parts that are closed.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/error.h"
#include "core/recording/aac.h"
#include "core/recording/manifest.h"
#include "core/recording/wav.h"

namespace tolvane::recording {

inline constexpr std::uint64_t CHUNK_SAMPLES = 480'000;
inline constexpr std::uint32_t PART_PACKETS = 4'688;
inline constexpr std::size_t PART_BUFFER = 8'192;

// What a test changes: the clock and the encoder.
struct WriterOptions {
  std::function<std::int64_t()> clock;                               // seconds; the system's by default
  std::function<Result<std::unique_ptr<aac::Stream>>()> encoder;     // `aac::Encoder` by default
  std::FILE* log = stderr;                                           // where AAC's end is told
};

class ChunkWriter {
 public:
  static Result<ChunkWriter> create(const std::filesystem::path& data_folder, Source source,
                                    std::optional<std::string> recorded_on, WriterOptions options = {});
  ChunkWriter(ChunkWriter&&) noexcept;
  ChunkWriter& operator=(ChunkWriter&&) noexcept;
  ~ChunkWriter();

  Result<void> push(std::span<const std::int16_t> samples);
  // Closes what is open and gives the final manifest. The writer is spent.
  Result<Manifest> finish();

  // The copy as last written (the details and the library's mark as the
  // file held them then).
  const Manifest& manifest() const { return manifest_; }
  // The application heard, for the details' "app" from the next write on
  // (the other details stay whatever the file holds).
  void set_app(std::string app) { app_ = std::move(app); }
  const std::filesystem::path& dir() const { return dir_; }
  // The closed chunks' samples and the open chunk's.
  std::uint64_t samples() const { return total_samples_ + chunk_samples_; }
  std::uint32_t parts() const {
    return manifest_.aac ? static_cast<std::uint32_t>(manifest_.aac->files.size()) : 0;
  }
  // How often "recording.json" was written: at creation, per closed chunk,
  // per push that closed a part, when AAC stops and at finish.
  std::uint64_t manifest_writes() const { return manifest_writes_; }

 private:
  struct Aac {
    std::unique_ptr<aac::Stream> encoder;
    std::FILE* part = nullptr;
    std::filesystem::path part_path;
    std::uint32_t part_packets = 0;
  };

  ChunkWriter() = default;
  Result<void> write_manifest();
  Result<void> write_packets(const std::vector<aac::Packet>& packets, bool& closed_part);
  Result<void> close_part();
  void stop_aac(const Error& why);
  Result<void> close_chunk();

  Manifest manifest_;
  std::filesystem::path dir_;
  std::optional<WavWriter> wav_;
  std::optional<Aac> aac_;
  std::uint64_t chunk_samples_ = 0;
  std::uint64_t total_samples_ = 0;
  std::uint64_t manifest_writes_ = 0;
  std::optional<std::string> app_;
  WriterOptions options_;
};

}  // namespace tolvane::recording
