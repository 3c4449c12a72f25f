#include "core/desktop/portal.h"

#include <gio/gio.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "core/thread_name.h"

namespace tolvane::desktop {

namespace {

constexpr const char* PORTAL_NAME = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* SETTINGS = "org.freedesktop.portal.Settings";
constexpr std::string_view APPEARANCE = "org.freedesktop.appearance";
constexpr std::string_view COLOR_SCHEME = "color-scheme";
constexpr std::string_view INTERFACE = "org.gnome.desktop.interface";
constexpr std::string_view ANIMATIONS = "enable-animations";
// A portal that does not answer a read within this is taken as absent.
constexpr int READ_TIMEOUT_MS = 2000;

// The session bus's address without GLib's fallbacks (which may start a
// bus of their own): the variable, else the user's runtime folder's "bus".
std::string session_address() {
  if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return a;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
    std::error_code ec;
    const std::filesystem::path bus = std::filesystem::path(run) / "bus";
    if (std::filesystem::exists(bus, ec)) return "unix:path=" + bus.string();
  }
  return {};
}

// Takes `v` and returns what it wraps: Read answers with one or two
// layers of variants, depending on the portal's version.
GVariant* unwrap(GVariant* v) {
  while (v != nullptr && g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(v);
    g_variant_unref(v);
    v = inner;
  }
  return v;
}

// color-scheme: 1 prefers dark; 0 (no preference) and 2 (light) are light.
std::optional<bool> dark_of(GVariant* v) {
  if (v == nullptr || !g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) return std::nullopt;
  return g_variant_get_uint32(v) == 1;
}

std::optional<bool> reduce_of(GVariant* v) {
  if (v == nullptr || !g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN)) return std::nullopt;
  return !g_variant_get_boolean(v);
}

}  // namespace

struct Portal::State {
  std::function<void()> changed;
  std::string address;
  mutable std::mutex mutex;
  Preferences prefs;  // under `mutex`
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::jthread thread;

  // Takes `value` (a setting's value, any layers of variants).
  void take(std::string_view ns, std::string_view key, GVariant* value) {
    value = unwrap(value);
    bool moved = false;
    {
      std::lock_guard lock(mutex);
      if (ns == APPEARANCE && key == COLOR_SCHEME) {
        const auto dark = dark_of(value);
        moved = dark != prefs.dark;
        prefs.dark = dark;
      } else if (ns == INTERFACE && key == ANIMATIONS) {
        const auto reduce = reduce_of(value);
        moved = reduce != prefs.reduce_motion;
        prefs.reduce_motion = reduce;
      }
    }
    if (value != nullptr) g_variant_unref(value);
    if (moved && changed) changed();
  }

  void read(GDBusConnection* bus, std::string_view ns, std::string_view key) {
    GError* error = nullptr;
    const std::string n(ns), k(key);
    GVariant* reply = g_dbus_connection_call_sync(bus, PORTAL_NAME, PORTAL_PATH, SETTINGS, "Read",
                                                  g_variant_new("(ss)", n.c_str(), k.c_str()), G_VARIANT_TYPE("(v)"),
                                                  G_DBUS_CALL_FLAGS_NONE, READ_TIMEOUT_MS, nullptr, &error);
    if (reply == nullptr) {
      // No portal, or one without this setting: the answer stays none.
      if (error != nullptr) g_error_free(error);
      return;
    }
    take(ns, key, g_variant_get_child_value(reply, 0));
    g_variant_unref(reply);
  }

  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                        gpointer self) {
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(ssv)"))) return;
    const gchar* ns = nullptr;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    g_variant_get(params, "(&s&s@v)", &ns, &key, &value);
    static_cast<State*>(self)->take(ns, key, value);
  }

  static gboolean quit(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }

  // The thread "portal": connects, reads, then follows the signal until
  // the loop is told to quit.
  void run(GMainLoop* loop) {
    name_thread("portal");
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (bus == nullptr) {
      if (error != nullptr) g_error_free(error);
      g_main_context_pop_thread_default(context);
      return;
    }
    // Subscribed first, so a change made while the reads run is not lost.
    const guint sub = g_dbus_connection_signal_subscribe(bus, nullptr, SETTINGS, "SettingChanged", PORTAL_PATH,
                                                         nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
    read(bus, APPEARANCE, COLOR_SCHEME);
    read(bus, INTERFACE, ANIMATIONS);
    g_main_loop_run(loop);
    g_dbus_connection_signal_unsubscribe(bus, sub);
    g_object_unref(bus);
    g_main_context_pop_thread_default(context);
  }
};

std::unique_ptr<Portal> Portal::connect(std::function<void()> changed, const std::string& address) {
  std::string where = address.empty() ? session_address() : address;
  if (where.empty()) return nullptr;
  std::unique_ptr<Portal> portal(new Portal());
  auto state = std::make_shared<State>();
  state->changed = std::move(changed);
  state->address = std::move(where);
  state->context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(state->context, FALSE);
  // A thread the system refuses leaves the answers none.
  try {
    state->thread = std::jthread([s = state.get(), loop] { s->run(loop); });
  } catch (const std::system_error&) {
    g_main_loop_unref(loop);
    g_main_context_unref(state->context);
    state->context = nullptr;
    return nullptr;
  }
  state->loop = loop;
  portal->state_ = std::move(state);
  return portal;
}

Portal::~Portal() {
  if (!state_ || !state_->context) return;
  // Quit through the context: a quit asked before the loop runs still
  // ends it once it does.
  GMainLoop* loop = state_->loop;
  GSource* source = g_idle_source_new();
  g_source_set_callback(source, State::quit, loop, nullptr);
  g_source_attach(source, state_->context);
  g_source_unref(source);
  if (state_->thread.joinable()) state_->thread.join();
  g_main_loop_unref(loop);
  g_main_context_unref(state_->context);
}

Preferences Portal::preferences() const {
  std::lock_guard lock(state_->mutex);
  return state_->prefs;
}

}  // namespace tolvane::desktop
