/*
 * Turns the names file into a list of persons, places and other entities and answers queries over
 * it. The text is a magic line followed by one JSON entity per line: `decode` unpacks and checks
 * the bytes, `parse` reads the lines, and the constructor builds the indexes by id, name and
 * Strong's number, which hold positions in entities_. A query must go through the same id_key and
 * fold_name as the index keys, or it finds nothing. Results are pointers into entities_, so they
 * must not outlive it.
 */
#include "core/names/names.h"

#include <algorithm>
#include <array>

#include "core/scripture/bundled.h"
#include "core/scripture/format.h"
#include "core/json.h"
#include "core/once.h"
#include "core/original/original.h"
#include "core/unicode.h"

namespace tolvane::names {
namespace {

constexpr std::string_view MAGIC = "tolvane-names 1";
// The order must match the Category enum, because the position found here is cast straight to it.
constexpr std::array<std::string_view, 3> CATEGORIES = {"person", "place", "other"};

// Gives views into `text` without copying. A last line without a line feed still counts, and a
// closing line feed adds no empty line: "a\nb\n" gives "a", "b", then false.
bool next_line(std::string_view text, std::size_t& pos, std::string_view& line) {
  if (pos >= text.size()) return false;
  std::size_t nl = text.find('\n', pos);
  std::size_t end = nl == std::string_view::npos ? text.size() : nl;
  line = text.substr(pos, end - pos);
  // Dropped only before a line feed, so CR LF files read the same; a last line without a line feed
  // keeps its "\r".
  if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  pos = nl == std::string_view::npos ? text.size() : nl + 1;
  return true;
}

// The field refers to `out`, so it must not outlive it; the readers below build their fields and
// use them up in one expression.
json::Field strings_field(std::string_view name, std::vector<std::string>& out) {
  return json::Field{name, false, [&out](const json::Value& v) -> Result<void> {
                       out = TRY(json::read_strings(v));
                       return {};
                     }};
}

// The first item that fails ends the whole read, and the items before it are dropped.
template <class T, class F>
Result<std::vector<T>> read_list(const json::Value& v, F&& read_one) {
  if (!v.is_array()) return fail(json::invalid_type(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.items.size());
  for (const json::Value& item : v.items) out.push_back(TRY(read_one(item)));
  return out;
}

Result<Form> read_form(const json::Value& v) {
  Form f;
  TRY(json::read_struct(
      v, "struct Form",
      {strings_field("english", f.english), json::string_field("original", f.original),
       json::string_field("strong", f.strong),
       json::Field{"verses", true, [&f](const json::Value& x) -> Result<void> {
                     f.verses = TRY(read_list<std::uint32_t>(
                         x, [](const json::Value& n) { return json::read_uint<std::uint32_t>(n); }));
                     return {};
                   }}}));
  return f;
}

Result<std::pair<double, double>> read_lat_lon(const json::Value& v) {
  if (!v.is_array()) return fail(json::invalid_type(v, "a tuple of size 2"));
  if (v.items.size() != 2) {
    return fail(json::at(fmt::format("invalid length {}, expected a tuple of size 2", v.items.size()),
                         v.pos));
  }
  // Braces evaluate from left to right, so when both numbers are bad the error is that of the
  // first.
  return std::pair{TRY(json::read_f64(v.items[0])), TRY(json::read_f64(v.items[1]))};
}

Result<Location> read_location(const json::Value& v) {
  Location l;
  TRY(json::read_struct(
      v, "struct Location",
      {json::string_field("kind", l.kind, false), json::string_field("identification", l.identification),
       json::uint_field("confidence", l.confidence),
       json::Field{"lat_lon", false, [&l](const json::Value& x) -> Result<void> {
                     // An explicit null means no position; anything else has to be a pair of
                     // numbers.
                     if (x.is_null()) {
                       l.lat_lon.reset();
                     } else {
                       l.lat_lon = TRY(read_lat_lon(x));
                     }
                     return {};
                   }}}));
  return l;
}

Result<Entity> read_entity(const json::Value& v) {
  Entity e;
  TRY(json::read_struct(
      v, "struct Entity",
      {json::string_field("id", e.id),
       json::Field{"category", true,
                   [&e](const json::Value& x) -> Result<void> {
                     e.category = static_cast<Category>(TRY(json::read_variant(x, CATEGORIES)));
                     return {};
                   }},
       json::string_field("kind", e.kind), json::string_field("description", e.description, false),
       json::string_field("tribe", e.tribe, false), json::optional_string_field("father", e.father),
       json::optional_string_field("mother", e.mother), strings_field("siblings", e.siblings),
       strings_field("partners", e.partners), strings_field("offspring", e.offspring),
       strings_field("founders", e.founders), strings_field("inhabitants", e.inhabitants),
       json::Field{"names", true,
                   [&e](const json::Value& x) -> Result<void> {
                     e.names = TRY(read_list<Form>(x, read_form));
                     return {};
                   }},
       json::Field{"locations", false, [&e](const json::Value& x) -> Result<void> {
                     e.locations = TRY(read_list<Location>(x, read_location));
                     return {};
                   }}}));
  return e;
}

// Name part folded, "@", the reference cut at its first "-", " " or "(",
// lower-cased.
std::string id_key(std::string_view text) {
  text = unicode::trim(text);
  std::size_t at = text.find('@');
  // Without "@" the whole text is the name and the reference stays empty, but the key still ends
  // in "@".
  std::string_view name = text.substr(0, at);
  std::string_view ref = at == std::string_view::npos ? std::string_view() : text.substr(at + 1);
  ref = ref.substr(0, ref.find_first_of("- ("));
  std::string key = fold_name(name);
  key += '@';
  key += unicode::to_lower(ref);
  return key;
}

// Keeps the first character and the digits right after it: "H1234a" gives "H1234". The first
// character is stepped over as a whole, so one of several bytes is not split.
std::string_view key_base(std::string_view key) {
  if (key.empty()) return key;
  std::size_t i = 0;
  unicode::next_char(key, i);
  while (i < key.size() && key[i] >= '0' && key[i] <= '9') ++i;
  return key.substr(0, i);
}

// Two forms may cite the same verse, which then counts once. The sort has to come first, as
// std::unique drops only equal neighbours.
std::vector<std::uint32_t> packed_verses(const Entity& e) {
  std::vector<std::uint32_t> all;
  for (const Form& f : e.names) all.insert(all.end(), f.verses.begin(), f.verses.end());
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  return all;
}

}  // namespace

// Keeps letters and digits only, in lower case, so "Beth-El", "beth el" and "Bethel" all give
// "bethel". A name of nothing but punctuation gives an empty string.
std::string fold_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    std::size_t at = i;
    char32_t c = unicode::next_char(name, i);
    if (!unicode::is_alphanumeric(c)) continue;
    if (c < 0x80) {
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c));
    } else {
      // One character at a time: no final-sigma rule across a name.
      out += unicode::to_lower(name.substr(at, i - at));
    }
  }
  return out;
}

