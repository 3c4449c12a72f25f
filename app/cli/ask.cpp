/*
 * Puts one question to the assistant and prints the answer as it arrives. ask chooses the
 * connection, the translations and the optional passage, then hands each event both to
 * print_event, for the error stream, and to AnswerPrinter, for the output. AnswerPrinter sends
 * text through the plain-text stream and then the terminal one, and remembers what it has printed.
 * Once the conversation is over, either finish or abandon closes the answer.
 */
#include "app/cli/ask.h"

#include <algorithm>
#include <ostream>

#include "core/assistant/conversation.h"
#include "core/auth/session.h"
#include "core/chat/context.h"
#include "core/secrets/store.h"
#include "core/study/store.h"
#include "core/unicode.h"

namespace tolvane::cli {

namespace {

// The app settings' home church; nothing when the database or the setting
// cannot be read.
std::optional<std::string> home_church(const std::filesystem::path& data_dir) {
  std::error_code ec;
  // With an error_code the check doesn't throw: a path that can't be examined reads as no
  // database.
  if (!std::filesystem::exists(data_dir / "study.sqlite", ec)) return std::nullopt;
  auto store = study::StudyStore::open(data_dir / "study.sqlite");
  if (!store) return std::nullopt;
  const std::optional<std::string> app = store->setting("app");
  if (!app) return std::nullopt;
  // Only a top-level value is wanted: the others are skipped at any depth.
  auto doc = json::parse_pruned(*app, 1);
  if (!doc || !doc->is_object()) return std::nullopt;
  const json::Value* church = doc->find("home_church");
  if (!church || !church->is_string() || unicode::trim(church->string).empty()) return std::nullopt;
  return church->string;
}

// A passage as its reference; a library citation as the item's title, read
// from the study database when this device holds the item.
std::string plain_citation(const std::filesystem::path& data_dir, const chat::Segment& s) {
  if (const auto* v = std::get_if<chat::Segment::Verse>(&s.value)) return v->reference.display();
  std::string_view uid;
  if (const auto* i = std::get_if<chat::Segment::Item>(&s.value)) uid = i->uid;
  if (const auto* m = std::get_if<chat::Segment::Sermon>(&s.value)) uid = m->uid;
  std::error_code ec;
  // Each step that fails, from a missing database to an item without a title, falls through to the
  // general words below.
  if (!uid.empty() && std::filesystem::exists(data_dir / "study.sqlite", ec))
    if (auto store = study::StudyStore::open(data_dir / "study.sqlite"))
      if (auto found = store->item(uid); found && *found && !(*found)->deleted_at)
        if (auto title = (*found)->display_title()) return *title;
  return "an item in your library";
}

}  // namespace

std::optional<api::Api> signed_in(const std::filesystem::path& data_dir) {
  auth::SharedTokenSource tokens = auth::saved(secrets::open(data_dir));
  if (!tokens) return std::nullopt;
  return api::Api(api::base_url(), std::move(tokens));
}

void print_event(const assistant::Event& event, Output io) {
  if (const auto* tool = std::get_if<assistant::Event::Tool>(&event.value)) {
    io.err << "\n[" << terminal_line(tool->label) << "]\n";
  } else if (std::holds_alternative<assistant::Event::Thinking>(event.value)) {
    io.err << "\n[thinking]\n";
  }
}

void AnswerPrinter::on_event(const assistant::Event& event) {
  if (const auto* text = std::get_if<assistant::Event::Text>(&event.value)) {
    print(stream_.feed(text->text));
  } else if (std::holds_alternative<assistant::Event::Tool>(event.value) ||
             std::holds_alternative<assistant::Event::Thinking>(event.value)) {
    // The loop joins the texts of separate blocks as paragraphs.
    print(stream_.feed("\n\n"));
  }
}

namespace {

bool blank(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Where `whole` goes on past what was printed, white space aside (the loop
// trims the texts it joins); nothing when the two differ.
std::optional<std::size_t> past(std::string_view printed, std::string_view whole) {
  if (whole.starts_with(printed)) return printed.size();
  // Only the characters that aren't blank are compared. If "a", a space, a blank line and "b" were
  // printed, and the whole is "a", a blank line and "b c", then j stops just after the "b" and "
  // c" is left to print.
  std::size_t j = 0;
  for (char c : printed) {
    if (blank(c)) continue;
    while (j < whole.size() && blank(whole[j])) ++j;
    if (j == whole.size() || whole[j] != c) return std::nullopt;
    ++j;
  }
  return j;
}

}  // namespace

void AnswerPrinter::finish(std::string_view answer) {
  const std::string whole = chat::plain_text(answer, cite_);
  // When the two agree, the rest of `whole` already includes whatever the stream holds back, so
  // flushing the stream too would print it twice. When they differ there is no common point to go
  // on from, and only the held-back text is added.
  if (const std::optional<std::size_t> at = past(printed_, whole))
    print(std::string_view(whole).substr(*at));
  else
    print(stream_.finish());
  io_.out << terminal_.finish() << "\n";
  io_.out.flush();
}

void AnswerPrinter::abandon() {
  // Has to come before the test below, since the held-back text may be the first thing printed.
  print(stream_.finish());
  if (!printed_.empty()) {
    io_.out << terminal_.finish() << "\n";
    io_.out.flush();
  }
}

void AnswerPrinter::print(std::string_view text) {
  if (text.empty()) return;
  io_.out << terminal_.feed(text);
  io_.out.flush();
  // Keeps the text as it was before the terminal stream, so that finish compares it with plain
  // text of the same form.
  printed_ += text;
}

Result<void> ask(std::span<const std::string> rest, const std::filesystem::path& data_dir, Output io) {
  const assistant::Mode mode = std::find(rest.begin(), rest.end(), "--deep") != rest.end()
                                   ? assistant::Mode::Deep
                                   : assistant::Mode::Standard;
  // A saved sign-in comes first; the environment is consulted only without one.
  std::optional<assistant::Config> config;
  if (std::optional<api::Api> api = signed_in(data_dir))
    config = assistant::Config::proxy(std::move(*api), mode);
  else
    config = assistant::Config::from_env();
  if (!config) return fail("sign in with `tolvane signin` (or set AI_GATEWAY_API_KEY) to ask");

  const library::Library lib = library(data_dir);
  const std::string reading_id = translation_id(rest, lib);
  // This abbreviation only tells the assistant what the reader has open. The translation its tools
  // work with is chosen separately below, from the flag alone.
  std::string reading;
  if (library::SharedEntry entry = lib.get(reading_id))
    reading = entry->meta.abbrev;
  else
    reading = unicode::to_upper(reading_id);

  chat::Tools tools;
  tools.translation = TRY(lib.load(chat::ask_translation(asked_translation(rest).value_or(""))));
  tools.church = home_church(data_dir);

  const std::vector<std::string> words = positional(rest);
  std::string question;
  // Joining the words makes quotes around the question optional: `ask what is grace` asks "what is
  // grace".
  for (const std::string& w : words) question += (question.empty() ? "" : " ") + w;
  if (unicode::trim(question).empty()) return fail("usage: tolvane ask \"question\" [--at \"jn 3:5\"]");

  std::optional<chat::Context> context;
  if (std::optional<std::string_view> at = flag(rest, "--at")) {
    const std::optional<reference::Reference> r = reference::parse(*at);
    if (!r) return fail("--at: not a reference");
    chat::Context ctx;
    ctx.chapter = r->chapter_idx();
    const books::ChapterIdx chapter = ctx.chapter;
    // A single verse becomes a selection that starts and ends on it: "jn 3:5" selects 5 to 5. A
    // reference without a verse sets the chapter alone.
    if (r->verse) {
      const books::VerseRef first{chapter.book(), chapter.chapter(), *r->verse};
      ctx.selection = {{first, books::VerseRef{chapter.book(), chapter.chapter(), r->verse_end.value_or(*r->verse)}}};
    }
    ctx.reading = reading;
    context = std::move(ctx);
  }

  AnswerPrinter printer(io, [&data_dir](const chat::Segment& s) { return plain_citation(data_dir, s); });
  assistant::Conversation conversation;
  auto answer = conversation.ask(*config, tools, context, question, [&](const assistant::Event& e) {
    print_event(e, io);
    printer.on_event(e);
  });
  if (!answer) {
    printer.abandon();
    // An Error inside the failure is passed on as it is; other kinds are reduced to their text.
    if (const auto* e = std::get_if<Error>(&answer.error().value)) return fail(*e);
    return fail(answer.error().text());
  }
  printer.finish(answer->text);
  const std::size_t cited = answer->cited().size();
  // Goes to the error stream, so that redirected output holds the answer alone.
  io.err << fmt::format("\n{} {} cited\n", cited, cited == 1 ? "verse" : "verses");
  return {};
}

}  // namespace tolvane::cli
