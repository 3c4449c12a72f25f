// original_words, lexicon and word_occurrences over the original-language data.
#include <algorithm>

#include "core/chat/args.h"
#include "core/chat/tools.h"
#include "core/json_tree.h"
#include "core/original/original.h"
#include "core/unicode.h"

namespace tolvane::chat {

namespace {

// Verses that are given word by word; later ones are counted but not listed.
constexpr std::size_t WORD_VERSES = 5;
// Entries of a lexicon lookup that come with their definition; from the seventh on only number,
// gloss and count are given.
constexpr std::size_t FULL_ENTRIES = 6;
constexpr std::size_t DEFINITION_CHARS = 5000;
constexpr std::size_t RENDERINGS = 12;

template <class Range, class F>
std::string join_by(const Range& items, std::string_view separator, F&& piece) {
  std::string out;
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += separator;
    first = false;
    out += piece(item);
  }
  return out;
}

// Describes one word with its roots' dictionary data. Roots without an entry are passed over, so
// "lemma" and "gloss" can have fewer parts than "strong", which lists each root.
json::Ordered word_object(const original::Original& data, const original::Word& word) {
  const std::vector<std::string_view> roots = word.roots();
  std::vector<original::Entry> entries;
  for (std::string_view id : roots)
    if (auto e = data.entry(id)) entries.push_back(std::move(*e));
  json::Ordered o = json::Ordered::object();
  o["text"] = word.text;
  o["translit"] = word.transliteration;
  o["english"] = word.english;
  // Two roots are written with " + " between them; the lambda makes a string because the roots are
  // views.
  o["strong"] = join_by(roots, " + ", [](std::string_view s) { return std::string(s); });
  o["lemma"] = join_by(entries, " + ", [](const original::Entry& e) { return std::string(e.lemma); });
  o["gloss"] = join_by(entries, " + ", [](const original::Entry& e) { return std::string(e.gloss); });
  o["grammar"] = data.describe_grammar(word.morphology);
  // Only the Hebrew codes mark a language with their first letter; a Greek
  // code beginning with A is an adjective.
  if (!word.verse.book.is_new_testament() && word.morphology.starts_with('A')) o["aramaic"] = true;
  // The flags are single letters in one string, so a word can carry several. Of the two edition
  // flags 'n' is tested first and wins if both are set.
  if (word.flags.find('t') != std::string_view::npos) o["psalm_title"] = true;
  if (word.flags.find('n') != std::string_view::npos)
    o["edition"] = "only in modern critical editions (not in the Greek behind the KJV)";
  else if (word.flags.find('k') != std::string_view::npos)
    o["edition"] = "only in the Greek behind the KJV (not in modern critical editions)";
  return o;
}

// Turns an empty lookup into an error, so the callers can count on at least one entry. The word is
// quoted through literal(), which keeps control characters out of the message.
Result<std::vector<original::Entry>> look_up(const original::Original& data, const std::string& word) {
  std::vector<original::Entry> entries = data.lookup(word);
  if (entries.empty())
    return fail("no Hebrew or Greek word {}; use a Strong's number or lemma from original_words", literal(word));
  return entries;
}

// The first `n` characters and " …" when the text is longer.
std::pair<std::string, bool> cut_chars(std::string_view text, std::size_t n) {
  // A byte offset that falls between characters, so the cut never splits a UTF-8 sequence. A text
  // that fits comes back unchanged with false.
  const std::size_t i = unicode::char_prefix(text, n);
  if (i >= text.size()) return {std::string(text), false};
  return {std::string(text.substr(0, i)) + " \u2026", true};
}

}  // namespace

// Lists the words of the verses in the range, within the chapter of its first verse. Verses for
// which the data has no words are skipped, and the call fails if none has any.
Result<json::Ordered> original_words(const Tools&, const json::Ordered& input) {
  const reference::Reference r = TRY(args::reference(input, "reference"));
  const original::Original* data = TRY(original::Original::bundled());
  const VerseRange range = TRY(args::range(r));
  const books::VerseRef first = range.first;
  const std::uint8_t count = books::kjv_verse_count(*first.chapter_idx());
  // The range may reach past the chapter's last verse, so its end is held to the verse count.
  const std::uint8_t last = std::min(range.second.verse, count);

  json::Ordered verses = json::Ordered::array();
  std::size_t with_words = 0;
  // The counter is wider than the 8-bit `last`, so the step past `last` cannot wrap round to 0.
  for (unsigned v = first.verse; v <= last; ++v) {
    const auto [begin, end] = data->verse_words({first.book, first.chapter, static_cast<std::uint8_t>(v)});
    if (begin == end) continue;
    ++with_words;
    // Counting goes on after the list is full so that "truncated" is right: 8 verses with words
    // give 5 listed, with_words 8, and 8 > 5.
    if (verses.size() == WORD_VERSES) continue;
    json::Ordered words = json::Ordered::array();
    for (std::uint32_t w = begin; w < end; ++w) words.push_back(word_object(*data, data->word(w)));
    json::Ordered verse = json::Ordered::object();
    verse["verse"] = v;
    verse["words"] = std::move(words);
    verses.push_back(std::move(verse));
  }
  if (with_words == 0) return fail("no such passage: {}", r.display());
  json::Ordered out = json::Ordered::object();
  out["reference"] = r.display();
  out["language"] = first.book.is_new_testament() ? "Greek" : "Hebrew (Aramaic where a word's grammar says so)";
  out["verses"] = std::move(verses);
  out["truncated"] = with_words > WORD_VERSES;
  return out;
}

