#include "core/import/driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "core/files.h"
#include "core/scripture/builder.h"
#include "core/scripture/format.h"
#include "core/import/osis.h"
#include "core/import/peek.h"
#include "core/import/sword.h"
#include "core/import/sword_conf.h"
#include "core/import/zefania.h"
#include "core/import/zip_library.h"
#include "core/unicode.h"
#include "core/usfm/usfm.h"

namespace tolvane::import {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t SNIFF = 4096;
constexpr std::size_t RESERVE_LIMIT = std::size_t{16} << 20;
constexpr std::uint64_t ZIP_PIECE = std::uint64_t{4} << 20;
constexpr std::string_view LICENSE = "Imported by you for personal use; not distributed with tolvane";
constexpr std::string_view UNRECOGNIZED = "unrecognized format: expected USFM, OSIS XML, Zefania XML or a SWORD module";

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool iends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && iequals(s.substr(s.size() - suffix.size()), suffix);
}

bool is_conf_key(std::string_view key) { return key.starts_with("mods.d/") && key.ends_with(".conf"); }

std::string_view as_text(const Bytes& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// The first bytes of an entry, ASCII-lower-cased, for sniffing.
std::string head_lower(const Bytes& b) { return ascii_lower(as_text(b).substr(0, SNIFF)); }

bool names_xml(std::string_view lowered) {
  return lowered.find("<osis") != std::string_view::npos || lowered.find("<xmlbible") != std::string_view::npos;
}

std::string key_of(std::string_view raw) {
  std::string key = lossy_utf8(raw);
  std::replace(key.begin(), key.end(), '\\', '/');
  return key;
}

std::unexpected<Error> system_error(int code, std::string context) {
  return fail(Error(std::generic_category().message(code)).context(std::move(context)));
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

enum class ReadEnd { Done, TooLarge };

// Reads the whole file but never more than `limit` bytes; the caller
// decides what a file over the limit means.
Result<ReadEnd> read_fd(int fd, std::uint64_t limit, Bytes& out, const fs::path& path) {
  struct stat st{};
  std::size_t hint = 0;
  bool regular = false;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0) {
    regular = true;
    hint = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), limit));
  }
  out.clear();
  // A regular file's size, held to the limit, is the one allocation; growth
  // by doubling would hold half as much again while it copies.
  out.resize((regular ? hint : std::min(hint, RESERVE_LIMIT)) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == out.size()) {
      if (used > limit) break;
      out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit + 1, std::uint64_t{out.size()} * 2)));
    }
    ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return system_error(errno, fmt::format("reading {}", path.string()));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  if (used > limit) return ReadEnd::TooLarge;
  out.resize(used);
  return ReadEnd::Done;
}

// Non-blocking so that a named pipe cannot hold the import at open; regular
// files read as usual.
Result<Fd> open_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return system_error(errno, fmt::format("opening {}", path.string()));
  return Result<Fd>(std::in_place, fd);
}

// Set by the reader of the import's progress when the user cancels; the
// readers look at it between files and the builder between books.
bool stop_asked(const std::atomic<bool>* cancelled) {
  return cancelled != nullptr && cancelled->load(std::memory_order_relaxed);
}

constexpr std::string_view CANCELLED = "import cancelled";

// Thrown from the builder's book callback to leave a reader at once; caught
// in import_with_progress, never outside this file.
struct Cancelled {};

