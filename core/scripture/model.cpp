/*
 * Converts a translation's metadata to and from JSON and hands out views of its verses. Reading
 * goes from the text through TranslationMeta to the origin and the book titles, and the first
 * error ends it and is passed up. Verses are rows of one table for the whole translation: chapter
 * c owns the rows from chapter_starts[c] up to, but not including, chapter_starts[c + 1]. Lookups
 * by row or reference end in Translation::view, which cuts slices out of the shared text, marks
 * and spans. Those slices own nothing, so they are valid while the translation lives and its
 * buffers stay unchanged.
 */
#include "core/scripture/model.h"

#include <algorithm>

#include "core/json_tree.h"
#include "core/search/kept.h"

namespace tolvane::model {

namespace {

// The order must match the alternatives of Origin::value: kind() indexes this table with
// value.index(), and the switch in Origin::from_json relies on the same positions, so "imported"
// must stay at 1.
constexpr std::string_view ORIGIN_KINDS[] = {"bundled", "imported", "online"};

// The tag is read separately; this keeps a repeated "kind" an error.
json::Field kind_field() {
  return json::Field{"kind", true, [](const json::Value&) -> Result<void> { return {}; }};
}

}  // namespace

// --- JSON ------------------------------------------------------------------

json::Ordered BookTitle::to_json() const {
  json::Ordered o = json::Ordered::object();
  o["short"] = short_title;
  o["long"] = long_title;
  return o;
}

Result<BookTitle> BookTitle::from_json(const json::Value& v) {
  BookTitle t;
  TRY(json::read_struct(v, "struct BookTitle",
                        {json::string_field("short", t.short_title), json::string_field("long", t.long_title)}));
  return t;
}

std::string_view Origin::kind() const { return ORIGIN_KINDS[value.index()]; }

json::Ordered Origin::to_json() const {
  json::Ordered o = json::Ordered::object();
  o["kind"] = std::string(kind());
  if (const auto* imported = std::get_if<Imported>(&value)) {
    o["format"] = imported->format;
    o["file_name"] = imported->file_name;
  } else if (const auto* online = std::get_if<Online>(&value)) {
    o["provider"] = online->provider;
    o["remote_id"] = online->remote_id;
  }
  return o;
}

// Reads the object twice: first just the tag, to learn which alternative it holds, then the whole
// object against that alternative's own field list.
Result<Origin> Origin::from_json(const json::Value& v) {
  if (!v.is_object()) return fail(json::invalid_type(v, "internally tagged enum Origin"));
  const json::Value* tag = v.find("kind");
  if (!tag) return fail(json::missing_field("kind", v.pos));
  std::size_t which = TRY(json::read_variant(*tag, ORIGIN_KINDS));
  switch (which) {
    case 0:
      TRY(json::read_struct(v, "struct variant Origin::Bundled", {kind_field()}));
      return Origin{Bundled{}};
    case 1: {
      Imported imported;
      TRY(json::read_struct(v, "struct variant Origin::Imported",
                            {kind_field(), json::string_field("format", imported.format),
                             json::string_field("file_name", imported.file_name)}));
      return Origin{std::move(imported)};
    }
    // Stands for position 2, "online". A kind added to ORIGIN_KINDS would land here too until it
    // gets a case of its own.
    default: {
      Online online;
      TRY(json::read_struct(v, "struct variant Origin::Online",
                            {kind_field(), json::string_field("provider", online.provider),
                             json::string_field("remote_id", online.remote_id)}));
      return Origin{std::move(online)};
    }
  }
}

// The keys must stay the same as those from_json reads, or a written header would not read back.
json::Ordered TranslationMeta::to_json() const {
  json::Ordered o = json::Ordered::object();
  o["id"] = id;
  o["abbrev"] = abbrev;
  o["name"] = name;
  o["language"] = language;
  o["license"] = license;
  o["copyright"] = copyright;
  o["source"] = source;
  o["origin"] = origin.to_json();
  json::Ordered titles = json::Ordered::array();
  for (const BookTitle& t : books) titles.push_back(t.to_json());
  o["books"] = std::move(titles);
  o["red_letters"] = red_letters;
  o["paragraphs"] = paragraphs;
  o["headings"] = headings;
  return o;
}

std::string TranslationMeta::to_json_text() const { return json::dump(to_json()); }

Result<TranslationMeta> TranslationMeta::from_json(const json::Value& v) {
  TranslationMeta m;
  json::Field origin{"origin", false, [&m](const json::Value& x) -> Result<void> {
                       m.origin = TRY(Origin::from_json(x));
                       return {};
                     }};
  json::Field titles{"books", false, [&m](const json::Value& x) -> Result<void> {
                       if (!x.is_array()) return fail(json::invalid_type(x, "a sequence"));
                       m.books.reserve(x.items.size());
                       // Order matters: a title's position in the list is its book id, which is
                       // how ref_name looks it up.
                       for (const json::Value& item : x.items) m.books.push_back(TRY(BookTitle::from_json(item)));
                       return {};
                     }};
  TRY(json::read_struct(v, "struct TranslationMeta",
                        {json::string_field("id", m.id), json::string_field("abbrev", m.abbrev),
                         json::string_field("name", m.name), json::string_field("language", m.language),
                         json::string_field("license", m.license), json::string_field("copyright", m.copyright),
                         json::string_field("source", m.source), std::move(origin), std::move(titles),
                         json::bool_field("red_letters", m.red_letters, false),
                         json::bool_field("paragraphs", m.paragraphs, false),
                         json::bool_field("headings", m.headings, false)}));
  return m;
}

Result<TranslationMeta> TranslationMeta::parse(std::string_view text) {
  json::Value v = TRY(json::parse(text));
  return from_json(v);
}

// The list of titles may be shorter than the canon or hold empty short titles; both fall back to
// the built-in name. The result can point into this object's books, so it must not outlive them.
std::string_view TranslationMeta::ref_name(books::BookId book) const {
  std::string_view name = book.info().name;
  if (book.value < books.size() && !books[book.value].short_title.empty()) name = books[book.value].short_title;
  // A reference names a single psalm, so "Psalms" becomes "Psalm", while a title such as "Psaumes"
  // is left as it is.
  if (book == books::PSALMS && name.starts_with("Psalm")) return "Psalm";
  return name;
}

// --- views -------------------------------------------------------------------

std::string VerseView::plain_text() const {
  // Copies the text piece by piece between layout marks, adding a space at a break that has none
  // before it: "onetwo" with a mark at 3 gives "one two", while "one two" with a mark at 4 stays
  // the same.
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t p = 0;
  for (const Mark& m : marks) {
    std::size_t b = m.offset;
    // Skips breaks at the very start or end, which would add a stray space, and repeated offsets.
    // It also keeps b - p from wrapping below zero.
    if (!is_layout(m.kind) || b <= p || b >= text.size()) continue;
    out.append(text.substr(p, b - p));
    p = b;
    if (!out.ends_with(' ')) out.push_back(' ');
  }
  out.append(text.substr(p));
  return out;
}

books::VerseRef VerseView::reference() const { return books::VerseRef{chapter.book(), chapter.chapter(), number}; }

VerseView VerseViews::iterator::operator*() const { return range_->t_->view(range_->chapter_, index_); }

// Here i counts from the chapter's first row and must be below the chapter's row count, as view
// checks the row against the whole table, not the chapter.
VerseView VerseViews::operator[](std::size_t i) const {
  return t_->view(chapter_, static_cast<std::uint32_t>(first_ + i));
}

// --- translation ---------------------------------------------------------------

Translation::Translation() : search_(std::make_unique<OnceCell<search::SearchIndex>>()) {}

// Runs before the members are destroyed, so search_ still exists during the call.
Translation::~Translation() { search::forget_index(this); }

// The index is a row of the whole table. The chapter is copied into the view unchecked, so the
// caller must pass the one that owns the row.
VerseView Translation::view(books::ChapterIdx chapter, std::uint32_t index) const {
  TOLVANE_ASSERT(index < verses.size(), "verse row index out of range");
  const Verse& v = verses[index];
  // The row's ranges must lie inside the buffers: subspan requires it, and substr throws if the
  // start is past the end.
  return VerseView{
      .text = std::string_view(text).substr(v.text_start, v.text_len),
      .marks = std::span<const Mark>(marks).subspan(v.mark_start, v.mark_count),
      .spans = std::span<const Span>(spans).subspan(v.span_start, v.span_count),
      .index = index,
      .chapter = chapter,
      .number = v.number,
      .number_end = v.number_end,
  };
}

VerseViews Translation::verses_in(books::ChapterIdx chapter) const {
  // The last entry of chapter_starts is just an end marker, so it has no chapter of its own and
  // the read at chapter + 1 stays in range.
  TOLVANE_ASSERT(chapter.value < CHAPTER_STARTS - 1, "chapter index out of range");
  return VerseViews(*this, chapter, chapter_starts[chapter.value], chapter_starts[chapter.value + 1]);
}

std::optional<VerseView> Translation::verse_view(std::uint32_t index) const {
  if (index >= verses.size()) return std::nullopt;
  // Entries <= index, minus one: empty chapters share the next one's start.
  auto it = std::upper_bound(chapter_starts.begin(), chapter_starts.end(), index);
  // With starts 0, 3, 3, 5 and row 3, the first larger entry is at position 3, giving chapter 2
  // and passing over the empty chapter 1. The subtraction needs the first entry to be 0.
  std::size_t c = static_cast<std::size_t>(it - chapter_starts.begin()) - 1;
  // If no entry is larger than the row, the result would be the end marker; this puts the row in
  // the last chapter instead.
  c = std::min<std::size_t>(c, CHAPTER_STARTS - 2);
  return view(books::ChapterIdx(static_cast<std::uint16_t>(c)), index);
}

// A row can cover several verses: one numbered 4 to 6 answers for verse 5. The first matching row
// wins, and an empty chapter finds nothing.
std::optional<VerseView> Translation::find(books::VerseRef ref) const {
  std::optional<books::ChapterIdx> chapter = ref.chapter_idx();
  if (!chapter) return std::nullopt;
  std::uint32_t first = chapter_starts[chapter->value];
  std::uint32_t end = chapter_starts[chapter->value + 1];
  for (std::uint32_t i = first; i < end; ++i) {
    const Verse& v = verses[i];
    if (v.number <= ref.verse && ref.verse <= v.number_end) return view(*chapter, i);
  }
  return std::nullopt;
}

std::pair<std::uint32_t, std::uint32_t> Translation::book_verse_range(books::BookId book) const {
  (void)book.info();  // aborts for ids past the canon
  // The end is exclusive: it is where the next book's first chapter starts, so FIRST_CHAPTER needs
  // one entry past the last book.
  return {chapter_starts[books::FIRST_CHAPTER[book.value]], chapter_starts[books::FIRST_CHAPTER[book.value + 1]]};
}

// The index is built from the translation on the first call and kept, so the verses should be
// complete before then.
const search::SearchIndex& Translation::search_index() const {
  return search_->get_or_init([this] { return search::SearchIndex::build(*this); });
}

}  // namespace tolvane::model
