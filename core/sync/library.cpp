/*
 * Answers questions about the user's library, first by a call through the sync thread and, for
 * searches and reads, from the local study database when that call ends in an offline error. An
 * error the backend itself gave is passed on instead of being covered by local results. The local
 * paths load an item's record, fetch its body, and cut it into chunks or words that become hits or
 * a bounded text. `mutex_` guards the one connection and is released while a call waits, so a slow
 * backend doesn't block other database work.
 */
#include "core/sync/library.h"

#include <algorithm>
#include <unordered_map>

#include "core/chat/answer.h"
#include "core/chat/args.h"
#include "core/json_tree.h"
#include "core/records/source.h"
#include "core/search/query.h"
#include "core/study/items.h"
#include "core/unicode.h"

namespace tolvane::sync {

namespace {

constexpr std::size_t READ_WORDS = 2500;
constexpr std::uint64_t MINUTE_MS = 60'000;
constexpr std::size_t HITS_PER_ITEM = 3;
// An excerpt holds at most 60 words: up to 25 before the matching word, then that word and up to
// 34 after it.
constexpr std::size_t BEFORE_MATCH = 25;
constexpr std::size_t FROM_MATCH = 35;

struct Word {
  std::size_t start;
  std::size_t end;
};

std::vector<Word> words_of(std::string_view text) {
  std::vector<Word> out;
  for (std::string_view w : unicode::words(text)) {
    // The subtraction works because the words are views into `text` itself, not copies.
    const auto start = static_cast<std::size_t>(w.data() - text.data());
    out.push_back({start, start + w.size()});
  }
  return out;
}

// Takes words `from` up to but not including `to`, which must not exceed `words.size()`. Whatever
// separated two words, a line break included, becomes one space.
std::string join_words(std::string_view text, const std::vector<Word>& words, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += ' ';
    out.append(text.substr(words[i].start, words[i].end - words[i].start));
  }
  return out;
}

// Hours appear only from one hour on: 754,000 ms gives [12:34] and 3,725,000 ms gives [1:02:05].
std::string stamp(std::uint64_t t) {
  const std::uint64_t h = t / 3'600'000, m = (t / 60'000) % 60, s = (t / 1000) % 60;
  if (t < 3'600'000) return fmt::format("[{:02}:{:02}]", m, s);
  return fmt::format("[{}:{:02}:{:02}]", h, m, s);
}

// `speaker` goes before `from`, both trimmed, and blank parts are skipped so no stray comma
// appears. Nothing left gives none rather than an empty string.
std::optional<std::string> joined_source(const std::optional<records::ItemDetails>& details) {
  if (!details) return std::nullopt;
  std::string out;
  for (const std::optional<std::string>* part : {&details->speaker, &details->from}) {
    if (!*part) continue;
    const std::string_view t = unicode::trim(**part);
    if (t.empty()) continue;
    if (!out.empty()) out += ", ";
    out += t;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// A piece of an item that a hit can point at.
struct Chunk {
  // A view into the body it was cut from; the body must outlive the chunk.
  std::string_view text;
  std::optional<std::uint32_t> page;
  std::optional<std::uint64_t> start_ms;
  std::optional<std::uint64_t> end_ms;
};

// Text splits at blank lines, photos by page, transcripts by segment. Only the text pieces are
// trimmed, and dropped when empty.
std::vector<Chunk> chunks_of(const study::Body& body) {
  std::vector<Chunk> out;
  if (const auto* t = std::get_if<study::Body::Text>(&body.value)) {
    std::string_view rest = t->text;
    for (;;) {
      const std::size_t cut = rest.find("\n\n");
      const std::string_view piece = unicode::trim(rest.substr(0, cut));
      if (!piece.empty()) out.push_back({piece, std::nullopt, std::nullopt, std::nullopt});
      if (cut == std::string_view::npos) break;
      rest.remove_prefix(cut + 2);
    }
  } else if (const auto* p = std::get_if<study::Body::Photos>(&body.value)) {
    for (const records::PhotoPageText& page : p->text.pages) out.push_back({page.text, page.page, std::nullopt, std::nullopt});
  } else if (const auto* tr = std::get_if<study::Body::Transcript>(&body.value)) {
    for (const records::Segment& s : tr->transcript.segments) out.push_back({s.text, std::nullopt, s.start_ms, s.end_ms});
  }
  return out;
}

std::string lower_trimmed(std::string_view s) { return unicode::to_lower(unicode::trim(s)); }

// `needle` must be lower case already, since just the haystack is folded here. An absent value
// matches nothing.
bool contains_lower(const std::optional<std::string>& haystack, const std::string& needle) {
  return haystack && unicode::to_lower(*haystack).find(needle) != std::string::npos;
}

}  // namespace

Result<std::shared_ptr<Library>> Library::open(const std::filesystem::path& database, Caller caller,
                                               std::chrono::milliseconds limit) {
  study::StudyStore store = TRY(study::StudyStore::open(database));
  return std::shared_ptr<Library>(new Library(std::move(store), std::move(caller), limit));
}

// A call that gets no answer, because the caller throws, the reply closes or the time runs out,
// becomes an offline error. That is what sends `search` and `read` to the local copy.
CallResult Library::call(CallKind kind, std::string_view name, const json::Ordered& args) {
  std::optional<Reply> reply;
  try {
    reply = caller_(kind, std::string(name), args);
  } catch (const std::exception&) {
    return std::unexpected(CallError::offline("sync stopped"));
  }
  // The backend's own limits should answer first; this bounds a sync thread
  // busy with other work, so a question always ends.
  switch (reply->wait_for(limit_)) {
    case Reply::Wait::Pending: return std::unexpected(CallError::offline("the library didn't answer in time"));
    case Reply::Wait::Closed: return std::unexpected(CallError::offline("sync stopped"));
    case Reply::Wait::Ready: break;
  }
  if (std::optional<CallResult> got = reply->take()) return std::move(*got);
  return std::unexpected(CallError::offline("sync stopped"));
}

// The flag in `Hits` tells where they came from: false for the backend, true for the local copy.
Result<chat::UserLibrary::Hits> Library::search(const json::Ordered& args) {
  CallResult answer = call(CallKind::Action, "library/search:search", args);
  if (answer) return Hits{TRY(records::search_hits_from_value(*answer)), false};
  if (!answer.error().is_offline()) return fail(answer.error().message);
  std::lock_guard lock(mutex_);
  return Hits{TRY(search_items(store_.connection(), args)), true};
}

Result<std::optional<records::ItemText>> Library::read(const json::Ordered& args) {
  json::Ordered sent = args;
  // A uid may arrive shortened. If exactly one live item starts with it, the full uid is sent;
  // otherwise it goes out as given, so an exact "ab1" still works beside "ab12". The block ends,
  // and frees the mutex, before the call waits for the backend.
  if (const std::string* uid = chat::args::text(args, "uid")) {
    std::lock_guard lock(mutex_);
    // `substr` compares literally, where LIKE would treat % and _ as wildcards. Two rows are
    // enough to tell a unique match from an ambiguous one.
    auto stmt = TRY(store_.connection().cached(
        "SELECT uid FROM items WHERE deleted = 0 AND substr(uid, 1, length(?1)) = ?1 LIMIT 2"));
    stmt.bind(1, *uid);
    std::vector<std::string> found;
    while (TRY(stmt.step())) found.emplace_back(stmt.text(0));
    if (found.size() == 1) sent["uid"] = found.front();
  }
  CallResult answer = call(CallKind::Query, "library/items:read", sent);
  if (answer) {
    if (answer->is_null()) return std::nullopt;
    return TRY(records::ItemText::from_value(*answer));
  }
  if (!answer.error().is_offline()) return fail(answer.error().message);
  std::lock_guard lock(mutex_);
  return read_local(store_.connection(), sent);
}

Result<std::pair<std::uint64_t, std::uint64_t>> Library::counts(std::optional<books::ChapterIdx> chapter) {
  std::lock_guard lock(mutex_);
  study::Connection& db = store_.connection();
  auto cursor = TRY(db.cached("SELECT value FROM sync_state WHERE key = 'cursor'"));
  // Without a stored, nonzero cursor a count of zero could be mistaken for an empty library, so
  // this fails instead.
  if (!TRY(cursor.step()) || cursor.integer(0) == 0) return fail("the library hasn't synced here yet");
  const std::int64_t items = TRY(study::query_integer(db, "SELECT COUNT(*) FROM items WHERE deleted = 0"));
  std::int64_t anchored = 0;
  // DISTINCT counts an item once even when several of its anchors lie in the chapter.
  if (chapter) {
    // Only live items count, as in the total.
    auto stmt = TRY(db.cached(
        "SELECT COUNT(DISTINCT a.uid) FROM item_anchors a JOIN items i ON i.uid = a.uid "
        "WHERE i.deleted = 0 AND a.book = ?1 AND a.chapter = ?2"));
    stmt.bind(1, std::int64_t{chapter->book().value}).bind(2, std::int64_t{chapter->chapter()});
    if (TRY(stmt.step())) anchored = stmt.integer(0);
  }
  return std::pair{static_cast<std::uint64_t>(items), static_cast<std::uint64_t>(anchored)};
}

Result<std::vector<std::pair<std::string, std::uint64_t>>> Library::sources() {
  std::lock_guard lock(mutex_);
  // Missing and blank names both become an empty text, so they fall into the same group. The
  // largest groups come first, and the names settle ties so the order is stable.
  auto stmt = TRY(store_.connection().cached(
      "SELECT trim(coalesce(json_extract(record, '$.details.speaker'), '')) AS s, "
      "trim(coalesce(json_extract(record, '$.details.from'), '')) AS f, COUNT(*) AS n "
      "FROM items WHERE deleted = 0 AND kind = 'sermon' GROUP BY s, f ORDER BY n DESC, s, f LIMIT 12"));
  std::vector<std::pair<std::string, std::uint64_t>> out;
  while (TRY(stmt.step())) {
    const std::string s(stmt.text(0)), f(stmt.text(1));
    std::string label = s;
    if (!f.empty()) label += (label.empty() ? "" : ", ") + f;
    if (label.empty()) continue;
    out.emplace_back(std::move(label), static_cast<std::uint64_t>(stmt.integer(2)));
  }
  return out;
}

Result<std::optional<records::ItemText>> read_local(study::Connection& db, const json::Ordered& args) {
  const std::string* uid_arg = chat::args::text(args, "uid");
  const std::string uid = uid_arg ? *uid_arg : std::string();
  auto stmt = TRY(db.cached("SELECT record FROM items WHERE uid = ?1 AND deleted = 0"));
  stmt.bind(1, uid);
  if (!TRY(stmt.step()) || stmt.is_null(0)) return std::nullopt;
  auto item = records::Item::from_json(stmt.text(0));
  if (!item) return std::nullopt;
  const std::optional<study::Body> body = TRY(study::item_body(db, *item));
  if (!body) return std::nullopt;

  records::ItemText out;
  out.uid = item->uid;
  out.kind = item->kind;
  out.title = item->title;
  out.unreviewed = item->unreviewed;
  out.source = joined_source(item->details);
  const std::optional<std::uint64_t> page = chat::args::number(args, "page");
  const std::optional<std::uint64_t> from_arg = chat::args::number(args, "fromMs");
  // The summary and outline come with a read from the beginning; a request for one page or a later
  // time is taken as a continuation. A `fromMs` of 0 counts as the beginning.
  if (!page && from_arg.value_or(0) == 0) {
    out.summary = item->summary;
    out.outline = item->outline;
  }

  if (const auto* t = std::get_if<study::Body::Text>(&body->value)) {
    out.text = t->text;
  } else if (const auto* p = std::get_if<study::Body::Photos>(&body->value)) {
    std::string all;
    for (const records::PhotoPageText& pg : p->text.pages) {
      if (page && pg.page != *page) continue;
      if (!all.empty()) all += "\n\n";
      all += fmt::format("[p{}] {}", pg.page, pg.text);
    }
    const std::vector<Word> words = words_of(all);
    out.text = join_words(all, words, 0, std::min(words.size(), READ_WORDS));
    out.truncated = words.size() > READ_WORDS;
  } else {
    const auto& segments = std::get<study::Body::Transcript>(body->value).transcript.segments;
    const std::uint64_t from = from_arg.value_or(0);
    std::uint64_t window = 10 * MINUTE_MS;
    // Ten minutes unless asked otherwise; 0 becomes 1 and more than 60 becomes 60.
    if (auto m = chat::args::number(args, "minutes")) window = (*m == 0 ? 1 : std::min<std::uint64_t>(*m, 60)) * MINUTE_MS;
    const std::uint64_t end = from + window;
    std::size_t total = 0;
    std::vector<const records::Segment*> taken;
    bool stopped = false;
    for (const records::Segment& s : segments) {
      // Checked before the skip below, since a segment past the window is passed over but still
      // shows that there is more to read.
      if (s.start_ms >= end) out.truncated = true;
      // Keeps segments that overlap the window, whole. With `from` at 60,000, one of 55,000 to
      // 62,000 is taken and one ending at 60,000 is not.
      if (stopped || !(s.end_ms > from && s.start_ms < end)) continue;
      const std::size_t n = words_of(s.text).size();
      // The first segment is taken whatever its length, so a read can't come back empty for being
      // too long. After 2,400 words a segment of 200 stops the reading, and `stopped` keeps a
      // shorter later one from slipping in behind a gap.
      if (!taken.empty() && total + n > READ_WORDS) {
        stopped = true;
        out.truncated = true;
        continue;
      }
      total += n;
      taken.push_back(&s);
    }
    std::string text;
    for (const records::Segment* s : taken) {
      if (!text.empty()) text += "\n\n";
      text += stamp(s->start_ms) + " " + s->text;
    }
    out.text = std::move(text);
    out.from_ms = taken.empty() ? from : taken.front()->start_ms;
    if (!taken.empty()) out.to_ms = taken.back()->end_ms;
  }
  return out;
}

// With query terms, matching chunks give excerpts and an overlapping passage just raises the
// item's rank. Without terms, items must overlap the passage and give their first chunk. Filters
// that need no more than the record run before the body is loaded.
Result<std::vector<records::SearchHit>> search_items(study::Connection& db, const json::Ordered& args) {
  // The live sources by uid: every item looks its own up.
  std::unordered_map<std::string, records::Source> sources;
  {
    auto stmt = TRY(db.cached("SELECT record FROM sources"));
    while (TRY(stmt.step())) {
      records::Source s = TRY(records::Source::from_json(stmt.text(0)));
      if (!s.deleted_at) sources.insert_or_assign(s.uid, std::move(s));
    }
  }
  const std::string* query_text = chat::args::text(args, "query");
  const search::Query query = search::Query::parse(query_text ? *query_text : std::string_view(), false);
  const bool has_terms = !query.terms.empty();
  std::size_t limit = 20;
  if (auto n = chat::args::number(args, "limit")) limit = *n == 0 ? 1 : std::min<std::uint64_t>(*n, 50);
  std::optional<std::pair<std::uint64_t, std::uint64_t>> passage;
  if (const json::Ordered* p = chat::args::get(args, "passage")) {
    auto from = chat::args::number(*p, "from"), to = chat::args::number(*p, "to");
    if (from && to) passage = {*from, *to};
  }
  std::optional<std::vector<std::string>> kinds;
  // An array without strings leaves an empty list, which lets no item through; no array at all
  // means no filter.
  if (const json::Ordered* k = chat::args::get(args, "kinds"); k && k->is_array()) {
    kinds.emplace();
    for (const json::Ordered& e : *k)
      if (e.is_string()) kinds->push_back(e.get<std::string>());
  }
  std::optional<std::string> source_filter;
  if (const std::string* s = chat::args::text(args, "source")) {
    std::string f = lower_trimmed(*s);
    if (!f.empty()) source_filter = std::move(f);
  }

  struct Found {
    bool anchored;
    std::uint64_t date;
    std::vector<records::SearchHit> hits;
  };
  std::vector<Found> found;
  auto stmt = TRY(db.cached("SELECT record FROM items WHERE deleted = 0 ORDER BY created DESC"));
  while (TRY(stmt.step())) {
    auto item = records::Item::from_json(stmt.text(0));
    if (!item) continue;
    // The enum value is the index, so `ITEM_KINDS` must keep the enum's order.
    const std::string_view kind = records::ITEM_KINDS[static_cast<std::size_t>(item->kind)];
    if (kinds && std::find(kinds->begin(), kinds->end(), kind) == kinds->end()) continue;
    const records::Source* source = nullptr;
    // The pointer stays valid because the map isn't changed after it was filled.
    if (item->source_uid)
      if (const auto s = sources.find(*item->source_uid); s != sources.end()) source = &s->second;
    const std::optional<std::string> speaker = item->details ? item->details->speaker : std::nullopt;
    const std::optional<std::string> from = item->details ? item->details->from : std::nullopt;
    if (source_filter) {
      const bool passes = (source && (contains_lower(source->title, *source_filter) ||
                                      contains_lower(source->author, *source_filter))) ||
                          contains_lower(speaker, *source_filter) || contains_lower(from, *source_filter);
      if (!passes) continue;
    }
    bool anchored = false;
    // Both ends count: a passage of 10 to 20 meets an anchor of 20 to 25, but not one of 21 to 25.
    if (passage)
      for (const records::Anchor& a : item->anchors)
        if (a.from <= passage->second && a.to >= passage->first) anchored = true;
    if (!anchored && !has_terms) continue;

    const std::optional<study::Body> body = TRY(study::item_body(db, *item));
    if (!body) continue;
    std::optional<std::string> label;
    auto add_label = [&](const std::optional<std::string>& part) {
      if (!part || part->empty()) return;
      label = label ? *label + ", " + *part : *part;
    };
    if (source) {
      add_label(source->title);
      add_label(source->author);
    }
    add_label(speaker);
    add_label(from);
    const std::uint64_t date = item->details ? item->details->started_at : item->captured_at;

    auto hit = [&](const Chunk& c, std::string text) {
      records::SearchHit h;
      h.item_uid = item->uid;
      h.kind = item->kind;
      h.title = item->title;
      h.source = label;
      h.date = date;
      h.text = std::move(text);
      h.start_ms = c.start_ms;
      h.end_ms = c.end_ms;
      h.page = c.page;
      h.anchored = anchored;
      h.unreviewed = item->unreviewed;
      return h;
    };
    const std::vector<Chunk> chunks = chunks_of(*body);
    Found f{anchored, date, {}};
    if (has_terms) {
      for (const Chunk& c : chunks) {
        if (f.hits.size() == HITS_PER_ITEM) break;
        const std::optional<search::Range> match = query.first_match(c.text);
        if (!match) continue;
        const std::vector<Word> words = words_of(c.text);
        const std::size_t n = words.size();
        // Finds the word that holds the match's start, or the next one if the match begins between
        // words.
        std::size_t k = 0;
        for (std::size_t i = 0; i < n; ++i)
          if (words[i].end > match->start) {
            k = i;
            break;
          }
        // With 100 words and the match in word 40, the excerpt runs from 15 up to 75 and has an
        // ellipsis at both ends; with the match in word 10, it runs from 0 up to 45 and has just
        // the trailing one.
        const std::size_t lo = k > BEFORE_MATCH ? k - BEFORE_MATCH : 0;
        const std::size_t hi = std::min(n, k + FROM_MATCH);
        std::string excerpt = join_words(c.text, words, lo, hi);
        if (k > BEFORE_MATCH) excerpt = "\u2026 " + excerpt;
        if (k + FROM_MATCH < n) excerpt += " \u2026";
        records::SearchHit h = hit(c, std::move(excerpt));
        // Moves the start time forward by the share of words left out, as if they were spoken
        // evenly: from 60,000 to 120,000 ms, skipping 15 of 100 words gives 69,000. `max` prevents
        // a division by zero.
        if (c.start_ms && c.end_ms)
          h.start_ms = *c.start_ms + (*c.end_ms - *c.start_ms) * lo / std::max<std::size_t>(n, 1);
        f.hits.push_back(std::move(h));
      }
    } else if (!chunks.empty()) {
      f.hits.push_back(hit(chunks.front(), std::string(chunks.front().text)));
    }
    if (!f.hits.empty()) found.push_back(std::move(f));
  }

  // Equal items keep the query's order, newest `created` first.
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    if (a.anchored != b.anchored) return a.anchored;
    return a.date > b.date;
  });
  std::vector<records::SearchHit> out;
  // The limit counts hits, not items, so the last item may give just some of its own.
  for (Found& f : found)
    for (records::SearchHit& h : f.hits) {
      if (out.size() == limit) return out;
      out.push_back(std::move(h));
    }
  return out;
}

}  // namespace tolvane::sync
