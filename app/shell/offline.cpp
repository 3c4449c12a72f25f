/*
 * Replaces a chapter that an online translation failed to deliver with a notice, and decides when
 * that notice stands. The keep() functions turn the library's answer for the chapter into a status
 * and create, update or clear the stored Offline; show() then draws from that same object, so
 * keep() has to come first. Access to the online source goes through the callbacks in Services,
 * each tested before it is called. Retry is called directly, while switching translation or
 * opening a cached chapter is appended to the actions.
 */
#include "app/shell/offline.h"

#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include "app/pages/empty.h"
#include "app/reader/layout.h"
#include "app/shell/offline_online.h"
#include "app/ui/icons.h"
#include "app/ui/text.h"
#include "app/ui/widgets/buttons.h"
#include "app/ui/widgets/segmented.h"
#include "core/unicode.h"

namespace tolvane::offline {
namespace {

constexpr float SIDE_MARGINS = 80;  // the block and the card stay this much narrower than the area
constexpr float MAX_WIDTH = 520;
constexpr float MIN_TOP = 24;
constexpr float CARD_GAP = 24;  // between the block and the card
constexpr float CARD_HEIGHT = 84;
constexpr float CARD_RADIUS = 14;
constexpr float CARD_PADDING = 16;  // on each side of the row of pills
constexpr float PILLS_TOP = 40;     // from the card's top
constexpr float PILL_HEIGHT = 28;
constexpr float PILL_GAP = 4;
constexpr float BUTTON_HEIGHT = 32;
constexpr float WHEEL_POINTS_PER_LINE = 50;

// The pointer is borrowed from the shared entry, so it lasts only as long as something holds that
// entry. Empty slots are skipped.
const library::Entry* find(std::span<const library::SharedEntry> entries, std::string_view id) {
  for (const library::SharedEntry& e : entries)
    if (e && e->meta.id == id) return e.get();
  return nullptr;
}

// Null both for an unknown id and for a translation that is not online; callers treat the two
// alike.
const library::Entry* find_online(std::span<const library::SharedEntry> entries, std::string_view id) {
  const library::Entry* e = find(entries, id);
  return e != nullptr && e->source.is_online() ? e : nullptr;
}

// Decided by the wording of the message, case included. A change to that phrase where errors are
// made would switch both the toast and the notice to their general text.
bool connection_failure(std::string_view error) { return error.find("network error") != std::string_view::npos; }

// The fallback has to read well inside both "Couldn't reach ..." and "Chapters from ... need a
// connection".
std::string provider(std::span<const library::SharedEntry> entries, const Services& services,
                     std::string_view translation) {
  const library::Entry* e = find_online(entries, translation);
  if (e == nullptr || !services.provider_text) return "the server";
  return services.provider_text(*e);
}

// The failure text as the end of a sentence: its context prefix dropped,
// the first letter in upper case, no full stop at its end.
std::string sentence(std::string_view error) {
  // Only the first prefix goes: "fetch: status: 503." becomes "Status: 503". A message without a
  // colon and space is kept whole.
  if (const std::size_t colon = error.find(": "); colon != std::string_view::npos) error.remove_prefix(colon + 2);
  std::size_t first = 0;
  // `first` becomes the byte length of the first character, so a multi-byte letter is put in upper
  // case whole. An empty message leaves it at 0.
  if (!error.empty()) unicode::next_char(error, first);
  std::string out = unicode::to_upper(error.substr(0, first));
  out.append(error.substr(first));
  while (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

// A translation that needs no connection: the KJV when the library has it.
const library::Entry* alternative(std::span<const library::SharedEntry> entries) {
  // Remembers the first entry that is not online while the scan goes on looking for "kjv". With an
  // online entry, "web" and "kjv" in that order the result is "kjv"; without the last it is "web".
  // Null when nothing local exists, and the notice then has no second button.
  const library::Entry* first = nullptr;
  for (const library::SharedEntry& e : entries) {
    if (!e || e->source.is_online()) continue;
    if (e->meta.id == "kjv") return e.get();
    if (first == nullptr) first = e.get();
  }
  return first;
}

const std::vector<books::ChapterIdx>& cached_chapters(Offline& notice, const library::Entry* online,
                                                      const Services& services) {
  // The list is kept in the notice and fetched again only when the translation or the error text
  // differs from the last read. A retry that fails with the same message therefore reuses it. The
  // returned reference points into the notice and its contents change with the next refresh.
  CachedChapters& c = notice.cached;
  if (!c.read || c.translation != notice.translation || c.error != notice.error) {
    // Cleared before the test, so a translation with no online entry or no callback shows an empty
    // list, not the previous one.
    c.chapters.clear();
    if (online != nullptr && services.cached_chapters) c.chapters = services.cached_chapters(*online);
    c.read = true;
    c.translation = notice.translation;
    c.error = notice.error;
  }
  return c.chapters;
}

// The card of chapters still available, its top at `top`.
void chapter_card(ui::Ui& ui, const theme::Palette& palette, std::string_view name,
                  std::span<const books::ChapterIdx> chapters, float centre_x, float top, float width,
                  std::vector<actions::Action>& actions) {
  const ui::Painter& painter = ui.painter();
  text::Fonts& fonts = painter.fonts();
  const ui::Rect card{{centre_x - width / 2, top}, {centre_x + width / 2, top + CARD_HEIGHT}};
  painter.rect_filled(card, CARD_RADIUS, palette.fill);

  const std::string header = "AVAILABLE OFFLINE IN " + unicode::to_upper(name);
  text::TextFormat format;
  format.font = {"ui-semibold", 11};
  format.extra_letter_spacing = 1.32f;
  format.line_height = 16;
  format.colour = palette.ink_3;
  text::LayoutJob job;
  job.append(header, 0, format);
  // A centred galley is placed by its middle, which is why `at` takes centre_x and not the card's
  // left edge.
  job.halign = text::Align::Center;
  const text::GalleyRef g = fonts.layout_shared(std::move(job));
  const ui::Vec2 at{centre_x, top + CARD_PADDING + reader::layout::baseline_offset(fonts, format)};
  painter.galley(at, *g, palette.ink_3);
  ui.record(ui::Id("offline-card"), card, {ui::Role::Label, header});

  // The row ends at the first pill that does not fit, so the most recent
  // chapters are the ones shown.
  std::vector<std::pair<std::string, float>> pills;
  // Width of the accepted pills with the gaps between them. In a card 520 wide there is room for
  // 488: pills of 100 reach 100, 204, 308 and 412, and a fifth would need 516, so four are shown
  // and the row starts 206 left of the centre.
  float row = 0;
  for (const books::ChapterIdx c : chapters) {
    std::string label = c.display();
    const float w = widgets::pill_tab_width(painter, label, std::nullopt, false, false);
    const float next = row + (pills.empty() ? 0 : PILL_GAP) + w;
    if (next > width - 2 * CARD_PADDING) break;
    row = next;
    pills.emplace_back(std::move(label), w);
  }
  float x = centre_x - row / 2;
  for (std::size_t i = 0; i < pills.size(); ++i) {
    const auto& [label, w] = pills[i];
    const ui::Rect rect = ui::Rect::from_min_size({x, top + PILLS_TOP}, {w, PILL_HEIGHT});
    // The id comes from the chapter, not from the position in the row, so a pill keeps its
    // identity when the list changes.
    const ui::Response r = widgets::pill_tab(ui, palette, rect, label, std::nullopt, std::nullopt, false,
                                             ui::Id("offline-pill", chapters[i].value));
    if (r.clicked) actions.push_back(actions::Action::GoToChapter{chapters[i], std::nullopt, false});
    x += w + PILL_GAP;
  }
}

}  // namespace

Services services(const library::Library& library) {
  Services s;
  s.provider_text = [](const library::Entry& e) { return online_seam::provider_text(e); };
  // Holds the library by reference: the returned Services must not outlive it.
  s.cached_chapters = [&library](const library::Entry& e) { return online_seam::cached_chapters(library, e); };
  s.retry = [](const library::Entry& e, books::ChapterIdx c) { online_seam::retry(e, c); };
  return s;
}

std::string Offline::toast(std::span<const library::SharedEntry> entries, const Services& services) const {
  if (connection_failure(error)) return fmt::format("Couldn\u2019t reach {}", provider(entries, services, translation));
  return fmt::format("Couldn\u2019t load {}", chapter.display());
}

std::string Offline::toast(const library::Library& library) const {
  return toast(library.entries(), services(library));
}

// Does nothing when the translation has left the library, is no longer online or has no retry
// callback. The notice itself is untouched; its status changes only when keep() sees the library's
// next answer.
void Offline::retry(std::span<const library::SharedEntry> entries, const Services& services) const {
  if (const library::Entry* e = find_online(entries, translation); e != nullptr && services.retry)
    services.retry(*e, chapter);
}

void Offline::retry(const library::Library& library) const { retry(library.entries(), services(library)); }

bool applies(const Situation& s) { return s.columns == 1 && !s.focus_mode && s.online; }

// A status is returned exactly when `state` holds a notice, so show() can rely on it. A failure
// gives Failed, loading the same chapter again gives Retrying with the old text still up, and
// another failure gives Failed with the new message. Loading a different chapter, or any other
// answer, clears the notice.
std::optional<Status> keep(std::optional<Offline>& state, const Situation& s, const library::ChapterState& answer) {
  if (!applies(s)) {
    state.reset();
    return std::nullopt;
  }
  const bool same = state && state->translation == s.translation && state->chapter == s.chapter;
  if (std::holds_alternative<library::ChapterState::Loading>(answer.value)) {
    if (same) return Status::Retrying;
    state.reset();
    return std::nullopt;
  }
  if (const auto* failed = std::get_if<library::ChapterState::Failed>(&answer.value)) {
    // Only the message is replaced for the same chapter, which keeps the cached list until
    // cached_chapters() compares the errors.
    if (same)
      state->error = failed->message;
    else
      state = Offline{std::string(s.translation), failed->message, s.chapter, false, {}};
    return Status::Failed;
  }
  state.reset();
  return std::nullopt;
}

// With no columns the situation keeps a count of 0, which applies() rejects, so front() is never
// reached on an empty span.
std::optional<Status> keep(std::optional<Offline>& state, const library::Library& library,
                           std::span<const std::string> columns, bool focus_mode, books::ChapterIdx chapter) {
  Situation s;
  s.columns = columns.size();
  s.focus_mode = focus_mode;
  s.chapter = chapter;
  if (!columns.empty()) {
    s.translation = columns.front();
    const library::SharedEntry e = library.get(s.translation);
    s.online = e && e->source.is_online();
  }
  // Asking an online translation for a chapter queues a fetch: only when
  // the notice could show.
  if (!applies(s)) {
    state.reset();
    return std::nullopt;
  }
  return keep(state, s, library.chapter(s.translation, chapter));
}

void show(ui::Ui& ui, const ui::Rect& rect, const theme::Palette& palette,
          std::span<const library::SharedEntry> entries, const Services& services, Offline& notice,
          Status status, std::vector<actions::Action>& actions) {
  const library::Entry* entry = find(entries, notice.translation);
  const library::Entry* online = entry != nullptr && entry->source.is_online() ? entry : nullptr;
  // A translation missing from the entries is named by its id.
  const std::string name = entry != nullptr ? entry->meta.abbrev : notice.translation;
  const library::Entry* other = alternative(entries);
  const std::vector<books::ChapterIdx>& chapters = cached_chapters(notice, online, services);

  pages::Empty empty;
  empty.icon = icons::cloud_slash;
  empty.heading = fmt::format("{} can\u2019t load {} right now", name, notice.chapter.display());
  if (connection_failure(notice.error))
    empty.body = fmt::format(
        "Chapters from {} need a connection. Your highlights and notes on this chapter are safe and will reappear.",
        provider(entries, services, notice.translation));
  else
    empty.body = fmt::format("{}. Your highlights and notes on this chapter are safe.", sentence(notice.error));
  empty.max_width = MAX_WIDTH;
  // The disabled button keeps a second press from starting another retry while one is running.
  const bool retrying = status == Status::Retrying;
  empty.buttons.push_back({.label = retrying ? "Retrying\u2026" : "Retry",
                           .height = BUTTON_HEIGHT,
                           .style = widgets::ButtonStyle::Secondary,
                           .enabled = !retrying});
  // Must stay the second button: the clicks below are read by position, 0 for Retry and 1 for this
  // one.
  if (other != nullptr)
    empty.buttons.push_back({.label = fmt::format("Read in {} instead", other->meta.abbrev),
                             .height = BUTTON_HEIGHT,
                             .style = widgets::ButtonStyle::Link});

  const float width = rect.width() - SIDE_MARGINS;
  // Measured before drawing, since the top gap and the scroll range both depend on the height.
  const float height = pages::heading_block(empty, ui.painter(), width).height;
  const bool card = !chapters.empty();
  const float card_band = CARD_GAP + CARD_HEIGHT;
  const float free = rect.height() - height - (card ? card_band : 0);
  // Places the content a little above the middle. In an area 700 high, a block of 200 with the
  // card's 108 leaves 392 free and a gap of 176.4. In one 300 high nothing is free, so the gap is
  // 24, the content 332 and the scroll range 32.
  const float top_gap = std::max(MIN_TOP, 0.45f * std::max(0.0f, free));
  const float content = top_gap + height + (card ? card_band : 0);

  // The scrolling area.
  ui::Ui area = ui.child(rect, "offline");
  const ui::Response region = area.interact(area.id(), rect, ui::Sense::Hover);
  // A reference into memory kept between frames, so the changes below persist.
  float& offset = ui.interaction().memory<float>(area.id(), 0.0f);
  if (region.contains_pointer) offset -= ui.input().consume_wheel().y * WHEEL_POINTS_PER_LINE;
  // Clamped every frame, not only after the wheel moves, because a taller window or a vanished
  // card shrinks the range.
  offset = std::clamp(offset, 0.0f, std::max(0.0f, content - rect.height()));
  // Named so that it lasts to the end of the function and covers the block and the card.
  const ui::ClipScope clip(area.painter(), rect);

  const float centre_x = rect.center().x;
  const float top = rect.min.y + top_gap - offset;
  const std::vector<ui::Response> clicks = empty.show(area, palette, centre_x, top, width);
  if (clicks[0].clicked) notice.retry(entries, services);
  if (other != nullptr && clicks.size() > 1 && clicks[1].clicked)
    actions.push_back(actions::Action::SetTranslation{other->meta.id});

  if (card)
    chapter_card(area, palette, name, chapters, centre_x, top + height + CARD_GAP,
                 std::min(rect.width() - SIDE_MARGINS, MAX_WIDTH), actions);
}

void show(ui::Ui& ui, const ui::Rect& rect, const theme::Palette& palette, const library::Library& library,
          Offline& notice, Status status, std::vector<actions::Action>& actions) {
  show(ui, rect, palette, library.entries(), services(library), notice, status, actions);
}

}  // namespace tolvane::offline
