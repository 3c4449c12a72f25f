/*
 * Requests one chapter and turns the JSON list of verses that comes back into a translation.
 * Net::fetch builds the address, leaves HTTP failures to read_response and hands the body to
 * parse_reply. That reads all records first, then drives one builder through book, chapter and
 * verses, calling read_text after each begin_verse to translate the verse's markup into marks,
 * styles and text.
 */
#include "core/online/net.h"

#include <charconv>

#include "core/json.h"
#include "core/scripture/builder.h"
#include "core/unicode.h"
#include "core/usfm/usfm.h"
#include "core/xml/tokens.h"

namespace tolvane::online::net {
namespace {

constexpr std::string_view SERVICE = "NET Bible API";

struct Verse {
  std::string chapter;
  std::string verse;
  std::string text;
};

// Accepts whole numbers from 0 to 255 and gives nothing otherwise, which makes parse_reply skip
// the record. "3" and "+3" both give 3; "3a" and "256" give nothing.
std::optional<std::uint32_t> chapter_number(std::string_view s) {
  s = unicode::trim(s);
  if (s.starts_with('+')) s.remove_prefix(1);
  std::uint32_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || n >= 256) return std::nullopt;
  return n;
}

// The returned view points into holder, so it holds only until the next call with the same holder.
// An element without a class gives an empty view.
std::string_view class_of(std::string_view attrs, std::string& holder) {
  auto c = xml::attr(attrs, "class");
  if (!c) return {};
  holder = std::move(*c).into_string();
  return holder;
}

// One verse's markup into the builder.
void read_text(model::TranslationBuilder& b, std::string_view text) {
  int n_depth = 0;
  int italic = 0;
  int smcaps = 0;
  // Set while a title is being read: text then gathers here instead of going to the builder, and
  // end_title hands it over as one heading.
  std::optional<std::string> title;
  auto end_title = [&] {
    if (!title) return;
    b.heading(model::MarkKind::Title, 0, *title);
    title.reset();
  };
  std::string holder;
  xml::Tokens tokens(text);
  while (auto token = tokens.next()) {
    if (const auto* start = std::get_if<xml::Start>(&*token)) {
      std::string_view cls = class_of(start->attrs, holder);
      if (start->name == "p") {
        // A paragraph that starts before the last one was closed must still end its title, or the
        // new paragraph's text would be added to it.
        end_title();
        if (cls == "psasuper") {
          title = std::string();
        } else if (cls.find("poetry") != std::string_view::npos) {
          b.mark(model::MarkKind::Poetry, 1);
        } else {
          b.mark(model::MarkKind::Paragraph, 0);
        }
      } else if (start->name == "i") {
        ++italic;
        b.push_style(model::Style::Italic);
      } else if (start->name == "n") {
        // A depth rather than a flag, so that text stays dropped until the outermost of nested
        // elements ends.
        ++n_depth;
      } else if (start->name == "span" && cls == "smcaps") {
        ++smcaps;
        if (!title) b.push_style(model::Style::DivineName);
      }
    } else if (const auto* end = std::get_if<xml::End>(&*token)) {
      if (end->name == "p") {
        end_title();
      } else if (end->name == "i") {
        // A stray end tag is ignored, so that no style is popped that wasn't pushed.
        if (italic > 0) {
          --italic;
          b.pop_style(model::Style::Italic);
        }
      } else if (end->name == "n") {
        n_depth = std::max(0, n_depth - 1);
      } else if (end->name == "span" && smcaps > 0) {
        --smcaps;
        if (!title) b.pop_style(model::Style::DivineName);
      }
    } else if (const auto* t = std::get_if<xml::Text>(&*token)) {
      if (n_depth > 0) continue;
      std::string piece = strip_controls(t->text.view());
      // The capitals become part of the stored text: "Lord" in such a span is kept as "LORD".
      if (smcaps > 0) piece = unicode::to_upper(piece);
      if (title) {
        *title += piece;
      } else {
        b.text(piece);
      }
    }
  }
  end_title();
  // One builder serves all verses, so an italic left open here would run on into the next verse.
  for (; italic > 0; --italic) b.pop_style(model::Style::Italic);
}

}  // namespace

const std::string_view NOTICE =
    "Scripture quoted by permission. Quotations designated (NET) are from the NET Bible® copyright ©1996, "
    "2019 by Biblical Studies Press, L.L.C. https://netbible.com All rights reserved.";

Net::Net(std::string base, Agent agent) : base_(std::move(base)), agent_(std::move(agent)) {
  // fetch puts the "?" straight after the base, and base_url takes final slashes off, so the slash
  // is restored here.
  if (!base_.ends_with('/')) base_ += '/';
}

Policy Net::policy() const { return Policy{Duration{1, 0}, 31'102, 2'592'000, 0}; }

Result<model::Translation> parse_reply(books::ChapterIdx chapter, std::string_view body) {
  auto unexpected = [](Error e) { return std::unexpected(std::move(e).context("NET Bible API: unexpected response")); };
  auto doc = json::parse(body);
  if (!doc) return unexpected(doc.error());
  if (!doc->is_array()) return unexpected(json::invalid_type(*doc, "a sequence"));
  std::vector<Verse> verses;
  verses.reserve(doc->items.size());
  for (const json::Value& item : doc->items) {
    Verse v;
    auto read = json::read_struct(item, "struct Verse",
                                  {json::string_field("chapter", v.chapter), json::string_field("verse", v.verse),
                                   json::string_field("text", v.text)});
    // One malformed record fails the whole reply, before anything has gone into a builder.
    if (!read) return unexpected(read.error());
    verses.push_back(std::move(v));
  }
  model::TranslationMeta meta;
  meta.id = "net";
  model::TranslationBuilder b(std::move(meta));
  b.begin_book(chapter.book());
  b.begin_chapter(chapter.chapter());
  for (const Verse& v : verses) {
    auto number = chapter_number(v.chapter);
    // Verses of another chapter are passed over without an error. If no verse is left at the end,
    // the count check after finish turns that into a failure.
    if (!number || *number != chapter.chapter()) continue;
    auto [first, last] = usfm::verse_range(v.verse);
    if (first == 0) continue;
    b.begin_verse(first, last);
    read_text(b, v.text);
  }
  model::Translation t = std::move(b).finish();
  if (t.verse_count() == 0) return fail("{}: no text came back for {}", SERVICE, chapter.display());
  return t;
}

Result<Fetched> Net::fetch(std::string_view /*key*/, books::ChapterIdx chapter, std::stop_token stop) const {
  http::Request request{.url = fmt::format("{}?passage={}&type=json&formatting=full", base_, passage_query(chapter)),
                        .stop = std::move(stop)};
  std::string body = TRY(read_response(agent_->send(request), SERVICE));
  return Fetched{TRY(parse_reply(chapter, body)), std::string(NOTICE), std::nullopt};
}

}  // namespace tolvane::online::net
