#include "core/search/kept.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <unordered_map>

#include <fmt/format.h>

#include "core/files.h"
#include "core/scripture/model.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <nmmintrin.h>
#endif

namespace tolvane::search {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view MAGIC = "TVSRCHIX";
// Magic, version, verse count, content hash, checksum, text length, zero.
constexpr std::size_t HEADER = 40;

constexpr std::uint64_t K1 = 0x9E37'79B9'7F4A'7C15ULL;
constexpr std::uint64_t K2 = 0xC2B2'AE3D'27D4'EB4FULL;
constexpr std::uint64_t K3 = 0x1656'67B1'9E37'79F9ULL;

std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  return v;
}

std::uint32_t load32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

void store64(std::string& out, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out[at + i] = static_cast<char>(v >> (8 * i));
}

void store32(std::string& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(v >> (8 * i));
}

std::uint64_t mix(std::uint64_t lane, std::uint64_t word) { return std::rotl(lane ^ (word * K2), 31) * K1; }

// CRC-32C (Castagnoli, reflected) by eight tables of a byte each: bytes in
// memory order, as the instruction takes them.
constexpr std::uint32_t CRC32C = 0x82F6'3B78;
constexpr auto CRC_TABLES = [] {
  std::array<std::array<std::uint32_t, 256>, 8> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ ((c & 1) ? CRC32C : 0);
    t[0][i] = c;
  }
  for (std::size_t k = 1; k < 8; ++k) {
    for (std::uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
  return t;
}();

std::uint32_t crc32c_word(std::uint32_t crc, std::uint64_t word) {
  const std::uint64_t x = word ^ crc;
  const auto& t = CRC_TABLES;
  return t[7][x & 0xFF] ^ t[6][(x >> 8) & 0xFF] ^ t[5][(x >> 16) & 0xFF] ^ t[4][(x >> 24) & 0xFF] ^
         t[3][(x >> 32) & 0xFF] ^ t[2][(x >> 40) & 0xFF] ^ t[1][(x >> 48) & 0xFF] ^ t[0][x >> 56];
}

std::uint32_t crc32c_byte(std::uint32_t crc, std::uint8_t b) { return (crc >> 8) ^ CRC_TABLES[0][(crc ^ b) & 0xFF]; }

// The sums of four parts of `part` bytes (a multiple of 8) at `p`, the
// last one followed by `rest` more bytes.
void crc32c_parts_table(const std::uint8_t* p, std::size_t part, std::size_t rest, std::uint32_t* sums) {
  for (int k = 0; k < 4; ++k) {
    std::uint32_t crc = ~0u;
    const std::uint8_t* q = p + k * part;
    for (std::size_t i = 0; i < part; i += 8) crc = crc32c_word(crc, load64(q + i));
    if (k == 3) {
      for (std::size_t i = 0; i < rest; ++i) crc = crc32c_byte(crc, q[part + i]);
    }
    sums[k] = ~crc;
  }
}

#if defined(__x86_64__)
// Asked on first use, as the search's AVX2 test is (core/search/index.cpp).
bool has_crc32_instruction() {
  static const bool yes = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_SSE4_2) != 0;
  }();
  return yes;
}

__attribute__((target("sse4.2"))) void crc32c_parts_sse42(const std::uint8_t* p, std::size_t part, std::size_t rest,
                                                          std::uint32_t* sums) {
  std::uint64_t c0 = ~0u, c1 = ~0u, c2 = ~0u, c3 = ~0u;
  for (std::size_t i = 0; i < part; i += 8) {
    c0 = _mm_crc32_u64(c0, load64(p + i));
    c1 = _mm_crc32_u64(c1, load64(p + part + i));
    c2 = _mm_crc32_u64(c2, load64(p + 2 * part + i));
    c3 = _mm_crc32_u64(c3, load64(p + 3 * part + i));
  }
  auto c = static_cast<std::uint32_t>(c3);
  for (std::size_t i = 0; i < rest; ++i) c = _mm_crc32_u8(c, p[4 * part + i]);
  sums[0] = ~static_cast<std::uint32_t>(c0);
  sums[1] = ~static_cast<std::uint32_t>(c1);
  sums[2] = ~static_cast<std::uint32_t>(c2);
  sums[3] = ~c;
}
#endif

