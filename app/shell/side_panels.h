#pragma once
// The two side panels beside the reading area: the sidebar column at the
// left and the Ask card at the right. Both slide open and shut on the same
// critically damped spring, driven by a target the frame loop decides each
// frame; a target that changes mid-flight continues from the current value
// and speed, so a panel reversing never jumps. The floating sidebar casts a
// shadow over the reading area, painted later in the frame by whoever draws
// over it (the toolbar).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/actions/action.h"
#include "app/model/save_backoff.h"
#include "app/model/settings.h"
#include "app/shell/toast.h"
#include "app/ui/interact.h"
#include "app/ui/painter.h"
#include "app/ui/theme.h"
#include "core/scripture/books.h"
#include "core/error.h"

namespace tolvane::library {
class Library;
}
namespace tolvane::study {
class StudyStore;
}
namespace tolvane::api {
class Api;
}
namespace tolvane::sync {
class SyncHandle;
}
namespace tolvane::ask_panel {
class Workers;
}

namespace tolvane::app {

inline constexpr double SPRING_RATE = 35;           // per second, critically damped
inline constexpr double SETTLE_DISTANCE = 0.001;
inline constexpr double SETTLE_SPEED = 0.05;        // per second

inline constexpr float SIDEBAR_WIDTH = 256;
inline constexpr float SIDEBAR_SEARCH_WIDTH = 352;  // while it lists search results
inline constexpr float SIDEBAR_FLOAT_MARGIN = 8;

inline constexpr float ASK_SLOT = 380;        // what the open card takes from the reading area
inline constexpr float ASK_CARD_WIDTH = 372;
inline constexpr float ASK_CARD_INSET = 8;    // below the area's top and above its bottom
inline constexpr float ASK_CARD_RADIUS = 16;

inline constexpr float SIDEBAR_SHADOW_DROP = 4;
inline constexpr float SIDEBAR_SHADOW_BLUR = 40;
inline constexpr float SIDEBAR_SHADOW_RADIUS = 20;
inline constexpr float SIDEBAR_SHADOW_REACH = 64;  // visible from this far above the card
inline constexpr float SIDEBAR_SHADOW_STRENGTH = 0.85f;

// One panel's animation: the target and the running segment, which starts
// at (ts, xs) with speed vs and closes in on the target.
struct Spring {
  double target = 0;
  double xs = 0, vs = 0, ts = 0;
  bool running = false;