// Walks a folder and reads its regular files, and the files that symbolic
// links in it lead to (as the file the link names, counted at the size read);
// a link to a folder is not followed, since it may lead into a cycle.
Result<void> walk_folder(const fs::path& root, std::map<std::string, Bytes>& files,
                         const std::atomic<bool>* cancelled) {
  std::uint64_t total = 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  if (ec) return fail(Error(ec.message()).context(fmt::format("reading {}", root.string())));
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) return fail(Error(ec.message()).context(fmt::format("reading {}", root.string())));
    const fs::directory_entry& entry = *it;
    fs::file_status st = entry.symlink_status(ec);
    if (ec) return fail(Error(ec.message()).context(fmt::format("reading {}", entry.path().string())));
    if (fs::is_symlink(st)) {
      // A link that leads nowhere is passed over as anything else that is no file.
      st = entry.status(ec);
      if (ec) {
        ec.clear();
        continue;
      }
    }
    if (!fs::is_regular_file(st)) continue;
    if (stop_asked(cancelled)) return fail(std::string(CANCELLED));
    std::uint64_t size = entry.file_size(ec);
    if (ec) return fail(Error(ec.message()).context(fmt::format("reading {}", entry.path().string())));
    if (size > INPUT_CAP - total) return fail("folder is larger than 512 MB");
    Fd fd = TRY(open_file(entry.path()));
    Bytes bytes;
    // The file may have grown since it was listed: the cap holds for what is read.
    if (TRY(read_fd(fd.get(), INPUT_CAP - total, bytes, entry.path())) == ReadEnd::TooLarge)
      return fail("folder is larger than 512 MB");
    total += bytes.size();
    files.insert_or_assign(key_of(entry.path().lexically_relative(root).generic_string()), std::move(bytes));
  }
  if (ec) return fail(Error(ec.message()).context(fmt::format("reading {}", root.string())));
  return {};
}

std::unexpected<Error> zip_failure(std::string cause) {
  return fail(Error(std::move(cause)).context("reading zip archive"));
}

// Members are read in archive order. Declared sizes are checked against the
// cap before reading, and a member may not inflate past its declared size,
// so a lying header cannot take more than the cap.
Result<void> read_members(zip_t* raw, std::map<std::string, Bytes>& files, const std::atomic<bool>* cancelled) {
  std::unique_ptr<zip_t, decltype(&zip_discard)> archive(raw, zip_discard);
  zip_int64_t count = zip_get_num_entries(raw, 0);
  std::uint64_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(raw, static_cast<zip_uint64_t>(i), 0, &st) != 0) return zip_failure(zip_strerror(raw));
    if ((st.valid & ZIP_STAT_NAME) == 0 || (st.valid & ZIP_STAT_SIZE) == 0) return zip_failure("member without a name or size");
    std::string_view name(st.name);
    if (name.ends_with('/')) continue;
    if (stop_asked(cancelled)) return fail(std::string(CANCELLED));
    if (st.size > INPUT_CAP - total) return fail("archive is larger than 512 MB uncompressed");
    total += st.size;

    zip_file_t* zf = zip_fopen_index(raw, static_cast<zip_uint64_t>(i), 0);
    if (zf == nullptr) return zip_failure(zip_strerror(raw));
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> member(zf, zip_fclose);
    // The declared size (within the cap) is reserved once, and the member
    // read into it piece by piece: pages are touched only as bytes arrive,
    // so a header that claims more than the member holds costs nothing.
    Bytes bytes;
    bytes.reserve(static_cast<std::size_t>(st.size) + 1);
    std::size_t used = 0;
    for (;;) {
      if (used == bytes.size()) {
        if (used > st.size) break;
        bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(st.size + 1, std::uint64_t{used} + ZIP_PIECE)));
      }
      zip_int64_t n = zip_fread(zf, bytes.data() + used, bytes.size() - used);
      if (n < 0) return zip_failure(zip_file_strerror(zf));
      if (n == 0) break;
      used += static_cast<std::size_t>(n);
    }
    if (used > st.size) return zip_failure(fmt::format("member {} is larger than its declared size", name));
    bytes.resize(used);
    files.insert_or_assign(key_of(name), std::move(bytes));
  }
  return {};
}

Result<void> read_zip(const fs::path& path, std::map<std::string, Bytes>& files,
                      const std::atomic<bool>* cancelled) {
  if (auto loaded = zip_library(); !loaded) return zip_failure(loaded.error().full());
  int code = 0;
  zip_t* raw = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (raw == nullptr) {
    zip_error_t err;
    zip_error_init_with_code(&err, code);
    std::string msg = zip_error_strerror(&err);
    zip_error_fini(&err);
    return zip_failure(std::move(msg));
  }
  return read_members(raw, files, cancelled);
}

// An archive read whole from a pipe: the same members from memory.
Result<void> read_zip_bytes(const Bytes& bytes, std::map<std::string, Bytes>& files,
                            const std::atomic<bool>* cancelled) {
  if (auto loaded = zip_library(); !loaded) return zip_failure(loaded.error().full());
  zip_error_t err;
  zip_error_init(&err);
  auto failure = [&err] {
    std::string msg = zip_error_strerror(&err);
    zip_error_fini(&err);
    return zip_failure(std::move(msg));
  };
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  if (source == nullptr) return failure();
  zip_t* raw = zip_open_from_source(source, ZIP_RDONLY, &err);
  if (raw == nullptr) {
    zip_source_free(source);
    return failure();
  }
  zip_error_fini(&err);
  return read_members(raw, files, cancelled);
}

