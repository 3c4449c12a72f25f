#pragma once
// The desktop's own preferences, read from the XDG desktop portal's
// settings over the session bus: whether it prefers dark
// (org.freedesktop.appearance color-scheme, 1 = prefer dark) and whether it
// asks for less motion (org.gnome.desktop.interface enable-animations
// false). A thread of its own ("portal") follows SettingChanged; without a
// session bus or a portal every answer is none.

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tolvane::desktop {

struct Preferences {
  std::optional<bool> dark;
  std::optional<bool> reduce_motion;
  bool operator==(const Preferences&) const = default;
};

class Portal {
 public:
  // Connects to the bus at `address` (the session bus when empty), reads
  // both settings and starts following their changes; `changed` runs on
  // the portal's thread after each change that moved an answer. None when
  // there is no bus to reach.
  static std::unique_ptr<Portal> connect(std::function<void()> changed, const std::string& address = {});
  ~Portal();
  Portal(const Portal&) = delete;
  Portal& operator=(const Portal&) = delete;

  // The answers now; any thread.
  Preferences preferences() const;

  struct State;

 private:
  Portal() = default;
  std::shared_ptr<State> state_;
};

}  // namespace tolvane::desktop
