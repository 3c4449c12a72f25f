// The Ask panel's actions: opening, closing and replacing the panel, saved
// conversations, and asking about a verse or a library item.

#include "app/ask/ask_panel.h"
#include "app/pages/library.h"
#include "app/shell/bible_app.h"

namespace tolvane::app {
namespace {

using A = actions::Action;

// Null both when the slot is empty and when it holds another kind of panel.
ask_panel::AskPanel* open_panel(SidePanels& panels) { return dynamic_cast<ask_panel::AskPanel*>(panels.ask.get()); }

}  // namespace

// Reuses an open panel with its conversation; otherwise it puts a new one in the slot, replacing
// whatever was there. The reference lasts only until panels.ask is next replaced.
ask_panel::AskPanel& BibleApp::ask_panel_open() {
  if (!open_panel(panels)) panels.ask = std::make_unique<ask_panel::AskPanel>();
  return *open_panel(panels);
}

// Returns true for the actions it knows, even when one ends in a toast or changes nothing, and
// false for the rest. Opening a saved or new conversation is refused while an answer is arriving,
// since it would replace the panel receiving it.
bool BibleApp::dispatch_ask(actions::Action& action, Frame&) {
  ask_panel::AskPanel* open = open_panel(panels);
  const bool running = open && open->receiving();
  if (action.is<A::Ask>()) {
    // Works as a toggle: a filled slot moves to ask_closing instead of being destroyed here.
    if (panels.ask) {
      panels.ask_closing = std::move(panels.ask);
    } else {
      panels.ask = std::make_unique<ask_panel::AskPanel>();
      if (account && account->api) account->refresh();
    }
  } else if (auto* a = action.get_if<A::OpenConversation>()) {
    if (running) {
      toast("Wait for the answer to finish first");
    } else if (std::optional<study::SavedChat> chat = store.chat(a->id)) {
      panels.ask = ask_panel::AskPanel::open(*chat);
    } else {
      toast("Couldn't open that conversation");
    }
  } else if (action.is<A::NewConversation>()) {
    if (running) toast("Wait for the answer to finish first");
    else panels.ask = std::make_unique<ask_panel::AskPanel>();
  } else if (auto* a = action.get_if<A::DeleteConversation>()) {
    // The panel is emptied only after the delete succeeded, and only if it shows that very
    // conversation and isn't receiving.
    if (auto deleted = store.delete_chat(a->id); !deleted)
      toast(fmt::format("Couldn't delete the conversation: {:#}", deleted.error()));
    else if (open && !running && open->chat_id == a->id)
      panels.ask = std::make_unique<ask_panel::AskPanel>();
  } else if (action.is<A::AskAt>()) {
    // Without a selection the first target verse becomes a one-verse range; an existing selection
    // is kept.
    if (!reader.selection) reader.selection = std::pair{target_verses().front(), target_verses().front()};
    ask_panel_open().focus();
  } else if (auto* a = action.get_if<A::AskAboutItem>()) {
    // A failed lookup or an item that no longer exists leaves the panel unopened.
    auto found = store.item(a->uid);
    if (found && *found) ask_panel_open().about_item((*found)->uid, pages::library::title(**found));
  } else {
    return false;
  }
  return true;
}

// Opens the panel if needed, but only when the script's outcome has an ask step.
void BibleApp::demo_ask(const demo::Outcome& out) {
  if (!out.ask) return;
  ask_panel::AskPanel& panel = ask_panel_open();
  const auto& [step, arg] = *out.ask;
  switch (step) {
    case demo::Outcome::Ask::Rated: panel.demo_rated(arg); break;
    case demo::Outcome::Ask::Answer: panel.demo_answer(arg); break;
    case demo::Outcome::Ask::Notice: panel.demo_notice(arg); break;
  }
}

}  // namespace tolvane::app
