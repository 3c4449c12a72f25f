#pragma once
// Every command of the window as one value. Keys, menus, the palette and
// every panel append actions to the frame's list; the application object
// applies them after the frame, in push order. Producers never change the
// application's state themselves.
//
// An action is a plain owned value: it can be copied deeply, compared and
// printed (for test failures), and it is never stored or sent anywhere.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "app/ui/geometry.h"
#include "core/scripture/books.h"
#include "core/photos/approval.h"
#include "core/records/item.h"
#include "core/records/page.h"
#include "core/recording/manifest.h"
#include "core/records/source.h"

namespace tolvane::app {
enum class SidebarTab : std::uint8_t;
}

namespace tolvane::actions {

// An owned value on the heap with value semantics: copies are deep and
// comparison compares the values. It lets an action hold an action.
template <class T>
class Box {
 public:
  Box(T value) : ptr_(std::make_unique<T>(std::move(value))) {}  // NOLINT: implicit on purpose
  Box(const Box& o) : ptr_(o.ptr_ ? std::make_unique<T>(*o.ptr_) : nullptr) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& o) {
    if (this != &o) ptr_ = o.ptr_ ? std::make_unique<T>(*o.ptr_) : nullptr;
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  ~Box() = default;

  // A moved-from box is empty; everything else holds a value.
  const T& operator*() const { return *ptr_; }
  T& operator*() { return *ptr_; }
  const T* operator->() const { return ptr_.get(); }
  T* operator->() { return ptr_.get(); }

  friend bool operator==(const Box& a, const Box& b) {
    if (!a.ptr_ || !b.ptr_) return a.ptr_ == b.ptr_;
    return *a.ptr_ == *b.ptr_;
  }

 private:
  std::unique_ptr<T> ptr_;
};

// Payload conventions: a colour is 0–5 (the six highlight colours in
// palette order) or 255 (none); a settings page 0 Reading, 1 Appearance,
// 2 Translations, 3 Shortcuts, 4 Data, 5 Account, 6 About; a page 0 the
// reader (no page open), 1 Bookmarks, 2 Highlights, 3 History, 4 Library;
// a scheme 0 system, 1 light, 2 dark; a theme 0–5 (Tolvane, Paper, Forest,
// Oxblood, Plum, Graphite); an export format 0 JSON backup, 1 Markdown; a
// conversation id the row id of a stored Ask conversation; a uid the text
// uid of a library item.
struct Action {
  // Reading position.
  struct GoToChapter {
    books::ChapterIdx chapter;
    std::optional<std::uint8_t> verse;
    bool select = false;
    bool operator==(const GoToChapter&) const = default;
  };
  struct GoToVerse {
    books::VerseRef first;
    books::VerseRef last;
    bool operator==(const GoToVerse&) const = default;
  };
  struct Back { bool operator==(const Back&) const = default; };
  struct Forward { bool operator==(const Forward&) const = default; };
  struct PreviousChapter { bool operator==(const PreviousChapter&) const = default; };
  struct NextChapter { bool operator==(const NextChapter&) const = default; };

  // Translations and columns.
  struct SetTranslation {
    std::string id;
    bool operator==(const SetTranslation&) const = default;
  };
  struct TranslationAt {
    std::uint32_t index = 0;  // 0-based position in the library's list
    bool operator==(const TranslationAt&) const = default;
  };
  struct ToggleParallel { bool operator==(const ToggleParallel&) const = default; };
  // InParallel{Action(Action::GoToChapter{…})}.
  struct InParallel {
    Box<Action> action;
    bool operator==(const InParallel&) const = default;
  };
  struct CompareAt {
    books::VerseRef verse;
    bool operator==(const CompareAt&) const = default;
  };
  struct AddColumn {
    std::string id;
    bool operator==(const AddColumn&) const = default;
  };
  struct SetColumn {
    std::uint32_t index = 0;  // among the parallel columns
    std::string id;
    bool operator==(const SetColumn&) const = default;
  };
  struct RemoveColumn {
    std::string id;
    bool operator==(const RemoveColumn&) const = default;
  };

