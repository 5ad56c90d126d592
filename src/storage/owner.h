#pragma once
// Which account this computer's data belongs to: the account's stable id in the encrypted database's meta
// values, and its e-mail address beside it for display only.
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "paths/app_paths.h"
#include "storage/database.h"

namespace orvanel {

// The bounds of what the pages may hand in; longer texts are refused before the store is touched.
inline constexpr size_t kMaxAccountIdBytes = 128;
inline constexpr size_t kMaxOwnerEmailBytes = 320;

struct DataOwner {
  bool ours = false;        // the data belongs to the asking account (now or from before)
  std::string owner_email;  // whose it is, as last recorded
};

// Claims the data for `account_id` when no account has claimed it yet; otherwise tells whether it is that
// account's. A claim by the owner records its current e-mail address. Either way the claim's outcome is kept
// (see `last_claim_refused`). Creates the database when missing.
Result<DataOwner> claim_local_data(const AppPaths& paths, std::string_view account_id, std::string_view email,
                                   const StoreEnv& env = {});

// Whether the last claim here was another account's: set by a refused claim, cleared by the owner's (and gone
// with the data), so that a start without a sign-in keeps the data closed to whoever was refused last.
Result<bool> last_claim_refused(const AppPaths& paths, const StoreEnv& env = {});

// The e-mail address of the account that claimed the data; none when unclaimed or when there is no database.
Result<std::optional<std::string>> local_data_owner(const AppPaths& paths, const StoreEnv& env = {});

}  // namespace orvanel