// The view points into `id` and must not outlive the entity; an id without "@" is returned whole.
std::string_view Entity::name() const {
  std::string_view s = id;
  return s.substr(0, s.find('@'));
}

std::vector<books::VerseRef> Entity::verses() const {
  std::vector<books::VerseRef> out;
  // The book is in the bits from 16 up, the chapter in the next 8 and the verse in the lowest 8:
  // 0x020E15 is book 2, chapter 14, verse 21. Numeric order is therefore reading order.
  for (std::uint32_t v : packed_verses(*this)) {
    // Tested before the cast to one byte, which would turn book 256 into book 0.
    if ((v >> 16) >= books::BOOKS.size()) continue;
    out.push_back(books::VerseRef{books::BookId(static_cast<std::uint8_t>(v >> 16)),
                                  static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
  }
  return out;
}

Names::Names(std::vector<Entity> entities) : entities_(std::move(entities)) {
  for (std::uint32_t i = 0; i < entities_.size(); ++i) {
    const Entity& e = entities_[i];
    // When two ids give the same key the later entity takes it; the earlier one can still be found
    // by name or Strong's number.
    by_id_.insert_or_assign(id_key(e.id), i);

    std::vector<std::string> folded;
    folded.push_back(fold_name(e.name()));
    for (const Form& f : e.names)
      for (const std::string& english : f.english) folded.push_back(fold_name(english));
    // Several forms often fold to the same name; without this step the entity would be listed
    // under it more than once.
    std::sort(folded.begin(), folded.end());
    folded.erase(std::unique(folded.begin(), folded.end()), folded.end());
    for (std::string& name : folded)
      if (!name.empty()) by_name_[std::move(name)].push_back(i);

    for (const Form& f : e.names) {
      auto& list = by_strong_[f.strong];
      // Entities are added in rising order, so a repeat of this one can only be at the back. The
      // lists stay sorted and free of duplicates.
      if (list.empty() || list.back() != i) list.push_back(i);
    }
  }
}

Result<Names> Names::parse(std::string_view text) {
  std::size_t pos = 0;
  std::string_view line;
  if (!next_line(text, pos, line) || line != MAGIC) return fail("not a names file");
  std::vector<Entity> entities;
  for (std::size_t ordinal = 1; next_line(text, pos, line); ++ordinal) {
    // The lambda gives TRY something to return from, so an error lands here and gets the entity's
    // number before it is passed on.
    auto entity = [&]() -> Result<Entity> { return read_entity(TRY(json::parse(line))); }();
    if (!entity) return fail(std::move(entity).error().context(fmt::format("entity {}", ordinal)));
    entities.push_back(std::move(*entity));
  }
  return Names(std::move(entities));
}

Result<Names> Names::decode(std::span<const std::uint8_t> bytes) {
  auto raw = format::decompress_all(bytes);
  if (!raw) return fail(std::move(raw).error().context("decompressing the names"));
  std::string_view text(reinterpret_cast<const char*>(raw->data()), raw->size());
  if (!unicode::is_valid_utf8(text)) {
    std::size_t bad = 0;
    for (std::size_t i = 0; i < text.size();) {
      bad = i;
      // A properly encoded U+FFFD decodes to the same character as a bad byte, so its three bytes
      // are compared to tell them apart.
      if (unicode::next_char(text, i) == unicode::REPLACEMENT && text.substr(bad, 3) != "\xEF\xBF\xBD")
        break;
    }
    return fail(Error(fmt::format("invalid UTF-8 at byte {}", bad)).context("the names aren't UTF-8"));
  }
  return parse(text);
}

Result<const Names*> Names::bundled() {
  // One copy serves the whole process, so the returned pointer stays good until it ends.
  static OnceCell<Names> cell;
  return cell.get_or_try_init(
      []() -> Result<Names> { return decode(TRY(bundled::data_bytes(BUNDLED_PATH))); });
}

// An "@" makes the query an id, otherwise it is tried as a Strong's number and then as a name. One
// that reads as a Strong's number is not looked up as a name even when it finds nothing.
std::vector<const Entity*> Names::lookup(std::string_view query) const {
  std::vector<std::uint32_t> hits;
  if (query.find('@') != std::string_view::npos) {
    auto it = by_id_.find(id_key(query));
    if (it != by_id_.end()) hits.push_back(it->second);
  } else if (auto id = original::normalize_strong(query)) {
    if (auto it = by_strong_.find(*id); it != by_strong_.end()) {
      hits = it->second;
    } else {
      // Reached only without an exact key: "H1234" then collects the entities under "H1234a" and
      // "H1234b". Had "H1234" itself been a key, those would not be added.
      for (const auto& [key, list] : by_strong_)
        if (key_base(key) == *id) hits.insert(hits.end(), list.begin(), list.end());
      // An entity can stand under several of these keys, so the joined lists may repeat it.
      std::sort(hits.begin(), hits.end());
      hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
    }
  } else if (auto it = by_name_.find(fold_name(query)); it != by_name_.end()) {
    hits = it->second;
  }

  // Puts the entity with the most distinct verses first and breaks ties by file order: counts 3,
  // 12, 12 for entities 0, 1, 2 give 1, 2, 0. The counts are taken once beforehand, because
  // verses() builds a new list on each call.
  if (hits.size() >= 2) {
    std::vector<std::pair<std::size_t, std::uint32_t>> ranked;
    ranked.reserve(hits.size());
    for (std::uint32_t i : hits) ranked.emplace_back(entities_[i].verses().size(), i);
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    for (std::size_t k = 0; k < ranked.size(); ++k) hits[k] = ranked[k].second;
  }
  std::vector<const Entity*> out;
  out.reserve(hits.size());
  for (std::uint32_t i : hits) out.push_back(&entities_[i]);
  return out;
}

// Both ends belong to the range, and a range that runs backwards gives an empty result.
std::vector<const Entity*> Names::named_in(books::VerseRef first, books::VerseRef last) const {
  const std::uint32_t lo = original::pack_verse(first);
  const std::uint32_t hi = original::pack_verse(last);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> found;  // (first verse inside, index)
  if (lo > hi) return {};
  for (std::uint32_t i = 0; i < entities_.size(); ++i) {
    std::optional<std::uint32_t> best;
    // The verses of a form need not be sorted, so all are looked at and the smallest inside is
    // kept: for 10 to 20, the verses 25, 14, 11 leave 11.
    for (const Form& f : entities_[i].names)
      for (std::uint32_t v : f.verses)
        if (v >= lo && v <= hi && (!best || v < *best)) best = v;
    if (best) found.emplace_back(*best, i);
  }
  // Orders by first verse inside the range, then by file order, so entities come out as a reader
  // meets them.
  std::sort(found.begin(), found.end());
  std::vector<const Entity*> out;
  out.reserve(found.size());
  for (const auto& [v, i] : found) out.push_back(&entities_[i]);
  return out;
}

}  // namespace tolvane::names
