#include "core/study/import.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <system_error>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "core/files.h"
#include "core/json.h"
#include "core/json_stream.h"
#include "core/records/item.h"
#include "core/study/items.h"
#include "core/study/marks.h"
#include "core/study/notes.h"
#include "core/study/outbox.h"
#include "core/study/uuid.h"
#include "core/unicode.h"

namespace tolvane::json {

// The verse part's fields come first in each entry, at the entry's level.
template <>
struct Schema<study::ExportHighlight> {
  using R = study::ExportHighlight;
  static constexpr std::string_view name = "ExportHighlight";
  static constexpr std::string_view expecting = "struct ExportHighlight";
  static constexpr auto fields =
      std::tuple{field("reference", &R::reference), field("book", &R::book),   field("chapter", &R::chapter),
                 field("verse", &R::verse),         optional_field("text", &R::text), field("color", &R::color),
                 field("created", &R::created)};
};

template <>
struct Schema<study::ExportNote> {
  using R = study::ExportNote;
  static constexpr std::string_view name = "ExportNote";
  static constexpr std::string_view expecting = "struct ExportNote";
  static constexpr auto fields =
      std::tuple{field("reference", &R::reference), field("book", &R::book),     field("chapter", &R::chapter),
                 field("verse", &R::verse),         optional_field("text", &R::text), field("note", &R::note),
                 field("created", &R::created),     field("updated", &R::updated), optional_field("uid", &R::uid),
                 optional_field("conflict_of", &R::conflict_of)};
};

template <>
struct Schema<study::ExportBookmark> {
  using R = study::ExportBookmark;
  static constexpr std::string_view name = "ExportBookmark";
  static constexpr std::string_view expecting = "struct ExportBookmark";
  static constexpr auto fields =
      std::tuple{field("reference", &R::reference), field("book", &R::book),   field("chapter", &R::chapter),
                 field("verse", &R::verse),         optional_field("text", &R::text), field("label", &R::label),
                 field("created", &R::created)};
};

template <>
struct Schema<study::ExportReading> {
  using R = study::ExportReading;
  static constexpr std::string_view name = "ExportReading";
  static constexpr std::string_view expecting = "struct ExportReading";
  static constexpr auto fields = std::tuple{
      field("started", &R::started),   field("book", &R::book),         field("chapter", &R::chapter),
      field("translation", &R::translation), field("seconds", &R::seconds), field("furthest", &R::furthest),
      field("verses", &R::verses)};
};

}  // namespace tolvane::json

