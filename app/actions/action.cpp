/*
 * Turns an action into readable text and defines the action type's copy, move, comparison and
 * destruction. `to_string` goes through the stream operator, which visits the variant, writes the
 * name from a table and lets a `fields` overload list the payload. Each field value then goes
 * through a `put` overload chosen by its type. An action held inside another comes back to the
 * stream operator, so nesting prints to any depth.
 */
#include "app/actions/action.h"

#include <array>
#include <ostream>
#include <sstream>

#include "app/model/settings.h"

namespace tolvane::actions {

namespace {

using A = Action;

// Indexed by the variant's number, so the order must match `Action::Variant` exactly: entry 9 is
// "InParallel" because InParallel is alternative 9. One name too many fails to compile, but a
// missing one does not: the last entry would be empty and the names after the gap would shift.
constexpr std::array<std::string_view, VARIANT_COUNT> NAMES = {
    "GoToChapter", "GoToVerse", "Back", "Forward", "PreviousChapter", "NextChapter",
    "SetTranslation", "TranslationAt", "ToggleParallel", "InParallel", "CompareAt",
    "AddColumn", "SetColumn", "RemoveColumn", "Highlight", "NoteAt", "Note", "ToggleBookmark",
    "RemoveBookmark", "ClearHighlight", "DeleteNote", "SetNote", "DeleteItem", "SaveNote",
    "SetReduceMotion", "EraseAll", "Reveal", "ToggleFocusMode", "ShowTextSettings",
    "ClearHistory", "ToggleBookmarkAt", "Copy", "CopyWithReference", "OpenVerseMenu", "Share",
    "Compare", "Ask", "OpenConversation", "NewConversation", "DeleteConversation", "AskAt",
    "AskAboutItem", "Escape", "NextVerse", "PreviousVerse", "Jump", "Search",
    "MoveSearchSelection", "ClearSearch", "ToggleSidebar", "ShowSidebarTab", "OpenSettings",
    "CloseSettings", "TextSize", "ActualSize", "SetScheme", "SetTheme", "ToggleLightDark",
    "ToggleMode", "ToggleRedLetters", "Export", "ImportNotes", "ImportTranslation",
    "ImportPhotos", "RemoveTranslation", "OpenPage", "OpenItem", "OpenLibraryPage",
    "SaveNoteItem", "ExportLibrary", "ApprovePhotos", "RetryPhoto", "ConfirmDeleteItem",
    "DeleteLibraryItem", "ToggleShortcuts", "ScrollLines", "ScrollPages", "Toast",
    "StartRecording", "StopRecording", "EditRecording", "SignIn", "CancelSignIn", "SignOut",
    "ClearLibraryFromMac", "RetrySync", "ResetLibraryConsent", "RefreshAccount",
    "DeleteAccount", "SetDevToken", "AcceptAskConsent", "SetAskBeta", "AcceptShareConsent",
    "Close",
};

// --- values ---------------------------------------------------------------------

void put(std::ostream& os, const std::string& s) {
  // Quotes and backslashes are escaped so the end of the text stays clear: a"b prints as "a\"b".
  // Other characters, line breaks included, pass through unchanged.
  os << '"';
  for (char c : s) {
    if (c == '"' || c == '\\') os << '\\';
    os << c;
  }
  os << '"';
}
void put(std::ostream& os, bool b) { os << (b ? "true" : "false"); }
// A stream writes an 8-bit integer as a character, so it is widened first: 65 prints as 65, not as
// A.
void put(std::ostream& os, std::uint8_t v) { os << unsigned{v}; }
void put(std::ostream& os, std::uint32_t v) { os << v; }
void put(std::ostream& os, std::uint64_t v) { os << v; }
void put(std::ostream& os, std::int32_t v) { os << v; }
void put(std::ostream& os, std::int64_t v) { os << v; }
void put(std::ostream& os, float v) { os << v; }
void put(std::ostream& os, books::ChapterIdx v) { os << v; }
void put(std::ostream& os, const books::VerseRef& v) { os << v; }
void put(std::ostream& os, ui::Vec2 v) { os << '(' << v.x << ", " << v.y << ')'; }
void put(std::ostream& os, app::SidebarTab t) {
  // A value outside the table is printed by number, never used as an index.
  const auto i = static_cast<std::size_t>(t);
  if (i < app::SIDEBAR_TABS.size()) os << app::SIDEBAR_TABS[i];
  else os << "SidebarTab(" << i << ')';
}
void put(std::ostream& os, recording::Source s) {
  constexpr std::string_view names[] = {"Microphone", "SystemAudio", "File"};
  const auto i = static_cast<std::size_t>(s);
  if (i < std::size(names)) os << names[i];
  else os << "Source(" << unsigned{static_cast<std::uint8_t>(s)} << ')';
}
// Pages and references appear only as counts, which keeps the line short; two approvals that
// differ inside them can print alike.
void put(std::ostream& os, const photos::Approval& a) {
  os << "Approval { uid: ";
  put(os, a.uid);
  os << ", base_seq: " << a.base_seq << ", pages: " << a.pages.size()
     << ", references: " << a.references.size() << " }";
}
void put(std::ostream& os, const records::Source& s) {
  os << "Source { uid: ";
  put(os, s.uid);
  os << ", title: ";
  put(os, s.title);
  os << " }";
}
// The box must hold a value: a moved-from one is empty and must not be printed.
void put(std::ostream& os, const Box<Action>& a) { os << *a; }
void put(std::ostream& os, const std::vector<std::pair<books::VerseRef, books::VerseRef>>& v) {
  os << '[';
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i > 0) os << ", ";
    os << '(' << v[i].first << ", " << v[i].second << ')';
  }
  os << ']';
}
// Stays below the other overloads: for built-in types such as std::uint8_t, the call inside finds
// only a `put` declared above the template. A missing string prints none without quotes, so it
// differs from the text "none".
template <class T>
void put(std::ostream& os, const std::optional<T>& v) {
  if (v) put(os, *v);
  else os << "none";
}