// The module tree of a chosen ".conf": the folder above its "mods.d".
Result<fs::path> module_root(const fs::path& conf) {
  std::error_code ec;
  fs::path abs = fs::absolute(conf, ec);
  if (ec) abs = conf;
  abs = abs.lexically_normal();
  fs::path parent = abs.parent_path();
  fs::path root = parent.parent_path();
  // A stray .conf must not pull in whatever folder lies two levels up.
  if (!iequals(parent.filename().string(), "mods.d") || root.empty() || root == root.root_path())
    return fail("a SWORD .conf must live in a mods.d folder");
  return root;
}

struct ReaderInfo {
  std::string title;
  std::string abbrev;
  std::string rights;
};

Result<ReaderInfo> run_sword(model::TranslationBuilder& builder, Input& input) {
  auto it = std::find_if(input.files.begin(), input.files.end(), [](const auto& f) { return is_conf_key(f.first); });
  if (it == input.files.end()) return fail(std::string(UNRECOGNIZED));
  std::string key = it->first;
  sword::SwordConf conf = TRY_CTX(sword::SwordConf::parse(decode_text(it->second)), "{}", key);
  ReaderInfo info;
  info.title = conf.description();
  info.abbrev = std::string(conf.get("Abbreviation").value_or(conf.name));
  info.rights = conf.copyright();
  sword::MemFiles files;
  files.files.reserve(input.files.size());
  for (auto& [k, v] : input.files) files.files.emplace(k, std::move(v));
  input.files.clear();
  TRY(sword::read_module(builder, conf, files));
  return info;
}

bool is_usfm_name(std::string_view key) {
  return iends_with(key, ".usfm") || iends_with(key, ".sfm") || iends_with(key, ".ptx") || iends_with(key, ".txt");
}

bool looks_like_usfm(std::string_view text) {
  return unicode::trim_start(text).starts_with("\\id") || text.find("\n\\id ") != std::string_view::npos;
}

// The bytes as text: a view of them when they are UTF-8 (most files), else
// their ISO-8859-1 reading in `scratch`. Saves a copy of the largest file.
std::string_view text_of(const Bytes& bytes, std::string& scratch) {
  std::string_view s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
  if (is_utf8(s)) return s;
  scratch = decode_text(bytes);
  return scratch;
}

void run_usfm(model::TranslationBuilder& builder, Input& input, const std::atomic<bool>* cancelled) {
  std::vector<std::pair<const std::string, Bytes>*> chosen;
  if (input.files.size() == 1) {
    chosen.push_back(&*input.files.begin());
  } else {
    for (auto& f : input.files)
      if (is_usfm_name(f.first)) chosen.push_back(&f);
    // Detected by content alone (files without a USFM extension): every
    // file is a candidate and the content test below picks the books.
    if (chosen.empty())
      for (auto& f : input.files) chosen.push_back(&f);
  }
  // The map is already in byte order of its keys.
  for (auto* f : chosen) {
    if (stop_asked(cancelled)) throw Cancelled{};
    {
      std::string scratch;
      const std::string_view text = text_of(f->second, scratch);
      if (looks_like_usfm(text)) {
        usfm::UsfmParser parser(builder);
        parser.parse(text);
      }
    }
    // Read: its bytes are of no more use while the next file is.
    Bytes().swap(f->second);
  }
}

Result<ReaderInfo> run_xml(model::TranslationBuilder& builder, Input& input, Format format) {
  if (input.files.empty()) return fail("no XML document found");
  auto it = std::find_if(input.files.begin(), input.files.end(),
                         [](const auto& f) { return names_xml(head_lower(f.second)); });
  if (it == input.files.end()) return fail("no XML document found");
  // The other files are not read.
  for (auto other = input.files.begin(); other != input.files.end(); ++other)
    if (other != it) Bytes().swap(other->second);
  std::string scratch;
  const std::string_view text = text_of(it->second, scratch);
  ReaderInfo info;
  if (format == Format::Osis) {
    osis::OsisHandler handler(builder, false);
    handler.feed(text);
    info.title = handler.title;
    info.abbrev = handler.abbreviation;
    info.rights = handler.rights;
  } else {
    zefania::Info z = zefania::read(builder, text);
    info.title = std::move(z.title);
    info.abbrev = std::move(z.abbrev);
    info.rights = std::move(z.rights);
  }
  return info;
}

