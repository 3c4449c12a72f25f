/*
 * Writes samples to WAV files, reads them back and mends files that were never closed. A
 * `WavWriter` begins with a header without sizes, counts the samples it appends, and goes back to
 * fill in the header from that count when it ends. `finish` gives up the file, so neither `write`
 * nor a second `finish` may follow it. `read_wav` and `repair_wav` go by the file's length
 * instead, so neither needs the sizes to have been filled in.
 */
#include "core/recording/wav.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "core/files.h"
#include "core/recording/manifest.h"

namespace tolvane::recording {

namespace fs = std::filesystem;

namespace {

Error errno_error(int err) { return Error(std::error_code(err, std::generic_category()).message()); }

// Lowest byte first, as WAV wants, whatever the machine's own order: 32,036 becomes 24 7D 00 00 in
// hex.
void put32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

constexpr std::size_t BUFFER = 65'536;

}  // namespace

std::array<std::uint8_t, WAV_HEADER> wav_header(std::uint64_t samples) {
  std::array<std::uint8_t, WAV_HEADER> h{};
  // Two bytes a sample: 16,000 samples make 32,000 data bytes. The size at offset 4 leaves out the
  // first 8 bytes of the file, so it is 36 more, 32,036. Both must fit in 32 bits.
  const auto data = static_cast<std::uint32_t>(samples * 2);
  std::memcpy(h.data(), "RIFF", 4);
  put32(h.data() + 4, data + 36);
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  put32(h.data() + 16, 16);
  put16(h.data() + 20, 1);
  put16(h.data() + 22, 1);
  put32(h.data() + 24, SAMPLE_RATE);
  put32(h.data() + 28, SAMPLE_RATE * 2);
  put16(h.data() + 32, 2);
  put16(h.data() + 34, 16);
  std::memcpy(h.data() + 36, "data", 4);
  put32(h.data() + 40, data);
  return h;
}

Result<WavWriter> WavWriter::create(const fs::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "wbe");
  if (!f) return fail(errno_error(errno).context(fmt::format("creating {}", path.string())));
  // Must come before any other use of the stream. The buffer holds 32,768 samples, about two
  // seconds, which a sudden death can lose.
  std::setvbuf(f, nullptr, _IOFBF, BUFFER);
  // From here `w` owns `f`, so a failed header write below still closes it through the destructor.
  WavWriter w(f, path);
  auto header = wav_header(0);
  put32(header.data() + 4, 0);  // both sizes 0 until the chunk closes
  if (std::fwrite(header.data(), 1, header.size(), f) != header.size())
    return fail(errno_error(errno).context(fmt::format("creating {}", path.string())));
  return w;
}

// The source is left without a file, so its destructor neither patches nor closes the one that
// moved.
WavWriter::WavWriter(WavWriter&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)), path_(std::move(other.path_)), samples_(other.samples_) {}

WavWriter& WavWriter::operator=(WavWriter&& other) noexcept {
  // Without this test, assigning a writer to itself would close its file and keep the dead handle.
  if (this != &other) {
    if (file_) std::fclose(file_);
    file_ = std::exchange(other.file_, nullptr);
    path_ = std::move(other.path_);
    samples_ = other.samples_;
  }
  return *this;
}

// Dropped without `finish` (the owner's error path): the sizes are patched
// so the file plays, but nothing is forced to the disk.
WavWriter::~WavWriter() {
  if (!file_) return;
  auto header = wav_header(samples_);
  if (std::fseek(file_, 0, SEEK_SET) == 0) std::fwrite(header.data(), 1, header.size(), file_);
  std::fclose(file_);
}

Result<void> WavWriter::write(std::span<const std::int16_t> samples) {
  if (samples.empty()) return {};
  static_assert(std::endian::native == std::endian::little, "WAV samples are written as they lie in memory");
  if (std::fwrite(samples.data(), sizeof(std::int16_t), samples.size(), file_) != samples.size())
    return fail(errno_error(errno).context(fmt::format("writing {}", path_.string())));
  // Counted only after a full write. The samples may still sit in the buffer, so a disk error can
  // first show in a later `write` or in `finish`.
  samples_ += samples.size();
  return {};
}

