/*
 * Keeps a recording folder's manifest on disk and repairs it after a crash. A manifest goes out
 * through to_json, a temporary file and a rename, and comes back through read, from_json and
 * from_value. The functions that write take FolderLock first and then call write_locked, because
 * the state they share is the folder on disk. amend changes what the file holds, while
 * write_own_manifest merges the file's details and mark into the recorder's copy.
 * close_interrupted lists leftover audio before it sets an end time.
 */
#include "core/recording/manifest.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <system_error>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "core/files.h"
#include "core/json.h"
#include "core/json_tree.h"
#include "core/recording/aac.h"
#include "core/recording/chunk_writer.h"
#include "core/recording/wav.h"
#include "core/records/checked.h"
#include "core/unicode.h"

namespace tolvane::json {

// The key strings are the format on disk: renaming a required one would make manifests already
// saved fail to read. The specializations must also stand before the first code that uses them.
template <>
struct Schema<recording::Chunk> {
  using R = recording::Chunk;
  static constexpr std::string_view name = "Chunk";
  static constexpr std::string_view expecting = "struct Chunk";
  static constexpr auto fields = std::tuple{field("index", &R::index), field("file", &R::file),
                                            field("start_ms", &R::start_ms), field("duration_ms", &R::duration_ms)};
};

template <>
struct Schema<recording::Details> {
  using R = recording::Details;
  static constexpr std::string_view name = "Details";
  static constexpr std::string_view expecting = "struct Details";
  static constexpr auto fields =
      std::tuple{optional_field("title", &R::title), optional_field("speaker", &R::speaker),
                 optional_field("from", &R::from), optional_field("app", &R::app)};
};

template <>
struct Schema<recording::Part> {
  using R = recording::Part;
  static constexpr std::string_view name = "Part";
  static constexpr std::string_view expecting = "struct Part";
  static constexpr auto fields =
      std::tuple{field("index", &R::index), field("file", &R::file), field("packets", &R::packets)};
};

template <>
struct Schema<recording::Parts> {
  using R = recording::Parts;
  static constexpr std::string_view name = "Parts";
  static constexpr std::string_view expecting = "struct Parts";
  static constexpr auto fields = std::tuple{field("priming_frames", &R::priming_frames), field("files", &R::files)};
};

template <>
struct Schema<recording::Uploaded> {
  using R = recording::Uploaded;
  static constexpr std::string_view name = "Uploaded";
  static constexpr std::string_view expecting = "struct Uploaded";
  static constexpr auto fields = std::tuple{field("owner", &R::owner), field("seq", &R::seq)};
};

}  // namespace tolvane::json