  // Study data on verses.
  struct Highlight {
    std::uint8_t colour = 0;
    bool operator==(const Highlight&) const = default;
  };
  struct NoteAt {
    books::VerseRef verse;
    bool operator==(const NoteAt&) const = default;
  };
  struct Note { bool operator==(const Note&) const = default; };
  struct ToggleBookmark { bool operator==(const ToggleBookmark&) const = default; };
  struct RemoveBookmark {
    books::VerseRef verse;
    bool operator==(const RemoveBookmark&) const = default;
  };
  struct ClearHighlight {
    books::VerseRef verse;
    bool operator==(const ClearHighlight&) const = default;
  };
  struct DeleteNote {
    books::VerseRef verse;
    bool operator==(const DeleteNote&) const = default;
  };
  struct SetNote {
    books::VerseRef verse;
    std::string text;
    bool operator==(const SetNote&) const = default;
  };
  struct DeleteItem {
    std::string uid;  // a note's conflict copy
    bool operator==(const DeleteItem&) const = default;
  };
  struct SaveNote {
    std::string uid;  // the conflict copy whose version is kept
    std::string text;
    books::VerseRef verse;
    bool operator==(const SaveNote&) const = default;
  };

  // Settings, data and window.
  struct SetReduceMotion {
    bool on = false;
    bool operator==(const SetReduceMotion&) const = default;
  };
  struct EraseAll { bool operator==(const EraseAll&) const = default; };
  struct Reveal { bool operator==(const Reveal&) const = default; };
  struct ToggleFocusMode { bool operator==(const ToggleFocusMode&) const = default; };
  struct ShowTextSettings { bool operator==(const ShowTextSettings&) const = default; };
  struct ClearHistory {
    std::int64_t since = 0;  // Unix seconds
    bool operator==(const ClearHistory&) const = default;
  };
  struct ToggleBookmarkAt {
    books::VerseRef verse;
    bool operator==(const ToggleBookmarkAt&) const = default;
  };

  // Selection, clipboard, sharing, comparing and Ask.
  struct Copy { bool operator==(const Copy&) const = default; };
  struct CopyWithReference { bool operator==(const CopyWithReference&) const = default; };
  struct OpenVerseMenu {
    ui::Vec2 at;  // screen position in points
    bool operator==(const OpenVerseMenu&) const = default;
  };
  struct Share { bool operator==(const Share&) const = default; };
  struct Compare { bool operator==(const Compare&) const = default; };
  struct Ask { bool operator==(const Ask&) const = default; };
  struct OpenConversation {
    std::int64_t id = 0;
    bool operator==(const OpenConversation&) const = default;
  };
  struct NewConversation { bool operator==(const NewConversation&) const = default; };
  struct DeleteConversation {
    std::int64_t id = 0;
    bool operator==(const DeleteConversation&) const = default;
  };
  struct AskAt { bool operator==(const AskAt&) const = default; };
  struct AskAboutItem {
    std::string uid;
    bool operator==(const AskAboutItem&) const = default;
  };
  struct Escape { bool operator==(const Escape&) const = default; };
  struct NextVerse { bool operator==(const NextVerse&) const = default; };
  struct PreviousVerse { bool operator==(const PreviousVerse&) const = default; };

  // Palette, search, sidebar, settings and look.
  struct Jump { bool operator==(const Jump&) const = default; };
  struct Search {
    std::optional<std::string> query;
    bool operator==(const Search&) const = default;
  };
  struct MoveSearchSelection {
    std::int32_t delta = 0;
    bool operator==(const MoveSearchSelection&) const = default;
  };
  struct ClearSearch { bool operator==(const ClearSearch&) const = default; };
  struct ToggleSidebar { bool operator==(const ToggleSidebar&) const = default; };
  struct ShowSidebarTab {
    app::SidebarTab tab{};
    bool operator==(const ShowSidebarTab&) const = default;
  };
  struct OpenSettings {
    std::uint8_t page = 0;
    bool operator==(const OpenSettings&) const = default;
  };
  struct CloseSettings { bool operator==(const CloseSettings&) const = default; };
  struct TextSize {
    float delta = 0;  // points
    bool operator==(const TextSize&) const = default;
  };
  struct ActualSize { bool operator==(const ActualSize&) const = default; };
  struct SetScheme {
    std::uint8_t scheme = 0;
    bool operator==(const SetScheme&) const = default;
  };
  struct SetTheme {
    std::uint8_t theme = 0;
    bool operator==(const SetTheme&) const = default;
  };
  struct ToggleLightDark { bool operator==(const ToggleLightDark&) const = default; };
  struct ToggleMode { bool operator==(const ToggleMode&) const = default; };
  struct ToggleRedLetters { bool operator==(const ToggleRedLetters&) const = default; };

