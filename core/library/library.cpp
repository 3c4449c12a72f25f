#include "core/library/library.h"

#include "core/files.h"
#include "core/library/chapter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "core/files.h"
#include "core/scripture/bundled.h"
#include "core/scripture/chapter_decode.h"
#include "core/scripture/format.h"
#include "core/library/online_part.h"
#include "core/online/apibible.h"
#include "core/search/index.h"
#include "core/search/kept.h"
#include "core/thread_name.h"

namespace tolvane::library {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t HEADER_READ = 65'536;
constexpr std::size_t MAX_ID_LEN = 64;

using Cell = std::variant<SharedTranslation, std::string>;

Error os_error(int err) { return Error(std::error_code(err, std::generic_category()).message()); }

// Writes the bytes to a temporary beside `path`, flushed, and gives it the
// name only when no file has it yet (a hard link, or a rename that
// replaces nothing where the file system has no links): two imports that
// chose the same id at the same time, in two processes, cannot replace
// each other's file. False when the name was taken first.
Result<bool> publish_new(const fs::path& path, std::span<const std::uint8_t> bytes) {
  static std::atomic<unsigned> counter{0};
  const fs::path folder = path.parent_path();
  fs::path partial;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    // replace_file's form of a temporary, so a start finds one left by a
    // writer that died.
    partial = folder / fmt::format(".{}.{}-{}.tmp", path.filename().string(), ::getpid(), counter++);
    fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt == 8)) return fail(os_error(errno));
  }
  int err = 0;
  for (std::size_t done = 0; err == 0 && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno != EINTR) err = errno;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::link(partial.c_str(), path.c_str()) != 0) {
    err = errno;
    if (err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK) {
      err = ::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    }
  }
  ::unlink(partial.c_str());  // gone already after a rename
  if (err == EEXIST) return false;
  if (err != 0) return fail(os_error(err));
  // The new name reaches the device with its folder.
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return true;
}

// Up to `limit` bytes from the start of a translation file; nothing when it
// cannot be opened or read, is no regular file (a pipe would hang the
// listing) or is larger than a translation file can be.
std::optional<std::vector<std::uint8_t>> read_start(const fs::path& path, std::size_t limit) {
  auto file = files::open_regular(path, format::MAX_FILE);
  if (!file) return std::nullopt;
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::min<std::uint64_t>(limit, file->size())));
  auto n = file->read_up_to(buf.data(), buf.size());
  if (!n) return std::nullopt;
  buf.resize(*n);
  return buf;
}

// The whole translation file, refused by its size before it is read.
Result<std::vector<std::uint8_t>> read_whole(const fs::path& path) {
  auto reading = [&](const Error& e) { return fail("reading {}: {}", path.string(), e.full()); };
  auto file = files::open_regular(path, format::MAX_FILE);
  if (!file) return reading(file.error());
  // One byte more shows a file that grew since it was opened.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(file->size()) + 1);
  auto n = file->read_up_to(out.data(), out.size());
  if (!n) return reading(n.error());
  if (*n == out.size()) return reading(files::too_large(path, format::MAX_FILE));
  out.resize(*n);
  return out;
}

// Decodes the entry's file with `decode` (format's whole or partial
// decode); the error text on failure.
template <class Decode>
Cell decode_entry(const Entry& entry, Decode decode, const fs::path& search_dir = {}) {
  std::vector<std::uint8_t> owned;
  std::span<const std::uint8_t> bytes;
  if (const auto* b = std::get_if<EntrySource::Bundled>(&entry.source.value)) {
    bytes = b->bytes;
  } else if (const auto* file = std::get_if<EntrySource::File>(&entry.source.value)) {
    auto read = read_whole(file->path);
    if (!read) return read.error().full();
    owned = std::move(*read);
    bytes = owned;
  } else {
    return std::string("online translations are fetched per chapter");
  }
  Result<model::Translation> decoded = decode(bytes);
  if (!decoded) return decoded.error().full();
  decoded->meta.origin = entry.meta.origin;
  auto shared = std::make_shared<const model::Translation>(std::move(*decoded));
  if (!search_dir.empty()) search::keep_index(*shared, search_dir, search::content_hash(bytes));
  return SharedTranslation(std::move(shared));
}

