/*
 * Prints a passage of one chapter, or a table of the library's translations. For a passage the
 * positional words are joined and parsed as a reference, the chapter is loaded from the bundled
 * data or else through the library, and its verses are filtered by the reference's range. Both
 * commands build their text in full before writing it, so a failed read prints nothing to the
 * output.
 */
#include "app/cli/reading.h"

#include <ostream>

#include <fmt/format.h>

#include "core/library/chapter.h"
#include "core/scripture/reference.h"
#include "core/unicode.h"

namespace tolvane::cli {

namespace {

// Joins with single blanks, so `read jn 3:16` and `read "jn 3:16"` give the parser the same text.
std::string join(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

// Pads with blanks on the right to `width` characters; never cuts.
void pad(std::string& line, std::string_view text, std::size_t width) {
  line += text;
  // Counted in characters, not bytes, so that names with accented letters still line up: "abc"
  // padded to 6 gets three blanks, while a text of 6 or more gets none.
  std::size_t chars = unicode::char_count(text);
  if (chars < width) line.append(width - chars, ' ');
}

std::string origin_text(const model::Origin& origin) {
  if (const auto* imported = std::get_if<model::Origin::Imported>(&origin.value)) {
    return fmt::format("imported {}", imported->format);
  }
  if (const auto* online = std::get_if<model::Origin::Online>(&origin.value)) {
    return fmt::format("online ({})", online->provider);
  }
  return "bundled";
}

// The chapter of `ref` in the asked translation. A built-in one, and the
// default, is read without opening the library.
Result<library::SharedTranslation> read_chapter(std::span<const std::string> rest,
                                                const std::filesystem::path& data_dir, std::string_view text,
                                                const std::optional<reference::Reference>& ref) {
  // A bundled chapter ends the search here. An id with no bundled chapter falls through to the
  // library, where translation_id settles which translation is used.
  if (ref) {
    if (auto bundled = library::load_bundled_chapter(asked_translation(rest).value_or("kjv"), ref->chapter_idx())) {
      return std::move(*bundled);
    }
  }
  const library::Library lib = library(data_dir);
  const std::string id = translation_id(rest, lib);
  // A translation that does not load is reported before a bad reference.
  if (!ref) {
    // The loaded translation is dropped; the call is made for its error, which takes precedence
    // over the one below.
    TRY(lib.load(id));
    return fail("not a reference: {}", cli::quoted(text));
  }
  return library::load_chapter(lib, id, ref->chapter_idx());
}

}  // namespace

Result<void> read(std::span<const std::string> rest, const std::filesystem::path& data_dir, Output io) {
  const std::string text = join(positional(rest));
  const std::optional<reference::Reference> ref = reference::parse(text);
  const library::SharedTranslation t = TRY(read_chapter(rest, data_dir, text, ref));

  // `ref` can be dereferenced from here on: read_chapter returns an error whenever it is empty,
  // and TRY has then already left.
  std::string out = fmt::format("{} ({})\n", ref->display(), t->meta.abbrev);
  for (const model::VerseView v : t->verses_in(ref->chapter_idx())) {
    bool shown = true;
    // An end before the start names the first verse alone, as the
    // reference's display does.
    if (ref->verse && ref->verse_end && *ref->verse_end >= *ref->verse) {
      // An entry may span several verses, so the test is for overlap: for 3-5, an entry covering
      // 5-6 is shown since 6 >= 3 and 5 <= 5.
      shown = v.number_end >= *ref->verse && v.number <= *ref->verse_end;
    } else if (ref->verse) {
      // A single verse shows the entry that contains it: verse 6 finds an entry covering 5-6. With
      // no verse in the reference the whole chapter is shown.
      shown = v.number <= *ref->verse && *ref->verse <= v.number_end;
    }
    if (shown) out += fmt::format("{:>3}  {}\n", v.number, v.plain_text());
  }
  io.out << out;
  return {};
}

Result<void> list(const std::filesystem::path& data_dir, Output io) {
  const library::Library lib = library(data_dir);
  std::string out;
  for (const library::SharedEntry& e : lib.entries()) {
    std::string line;
    // A value longer than its column is kept whole and pushes the rest of its line right; the
    // blank added after each column keeps neighbours apart even then.
    pad(line, e->meta.id, 10);
    line += ' ';
    pad(line, e->meta.abbrev, 6);
    line += ' ';
    pad(line, e->meta.name, 34);
    line += ' ';
    pad(line, origin_text(e->meta.origin), 18);
    line += ' ';
    line += e->meta.license;
    line += '\n';
    out += line;
  }
  io.out << out;
  for (const std::string& left : lib.online_left_out()) io.err << "warning: " << left << '\n';
  return {};
}

}  // namespace tolvane::cli
