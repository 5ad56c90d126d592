// Until the key cells exist: every storage test passes its own keys.
#include "security/keys.h"

namespace orvanel {
Result<Key32> device_key() { return fail("no credential store in this test"); }
Result<Key32> db_key() { return fail("no credential store in this test"); }
}  // namespace orvanel