Result<void> WavWriter::finish() {
  // Cleared first, so the destructor leaves the file alone however this ends.
  std::FILE* f = std::exchange(file_, nullptr);
  auto header = wav_header(samples_);
  int err = 0;
  // The samples go out before the header is rewritten, and the second flush is needed because
  // `fsync` covers only what has left the stream's buffer. The first step that fails skips the
  // rest.
  if (std::fflush(f) != 0 || std::fseek(f, 0, SEEK_SET) != 0 ||
      std::fwrite(header.data(), 1, header.size(), f) != header.size() || std::fflush(f) != 0 ||
      ::fsync(fileno(f)) != 0)
    err = errno != 0 ? errno : EIO;
  // The file is closed even after a failure, and the earlier error is the one reported.
  if (std::fclose(f) != 0 && err == 0) err = errno;
  if (err != 0) return fail(errno_error(err).context(fmt::format("closing {}", path_.string())));
  return {};
}

Result<std::vector<std::int16_t>> read_wav(const fs::path& path, std::uint64_t max_samples) {
  std::FILE* f = std::fopen(path.c_str(), "rbe");
  if (!f) return fail(errno_error(errno).context(fmt::format("reading {}", path.string())));
  std::uint8_t header[WAV_HEADER];
  auto u16 = [&](std::size_t at) { return static_cast<std::uint32_t>(header[at] | header[at + 1] << 8); };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  bool ok = std::fread(header, 1, WAV_HEADER, f) == WAV_HEADER && std::memcmp(header, "RIFF", 4) == 0 &&
            std::memcmp(header + 8, "WAVEfmt ", 8) == 0 && std::memcmp(header + 36, "data", 4) == 0;
  if (!ok) {
    std::fclose(f);
    return fail("reading {}: not a WAV chunk", path.string());
  }
  // The one format the recorder writes.
  if (u32(16) != 16 || u16(20) != 1 || u16(22) != 1 || u32(24) != SAMPLE_RATE || u16(34) != 16) {
    std::fclose(f);
    return fail("reading {}: not 16-bit mono PCM at 16 kHz", path.string());
  }
  struct stat st {};
  // If the size can't be had it counts as 0 and passes the check below; the loop still holds the
  // limit, as it does for a file that grows while being read.
  const std::uint64_t size = ::fstat(fileno(f), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  max_samples = std::min<std::uint64_t>(max_samples, UINT32_MAX / 2);  // what a WAV header can count
  const std::uint64_t limit = max_samples * 2 + WAV_HEADER;
  if (size > limit) {
    std::fclose(f);
    return fail(files::too_large(path, limit).context(fmt::format("reading {}", path.string())));
  }
  std::vector<std::int16_t> out;
  // The `min` keeps the unsigned subtraction from wrapping when the size is below 44.
  out.reserve((size - std::min<std::uint64_t>(size, WAV_HEADER)) / 2);  // checked above
  std::int16_t buf[8192];
  std::size_t n;
  // `fread` counts whole samples, so an odd last byte is left out.
  while ((n = std::fread(buf, sizeof buf[0], std::size(buf), f)) > 0) {
    if (n > max_samples - out.size()) {
      std::fclose(f);
      return fail(files::too_large(path, limit).context(fmt::format("reading {}", path.string())));
    }
    out.insert(out.end(), buf, buf + n);
  }
  // `fread` gives 0 at the end and on an error alike; only the stream can tell which, and only
  // before it is closed.
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return fail("reading {}: read error", path.string());
  return out;
}

Result<std::uint64_t> repair_wav(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return fail(errno_error(errno).context(fmt::format("repairing {}", path.string())));
  struct stat st {};
  std::uint64_t samples = 0;
  int err = 0;
  if (::fstat(fd, &st) != 0) {
    err = errno;
  } else if (static_cast<std::uint64_t>(st.st_size) >= WAV_HEADER) {
    // A file of 1,047 bytes holds 501 whole samples and is cut to 1,046. A file shorter than the
    // header is left as it is.
    samples = (static_cast<std::uint64_t>(st.st_size) - WAV_HEADER) / 2;
    auto header = wav_header(samples);
    if (::ftruncate(fd, static_cast<off_t>(WAV_HEADER + samples * 2)) != 0 ||
        ::pwrite(fd, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size()) || ::fsync(fd) != 0)
      err = errno != 0 ? errno : EIO;
  }
  ::close(fd);
  if (err != 0) return fail(errno_error(err).context(fmt::format("repairing {}", path.string())));
  return samples;
}

Result<void> sync_path(const fs::path& path, bool directory) {
  // Read access is enough for `fsync`. Syncing a folder is what makes the names of newly created
  // or renamed files in it last.
  int fd = ::open(path.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return fail(errno_error(errno).context(fmt::format("syncing {}", path.string())));
  int err = ::fsync(fd) != 0 ? errno : 0;
  ::close(fd);
  if (err != 0) return fail(errno_error(err).context(fmt::format("syncing {}", path.string())));
  return {};
}

}  // namespace tolvane::recording