bool given(const std::optional<std::string>& v) { return v && !unicode::trim(*v).empty(); }

// The document up to the end of its header, where the title and the
// identifier stand; the whole text when no header end is found.
std::string_view header_part(std::string_view text, std::string_view end_tag) {
  const std::string lowered = ascii_lower(text.substr(0, std::min<std::size_t>(text.size(), 1 << 20)));
  const std::size_t end = lowered.find(end_tag);
  if (end == std::string::npos) return text;
  const std::size_t close = lowered.find('>', end);
  return close == std::string::npos ? text : text.substr(0, close + 1);
}

}  // namespace

Result<OwnNames> own_names(const Input& input, Format format) {
  OwnNames out;
  switch (format) {
    case Format::Usfm:
      break;
    case Format::Sword: {
      auto it = std::find_if(input.files.begin(), input.files.end(), [](const auto& f) { return is_conf_key(f.first); });
      if (it == input.files.end()) break;
      sword::SwordConf conf = TRY_CTX(sword::SwordConf::parse(decode_text(it->second)), "{}", it->first);
      out.title = conf.description();
      out.identifier = std::string(conf.get("Abbreviation").value_or(conf.name));
      break;
    }
    case Format::Osis:
    case Format::Zefania: {
      auto it = std::find_if(input.files.begin(), input.files.end(),
                             [](const auto& f) { return names_xml(head_lower(f.second)); });
      if (it == input.files.end()) break;
      const std::string text = decode_text(it->second);
      // The reader itself, on a builder that is thrown away, so the names
      // are exactly those the import takes.
      model::TranslationBuilder scratch{model::TranslationMeta{}};
      if (format == Format::Osis) {
        osis::OsisHandler handler(scratch, false);
        handler.feed(header_part(text, "</header"));
        out.title = handler.title;
        out.identifier = handler.abbreviation;
      } else {
        zefania::Info z = zefania::read(scratch, header_part(text, "</information"));
        out.title = std::move(z.title);
        out.identifier = std::move(z.abbrev);
      }
      break;
    }
  }
  return out;
}

Suggested suggest(const OwnNames& own, std::string_view stem) {
  return {own.title.empty() ? std::string(stem) : own.title,
          own.identifier.empty() ? default_abbrev(stem) : own.identifier};
}

std::string_view name(Format format) {
  switch (format) {
    case Format::Usfm:
      return "USFM";
    case Format::Osis:
      return "OSIS XML";
    case Format::Zefania:
      return "Zefania XML";
    case Format::Sword:
      return "SWORD module";
  }
  return "USFM";
}

namespace {

// Length of the well-formed sequence at s[i] (1 for ASCII), or 0.
std::size_t utf8_sequence(const unsigned char* p, std::size_t i, std::size_t n) {
  unsigned char b = p[i];
  if (b < 0x80) return 1;
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + len > n || p[i + 1] < lo || p[i + 1] > hi) return 0;
  for (std::size_t k = 2; k < len; ++k)
    if (p[i + k] < 0x80 || p[i + k] > 0xBF) return 0;
  return len;
}

}  // namespace

bool is_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    // Runs of ASCII eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    std::size_t len = utf8_sequence(p, i, n);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string lossy_utf8(std::string_view s) {
  if (is_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char b = p[i];
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    std::size_t len = utf8_sequence(p, i, n);
    if (len > 0) {
      out.append(s.substr(i, len));
      i += len;
      continue;
    }
    // A maximal prefix of a well-formed sequence becomes one U+FFFD.
    std::size_t j = i + 1;
    unsigned char lo = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
    unsigned char hi = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
    std::size_t want = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 1;
    if (want > 1 && j < n && p[j] >= lo && p[j] <= hi) {
      ++j;
      while (j < i + want && j < n && p[j] >= 0x80 && p[j] <= 0xBF) ++j;
    }
    out.append("\xEF\xBF\xBD");
    i = j;
  }
  return out;
}