namespace tolvane::study {
namespace {

using json::Form;
using json::Value;

constexpr Form TEXT = Form::Text;

// Highlights, notes and bookmarks are objects only; the array form is
// taken for history and plan entries and for the document.
template <class R>
Result<void> read_object(R& out, Value& v) {
  if (v.kind != json::Kind::Object) return fail(json::invalid_type(v, json::Schema<R>::expecting, TEXT));
  TRY(json::read_record(out, v, TEXT));
  // The verse's text is only there for people reading the file.
  out.text.reset();
  return {};
}

// A list of the document, whose entries were read as they were walked.
Result<void> streamed_list(const Value& v) {
  if (v.kind != json::Kind::Array) return fail(json::invalid_type(v, "a sequence", TEXT));
  return {};
}

template <class R, class F>
Result<void> read_list(std::vector<R>& out, const Value& v, F&& read_one) {
  if (v.kind != json::Kind::Array) return fail(json::invalid_type(v, "a sequence", TEXT));
  out.clear();
  out.resize(v.items.size());
  for (std::size_t i = 0; i < v.items.size(); ++i) TRY(read_one(out[i], v.items[i]));
  return {};
}

Result<std::string> text_value(const Value& v) {
  if (v.kind != json::Kind::String) return fail(json::invalid_type(v, "a string", TEXT));
  return v.string;
}

Result<std::optional<std::string>> optional_text(const Value& v) {
  if (v.is_null()) return std::optional<std::string>();
  return std::optional<std::string>(TRY(text_value(v)));
}

// A read mark: exactly [day, passage].
Result<void> read_mark(std::pair<std::uint16_t, std::uint8_t>& out, const Value& v) {
  if (v.kind != json::Kind::Array) return fail(json::invalid_type(v, "a tuple of size 2", TEXT));
  if (v.items.size() < 2)
    return fail(json::error_at(fmt::format("invalid length {}, expected a tuple of size 2", v.items.size()), v.pos,
                               TEXT));
  out.first = TRY(json::read_uint<std::uint16_t>(v.items[0], TEXT));
  out.second = TRY(json::read_uint<std::uint8_t>(v.items[1], TEXT));
  if (v.items.size() > 2) return fail(json::long_array(std::span<const Value>(v.items), 2, TEXT));
  return {};
}

// A record read field by field, in object or array form: `read_field(i, v)`
// reads field i of `names`; `required` marks the fields an object must
// hold, `needed` is how many leading values the array form must give.
template <class F>
Result<void> read_fields(const Value& v, std::string_view name, std::span<const std::string_view> names,
                         std::span<const bool> required, std::size_t needed, F&& read_field) {
  const std::size_t n = names.size();
  if (v.kind == json::Kind::Object) {
    std::vector<bool> seen(n, false);
    for (const auto& m : v.members) {
      std::size_t i = 0;
      while (i < n && names[i] != m.key) ++i;
      if (i == n) continue;
      if (seen[i]) return fail(json::duplicate_field(names[i], m.key_pos, TEXT));
      seen[i] = true;
      TRY(read_field(i, m.value));
    }
    for (std::size_t i = 0; i < n; ++i)
      if (required[i] && !seen[i]) return fail(json::missing_field(names[i], v.pos, TEXT));
    return {};
  }
  if (v.kind == json::Kind::Array) {
    const std::size_t given = std::min(v.items.size(), n);
    for (std::size_t i = 0; i < given; ++i) TRY(read_field(i, v.items[i]));
    if (given < needed) return fail(json::short_array(name, given, n, v, TEXT));
    if (v.items.size() > n) return fail(json::long_array(std::span<const Value>(v.items), n, TEXT));
    return {};
  }
  return fail(json::invalid_type(v, fmt::format("struct {}", name), TEXT));
}

constexpr std::array<std::string_view, 4> PLAN_NAMES = {"id", "started", "finished", "read"};

// The marks of a plan's read list are taken as they are read (Walk); here
// the list stands empty.
Result<void> read_plan(ExportPlan& out, const Value& v) {
  static constexpr std::array<bool, 4> REQUIRED = {true, true, false, true};
  return read_fields(v, "ExportPlan", PLAN_NAMES, REQUIRED, 4, [&](std::size_t i, const Value& x) -> Result<void> {
    switch (i) {
      case 0: out.id = TRY(text_value(x)); break;
      case 1: out.started = TRY(text_value(x)); break;
      case 2: out.finished = TRY(optional_text(x)); break;
      default: TRY(read_list(out.read, x, read_mark)); break;
    }
    return {};
  });
}

// --- walking the document ---------------------------------------------------
//
// The text is walked with a cursor, never parsed into a tree: what the
// reader ignores (unknown keys at any level, whatever they hold) is checked
// and dropped unbuilt, each entry of a list is built from its known members
// alone and becomes a record at once, and a plan's read marks are taken one
// by one. What is kept (the records and their texts) is counted against
// IMPORT_BUDGET.

class Walk {
 public:
  Walk(std::string_view text, std::uint64_t budget) : c_(text), budget_(budget) {}