void crc32c_parts(const std::uint8_t* p, std::size_t part, std::size_t rest, std::uint32_t* sums) {
#if defined(__x86_64__)
  if (has_crc32_instruction()) return crc32c_parts_sse42(p, part, rest, sums);
#endif
  crc32c_parts_table(p, part, rest, sums);
}

// A failed check of a kept file: a short, named error.
std::unexpected<Error> bad(std::string_view what) { return fail(fmt::format("search index file: {}", what)); }

bool write_all(const fs::path& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

struct Registry {
  std::mutex mutex;
  std::unordered_map<const model::Translation*, KeptLocation> kept;
};

// Never destroyed: translations held in statics forget their mark at exit.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

// Removes the kept files of `id` but `keep`. The name's length tells
// "search-kjv-{hash}" from "search-kjv-2-{hash}".
void remove_kept(const fs::path& dir, std::string_view id, std::string_view keep) {
  const std::string sample = kept_file_name(id, 0);
  const std::string prefix = sample.substr(0, sample.size() - 20);  // "search-{id}-"
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string other = it->path().filename().string();
    if (other != keep && other.size() == sample.size() && other.starts_with(prefix) && other.ends_with(".idx")) {
      std::error_code gone;
      fs::remove(it->path(), gone);
    }
  }
}

}  // namespace

std::uint64_t content_hash(std::span<const std::uint8_t> bytes) {
  // CRC-32C of the input's four quarters side by side, so that each step's
  // latency overlaps the others' (the bytes past the last whole word go to
  // the last), the four sums and the length then mixed into 64 bits. The
  // processor's instruction does it at several bytes a cycle, the checksum
  // of a kept file and the hash of its translation being most of a kept
  // search's work; a table gives the same sums where it is missing.
  const std::uint8_t* p = bytes.data();
  const std::size_t n = bytes.size();
  const std::size_t part = n / 32 * 8;
  std::uint32_t sums[4];
  crc32c_parts(p, part, n - 4 * part, sums);
  std::uint64_t h = (n * K3) ^ K1;
  h = std::rotl(h ^ mix(0, (std::uint64_t{sums[0]} << 32) | sums[1]), 27) * K1;
  h = std::rotl(h ^ mix(0, (std::uint64_t{sums[2]} << 32) | sums[3]), 27) * K1;
  h ^= h >> 33;
  h *= K2;
  h ^= h >> 29;
  h *= K3;
  h ^= h >> 32;
  return h;
}

std::string kept_bytes(std::string_view text, std::span<const std::uint32_t> offsets, std::uint64_t hash) {
  std::string out(HEADER + offsets.size() * 4 + text.size(), '\0');
  std::memcpy(out.data(), MAGIC.data(), MAGIC.size());
  store32(out, 8, KEPT_VERSION);
  store32(out, 12, static_cast<std::uint32_t>(offsets.size() - 1));
  store64(out, 16, hash);
  store32(out, 32, static_cast<std::uint32_t>(text.size()));
  for (std::size_t i = 0; i < offsets.size(); ++i) store32(out, HEADER + 4 * i, offsets[i]);
  if (!text.empty()) std::memcpy(out.data() + HEADER + offsets.size() * 4, text.data(), text.size());
  const auto* body = reinterpret_cast<const std::uint8_t*>(out.data()) + HEADER;
  store64(out, 24, content_hash(std::span(body, out.size() - HEADER)));
  return out;
}

Result<KeptParts> read_kept(std::span<const std::uint8_t> bytes, std::uint64_t hash, std::uint32_t verse_count) {
  if (bytes.size() < HEADER) return bad("truncated");
  if (bytes.size() > MAX_KEPT_FILE) return bad("too large");
  const std::uint8_t* p = bytes.data();
  if (std::memcmp(p, MAGIC.data(), MAGIC.size()) != 0) return bad("not a search index");
  if (load32(p + 8) != KEPT_VERSION) return bad("another version");
  if (load64(p + 16) != hash || load32(p + 12) != verse_count) return bad("made for other content");
  const std::uint32_t text_len = load32(p + 32);
  const std::uint64_t offsets_size = (std::uint64_t{verse_count} + 1) * 4;
  if (load32(p + 36) != 0 || HEADER + offsets_size + text_len != bytes.size()) return bad("size mismatch");
  if (load64(p + 24) != content_hash(bytes.subspan(HEADER))) return bad("checksum mismatch");

  // The search relies on these: every segment inside the text, in order,
  // beginning and ending with a space.
  const std::string_view text(reinterpret_cast<const char*>(p + HEADER + offsets_size), text_len);
  KeptParts parts;
  parts.offsets.resize(std::size_t{verse_count} + 1);
  for (std::size_t i = 0; i <= verse_count; ++i) parts.offsets[i] = load32(p + HEADER + 4 * i);
  if (parts.offsets.front() != 0 || parts.offsets.back() != text_len) return bad("corrupt offsets");
  for (std::size_t i = 0; i < verse_count; ++i) {
    const std::uint32_t from = parts.offsets[i], to = parts.offsets[i + 1];
    if (to <= from || to > text_len || text[from] != ' ' || text[to - 1] != ' ') return bad("corrupt offsets");
  }
  parts.text = text;
  return parts;
}