// Gives the first six entries in full and the others in short form. Senses of one word often share
// their text, so a repeated definition is replaced by a pointer to the entry that already carries
// it.
Result<json::Ordered> lexicon(const Tools&, const json::Ordered& input) {
  const std::string word = TRY(args::required(input, "word"));
  const original::Original* data = TRY(original::Original::bundled());
  const std::vector<original::Entry> entries = TRY(look_up(*data, word));

  // Remembers the texts already given without copying them. The pointers lead into `entries`,
  // which is const and lives to the end of the function.
  struct Given {
    std::string_view id;
    const std::string* definition;
    const std::string* strongs;
  };
  std::vector<Given> given;
  json::Ordered full = json::Ordered::array();
  json::Ordered others = json::Ordered::array();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const original::Entry& e = entries[i];
    if (i >= FULL_ENTRIES) {
      json::Ordered o = json::Ordered::object();
      o["strong"] = e.id;
      o["gloss"] = e.gloss;
      o["occurrences"] = data->occurrence_count(e.id);
      others.push_back(std::move(o));
      continue;
    }
    json::Ordered o = json::Ordered::object();
    o["strong"] = e.id;
    o["lemma"] = e.lemma;
    o["translit"] = e.transliteration;
    o["grammar"] = e.grammar;
    o["gloss"] = e.gloss;
    o["occurrences"] = data->occurrence_count(e.id);
    // Both texts have to be equal; entries that differ in just one of them are each written out.
    auto same = std::find_if(given.begin(), given.end(), [&](const Given& g) {
      return *g.definition == e.definition && *g.strongs == e.strongs_definition;
    });
    if (same != given.end()) {
      o["definition_as_for"] = same->id;
    } else {
      // Noted before the cut, so later entries are compared with the full definition and not with
      // its first 5000 characters.
      given.push_back({e.id, &e.definition, &e.strongs_definition});
      if (!e.definition.empty()) {
        auto [text, cut] = cut_chars(e.definition, DEFINITION_CHARS);
        o["definition"] = std::move(text);
        if (cut) o["definition_truncated"] = true;
      }
      if (!e.strongs_definition.empty()) o["strongs_definition"] = e.strongs_definition;
    }
    full.push_back(std::move(o));
  }
  json::Ordered out = json::Ordered::object();
  out["entries"] = std::move(full);
  // Present only when there are more than six entries, so its absence means that nothing was
  // shortened to a bare gloss.
  if (entries.size() > FULL_ENTRIES) out["other_senses"] = std::move(others);
  return out;
}

// Builds a word study: the counts come from study(), while the verse list is grouped here. Every
// entry the word matches goes into the study, so a number that covers several senses is counted
// over all of them.
Result<json::Ordered> word_occurrences(const Tools& tools, const json::Ordered& input) {
  const std::string word = TRY(args::required(input, "word"));
  const std::string* scope_text = args::text(input, "scope");
  const search::Scope scope = TRY(parse_scope(scope_text ? *scope_text : std::string_view()));
  const std::uint64_t limit = args::limit(input, "limit", 15, 50);
  const original::Original* data = TRY(original::Original::bundled());
  const std::vector<original::Entry> entries = TRY(look_up(*data, word));
  std::vector<std::string_view> ids;
  // The ids are views, so `entries` has to stay alive and unchanged while study() and rendering()
  // use them.
  for (const original::Entry& e : entries) ids.push_back(e.id);
  const original::Study study = data->study(ids, scope);

  std::vector<Occurrence> groups;
  for (const original::Word& w : study.words) {
    // Starts a new group when the verse changes, so words in verses A, A, B make two groups, the
    // first with two words. Words of one verse must be neighbours in study.words, or that verse
    // would be counted twice.
    if (groups.empty() || groups.back().verse != w.verse) groups.push_back(Occurrence{w.verse, {}, {}});
    groups.back().original.emplace_back(w.text);
    groups.back().english.push_back(original::rendering(w, ids));
  }

  json::Ordered by_book = json::Ordered::array();
  for (const auto& [book, n] : study.by_book) {
    json::Ordered o = json::Ordered::object();
    o["book"] = book.info().name;
    o["count"] = n;
    by_book.push_back(std::move(o));
  }
  json::Ordered renderings = json::Ordered::array();
  for (std::size_t i = 0; i < study.renderings.size() && i < RENDERINGS; ++i) {
    json::Ordered o = json::Ordered::object();
    o["english"] = study.renderings[i].first;
    o["count"] = study.renderings[i].second;
    renderings.push_back(std::move(o));
  }
  json::Ordered verses = json::Ordered::array();
  // The verse text is looked up only for the groups that are listed, up to the limit.
  for (std::size_t i = 0; i < groups.size() && i < limit; ++i)
    verses.push_back(occurrence_item(*tools.translation, groups[i]));

  json::Ordered out = json::Ordered::object();
  out["word"] = join_by(entries, "; ", [](const original::Entry& e) {
    return fmt::format("{} {} ({})", e.id, e.lemma, e.transliteration);
  });
  out["total"] = study.total;
  // Counts verses, so a verse that uses the word twice adds one here.
  out["verses_with_it"] = groups.size();
  out["by_book"] = std::move(by_book);
  out["renderings"] = std::move(renderings);
  out["verses"] = std::move(verses);
  out["truncated"] = groups.size() > limit;
  return out;
}

// A short label, "lemma (transliteration)" of the first match. It cannot fail: without data or a
// match it falls back to the trimmed input.
std::string word_label(std::string_view word) {
  auto data = original::Original::bundled();
  if (data) {
    const std::vector<original::Entry> entries = (*data)->lookup(word);
    if (!entries.empty()) return fmt::format("{} ({})", entries.front().lemma, entries.front().transliteration);
  }
  return std::string(unicode::trim(word));
}

}  // namespace tolvane::chat
