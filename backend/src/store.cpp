/*
 * Store's write probe: stamps the one health_checks row in a write transaction.
 */
#include "store.h"

namespace orvanel::backend {

void Store::check_writable() {
  int64_t t = now();
  db_.transact(Access::write, [&](Sql& sql) { sql.query("UPDATE health_checks SET checked_at = $1 WHERE id = 1", {t}); });
}

}  // namespace orvanel::backend
