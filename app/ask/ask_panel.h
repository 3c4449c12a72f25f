#pragma once
// The Ask side panel: one conversation with the study assistant, the answer
// arriving from the worker thread "ask", the composer, the notices, the
// answers painted with citation chips and source cards, their sources and
// their rating. Everything here runs on the GUI thread but the workers,
// which share nothing with the panel but their channels.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "app/actions/action.h"
#include "app/shell/side_panels.h"
#include "app/ui/icons.h"
#include "app/ui/interact.h"
#include "app/ui/text.h"
#include "app/ui/theme.h"
#include "core/api/error.h"
#include "core/assistant/config.h"
#include "core/assistant/conversation.h"
#include "core/assistant/event.h"
#include "core/chat/answer.h"
#include "core/chat/message.h"
#include "core/error.h"
#include "core/records/item.h"
#include "core/scripture/reference.h"
#include "core/study/store.h"

namespace tolvane::ask_panel {

// --- sources -------------------------------------------------------------------

struct SrcItem {
  std::string uid;
  std::optional<std::uint64_t> at_ms;
  std::optional<std::uint32_t> page;
  bool operator==(const SrcItem&) const = default;
};

// What a citation or a source row stands on.
struct Src {
  using Passage = reference::Reference;
  using Item = SrcItem;
  std::variant<Passage, Item> value;
  bool operator==(const Src&) const = default;
};

// Appends `src` unless an equal one is listed already.
void push_src(std::vector<Src>& list, Src src);

// What a chip carries.
struct Link {
  std::optional<Src> source;
  std::string label;
  std::optional<actions::Action> action;
};

// One piece of a source card's body.
struct Part {
  enum class Kind : std::uint8_t { Verse, Text, Note };
  Kind kind = Kind::Text;
  std::uint8_t number = 0;
  std::string text;
  bool operator==(const Part&) const = default;
};
using Parts = std::shared_ptr<const std::vector<Part>>;

// --- workers and channels ----------------------------------------------------------

// The application's worker threads of the panel ("ask", "ask-feedback"):
// asked to stop and joined when it goes, never detached.
class Workers {
 public:
  Workers() = default;
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // The error when the system refuses the thread.
  Result<void> start(const char* name, std::function<void(std::stop_token)> work);
  // Asks every worker to stop and waits for them.
  void stop_all();
  std::size_t running();

 private:
  struct Worker {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  std::mutex mutex_;
  std::vector<Worker> workers_;
};

// A queue from one worker to the panel; every send wakes the frame loop.
template <class T>
class Channel {
 public:
  explicit Channel(std::function<void()> wake = {}) : wake_(std::move(wake)) {}
  void send(T value) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(value));
    }
    if (wake_) wake_();
  }
  std::optional<T> try_take() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    T v = std::move(queue_.front());
    queue_.pop_front();
    return v;
  }

 private:
  std::mutex mutex_;
  std::deque<T> queue_;
  std::function<void()> wake_;
};

// How a question failed: the server's error as it came, or a text.
using Failure = std::variant<api::ApiError, std::string>;

struct Done {
  std::optional<assistant::Rated> rated;
  chat::Message answer;
  // The conversation after the answer, and its JSON: the panel keeps them,
  // so saving and rating never wait on the worker.
  assistant::Conversation conversation;
  std::string json;
};
struct Failed {
  Failure failure;
};
using Msg = std::variant<assistant::Event, Done, Failed>;

// The outcome of one rating's send: none for success, else the error text.
using FeedbackOutcome = std::optional<std::string>;

// --- notices ---------------------------------------------------------------------------

struct Notice {
  std::string text;
  std::optional<std::pair<std::string, std::vector<actions::Action>>> button;
  bool operator==(const Notice&) const = default;
};

Notice notice_for(const Failure& failure);
// "1 second", "2 minutes", "5 hours".
std::string wait_text(std::uint64_t seconds);
std::string context_line(std::string_view translation, books::ChapterIdx chapter,
                         const std::optional<std::pair<books::VerseRef, books::VerseRef>>& selection,
                         const library::Library* library);

// --- rating ------------------------------------------------------------------------------

struct Reason {
  std::string_view key, label;
};
inline constexpr Reason REASONS[] = {
    {"wrong_scripture", "Misread Scripture"},   {"wrong_citation", "Wrong citation"},
    {"unfair_to_a_tradition", "Unfair to a tradition"}, {"unsupported_claim", "Unsupported claim"},
    {"unhelpful", "Not helpful"},               {"unsafe", "Harmful"},
    {"formatting", "Formatting"},               {"other", "Something else"},
};
inline constexpr std::size_t COMMENT_LIMIT = 2000;

