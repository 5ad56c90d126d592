#pragma once
// Direct libsecret access for the keyring tests: what the store holds as the daemon sees it, values our
// interface would never write, and locking the default collection. Only for a private test session.
#include <cstdlib>
#include <string>
#include <string_view>

#include "keychain/secret_schema.h"

namespace orvanel::secret_service_probe {

// True only on the session bus that suite 20-keyring started for the tests, which names it in
// ORVANEL_TEST_BUS. Everywhere else (a developer's desktop session above all) the keyring tests skip
// themselves: they delete and lock entries, the real key entries among them.
inline bool on_test_bus() {
  const char* test_bus = std::getenv("ORVANEL_TEST_BUS");
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return test_bus && bus && *test_bus && std::string_view(test_bus) == bus;
}

#define ORVANEL_REQUIRE_TEST_BUS()                                                          \
  if (!::orvanel::secret_service_probe::on_test_bus()) {                                    \
    GTEST_SKIP() << "runs only on the session bus of scripts/suites/20-keyring";            \
  }

inline SecretService* service() {
  SecretService* s = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, nullptr);
  if (s) g_object_unref(s);  // the service object is a process-wide singleton that stays alive
  return s;
}

// Items with this target in any collection, locked ones included, without unlocking anything.
inline int count_items(const std::string& target) {
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("target"), const_cast<char*>(target.c_str()));
  GList* items =
      secret_service_search_sync(service(), keychain::secret_schema(), attributes, SECRET_SEARCH_ALL, nullptr, nullptr);
  g_hash_table_unref(attributes);
  const int count = static_cast<int>(g_list_length(items));
  g_list_free_full(items, g_object_unref);
  return count;
}

// Stores raw bytes as a binary secret under our schema.
inline bool plant(const std::string& target, std::string_view bytes) {
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("target"), const_cast<char*>(target.c_str()));
  SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "application/octet-stream");
  const bool ok = secret_service_store_sync(service(), keychain::secret_schema(), attributes,
                                            SECRET_COLLECTION_DEFAULT, "test", value, nullptr, nullptr);
  secret_value_unref(value);
  g_hash_table_unref(attributes);
  return ok;
}

inline bool lock_default_collection() {
  SecretCollection* collection =
      secret_collection_for_alias_sync(service(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
  if (!collection) return false;
  GList objects{collection, nullptr, nullptr};
  const int locked = secret_service_lock_sync(service(), &objects, nullptr, nullptr, nullptr);
  g_object_unref(collection);
  return locked == 1;
}

}  // namespace orvanel::secret_service_probe
