#pragma once
// The credential store of the Linux desktop: the Secret Service (gnome-keyring and others) through libsecret.
// Entries live in the default collection under our own schema, found by their target name.
#include <memory>
#include <string_view>

#include "keychain/keychain.h"

namespace orvanel::keychain {

inline constexpr std::string_view kSecretSchemaName = "com.orvanel.app.Credential";

// The cause after "Couldn't access platform secure storage: " when an item or the default collection stays
// locked after the unlock attempt. Every other cause is the D-Bus or Secret Service error's own message, e.g.
// "Cannot autolaunch D-Bus without X11 $DISPLAY" (no session bus), "Could not connect: No such file or
// directory" (a bus address that leads nowhere), "The name org.freedesktop.secrets was not provided by any
// .service files" (no Secret Service on the bus).
inline constexpr std::string_view kKeyringLocked = "The keyring is locked";

std::shared_ptr<Store> make_secret_service_store();

}  // namespace orvanel::keychain
