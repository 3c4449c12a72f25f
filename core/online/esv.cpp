/*
 * Fetches a chapter from the ESV API as laid-out plain text and rebuilds its structure from that
 * layout. `fetch` sends the request, `read_reply` takes the first passage out of the JSON, and
 * `parse_text` goes through it line by line, telling headings, prose and poetry apart by
 * indentation and verses by bracketed numbers. The options in PARAMS and the thresholds in
 * `parse_text` depend on each other and must change together. `parse_text` keeps nothing between
 * calls and also serves callers with text from elsewhere.
 */
#include "core/online/esv.h"

#include <array>
#include <charconv>

#include "core/json.h"
#include "core/scripture/builder.h"
#include "core/unicode.h"

namespace tolvane::online::esv {
namespace {

constexpr std::string_view SERVICE = "ESV API";
// Paragraphs at 2 stay below the parser's limit of 4, poetry steps by 4, and 30 and 40 land in its
// right-aligned range. Lines must arrive unwrapped: a continuation without indent or verse number
// would be read as a heading.
constexpr std::string_view PARAMS =
    "&include-passage-references=false&include-verse-numbers=true&include-first-verse-numbers=true"
    "&include-footnotes=false&include-footnote-body=false&include-headings=true"
    "&include-short-copyright=false&include-copyright=false&include-selahs=true&indent-using=space"
    "&indent-paragraphs=2&indent-poetry=true&indent-poetry-lines=4&indent-declares=40"
    "&indent-psalm-doxology=30&line-length=0";

// Matched with case at the start of a line, so "A Song of Ascents" counts through "A Song".
constexpr std::array<std::string_view, 8> TITLE_STARTS = {
    "A Psalm", "A Song", "A Maskil", "A Miktam", "A Prayer", "Of David", "To the choirmaster", "A Shiggaion"};

// Both positions are byte offsets into the searched view.
struct Marker {
  std::size_t start;  // the "["
  std::size_t end;    // past the "]" and the blank after it
  std::uint32_t number;
};

// The next verse marker at or after `from`; nothing ends the search.
std::optional<Marker> find_marker(std::string_view s, std::size_t from) {
  while (true) {
    auto open = s.find('[', from);
    if (open == std::string_view::npos) return std::nullopt;
    std::size_t i = open + 1;
    while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ':')) ++i;
    // Other brackets, such as "[a]" or "[]", are passed over. The search resumes just after the
    // "[", so "[[3]" still yields verse 3.
    if (i == open + 1 || i >= s.size() || s[i] != ']') {
      from = open + 1;
      continue;
    }
    std::string_view group = s.substr(open + 1, i - open - 1);
    auto colon = group.rfind(':');
    // Only the part after the last colon is the verse: "[3:16]" gives 16, as "[16]" does.
    std::string_view digits = colon == std::string_view::npos ? group : group.substr(colon + 1);
    std::uint32_t n = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
    // One blank belongs to the marker: in "[3] And" the end is 4, where "And" begins.
    std::size_t end = i + 1;
    if (end < s.size() && s[end] == ' ') ++end;
    return Marker{open, end, n};
  }
}

// The ends of the text count as non-letters. Whole characters are decoded, not bytes, so an
// accented letter beside the word is recognised.
bool is_alpha_at(std::string_view s, std::size_t i, bool before) {
  if (before) {
    if (i == 0) return false;
    std::size_t at = i;
    return unicode::is_alphabetic(unicode::prev_char(s, at));
  }
  if (i >= s.size()) return false;
  std::size_t at = i;
  return unicode::is_alphabetic(unicode::next_char(s, at));
}

// Writes text, with each free-standing "LORD" in the divine-name style.
void divine_name_pass(model::TranslationBuilder& b, std::string_view text) {
  std::size_t from = 0;
  while (true) {
    auto at = text.find("LORD", from);
    if (at == std::string_view::npos) break;
    b.text(text.substr(from, at - from));
    // "LORDS" stays plain, while "LORD's" is styled up to the apostrophe, which is not a letter.
    if (is_alpha_at(text, at, true) || is_alpha_at(text, at + 4, false)) {
      b.text("LORD");
    } else {
      b.push_style(model::Style::DivineName);
      b.text("LORD");
      b.pop_style(model::Style::DivineName);
    }
    from = at + 4;
  }
  b.text(text.substr(from));
}

}  // namespace

const std::string_view NOTICE =
    "Scripture quotations are from the ESV® Bible (The Holy Bible, English Standard Version®), © 2001 by "
    "Crossway, a publishing ministry of Good News Publishers. Used by permission. All rights reserved. The "
    "ESV text may not be quoted in any publication made available to the public by a Creative Commons "
    "license. The ESV may not be translated into any other language. Users may not copy or download more "
    "than 500 verses of the ESV Bible or more than one half of any book of the ESV Bible. https://www.esv.org";

// `url` adds a path that starts with "/", so trailing slashes would be doubled.
Esv::Esv(std::string base, Agent agent) : base_(std::move(base)), agent_(std::move(agent)) {
  while (!base_.empty() && base_.back() == '/') base_.pop_back();
}