  // Import, export and the library.
  struct Export {
    std::uint8_t format = 0;
    bool operator==(const Export&) const = default;
  };
  struct ImportNotes { bool operator==(const ImportNotes&) const = default; };
  struct ImportTranslation { bool operator==(const ImportTranslation&) const = default; };
  struct ImportPhotos { bool operator==(const ImportPhotos&) const = default; };
  struct RemoveTranslation {
    std::string id;
    bool operator==(const RemoveTranslation&) const = default;
  };
  struct OpenPage {
    std::uint8_t page = 0;
    bool operator==(const OpenPage&) const = default;
  };
  struct OpenItem {
    std::string uid;
    std::optional<std::uint64_t> at;    // milliseconds into its recording
    std::optional<std::uint32_t> page;  // photo page, from 1
    bool operator==(const OpenItem&) const = default;
  };
  struct OpenLibraryPage {
    std::string text;  // the filter text
    bool operator==(const OpenLibraryPage&) const = default;
  };
  struct SaveNoteItem {
    std::string text;
    std::vector<std::pair<books::VerseRef, books::VerseRef>> cited;  // (first, last) passages
    bool operator==(const SaveNoteItem&) const = default;
  };
  struct ExportLibrary { bool operator==(const ExportLibrary&) const = default; };
  struct ApprovePhotos {
    photos::Approval review;
    std::optional<records::Source> source;  // stored before the review
    bool operator==(const ApprovePhotos&) const = default;
  };
  struct RetryPhoto {
    std::string uid;
    bool operator==(const RetryPhoto&) const = default;
  };
  struct ConfirmDeleteItem {
    std::string uid;
    bool operator==(const ConfirmDeleteItem&) const = default;
  };
  struct DeleteLibraryItem {
    std::string uid;
    bool operator==(const DeleteLibraryItem&) const = default;
  };

  // Overlays, scrolling and toasts.
  struct ToggleShortcuts { bool operator==(const ToggleShortcuts&) const = default; };
  struct ScrollLines {
    float lines = 0;
    bool operator==(const ScrollLines&) const = default;
  };
  struct ScrollPages {
    float pages = 0;
    bool operator==(const ScrollPages&) const = default;
  };
  struct Toast {
    std::string text;
    bool operator==(const Toast&) const = default;
  };

  // Recording.
  struct StartRecording {
    recording::Source source = recording::Source::Microphone;
    bool operator==(const StartRecording&) const = default;
  };
  struct StopRecording { bool operator==(const StopRecording&) const = default; };
  struct EditRecording {
    std::string id;
    bool operator==(const EditRecording&) const = default;
  };

  // Account, sync and consent.
  struct SignIn { bool operator==(const SignIn&) const = default; };
  struct CancelSignIn { bool operator==(const CancelSignIn&) const = default; };
  struct SignOut { bool operator==(const SignOut&) const = default; };
  struct ClearLibraryFromMac { bool operator==(const ClearLibraryFromMac&) const = default; };
  struct RetrySync { bool operator==(const RetrySync&) const = default; };
  struct ResetLibraryConsent { bool operator==(const ResetLibraryConsent&) const = default; };
  struct RefreshAccount { bool operator==(const RefreshAccount&) const = default; };
  struct DeleteAccount { bool operator==(const DeleteAccount&) const = default; };
  // A developer's token for the program's own API; never printed.
  struct SetDevToken {
    std::string token;
    bool operator==(const SetDevToken&) const = default;
  };
  struct AcceptAskConsent { bool operator==(const AcceptAskConsent&) const = default; };
  struct SetAskBeta {
    bool on = false;
    bool operator==(const SetAskBeta&) const = default;
  };
  struct AcceptShareConsent { bool operator==(const AcceptShareConsent&) const = default; };
  // The window's close command.
  struct Close { bool operator==(const Close&) const = default; };