  Result<ExportDoc> document() {
    ExportDoc doc;
    doc.app.clear();
    doc.format = 0;
    static constexpr std::array<std::string_view, 9> NAMES = {
        "app", "format", "exported_at", "translation", "highlights", "notes", "bookmarks", "history", "plans"};
    static constexpr std::array<bool, 9> REQUIRED = {true, true, true, true, false, false, false, false, false};
    auto field = [&](std::size_t i) -> Result<void> {
      if (i >= 4) return list(doc, i - 4);
      Value v;
      TRY(flat(v));
      switch (i) {
        case 0: doc.app = TRY(text_value(v)); break;
        case 1: doc.format = TRY(json::read_uint<std::uint32_t>(v, TEXT)); break;
        case 2: doc.exported_at = TRY(text_value(v)); break;
        default: doc.translation = TRY(text_value(v)); break;
      }
      return keep(heap(doc.app) + heap(doc.exported_at) + heap(doc.translation));
    };
    const json::Kind kind = TRY(c_.peek());
    if (kind == json::Kind::Object) {
      TRY(c_.begin_object());
      std::uint32_t seen = 0;
      std::string key;
      json::Position at;
      while (TRY(c_.next_member(key, at))) {
        const std::size_t i = index_of(NAMES, key);
        if (i == NAMES.size()) {
          TRY(c_.skip());
          continue;
        }
        if (seen >> i & 1u) return fail(json::duplicate_field(NAMES[i], at, TEXT));
        seen |= 1u << i;
        TRY(field(i));
      }
      for (std::size_t i = 0; i < NAMES.size(); ++i)
        if (REQUIRED[i] && !(seen >> i & 1u)) return fail(json::missing_field(NAMES[i], c_.closed_at(), TEXT));
    } else if (kind == json::Kind::Array) {
      TRY(c_.begin_array());
      std::size_t given = 0;
      while (TRY(c_.next_item())) {
        if (given == NAMES.size()) {
          Value extra;
          TRY(c_.skip(&extra));
          return fail(json::at("trailing characters", extra.pos));
        }
        TRY(field(given++));
      }
      if (given < 4) {
        Value whole;
        whole.pos = c_.closed_at();
        return fail(json::short_array("ExportDoc", given, NAMES.size(), whole, TEXT));
      }
    } else {
      Value v;
      TRY(c_.value(v));
      return fail(json::invalid_type(v, "struct ExportDoc", TEXT));
    }
    if (auto rest = c_.rest()) return fail(std::move(*rest));
    return doc;
  }

 private:
  using Mark = std::pair<std::uint16_t, std::uint8_t>;

  template <std::size_t N>
  static std::size_t index_of(const std::array<std::string_view, N>& names, std::string_view key) {
    return static_cast<std::size_t>(std::find(names.begin(), names.end(), key) - names.begin());
  }

  // What a text costs beyond its record.
  static std::uint64_t heap(const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; }
  static std::uint64_t heap(const std::optional<std::string>& s) { return s ? heap(*s) : 0; }
  static std::uint64_t heap(const ExportVerse& v) { return heap(v.reference) + heap(v.book) + heap(v.text); }
  static std::uint64_t cost(const ExportHighlight& e) { return sizeof e + heap(e) + heap(e.created); }
  static std::uint64_t cost(const ExportNote& e) {
    return sizeof e + heap(e) + heap(e.note) + heap(e.created) + heap(e.updated) + heap(e.uid) + heap(e.conflict_of);
  }
  static std::uint64_t cost(const ExportBookmark& e) { return sizeof e + heap(e) + heap(e.label) + heap(e.created); }
  static std::uint64_t cost(const ExportReading& e) {
    return sizeof e + heap(e.started) + heap(e.book) + heap(e.translation);
  }
  static std::uint64_t cost(const ExportPlan& e) {
    return sizeof e + heap(e.id) + heap(e.started) + heap(e.finished);  // the marks are counted as they come
  }

  Result<void> keep(std::uint64_t bytes) {
    kept_ += bytes;
    if (kept_ > budget_) return fail(std::string(EXPORT_TOO_LARGE));
    return {};
  }

