#pragma once
// The device key and the database key: kept only in the credential store, fetched or created once per
// process, then held in set-once cells.
#include "common/result.h"
#include "security/secret.h"

namespace orvanel {

// The cached keys (entry names "device_key" and "db_key", service "Orvanel"). A failed fetch leaves the cell
// empty and returns the error text unchanged; the next call tries again.
Result<Key32> device_key();
Result<Key32> db_key();

}  // namespace orvanel
