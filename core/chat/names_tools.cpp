// people_and_places over the people-and-places data.
#include <cmath>

#include "core/chat/args.h"
#include "core/chat/tools.h"
#include "core/json_tree.h"
#include "core/names/names.h"
#include "core/original/original.h"
#include "core/unicode.h"

namespace tolvane::chat {

namespace {

// With up to 3 matches each comes in full; from 4 on the first alone does and the rest are short.
constexpr std::size_t ALL_FULL = 3;
// The most short entries after the first, so 31 matches still fit without truncation.
constexpr std::size_t LISTED = 30;
constexpr std::size_t FIRST_VERSES = 12;

std::string_view category_name(names::Category c) {
  switch (c) {
    case names::Category::Person: return "person";
    case names::Category::Place: return "place";
    case names::Category::Other: return "other";
  }
  return "other";
}

json::Ordered texts(const std::vector<std::string>& items) {
  json::Ordered a = json::Ordered::array();
  for (const std::string& s : items) a.push_back(s);
  return a;
}

// The short form stops after the description and tribe; `full` adds family, name forms, locations
// and counts. A range adds "in_passage" to either form, and that list is empty when no verse of
// the entity falls inside it.
json::Ordered entity_json(const names::Entity& e, const std::optional<VerseRange>& range, bool full) {
  const std::vector<books::VerseRef> verses = e.verses();
  json::Ordered o = json::Ordered::object();
  o["id"] = e.id;
  o["category"] = category_name(e.category);
  o["kind"] = e.kind;
  // An entity without verses gets null here, because front() on an empty vector is undefined.
  o["first_named"] = verses.empty() ? json::Ordered(nullptr) : json::Ordered(verses.front().display());
  o["verses_named_in"] = verses.size();
  if (!e.description.empty()) o["description"] = e.description;
  // One field serves two meanings, so its key depends on the category: "region" for a place,
  // "tribe" for the others.
  if (!e.tribe.empty()) o[e.category == names::Category::Place ? "region" : "tribe"] = e.tribe;
  if (full) {
    if (e.father) o["father"] = *e.father;
    if (e.mother) o["mother"] = *e.mother;
    if (!e.siblings.empty()) o["siblings"] = texts(e.siblings);
    if (!e.partners.empty()) o["partners"] = texts(e.partners);
    if (!e.offspring.empty()) o["children"] = texts(e.offspring);
    if (!e.founders.empty()) o["founded_by"] = texts(e.founders);
    if (!e.inhabitants.empty()) o["inhabitants"] = texts(e.inhabitants);
    json::Ordered forms = json::Ordered::array();
    for (const names::Form& f : e.names) {
      json::Ordered n = json::Ordered::object();
      std::string english;
      // Two spellings "Elijah" and "Elias" come out as "Elijah / Elias".
      for (std::size_t i = 0; i < f.english.size(); ++i) english += (i ? " / " : "") + f.english[i];
      n["english"] = std::move(english);
      n["strong"] = f.strong;
      n["verses"] = f.verses.size();
      if (!f.original.empty()) n["original"] = f.original;
      forms.push_back(std::move(n));
    }
    o["names"] = std::move(forms);
    if (!e.locations.empty()) {
      json::Ordered places = json::Ordered::array();
      for (const names::Location& l : e.locations) {
        json::Ordered p = json::Ordered::object();
        p["identification"] = l.identification;
        p["confidence"] = l.confidence;
        if (!l.kind.empty()) p["kind"] = l.kind;
        if (l.lat_lon) {
          // JSON has no NaN or infinity, so a coordinate that is not finite becomes null.
          auto coordinate = [](double x) { return std::isfinite(x) ? json::Ordered(x) : json::Ordered(nullptr); };
          p["lat"] = coordinate(l.lat_lon->first);
          p["lon"] = coordinate(l.lat_lon->second);
        }
        places.push_back(std::move(p));
      }
      o["locations"] = std::move(places);
    }
    json::Ordered by_book = json::Ordered::array();
    // Counts runs of neighbouring verses of the same book: two in Genesis and then one in Exodus
    // give i=0, j=2 (count 2), then i=2, j=3 (count 1). This relies on a book's verses standing
    // together in verses(); a book split in two would be listed twice.
    for (std::size_t i = 0; i < verses.size();) {
      std::size_t j = i;
      while (j < verses.size() && verses[j].book == verses[i].book) ++j;
      json::Ordered b = json::Ordered::object();
      b["book"] = verses[i].book.info().name;
      b["count"] = j - i;
      by_book.push_back(std::move(b));
      i = j;
    }
    o["by_book"] = std::move(by_book);
    json::Ordered first = json::Ordered::array();
    for (std::size_t i = 0; i < verses.size() && i < FIRST_VERSES; ++i) first.push_back(verses[i].display());
    o["first_verses"] = std::move(first);
  }
  if (range) {
    json::Ordered in = json::Ordered::array();
    for (const books::VerseRef& v : verses)
      if (v >= range->first && v <= range->second) in.push_back(v.display());
    o["in_passage"] = std::move(in);
  }
  return o;
}

// Both ends of the range count as inside, as in entity_json's "in_passage".
bool named_within(const names::Entity& e, const VerseRange& range) {
  for (const books::VerseRef& v : e.verses())
    if (v >= range.first && v <= range.second) return true;
  return false;
}

}  // namespace

// Takes a name, a reference or both. A blank name counts as none, and without a reference as well
// the call fails; a reference alone lists whoever is named in the range.
Result<json::Ordered> people_and_places(const Tools&, const json::Ordered& input) {
  const std::string* name_arg = args::text(input, "name");
  const std::string name = name_arg ? std::string(unicode::trim(*name_arg)) : std::string();
  std::optional<VerseRange> range;
  if (const std::string* ref = args::text(input, "reference")) {
    const reference::Reference r = TRY(args::reference_of(*ref));
    range = TRY(args::range(r));
  }
  const names::Names* data = TRY(names::Names::bundled());
  if (name.empty() && !range) return fail("give a name, a reference, or both");

  std::vector<const names::Entity*> found;
  if (name.empty()) {
    // The check above has made sure that a range is present when the name is empty.
    found = data->named_in(range->first, range->second);
  } else {
    found = data->lookup(name);
    if (found.empty())
      return fail("no person, place or name {}; try another spelling, or a Strong's number from original_words",
                  literal(name));
    // The filter runs after the check for an unknown name, so a known name that does not occur in
    // the passage gives a total of 0 and not an error.
    if (range) std::erase_if(found, [&](const names::Entity* e) { return !named_within(*e, *range); });
  }

  const std::size_t n = found.size();
  json::Ordered matches = json::Ordered::array();
  json::Ordered others = json::Ordered::array();
  for (std::size_t i = 0; i < n; ++i) {
    // With 40 matches, index 0 comes in full, 1 to 30 come short and 31 to 39 are left out;
    // "total" still says 40, and 40 > 31 sets "truncated".
    if (n <= ALL_FULL || i == 0)
      matches.push_back(entity_json(*found[i], range, true));
    else if (i <= LISTED)
      others.push_back(entity_json(*found[i], range, false));
  }
  json::Ordered out = json::Ordered::object();
  out["total"] = n;
  out["matches"] = std::move(matches);
  if (n > ALL_FULL) {
    out["others"] = std::move(others);
    out["truncated"] = n > LISTED + 1;
  }
  return out;
}

// Looks up only ids (which hold an '@') and Strong's numbers, since an ordinary name can be shown
// as it is. When the data cannot be had or has no such entry, the trimmed input is the label.
std::string name_label(std::string_view name) {
  if (name.find('@') != std::string_view::npos || original::normalize_strong(name)) {
    if (auto data = names::Names::bundled()) {
      const std::vector<const names::Entity*> found = (*data)->lookup(name);
      if (!found.empty()) {
        std::string label(found.front()->name());
        std::replace(label.begin(), label.end(), '_', ' ');
        return label;
      }
    }
  }
  return std::string(unicode::trim(name));
}

}  // namespace tolvane::chat