  // One value for a record reader: a scalar whole; a container with its
  // first two elements or members, each a scalar or a container's stub (a
  // known field never holds more: the one-key colour object at most).
  Result<void> flat(Value& out) {
    constexpr std::size_t CHILDREN = 2;
    const json::Kind kind = TRY(c_.peek());
    if (kind == json::Kind::Array) {
      TRY(c_.begin_array());
      out.kind = json::Kind::Array;
      while (TRY(c_.next_item())) TRY(out.items.size() < CHILDREN ? c_.skip(&out.items.emplace_back()) : c_.skip());
      out.pos = c_.closed_at();
      return {};
    }
    if (kind == json::Kind::Object) {
      TRY(c_.begin_object());
      out.kind = json::Kind::Object;
      std::string key;
      json::Position at;
      while (TRY(c_.next_member(key, at))) {
        if (out.members.size() == CHILDREN) {
          TRY(c_.skip());
          continue;
        }
        json::Member& m = out.members.emplace_back();
        m.key = std::move(key);
        m.key_pos = at;
        TRY(c_.skip(&m.value));
      }
      out.pos = c_.closed_at();
      return {};
    }
    return c_.value(out);
  }

  // A plan's read marks, one at a time into `marks`; `out` is the list's
  // stub (its end), or what stands in its place for the plan's reader to
  // name.
  Result<void> read_marks(Value& out, std::vector<Mark>& marks) {
    if (TRY(c_.peek()) != json::Kind::Array) return flat(out);
    TRY(c_.begin_array());
    while (TRY(c_.next_item())) {
      Value v;
      const json::Kind kind = TRY(c_.peek());
      if (kind == json::Kind::Array) {
        // A mark's third element is kept too, to be named as one too many.
        TRY(c_.begin_array());
        v.kind = json::Kind::Array;
        while (TRY(c_.next_item())) TRY(v.items.size() < 3 ? c_.skip(&v.items.emplace_back()) : c_.skip());
        v.pos = c_.closed_at();
      } else {
        TRY(flat(v));
      }
      TRY(read_mark(marks.emplace_back(), v));
      TRY(keep(sizeof(Mark)));
    }
    out.kind = json::Kind::Array;
    out.pos = c_.closed_at();
    return {};
  }

  // An entry as its reader wants it: in the object form only the members
  // `names` lists (a known key met a second time is the last one kept: the
  // reader fails there); in the array form the values in their places and
  // one more (to be named as too many). The value at `marks_at` is a
  // plan's read list, taken into `marks`.
  template <std::size_t N>
  Result<void> entry(Value& out, const std::array<std::string_view, N>& names, std::vector<Mark>* marks = nullptr,
                     std::size_t marks_at = N) {
    const json::Kind kind = TRY(c_.peek());
    if (kind == json::Kind::Object) {
      TRY(c_.begin_object());
      out.kind = json::Kind::Object;
      bool twice = false;
      std::string key;
      json::Position at;
      while (TRY(c_.next_member(key, at))) {
        const std::size_t i = index_of(names, key);
        if (twice || i == N) {
          TRY(c_.skip());
          continue;
        }
        for (const auto& m : out.members) twice = twice || m.key == key;
        json::Member& m = out.members.emplace_back();
        m.key = std::move(key);
        m.key_pos = at;
        TRY(marks && i == marks_at && !twice ? read_marks(m.value, *marks) : flat(m.value));
      }
      out.pos = c_.closed_at();
      return {};
    }
    if (kind == json::Kind::Array) {
      TRY(c_.begin_array());
      out.kind = json::Kind::Array;
      while (TRY(c_.next_item())) {
        const std::size_t i = out.items.size();
        if (i > N) {
          TRY(c_.skip());
          continue;
        }
        Value& v = out.items.emplace_back();
        TRY(marks && i == marks_at ? read_marks(v, *marks) : flat(v));
      }
      out.pos = c_.closed_at();
      return {};
    }
    return c_.value(out);
  }