  // The variants in declaration order: index() is the variant's number.
  using Variant = std::variant<
      GoToChapter, GoToVerse, Back, Forward, PreviousChapter, NextChapter,             // 0–5
      SetTranslation, TranslationAt, ToggleParallel, InParallel, CompareAt,            // 6–10
      AddColumn, SetColumn, RemoveColumn, Highlight, NoteAt, Note, ToggleBookmark,     // 11–17
      RemoveBookmark, ClearHighlight, DeleteNote, SetNote, DeleteItem, SaveNote,       // 18–23
      SetReduceMotion, EraseAll, Reveal, ToggleFocusMode, ShowTextSettings,            // 24–28
      ClearHistory, ToggleBookmarkAt, Copy, CopyWithReference, OpenVerseMenu, Share,   // 29–34
      Compare, Ask, OpenConversation, NewConversation, DeleteConversation, AskAt,      // 35–40
      AskAboutItem, Escape, NextVerse, PreviousVerse, Jump, Search,                    // 41–46
      MoveSearchSelection, ClearSearch, ToggleSidebar, ShowSidebarTab, OpenSettings,   // 47–51
      CloseSettings, TextSize, ActualSize, SetScheme, SetTheme, ToggleLightDark,       // 52–57
      ToggleMode, ToggleRedLetters, Export, ImportNotes, ImportTranslation,            // 58–62
      ImportPhotos, RemoveTranslation, OpenPage, OpenItem, OpenLibraryPage,            // 63–67
      SaveNoteItem, ExportLibrary, ApprovePhotos, RetryPhoto, ConfirmDeleteItem,       // 68–72
      DeleteLibraryItem, ToggleShortcuts, ScrollLines, ScrollPages, Toast,             // 73–77
      StartRecording, StopRecording, EditRecording, SignIn, CancelSignIn, SignOut,     // 78–83
      ClearLibraryFromMac, RetrySync, ResetLibraryConsent, RefreshAccount,             // 84–87
      DeleteAccount, SetDevToken, AcceptAskConsent, SetAskBeta, AcceptShareConsent,    // 88–92
      Close>;                                                                          // 93

  Variant value;

  // Any variant converts: out.push_back(Action::Jump{}).
  template <class V>
    requires(!std::is_same_v<std::remove_cvref_t<V>, Action> &&
             std::is_constructible_v<Variant, V &&>)
  Action(V&& v) : value(std::forward<V>(v)) {}  // NOLINT: implicit on purpose

  // Out of line: a variant of this many types costs every source that
  // copies, moves, compares or destroys one some 200 MB to compile.
  Action(const Action&);
  Action(Action&&) noexcept(std::is_nothrow_move_constructible_v<Variant>);
  Action& operator=(const Action&);
  Action& operator=(Action&&) noexcept(std::is_nothrow_move_assignable_v<Variant>);
  ~Action();

  // The variant's number, 0–93.
  std::size_t index() const { return value.index(); }
  template <class V>
  bool is() const {
    return std::holds_alternative<V>(value);
  }
  template <class V>
  const V* get_if() const {
    return std::get_if<V>(&value);
  }
  template <class V>
  V* get_if() {
    return std::get_if<V>(&value);
  }

  bool operator==(const Action&) const;
};

inline constexpr std::size_t VARIANT_COUNT = std::variant_size_v<Action::Variant>;
static_assert(VARIANT_COUNT == 94);

// The variant's name as written in code: "GoToChapter", "InParallel".
std::string_view name(const Action& action);

// "GoToChapter { chapter: ChapterIdx(500), verse: 3, select: true }",
// "InParallel { action: Compare }"; for test failures and logs.
std::ostream& operator<<(std::ostream& os, const Action& action);
std::string to_string(const Action& action);

}  // namespace tolvane::actions
