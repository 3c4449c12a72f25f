/*
 * Gathers the user's study data from the store into an ExportDoc and writes that as indented JSON.
 * build_export does the reading: it turns verses into references and times into RFC 3339 text, and
 * takes only the sections its flags ask for. ExportDoc::serialize then walks the finished document
 * through a Pretty writer, with no further access to the store. export_json joins the two steps
 * and returns the text; putting text into a file is a separate call.
 */
#include "core/study/export.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "core/files.h"
#include "core/json.h"
#include "core/study/notes.h"
#include "core/time.h"

namespace tolvane::study {
namespace {

// The pretty layout written by hand: one member a line, "[]" for an empty
// list, and the string escapes of the JSON layer.
class Pretty {
 public:
  explicit Pretty(std::string& out) : out_(out) {}

  void open(char bracket) {
    out_ += bracket;
    ++depth_;
    first_ = true;
  }
  // An empty container closes on the line it was opened on, as "[]"; otherwise the bracket gets
  // its own line at the outer depth. Clearing first_ marks the container itself as a written value
  // of its parent, so the next sibling gets a comma.
  void close(char bracket) {
    --depth_;
    if (!first_) {
      out_ += '\n';
      indent();
    }
    out_ += bracket;
    first_ = false;
  }
  // The start of an array element.
  void item() {
    // Each call must be followed by one value, because writing the value is what clears first_.
    // Two calls in a row would leave out a comma or put in one too many.
    if (!first_) out_ += ',';
    out_ += '\n';
    indent();
  }
  // The start of an object member, up to its value.
  void key(std::string_view name) {
    item();
    out_ += '"';
    // The name is written without escaping, so it has to be plain text such as the literals used
    // below.
    out_ += name;
    out_ += "\": ";
  }
  void string(std::string_view s) {
    json::write_string(out_, s);
    first_ = false;
  }
  void number(std::uint64_t n) {
    json::write_uint(out_, n);
    first_ = false;
  }
  void member(std::string_view name, std::string_view s) {
    key(name);
    string(s);
  }
  void member(std::string_view name, std::uint64_t n) {
    key(name);
    number(n);
  }
  // An empty list is "[]" on the key's line.
  template <class T, class F>
  void list(std::string_view name, const std::vector<T>& items, F&& each) {
    // The callback must write exactly one value per element; the comma and the indent are already
    // out when it runs.
    key(name);
    open('[');
    for (const auto& x : items) {
      item();
      each(x);
    }
    close(']');
  }

 private:
  void indent() { out_.append(static_cast<std::size_t>(depth_) * 2, ' '); }