  template <class R>
  static constexpr auto names_of() {
    return json::detail::field_names<R>;
  }

  // One entry of list `which` (highlights, notes, bookmarks, history, plans).
  Result<void> take(ExportDoc& doc, std::size_t which) {
    Value v;
    switch (which) {
      case 0: {
        TRY(entry(v, names_of<ExportHighlight>()));
        TRY(read_object(doc.highlights.emplace_back(), v));
        return keep(cost(doc.highlights.back()));
      }
      case 1: {
        TRY(entry(v, names_of<ExportNote>()));
        TRY(read_object(doc.notes.emplace_back(), v));
        return keep(cost(doc.notes.back()));
      }
      case 2: {
        TRY(entry(v, names_of<ExportBookmark>()));
        TRY(read_object(doc.bookmarks.emplace_back(), v));
        return keep(cost(doc.bookmarks.back()));
      }
      case 3: {
        TRY(entry(v, names_of<ExportReading>()));
        TRY(json::read_record(doc.history.emplace_back(), v, TEXT));
        return keep(cost(doc.history.back()));
      }
      default: {
        std::vector<Mark> marks;
        TRY(entry(v, PLAN_NAMES, &marks, 3));
        ExportPlan& plan = doc.plans.emplace_back();
        TRY(read_plan(plan, v));
        plan.read = std::move(marks);
        return keep(cost(plan));
      }
    }
  }

  Result<void> list(ExportDoc& doc, std::size_t which) {
    if (TRY(c_.peek()) != json::Kind::Array) {
      Value v;
      TRY(flat(v));
      return streamed_list(v);
    }
    TRY(c_.begin_array());
    while (TRY(c_.next_item())) TRY(take(doc, which));
    return {};
  }

  json::Cursor c_;
  std::uint64_t budget_;
  std::uint64_t kept_ = 0;
};

// Only the USFM code, trimmed, in any letter case.
std::optional<books::BookId> book_of(std::string_view text) { return books::BookId::from_usfm(unicode::trim(text)); }

Result<books::VerseRef> verse_of(const ExportVerse& e) {
  auto book = book_of(e.book);
  if (!book) return fail("unknown book {}", e.book);
  return books::VerseRef{*book, e.chapter, e.verse};
}

// A slice of the time text as a signed decimal ("+5", "-045").
std::optional<std::int64_t> slice(std::string_view text, std::size_t from, std::size_t to) {
  if (!unicode::is_char_boundary(text, from) || !unicode::is_char_boundary(text, to)) return std::nullopt;
  std::string_view s = text.substr(from, to - from);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if (a % b != 0 && ((a < 0) != (b < 0))) --q;
  return q;
}

// --- the working note map ---------------------------------------------------

bool verse_valid(books::VerseRef v) { return records::VerseId::is_valid(records::VerseId::pack(v)); }

records::Anchor verse_anchor(books::VerseRef v) {
  auto id = records::VerseId::pack(v);
  return {id, id, records::AnchorOrigin::User, std::nullopt, std::nullopt};
}

// What the merge asks of the stored notes after every entry, kept up to date
// one written item at a time instead of re-reading every note per entry:
// - the verse note of a verse, as the store's per-verse loader would pick it
//   (the first live note item by creation time, then uid, whose one user
//   anchor is that verse and that is no conflict copy of a live note);
// - whether a live note on a verse (by its first anchor, as `all_notes`
//   places it) has a given text.
class NoteIndex {
 public:
  explicit NoteIndex(Connection& db) : db_(db) {}

