/*
 * Gathers the byte changes of one write per account with add and give_back, entries for the same
 * account summing, then settle applies them in the caller's transaction. Bytes of accounts deleted
 * meanwhile are charged to the owner after the loop.
 */
#include "storage_count.h"

namespace orvanel::backend {

// An absent account charges the owner; a negative `bytes` lowers the account's count.
void Ledger::add(const std::optional<std::string>& account, int64_t bytes) { bytes_[account.value_or(owner_)] += bytes; }

void Ledger::give_back(const Rows& rows) {
  for (const Row& r : rows) add(r.optional_text(0), -r.integer(1));
}

void Ledger::settle(Sql& sql, int64_t limit) {
  constexpr std::string_view statement =
      "UPDATE users SET stored_bytes = stored_bytes + $2 WHERE id = $1 RETURNING stored_bytes";
  int64_t orphaned = 0;  // of accounts deleted meanwhile
  for (const auto& [account, bytes] : bytes_) {
    if (bytes == 0) continue;
    auto rows = sql.query(statement, {account, bytes});
    if (rows.empty()) {
      if (account == owner_) throw DbError::gone("the account was deleted meanwhile");
      orphaned += bytes;
    } else if (bytes > 0 && rows[0].integer(0) > limit) {
      throw StorageLimitReached();  // rolls the write back
    }
  }
  // The orphaned bytes get no limit check; the write fails only if the owner vanished too.
  if (orphaned != 0 && sql.query(statement, {owner_, orphaned}).empty())
    throw DbError::gone("the account was deleted meanwhile");
}

}  // namespace orvanel::backend
