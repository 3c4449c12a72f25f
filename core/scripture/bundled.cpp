/*
 * Serves embedded files by path and keeps a small table of descriptions and years by id. A request
 * for a translation is checked against the list of built-in ids, turned into a path and passed to
 * the source in use, as data texts are directly. That source is whatever was put into the
 * process-wide slot, or the embedded data while the slot is empty. Lookups of descriptions and
 * years don't touch the source, so they work whatever it holds.
 */
#include "core/scripture/bundled.h"

#include <string>

#include "core/once.h"

// Symbols of core/scripture/bundled_data.S: the start and end of each embedded file.
extern "C" {
extern const std::uint8_t tolvane_bundled_kjv[], tolvane_bundled_kjv_end[];
extern const std::uint8_t tolvane_bundled_web[], tolvane_bundled_web_end[];
extern const std::uint8_t tolvane_bundled_bsb[], tolvane_bundled_bsb_end[];
extern const std::uint8_t tolvane_bundled_asv[], tolvane_bundled_asv_end[];
extern const std::uint8_t tolvane_bundled_ylt[], tolvane_bundled_ylt_end[];
extern const std::uint8_t tolvane_bundled_dby[], tolvane_bundled_dby_end[];
extern const std::uint8_t tolvane_bundled_wbs[], tolvane_bundled_wbs_end[];
extern const std::uint8_t tolvane_bundled_names[], tolvane_bundled_names_end[];
extern const std::uint8_t tolvane_bundled_original[], tolvane_bundled_original_end[];
extern const std::uint8_t tolvane_bundled_crossrefs[], tolvane_bundled_crossrefs_end[];
}

namespace tolvane::bundled {

// Initialised at compile or load time, so other static initialisers can read it whatever their
// order.
constinit const std::array<BundledTranslation, 7> TRANSLATIONS{{
    {"kjv", tolvane_bundled_kjv, tolvane_bundled_kjv_end},
    {"web", tolvane_bundled_web, tolvane_bundled_web_end},
    {"bsb", tolvane_bundled_bsb, tolvane_bundled_bsb_end},
    {"asv", tolvane_bundled_asv, tolvane_bundled_asv_end},
    {"ylt", tolvane_bundled_ylt, tolvane_bundled_ylt_end},
    {"dby", tolvane_bundled_dby, tolvane_bundled_dby_end},
    {"wbs", tolvane_bundled_wbs, tolvane_bundled_wbs_end},
}};

namespace {

struct Listing {
  std::string_view id;
  std::string_view description;
  int year;
};

// Matched to the translations by id, not by position. An id missing here still has its bytes but
// gets no description or year.
constexpr std::array<Listing, 7> LISTINGS{{
    {"kjv", "Red letters \u00b7 italics \u00b7 small-caps LORD", 1769},
    {"web", "Red letters \u00b7 modern English", 2020},
    {"bsb", "Section headings \u00b7 modern English", 2023},
    {"asv", "Literal \u00b7 1901", 1901},
    {"ylt", "Very literal \u00b7 1898", 1898},
    {"dby", "Literal \u00b7 1890", 1890},
    {"wbs", "Revision of the KJV \u00b7 1833", 1833},
}};

const Listing* listing(std::string_view id) {
  for (const Listing& l : LISTINGS) {
    if (l.id == id) return &l;
  }
  return nullptr;
}

const BundledTranslation* find(std::string_view id) {
  for (const BundledTranslation& t : TRANSLATIONS) {
    if (t.id == id) return &t;
  }
  return nullptr;
}

OnceCell<std::unique_ptr<Source>>& slot() {
  // A local static is built on first use, and the language makes that safe across threads, so the
  // slot exists even for calls made during start-up.
  static OnceCell<std::unique_ptr<Source>> cell;
  return cell;
}

}  // namespace

std::optional<std::span<const std::uint8_t>> Embedded::bytes(std::string_view path) const {
  constexpr std::string_view PREFIX = "translations/";
  constexpr std::string_view SUFFIX = ".bbl";
  if (path.starts_with(PREFIX) && path.ends_with(SUFFIX)) {
    // The prefix ends in a slash and the suffix starts with a dot, so they can't overlap and the
    // length can't wrap: "translations/kjv.bbl" has 20 characters, and 20 - 13 - 4 leaves 3 for
    // "kjv". An id not in the list falls through to the data texts.
    std::string_view id = path.substr(PREFIX.size(), path.size() - PREFIX.size() - SUFFIX.size());
    if (const BundledTranslation* t = find(id)) return t->bytes();
  }
  struct DataText {
    std::string_view path;
    const std::uint8_t* begin;
    const std::uint8_t* end;
  };
  static constexpr std::array<DataText, 3> DATA_TEXTS{{
      {"names/names.zst", tolvane_bundled_names, tolvane_bundled_names_end},
      {"original/original.zst", tolvane_bundled_original, tolvane_bundled_original_end},
      {"crossrefs/crossrefs.zst", tolvane_bundled_crossrefs, tolvane_bundled_crossrefs_end},
  }};
  for (const DataText& d : DATA_TEXTS) {
    if (d.path == path) return std::span<const std::uint8_t>(d.begin, d.end);
  }
  return std::nullopt;
}

// The source must not be null, since `source` dereferences whatever fills the slot.
bool set_source(std::unique_ptr<Source> source) { return slot().set(std::move(source)); }

const Source& source() {
  static const Embedded embedded;
  // The slot is looked up on each call, so a source set later takes over from then on. References
  // to the embedded data handed out earlier stay valid, as it is static.
  if (const std::unique_ptr<Source>* filled = slot().get()) return **filled;
  return embedded;
}

Result<std::span<const std::uint8_t>> translation_bytes(std::string_view id) {
  // Checked before the path is built, so an unknown id gets its own message and doesn't reach the
  // source.
  if (!find(id)) return fail("no bundled translation {}", id);
  return data_bytes(fmt::format("translations/{}.bbl", id));
}

Result<std::span<const std::uint8_t>> data_bytes(std::string_view path) {
  // A source may lack even a built-in path; that becomes an error here, not an empty span.
  if (auto bytes = source().bytes(path)) return *bytes;
  return fail("no data for {} (not loaded yet?)", path);
}

std::optional<std::string_view> description(std::string_view id) {
  if (const Listing* l = listing(id)) return l->description;
  return std::nullopt;
}

std::optional<int> year(std::string_view id) {
  if (const Listing* l = listing(id)) return l->year;
  return std::nullopt;
}

}  // namespace tolvane::bundled
