/*
 * Records and reads which account owns this computer's data, as meta values in the database.
 * claim_local_data checks sizes, makes sure the database exists and runs claim_in under BEGIN
 * IMMEDIATE. claim_in reads the owner's id and e-mail and records whether this claim was refused.
 * For an admitted claim it sets the id if none was recorded and refreshes the e-mail.
 * last_claim_refused and local_data_owner only read, and open the database only when its file
 * already exists.
 */
#include "storage/owner.h"

#include "common/atomic_file.h"

namespace orvanel {
namespace {

constexpr std::string_view kOwnerId = "owner_account_id";
constexpr std::string_view kOwnerEmail = "owner_email";
constexpr std::string_view kLastClaimRefused = "last_claim_refused";
// Any stored value other than "1", or none at all, reads as not refused.
constexpr std::string_view kRefused = "1";
constexpr std::string_view kAdmitted = "0";

Result<void> check_bounds(std::string_view account_id, std::string_view email) {
  if (account_id.empty()) return fail("An account id is needed to open this computer's data");
  // Sizes are counted in bytes: a 128-byte id passes and a 129-byte one is refused.
  if (account_id.size() > kMaxAccountIdBytes) return fail("The account id is too long");
  if (email.size() > kMaxOwnerEmailBytes) return fail("The e-mail address is too long");
  return {};
}

// Records the claim's outcome, written only when it changed.
Result<void> keep_outcome(Database& db, bool refused) {
  auto kept = get_meta(db, kLastClaimRefused);
  if (!kept) return std::unexpected(kept.error());
  // With nothing stored and refused false, the two sides match and nothing is written, so an
  // owner's first claim leaves the flag unset.
  if ((*kept == std::optional<std::string>(std::string(kRefused))) == refused) return {};
  return set_meta(db, kLastClaimRefused, refused ? kRefused : kAdmitted);
}

// The claim's reading and writing, inside the caller's write transaction.
Result<DataOwner> claim_in(Database& db, std::string_view account_id, std::string_view email) {
  auto owner = get_meta(db, kOwnerId);
  if (!owner) return std::unexpected(owner.error());
  auto owner_email = get_meta(db, kOwnerEmail);
  if (!owner_email) return std::unexpected(owner_email.error());
  // Refused only when an owner is recorded and differs. With no owner recorded, this claim is the
  // first and takes the data.
  const bool refused = *owner && **owner != account_id;
  // The flag is written before a refusal returns, so the caller's COMMIT keeps a refused outcome
  // too.
  if (auto kept = keep_outcome(db, refused); !kept) return std::unexpected(kept.error());
  // The answer carries the recorded owner's e-mail, or an empty text when none was stored.
  if (refused) return DataOwner{false, owner_email->value_or("")};
  // The id is written only once, and later claims by the owner leave it as it is.
  if (!*owner) {
    if (auto set = set_meta(db, kOwnerId, account_id); !set) return std::unexpected(set.error());
  }
  // Rewritten only when the stored address differs, so a repeated sign-in with the same address
  // writes nothing.
  if (*owner_email != std::optional<std::string>(std::string(email))) {
    if (auto set = set_meta(db, kOwnerEmail, email); !set) return std::unexpected(set.error());
  }
  return DataOwner{true, std::string(email)};
}

}  // namespace

Result<DataOwner> claim_local_data(const AppPaths& paths, std::string_view account_id, std::string_view email,
                                   const StoreEnv& env) {
  if (auto checked = check_bounds(account_id, email); !checked) return std::unexpected(checked.error());
  if (auto made = ensure_dir(paths.db_dir); !made) return std::unexpected(made.error());
  // The folder must exist before init_db and open_db can place the database file in it.
  if (auto ready = init_db(paths, env); !ready) return std::unexpected(ready.error());
  auto db = open_db(paths.db_path, env);
  if (!db) return std::unexpected(db.error());
  // Under the write lock, so that two first sign-ins at once cannot both claim.
  if (auto begun = db->exec("BEGIN IMMEDIATE"); !begun) return std::unexpected(begun.error());
  auto claimed = claim_in(*db, account_id, email);
  if (!claimed) {
    // Rolled back so that none of the claim's meta writes are kept in part.
    db->rollback_quietly();
    return claimed;
  }
  if (auto committed = db->exec("COMMIT"); !committed) {
    db->rollback_quietly();
    return std::unexpected(committed.error());
  }
  return claimed;
}

namespace {

// The database when there is one; none when there is none, which no question about the data makes.
Result<std::optional<Database>> open_existing(const AppPaths& paths, const StoreEnv& env) {
  // Checked first, so that when the file is absent neither init_db nor open_db runs.
  auto present = path_exists(paths.db_path);
  if (!present) return std::unexpected(present.error());
  if (!*present) return std::optional<Database>();
  if (auto ready = init_db(paths, env); !ready) return std::unexpected(ready.error());
  auto db = open_db(paths.db_path, env);
  if (!db) return std::unexpected(db.error());
  return std::optional<Database>(std::move(*db));
}

}  // namespace

Result<bool> last_claim_refused(const AppPaths& paths, const StoreEnv& env) {
  auto db = open_existing(paths, env);
  if (!db) return std::unexpected(db.error());
  // No database means no claim was ever refused here.
  if (!*db) return false;
  auto kept = get_meta(**db, kLastClaimRefused);
  if (!kept) return std::unexpected(kept.error());
  return *kept == std::optional<std::string>(std::string(kRefused));
}

Result<std::optional<std::string>> local_data_owner(const AppPaths& paths, const StoreEnv& env) {
  auto db = open_existing(paths, env);
  if (!db) return std::unexpected(db.error());
  if (!*db) return std::optional<std::string>();
  auto owner = get_meta(**db, kOwnerId);
  if (!owner) return std::unexpected(owner.error());
  // No recorded owner id answers none, even when an e-mail value is stored.
  if (!*owner) return std::optional<std::string>();
  auto email = get_meta(**db, kOwnerEmail);
  if (!email) return std::unexpected(email.error());
  // An owner recorded without an e-mail answers an empty text rather than none.
  return std::optional<std::string>(email->value_or(""));
}

}  // namespace orvanel