namespace tolvane::recording {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view MANIFEST = "recording.json";
constexpr std::string_view MANIFEST_TMP = "recording.json.tmp";

// Takes the errno value as an argument, so a caller must save it before another call, such as
// close, can overwrite it.
Error system_error(int err) { return Error(std::error_code(err, std::generic_category()).message()); }

// A member read by the value rules of its type (records, lists, optionals,
// unsigned widths, the source's names).
template <class T>
json::Field typed(std::string_view name, T& out, bool required = true) {
  // The lambda keeps a reference to out, so a Field must not outlive the variable it fills.
  // from_value holds both in one scope.
  return json::Field{name, required,
                     [&out](const json::Value& v) -> Result<void> { return json::read_into(out, v, json::Form::Text); }};
}

json::Field seconds(std::string_view name, std::int64_t& out) {
  return json::Field{name, true, [&out](const json::Value& v) -> Result<void> {
                       out = TRY(json::read_i64(v));
                       return {};
                     }};
}

json::Field optional_seconds(std::string_view name, std::optional<std::int64_t>& out) {
  return json::Field{name, false, [&out](const json::Value& v) -> Result<void> {
                       if (v.is_null()) {
                         out.reset();
                         return {};
                       }
                       out = TRY(json::read_i64(v));
                       return {};
                     }};
}

// Fields marked false may be missing and then keep the defaults of a fresh Manifest, such as 0
// samples and no AAC parts.
Result<Manifest> from_value(const json::Value& v) {
  Manifest m;
  const json::Field fields[] = {
      typed("id", m.id),
      typed("source", m.source),
      seconds("started_at", m.started_at),
      optional_seconds("ended_at", m.ended_at),
      typed("sample_rate", m.sample_rate),
      typed("chunks", m.chunks),
      typed("details", m.details, false),
      typed("samples", m.samples, false),
      typed("aac", m.aac, false),
      typed("recorded_on", m.recorded_on, false),
      typed("uploaded", m.uploaded, false),
  };
  TRY(json::read_struct(v, "struct Manifest", fields));
  return m;
}

// Drops the reason for a failed read: read turns the empty result into "no manifest",
// list_unlisted into an error of its own.
std::optional<std::string> read_file(const fs::path& path, std::uint64_t limit = files::DATA_FILE_CAP) {
  auto text = files::read_regular(path, limit);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// Writes and flushes the whole text, so that the rename that follows never
// exposes an empty manifest after a power loss.
Result<void> write_synced(const fs::path& path, std::string_view text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(system_error(errno).context(fmt::format("writing {}", path.string())));
  const char* p = text.data();
  std::size_t left = text.size();
  int err = 0;
  // write may take fewer bytes than asked, so the loop advances by what was taken: with 5,000
  // bytes left and 4,096 written, 904 remain. A call interrupted by a signal is repeated, not
  // reported.
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // err keeps the first failure. A failed write skips fsync, but close still runs so that the
  // descriptor is not leaked.
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) return fail(system_error(err).context(fmt::format("writing {}", path.string())));
  return {};
}

// "  Hope " becomes "Hope" and a field of spaces becomes none, so blank input and no input are
// stored alike.
std::optional<std::string> cleaned_field(const std::optional<std::string>& field) {
  if (!field) return std::nullopt;
  std::string_view trimmed = unicode::trim(*field);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The chunk and the part open at a death, listed as the writer would have
// listed them on closing.
Result<void> list_unlisted(const fs::path& folder, Manifest& m) {
  std::error_code ec;
  // The count of listed chunks is the index of the next one: with chunks 0 to 2 listed, the file
  // looked for is chunk-0003.wav. If it is not there, nothing is added and that is no error.
  const auto index = static_cast<std::uint32_t>(m.chunks.size());
  const std::string chunk = fmt::format("chunk-{:04}.wav", index);
  if (fs::is_regular_file(folder / chunk, ec)) {
    std::uint64_t samples = TRY(repair_wav(folder / chunk));
    if (samples > 0) {
      const std::uint64_t before = m.samples;
      // With 1,440,000 samples listed and 40,000 in this file, the chunk starts at 90,000 ms and
      // lasts 2,500 ms. Counting the start from the sample total, not from earlier rounded
      // durations, keeps rounding errors from adding up.
      m.chunks.push_back(Chunk{index, chunk, before * 1'000 / SAMPLE_RATE, samples * 1'000 / SAMPLE_RATE});
      m.samples = before + samples;
    }
  }
  if (m.aac) {
    const auto part_index = static_cast<std::uint32_t>(m.aac->files.size());
    const std::string part = fmt::format("part-{:04}.aac", part_index);
    const fs::path path = folder / part;
    if (fs::is_regular_file(path, ec)) {
      // A part holds at most PART_PACKETS frames of at most PACKET_BOUND.
      auto bytes = read_file(path, std::uint64_t{PART_PACKETS} * aac::PACKET_BOUND);
      if (!bytes) return fail("reading {}", path.string());
      auto whole = aac::whole_frames(
          std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
      // A death in the middle of a write can leave part of a frame at the end. It is cut off so
      // that the packet count listed below matches the file.
      if (whole.bytes < bytes->size()) {
        fs::resize_file(path, whole.bytes, ec);
        if (ec) return fail(Error(ec.message()).context(fmt::format("cutting {}", path.string())));
      }
      if (whole.packets > 0) {
        // Flushed before the part is listed, so the manifest written afterwards does not name
        // packets that a power loss could still take.
        TRY(sync_path(path, false));
        m.aac->files.push_back(Part{part_index, part, whole.packets});
      }
    }
  }
  return {};
}

}  // namespace

Details Details::cleaned() const {
  return Details{cleaned_field(title), cleaned_field(speaker), cleaned_field(from), cleaned_field(app)};
}

std::uint64_t Manifest::duration_ms() const {
  if (chunks.empty()) return 0;
  return chunks.back().start_ms + chunks.back().duration_ms;
}

// An open recording gets "ended_at" as null, while "aac", "recorded_on" and "uploaded" are left
// out when absent. from_value reads either form back as no value.
std::string Manifest::to_json() const {
  json::Ordered o = json::Ordered::object();
  o["id"] = id;
  o["source"] = json::to_tree(source);
  o["started_at"] = started_at;
  o["ended_at"] = ended_at ? json::Ordered(*ended_at) : json::Ordered(nullptr);
  o["sample_rate"] = sample_rate;
  o["chunks"] = json::to_tree(chunks);
  o["details"] = json::to_tree(details);
  o["samples"] = samples;
  if (aac) o["aac"] = json::to_tree(*aac);
  if (recorded_on) o["recorded_on"] = *recorded_on;
  if (uploaded) o["uploaded"] = json::to_tree(*uploaded);
  return json::dump(o, 2);
}

Result<Manifest> Manifest::from_json(std::string_view text) {
  json::Value v = TRY(json::parse(text));
  return from_value(v);
}

fs::path recordings_dir(const fs::path& data_folder) { return data_folder / "recordings"; }

// The check comes before the join, since an absolute path on the right would replace the
// recordings folder and ".." would climb out of it.
Result<fs::path> recording_dir(const fs::path& data_folder, std::string_view id) {
  std::string_view name = TRY(records::checked_file_name(id));
  return recordings_dir(data_folder) / name;
}

std::optional<Manifest> read(const fs::path& folder) {
  auto text = read_file(folder / MANIFEST);
  if (!text) return std::nullopt;
  auto manifest = Manifest::from_json(*text);
  if (!manifest) return std::nullopt;
  return std::move(*manifest);
}

std::vector<Manifest> list(const fs::path& data_folder) {
  std::vector<Manifest> out;
  std::error_code ec;
  fs::directory_iterator it(recordings_dir(data_folder), ec);
  if (ec) return out;
  // A listing error midway ends the loop, and what was gathered so far is returned. folder refers
  // into the iterator, so it must not be used after the increment.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& folder = it->path();
    auto manifest = read(folder);
    if (!manifest) continue;
    // The id names the folder that later code reads and rewrites: it must be
    // a plain name, and this folder's own.
    if (!records::checked_file_name(manifest->id) || folder.filename() != manifest->id) continue;
    out.push_back(std::move(*manifest));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Manifest& a, const Manifest& b) { return a.started_at > b.started_at; });
  return out;
}