  Result<void> load() {
    auto stmt = TRY(db_.cached("SELECT uid, created, updated, record FROM items WHERE kind = 'note' AND deleted = 0"));
    std::vector<std::string> uids;
    while (TRY(stmt.step())) {
      auto item = records::Item::from_json(stmt.text(3));
      if (!item) continue;
      std::string uid(stmt.text(0));
      add(uid, make_row(stmt.integer(1), stmt.integer(2), *item));
      uids.push_back(std::move(uid));
    }
    // Conflict copies are told apart only once every live uid is known.
    for (const auto& uid : uids) place(uid);
    return {};
  }

  std::optional<Note> verse_note(books::VerseRef verse) const {
    auto it = candidates_.find(verse);
    if (it == candidates_.end() || it->second.empty()) return std::nullopt;
    const auto& uid = it->second.begin()->second;
    const Row& r = rows_.at(uid);
    return Note{uid, r.text, r.created, r.updated, false};
  }

  bool has_text(books::VerseRef verse, const std::string& text) const {
    auto it = texts_.find(verse);
    return it != texts_.end() && it->second.contains(text);
  }

  // Takes in the item's row as the database now holds it.
  Result<void> refresh(const std::string& uid) {
    std::optional<Row> now;
    {
      auto stmt = TRY(db_.cached("SELECT kind, deleted, created, updated, record FROM items WHERE uid = ?1"));
      stmt.bind(1, uid);
      if (TRY(stmt.step()) && stmt.text(0) == "note" && stmt.integer(1) == 0) {
        if (auto item = records::Item::from_json(stmt.text(4))) now = make_row(stmt.integer(2), stmt.integer(3), *item);
      }
    }
    bool was = rows_.contains(uid);
    if (was) {
      unplace(uid);
      remove(uid);
    }
    if (now) {
      add(uid, std::move(*now));
      place(uid);
    }
    // A live uid appearing or going decides whether the items that name it
    // as their original are conflict copies.
    if (was != now.has_value()) {
      auto it = dependents_.find(uid);
      if (it != dependents_.end()) {
        for (const auto& d : std::vector<std::string>(it->second)) {
          unplace(d);
          place(d);
        }
      }
    }
    return {};
  }

 private:
  struct Row {
    std::int64_t created = 0;
    std::int64_t updated = 0;
    std::string text;
    std::optional<std::string> conflict_of;
    std::optional<books::VerseRef> first;  // the verse of the first anchor
    std::optional<books::VerseRef> note;   // the verse it may be the note of
  };

  static Row make_row(std::int64_t created, std::int64_t updated, const records::Item& item) {
    Row r{created, updated, item.text.value_or(""), item.conflict_of, std::nullopt, std::nullopt};
    if (!item.anchors.empty()) r.first = decode_verse(item.anchors.front().from);
    if (item.kind == records::ItemKind::Note && !item.deleted_at) r.note = note_verse(item);
    return r;
  }

  void add(const std::string& uid, Row row) {
    if (row.first) ++texts_[*row.first][row.text];
    if (row.conflict_of) dependents_[*row.conflict_of].push_back(uid);
    rows_.insert_or_assign(uid, std::move(row));
  }

  void remove(const std::string& uid) {
    auto it = rows_.find(uid);
    const Row& row = it->second;
    if (row.first) {
      auto& texts = texts_[*row.first];
      if (auto t = texts.find(row.text); t != texts.end() && --t->second == 0) texts.erase(t);
    }
    if (row.conflict_of) {
      auto& list = dependents_[*row.conflict_of];
      std::erase(list, uid);
      if (list.empty()) dependents_.erase(*row.conflict_of);
    }
    rows_.erase(it);
  }

  void place(const std::string& uid) {
    auto it = rows_.find(uid);
    if (it == rows_.end()) return;
    const Row& row = it->second;
    if (!row.note) return;
    if (row.conflict_of && rows_.contains(*row.conflict_of)) return;
    candidates_[*row.note].emplace(row.created, uid);
  }