struct Sent {};
struct Rating {
  std::shared_ptr<Channel<FeedbackOutcome>> pending;
  assistant::Rated rated;
  std::vector<std::string> reasons;
  std::string comment;
  std::optional<std::variant<Sent, std::string>> result;
  std::size_t message = 0;
  bool share = false;
  bool include_library = false;
  std::optional<bool> verdict;

  bool sent() const { return result && std::holds_alternative<Sent>(*result); }
};

// Starts one of the panel's workers on the application's workers (a
// detached thread without them); the error when the system refuses it.
Result<void> start_worker(const app::AskContext& context, const char* name, std::function<void(std::stop_token)> work);

// --- answer text -----------------------------------------------------------------------

// The last verse of a chapter in the translation being read (the canon's
// count while it is not loaded).
std::uint8_t last_verse(const app::AskContext& context, books::ChapterIdx chapter);
// Where a click on a passage goes: its chapter, verse or range, kept within
// the chapter; none for a chapter the book does not have.
std::optional<actions::Action> passage_action(const app::AskContext& context, const reference::Reference& r);
std::string reference_label(const app::AskContext& context, const reference::Reference& reference);
Link item_label(study::StudyStore* store, std::string_view uid, std::optional<std::uint64_t> at_ms,
                std::optional<std::uint32_t> page);
std::string runs_plain_text(const app::AskContext& context, const std::vector<chat::Run>& runs);
std::vector<std::string> answer_plain_text(const std::vector<chat::Block>& blocks, const app::AskContext& context);
// "12:30" below an hour, else "1:02:03".
std::string clock_text(std::uint64_t ms);
// Each premultiplied channel times `k`, rounded and clamped.
text::Colour scaled(text::Colour c, float k);
// One run of text wrapped at `width`, no limit on rows.
text::Galley layout_wrapped(const ui::Painter& painter, std::string_view text, text::FontId font, text::Colour colour,
                            float width, float line_height);
// The leading part of a revealing answer that may be drawn.
std::string_view reveal_prefix(std::string_view text, double shown);

// One laid-out block of an answer, at a galley-relative origin.
struct Chip {
  std::vector<ui::Rect> rects;  // relative to the block's galley origin
  Link link;
};
struct BlockLayout {
  chat::BlockKind kind = chat::BlockKind::Paragraph;
  std::uint32_t number = 0;
  float space_above = 0, indent = 0, line_height = 24;
  text::GalleyRef galley;
  std::vector<Chip> chips;
};
// The answer's blocks laid out at text width `width`.
std::vector<BlockLayout> layout_answer(const ui::Painter& painter, const theme::Palette& palette,
                                       const app::AskContext& context, std::string_view answer, float width);
// Draws laid-out blocks below the Ui's cursor; a clicked chip appends its action.
void paint_answer(ui::Ui& ui, const theme::Palette& palette, const app::AskContext& context,
                  const std::vector<BlockLayout>& blocks, std::vector<actions::Action>& actions, float width);

// --- source cards -------------------------------------------------------------------------

struct SourceLine {
  std::string title, detail;
  icons::Icon icon = nullptr;
};
SourceLine source_line(const app::AskContext& context, const Src& src);
std::vector<Part> source_parts(const app::AskContext& context, const Src& src);
std::vector<Part> passage_parts(const model::Translation& translation, const chat::VerseRange& range);
// The body laid out; none without parts. An item's parts are read once per
// source and kept in the interaction memory.
std::optional<text::Galley> source_card(ui::Interaction& ia, const ui::Painter& painter, text::Colour ink,
                                        text::Colour small, const app::AskContext& context, const Src& src,
                                        float width);
// The item bodies read so far, by uid, moment and page.
using SourceCache = std::map<std::string, Parts, std::less<>>;
SourceCache& source_cache(ui::Interaction& ia);
void source_tooltip(ui::Ui& tip, const theme::Palette& palette, const app::AskContext& context, const Src& src);

// The merged sources of an answer: what it cites, then what it read.
std::vector<Src> answer_sources(const app::AskContext& context, std::string_view text,
                                const std::vector<assistant::Source>& read);
std::string sources_label(const std::vector<Src>& list);

// --- the panel ------------------------------------------------------------------------------

inline constexpr double POLL_SECONDS = 0.12;
inline constexpr double REVEAL_SECONDS = 1.8;
inline constexpr double REVEAL_MIN_SPEED = 80;

class AskPanel final : public app::AskContent {
 public:
  AskPanel();
  // A saved conversation, reopened: its answers in full, without ratings.
  static std::unique_ptr<AskPanel> open(const study::SavedChat& chat);

