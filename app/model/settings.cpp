#include "app/model/settings.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <type_traits>

#include <fmt/format.h>

#include "core/files.h"
#include "core/json.h"
#include "core/records/verse.h"
#include "core/study/store.h"
#include "core/unicode.h"

namespace tolvane::app {
namespace {

using json::Kind;
using json::Value;

constexpr std::string_view KEY = "app";

static_assert(books::FIRST_CHAPTER[42] == 997, "John 1");

// --- values ------------------------------------------------------------------
//
// Every reader answers only yes or no: a refused value takes its default
// and the rest of the document is kept, so there is no message to build.

// No value of the document has a container this deep (the deepest, an
// enumeration's map inside `typo`, opens at 2): from here on values are
// skipped, whatever their nesting, and read as null where nothing takes one.
constexpr std::size_t KEEP_DEPTH = 4;

// An object's keys, each at most once. Sorting keeps this n log n for a
// document of any size.
bool unique_keys(const Value& v) {
  if (v.members.size() < 2) return true;
  std::vector<std::string_view> keys;
  keys.reserve(v.members.size());
  for (const auto& m : v.members) keys.push_back(m.key);
  std::sort(keys.begin(), keys.end());
  return std::adjacent_find(keys.begin(), keys.end()) == keys.end();
}

// The nearest float; past the largest finite one (by more than half a
// step) it is infinite, as a hardware conversion rounds.
float to_f32(double x) {
  constexpr double limit = 0x1.ffffffp127;
  if (x >= limit) return std::numeric_limits<float>::infinity();
  if (x <= -limit) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(x);
}

bool read_value(bool& out, const Value& v) {
  if (v.kind != Kind::Bool) return false;
  out = v.boolean;
  return true;
}

bool read_value(std::string& out, const Value& v) {
  if (v.kind != Kind::String) return false;
  out = v.string;
  return true;
}

// Any JSON number, integers included.
bool read_value(float& out, const Value& v) {
  switch (v.kind) {
    case Kind::Uint: out = to_f32(static_cast<double>(v.unsigned_)); return true;
    case Kind::Int: out = to_f32(static_cast<double>(v.integer)); return true;
    case Kind::Float: out = to_f32(v.number); return true;
    default: return false;
  }
}

// Whole numbers only: the parser already tells 1 from 1.0 and 1e0.
template <class T>
  requires std::is_unsigned_v<T>
bool read_value(T& out, const Value& v) {
  if (v.kind != Kind::Uint || v.unsigned_ > std::numeric_limits<T>::max()) return false;
  out = static_cast<T>(v.unsigned_);
  return true;
}

// A chapter past Revelation 22 is held at it: the reader takes the stored
// chapter as it is.
bool read_value(books::ChapterIdx& out, const Value& v) {
  if (!read_value(out.value, v)) return false;
  out.value = std::min<std::uint16_t>(out.value, books::FIRST_CHAPTER[66] - 1);
  return true;
}

template <class E>
  requires std::is_enum_v<E>
bool read_value(E& out, const Value& v) {
  // A string naming the variant, or {"Variant": null}.
  auto index = json::read_enum(v, variant_names(E{}), json::Form::Text);
  if (!index) return false;
  out = static_cast<E>(*index);
  return true;
}

// Lists and maps are read entry by entry: one entry that cannot be read
// costs that entry alone, never the list, so a save after the load never
// writes back a list or a map that lost good entries.

// The translation ids of the parallel columns: an entry that is no text is
// left out.
bool read_value(std::vector<std::string>& out, const Value& v) {
  if (v.kind != Kind::Array) return false;
  out.clear();
  out.reserve(v.items.size());
  for (const auto& item : v.items)
    if (item.kind == Kind::String) out.push_back(item.string);
  return true;
}

// The highlight names are positional (one a colour): an entry that is no
// text keeps its place as no name, which shows the colour's own.
struct HighlightNames {
  std::vector<std::string>& names;
};
bool read_value(HighlightNames out, const Value& v) {
  if (v.kind != Kind::Array) return false;
  out.names.assign(v.items.size(), std::string());
  for (std::size_t i = 0; i < v.items.size(); ++i)
    if (v.items[i].kind == Kind::String) out.names[i] = v.items[i].string;
  return true;
}

// Four switches in their places: one that is no boolean keeps its default.
bool read_value(std::array<bool, 4>& out, const Value& v) {
  if (v.kind != Kind::Array || v.items.size() != out.size()) return false;
  const std::array<bool, 4> defaults = Settings{}.export_include;
  for (std::size_t i = 0; i < out.size(); ++i)
    if (!read_value(out[i], v.items[i])) out[i] = defaults[i];
  return true;
}

// The shortcut overrides: an entry whose value is no text, or whose id is
// named twice, is left out (its shortcut keeps its default); the others
// stay.
bool read_value(std::map<std::string, std::string>& out, const Value& v) {
  if (v.kind != Kind::Object) return false;
  out.clear();
  std::vector<std::string_view> twice;
  if (!unique_keys(v)) {
    std::vector<std::string_view> keys;
    keys.reserve(v.members.size());
    for (const auto& m : v.members) keys.push_back(m.key);
    std::sort(keys.begin(), keys.end());
    for (std::size_t i = 1; i < keys.size(); ++i)
      if (keys[i] == keys[i - 1] && (twice.empty() || twice.back() != keys[i])) twice.push_back(keys[i]);
  }
  for (const auto& m : v.members) {
    if (m.value.kind != Kind::String) continue;
    if (std::binary_search(twice.begin(), twice.end(), std::string_view(m.key))) continue;
    out.emplace(m.key, m.value.string);
  }
  return true;
}

template <class T>
bool read_value(std::optional<T>& out, const Value& v) {
  if (v.kind == Kind::Null) {
    out.reset();
    return true;
  }
  T value{};
  if (!read_value(value, v)) return false;
  out = std::move(value);
  return true;
}

// The shortest text that reads back to the same float, always with a
// fraction or an exponent: 20.0, 1.6, 0.001, 1e20, 1.5e-7.
void write_f32(std::string& out, float x) {
  if (!std::isfinite(x)) {
    out += "null";
    return;
  }
  if (std::signbit(x)) out += '-';
  x = std::fabs(x);
  if (x == 0.0f) {
    out += "0.0";
    return;
  }
  // Shortest digits in scientific form: "d.ddde±XX".
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  (void)ec;
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  std::size_t e_at = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_at))
    if (c != '.') digits += c;
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_at + 1);
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  const int length = static_cast<int>(digits.size());
  const int point = exponent + 1;  // digits before the decimal point
  if (point >= length && point <= 13) {
    out += digits;
    out.append(static_cast<std::size_t>(point - length), '0');
    out += ".0";
  } else if (point > 0 && point <= 13) {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  } else if (point > -6 && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += std::to_string(exponent);
  }
}

