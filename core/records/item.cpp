/*
 * Gives the item records their JSON forms, their checked names and urls, and a title to show. The
 * JSON methods only pick a form and leave the work to the shared json templates, which are driven
 * by the field tables of schema.h, so a key is added or renamed there and not here. The title is
 * put together from the item's own fields, with a note's text as the last resort.
 */
#include "core/records/item.h"

#include "core/json_tree.h"
#include "core/records/checked.h"
#include "core/records/schema.h"
#include "core/unicode.h"

namespace tolvane::records {

json::Ordered ItemDetails::to_value() const { return json::to_tree(*this); }
std::string ItemDetails::to_json() const { return json::write_text(*this); }
Result<ItemDetails> ItemDetails::from_json(std::string_view text) { return json::read_text<ItemDetails>(text); }
std::optional<std::size_t> ItemDetails::field_of(std::string_view name) {
  return json::field_of<ItemDetails>(name);
}

json::Ordered Anchor::to_value() const { return json::to_tree(*this); }
std::string Anchor::to_json() const { return json::write_text(*this); }
Result<Anchor> Anchor::from_json(std::string_view text) { return json::read_text<Anchor>(text); }
std::optional<std::size_t> Anchor::field_of(std::string_view name) { return json::field_of<Anchor>(name); }

json::Ordered anchors_to_value(const std::vector<Anchor>& anchors) { return json::to_tree(anchors); }

json::Ordered FileRef::to_value() const { return json::to_tree(*this); }
std::string FileRef::to_json() const { return json::write_text(*this); }
Result<FileRef> FileRef::from_json(std::string_view text) { return json::read_text<FileRef>(text); }
std::optional<std::size_t> FileRef::field_of(std::string_view name) { return json::field_of<FileRef>(name); }
Result<std::string_view> FileRef::file_name() const { return checked_file_name(uid); }
Result<std::string_view> FileRef::download_url(std::string_view trusted_origin) const {
  return checked_url(url, trusted_origin);
}

std::string Item::to_json() const { return json::write_text(*this); }
Result<Item> Item::from_json(std::string_view text) { return json::read_text<Item>(text); }
json::Ordered Item::to_value() const { return json::to_tree(*this); }
Result<Item> Item::from_feed(const json::Value& v) { return json::read_as<Item>(v, json::Form::Buffered); }
// v is a named reference and so an lvalue here, but not a const one, which lets the reader take
// its texts instead of copying them.
Result<Item> Item::from_feed(json::Value&& v) { return json::read_as<Item>(v, json::Form::Buffered); }
std::optional<std::size_t> Item::field_of(std::string_view name) { return json::field_of<Item>(name); }
Result<std::string_view> Item::folder_name() const { return checked_file_name(uid); }

namespace {

constexpr std::size_t TITLE_CHARS = 60;

// The first line of a note that is not blank, trimmed.
std::optional<std::string_view> first_line(std::string_view text) {
  while (true) {
    std::size_t nl = text.find('\n');
    // Without a newline nl is npos, and substr takes all that is left.
    std::string_view line = unicode::trim(text.substr(0, nl));
    if (!line.empty()) return line;
    if (nl == std::string_view::npos) return std::nullopt;
    text.remove_prefix(nl + 1);
  }
}

// Byte offset just past the first `n` characters of `s`.
std::size_t char_prefix(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  // next_char moves i past one whole character, so a cut never falls inside its bytes; a shorter
  // text ends the loop at its size.
  for (std::size_t k = 0; k < n && i < s.size(); ++k) unicode::next_char(s, i);
  return i;
}

}  // namespace

std::optional<std::string> Item::display_title() const {
  if (auto own = unicode::trim(title); !own.empty()) return std::string(own);
  if (details && details->title) {
    if (auto t = unicode::trim(*details->title); !t.empty()) return std::string(t);
  }
  if (kind != ItemKind::Note || !text) return std::nullopt;
  auto line = first_line(*text);
  if (!line) return std::nullopt;
  std::string_view rest = *line;
  // Strips any mix of these marks, so "## - Grace" becomes "Grace".
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '#' || rest.front() == '*' ||
                           rest.front() == '-' || rest.front() == '>'))
    rest.remove_prefix(1);
  std::size_t cut = char_prefix(rest, TITLE_CHARS);
  if (cut == rest.size()) return std::string(rest);
  // A line of 60 characters is returned whole above; one of 61 keeps 59 and gets the ellipsis, 60
  // in all. Spaces before the ellipsis are trimmed, so the result may be shorter.
  std::string out(unicode::trim_end(rest.substr(0, char_prefix(rest, TITLE_CHARS - 1))));
  out += "\u2026";
  return out;
}

}  // namespace tolvane::records
