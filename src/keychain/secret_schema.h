#pragma once
// Our Secret Service schema: items found by their target name alone, as one entry per target name demands.
// For the backend and for the keyring tests that look at the daemon directly.
#include <libsecret/secret.h>

#include "keychain/secret_service.h"

namespace orvanel::keychain {

inline const SecretSchema* secret_schema() {
  static const SecretSchema value = [] {
    SecretSchema s{};
    s.name = kSecretSchemaName.data();
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0].name = "target";
    s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return s;
  }();
  return &value;
}

}  // namespace orvanel::keychain