std::string kept_file_name(std::string_view id, std::uint64_t hash) {
  std::string safe;
  for (char c : id.substr(0, 64)) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') safe += c;
  }
  return fmt::format("search-{}-{:016x}.idx", safe, hash);
}

void keep_index(const model::Translation& translation, std::filesystem::path dir, std::uint64_t hash) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.kept[&translation] = KeptLocation{std::move(dir), hash};
}

void forget_index(const model::Translation* translation) noexcept {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.kept.erase(translation);
}

std::optional<KeptLocation> kept_location(const model::Translation& translation) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.kept.find(&translation);
  if (it == r.kept.end()) return std::nullopt;
  return it->second;
}

std::uint64_t max_kept_size(const model::Translation& translation) {
  return max_kept_size(translation.verse_count(), translation.text.size(), translation.marks.size());
}

std::uint64_t max_kept_size(std::uint64_t verses, std::uint64_t text_bytes, std::uint64_t marks) {
  // Folding makes at most 3 bytes of 2 (U+0130), and each verse, separator
  // and break mark at most one space more.
  const std::uint64_t most = HEADER + 4 * (verses + 1) + 2 * verses + 2 * text_bytes + marks;
  return std::min<std::uint64_t>(most, MAX_KEPT_FILE);
}

std::optional<KeptIndex> load_kept(const KeptLocation& at, const model::Translation& translation) {
  return load_kept(at, translation.meta.id, translation.verse_count(), max_kept_size(translation));
}

std::optional<KeptIndex> load_kept(const KeptLocation& at, std::string_view id, std::uint32_t verse_count,
                                   std::uint64_t max_file) {
  const fs::path path = at.dir / kept_file_name(id, at.hash);
  // Refused before it is mapped: a pipe, a device, or more than this
  // translation's index can come to.
  auto file = files::open_regular(path, max_file);
  if (!file || file->size() < HEADER) return std::nullopt;
  const auto size = static_cast<std::size_t>(file->size());
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file->fd(), 0);
  if (mapped == MAP_FAILED) return std::nullopt;
  auto mapping = std::make_shared<const KeptMapping>(mapped, size);
  Result<KeptParts> parts = read_kept(mapping->bytes(), at.hash, verse_count);
  if (!parts) return std::nullopt;
  return KeptIndex{std::move(mapping), parts->text, std::move(parts->offsets)};
}

KeptMapping::~KeptMapping() { ::munmap(const_cast<void*>(data_), size_); }

void write_kept(const KeptLocation& at, const model::Translation& translation, std::string_view text,
                std::span<const std::uint32_t> offsets) {
  std::error_code ec;
  fs::create_directories(at.dir, ec);
  if (ec) return;
  const std::string name = kept_file_name(translation.meta.id, at.hash);
  const fs::path final_path = at.dir / name;
  const fs::path tmp_path = at.dir / fmt::format("{}.tmp-{}", name, ::getpid());
  if (!write_all(tmp_path, kept_bytes(text, offsets, at.hash))) {
    fs::remove(tmp_path, ec);
    return;
  }
  fs::rename(tmp_path, final_path, ec);
  if (ec) {
    fs::remove(tmp_path, ec);
    return;
  }
  // The files of this translation's earlier contents are of no more use.
  remove_kept(at.dir, translation.meta.id, name);
}

void forget_kept(const std::filesystem::path& dir, std::string_view id) { remove_kept(dir, id, {}); }

}  // namespace tolvane::search
