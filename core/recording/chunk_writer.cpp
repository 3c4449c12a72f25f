/*
 * Records one stream of samples twice, as WAV chunks and as AAC parts, with a manifest that lists
 * the finished files. `create` makes the folder and a first manifest, each `push` feeds the
 * encoder and then the open WAV chunk, and `finish` closes both and sets the end time. The two
 * sides fail differently: a WAV or manifest error goes back to the caller, while an AAC error ends
 * only the AAC side through `stop_aac`. A file enters the manifest only after it was closed
 * without error.
 */
#include "core/recording/chunk_writer.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "core/study/uuid.h"
#include "core/time.h"

namespace tolvane::recording {

namespace fs = std::filesystem;

namespace {

Error errno_error(int err) { return Error(std::error_code(err, std::generic_category()).message()); }

// Padded to four digits, so that names sort in order: index 12 gives chunk-0012.wav.
std::string numbered(std::string_view stem, std::size_t index, std::string_view ext) {
  return fmt::format("{}-{:04}.{}", stem, index, ext);
}

}  // namespace

ChunkWriter::ChunkWriter(ChunkWriter&&) noexcept = default;
ChunkWriter& ChunkWriter::operator=(ChunkWriter&&) noexcept = default;

// Dropped without `finish`: the open part is flushed and closed unlisted;
// the WAV writer patches its own header.
ChunkWriter::~ChunkWriter() {
  if (aac_ && aac_->part) std::fclose(aac_->part);
}

Result<ChunkWriter> ChunkWriter::create(const fs::path& data_folder, Source source,
                                        std::optional<std::string> recorded_on, WriterOptions options) {
  if (!options.clock) options.clock = [] { return time::now_seconds(); };
  if (!options.encoder)
    options.encoder = []() -> Result<std::unique_ptr<aac::Stream>> { return TRY(aac::Encoder::create()); };
  ChunkWriter w;
  w.options_ = std::move(options);
  w.manifest_.id = study::random_uuid();
  w.dir_ = recordings_dir(data_folder) / w.manifest_.id;
  std::error_code ec;
  fs::create_directories(w.dir_, ec);
  if (ec) return fail(Error(ec.message()).context(fmt::format("creating {}", w.dir_.string())));
  w.manifest_.source = source;
  w.manifest_.started_at = std::max<std::int64_t>(0, w.options_.clock());
  w.manifest_.recorded_on = std::move(recorded_on);
  // An encoder that cannot be made does not fail the recording; it goes on with WAV alone.
  auto encoder = w.options_.encoder();
  if (encoder) {
    w.manifest_.aac = Parts{(*encoder)->priming_frames(), {}};
    w.aac_ = Aac{std::move(*encoder), nullptr, {}, 0};
  } else {
    w.stop_aac(encoder.error());
  }
  TRY(w.write_manifest());
  return w;
}

Result<void> ChunkWriter::write_manifest() {
  ++manifest_writes_;
  return write_own_manifest(dir_, manifest_, app_);
}

// Takes the whole AAC entry out of the manifest, including parts already closed. Their files stay
// in the folder. The caller has to write the manifest afterwards.
void ChunkWriter::stop_aac(const Error& why) {
  if (options_.log)
    std::fprintf(options_.log, "recording %s: AAC parts stopped, WAV continues: %s\n", manifest_.id.c_str(),
                 why.full().c_str());
  if (aac_ && aac_->part) std::fclose(aac_->part);
  aac_.reset();
  manifest_.aac.reset();
}

Result<void> ChunkWriter::write_packets(const std::vector<aac::Packet>& packets, bool& closed_part) {
  for (const auto& packet : packets) {
    // A part is opened only when there is a packet for it, so no empty part file is left behind.
    // Its number is the count of parts already listed.
    if (!aac_->part) {
      aac_->part_path = dir_ / numbered("part", manifest_.aac->files.size(), "aac");
      aac_->part = std::fopen(aac_->part_path.c_str(), "wbe");
      if (!aac_->part)
        return fail(errno_error(errno).context(fmt::format("creating {}", aac_->part_path.string())));
      std::setvbuf(aac_->part, nullptr, _IOFBF, PART_BUFFER);
    }
    auto header = aac::adts_header(packet.size());
    if (std::fwrite(header.data(), 1, header.size(), aac_->part) != header.size() ||
        std::fwrite(packet.data(), 1, packet.size(), aac_->part) != packet.size())
      return fail(errno_error(errno).context(fmt::format("writing {}", aac_->part_path.string())));
    if (++aac_->part_packets == PART_PACKETS) {
      TRY(close_part());
      closed_part = true;
    }
  }
  return {};
}

Result<void> ChunkWriter::close_part() {
  if (!aac_->part) return {};
  // The handle is taken out first, so that `stop_aac` does not close it a second time if a step
  // below fails.
  std::FILE* f = std::exchange(aac_->part, nullptr);
  int err = 0;
  if (std::fflush(f) != 0) err = errno;
  // The data is flushed and synced to disk before the part is listed, so the manifest does not
  // name a part that could still be lost. An interrupted sync is tried again; any other error ends
  // the loop, and the file is still closed.
  while (err == 0 && ::fsync(fileno(f)) != 0) {
    if (errno != EINTR) err = errno;
  }
  if (std::fclose(f) != 0 && err == 0) err = errno;
  if (err != 0) return fail(errno_error(err).context(fmt::format("closing {}", aac_->part_path.string())));
  auto& files = manifest_.aac->files;
  files.push_back(Part{static_cast<std::uint32_t>(files.size()), aac_->part_path.filename().string(),
                       aac_->part_packets});
  aac_->part_packets = 0;
  return {};
}

Result<void> ChunkWriter::close_chunk() {
  if (!wav_) return {};
  auto done = wav_->finish();
  // Dropped before the result is looked at, so a failed chunk is not finished twice.
  wav_.reset();
  TRY(std::move(done));
  const auto index = static_cast<std::uint32_t>(manifest_.chunks.size());
  // The start is the running total before this chunk is added. Taking it from samples and not from
  // earlier milliseconds keeps rounding from adding up.
  manifest_.chunks.push_back(Chunk{index, numbered("chunk", index, "wav"), total_samples_ * 1'000 / SAMPLE_RATE,
                                   chunk_samples_ * 1'000 / SAMPLE_RATE});
  total_samples_ += chunk_samples_;
  chunk_samples_ = 0;
  manifest_.samples = total_samples_;
  return write_manifest();
}

Result<void> ChunkWriter::push(std::span<const std::int16_t> samples) {
  // The encoder comes first because the loop below uses `samples` up.
  if (aac_) {
    bool closed_part = false;
    auto packets = aac_->encoder->encode(samples);
    Result<void> written = packets ? write_packets(*packets, closed_part) : fail(packets.error());
    if (!written) {
      stop_aac(written.error());
      TRY(write_manifest());
    } else if (closed_part) {
      TRY(write_manifest());
    }
  }
  while (!samples.empty()) {
    if (!wav_) {
      auto path = dir_ / numbered("chunk", manifest_.chunks.size(), "wav");
      wav_ = TRY(WavWriter::create(path));
    }
    // A full chunk is closed at once, so there is always room for at least one sample here, and a
    // block that crosses the boundary is split between two chunks.
    std::size_t n = std::min<std::uint64_t>(samples.size(), CHUNK_SAMPLES - chunk_samples_);
    TRY(wav_->write(samples.first(n)));
    chunk_samples_ += n;
    samples = samples.subspan(n);
    if (chunk_samples_ == CHUNK_SAMPLES) TRY(close_chunk());
  }
  return {};
}

Result<Manifest> ChunkWriter::finish() {
  TRY(close_chunk());
  if (aac_) {
    bool closed_part = false;
    auto packets = aac_->encoder->finish();
    Result<void> done = packets ? write_packets(*packets, closed_part) : fail(packets.error());
    // The last packets may fill one part and open another, so whatever is still open is closed
    // here.
    if (done) done = close_part();
    if (!done) stop_aac(done.error());
    aac_.reset();
  }
  manifest_.ended_at = std::max<std::int64_t>(0, options_.clock());
  TRY(write_manifest());
  return manifest_;
}

}  // namespace tolvane::recording
