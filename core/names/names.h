#pragma once
// The catalogue of the people, places and other named things of the Bible:
// one JSON object a line after the line "tolvane-names 1", indexed by id, by
// folded name and by Strong id.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/scripture/books.h"
#include "core/error.h"

namespace tolvane::names {

enum class Category : std::uint8_t { Person, Place, Other };

struct Form {
  std::vector<std::string> english;
  std::string original;
  std::string strong;
  std::vector<std::uint32_t> verses;  // packed book << 16 | chapter << 8 | verse

  bool operator==(const Form&) const = default;
};

struct Location {
  std::string kind;
  std::string identification;
  std::uint8_t confidence = 0;
  std::optional<std::pair<double, double>> lat_lon;

  bool operator==(const Location&) const = default;
};

struct Entity {
  std::string id;  // "Name_Words@Book.c.v"
  Category category = Category::Person;
  std::string kind;
  std::string description;
  std::string tribe;
  std::optional<std::string> father;
  std::optional<std::string> mother;
  std::vector<std::string> siblings;
  std::vector<std::string> partners;
  std::vector<std::string> offspring;
  std::vector<std::string> founders;
  std::vector<std::string> inhabitants;
  std::vector<Form> names;
  std::vector<Location> locations;

  // The id up to its first "@".
  std::string_view name() const;
  // Every verse of every form, ascending, once each.
  std::vector<books::VerseRef> verses() const;

  bool operator==(const Entity&) const = default;
};

class Names {
 public:
  static constexpr std::string_view BUNDLED_PATH = "names/names.zst";

  Names() = default;
  explicit Names(std::vector<Entity> entities);

  static Result<Names> parse(std::string_view text);
  static Result<Names> decode(std::span<const std::uint8_t> bytes);
  // The process-wide catalogue from the bundled data; a failed decode is not
  // kept.
  static Result<const Names*> bundled();

  const std::vector<Entity>& entities() const { return entities_; }

  // By id when the query holds "@", else by Strong id, else by name; several
  // results come most-named first.
  std::vector<const Entity*> lookup(std::string_view query) const;
  // Entities with a form in [first, last], by their first verse there.
  std::vector<const Entity*> named_in(books::VerseRef first, books::VerseRef last) const;

 private:
  std::vector<Entity> entities_;
  std::unordered_map<std::string, std::uint32_t> by_id_;
  std::unordered_map<std::string, std::vector<std::uint32_t>> by_name_;
  std::unordered_map<std::string, std::vector<std::uint32_t>> by_strong_;
};

// Alphanumeric characters only, each lower-cased; diacritics stay.
std::string fold_name(std::string_view name);

}  // namespace tolvane::names