  struct Sample {
    double x = 0, v = 0;
  };
  // The running segment at clock t (before t's settling check).
  Sample at(double t) const;
  // Takes this frame's target at clock `now`, `previous` being the clock's
  // reading of the frame before; a change starts a segment at `previous`
  // only when it `animates`, else the value jumps. Returns the value.
  double step(double new_target, double previous, double now, bool animates);
};

// The sidebar's open width: wider while it lists search results, plus the
// margin around a floating card.
float sidebar_width(bool search_results, bool floating);

// What the Ask panel is shown with.
struct AskContext {
  std::string translation;            // the settings' main translation
  std::string assistant_translation;  // see assistant_translation()
  std::optional<std::string> home_church;
  bool ask_consent = false;
  bool ask_beta = false;
  bool share_consent = false;
  books::ChapterIdx chapter;
  std::optional<std::pair<books::VerseRef, books::VerseRef>> selection;
  const library::Library* library = nullptr;
  study::StudyStore* store = nullptr;
  const api::Api* api = nullptr;            // while someone is signed in
  sync::SyncHandle* sync = nullptr;         // while library sync runs
  ask_panel::Workers* workers = nullptr;    // the application's Ask threads
  std::function<void()> wake;               // the frame loop's, from any thread
};

// "web" or "kjv" when the setting is exactly one of them, else "bsb".
std::string assistant_translation(const Settings& settings);

// The content of the Ask card. The assistant's panel plugs in here; the
// card, its slide and its shadow are this module's.
class AskContent {
 public:
  virtual ~AskContent() = default;
  // Draws inside the card's area; true when the panel asks to close.
  virtual bool show(ui::Ui& card, const theme::Palette& palette, const AskContext& context,
                    std::vector<actions::Action>& actions) = 0;
  // Saves the conversation when there is something new to save.
  virtual Result<void> save(const AskContext& context) = 0;
  // The verse ranges the newest answer cites, which the reader marks.
  virtual std::vector<std::pair<books::VerseRef, books::VerseRef>> cited() { return {}; }
};

// An Ask card with nothing in it yet.
class EmptyAskContent final : public AskContent {
 public:
  bool show(ui::Ui&, const theme::Palette&, const AskContext&, std::vector<actions::Action>&) override {
    return false;
  }
  Result<void> save(const AskContext&) override { return {}; }
};

// The panels' state, owned by the application.
struct SidePanels {
  float sidebar_width = SIDEBAR_WIDTH;  // set every frame by the frame loop
  Spring sidebar, panel;
  float sidebar_fraction = 0;  // 0 shut … 1 open
  float panel_fraction = 0;    // the Ask card takes ASK_SLOT × this from the right
  // The floating sidebar card whose shadow is painted this frame; emptied
  // before the left panel is drawn, set by the sidebar column.
  std::optional<ui::Rect> sidebar_shadow;
  std::unique_ptr<AskContent> ask;          // the open Ask panel
  std::unique_ptr<AskContent> ask_closing;  // closed, still shown while its card slides out
  // Failing saves of the conversation: retried ever less often, told once.
  SaveBackoff save_retry;
  std::optional<double> last_time;  // the clock's reading of the previous frame

  double sidebar_target() const { return sidebar.target; }
  double panel_target() const { return panel.target; }
};

// Moves both panels towards this frame's targets at the animation clock's
// reading; asks `ia` for frames while either moves, and drops `ask_closing`
// once the card is fully out.
void animate_panels(SidePanels& panels, ui::Interaction& ia, double clock, double sidebar_target,
                    double panel_target, bool animates);

// The sidebar column's content: its Ui, the full open width and its margin.
using SidebarColumn = std::function<void(ui::Ui& column, float width, float margin)>;

// The left panel in `area` (its left edge): sidebar_width × sidebar_fraction
// wide, filled with paper, the content laid out at sidebar_width with its
// right edge on the panel's, clipped to it. Returns the panel's
// rectangle; nothing is drawn while the sidebar is shut.
std::optional<ui::Rect> left_panel(ui::Ui& ui, const SidePanels& panels, const theme::Palette& palette,
                                   const ui::Rect& area, bool floating, const SidebarColumn& content);

// The floating sidebar's shadow over what lies right of and below the card.
void paint_sidebar_shadow(const ui::Painter& painter, const std::optional<ui::Rect>& card,
                          const theme::Palette& palette);

struct AskCardInputs {
  const theme::Palette* palette = nullptr;
  ui::Rect area;        // the reading area
  float left = 0;       // the card's left edge: area's right − ASK_SLOT × panel_fraction
  float toolbar_height = 52;
  double now = 0;       // the frame's clock
  AskContext context;
};

// The Ask card: draws `ask` (else `ask_closing`) in a rounded card, saves
// it, moves it to `ask_closing` when it asks to close, and toasts a save
// failure once until it changes or a save succeeds.
void ask_card(ui::Ui& ui, SidePanels& panels, const AskCardInputs& in, std::vector<ui::Rect>& toolbar_rects,
              std::vector<Toast>& toasts, std::vector<actions::Action>& actions);

}  // namespace tolvane::app

namespace tolvane::ask_panel {

// A side card: the panel's soft shadow and a rounded fill.
void paint_card(const ui::Painter& painter, const ui::Rect& card, const theme::Palette& palette);

}  // namespace tolvane::ask_panel
