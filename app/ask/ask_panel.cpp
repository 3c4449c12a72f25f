// The Ask panel's state: the question's worker, taking in what it reports,
// the reveal of an arriving answer, saving, and what the panel draws around
// the conversation (header, consent, empty state, composer).

#include "app/ask/ask_panel.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <condition_variable>

#include <fmt/format.h>

#include "app/pages/elide.h"
#include "app/pages/text.h"
#include "app/ui/scroll_area.h"
#include "app/ui/shadow.h"
#include "app/ui/widgets/buttons.h"
#include "app/ui/widgets/fields.h"
#include "core/library/library.h"
#include "core/study/store.h"
#include "core/sync/handle.h"
#include "core/sync/library.h"
#include "core/spawn.h"
#include "core/unicode.h"

namespace tolvane::ask_panel {

using actions::Action;

// --- workers ------------------------------------------------------------------------

Workers::~Workers() { stop_all(); }

// Runs work on a thread of its own and keeps the thread so that stop_all can end it. If the thread
// cannot be created, TRY returns the error and nothing is added to the list.
Result<void> Workers::start(const char* name, std::function<void(std::stop_token)> work) {
  std::lock_guard lock(mutex_);
  // Erasing a worker destroys its thread, which joins it. The flag is set as the thread's last
  // step, after work has returned, so this join is short even though the lock is held.
  std::erase_if(workers_, [](const Worker& w) { return w.done->load(); });
  // Shared between the list entry and the thread, so the flag stays valid for whichever of the two
  // lasts longer.
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::jthread thread = TRY(spawn(name, [done, work = std::move(work)](std::stop_token stop) {
    work(stop);
    done->store(true);
  }));
  workers_.push_back({done, std::move(thread)});
  return {};
}

// With workers in the context, the thread is owned and joined by them. The detached thread of the
// other path outlives its handle and is not asked to stop.
Result<void> start_worker(const app::AskContext& context, const char* name, std::function<void(std::stop_token)> work) {
  if (context.workers) return context.workers->start(name, std::move(work));
  // Only tests without the application's workers get here.
  TRY(spawn(name, std::move(work))).detach();
  return {};
}

void Workers::stop_all() {
  std::vector<Worker> all;
  {
    // The list is taken out under the lock and joined outside it, so start() and running() are not
    // blocked while threads wind down.
    std::lock_guard lock(mutex_);
    all.swap(workers_);
  }
  // All are told to stop before the first is joined, so they finish side by side: three workers
  // that need 2 s each take about 2 s, not 6.
  for (Worker& w : all) w.thread.request_stop();
  for (Worker& w : all)
    if (w.thread.joinable()) w.thread.join();
}

std::size_t Workers::running() {
  std::lock_guard lock(mutex_);
  // Counts by the flag, not by the list's size, because finished workers stay in the list until
  // the next start() or stop_all().
  return static_cast<std::size_t>(std::count_if(workers_.begin(), workers_.end(),
                                                [](const Worker& w) { return !w.done->load(); }));
}

// --- notices and context --------------------------------------------------------------

std::string wait_text(std::uint64_t s) {
  // Capped first, which also bounds the additions below. Minutes and hours round up so that nobody
  // is sent back too early: 0 gives "1 second", 89 "89 seconds", 90 "2 minutes" and, if the cap
  // allows it, 5,400 "2 hours".
  s = std::min(s, api::MAX_WAIT);
  std::uint64_t n = 0;
  std::string_view unit;
  if (s < 90) n = std::max<std::uint64_t>(s, 1), unit = "second";
  else if (s < 5'400) n = (s + 59) / 60, unit = "minute";
  else n = (s + 3'599) / 3'600, unit = "hour";
  return fmt::format("{} {}{}", n, unit, n == 1 ? "" : "s");
}

namespace {

// The actions are in the order they are to run: sign in, then open the settings. The button in
// empty_state pushes the same pair, so a change here belongs there too.
Notice sign_in_notice() {
  return {"Sign in to your Tolvane account to ask.",
          std::pair{std::string("Sign In\u2026"),
                    std::vector<Action>{Action(Action::SignIn{}), Action(Action::OpenSettings{5})}}};
}

// An id the library does not know, or a missing library, still gives something readable: "kjv"
// becomes "KJV".
std::string abbrev_of(const library::Library* library, std::string_view id) {
  library::SharedEntry entry = library ? library->get(id) : nullptr;
  return entry ? entry->meta.abbrev : unicode::to_upper(id);
}

}  // namespace

// A plain text failure is set inside a sentence that adds its own full stop, so the text should be
// a fragment without one. An ApiError is worded by its kind, and some kinds bring a button that
// carries actions.
Notice notice_for(const Failure& failure) {
  if (const auto* text = std::get_if<std::string>(&failure))
    return {fmt::format("Tolvane couldn't get an answer: {}.", *text), std::nullopt};
  const api::ApiError& e = std::get<api::ApiError>(failure);
  using K = api::ApiError::Kind;
  switch (e.kind()) {
    case K::SignIn: return sign_in_notice();
    case K::Wait:
      // The waiting time is added when the service gave one; otherwise its message stands alone.
      // Neither case offers a button.
      if (e.retry_after()) return {fmt::format("{} Try again in {}.", e.message(), wait_text(*e.retry_after())), {}};
      return {e.message(), {}};
    case K::Update: return {"Update Tolvane to keep using Ask.", {}};
    case K::TooLarge:
      return {"This conversation is too long to carry on. Start a new one to keep asking.",
              std::pair{std::string("New Conversation"), std::vector<Action>{Action(Action::NewConversation{})}}};
    default: return {e.message(), {}};
  }
}

// Gives, for example, "Reading John 3 · verses 16–18 selected". empty_state cuts the leading
// "Reading " off by its length, so that word cannot change here alone.
std::string context_line(std::string_view translation, books::ChapterIdx chapter,
                         const std::optional<std::pair<books::VerseRef, books::VerseRef>>& selection,
                         const library::Library* library) {
  const books::BookId book = chapter.book();
  library::SharedEntry entry = library ? library->get(translation) : nullptr;
  std::string name(entry ? entry->meta.ref_name(book) : book.display_name());
  std::string line = fmt::format("Reading {} {}", name, chapter.chapter());
  if (selection) {
    const auto& [first, last] = *selection;
    // Book and chapter both: Genesis 1:31 to Exodus 1:3 is a range across
    // chapters, not "verses 31–3".
    if (first.book != last.book || first.chapter != last.chapter)
      line += fmt::format(" \u00b7 {} selected", reference::format_range(first, last));
    else if (first.verse == last.verse)
      line += fmt::format(" \u00b7 verse {} selected", first.verse);
    else
      line += fmt::format(" \u00b7 verses {}\u2013{} selected", first.verse, last.verse);
  }
  return line;
}

// --- the panel ---------------------------------------------------------------------------

AskPanel::AskPanel() : config(assistant::Config::from_env()) {}

// Restores a saved chat into a new panel. Keeping the chat's id makes a later save() pass that id
// to the store, and the JSON is written anew from the parsed conversation so that the two agree
// from the start.
std::unique_ptr<AskPanel> AskPanel::open(const study::SavedChat& chat) {
  auto panel = std::make_unique<AskPanel>();
  panel->title = chat.title;
  panel->messages = chat.messages;
  panel->chat_id = chat.id;
  panel->conversation = assistant::Conversation::from_json(chat.api);
  panel->conversation_json = panel->conversation.to_json();
  panel->focus_requested = true;
  panel->scroll_to_end = true;
  return panel;
}

// The item replaces the reading position in the context chip and is sent as the context's item. A
// context dismissed earlier is switched on again, since asking about the item implies sending it.
void AskPanel::about_item(std::string uid, std::string item_title) {
  about = std::pair{std::move(uid), std::move(item_title)};
  context_dismissed = false;
  focus_requested = true;
}

// Returns to asking about the passage being read: the item is dropped, and a dismissed context
// comes back.
void AskPanel::focus() {
  about.reset();
  context_dismissed = false;
  focus_requested = true;
}

void AskPanel::reset_reveal() {
  reveal.reset();
  reveal_last.reset();
  reveal_shown = 0;
  reveal_target = 0;
  reveal_speed = 0;
  reveal_frozen = false;
}

// Ratings, sources and the reveal refer to messages by index, so they must be cleared together
// with the messages. Dropping chat_id makes the next save() create a chat rather than write over
// the former one. A question in flight is left alone, so callers have to check receiving() first.
void AskPanel::new_conversation() {
  messages.clear();
  ratings.clear();
  sources_by_answer.clear();
  expanded_sources.clear();
  open_source.reset();
  reset_reveal();
  conversation = assistant::Conversation();
  conversation_json = "[]";
  chat_id.reset();
  title.reset();
  notice.reset();
  focus_requested = true;
}

// Grows by 20 a row up to five rows: 82 for one, 102 for two, 162 for five or more. Beyond that
// the box stays the same height.
float AskPanel::composer_height(std::size_t rows) {
  if (rows <= 1) return 82;
  return 62 + 20 * static_cast<float>(std::min<std::size_t>(rows, 5));
}

// Runs once a frame, before drawing. It empties the question's channel, then looks at ratings
// still being sent, then moves the reveal forward by the time that has passed. It does not block:
// an empty channel ends the loop, as does a Done or Failed, both of which drop the receiver.
void AskPanel::take_in(ui::Interaction& ia, const app::AskContext& context, std::vector<Action>& actions) {
  while (receiver) {
    std::optional<Msg> msg = receiver->try_take();
    if (!msg) break;
    if (auto* event = std::get_if<assistant::Event>(&*msg)) {
      if (const auto* t = std::get_if<assistant::Event::Text>(&event->value)) answer_text += t->text;
      else if (const auto* tool = std::get_if<assistant::Event::Tool>(&event->value)) steps.push_back(tool->label);
      else if (const auto* read = std::get_if<assistant::Event::Read>(&event->value)) sources.push_back(read->source);
    } else if (auto* done = std::get_if<Done>(&*msg)) {
      // The index the answer is about to get, read before the message is pushed. The rating, the
      // sources and the reveal all refer to the answer by it.
      const std::size_t n = messages.size();
      if (done->rated) {
        Rating rating;
        rating.rated = *done->rated;
        rating.message = n;
        ratings.push_back(std::move(rating));
      }
      sources_by_answer.emplace_back(n, std::move(sources));
      // A moved-from vector has an unspecified content, so it is cleared before the next question
      // collects its own sources.
      sources.clear();
      // The count of shown characters is not reset, so the finished message goes on from where the
      // arriving text had got to.
      reveal = n;
      messages.push_back(std::move(done->answer));
      // The conversation is replaced here, on success, and nowhere for a failure, so a failed
      // question leaves no trace in what the next one sends.
      conversation = std::move(done->conversation);
      conversation_json = std::move(done->json);
      unsaved = true;
      receiver.reset();
      answer_text.clear();
      steps.clear();
      if (context.api) actions.push_back(Action::RefreshAccount{});
    } else if (auto* failed = std::get_if<Failed>(&*msg)) {
      // Takes back the question that send() had added. It returns to the composer if that is
      // blank; anything typed in the meantime is kept and the old question is dropped.
      if (!messages.empty() && messages.back().role == chat::Role::User) {
        std::string question = std::move(messages.back().text);
        messages.pop_back();
        if (unicode::trim(composer).empty()) composer = std::move(question);
      }
      notice = notice_for(failed->failure);
      receiver.reset();
      answer_text.clear();
      steps.clear();
      sources.clear();
      reset_reveal();
    }
  }
  // A question in flight is looked at again every POLL_SECONDS, at the
  // in-flight area's own rate: its messages wake the window themselves, so
  // these frames are the animation's, owing nothing after them.
  if (receiver) ia.request_animation_frame(POLL_SECONDS);

  for (Rating& r : ratings) {
    if (!r.pending) continue;
    if (std::optional<FeedbackOutcome> got = r.pending->try_take()) {
      // An outcome that holds a value becomes the result as it is; an empty one means that the
      // rating went through.
      if (*got) r.result = **got;
      else r.result = Sent{};
      r.pending.reset();
    } else {
      ia.request_repaint_after(POLL_SECONDS);
    }
  }

  // The reveal: the rest of an answer within 1.8 s, never slower than 80
  // characters a second.
  const std::string* revealing = receiver ? &answer_text
                                 : (reveal && *reveal < messages.size()) ? &messages[*reveal].text
                                                                         : nullptr;
  // While a question is in flight the arriving text is revealed, afterwards the message at the
  // reveal index. With neither, or with the reveal frozen, there is nothing to advance.
  if (!revealing || reveal_frozen) return;
  const std::size_t target = unicode::char_count(*revealing);
  if (target != reveal_target) {
    reveal_shown = std::min(reveal_shown, static_cast<double>(target));
    // The speed is set again just when the length changes. With 40 characters shown of 400, the
    // rest takes 360 / 1.8 = 200 a second; with 90 left the quotient is 50 and the floor of 80
    // applies.
    const double rest = (static_cast<double>(target) - reveal_shown) / REVEAL_SECONDS;
    reveal_speed = rest > REVEAL_MIN_SPEED ? rest : REVEAL_MIN_SPEED;
    reveal_target = target;
  }
  const double now = ia.time();
  // The first frame counts as no time, and a long pause between frames as a tenth of a second at
  // most, so the text does not jump: at 200 characters a second one frame adds 20 at the most.
  const double dt = reveal_last ? std::clamp(now - *reveal_last, 0.0, 0.1) : 0.0;
  reveal_last = now;
  reveal_shown = std::min(static_cast<double>(target), reveal_shown + reveal_speed * dt);
  // All that came is shown: a question still in flight is polled above, not
  // drawn every frame.
  if (std::floor(reveal_shown) < static_cast<double>(target)) ia.request_animation_frame();
  else if (!receiver) reveal.reset();
}

// Moves the composer's text into the conversation and starts a worker to answer it. It returns
// without effect when the text is blank or another question is in flight, so there is one receiver
// at a time.
void AskPanel::send(const app::AskContext& context) {
  const std::string question(unicode::trim(composer));
  if (question.empty() || receiver) return;
  notice.reset();
  std::optional<assistant::Config> chosen;
  if (context.api) {
    // The beta model takes precedence: with beta on, deep is ignored and the standard mode is
    // used.
    const assistant::Mode mode = deep && !context.ask_beta ? assistant::Mode::Deep : assistant::Mode::Standard;
    chosen = assistant::Config::proxy(*context.api, mode);
    chosen->beta = context.ask_beta;
  } else if (config) {
    chosen = *config;
  } else {
    // This exit comes before the composer is cleared, so the question is still there after signing
    // in.
    notice = notice_for(api::ApiError(api::ApiError::Kind::SignIn, ""));
    return;
  }
  composer.clear();
  messages.push_back({chat::Role::User, question});
  scroll_to_end = true;
  steps.clear();
  sources.clear();
  reset_reveal();
  // A new channel for each question, shared with the worker. The worker can go on sending when the
  // panel has let go of its end, and messages of an older question cannot turn up in this one.
  receiver = std::make_shared<Channel<Msg>>(context.wake);

  // A failure to load is not handled here but carried into the worker, which reports it as Failed.
  // It then takes the same way back through take_in as other errors.
  Result<library::SharedTranslation> translation =
      context.library ? context.library->load(context.assistant_translation)
                      : Result<library::SharedTranslation>(std::unexpected(Error("no translations")));
  std::shared_ptr<chat::UserLibrary> library;
  // The user's library is optional: if there is no sync or it cannot be opened, the pointer stays
  // null and the question is asked without it.
  if (context.sync)
    if (auto opened = context.sync->user_library()) library = std::move(*opened);
  std::optional<chat::Context> ctx;
  // Dismissing the context chip leaves ctx empty, so neither the passage nor the item goes with
  // the question.
  if (!context_dismissed) {
    chat::Context c;
    c.chapter = context.chapter;
    c.selection = context.selection;
    c.reading = abbrev_of(context.library, context.translation);
    c.item = about;
    ctx = std::move(c);
  }

  // The worker gets its own copies and never touches the panel, which may change or be destroyed
  // meanwhile. The conversation too is a copy, and comes back inside Done. The lambda is mutable
  // because asking alters that copy.
  auto work = [channel = receiver, question, church = context.home_church, config = std::move(*chosen),
               ctx = std::move(ctx), conv = conversation, library = std::move(library),
               translation = std::move(translation)](std::stop_token stop) mutable {
    if (!translation) {
      // Without its Bible the question fails like any other: nothing is
      // saved, and the question goes back to the composer.
      channel->send(Failed{fmt::format("couldn't open the Bible Ask reads: {:#}", translation.error())});
      return;
    }
    config.stop = stop;
    // A wait function that the configuration already carries is kept.
    if (!config.wait) {
      // The pause between attempts ends when the application stops us.
      config.wait = [stop](std::chrono::seconds pause) {
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lock(m);
        // The predicate is always false, so a spurious wake-up goes back to waiting; the pause
        // ends when its time is up or a stop is requested. The mutex and the condition are local
        // because no other thread signals them.
        cv.wait_for(lock, stop, pause, [] { return false; });
      };
    }
    chat::Tools tools{church, *translation, library};
    auto answer = conv.ask(config, tools, ctx, question, [&](const assistant::Event& e) { channel->send(e); });
    if (answer) {
      // The rating details and the JSON are taken from conv before it is moved into Done; the
      // order of these lines matters.
      std::optional<assistant::Rated> rated = conv.last_answer;
      std::string json = conv.to_json();
      channel->send(Done{std::move(rated), std::move(*answer), std::move(conv), std::move(json)});
    } else if (const api::ApiError* e = answer.error().api()) {
      // An ApiError is passed on as it is, so that notice_for can choose by its kind; other errors
      // are reduced to their text.
      channel->send(Failed{*e});
    } else {
      channel->send(Failed{answer.error().text()});
    }
  };
  // A refused thread fails the question like any other failure.
  if (auto started = start_worker(context, "ask", std::move(work)); !started)
    receiver->send(Failed{started.error().full()});
}

// Gives the passages cited in the latest answer, or nothing before the first one. A question sent
// after that answer is skipped by the backward search, so the passages stay the same while the
// next answer is on its way.
std::vector<std::pair<books::VerseRef, books::VerseRef>> AskPanel::cited() {
  std::size_t i = messages.size();
  while (i > 0 && messages[i - 1].role != chat::Role::Assistant) --i;
  if (i == 0) return {};
  const chat::Message& last = messages[i - 1];
  // The ranges are worked out again when the index or the text length of that answer differs from
  // the cached pair; otherwise repeated calls reuse them.
  if (cited_.message != i - 1 || cited_.size != last.text.size()) cited_ = {i - 1, last.text.size(), last.cited()};
  return cited_.ranges;
}

Result<void> AskPanel::save(const app::AskContext& context) {
  if (!unsaved) return {};
  // Cleared first and raised again if the store refuses. Without a store it stays cleared and the
  // call succeeds, having written nothing.
  unsaved = false;
  // The title comes from the first question and is worked out once; a chat reopened with a title
  // keeps it.
  if (!title) {
    std::string first;
    for (const chat::Message& m : messages)
      if (m.role == chat::Role::User) {
        first = m.text;
        break;
      }
    title = chat::title_for(first);
  }
  if (!context.store) return {};
  auto id = context.store->save_chat(chat_id, *title, messages, conversation_json);
  if (!id) {
    // Kept unsaved, so the next try writes it.
    unsaved = true;
    return std::unexpected(std::move(id).error());
  }
  // The first save has no id to pass. Keeping the one returned makes later saves go to the same
  // chat.
  chat_id = *id;
  return {};
}

// --- drawing -------------------------------------------------------------------------------

namespace {

const text::FontId UI12{"ui", 12};
// A row of the composer's chips and the gap above it.
constexpr float CHIP_ROW = 26 + 8;
const text::FontId UI13{"ui", 13};
const text::FontId UI14{"ui", 14};

// The hit area is 28 square and the icon 16, both around the centre. The id is built from the name
// alone, so two buttons on screen must not share a name.
bool round_icon_button(ui::Ui& ui, const theme::Palette& palette, ui::Vec2 centre, icons::Icon icon,
                       std::string_view id, std::string_view tip) {
  const ui::Rect r = ui::Rect::from_min_size(centre - ui::Vec2{14, 14}, {28, 28});
  const ui::Response resp = ui.interact(ui::Id(id), r, ui::Sense::Click, {ui::Role::Button, tip});
  if (auto wash = widgets::hover_fill(ui, resp, palette, false)) ui.painter().circle_filled(centre, 14, *wash);
  icon(ui.painter(), ui::Rect::from_min_size(centre - ui::Vec2{8, 8}, {16, 16}), palette.ink_2);
  ui.interaction().tooltip(resp, tip);
  return resp.clicked;
}

// The width a chip of the composer takes for its whole label.
float chip_width(const ui::Painter& p, std::string_view label, bool close_mark = false) {
  // 10 of padding on each side and 14 for the close mark. chip() adds the same amounts to its
  // text, and composer_box plans the row with this figure, so the two must change together.
  return pages::text_width(p, label, UI12) + 20 + (close_mark ? 14.0f : 0.0f);
}

// A chip of the composer's bottom row, its right edge at `right`.
ui::Response chip(ui::Ui& ui, const theme::Palette& palette, std::string_view label, float right, float cy,
                  bool on, const ui::Id& id, std::string_view tip, bool close_mark = false, float max_width = 1e9f) {
  const ui::Painter& p = ui.painter();
  std::string shown(label);
  float mark = close_mark ? 14 : 0;
  text::GalleyRef g = p.fonts().layout_no_wrap(shown, UI12, on ? palette.accent : palette.ink_2);
  // The label is shortened only when the whole chip would exceed max_width. With 120 allowed and a
  // close mark, 120 - 20 - 14 = 86 is left for the text; the width is then taken from the
  // shortened layout.
  if (g->width() + 20 + mark > max_width) {
    shown = pages::elide(p, label, UI12, std::max(0.0f, max_width - 20 - mark));
    g = p.fonts().layout_no_wrap(shown, UI12, on ? palette.accent : palette.ink_2);
  }
  const float w = g->width() + 20 + mark;
  const ui::Rect r{{right - w, cy - 13}, {right, cy + 13}};
  // The full label is given to the interaction even when a shortened one is drawn.
  const ui::Response resp = ui.interact(id, r, ui::Sense::Click, {ui::Role::Button, label, true, on});
  text::Colour fill = palette.fill;
  if (on) fill = palette.accent_soft;
  else if (auto wash = widgets::hover_fill(ui, resp, palette, false)) fill = *wash;
  p.rect_filled(r, 13, fill);
  p.galley({r.min.x + 10, cy - g->height() / 2}, *g, on ? palette.accent : palette.ink_2);
  if (close_mark) icons::close(p, ui::Rect::from_min_size({r.max.x - 20, cy - 5}, {10, 10}), palette.accent);
  ui.interaction().tooltip(resp, tip);
  return resp;
}

}  // namespace

// Shown in place of the whole conversation until consent is given. Continue just pushes an action;
// the step goes away when a later frame's context carries the consent. Not Now closes the panel
// and records nothing.
void AskPanel::consent_step(ui::Ui& ui, const theme::Palette& palette, const ui::Rect& area,
                            std::vector<Action>& actions, bool& close) {
  const ui::Painter& p = ui.painter();
  const float x = area.min.x + 16, width = area.width() - 32;
  float y = area.min.y + 8;
  pages::text(p, "Before you ask", {"ui-semibold", 15}, palette.ink, false, x, y, 24);
  y += 24 + 12;
  static constexpr std::string_view POINTS[] = {
      "Your questions, and the passages Ask reads to answer them, are sent to Anthropic's Claude through Vercel.",
      "Nothing you send is kept to train models.",
      "Your conversations are saved in your library, in Recents.",
  };
  for (std::size_t i = 0; i < std::size(POINTS); ++i) {
    if (i > 0) y += 10;
    // The text wraps 16 narrower than the column, which is the room the bullet takes, and the
    // height it turns out to have places the next point.
    const text::Galley g = layout_wrapped(p, POINTS[i], UI13, palette.ink_2, width - 16, 20);
    p.circle_filled({x + 3, y + 10}, 2.5f, palette.ink_3);
    p.galley({x + 16, y}, g, palette.ink_2);
    y += g.height();
  }
  y += 22;
  widgets::Button go{"Continue", nullptr, 32, widgets::ButtonStyle::Primary};
  const float gw = go.width(p);
  if (go.show(ui, palette, ui::Rect::from_min_size({x, y}, {gw, 32}), ui::Id("ask-consent")).clicked)
    actions.push_back(Action::AcceptAskConsent{});
  widgets::Button later{"Not Now", nullptr, 32, widgets::ButtonStyle::Secondary};
  if (later.show(ui, palette, ui::Rect::from_min_size({x + gw + 8, y}, {later.width(p), 32}),
                 ui::Id("ask-consent-later"))
          .clicked)
    close = true;
}

void AskPanel::empty_state(ui::Ui& ui, const theme::Palette& palette, const app::AskContext& context,
                           const ui::Rect& area, std::vector<Action>& actions) {
  const ui::Painter& p = ui.painter();
  // Asking is possible through the account or through a configuration from the environment, the
  // same two sources that send() tries in that order.
  const bool can_ask = context.api || config;
  std::string text = can_ask ? "Ask about what you're reading. Answers cite the verses they draw on, and the "
                               "sermons and notes in your library."
                             : "Ask about what you're reading. Answers cite the verses they draw on. Ask needs "
                               "a Tolvane account: sign in to start.";
  if (context.store) {
    if (auto spans = context.store->spans_in_chapter(context.chapter)) {
      std::vector<std::string> uids;
      // An item can have several spans in one chapter but is counted once: a sermon with three
      // spans gives "1 item on John 3."
      for (const study::ItemSpan& s : *spans)
        if (std::find(uids.begin(), uids.end(), s.uid) == uids.end()) uids.push_back(s.uid);
      const std::string line = context_line(context.translation, context.chapter, std::nullopt, context.library);
      // Drops the "Reading " that context_line puts in front. No selection was passed, so just the
      // book and chapter remain.
      const std::string chapter = line.substr(std::string_view("Reading ").size());
      if (uids.size() == 1) text += fmt::format("\n\n1 item on {}.", chapter);
      else if (uids.size() > 1) text += fmt::format("\n\n{} items on {}.", uids.size(), chapter);
    }
  }
  const text::Galley g = layout_wrapped(p, text, UI13, palette.ink_2, area.width() - 32, 20);
  const float button = can_ask ? 0 : 18 + 24;
  // Centres the text and the button together, where 42 is the gap of 18 plus the button's 24. The
  // maximum keeps the text's first line inside an area that is too short for it.
  const float top = area.min.y + std::max(0.0f, (area.height() - g.height() - button) / 2);
  p.galley({area.min.x + 16, top}, g, palette.ink_2);
  if (!can_ask) {
    widgets::Button b{"Sign In\u2026", nullptr, 24, widgets::ButtonStyle::Primary};
    if (b.show(ui, palette, ui::Rect::from_min_size({area.min.x + 16, top + g.height() + 18}, {b.width(p), 24}),
               ui::Id("ask-sign-in"))
            .clicked) {
      actions.push_back(Action::SignIn{});
      actions.push_back(Action::OpenSettings{5});
    }
  }
}

// Draws the composer at the bottom of the area and returns its top edge, which show() needs to
// size the conversation. Sizes are settled first, then the keys are read, then the row of chips is
// laid out from the right, and a question is sent last.
float AskPanel::composer_box(ui::Ui& ui, const theme::Palette& palette, const app::AskContext& context,
                             const ui::Rect& area, std::vector<Action>& actions) {
  const ui::Painter& p = ui.painter();
  const float left = area.min.x + 12, right = area.max.x - 12;
  const float box_w = right - left;
  // Uses the editor's font, line height and width (16 of margin on each side), so the rows counted
  // here match those it shows. It runs before this frame's typing is taken in, so the box grows on
  // the next frame.
  const text::Galley measured = layout_wrapped(p, composer, UI14, palette.ink, box_w - 32, 20);

  // The chips of the bottom row, measured first: a context chip that does
  // not fit beside the others whole takes a row of its own above them.
  const bool beta = context.ask_beta;
  const std::string_view BETA = "Tolvane model \u00b7 beta", DEEP = "Deep study";
  float beside = 10 + 32 + 8;  // the send button and its margins
  if (context.api) beside += chip_width(p, BETA) + 8 + (beta ? 0.0f : chip_width(p, DEEP) + 8);
  const std::string label = about ? about->second
                                   : context_line(context.translation, context.chapter, context.selection,
                                                  context.library);
  const bool context_on = !context_dismissed;
  const std::string context_text = context_on ? label : "Add " + label;
  const float context_w = chip_width(p, context_text, context_on);
  // With no account the send button and its margins take 50, so in a box 336 wide a context chip
  // over 276 moves to its own row, and the box becomes 34 taller.
  const bool own_row = context_w > box_w - 10 - beside;
  const float chip_row = own_row ? CHIP_ROW : 0.0f;

  const float h = composer_height(measured.rows.size()) + chip_row;
  const ui::Rect box{{left, area.max.y - 12 - h}, {right, area.max.y - 12}};
  ui::paint_shadow(p, box, 20, palette.popover);
  p.rect_filled(box, 20, palette.surface);
  widgets::stroke_inside(p, box, 20, 1, palette.separator);

  const ui::Id field = ui::Id("ask-field");
  const ui::Response press = ui.interact(ui::Id("ask-composer"), box, ui::Sense::Click, {ui::Role::Region, {}});
  if (press.clicked) ui.interaction().request_focus(field);
  // Read before a pending focus request is granted, so a Return in the very frame that request
  // moves focus here does not send.
  const bool had_focus = ui.interaction().has_focus(field);
  if (focus_requested) {
    focus_requested = false;
    ui.interaction().request_focus(field);
  }
  const bool can_send = !unicode::trim(composer).empty() && !receiving();
  // Return (without Ctrl or Super) sends; the editor never sees it.
  bool fire = false;
  // The key is consumed even when nothing can be sent, so Return on a blank field or during an
  // answer does not add a line to the text.
  if (had_focus && ui.input().consume_key(ui::Key::Enter, {}) > 0) fire = can_send;

  const std::string hint = fmt::format("Ask about {}\u2026", about ? about->second : context.chapter.display());
  const ui::Rect text_rect{{box.min.x + 16, box.min.y + 14}, {box.max.x - 16, box.max.y - 8 - 32 - chip_row}};
  const widgets::TextEditorLook look{hint, UI14, palette.ink_3, palette.selection, palette.accent, 1.5f, 20};
  widgets::text_editor(ui, text_rect, composer, widgets::plain_layouter(UI14, 20, palette.ink), look, field);
  ui.record(field, text_rect, {ui::Role::TextField, "Ask a question"});

  // The bottom row, from the right.
  const float cy = box.max.y - 8 - 16;
  const ui::Vec2 send_c{box.max.x - 10 - 16, cy};
  const ui::Rect send_r = ui::Rect::from_min_size(send_c - ui::Vec2{16, 16}, {32, 32});
  const ui::Response sr =
      ui.interact(ui::Id("ask-send"), send_r, ui::Sense::Click, {ui::Role::Button, "Send", can_send});
  p.circle_filled(send_c, 16, can_send ? palette.ink : palette.fill_strong);
  icons::arrow_up(p, ui::Rect::from_min_size(send_c - ui::Vec2{8, 8}, {16, 16}),
                  can_send ? palette.paper : palette.surface);
  ui.interaction().tooltip(sr, "Send (Return)");
  // The button reports clicks in its disabled look as well, hence the second test of can_send.
  if (sr.clicked && can_send) fire = true;

  // The right edge for the next chip. Each chip drawn moves it to its own left edge less a gap of
  // 8, and what is left over decides the room for the context chip.
  float x = send_r.min.x - 8;
  if (context.api) {
    const ui::Response b = chip(ui, palette, BETA, x, cy, beta, ui::Id("ask-beta"),
                                beta ? "Answers come from Tolvane's model, in beta. You can rate them."
                                     : "Try Tolvane's model (beta) instead of Claude, and rate its answers");
    // The beta choice belongs to the application and is changed through an action, while deep is
    // the panel's own and is flipped in place below.
    if (b.clicked) actions.push_back(Action::SetAskBeta{!beta});
    x = b.rect.min.x - 8;
    if (!beta) {
      const ui::Response d = chip(ui, palette, DEEP, x, cy, deep, ui::Id("ask-deep"),
                                  deep ? "Deep study is on: a stronger model takes this question"
                                       : "Use a stronger model, for harder questions");
      if (d.clicked) deep = !deep;
      x = d.rect.min.x - 8;
    }
  }
  // The context chip starts at the box's left edge, on its own row when
  // it needs one; only a panel too narrow even for that shortens it.
  const float room = own_row ? box_w - 20 : x - (box.min.x + 10);
  // With 40 or less the chip is left out, as its padding and close mark alone take 34.
  if (room > 40) {
    // chip() is placed by its right edge, so the width has to be known beforehand to start it at
    // the box's left. Passing the same width as the limit shortens the label if need be.
    const float w = std::min(room, context_w);
    const ui::Response c =
        chip(ui, palette, context_text, box.min.x + 10 + w, cy - chip_row, context_on, ui::Id("ask-context"),
             context_on ? "Don't send this with the question" : "Send what you're reading with the question",
             context_on, w);
    if (c.clicked) context_dismissed = !context_dismissed;
  }
  // Comes after the editor, so text typed in this frame is part of the question, and after the
  // widgets above have used the composer that send() clears.
  if (fire) send(context);
  return box.min.y;
}

// Draws one frame of the panel and returns true when the user asked to close it; closing is left
// to the caller. Messages are taken in first, so the frame shows what has just arrived.
bool AskPanel::show(ui::Ui& card, const theme::Palette& palette, const app::AskContext& context,
                    std::vector<Action>& actions) {
  ui::Interaction& ia = card.interaction();
  take_in(ia, context, actions);
  source_cache(ia);  // kept while the panel shows
  const ui::Painter& p = card.painter();
  const ui::Rect r = card.max_rect();
  bool close = false;

  // Header.
  const float cy = r.min.y + 26;
  icons::bubble(p, ui::Rect::from_min_size({r.min.x + 16, cy - 10}, {20, 20}), palette.accent);
  const float title_w = pages::text(p, "Ask", {"ui-semibold", 15}, palette.ink, false, r.min.x + 44, cy - 12, 24);
  {
    library::SharedEntry entry = context.library ? context.library->get(context.assistant_translation) : nullptr;
    const std::string quotes = fmt::format("Quotes the {}", abbrev_of(context.library, context.assistant_translation));
    const float qx = r.min.x + 44 + title_w + 8;
    const float qw = pages::text(p, quotes, UI12, palette.ink_3, false, qx, cy - 10, 20);
    const ui::Response q = card.interact(ui::Id("ask-quotes"), {{qx, cy - 10}, {qx + qw, cy + 10}}, ui::Sense::Hover,
                                         {ui::Role::Label, quotes});
    ia.tooltip(q, fmt::format("Ask reads and quotes the {}, a public-domain translation, whatever you're reading. "
                              "Citations open in your translation. Change it in Settings \u203a Translations.",
                              entry ? entry->meta.name : std::string()));
  }
  if (round_icon_button(card, palette, {r.max.x - 26, cy}, icons::close, "ask-close", "Close (Ctrl+J)")) close = true;
  if (!messages.empty() || notice) {
    // The button stays visible during an answer but its click is ignored then, because
    // new_conversation() does not end the question in flight and its answer would land in the new
    // chat.
    if (round_icon_button(card, palette, {r.max.x - 58, cy}, icons::plus, "ask-new", "New conversation") &&
        !receiving())
      new_conversation();
  }

  const ui::Rect body{{r.min.x, r.min.y + 52}, r.max};
  const bool can_ask = context.api || config;
  // Consent is asked for only when asking is possible; otherwise the empty state, with its sign-in
  // button, comes first.
  if (!context.ask_consent && can_ask) {
    consent_step(card, palette, body, actions, close);
  } else {
    // The composer first, so the conversation knows its bottom; Return is
    // taken before anything else reads the keys.
    const float composer_top = composer_box(card, palette, context, body, actions);
    const ui::Rect area{body.min, {body.max.x, composer_top - 8}};
    if (!messages.empty() || receiving() || notice) {
      ui::ScrollArea scroll(card, area, ui::Id("ask-scroll"));
      // At the end (of what the last frame drew, in this frame's height) the
      // view follows it; scrolled up from there it stays where it was put.
      if (scroll.offset() >= std::max(0.0f, follow_content - area.height()) - 0.5f) following_end = true;
      else if (scroll.offset() < follow_offset - 0.5f) following_end = false;
      // Collects the ratings chosen while the conversation is drawn; they are sent once the scroll
      // area is finished.
      std::vector<std::size_t> to_send;
      // Emptied before drawing, so a card appears only if a chip hovered in this frame asks for
      // it.
      ia.memory<std::optional<std::pair<ui::Rect, Src>>>(ui::Id("ask-hover-card")).reset();
      show_conversation(scroll.ui(), palette, context, area.width() - 32, actions, to_send);
      const float bottom = scroll.ui().cursor().y;
      scroll.finish(bottom);
      const float content = bottom - scroll.content_top();
      // The offset that shows the last line: 900 of content in an area of 600 gives 300, and
      // content shorter than the area gives 0.
      const float end = std::max(0.0f, content - area.height());
      if (std::exchange(scroll_to_end, false)) following_end = true;
      // Differences up to half a point are let be. Without that tolerance, rounding in the offset
      // could ask for a new frame again and again.
      if (following_end && std::abs(scroll.offset() - end) > 0.5f) {
        scroll.set_offset(end);
        // The frame after shows the end: nothing else may ask for it.
        ia.request_repaint();
      }
      // Kept for the test at the top of the next frame, which tells growing content, where the
      // view follows, from the user scrolling up, where it stays.
      follow_offset = scroll.offset();
      follow_content = content;
      for (std::size_t i : to_send) send_rating(context, i);
    } else {
      empty_state(card, palette, context, area, actions);
    }
    // A citation's hover card, over the conversation.
    if (auto& hover = ia.memory<std::optional<std::pair<ui::Rect, Src>>>(ui::Id("ask-hover-card")); hover) {
      // Copied out because hover refers to the stored slot, which the next line empties.
      const auto [anchor, src] = *hover;
      hover.reset();
      // Measured first, then drawn where it fits: below the chip, else above.
      ui::Painter measure(p.fonts(), p.pixels_per_point());
      // A trial run with a painter of its own: the content is laid out at the card's width of 324
      // to learn its height. The cursor starts at the same insets, 12 and 10, as in the real
      // drawing below; if they differed, the measured height would be wrong.
      ui::Ui probe(ia, measure, {{0, 0}, {324, 1e6f}}, ui::Id("ask-hover-measure"));
      probe.set_cursor({12, 10});
      source_tooltip(probe, palette, context, src);
      const float h = probe.cursor().y + 10;
      // Keeps the card 8 inside the panel on both sides, which needs a panel at least 8 + 324 + 8
      // = 340 wide for the clamp's limits to be in order.
      const float x = std::clamp(anchor.min.x, r.min.x + 8, r.max.x - 8 - 324);
      float y = anchor.max.y + 6;
      // For a chip from 700 to 720, a card 200 high and a panel ending at 800, the card would
      // start at 726 and end at 926, past 792, so it goes above at 700 - 6 - 200 = 494. It never
      // starts higher than 8 below the panel's top.
      if (y + h > r.max.y - 8) y = std::max(r.min.y + 8, anchor.min.y - 6 - h);
      const ui::Rect tip{{x, y}, {x + 324, y + h}};
      ui::paint_shadow(p, tip, 12, palette.popover);
      p.rect_filled(tip, 12, palette.surface);
      ui::Ui inside = card.child(tip, "ask-hover");
      inside.set_cursor({tip.min.x + 12, tip.min.y + 10});
      source_tooltip(inside, palette, context, src);
    }
  }
  return close;
}

}  // namespace tolvane::ask_panel