void write_value(std::string& out, bool b) { out += b ? "true" : "false"; }
void write_value(std::string& out, const std::string& s) { json::write_string(out, s); }
void write_value(std::string& out, float x) { write_f32(out, x); }
void write_value(std::string& out, std::uint8_t n) { json::write_uint(out, n); }
void write_value(std::string& out, books::ChapterIdx c) { json::write_uint(out, c.value); }

template <class E>
  requires std::is_enum_v<E>
void write_value(std::string& out, E e) {
  out += '"';
  out += variant_names(e)[static_cast<std::size_t>(e)];
  out += '"';
}

void write_value(std::string& out, const std::vector<std::string>& list) {
  out += '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += ',';
    json::write_string(out, list[i]);
  }
  out += ']';
}

void write_value(std::string& out, const std::array<bool, 4>& flags) {
  out += '[';
  for (std::size_t i = 0; i < flags.size(); ++i) {
    if (i) out += ',';
    write_value(out, flags[i]);
  }
  out += ']';
}

void write_value(std::string& out, const std::map<std::string, std::string>& map) {
  out += '{';
  bool first = true;
  for (const auto& [key, value] : map) {
    if (!first) out += ',';
    first = false;
    json::write_string(out, key);
    out += ':';
    json::write_string(out, value);
  }
  out += '}';
}

