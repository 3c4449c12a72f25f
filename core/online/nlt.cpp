/*
 * Fetches a chapter in pages of verses and builds one translation from the tagged replies. For
 * each page Nlt::fetch charges the daily budget, waits until a second has passed since the last
 * release, sends the request and gives the body to parse_into. That function adds the page's
 * verses to the builder fetch opened and returns how many it began, which helps fetch decide
 * whether to ask for another page. The budget and the time of the last release are shared between
 * calls, each under a mutex.
 */
#include "core/online/nlt.h"

#include <array>
#include <charconv>
#include <vector>

#include "core/http/client.h"
#include "core/unicode.h"
#include "core/usfm/usfm.h"
#include "core/xml/tokens.h"

namespace tolvane::online::nlt {
namespace {

constexpr std::string_view SERVICE = "NLT API";
constexpr std::string_view WEB = "https://api.nlt.to";

// Indexed by the book's value, so the order must follow BookId: 0 is "Gen", 18 is "Ps" and 65 is
// "Rev". The spellings go into the request's ref as they stand.
constexpr std::array<std::string_view, 66> TOKENS = {
    "Gen",  "Exod", "Lev",   "Num",   "Deut", "Josh", "Judg", "Ruth",  "1Sam",  "2Sam", "1Kgs",
    "2Kgs", "1Chr", "2Chr",  "Ezra",  "Neh",  "Esth", "Job",  "Ps",    "Prov",  "Eccl", "Song",
    "Isa",  "Jer",  "Lam",   "Ezek",  "Dan",  "Hos",  "Joel", "Amos",  "Obad",  "Jonah", "Mic",
    "Nah",  "Hab",  "Zeph",  "Hag",   "Zech", "Mal",  "Matt", "Mark",  "Luke",  "John", "Acts",
    "Rom",  "1Cor", "2Cor",  "Gal",   "Eph",  "Phil", "Col",  "1Thes", "2Thes", "1Tim", "2Tim",
    "Titus", "Phlm", "Heb",  "Jas",   "1Pet", "2Pet", "1Jn",  "2Jn",   "3Jn",   "Jude", "Rev"};

// An inline element still open on parse_into's stack, with what its end has to undo. The field
// opened tells whether its styles reached the builder; inside hidden text or a heading they don't,
// and popping them would then take off styles that were never pushed.
struct Inline {
  std::string name;
  std::vector<model::Style> styles;
  bool hides = false;
  bool caps = false;
  bool opened = false;
};

// While one is open, parse_into gathers text here instead of sending it to the builder, until the
// end tag called end_name.
struct Heading {
  std::optional<model::MarkKind> kind;  // none: the text is dropped
  std::uint8_t extra = 0;
  std::string end_name;
  std::string text;
};

std::string class_of(std::string_view attrs) {
  auto c = xml::attr(attrs, "class");
  return c ? std::move(*c).into_string() : std::string();
}

// The mark of a "p" class other than "psa-title".
void paragraph_mark(model::TranslationBuilder& b, std::string_view cls, bool& selah) {
  bool extended = false;
  // The prefix only matters for a base that is neither poetry nor selah: "ext-body" gives a flush
  // line where "body" gives a paragraph.
  while (cls.starts_with("ext-")) {
    cls.remove_prefix(4);
    extended = true;
  }
  // Looks for a part between dashes that is exactly "sp" and puts a blank before the paragraph's
  // own mark: "poet2-sp" gives Blank, then Poetry at level 2.
  for (std::size_t from = 0; from <= cls.size();) {
    auto dash = cls.find('-', from);
    std::string_view part = cls.substr(from, dash == std::string_view::npos ? std::string_view::npos : dash - from);
    if (part == "sp") {
      b.mark(model::MarkKind::Blank, 0);
      break;
    }
    if (dash == std::string_view::npos) break;
    from = dash + 1;
  }
  std::string_view base = cls.substr(0, cls.find('-'));
  if (base.starts_with("poet")) {
    std::string_view digits = base.substr(4);
    // The level stays 1 unless the rest of the base is a number from 1 to 255, and is capped at 4:
    // "poet3" gives 3, "poet7" gives 4, while "poet" and "poet0" give 1.
    std::uint8_t level = 1;
    unsigned n = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (!digits.empty() && ec == std::errc() && ptr == digits.data() + digits.size() && n < 256 && n > 0)
      level = static_cast<std::uint8_t>(std::min(n, 4u));
    b.mark(model::MarkKind::Poetry, level);
  } else if (base == "selah") {
    b.mark(model::MarkKind::Right, 0);
    b.push_style(model::Style::Selah);
    // The style stays open after this function returns; the flag tells parse_into to pop it at the
    // paragraph's end or, failing that, at the end of the reply.
    selah = true;
  } else if (base == "hanging" || extended) {
    b.mark(model::MarkKind::Flush, 0);
  } else {
    b.mark(model::MarkKind::Paragraph, 0);
  }
}

}  // namespace

const std::string_view NOTICE =
    "Scripture quotations are taken from the Holy Bible, New Living Translation, copyright ©1996, 2004, 2015 "
    "by Tyndale House Foundation. Used by permission of Tyndale House Publishers, Carol Stream, Illinois "
    "60188. All rights reserved.";

std::string_view book_token(books::BookId book) { return TOKENS[book.value]; }

Nlt::Nlt(std::string base, std::optional<std::filesystem::path> budget_file, std::shared_ptr<const Clock> clock,
         Agent agent)
    : base_(std::move(base)), agent_(std::move(agent)), clock_(clock), budget_(std::move(budget_file), clock) {
  while (!base_.empty() && base_.back() == '/') base_.pop_back();
}

std::shared_ptr<Nlt> Nlt::with_base(std::string base, std::optional<std::filesystem::path> budget_file,
                                    std::shared_ptr<const Clock> clock, Agent agent) {
  return std::shared_ptr<Nlt>(new Nlt(std::move(base), std::move(budget_file), std::move(clock), std::move(agent)));
}

Policy Nlt::policy() const { return Policy{Duration{}, 500, 2'592'000, 2}; }

Result<Fetched> Nlt::fetch(std::string_view key, books::ChapterIdx chapter, std::stop_token stop) const {
  const bool own = !key.empty();
  const std::uint32_t size = own ? 500 : 50;
  const std::uint32_t limit = own ? 5'000 : 500;
  // The user's key goes into the query string, where a character such as "&" would end the
  // parameter, so it is percent-encoded.
  const std::string sent_key = own ? http::percent_encode(key) : std::string(TEST_KEY);
  model::TranslationMeta meta;
  meta.id = "nlt";
  model::TranslationBuilder b(std::move(meta));
  b.begin_book(chapter.book());
  b.begin_chapter(chapter.chapter());
  const std::uint32_t expected = books::KJV_VERSES[chapter.value];
  std::uint32_t first = 1;
  while (true) {
    // Charged once per page, not per chapter, because the limit counts requests.
    if (auto spent = budget_.spend(limit, SERVICE); !spent) {
      if (own) return std::unexpected(spent.error());
      return fail("{}. A free API key from {} raises it to 5,000", spent.error().full(), WEB);
    }
    {
      // The mutex is held during the wait, so calls that come together queue up and leave at least
      // a second apart. The time is noted on release, before the request is sent, so a slow reply
      // doesn't lengthen the gap.
      std::lock_guard pace(pacing_);
      if (last_release_) {
        auto until = *last_release_ + std::chrono::seconds(1);
        if (clock_->monotonic() < until && !clock_->sleep_until(until, stop)) return fail("cancelled");
      }
      last_release_ = clock_->monotonic();
    }
    const std::uint32_t last = first + size - 1;
    http::Request request{.url = fmt::format("{}/api/passages?ref={}.{}.{}-{}&version=NLT&key={}", base_,
                                             book_token(chapter.book()), chapter.chapter(), first, last, sent_key),
                          .stop = stop};
    std::string body = TRY(read_response(agent_->send(request), SERVICE));
    std::uint32_t n = parse_into(b, body);
    first = last + 1;
    // With pages of 50 and 176 expected verses, the pages start at 1, 51, 101 and 151; then first
    // is 201 and the loop ends. The second condition serves a chapter longer than the table says:
    // with 50 expected, a full first page leads to a request from 51. The bound of expected plus
    // size keeps full pages from going on without end.
    if (!(first <= expected || (n >= size && first <= expected + size))) break;
  }
  model::Translation t = std::move(b).finish();
  if (t.verse_count() == 0) return fail("{}: no text came back for {}", SERVICE, chapter.display());
  return Fetched{std::move(t), std::string(NOTICE), std::nullopt};
}

std::uint32_t parse_into(model::TranslationBuilder& b, std::string_view reply) {
  // All tokens are gathered first because the start of a verse looks ahead for its printed number.
  std::vector<xml::Token> tokens;
  {
    xml::Tokens reader(reply);
    while (auto t = reader.next()) tokens.push_back(std::move(*t));
  }
  bool in_verse = false;
  int hidden = 0;
  int caps = 0;
  std::vector<Inline> stack;
  std::optional<Heading> heading;
  bool selah = false;
  std::uint32_t begun = 0;

  auto close = [&](const Inline& entry) {
    if (entry.opened)
      for (auto it = entry.styles.rbegin(); it != entry.styles.rend(); ++it) b.pop_style(*it);
    if (entry.hides) --hidden;
    if (entry.caps) --caps;
  };
  // The test comes before hidden is raised, so it concerns the elements around this one. hidden
  // and caps are counted inside a heading too, since they also govern the heading's text.
  auto push = [&](Inline entry) {
    if (hidden == 0 && !heading) {
      for (model::Style s : entry.styles) b.push_style(s);
      entry.opened = true;
    }
    if (entry.hides) ++hidden;
    if (entry.caps) ++caps;
    stack.push_back(std::move(entry));
  };

  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const xml::Token& token = tokens[i];
    if (const auto* start = std::get_if<xml::Start>(&token); start && start->name == "verse_export") {
      std::string vn;
      if (auto a = xml::attr(start->attrs, "vn")) vn = std::move(*a).into_string();
      auto [first, last] = usfm::verse_range(vn);
      // The printed number can cover more verses than the attribute: with vn "16" and a printed
      // "16-17", last becomes 17. It counts only when both start at the same verse, and the search
      // stops at this verse's end tag so that it can't take the next verse's number.
      for (std::size_t j = i + 1; j < tokens.size(); ++j) {
        if (const auto* e = std::get_if<xml::End>(&tokens[j]); e && e->name == "verse_export") break;
        const auto* s = std::get_if<xml::Start>(&tokens[j]);
        if (!s || s->name != "span" || class_of(s->attrs) != "vn" || j + 1 >= tokens.size()) continue;
        const auto* text = std::get_if<xml::Text>(&tokens[j + 1]);
        if (!text) continue;
        auto [f2, l2] = usfm::verse_range(unicode::trim(text->text.view()));
        if (f2 == first) last = std::max(last, l2);
        break;
      }
      if (first != 0) {
        b.begin_verse(first, last);
        ++begun;
        in_verse = true;
      }
      continue;
    }
    if (const auto* end = std::get_if<xml::End>(&token); end && end->name == "verse_export") {
      b.end_verse();
      in_verse = false;
      continue;
    }
    // Whatever stands between verses is dropped, since the builder has no open verse to take it.
    if (!in_verse) continue;
    if (const auto* text = std::get_if<xml::Text>(&token)) {
      if (hidden > 0) continue;
      std::string piece = strip_controls(text->text.view());
      if (caps > 0) piece = unicode::to_upper(piece);
      if (heading) {
        heading->text += piece;
      } else {
        b.text(piece);
      }
    } else if (const auto* end = std::get_if<xml::End>(&token)) {
      if (heading && end->name == heading->end_name) {
        // A heading without a kind, such as the chapter number, is read to its end and then
        // discarded, which keeps its text out of the verse.
        if (heading->kind) b.heading(*heading->kind, heading->extra, heading->text);
        heading.reset();
        continue;
      }
      if (end->name == "p" && selah) {
        b.pop_style(model::Style::Selah);
        selah = false;
      }
      // The nearest open element of that name is closed along with the ones opened inside it,
      // innermost first: an end of "span" over a stack of "span" and "i" closes "i", then "span".
      // An end tag with no match changes nothing.
      for (std::size_t k = stack.size(); k-- > 0;) {
        if (stack[k].name != end->name) continue;
        while (stack.size() > k) {
          close(stack.back());
          stack.pop_back();
        }
        break;
      }
    } else if (const auto* start = std::get_if<xml::Start>(&token)) {
      std::string cls = class_of(start->attrs);
      std::string_view name = start->name;
      if (name == "p") {
        // Inside a heading a paragraph must not put marks into the builder, and one without a
        // class carries no layout to mark.
        if (heading || cls.empty()) continue;
        if (cls == "psa-title") {
          heading = Heading{model::MarkKind::Title, 0, "p", {}};
        } else {
          paragraph_mark(b, cls, selah);
        }
      } else if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
        if (heading) continue;
        Heading h{model::MarkKind::Heading, 1, std::string(name), {}};
        if (cls == "psa-hebrew") {
          h.extra = 3;
        } else if (cls == "sos-speaker") {
          h.kind = model::MarkKind::Speaker;
          h.extra = 0;
        } else if (cls == "chapter-number" || cls == "bk_ch_vs_header") {
          h.kind.reset();
        }
        heading = std::move(h);
      } else if (name == "i" || name == "em") {
        push(Inline{std::string(name), {model::Style::Italic}});
      } else if (name == "a") {
        push(Inline{"a", {}, cls == "a-tn"});
      } else if (name == "span") {
        Inline entry{"span", {}};
        if (cls == "vn" || cls == "tn" || cls == "cw" || cls == "cw_ch" || cls == "tn-ref") {
          entry.hides = true;
        } else if (cls == "red") {
          entry.styles = {model::Style::WordsOfJesus};
        } else if (cls == "red-sc") {
          entry.styles = {model::Style::WordsOfJesus, model::Style::DivineName};
          entry.caps = true;
        } else if (cls == "sc" || cls == "tn-sc" || cls == "subhead-sc") {
          entry.styles = {model::Style::DivineName};
          entry.caps = true;
        }
        // Spans of other classes are pushed too, though they change nothing; otherwise their end
        // tag would close an outer span and end its style or hiding too early.
        push(std::move(entry));
      }
    }
  }
  if (selah) b.pop_style(model::Style::Selah);
  // The next page continues in the same builder, so styles left open by this reply must not reach
  // it.
  while (!stack.empty()) {
    close(stack.back());
    stack.pop_back();
  }
  return begun;
}

}  // namespace tolvane::online::nlt