// --- payloads -------------------------------------------------------------------

// "Name { a: 1, b: 2 }", the braces only when there is a field.
class Fields {
 public:
  Fields(std::ostream& os, std::string_view name) : os_(os) { os_ << name; }
  // The closing brace is written on destruction, once the last field is out; with no field the
  // bare name stands.
  ~Fields() {
    if (any_) os_ << " }";
  }
  // A copy would write a second closing brace.
  Fields(const Fields&) = delete;
  Fields& operator=(const Fields&) = delete;

  template <class T>
  Fields& operator()(std::string_view field, const T& value) {
    // The first field opens the brace and later ones add a comma: GoToVerse gives "GoToVerse",
    // then " { first: …", then ", last: …", and the destructor adds " }".
    os_ << (any_ ? ", " : " { ") << field << ": ";
    put(os_, value);
    any_ = true;
    return *this;
  }

 private:
  std::ostream& os_;
  bool any_ = false;
};

// Covers the payloads without members. A new action that has members but no overload of its own
// fails to compile here instead of printing without them.
template <class T>
  requires std::is_empty_v<T>
void fields(Fields&, const T&) {}

// Labels are typed by hand and follow the struct's member order; renaming a member does not change
// its label.
void fields(Fields& f, const A::GoToChapter& a) { f("chapter", a.chapter)("verse", a.verse)("select", a.select); }
void fields(Fields& f, const A::GoToVerse& a) { f("first", a.first)("last", a.last); }
void fields(Fields& f, const A::SetTranslation& a) { f("id", a.id); }
void fields(Fields& f, const A::TranslationAt& a) { f("index", a.index); }
void fields(Fields& f, const A::InParallel& a) { f("action", a.action); }
void fields(Fields& f, const A::CompareAt& a) { f("verse", a.verse); }
void fields(Fields& f, const A::AddColumn& a) { f("id", a.id); }
void fields(Fields& f, const A::SetColumn& a) { f("index", a.index)("id", a.id); }
void fields(Fields& f, const A::RemoveColumn& a) { f("id", a.id); }
void fields(Fields& f, const A::Highlight& a) { f("colour", a.colour); }
void fields(Fields& f, const A::NoteAt& a) { f("verse", a.verse); }
void fields(Fields& f, const A::RemoveBookmark& a) { f("verse", a.verse); }
void fields(Fields& f, const A::ClearHighlight& a) { f("verse", a.verse); }
void fields(Fields& f, const A::DeleteNote& a) { f("verse", a.verse); }
void fields(Fields& f, const A::SetNote& a) { f("verse", a.verse)("text", a.text); }
void fields(Fields& f, const A::DeleteItem& a) { f("uid", a.uid); }
void fields(Fields& f, const A::SaveNote& a) { f("uid", a.uid)("text", a.text)("verse", a.verse); }
void fields(Fields& f, const A::SetReduceMotion& a) { f("on", a.on); }
void fields(Fields& f, const A::ClearHistory& a) { f("since", a.since); }
void fields(Fields& f, const A::ToggleBookmarkAt& a) { f("verse", a.verse); }
void fields(Fields& f, const A::OpenVerseMenu& a) { f("at", a.at); }
void fields(Fields& f, const A::OpenConversation& a) { f("id", a.id); }
void fields(Fields& f, const A::DeleteConversation& a) { f("id", a.id); }
void fields(Fields& f, const A::AskAboutItem& a) { f("uid", a.uid); }
// A missing query prints as none and an empty one as "", so the two can be told apart.
void fields(Fields& f, const A::Search& a) { f("query", a.query); }
void fields(Fields& f, const A::MoveSearchSelection& a) { f("delta", a.delta); }
void fields(Fields& f, const A::ShowSidebarTab& a) { f("tab", a.tab); }
// The token stays out of logs and test output.
void fields(Fields&, const A::SetDevToken&) {}
void fields(Fields& f, const A::OpenSettings& a) { f("page", a.page); }
void fields(Fields& f, const A::TextSize& a) { f("delta", a.delta); }
void fields(Fields& f, const A::SetScheme& a) { f("scheme", a.scheme); }
void fields(Fields& f, const A::SetTheme& a) { f("theme", a.theme); }
void fields(Fields& f, const A::Export& a) { f("format", a.format); }
void fields(Fields& f, const A::RemoveTranslation& a) { f("id", a.id); }
void fields(Fields& f, const A::OpenPage& a) { f("page", a.page); }
void fields(Fields& f, const A::OpenItem& a) { f("uid", a.uid)("at", a.at)("page", a.page); }
void fields(Fields& f, const A::OpenLibraryPage& a) { f("text", a.text); }
void fields(Fields& f, const A::SaveNoteItem& a) { f("text", a.text)("cited", a.cited); }
void fields(Fields& f, const A::ApprovePhotos& a) { f("review", a.review)("source", a.source); }
void fields(Fields& f, const A::RetryPhoto& a) { f("uid", a.uid); }
void fields(Fields& f, const A::ConfirmDeleteItem& a) { f("uid", a.uid); }
void fields(Fields& f, const A::DeleteLibraryItem& a) { f("uid", a.uid); }
void fields(Fields& f, const A::ScrollLines& a) { f("lines", a.lines); }
void fields(Fields& f, const A::ScrollPages& a) { f("pages", a.pages); }
void fields(Fields& f, const A::Toast& a) { f("text", a.text); }
void fields(Fields& f, const A::StartRecording& a) { f("source", a.source); }
void fields(Fields& f, const A::EditRecording& a) { f("id", a.id); }
void fields(Fields& f, const A::SetAskBeta& a) { f("on", a.on); }

}  // namespace

Action::Action(const Action&) = default;
// The noexcept condition must repeat the header's. std::vector moves actions when it grows only if
// this cannot throw; otherwise it copies them.
Action::Action(Action&&) noexcept(std::is_nothrow_move_constructible_v<Variant>) = default;
Action& Action::operator=(const Action&) = default;
Action& Action::operator=(Action&&) noexcept(std::is_nothrow_move_assignable_v<Variant>) = default;
Action::~Action() = default;
// Actions are equal when they hold the same alternative with equal payloads; a boxed action is
// compared by value.
bool Action::operator==(const Action&) const = default;

// The view points at a string literal, so it outlives the action.
std::string_view name(const Action& action) { return NAMES[action.index()]; }

std::ostream& operator<<(std::ostream& os, const Action& action) {
  std::visit(
      [&](const auto& v) {
        // Lives inside the visitor so that its destructor closes the brace before the stream is
        // returned.
        Fields f(os, name(action));
        fields(f, v);
      },
      action.value);
  return os;
}

std::string to_string(const Action& action) {
  std::ostringstream os;
  os << action;
  return os.str();
}

}  // namespace tolvane::actions
