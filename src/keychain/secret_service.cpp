#include "keychain/secret_service.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "keychain/secret_schema.h"

namespace orvanel::keychain {
namespace {

// The lookup calls of libsecret report a locked keyring as "not found" with no error, and its clear call
// reports a missing item and a locked one alike. Believing either would make a new key over the real one, so
// every lookup goes through search() below, which tells "no entry" from "no access".

struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct ObjectDeleter {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using ObjectPtr = std::unique_ptr<T, ObjectDeleter>;

struct ItemListDeleter {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListDeleter>;

struct HashDeleter {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, HashDeleter>;

struct ValueDeleter {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueDeleter>;

std::string message_of(GError* error) {
  if (g_dbus_error_is_remote_error(error)) g_dbus_error_strip_remote_error(error);
  return error->message;
}

// A store that cannot be reached, or that stays locked, is "no access"; everything else is a platform failure.
KeychainError classify(ErrorPtr error) {
  GError* e = error.get();
  if (e->domain == SECRET_ERROR && e->code == SECRET_ERROR_IS_LOCKED) return no_access(message_of(e));
  if (e->domain == G_DBUS_ERROR) {
    switch (e->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_NO_REPLY:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_TIMED_OUT:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FORK_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        return no_access(message_of(e));
      default:
        break;
    }
  }
  if (e->domain == G_IO_ERROR) {
    switch (e->code) {
      case G_IO_ERROR_CANCELLED:  // cut short by a CallBound
      case G_IO_ERROR_CLOSED:
      case G_IO_ERROR_CONNECTION_REFUSED:
      case G_IO_ERROR_NOT_CONNECTED:
      case G_IO_ERROR_BROKEN_PIPE:
      case G_IO_ERROR_TIMED_OUT:
        return no_access(message_of(e));
      default:
        break;
    }
  }
  return platform_failure(message_of(e));
}

// A call the service does not answer in this time is "no access". A prompt is not a call: waiting for the
// person at the keyring's unlock prompt is not cut short, unless the daemon behind it has gone.
constexpr std::chrono::milliseconds kCallTimeout{8000};
// How often a bounded call looks whether the daemon is still on the bus, and how long that look may take.
constexpr std::chrono::milliseconds kOwnerCheckEvery{1000};
constexpr int kOwnerCheckTimeoutMs = 1000;
constexpr const char* kServiceName = "org.freedesktop.secrets";

// False once nobody owns the service's name on the session bus (a daemon that ended or crashed), or when the
// bus cannot be asked.
bool service_owned() {
  GError* raw = nullptr;
  ObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  if (!bus) {
    g_clear_error(&raw);
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", kServiceName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
      kOwnerCheckTimeoutMs, nullptr, &raw);
  if (!reply) {
    g_clear_error(&raw);
    return false;
  }
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

// Bounds one libsecret call that shows no prompt: its cancellable is cancelled once `limit` has passed or once
// the daemon has gone from the bus.
class CallBound {
 public:
  explicit CallBound(std::chrono::milliseconds limit)
      : cancellable_(g_cancellable_new()), watch_([this, limit] { watch(limit); }) {}
  CallBound(const CallBound&) = delete;
  CallBound& operator=(const CallBound&) = delete;
  ~CallBound() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    watch_.join();
  }
  GCancellable* cancellable() const { return cancellable_.get(); }

 private:
  void watch(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(mutex_);
    for (;;) {
      const auto next = std::min(deadline, std::chrono::steady_clock::now() + kOwnerCheckEvery);
      if (changed_.wait_until(lock, next, [this] { return done_; })) return;
      lock.unlock();
      const bool gone = std::chrono::steady_clock::now() >= deadline || !service_owned();
      lock.lock();
      if (done_) return;
      if (gone) {
        g_cancellable_cancel(cancellable_.get());
        return;
      }
    }
  }

  ObjectPtr<GCancellable> cancellable_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::thread watch_;  // last: it starts once everything it uses is there
};

// How long a call cut short is given to return before it is left behind.
constexpr std::chrono::milliseconds kAbandonAfter{2000};
constexpr std::string_view kServiceGone = "The keyring service ended";

// Runs `work`, a call that may show the unlock prompt, on a thread of its own: it waits for the person as long
// as they take, and is cut short once the daemon has gone from the bus. libsecret's prompt does not complete
// then, even when cancelled: the thread is left behind, holding only what it owns, and the call is "no
// access".
template <typename T, typename Work>
KeychainResult<T> with_prompt(Work work) {
  struct Call {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<KeychainResult<T>> result;
    ObjectPtr<GCancellable> cancellable{g_cancellable_new()};
  };
  auto call = std::make_shared<Call>();
  std::thread([call, work = std::move(work)] {
    auto result = work(call->cancellable.get());
    std::lock_guard lock(call->mutex);
    call->result.emplace(std::move(result));
    call->done.notify_all();
  }).detach();
  const auto answered = [&] { return call->result.has_value(); };
  std::unique_lock lock(call->mutex);
  for (;;) {
    if (call->done.wait_for(lock, kOwnerCheckEvery, answered)) return std::move(*call->result);
    lock.unlock();
    const bool owned = service_owned();
    lock.lock();
    if (!owned) break;
  }
  g_cancellable_cancel(call->cancellable.get());
  if (call->done.wait_for(lock, kAbandonAfter, answered)) return std::move(*call->result);
  return std::unexpected(no_access(std::string(kServiceGone)));
}

// A copy that owns its strings, for a call that may outlive its caller.
Attributes owned_copy(GHashTable* attributes) {
  GHashTable* copy = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  GHashTableIter at;
  gpointer key = nullptr, value = nullptr;
  g_hash_table_iter_init(&at, attributes);
  while (g_hash_table_iter_next(&at, &key, &value)) {
    g_hash_table_insert(copy, g_strdup(static_cast<const char*>(key)), g_strdup(static_cast<const char*>(value)));
  }
  return Attributes(copy);
}

template <typename T>
ObjectPtr<T> held(T* object) {
  return ObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
}

// The service, with a session for moving secrets. Not reaching it at all is always "no access".
KeychainResult<ObjectPtr<SecretService>> connect() {
  GError* raw = nullptr;
  // The first call connects and opens the session under the same bound as every later call.
  CallBound bound(kCallTimeout);
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, bound.cancellable(), &raw);
  if (!service) {
    ErrorPtr error(raw);
    return std::unexpected(no_access(error ? message_of(error.get()) : std::string("no Secret Service")));
  }
  g_dbus_proxy_set_default_timeout(G_DBUS_PROXY(service), static_cast<gint>(kCallTimeout.count()));
  return ObjectPtr<SecretService>(service);
}

Attributes attributes_for(const Entry& entry) {
  GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(table, const_cast<char*>("target"), const_cast<char*>(entry.target().c_str()));
  return Attributes(table);
}

enum class CollectionState { absent, unlocked, unlocked_now, locked };

// The default collection's state; with `unlock`, after one unlock attempt on a locked one (which may show the
// desktop's prompt).
KeychainResult<CollectionState> default_collection_state(SecretService* service, bool unlock) {
  GError* raw = nullptr;
  ObjectPtr<SecretCollection> collection;
  {
    CallBound bound(kCallTimeout);
    collection.reset(secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                                      bound.cancellable(), &raw));
  }
  if (raw) return std::unexpected(classify(ErrorPtr(raw)));
  if (!collection) return CollectionState::absent;
  if (!secret_collection_get_locked(collection.get())) return CollectionState::unlocked;
  if (!unlock) return CollectionState::locked;
  auto unlocked = with_prompt<void>([service = held(service), collection = std::move(collection)](
                                        GCancellable* cancellable) -> KeychainResult<void> {
    GList objects{collection.get(), nullptr, nullptr};
    GError* failed = nullptr;
    secret_service_unlock_sync(service.get(), &objects, cancellable, nullptr, &failed);
    if (failed) return std::unexpected(classify(ErrorPtr(failed)));
    return {};
  });
  if (!unlocked) return std::unexpected(unlocked.error());
  // A fresh look, since the proxy's cached state may predate the unlock.
  auto after = default_collection_state(service, false);
  if (after && *after == CollectionState::unlocked) return CollectionState::unlocked_now;
  return after;
}

KeychainResult<ItemList> search_once(SecretService* service, GHashTable* attributes, bool load_secrets) {
  int flags = SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK;
  if (load_secrets) flags |= SECRET_SEARCH_LOAD_SECRETS;
  // SECRET_SEARCH_UNLOCK may show the prompt.
  auto items = with_prompt<ItemList>([service = held(service), attributes = owned_copy(attributes), flags](
                                         GCancellable* cancellable) -> KeychainResult<ItemList> {
    GError* failed = nullptr;
    ItemList found(secret_service_search_sync(service.get(), secret_schema(), attributes.get(),
                                              static_cast<SecretSearchFlags>(flags), cancellable, &failed));
    if (failed) return std::unexpected(classify(ErrorPtr(failed)));
    return found;
  });
  if (!items) return items;
  for (GList* node = items->get(); node; node = node->next) {
    if (secret_item_get_locked(SECRET_ITEM(node->data))) return std::unexpected(no_access(kKeyringLocked));
  }
  return items;
}

// The items that match `attributes`, all unlocked. An empty list means "no entry": some providers cannot search a locked
// collection and answer an empty list, so an empty answer counts only when the default collection is absent
// or unlocked after the unlock attempt.
KeychainResult<ItemList> search_matching(SecretService* service, GHashTable* attributes, bool load_secrets) {
  auto items = search_once(service, attributes, load_secrets);
  if (!items || items->get()) return items;
  auto state = default_collection_state(service, true);
  if (!state) return std::unexpected(state.error());
  switch (*state) {
    case CollectionState::locked:
      return std::unexpected(no_access(kKeyringLocked));
    case CollectionState::unlocked_now:
      return search_once(service, attributes, load_secrets);
    default:
      return items;
  }
}

KeychainResult<ItemList> search(SecretService* service, const Entry& entry, bool load_secrets) {
  Attributes attributes = attributes_for(entry);
  return search_matching(service, attributes.get(), load_secrets);
}

class SecretServiceStore : public Store {
 protected:
  KeychainResult<void> read_raw(const Entry& entry, const SecretSink& take) override {
    auto service = connect();
    if (!service) return std::unexpected(service.error());
    auto items = search(service->get(), entry, true);
    if (!items) return std::unexpected(items.error());
    if (!items->get()) return std::unexpected(no_entry());
    // Should another collection hold an entry of the same name too, the newest one is the entry.
    SecretItem* newest = nullptr;
    for (GList* node = items->get(); node; node = node->next) {
      SecretItem* item = SECRET_ITEM(node->data);
      if (!newest || secret_item_get_modified(item) > secret_item_get_modified(newest)) newest = item;
    }
    ValuePtr value(secret_item_get_secret(newest));
    if (!value) return std::unexpected(no_access(kKeyringLocked));
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    take(std::string_view(bytes, length));
    return {};
  }

  KeychainResult<void> write_raw(const Entry& entry, std::string_view secret) override {
    auto service = connect();
    if (!service) return std::unexpected(service.error());
    auto state = default_collection_state(service->get(), true);
    if (!state) return std::unexpected(state.error());
    if (*state == CollectionState::locked) return std::unexpected(no_access(kKeyringLocked));
    ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    Attributes attributes = attributes_for(entry);
    GError* raw = nullptr;
    CallBound bound(kCallTimeout);
    // Replaces the secret of an item with the same target, as one entry per target name demands.
    secret_service_store_sync(service->get(), secret_schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                              entry.comment().c_str(), value.get(), bound.cancellable(), &raw);
    if (raw) return std::unexpected(classify(ErrorPtr(raw)));
    return {};
  }

  KeychainResult<void> remove_raw(const Entry& entry) override {
    auto service = connect();
    if (!service) return std::unexpected(service.error());
    auto items = search(service->get(), entry, false);
    if (!items) return std::unexpected(items.error());
    if (!items->get()) return std::unexpected(no_entry());
    return delete_items(items->get());
  }

  KeychainResult<void> remove_all_raw() override {
    auto service = connect();
    if (!service) return std::unexpected(service.error());
    // The schema alone, no attribute: every item this program stored, in every collection.
    Attributes none(g_hash_table_new(g_str_hash, g_str_equal));
    auto items = search_matching(service->get(), none.get(), false);
    if (!items) return std::unexpected(items.error());
    return delete_items(items->get());
  }

 private:
  static KeychainResult<void> delete_items(GList* items) {
    for (GList* node = items; node; node = node->next) {
      GError* raw = nullptr;
      CallBound bound(kCallTimeout);
      secret_item_delete_sync(SECRET_ITEM(node->data), bound.cancellable(), &raw);
      if (raw) return std::unexpected(classify(ErrorPtr(raw)));
    }
    return {};
  }
};

}  // namespace

std::shared_ptr<Store> make_secret_service_store() { return std::make_shared<SecretServiceStore>(); }

}  // namespace orvanel::keychain