template <class T>
void write_value(std::string& out, const std::optional<T>& v) {
  if (v)
    write_value(out, *v);
  else
    out += "null";
}

// --- records -------------------------------------------------------------------
//
// One table per record gives the keys, their order (written and
// positional) and how each value is read and written.

template <class R>
struct Field {
  std::string_view name;
  bool (*read)(R&, const Value&);
  void (*write)(std::string&, const R&);
  void (*reset)(R&);
};

#define SETTINGS_FIELD(R, member)                                                    \
  Field<R> {                                                                         \
    #member, [](R& r, const Value& v) { return read_value(r.member, v); },          \
        [](std::string& out, const R& r) { write_value(out, r.member); },            \
        [](R& r) { r.member = R{}.member; }                                          \
  }

template <class R, std::size_t N>
std::size_t field_index(const std::array<Field<R>, N>& fields, std::string_view key) {
  for (std::size_t i = 0; i < N; ++i)
    if (fields[i].name == key) return i;
  return N;
}

// Value by value: one that is refused, or whose key is named twice, takes
// its default and the others are kept. Keys it does not know are skipped
// with whatever they hold, and so are positional values past the last field
// (a later version's). False only when `v` is neither form.
template <class R, std::size_t N>
bool read_record(R& out, const Value& v, const std::array<Field<R>, N>& fields) {
  if (v.kind == Kind::Object) {
    std::array<std::uint32_t, N> named{};
    std::vector<std::size_t> index;
    index.reserve(v.members.size());
    for (const auto& m : v.members) {
      index.push_back(field_index(fields, m.key));
      if (index.back() < N) ++named[index.back()];
    }
    for (std::size_t i = 0; i < v.members.size(); ++i) {
      const std::size_t f = index[i];
      if (f == N) continue;
      if (named[f] > 1 || !fields[f].read(out, v.members[i].value)) fields[f].reset(out);
    }
    return true;
  }
  if (v.kind == Kind::Array) {
    // Positional: missing trailing values keep their defaults.
    for (std::size_t i = 0; i < std::min(v.items.size(), N); ++i)
      if (!fields[i].read(out, v.items[i])) fields[i].reset(out);
    return true;
  }
  return false;
}

template <class R, std::size_t N>
void write_record(std::string& out, const R& r, const std::array<Field<R>, N>& fields) {
  out += '{';
  for (std::size_t i = 0; i < N; ++i) {
    if (i) out += ',';
    out += '"';
    out += fields[i].name;
    out += "\":";
    fields[i].write(out, r);
  }
  out += '}';
}

const std::array<Field<Typography>, 8> TYPOGRAPHY_FIELDS = {
    SETTINGS_FIELD(Typography, size),          SETTINGS_FIELD(Typography, line_height),
    SETTINGS_FIELD(Typography, mode),          SETTINGS_FIELD(Typography, red_letters),
    SETTINGS_FIELD(Typography, justify),       SETTINGS_FIELD(Typography, verse_numbers),
    SETTINGS_FIELD(Typography, headings),      SETTINGS_FIELD(Typography, measure),
};

const std::array<Field<ShareOptions>, 6> SHARE_FIELDS = {
    SETTINGS_FIELD(ShareOptions, style),       SETTINGS_FIELD(ShareOptions, shape),
    SETTINGS_FIELD(ShareOptions, reference),   SETTINGS_FIELD(ShareOptions, translation),
    SETTINGS_FIELD(ShareOptions, red_letters), SETTINGS_FIELD(ShareOptions, copy),
};

// A stored size is held within the range the app's own controls keep it in
// (a damaged row, another writer): 1e39 read as a float is infinite, and an
// infinite text size lays out an infinite page.
float held(float x, float lo, float hi, float otherwise) {
  if (std::isnan(x)) return otherwise;
  return std::clamp(x, lo, hi);
}