std::string decode_text(std::span<const std::uint8_t> bytes) {
  std::string_view s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
  if (is_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + s.size() / 4);
  for (char c : s) unicode::append_utf8(out, static_cast<unsigned char>(c));
  return out;
}

std::string file_name_of(const fs::path& path) {
  std::string s = path.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  fs::path last = fs::path(s).filename();
  if (last.empty() || last == "." || last == "..") return "import";
  return lossy_utf8(last.string());
}

std::string file_stem_of(const fs::path& path) {
  std::string s = path.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  fs::path last = fs::path(s).filename();
  if (last.empty() || last == "." || last == "..") return "import";
  return lossy_utf8(last.stem().string());
}

std::string default_abbrev(std::string_view stem) {
  std::size_t i = 0;
  for (int n = 0; n < 8 && i < stem.size(); ++n) unicode::next_char(stem, i);
  return unicode::to_upper(stem.substr(0, i));
}

fs::path imports_dir(const fs::path& data_dir) { return data_dir / "translations"; }

Result<Input> read_input(const fs::path& path) { return read_input(path, nullptr); }

Result<Input> read_input(const fs::path& path, const std::atomic<bool>* cancelled) {
  return read_input(path, cancelled, Named::Chosen);
}

Result<Input> read_input(const fs::path& path, const std::atomic<bool>* cancelled, Named named) {
  Input input;
  input.file_name = file_name_of(path);

  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    TRY(walk_folder(path, input.files, cancelled));
    return input;
  }

  Fd fd = TRY(open_file(path));
  {
    // A pipe or a device is no file to import: a pipe would hold the import
    // for ever, a device would read without end.
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) return system_error(errno, fmt::format("opening {}", path.string()));
    const bool stream = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode);
    if (!S_ISREG(st.st_mode) && !(stream && named == Named::OnCommandLine))
      return fail(files::not_regular(path).context(fmt::format("opening {}", path.string())));
    if (stream) {
      // `import /dev/stdin` or `import <(…)`: read to its end under the
      // cap, then taken as a file (or an archive) of that name. The open
      // did not wait for a writer; the reads do.
      if (const int flags = ::fcntl(fd.get(), F_GETFL);
          flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return system_error(errno, fmt::format("reading {}", path.string()));
      Bytes bytes;
      if (TRY(read_fd(fd.get(), INPUT_CAP, bytes, path)) == ReadEnd::TooLarge)
        return fail("file is larger than 512 MB");
      if (bytes.size() >= 4 && std::memcmp(bytes.data(), "PK\x03\x04", 4) == 0) {
        TRY(read_zip_bytes(bytes, input.files, cancelled));
        return input;
      }
      input.files.emplace(input.file_name, std::move(bytes));
      return input;
    }
  }
  unsigned char magic[4] = {};
  ssize_t got = ::pread(fd.get(), magic, sizeof magic, 0);
  if (got < 0) return system_error(errno, fmt::format("reading {}", path.string()));
  if (got == 4 && std::memcmp(magic, "PK\x03\x04", 4) == 0) {
    TRY(read_zip(path, input.files, cancelled));
    return input;
  }

  if (iequals(path.extension().string(), ".conf")) {
    fs::path root = TRY(module_root(path));
    TRY(walk_folder(root, input.files, cancelled));
    std::string chosen = lossy_utf8(path.filename().string());
    std::erase_if(input.files, [&](const auto& f) {
      if (!is_conf_key(f.first)) return false;
      std::string_view key = f.first;
      return key.substr(key.rfind('/') + 1) != chosen;
    });
    return input;
  }

  // Refused by its size before it is read.
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return system_error(errno, fmt::format("reading {}", path.string()));
  if (static_cast<std::uint64_t>(st.st_size) > INPUT_CAP) return fail("file is larger than 512 MB");
  Bytes bytes;
  if (TRY(read_fd(fd.get(), INPUT_CAP, bytes, path)) == ReadEnd::TooLarge) return fail("file is larger than 512 MB");
  input.files.emplace(input.file_name, std::move(bytes));
  return input;
}