  std::string& out_;
  int depth_ = 0;
  // True from an opening bracket until the first value inside it is complete. One flag serves
  // every depth, because after a close the parent holds at least that one element.
  bool first_ = true;
};

// Writes the members that highlights, notes and bookmarks share, into an object the caller has
// already opened. A verse without text gets no "text" member at all, not a null.
void verse_members(Pretty& w, const ExportVerse& v) {
  w.member("reference", v.reference);
  w.member("book", v.book);
  w.member("chapter", v.chapter);
  w.member("verse", v.verse);
  if (v.text) w.member("text", *v.text);
}

std::string when(std::int64_t seconds) { return time::rfc3339(seconds); }

}  // namespace

std::string ExportDoc::serialize() const {
  std::string out;
  // Entries run to some 250 bytes with their verse text.
  out.reserve(256 + (highlights.size() + notes.size() + bookmarks.size() + history.size()) * 256);
  Pretty w(out);
  w.open('{');
  w.member("app", app);
  w.member("format", format);
  w.member("exported_at", exported_at);
  w.member("translation", translation);
  w.list("highlights", highlights, [&](const ExportHighlight& h) {
    w.open('{');
    verse_members(w, h);
    // The colour's numeric value is the index, so the enum and HIGHLIGHT_COLORS must keep the same
    // order.
    w.member("color", records::HIGHLIGHT_COLORS[static_cast<std::size_t>(h.color)]);
    w.member("created", h.created);
    w.close('}');
  });
  w.list("notes", notes, [&](const ExportNote& n) {
    w.open('{');
    verse_members(w, n);
    w.member("note", n.note);
    w.member("created", n.created);
    w.member("updated", n.updated);
    if (n.uid) w.member("uid", *n.uid);
    if (n.conflict_of) w.member("conflict_of", *n.conflict_of);
    w.close('}');
  });
  w.list("bookmarks", bookmarks, [&](const ExportBookmark& b) {
    w.open('{');
    verse_members(w, b);
    w.member("label", b.label);
    w.member("created", b.created);
    w.close('}');
  });
  // History and plans lose their key when empty, whereas the three lists above are always present,
  // if need be as "[]".
  if (!history.empty()) {
    w.list("history", history, [&](const ExportReading& r) {
      w.open('{');
      w.member("started", r.started);
      w.member("book", r.book);
      w.member("chapter", r.chapter);
      w.member("translation", r.translation);
      w.member("seconds", r.seconds);
      w.member("furthest", r.furthest);
      w.member("verses", r.verses);
      w.close('}');
    });
  }
  if (!plans.empty()) {
    w.list("plans", plans, [&](const ExportPlan& p) {
      w.open('{');
      w.member("id", p.id);
      w.member("started", p.started);
      if (p.finished) w.member("finished", *p.finished);
      w.list("read", p.read, [&](const std::pair<std::uint16_t, std::uint8_t>& mark) {
        // A pair becomes an array of two numbers, with item() called by hand since list() only
        // starts the outer element. The numbers sit at depth 5 (document, plans, plan, read,
        // pair), so each is indented by 10 spaces on its own line.
        w.open('[');
        w.item();
        w.number(mark.first);
        w.item();
        w.number(mark.second);
        w.close(']');
      });
      w.close('}');
    });
  }
  w.close('}');
  return out;
}

ExportVerse export_verse(books::VerseRef verse, const VerseText& text) {
  ExportVerse v;
  v.reference = verse.display();
  v.book = std::string(verse.book.info().usfm);
  v.chapter = verse.chapter;
  v.verse = verse.verse;
  // The lookup is optional; without it the text stays unset and verse_members leaves it out.
  if (text) v.text = text(verse);
  return v;
}

// The flags go by position: 0 for highlights, 1 for notes, 2 for bookmarks, and 3 for both the
// reading history and the plans. A section not asked for stays empty in the document.
Result<ExportDoc> build_export(StudyStore& store, std::string_view abbrev, const VerseText& text,
                               ExportInclude include, std::int64_t now) {
  // Read first: a failure here ends the export whatever the flags say.
  auto notes = TRY(all_notes(store.connection()));

  ExportDoc doc;
  doc.exported_at = when(now);
  doc.translation = std::string(abbrev);

  if (include[0]) {
    auto marks = store.highlights_dated();
    // Sorted here so that the export's order does not depend on how the store hands the highlights
    // out.
    std::sort(marks.begin(), marks.end(),
              [](const DatedHighlight& a, const DatedHighlight& b) { return a.verse < b.verse; });
    doc.highlights.reserve(marks.size());
    for (const auto& h : marks) {
      ExportHighlight e;
      // Assigns only the shared verse part of the entry; the fields of its own are filled in
      // afterwards.
      static_cast<ExportVerse&>(e) = export_verse(h.verse, text);
      e.color = h.color;
      e.created = when(h.created);
      doc.highlights.push_back(std::move(e));
    }
  }
  if (include[1]) {
    doc.notes.reserve(notes.size());
    for (auto& n : notes) {
      ExportNote e;
      static_cast<ExportVerse&>(e) = export_verse(n.verse, text);
      // Text, uid and conflict_of are moved out, so notes must not be read again after this loop.
      e.note = std::move(n.text);
      e.created = when(n.created);
      e.updated = when(n.updated);
      e.uid = std::move(n.uid);
      e.conflict_of = std::move(n.conflict_of);
      doc.notes.push_back(std::move(e));
    }
  }
  if (include[2]) {
    for (auto& [verse, b] : store.bookmarks()) {
      ExportBookmark e;
      static_cast<ExportVerse&>(e) = export_verse(verse, text);
      e.label = std::move(b.label);
      e.created = when(b.created);
      doc.bookmarks.push_back(std::move(e));
    }
  }
  if (include[3]) {
    for (const auto& s : store.reading_since(0)) {
      doc.history.push_back({when(s.started), std::string(s.book.info().usfm), s.chapter, s.translation, s.seconds,
                             s.furthest, s.verses});
    }
    for (auto& p : store.plans()) {
      // Must come before the next line, which moves p.id away.
      auto reads = store.plan_reads(p.id);
      ExportPlan e{std::move(p.id), when(p.started), std::nullopt, {reads.begin(), reads.end()}};
      // An unfinished plan keeps nullopt, and serialize then writes no "finished" member.
      if (p.finished) e.finished = when(*p.finished);
      doc.plans.push_back(std::move(e));
    }
  }
  return doc;
}

Result<void> write_export_file(const std::filesystem::path& path, std::string_view text) {
  return files::replace_file(path, text);
}

Result<std::string> StudyStore::export_json(std::string_view abbrev, const VerseText& text) {
  // The sections are fixed by EXPORT_STUDY and the export time comes from the store's own clock.
  auto doc = TRY(build_export(*this, abbrev, text, EXPORT_STUDY, now()));
  return doc.serialize();
}

}  // namespace tolvane::study