bool read_value(Typography& out, const Value& v) {
  if (!read_record(out, v, TYPOGRAPHY_FIELDS)) return false;
  const Typography defaults;
  out.size = held(out.size, MIN_TEXT_SIZE, MAX_TEXT_SIZE, defaults.size);
  out.line_height = held(out.line_height, MIN_LINE_HEIGHT, MAX_LINE_HEIGHT, defaults.line_height);
  out.measure = held(out.measure, MIN_MEASURE, MAX_MEASURE, defaults.measure);
  return true;
}
bool read_value(ShareOptions& out, const Value& v) { return read_record(out, v, SHARE_FIELDS); }
void write_value(std::string& out, const Typography& t) { write_record(out, t, TYPOGRAPHY_FIELDS); }
void write_value(std::string& out, const ShareOptions& s) { write_record(out, s, SHARE_FIELDS); }

const std::array<Field<Settings>, 27> SETTINGS_FIELDS = {
    SETTINGS_FIELD(Settings, translation),
    SETTINGS_FIELD(Settings, parallel),
    SETTINGS_FIELD(Settings, parallel_on),
    SETTINGS_FIELD(Settings, typo),
    SETTINGS_FIELD(Settings, sidebar_open),
    SETTINGS_FIELD(Settings, sidebar_tab),
    SETTINGS_FIELD(Settings, chapter),
    SETTINGS_FIELD(Settings, verse),
    SETTINGS_FIELD(Settings, whole_words),
    SETTINGS_FIELD(Settings, toolbar_translation),
    SETTINGS_FIELD(Settings, sidebar_attached),
    Field<Settings>{"highlight_names",
                    [](Settings& r, const Value& v) { return read_value(HighlightNames{r.highlight_names}, v); },
                    [](std::string& out, const Settings& r) { write_value(out, r.highlight_names); },
                    [](Settings& r) { r.highlight_names = Settings{}.highlight_names; }},
    SETTINGS_FIELD(Settings, reduce_motion),
    SETTINGS_FIELD(Settings, flash_jumps),
    SETTINGS_FIELD(Settings, continuous_scroll),
    SETTINGS_FIELD(Settings, export_include),
    SETTINGS_FIELD(Settings, backup_auto),
    SETTINGS_FIELD(Settings, backup_weekly),
    SETTINGS_FIELD(Settings, shortcuts),
    SETTINGS_FIELD(Settings, share),
    SETTINGS_FIELD(Settings, ask_translation),
    SETTINGS_FIELD(Settings, ask_consent),
    SETTINGS_FIELD(Settings, ask_beta),
    SETTINGS_FIELD(Settings, share_consent),
    SETTINGS_FIELD(Settings, library_consent),
    SETTINGS_FIELD(Settings, home_church),
    SETTINGS_FIELD(Settings, onboarded),
};

#undef SETTINGS_FIELD

// Rounded half away from zero into 0..=65535; not a number gives 0.
std::uint16_t to_u16(double x) {
  if (std::isnan(x)) return 0;
  return static_cast<std::uint16_t>(std::clamp(std::round(x), 0.0, 65535.0));
}

}  // namespace

std::string Typography::to_json() const {
  std::string out;
  out.reserve(160);
  write_value(out, *this);
  return out;
}

Settings Settings::load(study::StudyStore& store) {
  auto text = store.read_setting(KEY);
  if (!text) {
    Settings unread;
    unread.read_failed = true;
    return unread;
  }
  if (!*text) return Settings{};
  if (auto read = from_json(**text)) return std::move(*read);
  Settings unread;
  unread.unreadable = std::move(**text);
  return unread;
}

std::optional<Settings> Settings::from_json(std::string_view text) {
  // A real document is a few kB; one of megabytes is not ours to parse.
  if (text.size() > files::DATA_FILE_CAP) return std::nullopt;
  auto value = json::parse_pruned(text, KEEP_DEPTH);
  if (!value) return std::nullopt;
  Settings out;
  if (!read_record(out, *value, SETTINGS_FIELDS)) return std::nullopt;
  return out;
}