// The 500 verses and book rule 1, half a book, carry the limits named in NOTICE; 2,592,000 seconds
// are 30 days.
Policy Esv::policy() const { return Policy{Duration{1, 50'000'000}, 500, 2'592'000, 1}; }

std::string Esv::url(books::ChapterIdx chapter) const {
  return fmt::format("{}/v3/passage/text/?q={}{}", base_, passage_query(chapter), PARAMS);
}

Result<std::string> read_reply(std::string_view body) {
  auto unexpected = [](Error e) { return std::unexpected(std::move(e).context("unexpected ESV API response")); };
  auto doc = json::parse(body);
  if (!doc) return unexpected(doc.error());
  std::vector<std::string> passages;
  bool seen = false;
  auto read = json::read_struct(*doc, "struct Response",
                                {json::Field{"passages", true, [&](const json::Value& v) -> Result<void> {
                                               passages = TRY(json::read_strings(v));
                                               seen = true;
                                               return {};
                                             }}});
  if (!read) return unexpected(read.error());
  // An empty list is as much a failure as a missing one, and it also guards the `front()` below.
  if (!seen || passages.empty()) return fail("ESV API returned no passage");
  return std::move(passages.front());
}

Result<Fetched> Esv::fetch(std::string_view key, books::ChapterIdx chapter, std::stop_token stop) const {
  http::Request request{.url = url(chapter), .headers = {{"Authorization", fmt::format("Token {}", key)}},
                        .stop = std::move(stop)};
  std::string body = TRY(read_response(agent_->send(request), SERVICE));
  std::string passage = TRY(read_reply(body));
  return Fetched{parse_text(chapter, passage), std::string(NOTICE), std::nullopt};
}

model::Translation parse_text(books::ChapterIdx chapter, std::string_view raw) {
  // Control bytes (NULs above all) never reach a verse, whoever calls.
  const std::string clean = strip_controls(raw);
  // Each view cut below points into `clean`, which has to live until the function ends.
  const std::string_view text = clean;
  model::TranslationMeta meta;
  meta.id = "esv";
  model::TranslationBuilder b(std::move(meta));
  b.begin_book(chapter.book());
  b.begin_chapter(chapter.chapter());
  const bool psalms = chapter.book() == books::PSALMS;
  // These carry over from line to line. `headings_before` counts the headings ahead of the first
  // verse, which matters only for a psalm's title.
  bool verse_begun = false;
  int headings_before = 0;
  bool poetry = false;
  bool last_blank = false;

  std::size_t pos = 0;
  while (pos < text.size()) {
    auto nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    // A last line without a newline moves `pos` to the end and so ends the loop.
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);

    std::size_t indent = 0;
    while (indent < line.size() && line[indent] == ' ') ++indent;
    std::string_view content = unicode::trim(line);
    if (content.empty()) {
      // Blank lines write nothing themselves; the flag lets the next poetry line decide whether a
      // stanza ended.
      last_blank = true;
      continue;
    }
    auto marker = find_marker(content, 0);
    // A line at the margin that holds a verse number is text, not a heading.
    if (!marker && indent == 0) {
      model::MarkKind kind = model::MarkKind::Heading;
      std::uint8_t extra = 1;
      if (psalms && !verse_begun) {
        bool title = false;
        // The first heading of a psalm is its title only with a known opening; later ones before
        // the first verse always are. "The LORD Is My Shepherd" is thus a heading, and "A Psalm of
        // David." after it the title.
        if (headings_before == 0) {
          for (std::string_view p : TITLE_STARTS) title = title || content.starts_with(p);
        } else {
          title = true;
        }
        if (title) {
          kind = model::MarkKind::Title;
          extra = 0;
        }
      }
      b.heading(kind, extra, content);
      if (!verse_begun) ++headings_before;
      poetry = false;
      last_blank = false;
      continue;
    }
    if (indent < 4) {
      b.mark(model::MarkKind::Paragraph, 0);
      poetry = false;
    } else if (indent < 30) {
      // A blank is marked only between lines of poetry, not where poetry begins after prose or a
      // heading.
      if (poetry && last_blank) b.mark(model::MarkKind::Blank, 0);
      // Indents of 4, 8 and 12 give levels 1, 2 and 3; deeper ones, up to 29, stay at 3.
      b.mark(model::MarkKind::Poetry, static_cast<std::uint8_t>(std::min<std::size_t>(indent / 4, 3)));
      poetry = true;
    } else {
      b.mark(model::MarkKind::Right, 0);
    }
    last_blank = false;
    std::size_t from = 0;
    // Text before a marker still belongs to the verse already open. In "it was so. [10] God
    // called", "it was so. " is written first, then verse 10 begins and the rest follows after the
    // loop.
    while (marker) {
      divine_name_pass(b, content.substr(from, marker->start - from));
      b.begin_verse(marker->number, marker->number);
      verse_begun = true;
      from = marker->end;
      marker = find_marker(content, from);
    }
    // Without a marker this is the whole line, continuing the open verse.
    divine_name_pass(b, content.substr(from));
  }
  return std::move(b).finish();
}

}  // namespace tolvane::online::esv