// Where the search indexes of the data folder's translations are kept.
fs::path search_dir(const fs::path& data_dir) { return data_dir.empty() ? fs::path() : data_dir / "cache"; }

// The entry decoded whole, once; its search index is kept in `data_dir`.
const Cell& fill(const Entry& entry, const fs::path& data_dir) {
  return entry.translation.get_or_init([&] {
    return decode_entry(
        entry, [](std::span<const std::uint8_t> bytes) { return format::decode(bytes); }, search_dir(data_dir));
  });
}

bool is_id_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

}  // namespace

ChangeCallback no_change() { return std::make_shared<const std::function<void()>>([] {}); }

Library Library::open(std::filesystem::path data_dir, ChangeCallback on_change) {
  auto store = secrets::open(data_dir);
  return open(std::move(data_dir), std::move(on_change), std::move(store));
}

Library Library::open(std::filesystem::path data_dir, ChangeCallback on_change,
                      std::shared_ptr<secrets::SecretStore> secrets) {
  Library lib;
  lib.data_dir_ = std::move(data_dir);
  lib.on_change_ = on_change ? std::move(on_change) : no_change();
  lib.secrets_ = std::move(secrets);

  for (const bundled::BundledTranslation& t : bundled::TRANSLATIONS) {
    auto header = format::read_header(t.bytes());
    if (!header) continue;
    auto entry = std::make_shared<Entry>();
    entry->meta = std::move(header->meta);
    entry->source.value = EntrySource::Bundled{t.bytes()};
    lib.entries_.push_back(std::move(entry));
  }

  std::vector<fs::path> files;
  std::error_code ec;
  fs::directory_iterator it(lib.data_dir_ / "translations", ec);
  if (!ec) {
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      const fs::path& p = it->path();
      if (p.extension() == ".bbl") files.push_back(p);
    }
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& path : files) {
    auto start = read_start(path, HEADER_READ);
    if (!start) continue;
    auto header = format::read_header(*start);
    if (!header || lib.contains(header->meta.id)) continue;
    auto entry = std::make_shared<Entry>();
    entry->meta = std::move(header->meta);
    entry->source.value = EntrySource::File{path};
    lib.entries_.push_back(std::move(entry));
  }

  lib.online_ = online_part::make_state(lib.data_dir_, lib.secrets_, lib.on_change_);
  for (SharedEntry& entry : online_part::entries(*lib.online_)) {
    lib.entries_.push_back(std::move(entry));
  }
  return lib;
}

SharedEntry Library::get(std::string_view id) const {
  for (const SharedEntry& e : entries_) {
    if (e->meta.id == id) return e;
  }
  return nullptr;
}

Result<SharedTranslation> Library::load(std::string_view id) const {
  SharedEntry entry = get(id);
  if (!entry) return fail("no translation {}", id);
  const Cell& cell = fill(*entry, data_dir_);
  if (const auto* t = std::get_if<SharedTranslation>(&cell)) return *t;
  return fail(std::get<std::string>(cell));
}

Result<SharedTranslation> load_chapter(const Library& library, std::string_view id, books::ChapterIdx chapter) {
  SharedEntry entry = library.get(id);
  if (!entry) return fail("no translation {}", id);
  if (entry->translation.is_set()) return library.load(id);
  const Cell cell = decode_entry(
      *entry, [chapter](std::span<const std::uint8_t> bytes) { return format::decode_chapter(bytes, chapter); });
  if (const auto* t = std::get_if<SharedTranslation>(&cell)) return *t;
  return fail(std::get<std::string>(cell));
}

std::optional<Result<SharedTranslation>> load_bundled_chapter(std::string_view id, books::ChapterIdx chapter) {
  const auto it = std::ranges::find(bundled::TRANSLATIONS, id, &bundled::BundledTranslation::id);
  if (it == bundled::TRANSLATIONS.end()) return std::nullopt;
  Result<model::Translation> decoded = format::decode_chapter(it->bytes(), chapter);
  if (!decoded) return fail(decoded.error().full());
  return SharedTranslation(std::make_shared<const model::Translation>(std::move(*decoded)));
}