namespace {

// Every writer of a recording's manifest (the chunk writer, the details, the
// library's mark, the close after a crash; in this process or another)
// holds the folder's lock from its read to its rename, so none of them
// writes over what another saved in between, and none takes the other's
// temporary file for its own.
class FolderLock {
 public:
  // Locks the folder and not "recording.json", because a write renames a new file over the
  // manifest and a lock on the old file would not guard the new one. flock belongs to the open
  // descriptor, so a second take on the same folder waits even within one process. Code that holds
  // the lock must therefore call write_locked, or it would wait for itself forever.
  static Result<FolderLock> take(const fs::path& folder) {
    FolderLock lock;
    lock.fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock.fd_ < 0) return fail(system_error(errno).context(fmt::format("opening {}", folder.string())));
    while (::flock(lock.fd_, LOCK_EX) != 0) {
      if (errno != EINTR) return fail(system_error(errno).context(fmt::format("locking {}", folder.string())));
    }
    return lock;
  }
  // Leaves -1 behind, so the destructor of the moved-from lock does not close the descriptor and
  // drop the lock early.
  FolderLock(FolderLock&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  FolderLock& operator=(FolderLock&&) = delete;
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the lock
  }

 private:
  FolderLock() = default;
  int fd_ = -1;
};

// The caller must hold the folder's lock. The temporary file lies in the same folder, so the
// rename stays within one file system and replaces the manifest in one step. If writing fails, the
// old manifest is untouched.
Result<void> write_locked(const fs::path& folder, const Manifest& manifest) {
  const fs::path tmp = folder / MANIFEST_TMP;
  const fs::path final_path = folder / MANIFEST;
  if (auto written = write_synced(tmp, manifest.to_json()); !written) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    return written;
  }
  std::error_code ec;
  fs::rename(tmp, final_path, ec);
  if (ec) {
    return fail(Error(ec.message()).context(fmt::format("renaming {} to {}", tmp.string(), final_path.string())));
  }
  // The new manifest is already in place here, so an error means that it may not outlast a power
  // loss, not that the old one remains.
  return sync_path(folder, true);
}

