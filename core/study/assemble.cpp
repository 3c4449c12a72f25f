/*
 * Turns a recording folder into one M4A and returns its bytes, reusing audio.m4a when that can be
 * read. The manifest decides the source: listed AAC parts are split into packets, otherwise the
 * WAV chunks are encoded now. Either way an Audio carries packet spans to write_file, which fills
 * a temporary file that is renamed into place once complete and then read back. An unreadable
 * manifest or one without audio gives an empty optional, not an error.
 */
#include "core/study/assemble.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/files.h"
#include "core/recording/aac.h"
#include "core/recording/chunk_writer.h"
#include "core/recording/manifest.h"
#include "core/recording/mp4.h"
#include "core/recording/wav.h"

namespace tolvane::study {

namespace fs = std::filesystem;

namespace {

Error errno_error(int err) { return Error(std::error_code(err, std::generic_category()).message()); }

// Every file of a recording is read only up to what its manifest allows.
Result<std::string> read_all(const fs::path& path, std::uint64_t limit) {
  return context(files::read_regular(path, limit), "reading {}", path.string());
}

// Packets of the encoder that a recording of `samples` gives at most: its
// frames, the priming and the flushed tail.
std::uint64_t packets_for(std::uint64_t samples) { return samples / recording::aac::FRAME + 8; }

// The assembled file of `packets`: each packet, its size in the sample
// table and its share of the chunk offsets, and the boxes around them.
std::uint64_t m4a_bound(std::uint64_t packets) {
  // The cap keeps a huge count from a manifest from overflowing the product; the last term leaves
  // 64 KiB for the boxes.
  return std::min<std::uint64_t>(packets, UINT32_MAX) * (recording::aac::PACKET_BOUND + 8) + 64 * 1024;
}

std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The packets to write, as spans into storage that outlives the write.
struct Audio {
  std::uint32_t priming = 0;
  std::vector<std::string> files;  // part files as read
  std::vector<recording::aac::Packet> encoded;
  // Points into files for parts and into encoded for chunks. Moving an Audio keeps these spans
  // good because the vectors hand over their storage; a copy would still point into the original.
  std::vector<std::span<const std::uint8_t>> packets;
};

Result<Audio> from_parts(const fs::path& folder, const recording::Parts& parts) {
  Audio a;
  a.priming = parts.priming_frames;
  // Needed for more than speed: a growing vector moves its strings, and a short string's bytes
  // move with it, which would leave earlier spans dangling.
  a.files.reserve(parts.files.size());
  for (const auto& part : parts.files) {
    const fs::path path = folder / part.file;
    // Checked before the count sets the read limit below, so a manifest cannot ask for an
    // oversized read.
    if (part.packets > recording::PART_PACKETS)
      return fail("{} lists {} packets, more than a part holds", part.file, part.packets);
    a.files.push_back(TRY(read_all(path, part.packets * recording::aac::PACKET_BOUND)));
    auto split = recording::aac::adts_packets(bytes(a.files.back()));
    if (!split) return fail(std::move(split).error().context(fmt::format("reading {}", part.file)));
    if (split->size() != part.packets)
      return fail("{} holds {} packets, not {}", part.file, split->size(), part.packets);
    a.packets.insert(a.packets.end(), split->begin(), split->end());
  }
  return a;
}

// A recording whose AAC parts stopped still reaches the library whole: its
// WAV chunks are encoded now.
Result<Audio> from_chunks(const fs::path& folder, const recording::Manifest& m) {
  Audio a;
  // One encoder runs through all the chunks, so there is a single priming and a single flushed
  // tail.
  auto encoder = TRY_CTX(recording::aac::Encoder::create(), "encoding {}", folder.string());
  a.priming = encoder->priming_frames();
  for (const auto& chunk : m.chunks) {
    auto samples = TRY(recording::read_wav(folder / chunk.file, m.samples));
    auto out = TRY_CTX(encoder->encode(samples), "encoding {}", chunk.file);
    for (auto& p : out) a.encoded.push_back(std::move(p));
  }
  auto last = TRY_CTX(encoder->finish(), "encoding {}", folder.string());
  for (auto& p : last) a.encoded.push_back(std::move(p));
  // Spans are taken only once encoded has stopped growing, since growth may move the packets.
  for (const auto& p : a.encoded) a.packets.emplace_back(p);
  return a;
}

Result<void> write_file(const fs::path& tmp, const Audio& a, std::uint64_t samples) {
  std::vector<std::uint32_t> sizes;
  sizes.reserve(a.packets.size());
  for (const auto& p : a.packets) sizes.push_back(static_cast<std::uint32_t>(p.size()));
  const std::uint64_t frames = a.packets.size() * std::uint64_t{recording::aac::FRAME};
  // What the packets hold after the priming, at most what the manifest states. With 10240 frames
  // and 2048 priming, 9000 samples give 8192 and 8000 give 8000. Priming beyond the frames gives 0
  // instead of wrapping.
  const std::uint64_t limit = std::min(frames > a.priming ? frames - a.priming : 0, samples);
  std::FILE* f = std::fopen(tmp.c_str(), "wbe");
  if (!f) return fail(errno_error(errno).context(fmt::format("creating {}", tmp.string())));
  std::setvbuf(f, nullptr, _IOFBF, 8'192);
  std::size_t next = 0;
  auto written = recording::mp4::write_m4a(f, a.priming, limit, sizes,
                                           [&]() -> Result<std::span<const std::uint8_t>> {
                                             if (next == a.packets.size()) return std::span<const std::uint8_t>{};
                                             return a.packets[next++];
                                           });
  int err = 0;
  // The stdio buffer has to be flushed before fsync can cover it, and the data should be on disk
  // before the caller renames the file.
  if (written && (std::fflush(f) != 0 || ::fsync(fileno(f)) != 0)) err = errno;
  if (std::fclose(f) != 0 && err == 0 && written) err = errno;
  TRY(std::move(written));
  if (err != 0) return fail(errno_error(err).context(fmt::format("writing {}", tmp.string())));
  return {};
}

}  // namespace

Result<std::optional<std::string>> assemble_m4a(const fs::path& folder) {
  const fs::path done = folder / "audio.m4a";
  // The manifest first: it bounds every file read after it.
  auto manifest = recording::read(folder);
  if (!manifest) return std::optional<std::string>();
  std::uint64_t packets = packets_for(manifest->samples);
  if (manifest->aac) {
    packets = 0;
    for (const auto& part : manifest->aac->files) packets += part.packets;
  }
  // A file that is missing or cannot be read within the bound is no error here; the audio is
  // assembled afresh.
  if (auto existing = read_all(done, m4a_bound(packets))) return std::optional<std::string>(std::move(*existing));
  Audio audio;
  if (manifest->aac) {
    if (manifest->aac->files.empty()) return std::optional<std::string>();
    audio = TRY(from_parts(folder, *manifest->aac));
  } else {
    if (manifest->chunks.empty() || manifest->samples == 0) return std::optional<std::string>();
    audio = TRY(from_chunks(folder, *manifest));
  }
  const fs::path tmp = folder / "audio.m4a.tmp";
  TRY(write_file(tmp, audio, manifest->samples));
  std::error_code ec;
  // Both names are in one folder, so the rename replaces audio.m4a in one step and no half-written
  // file appears under that name.
  fs::rename(tmp, done, ec);
  if (ec) return fail(Error(ec.message()).context(fmt::format("renaming {} to {}", tmp.string(), done.string())));
  return std::optional<std::string>(TRY(read_all(done, m4a_bound(packets))));
}

}  // namespace tolvane::study
