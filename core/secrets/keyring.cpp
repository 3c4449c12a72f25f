// The keyring store: items of the Secret Service found by "service" and
// "account", through libsecret. Every call has a deadline enforced by
// cancelling it, and nothing ever asks to unlock, because a prompt on a
// bus without a keyring could wait for ever. One session bus serves the
// process (GLib's shared connection).

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "core/secrets/store.h"
#include "core/spawn.h"
#include "core/unicode.h"

namespace tolvane::secrets {
namespace {

constexpr auto CALL_LIMIT = std::chrono::seconds(5);

// Items stored by secret-tool carry another schema name, so the name is not
// matched; ours are created without one (see `store_attributes`).
const SecretSchema* schema() {
  static const SecretSchema value = [] {
    SecretSchema s{};
    s.name = "org.freedesktop.Secret.Generic";
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &value;
}

template <class T>
struct Unref {
  void operator()(T* p) const {
    if (p != nullptr) g_object_unref(p);
  }
};
template <class T>
using Ref = std::unique_ptr<T, Unref<T>>;

struct ErrorBox {
  GError* error = nullptr;
  ~ErrorBox() {
    if (error != nullptr) g_error_free(error);
  }
  GError** out() { return &error; }
};

struct Attributes {
  GHashTable* table;
  Attributes(const std::string& service, const std::string& account)
      : table(g_hash_table_new(g_str_hash, g_str_equal)) {
    g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  }
  ~Attributes() { g_hash_table_unref(table); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
};

// Cancels the call's cancellable when the limit passes first. Without its
// watching thread no call is made: it could wait forever.
class Deadline {
 public:
  Deadline() : cancellable_(g_cancellable_new()) {
    GCancellable* c = cancellable_;
    auto watch = spawn("keyring-limit", [c](std::stop_token stop) {
      std::mutex m;
      std::condition_variable_any cv;
      std::unique_lock lock(m);
      cv.wait_for(lock, stop, CALL_LIMIT, [] { return false; });
      if (!stop.stop_requested()) g_cancellable_cancel(c);
    });
    if (watch) watch_ = std::move(*watch);
    else started_ = fail(std::move(watch).error());
  }
  ~Deadline() {
    watch_.request_stop();
    if (watch_.joinable()) watch_.join();
    g_object_unref(cancellable_);
  }
  const Result<void>& started() const { return started_; }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  GCancellable* cancellable() const { return cancellable_; }
  bool passed() const { return g_cancellable_is_cancelled(cancellable_); }

 private:
  GCancellable* cancellable_;
  std::jthread watch_;
  Result<void> started_;
};

Error keyring_error(const ErrorBox& box, const Deadline& deadline, std::string_view doing) {
  if (deadline.passed()) return Error("the keyring did not answer within 5 s");
  std::string message = box.error != nullptr ? box.error->message : "unknown failure";
  if (!doing.empty()) message = fmt::format("{}: {}", doing, message);
  return Error(std::move(message));
}

// Whether a session bus is there to ask; never autolaunched, since that
// would start a bus of our own instead of finding the user's keyring.
std::optional<std::string> bus_address() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return std::string(address);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return std::nullopt;
  std::string path = std::string(runtime) + "/bus";
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
  return "unix:path=" + path;
}

Result<Ref<SecretService>> service(const Deadline& deadline) {
  if (!bus_address()) return fail("no D-Bus session bus");
  TRY(deadline.started());
  ErrorBox box;
  // GLib's shared session connection ends the process when the bus goes
  // away, unless told otherwise; libsecret's service rides on it.
  Ref<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.cancellable(), box.out()));
  if (!bus) return fail(keyring_error(box, deadline, "connecting to the session bus"));
  g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
  SecretService* made = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, deadline.cancellable(), box.out());
  if (made == nullptr) return fail(keyring_error(box, deadline, "opening the keyring"));
  return Ref<SecretService>(made);
}

struct ItemList {
  GList* items = nullptr;
  ~ItemList() { g_list_free_full(items, g_object_unref); }
};

Result<void> search(SecretService* svc, const std::string& account, SecretSearchFlags flags, const Deadline& deadline,
                    ItemList& out) {
  const std::string name = service_name();
  Attributes attributes(name, account);
  ErrorBox box;
  out.items = secret_service_search_sync(svc, schema(), attributes.table, flags, deadline.cancellable(), box.out());
  if (box.error != nullptr) return fail(keyring_error(box, deadline, ""));
  return {};
}

}  // namespace

Result<std::optional<std::string>> KeyringStore::get(std::string_view name) {
  auto found = lookup(name);
  if (!found) return std::optional<std::string>();
  return found;
}

Result<std::optional<std::string>> KeyringStore::lookup(std::string_view name) {
  const std::optional<std::string> absent;
  Deadline deadline;
  auto svc = TRY(service(deadline));
  ItemList found;
  // No unlocking: a locked item comes back without its secret.
  TRY(search(svc.get(), std::string(name), SECRET_SEARCH_LOAD_SECRETS, deadline, found));
  for (GList* at = found.items; at != nullptr; at = at->next) {
    SecretItem* item = SECRET_ITEM(at->data);
    SecretValue* value = secret_item_get_secret(item);
    if (value == nullptr) {
      if (secret_item_get_locked(item)) return fail("the keyring is locked");
      continue;
    }
    gsize size = 0;
    const gchar* bytes = secret_value_get(value, &size);
    std::string text(bytes, size);
    secret_value_unref(value);
    // Data that is not text is no secret of ours.
    if (!unicode::is_valid_utf8(text)) return absent;
    return std::optional<std::string>(std::move(text));
  }
  return absent;
}

Result<void> KeyringStore::set(std::string_view name, std::string_view value) {
  Deadline deadline;
  auto svc = TRY(service(deadline));
  const std::string account(name);

  // Storing into a locked keyring would ask to unlock it.
  ErrorBox box;
  Ref<SecretCollection> collection(secret_collection_for_alias_sync(
      svc.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, deadline.cancellable(), box.out()));
  if (box.error != nullptr) return fail(keyring_error(box, deadline, "finding the default keyring"));
  if (!collection) return fail("the keyring has no default collection");
  if (secret_collection_get_locked(collection.get())) return fail("the keyring is locked");

  const std::string service = service_name();
  Attributes attributes(service, account);
  const std::string label = service.empty() ? account : fmt::format("{} {}", service, account);
  SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
  // Without a schema no schema-name attribute is added, so the item has the
  // same attributes as one made by secret-tool and replaces it.
  gboolean stored = secret_service_store_sync(svc.get(), nullptr, attributes.table, SECRET_COLLECTION_DEFAULT,
                                              label.c_str(), secret, deadline.cancellable(), box.out());
  secret_value_unref(secret);
  if (!stored) return fail(keyring_error(box, deadline, ""));
  return {};
}

Result<void> KeyringStore::remove(std::string_view name) {
  Deadline deadline;
  auto svc = TRY(service(deadline));
  ItemList found;
  TRY(search(svc.get(), std::string(name), SECRET_SEARCH_ALL, deadline, found));
  for (GList* at = found.items; at != nullptr; at = at->next) {
    SecretItem* item = SECRET_ITEM(at->data);
    if (secret_item_get_locked(item)) return fail("the keyring is locked");
    ErrorBox box;
    if (!secret_item_delete_sync(item, deadline.cancellable(), box.out()))
      return fail(keyring_error(box, deadline, ""));
  }
  return {};
}

}  // namespace tolvane::secrets