std::optional<Result<KeptSearch>> search_kept(const Library& library, std::string_view id, std::string_view query,
                                              const search::Scope& scope, bool whole_words, std::size_t shown) {
  SharedEntry entry = library.get(id);
  const fs::path dir = search_dir(library.data_dir());
  if (!entry || entry->translation.is_set() || dir.empty()) return std::nullopt;
  // Any failure leaves the whole decode to report it.
  std::vector<std::uint8_t> owned;
  std::span<const std::uint8_t> bytes;
  if (const auto* b = std::get_if<EntrySource::Bundled>(&entry->source.value)) {
    bytes = b->bytes;
  } else if (const auto* file = std::get_if<EntrySource::File>(&entry->source.value)) {
    auto read = read_whole(file->path);
    if (!read) return std::nullopt;
    owned = std::move(*read);
    bytes = owned;
  } else {
    return std::nullopt;
  }
  Result<model::Translation> rows = format::decode_chapters(bytes, {});
  Result<std::uint32_t> body = format::body_size(bytes);
  if (!rows || !body) return std::nullopt;
  const auto started = std::chrono::steady_clock::now();
  // The body bounds the text and the marks (12 bytes each) that an index
  // is made of.
  std::optional<search::SearchIndex> index =
      search::SearchIndex::kept({dir, search::content_hash(bytes)}, entry->meta.id, rows->verse_count(),
                                search::max_kept_size(rows->verse_count(), *body, *body / 12));
  if (!index) return std::nullopt;
  KeptSearch out;
  out.index_time = std::chrono::steady_clock::now() - started;
  out.results = search::run(*index, *rows, query, scope, whole_words);

  std::vector<books::ChapterIdx> chapters;
  for (std::size_t i = 0; i < std::min(shown, out.results.verses.size()); ++i) {
    if (auto v = rows->verse_view(out.results.verses[i])) chapters.push_back(v->chapter);
  }
  Result<model::Translation> decoded = format::decode_chapters(bytes, chapters, std::move(rows->verses));
  if (!decoded) return fail(decoded.error().full());
  decoded->meta.origin = entry->meta.origin;
  out.translation = std::make_shared<const model::Translation>(std::move(*decoded));
  return out;
}

std::string Library::install_base_id(std::string_view id) {
  std::string out(id);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  bool fit = !out.empty() && out.size() <= MAX_ID_LEN && out.front() != '-' &&
             std::all_of(out.begin(), out.end(), is_id_char);
  return fit ? out : std::string("imported");
}

Result<EncodedInstall> Library::encode_for_install(model::Translation& translation) {
  EncodedInstall out;
  out.id = install_base_id(translation.meta.id);
  translation.meta.id = out.id;
  out.bytes = TRY(format::encode(translation, 9));
  return out;
}

Result<std::string> Library::install(import::Imported imported) { return install(std::move(imported), {}); }

Result<std::string> Library::install(import::Imported imported, const EncodedInstall& encoded) {
  model::Translation translation = std::move(imported.translation);
  const fs::path dir = data_dir_ / "translations";
  // The id names a file: only [a-z0-9-], and never the name of a file
  // already there (one skipped at opening, or one with another header id).
  const std::string base = install_base_id(translation.meta.id);
  auto taken = [&](const std::string& id) {
    std::error_code ec;
    return contains(id) || fs::exists(dir / (id + ".bbl"), ec);
  };
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(Error(ec.message()).context(fmt::format("creating {}", dir.string())));

  // The first free id, reserved by the file's own appearance under its
  // name: another import (another process) that takes it first sends this
  // one on to the next.
  std::string id = base;
  std::vector<std::uint8_t> fresh;
  fs::path final_path;
  for (unsigned n = 2;; id = fmt::format("{}-{}", base, n++)) {
    if (taken(id)) continue;
    translation.meta.id = id;
    fresh.clear();
    if (encoded.id != id || encoded.bytes.empty()) fresh = TRY(format::encode(translation, 9));
    const std::vector<std::uint8_t>& bytes = fresh.empty() ? encoded.bytes : fresh;
    final_path = dir / (id + ".bbl");
    auto published = publish_new(final_path, bytes);
    if (!published)
      return std::unexpected(std::move(published).error().context(fmt::format("writing {}", final_path.string())));
    if (*published) break;
  }
  const std::vector<std::uint8_t>& bytes = fresh.empty() ? encoded.bytes : fresh;

  auto entry = std::make_shared<Entry>();
  entry->meta = translation.meta;
  entry->source.value = EntrySource::File{final_path};
  auto shared = std::make_shared<const model::Translation>(std::move(translation));
  if (const fs::path keep = search_dir(data_dir_); !keep.empty()) {
    search::keep_index(*shared, keep, search::content_hash(bytes));
  }
  entry->translation.set(SharedTranslation(std::move(shared)));
  entries_.push_back(std::move(entry));
  return id;
}