// Reads the manifest, lets `change` amend it and writes it, all under the
// folder's lock; `missing` is the error when there is no readable manifest.
// `change` returns whether anything is to be written.
template <class F>
Result<Manifest> amend(const fs::path& folder, Error missing, F&& change) {
  auto lock = TRY(FolderLock::take(folder));
  auto manifest = read(folder);
  if (!manifest) return fail(std::move(missing));
  // An error from change returns before the write, so the file stays as it was. On false the
  // manifest is returned without being written.
  if (TRY(change(*manifest))) TRY(write_locked(folder, *manifest));
  return std::move(*manifest);
}

}  // namespace

// Merges nothing: the given manifest also replaces the details and the library's mark in the file,
// unlike write_own_manifest.
Result<void> write_recording_manifest(const fs::path& folder, const Manifest& manifest) {
  auto lock = TRY(FolderLock::take(folder));
  return write_locked(folder, manifest);
}

Result<void> write_own_manifest(const fs::path& folder, Manifest& own, const std::optional<std::string>& app) {
  auto lock = TRY(FolderLock::take(folder));
  // Without a readable manifest of the same id, own keeps the details and mark it has. own itself
  // is changed, so the caller's copy takes over what others saved.
  if (auto now = read(folder); now && now->id == own.id) {
    own.details = std::move(now->details);
    own.uploaded = std::move(now->uploaded);
  }
  // Set after the file's details are taken, or they would put the old app back.
  if (app) own.details.app = *app;
  return write_locked(folder, own);
}

Result<Manifest> save_details(const fs::path& data_folder, std::string_view id, const Details& details) {
  auto folder = recording_dir(data_folder, id);
  if (!folder) return fail(std::move(folder).error().context(fmt::format("no recording {}", id)));
  // Tested before amend, so a missing folder is reported as no recording and not as a failed open
  // from the lock.
  if (!fs::is_directory(*folder)) return fail("no recording {}", id);
  return amend(*folder, Error(fmt::format("no recording {}", quote_cut(id))), [&](Manifest& m) -> Result<bool> {
    m.details = details.cleaned();
    return true;
  });
}

Result<void> mark_uploaded(const fs::path& folder, std::string_view owner, std::uint64_t seq) {
  if (!fs::is_directory(folder)) return fail("no recording in {}", folder.string());
  TRY(amend(folder, Error(fmt::format("no recording in {}", quote_cut(folder.string()))),
            [&](Manifest& m) -> Result<bool> {
              m.uploaded = Uploaded{std::string(owner), seq};
              return true;
            }));
  return {};
}

// A recording in progress and one whose process died look the same here, as neither has an end.
// The caller must know that nothing still writes to the folder, or the open chunk would be listed
// too early.
Result<Manifest> close_interrupted(const fs::path& folder) {
  if (!fs::is_directory(folder)) return fail("no recording in {}", folder.string());
  return amend(folder, Error(fmt::format("no recording in {}", quote_cut(folder.string()))),
               [&](Manifest& m) -> Result<bool> {
                 if (m.ended_at) return false;
                 // Must come before the end is computed, because it adds the leftover chunk's
                 // samples to m.samples. If it fails, the manifest is not written and a later call
                 // can try again.
                 TRY(list_unlisted(folder, m));
                 // The fixed rate, whatever the manifest claims; a crafted start
                 // near the end of time stops at the largest second instead of
                 // wrapping.
                 std::int64_t ended = 0;
                 // Fractions of a second are dropped: 1,480,000 samples are 92.5 s and add 92 to
                 // started_at.
                 if (__builtin_add_overflow(m.started_at, static_cast<std::int64_t>(m.samples / SAMPLE_RATE),
                                            &ended))
                   ended = std::numeric_limits<std::int64_t>::max();
                 m.ended_at = ended;
                 return true;
               });
}

}  // namespace tolvane::recording