std::string Settings::unreadable_key(std::int64_t seconds) {
  return fmt::format("{}{}", UNREADABLE_PREFIX, seconds);
}

Result<void> Settings::save(study::StudyStore& store) {
  if (read_failed) {
    // Write only where a successful read would have let us: no document,
    // or one that reads not at all (and is kept aside first, below). One
    // that reads was never loaded and stays.
    auto row = store.read_setting(KEY);
    if (!row) return std::unexpected(std::move(row).error());
    if (*row && from_json(**row)) return {};
    if (*row) unreadable = std::move(**row);
    read_failed = false;
  }
  if (unreadable) {
    // Under a key nothing else writes, before the defaults go over it.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    TRY(store.set_setting(unreadable_key(std::max<std::int64_t>(now.count(), 0)), *unreadable));
    unreadable.reset();
  }
  std::string text = to_json();
  if (text.empty()) return {};
  return store.set_setting(KEY, text);
}

std::string Settings::to_json() const {
  std::string out;
  out.reserve(1024);
  write_record(out, *this, SETTINGS_FIELDS);
  return out;
}

std::string Settings::highlight_name(std::size_t color) const {
  if (color < highlight_names.size()) {
    std::string_view name = unicode::trim(highlight_names[color]);
    if (!name.empty()) return std::string(name);
  }
  if (color >= records::HIGHLIGHT_COLORS.size()) return {};
  std::string name(records::HIGHLIGHT_COLORS[color]);
  name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name;
}

records::Reading Settings::to_reading() const {
  records::Reading r;
  r.translation = translation;
  r.size = to_u16(static_cast<double>(typo.size) * 100.0 / 20.0);
  r.line_spacing = to_u16(static_cast<double>(typo.line_height) * 100.0);
  r.line_length = to_u16(static_cast<double>(typo.measure) * 2.0625);
  r.verse_per_line = typo.mode == ReadingMode::VersePerLine;
  r.red_letters = typo.red_letters;
  r.justify = typo.justify;
  r.verse_numbers = typo.verse_numbers;
  r.headings = typo.headings;
  r.continuous = continuous_scroll;
  // Exactly one name per colour: cut or padded.
  r.highlight_names.assign(highlight_names.begin(),
                           highlight_names.begin() + static_cast<std::ptrdiff_t>(
                                                         std::min(highlight_names.size(), std::size_t{6})));
  r.highlight_names.resize(6);
  return r;
}

void Settings::apply_reading(const records::Reading& r) {
  translation = r.translation;
  typo.size = std::clamp(static_cast<float>(r.size * 20.0 / 100.0), MIN_TEXT_SIZE, MAX_TEXT_SIZE);
  typo.line_height = std::clamp(static_cast<float>(r.line_spacing / 100.0), MIN_LINE_HEIGHT, MAX_LINE_HEIGHT);
  typo.measure = static_cast<float>(std::clamp(r.line_length, MIN_LINE_LENGTH, MAX_LINE_LENGTH) / 2.0625);
  typo.mode = r.verse_per_line ? ReadingMode::VersePerLine : ReadingMode::Paragraph;
  typo.red_letters = r.red_letters;
  typo.justify = r.justify;
  typo.verse_numbers = r.verse_numbers;
  typo.headings = r.headings;
  continuous_scroll = r.continuous;
  highlight_names = r.highlight_names;
}

bool Settings::mirror_appearance(records::Scheme s, records::Theme t, std::optional<bool> system_dark) {
  scheme = static_cast<std::uint8_t>(s);
  // A theme the palette table does not have falls back to the first.
  auto index = static_cast<std::uint8_t>(t);
  theme = index < records::THEMES.size() ? index : 0;
  bool want_dark = resolve_dark(scheme, system_dark);
  if (want_dark == dark && theme == applied_theme) return false;
  dark = want_dark;
  applied_theme = theme;
  return true;
}

bool resolve_dark(std::uint8_t scheme, std::optional<bool> system_dark) {
  if (scheme == 1) return false;
  if (scheme == 0) return system_dark.value_or(false);
  return true;
}

}  // namespace tolvane::app