Result<void> Library::remove(std::string_view id) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const SharedEntry& e) { return e->meta.id == id; });
  if (it == entries_.end()) return fail("no translation {}", id);
  const Entry& entry = **it;
  if (entry.source.is_bundled()) return fail("bundled translations cannot be removed");
  if (const auto* file = std::get_if<EntrySource::File>(&entry.source.value)) {
    std::error_code ec;
    bool removed = fs::remove(file->path, ec);
    // A file that is already gone is a failure too: the entry stays listed.
    if (!ec && !removed) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    if (ec) return std::unexpected(Error(ec.message()).context(fmt::format("removing {}", file->path.string())));
    // Its kept search index would only wait for a translation of the same id.
    if (const fs::path keep = search_dir(data_dir_); !keep.empty()) search::forget_kept(keep, entry.meta.id);
  } else {
    TRY(online_part::remove(*online_, id));
  }
  entries_.erase(it);
  return {};
}

std::vector<online::OnlineConfig> Library::online_configs() const { return online_part::configs(*online_); }

std::vector<std::string> Library::online_left_out() const { return online_part::left_out(*online_); }

Result<std::string> Library::add_online(online::OnlineConfig config) {
  SharedEntry entry = TRY(online_part::add(*online_, entries_, std::move(config)));
  std::string id = entry->meta.id;
  entries_.push_back(std::move(entry));
  return id;
}

std::shared_ptr<online::DiskCache> Library::online_cache() const { return online_part::cache(*online_); }

void Library::set_tolvane_account(std::optional<online::apibible::Account> account) {
  online_part::set_account(*online_, entries_, std::move(account));
}

void Library::warm(std::span<const std::string> ids) {
  std::vector<SharedEntry> picked;
  for (const std::string& id : ids) {
    SharedEntry entry = get(id);
    if (entry && !entry->source.is_online()) picked.push_back(std::move(entry));
  }
  if (picked.empty()) return;
  try {
    warmers_.emplace_back([picked = std::move(picked), on_change = on_change_, data_dir = data_dir_] {
      name_thread("warm-translations");
      for (const SharedEntry& entry : picked) fill(*entry, data_dir);
      (*on_change)();
    });
  } catch (const std::system_error&) {
    // No thread: the translations are decoded on first use instead.
  }
}

ChapterState Library::chapter(std::string_view id, books::ChapterIdx chapter) const {
  SharedEntry entry = get(id);
  if (!entry) return {ChapterState::Failed{fmt::format("translation {} is not installed", id)}};
  if (const auto* online = std::get_if<EntrySource::Online>(&entry->source.value)) {
    // Reading one online translation readies the same chapter in the
    // others; reading a translation held here asks no service for anything
    // (each such fetch counts against a quota).
    for (const SharedEntry& other : entries_) {
      if (other == entry) continue;
      if (const auto* also = std::get_if<EntrySource::Online>(&other->source.value))
        online_part::prefetch(*also->translation, chapter);
    }
    return online_part::chapter(*online->translation, chapter);
  }
  const Cell& cell = fill(*entry, data_dir_);
  if (const auto* message = std::get_if<std::string>(&cell)) return {ChapterState::Failed{*message}};
  const SharedTranslation& t = std::get<SharedTranslation>(cell);
  if (t->verses_in(chapter).empty()) return {ChapterState::Missing{}};
  return {ChapterState::Ready{t}};
}

}  // namespace tolvane::library