  void unplace(const std::string& uid) {
    auto it = rows_.find(uid);
    if (it == rows_.end() || !it->second.note) return;
    auto c = candidates_.find(*it->second.note);
    if (c != candidates_.end()) c->second.erase({it->second.created, uid});
  }

  Connection& db_;
  std::unordered_map<std::string, Row> rows_;
  std::unordered_map<books::VerseRef, std::unordered_map<std::string, int>, VerseHash> texts_;
  std::unordered_map<books::VerseRef, std::set<std::pair<std::int64_t, std::string>>, VerseHash> candidates_;
  std::unordered_map<std::string, std::vector<std::string>> dependents_;
};

// An entry with what was read of it before the transaction.
struct Dated {
  books::VerseRef verse;
  std::optional<std::int64_t> created;
  std::optional<std::int64_t> updated;
};

Result<void> merge_note(Connection& db, NoteIndex& index, std::unordered_set<books::VerseRef, VerseHash>& seen,
                        const ExportNote& e, const Dated& d) {
  const books::VerseRef verse = d.verse;
  const bool named_before = !seen.insert(verse).second;
  const std::optional<Note> current = index.verse_note(verse);
  const std::int64_t created = d.created.value_or(now());
  const std::int64_t updated = d.updated.value_or(now());
  if (unicode::trim(e.note).empty()) return {};

  auto queue = [&](const std::string& uid) -> Result<void> {
    if (verse_valid(verse)) TRY(enqueue_outbox(db, study::Kind::Note, uid, now()));
    return index.refresh(uid);
  };

  // A uid taken by an item that is not a note leaves that item alone: the
  // entry becomes a note of its own under a new uid.
  bool uid_taken = false;
  if (e.uid) {
    if (auto stored = TRY(item_record(db, *e.uid))) {
      if (stored->item.kind == records::ItemKind::Note) {
        records::Item& item = stored->item;
        if (!item.deleted_at && item.text && *item.text == e.note) return {};
        set_note_text(item, e.note);
        item.deleted_at.reset();
        TRY(upsert_item(db, item, created, updated));
        return queue(item.uid);
      }
      uid_taken = true;
    }
  }

  if (index.has_text(verse, e.note)) return {};

  if (e.uid || named_before) {
    std::string uid = e.uid && !uid_taken ? *e.uid : random_uuid();
    records::Item item = note_item(uid, {verse_anchor(verse)}, e.note, created);
    item.conflict_of = e.conflict_of;
    TRY(upsert_item(db, item, created, updated));
    return queue(uid);
  }
  auto saved = TRY(save_verse_note(db, current, verse, e.note, created, updated));
  if (saved) TRY(index.refresh(saved->uid));
  return {};
}

}  // namespace

std::optional<std::int64_t> parse_export_time(std::string_view text) {
  if (text.size() < 19) return std::nullopt;
  auto year = slice(text, 0, 4);
  auto month = slice(text, 5, 7);
  auto day = slice(text, 8, 10);
  auto hour = slice(text, 11, 13);
  auto minute = slice(text, 14, 16);
  auto second = slice(text, 17, 19);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // Days from the civil date, the year counted from March.
  std::int64_t m = ((*month + 9) % 12 + 12) % 12;
  std::int64_t y = *month <= 2 ? *year - 1 : *year;
  std::int64_t days = 365 * y + floor_div(y, 4) - floor_div(y, 100) + floor_div(y, 400) + floor_div(153 * m + 2, 5) +
                      *day - 719'469;
  return days * 86'400 + *hour * 3'600 + *minute * 60 + *second;
}

Result<ExportDoc> read_export(std::string_view text, std::uint64_t budget) { return Walk(text, budget).document(); }

Result<StudyStore::ImportCounts> StudyStore::import_json(std::string_view text) {
  // Everything that can be refused is refused before the write lock is
  // taken, so a malformed document never reaches the database.
  auto read = read_export(text);
  if (!read && read.error().full() == EXPORT_TOO_LARGE) return fail(std::move(read).error());
  if (!read) return fail(std::move(read).error().context("not a tolvane export"));
  const ExportDoc doc = std::move(*read);
  if (doc.app != "tolvane" && doc.app != "tolvane-beta") return fail("not a tolvane export");

  auto dated = [](const ExportVerse& e, const std::string& created,
                  const std::string* updated) -> Result<Dated> {
    return Dated{TRY(verse_of(e)), parse_export_time(created),
                 updated ? parse_export_time(*updated) : std::nullopt};
  };
  std::vector<Dated> highlights, notes, bookmarks;
  highlights.reserve(doc.highlights.size());
  for (const auto& e : doc.highlights) highlights.push_back(TRY(dated(e, e.created, nullptr)));
  notes.reserve(doc.notes.size());
  for (const auto& e : doc.notes) notes.push_back(TRY(dated(e, e.created, &e.updated)));
  bookmarks.reserve(doc.bookmarks.size());
  for (const auto& e : doc.bookmarks) bookmarks.push_back(TRY(dated(e, e.created, nullptr)));

  TRY(in_immediate(db_, [&]() -> Result<void> {
    for (std::size_t i = 0; i < doc.highlights.size(); ++i)
      TRY(upsert_highlight_row(db_, highlights[i].verse, doc.highlights[i].color,
                               highlights[i].created.value_or(now())));

    if (!doc.notes.empty()) {
      NoteIndex index(db_);
      TRY(index.load());
      std::unordered_set<books::VerseRef, VerseHash> seen;
      for (std::size_t i = 0; i < doc.notes.size(); ++i) TRY(merge_note(db_, index, seen, doc.notes[i], notes[i]));
    }

    for (std::size_t i = 0; i < doc.bookmarks.size(); ++i)
      TRY(upsert_bookmark_row(db_, bookmarks[i].verse, doc.bookmarks[i].label, bookmarks[i].created.value_or(now())));

    for (const auto& r : doc.history) {
      auto book = book_of(r.book);
      if (!book) continue;
      auto stmt = TRY(db_.cached(
          "INSERT OR REPLACE INTO reading(started, book, chapter, translation, seconds, furthest, verses) "
          "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
      TRY(stmt.run(parse_export_time(r.started).value_or(now()), book->info().usfm, int{r.chapter}, r.translation,
                   r.seconds, int{r.furthest}, int{r.verses}));
    }

    for (const auto& p : doc.plans) {
      std::optional<std::int64_t> finished;
      if (p.finished) finished = parse_export_time(*p.finished);
      {
        auto stmt = TRY(db_.cached("INSERT OR REPLACE INTO plans(id, started, finished) VALUES(?1, ?2, ?3)"));
        TRY(stmt.run(p.id, parse_export_time(p.started).value_or(now()), finished));
      }
      for (const auto& [day, passage] : p.read) {
        auto stmt =
            TRY(db_.cached("INSERT OR REPLACE INTO plan_reads(plan, day, passage, at) VALUES(?1, ?2, ?3, ?4)"));
        TRY(stmt.run(p.id, int{day}, int{passage}, now()));
      }
    }
    return {};
  }));

  TRY(reload_cache());
  if (!doc.highlights.empty() || !doc.notes.empty() || !doc.bookmarks.empty()) notify();
  return ImportCounts{doc.highlights.size(), doc.notes.size(), doc.bookmarks.size()};
}

Result<std::string> read_export_file(const std::filesystem::path& path) {
  // A pipe or a device chosen by mistake is refused at once, a file too
  // large by its size before it is read.
  auto text = TRY(files::read_regular(path, EXPORT_FILE_CAP));
  if (!unicode::is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
  return text;
}

Result<std::string> read_named_export_file(const std::filesystem::path& path) {
  auto text = TRY(files::read_named(path, EXPORT_FILE_CAP));
  if (!unicode::is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
  return text;
}

}  // namespace tolvane::study
