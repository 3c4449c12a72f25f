// Source cards (a citation's hover card, an open source row's body) and the
// merged list of what an answer stands on.

#include <fmt/format.h>

#include "app/ask/ask_panel.h"
#include "app/pages/library.h"
#include "core/library/library.h"
#include "core/study/items.h"
#include "core/study/store.h"
#include "core/unicode.h"

namespace tolvane::ask_panel {

namespace {

std::string upper(std::string_view s) { return unicode::to_upper(s); }

// No store, a failed read and an unknown uid all come back as nullopt, so callers can't tell them
// apart. Deleted items are not filtered here: source_parts and answer_sources test deleted_at
// themselves.
std::optional<records::Item> lookup(study::StudyStore* store, std::string_view uid) {
  if (!store) return std::nullopt;
  auto found = store->item(uid);
  if (!found || !*found) return std::nullopt;
  return std::move(**found);
}

// Tries the item's body first, then its stored excerpt, then its summary, and cuts the winner to
// 600 characters. An empty result means there was nothing to show, and source_parts then adds no
// text part.
std::string excerpt_of(study::StudyStore* store, const records::Item& item, const SrcItem& src) {
  std::string excerpt;
  // The item's own text, else its text file: a transcript around the cited
  // moment, or the cited page. A body that can't be read counts as none.
  std::optional<study::Body> body;
  if (store)
    if (auto read = study::item_body(store->connection(), item); read && *read) body = std::move(**read);
  if (body) {
    // A transcript cited without a moment matches none of these branches, so it ends up with the
    // item's excerpt or summary. The same goes for photos cited without a page.
    if (const auto* tr = std::get_if<study::Body::Transcript>(&body->value); tr && src.at_ms) {
      const std::vector<records::Segment>& segments = tr->transcript.segments;
      std::size_t at = 0;
      // The last segment that starts at or before the moment wins. With starts of 0, 4000 and 9000
      // and a moment of 5000, `at` ends as 1, and segments 1 and 2 are quoted. A moment before the
      // first start leaves `at` at 0.
      for (std::size_t k = 0; k < segments.size(); ++k)
        if (segments[k].start_ms <= *src.at_ms) at = k;
      // Fails only for a transcript with no segments, where `at` is 0 and so is the size.
      if (at < segments.size()) {
        excerpt = std::string(unicode::trim(segments[at].text));
        if (at + 1 < segments.size()) excerpt += " " + std::string(unicode::trim(segments[at + 1].text));
      }
    } else if (const auto* photos = std::get_if<study::Body::Photos>(&body->value); photos && src.page) {
      for (const records::PhotoPageText& page : photos->text.pages)
        if (page.page == *src.page) {
          excerpt = page.text;
          break;
        }
    } else if (const auto* text = std::get_if<study::Body::Text>(&body->value)) {
      excerpt = text->text;
    }
  }
  // A body of nothing but white space counts as no body, as does a cited page that wasn't found.
  if (unicode::trim(excerpt).empty()) {
    if (item.excerpt) excerpt = *item.excerpt;
    else if (item.summary) excerpt = *item.summary;
  }
  excerpt = std::string(unicode::trim(excerpt));
  // The limit counts characters, while substr needs bytes. Stepping 600 characters leaves `cut` as
  // a byte offset on a character boundary, so no character is split: 600 two-byte characters give
  // a cut of 1200. The ellipsis comes on top of the 600.
  if (unicode::char_count(excerpt) > 600) {
    std::size_t cut = 0;
    for (int k = 0; k < 600; ++k) unicode::next_char(excerpt, cut);
    excerpt = std::string(unicode::trim_end(std::string_view(excerpt).substr(0, cut))) + "\u2026";
  }
  return excerpt;
}

}  // namespace

// Both kinds of source share this one cache, kept in the interaction's memory under a fixed id.
// Item keys are joined with slashes and passage keys with bars.
SourceCache& source_cache(ui::Interaction& ia) { return ia.memory<SourceCache>(ui::Id("ask-source-text")); }

// The first sighting keeps its place and later equal ones are dropped, so the order in which
// answer_sources pushes is the order shown.
void push_src(std::vector<Src>& list, Src src) {
  for (const Src& s : list)
    if (s == src) return;
  list.push_back(std::move(src));
}

// A passage's detail is its translation's abbreviation, or the id in capitals when the library has
// no entry for it ("kjv" gives "KJV"). An item's detail is its kind, followed by the cited moment
// or page.
SourceLine source_line(const app::AskContext& context, const Src& src) {
  if (const auto* r = std::get_if<Src::Passage>(&src.value)) {
    library::SharedEntry entry = context.library ? context.library->get(context.translation) : nullptr;
    return {reference_label(context, *r), entry ? entry->meta.abbrev : upper(context.translation), icons::book};
  }
  const SrcItem& it = std::get<SrcItem>(src.value);
  const std::optional<records::Item> item = lookup(context.store, it.uid);
  // The empty detail makes source_tooltip leave out its second line.
  if (!item) return {"An item not on this device", "", icons::doc};
  std::string label;
  icons::Icon icon = icons::note;
  switch (item->kind) {
    case records::ItemKind::Sermon: label = "Sermon", icon = icons::mic; break;
    case records::ItemKind::Handwritten: label = "Photo", icon = icons::page; break;
    case records::ItemKind::Slide: label = "Slide", icon = icons::page; break;
    case records::ItemKind::Page: label = "Photo", icon = icons::page; break;
    case records::ItemKind::Note: label = "Note", icon = icons::note; break;
  }
  std::string detail = label;
  // The moment wins when a source carries both a moment and a page.
  if (it.at_ms) detail = fmt::format("{} \u00b7 {}", label, clock_text(*it.at_ms));
  else if (it.page) detail = fmt::format("{} \u00b7 page {}", label, *it.page);
  return {pages::library::title(*item), detail, icon};
}

// Verses the translation lacks or holds as empty text are skipped, so the result can be shorter
// than the range, or empty. Book and chapter come from the range's start alone: the range has to
// lie within one chapter.
std::vector<Part> passage_parts(const model::Translation& translation, const chat::VerseRange& range) {
  std::vector<Part> out;
  for (unsigned v = range.first.verse; v <= range.second.verse; ++v) {
    const books::VerseRef ref{range.first.book, range.first.chapter, static_cast<std::uint8_t>(v)};
    if (auto view = translation.find(ref)) {
      std::string text = view->plain_text();
      if (!text.empty()) out.push_back({Part::Kind::Verse, static_cast<std::uint8_t>(v), std::move(text)});
    }
    // Stops at the largest number the casts above can hold, whatever the type of the range's end.
    if (v == 255) break;
  }
  return out;
}

// Gathers the body of a card, without layout. An empty vector means nothing to show, and
// source_card turns that into no card at all.
std::vector<Part> source_parts(const app::AskContext& context, const Src& src) {
  if (const auto* r = std::get_if<Src::Passage>(&src.value)) {
    const std::optional<chat::VerseRange> range = chat::verse_range(*r);
    if (!range || !context.library) return {};
    library::SharedTranslation translation;
    const library::ChapterState state =
        context.library->chapter(context.translation, r->chapter_idx());
    if (const auto* ready = std::get_if<library::ChapterState::Ready>(&state.value)) translation = ready->translation;
    // Without a ready chapter in the translation being read, the verses come from the assistant's
    // translation instead. They may be worded differently, which is why source_card caches a
    // passage only once the chapter is ready.
    if (!translation) {
      auto loaded = context.library->load(context.assistant_translation);
      if (!loaded) return {};
      translation = *loaded;
    }
    std::vector<Part> parts = passage_parts(*translation, *range);
    // Nine or more verses become eight and a note: 9 give "and 1 more verse", 12 give "and 4 more
    // verses". The count covers verses found, not the width of the range.
    if (parts.size() >= 9) {
      const std::size_t more = parts.size() - 8;
      parts.resize(8);
      parts.push_back({Part::Kind::Note, 0, fmt::format("and {} more verse{}", more, more == 1 ? "" : "s")});
    }
    return parts;
  }
  const SrcItem& it = std::get<SrcItem>(src.value);
  const std::optional<records::Item> item = lookup(context.store, it.uid);
  // A deleted item's words are not shown again.
  if (!item || item->deleted_at) return {};
  std::vector<Part> parts;
  // Goes in before the excerpt so that it heads the card. An unreviewed item with no text still
  // gets a card holding this note alone.
  if (item->unreviewed) parts.push_back({Part::Kind::Note, 0, "Not reviewed yet"});
  std::string excerpt = excerpt_of(context.store, *item, it);
  if (!excerpt.empty()) parts.push_back({Part::Kind::Text, 0, std::move(excerpt)});
  return parts;
}

// Lays all parts out as one galley no wider than `width`. Only the parts are cached; the layout is
// asked for on each call, so a change of colour or width needs no new key.
std::optional<text::Galley> source_card(ui::Interaction& ia, const ui::Painter& painter, text::Colour ink,
                                        text::Colour small, const app::AskContext& context, const Src& src,
                                        float width) {
  Parts parts;
  if (const auto* it = std::get_if<SrcItem>(&src.value)) {
    // Read once per source: hovering must not read the store every frame.
    const std::string key = fmt::format("{}/{}/{}", it->uid, it->at_ms ? std::to_string(*it->at_ms) : "-",
                                        it->page ? std::to_string(*it->page) : "-");
    // Indexing inserts a null pointer for a new key, which marks it as not read yet. An empty list
    // is stored as a real pointer, so an item with nothing to show isn't read again either.
    Parts& cached = source_cache(ia)[key];
    if (!cached) cached = std::make_shared<const std::vector<Part>>(source_parts(context, src));
    parts = cached;
  } else {
    // A passage's verses are kept once the translation being read has its
    // chapter; until then (an online chapter on its way) they are read again.
    const reference::Reference& r = std::get<Src::Passage>(src.value);
    // The order of the tests matters: the chapter index is checked with make before chapter_idx()
    // is called on the same reference.
    const bool ready = context.library && books::ChapterIdx::make(r.book, r.chapter) &&
                       std::holds_alternative<library::ChapterState::Ready>(
                           context.library->chapter(context.translation, r.chapter_idx()).value);
    if (ready) {
      // The translation is part of the key, so switching translations reads the verses afresh. A
      // missing verse or verse end is written as 0.
      const std::string key = fmt::format("{}|{}|{}|{}|{}", context.translation, r.book.value, r.chapter,
                                          r.verse.value_or(0), r.verse_end.value_or(0));
      Parts& cached = source_cache(ia)[key];
      if (!cached) cached = std::make_shared<const std::vector<Part>>(source_parts(context, src));
      parts = cached;
    } else {
      parts = std::make_shared<const std::vector<Part>>(source_parts(context, src));
    }
  }
  if (parts->empty()) return std::nullopt;
  text::LayoutJob job;
  job.wrap.max_width = width;
  bool first = true;
  for (const Part& part : *parts) {
    const text::TextFormat ui_small{{"ui", 12}, 0, 20, small, text::Align::Max};
    const text::TextFormat serif{{"serif", 14}, 0, 20, ink, text::Align::Max};
    switch (part.kind) {
      case Part::Kind::Verse:
        // Verses run on as one paragraph, parted by spaces, while text and notes start a new line.
        // The no-break space keeps a number on the same line as the first word of its verse.
        job.append(fmt::format("{}{}\u00a0", first ? "" : " ", part.number), 0, ui_small);
        job.append(part.text, 0, serif);
        break;
      case Part::Kind::Text:
        job.append(fmt::format("{}{}", first ? "" : "\n", part.text), 0, serif);
        break;
      case Part::Kind::Note:
        job.append(fmt::format("{}{}", first ? "" : "\n", part.text), 0, ui_small);
        break;
    }
    first = false;
  }
  return painter.fonts().layout(std::move(job));
}

// Stacks title, detail, body and a closing hint from top to bottom. Each text is laid out before
// its space is allocated, because the height is known only then; the allocation's top is where it
// is painted.
void source_tooltip(ui::Ui& tip, const theme::Palette& palette, const app::AskContext& context, const Src& src) {
  const ui::Painter& p = tip.painter();
  const SourceLine line = source_line(context, src);
  const float x = tip.cursor().x;
  text::GalleyRef title =
      p.fonts().layout_shared(text::LayoutJob::simple(line.title, {"ui-semibold", 13}, palette.ink, 300));
  p.galley({x, tip.allocate({300, title->height()}).min.y}, *title, palette.ink);
  if (!line.detail.empty()) {
    text::GalleyRef detail =
        p.fonts().layout_shared(text::LayoutJob::simple(line.detail, {"ui", 12}, palette.ink_3, 300));
    p.galley({x, tip.allocate({300, detail->height()}).min.y}, *detail, palette.ink_3);
  }
  if (auto body = source_card(tip.interaction(), p, palette.ink, palette.ink_3, context, src, 300)) {
    tip.add_space(4);
    // Taking away the galley's own left offset lines the body up with the title at x.
    p.galley(ui::Vec2{x - body->rect.min.x, tip.allocate(body->size()).min.y}, *body, palette.ink);
  }
  tip.add_space(4);
  const bool passage = std::holds_alternative<Src::Passage>(src.value);
  text::GalleyRef foot = p.fonts().layout_no_wrap(
      passage ? "Click to open in the reader" : "Click to open in your library", {"ui", 12}, palette.ink_3);
  p.galley({x, tip.allocate({300, foot->height()}).min.y}, *foot, palette.ink_3);
}

// Cited sources come first, in the order of the text, followed by what the assistant read. A
// source that was both cited and read keeps its cited place.
std::vector<Src> answer_sources(const app::AskContext& context, std::string_view text,
                                const std::vector<assistant::Source>& read) {
  std::vector<Src> list;
  // Cited items that are deleted or not on this device are dropped. The uid stored is the one from
  // the found record, so that duplicates compare by the store's own spelling.
  auto item = [&](std::string_view uid, std::optional<std::uint64_t> at, std::optional<std::uint32_t> page) {
    if (std::optional<records::Item> found = lookup(context.store, uid); found && !found->deleted_at)
      push_src(list, Src{SrcItem{found->uid, at, page}});
  };
  for (const chat::Segment& s : chat::segments(text)) {
    if (const auto* v = std::get_if<chat::Segment::Verse>(&s.value)) push_src(list, Src{v->reference});
    else if (const auto* i = std::get_if<chat::Segment::Item>(&s.value)) item(i->uid, i->at_ms, i->page);
    else if (const auto* m = std::get_if<chat::Segment::Sermon>(&s.value)) item(m->uid, m->at_ms, std::nullopt);
  }
  for (const assistant::Source& s : read) {
    if (const auto* p = std::get_if<assistant::Source::Passage>(&s.value)) push_src(list, Src{p->reference});
    else if (const auto* i = std::get_if<assistant::Source::Item>(&s.value))
      push_src(list, Src{SrcItem{i->item, i->from, std::nullopt}});
  }
  return list;
}

// One passage and three items give "Sources · 1 passage, 3 from your library". A group with a
// count of zero is left out along with its comma.
std::string sources_label(const std::vector<Src>& list) {
  std::size_t p = 0, l = 0;
  for (const Src& s : list) (std::holds_alternative<Src::Passage>(s.value) ? p : l) += 1;
  std::string parts;
  if (p > 0) parts = fmt::format("{} passage{}", p, p == 1 ? "" : "s");
  if (l > 0) parts += fmt::format("{}{} from your library", parts.empty() ? "" : ", ", l);
  return "Sources \u00b7 " + parts;
}

}  // namespace tolvane::ask_panel