Result<Format> detect_format(const std::map<std::string, Bytes>& files) {
  if (files.empty()) return fail(std::string(UNRECOGNIZED));
  for (const auto& f : files)
    if (is_conf_key(f.first)) return Format::Sword;
  for (const auto& f : files)
    if (iends_with(f.first, ".usfm") || iends_with(f.first, ".sfm") || iends_with(f.first, ".ptx")) return Format::Usfm;
  for (const auto& f : files) {
    std::string head = head_lower(f.second);
    if (head.find("<osis") != std::string::npos) return Format::Osis;
    if (head.find("<xmlbible") != std::string::npos) return Format::Zefania;
    std::string_view rest = head;
    while (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
    if (unicode::trim_start(rest).starts_with("\\id ")) return Format::Usfm;
  }
  return fail(std::string(UNRECOGNIZED));
}

namespace {

Result<Imported> run_import(const fs::path& path, const ImportOptions& options, std::shared_ptr<Progress> progress,
                            Named named) {
  if (!progress) progress = std::make_shared<Progress>();

  progress->stage.store(0, std::memory_order_relaxed);
  const std::atomic<bool>* cancelled = &progress->cancelled;
  Input input = TRY(read_input(path, cancelled, named));
  progress->stage.store(1, std::memory_order_relaxed);
  Format format = TRY(detect_format(input.files));
  progress->stage.store(2, std::memory_order_relaxed);

  std::string stem = file_stem_of(path);
  model::TranslationMeta start;
  start.language = "en";
  model::TranslationBuilder builder(std::move(start));
  // The verse text is at most about what the files hold, and never more
  // than a translation file takes.
  std::uint64_t input_bytes = 0;
  for (const auto& f : input.files) input_bytes += f.second.size();
  builder.reserve_text(static_cast<std::size_t>(std::min<std::uint64_t>(input_bytes, format::MAX_BODY)));
  Progress* p = progress.get();
  builder.progress = [p](books::BookId book) {
    // A cancel leaves the reader at its next book rather than after the
    // whole text.
    if (p->cancelled.load(std::memory_order_relaxed)) throw Cancelled{};
    p->books_started.fetch_add(1, std::memory_order_relaxed);
    p->current_book.store(static_cast<std::uint8_t>(book.value + 1), std::memory_order_relaxed);
  };

  ReaderInfo info;
  try {
    switch (format) {
      case Format::Sword:
        info = TRY(run_sword(builder, input));
        break;
      case Format::Usfm:
        run_usfm(builder, input, cancelled);
        break;
      case Format::Osis:
      case Format::Zefania:
        info = TRY(run_xml(builder, input, format));
        break;
    }
  } catch (const Cancelled&) {
    return fail(std::string(CANCELLED));
  }

  if (stop_asked(cancelled)) return fail(std::string(CANCELLED));

  progress->stage.store(3, std::memory_order_relaxed);
  Imported out;
  // Closing the last verse may still warn (a verse cut at 64 KiB).
  builder.end_verse();
  out.warnings = std::move(builder.warnings);
  out.skipped_books = std::move(builder.skipped_books);
  builder.warnings.clear();
  builder.skipped_books.clear();
  out.translation = std::move(builder).finish();
  if (out.translation.verse_count() == 0)
    return fail("no verses of the 66-book canon were found in {}", input.file_name);

  model::TranslationMeta& meta = out.translation.meta;
  Suggested suggested = suggest({info.title, info.abbrev}, stem);
  meta.abbrev = given(options.abbrev) ? *options.abbrev : std::move(suggested.abbrev);
  meta.name = given(options.name) ? *options.name : std::move(suggested.name);
  meta.id = options.id ? *options.id : slug(meta.abbrev);
  meta.license = std::string(LICENSE);
  meta.copyright = info.rights;
  meta.source = fmt::format("{} ({})", input.file_name, name(format));
  meta.origin = model::Origin{model::Origin::Imported{std::string(name(format)), input.file_name}};
  out.format = format;
  return out;
}

}  // namespace

Result<Imported> import_with_progress(const fs::path& path, const ImportOptions& options,
                                      std::shared_ptr<Progress> progress) {
  return run_import(path, options, std::move(progress), Named::Chosen);
}

Result<Imported> import_path(const fs::path& path, const ImportOptions& options) {
  return run_import(path, options, std::make_shared<Progress>(), Named::OnCommandLine);
}

}  // namespace tolvane::import