  void about_item(std::string uid, std::string title);
  void focus();

  bool show(ui::Ui& card, const theme::Palette& palette, const app::AskContext& context,
            std::vector<actions::Action>& actions) override;
  Result<void> save(const app::AskContext& context) override;
  // Those of the last assistant message, read again only when it changes.
  std::vector<std::pair<books::VerseRef, books::VerseRef>> cited() override;

  void demo_rated(std::string_view arg);
  void demo_answer(std::string_view arg);
  void demo_notice(std::string_view arg);

  bool receiving() const { return receiver != nullptr; }
  // Starts the question in the composer when it can be sent.
  void send(const app::AskContext& context);
  // Takes in the worker's messages and advances the reveal at GUI time `now`.
  void take_in(ui::Interaction& ia, const app::AskContext& context, std::vector<actions::Action>& actions);
  // The composer's height for text of `rows` laid-out rows.
  static float composer_height(std::size_t rows);

  // --- state (read by the views and the tests) -----------------------------
  assistant::Conversation conversation;
  std::string conversation_json = "[]";
  std::vector<chat::Message> messages;
  std::optional<std::int64_t> chat_id;
  std::optional<std::string> title;
  bool unsaved = false;

  std::shared_ptr<Channel<Msg>> receiver;
  std::string answer_text;
  std::vector<std::string> steps;
  std::vector<assistant::Source> sources;
  std::vector<std::pair<std::size_t, std::vector<assistant::Source>>> sources_by_answer;

  std::optional<std::size_t> reveal;
  std::optional<double> reveal_last;
  double reveal_shown = 0;
  std::size_t reveal_target = 0;
  double reveal_speed = 0;
  bool reveal_frozen = false;  // a demo's still picture

  std::string composer;
  bool deep = false;
  bool context_dismissed = false;
  std::optional<std::pair<std::string, std::string>> about;
  bool focus_requested = true;
  bool scroll_to_end = false;
  // The conversation keeps its end in view as the answer grows and its
  // finished rows appear, until the person scrolls up (and again once they
  // scroll back to the end). The offset and content height of the last
  // frame.
  bool following_end = true;
  float follow_offset = 0, follow_content = 0;

  std::optional<Notice> notice;
  std::optional<assistant::Config> config;
  std::vector<Rating> ratings;
  std::vector<std::string> saved_answers;
  std::vector<std::size_t> expanded_sources;
  std::optional<std::pair<std::size_t, Src>> open_source;

 private:
  struct CitedCache {
    std::size_t message = SIZE_MAX, size = 0;
    std::vector<std::pair<books::VerseRef, books::VerseRef>> ranges;
  };
  CitedCache cited_;
  void reset_reveal();
  void new_conversation();
  void show_conversation(ui::Ui& ui, const theme::Palette& palette, const app::AskContext& context, float width,
                         std::vector<actions::Action>& actions, std::vector<std::size_t>& to_send);
  void sources_row(ui::Ui& ui, const theme::Palette& palette, const app::AskContext& context, float width,
                   std::size_t i, std::vector<actions::Action>& actions);
  void rating_row(ui::Ui& ui, const theme::Palette& palette, const app::AskContext& context, float width,
                  std::size_t r, std::vector<actions::Action>& actions, std::vector<std::size_t>& to_send);
  void send_rating(const app::AskContext& context, std::size_t r);
  float composer_box(ui::Ui& ui, const theme::Palette& palette, const app::AskContext& context,
                     const ui::Rect& area, std::vector<actions::Action>& actions);
  void empty_state(ui::Ui& ui, const theme::Palette& palette, const app::AskContext& context, const ui::Rect& area,
                   std::vector<actions::Action>& actions);
  void consent_step(ui::Ui& ui, const theme::Palette& palette, const ui::Rect& area,
                    std::vector<actions::Action>& actions, bool& close);
  // The laid-out blocks of an answer, kept while its text, the width, the
  // store's revision and the translation stay the same.
  const std::vector<BlockLayout>& answer_layout(const ui::Painter& painter, const theme::Palette& palette,
                                                const app::AskContext& context, std::string_view text, float width);

  struct Cached {
    std::string text;
    float width = 0;
    std::uint64_t revision = 0;
    std::string translation;
    const theme::Palette* palette = nullptr;
    std::vector<BlockLayout> blocks;
    bool used = false;
  };
  std::vector<Cached> layouts_;
  struct SourcesCached {
    std::size_t answer = 0;
    std::uint64_t revision = 0;
    std::vector<Src> list;
  };
  std::vector<SourcesCached> sources_cache_;
};

}  // namespace tolvane::ask_panel
