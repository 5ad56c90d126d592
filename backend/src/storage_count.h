#pragma once
// Each account's stored bytes: the versions it wrote (an upload is its section owner's writing), its change
// records and its pending suggestions. What is written is charged to the account that wrote it and given back
// when it goes, so that no one fills another's bound; what a deleted account wrote in another's section, which
// stays as that owner's history, falls to the owner.
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "db.h"

namespace orvanel::backend {

// A write that would take an account past its storage bound; nothing of the write is kept.
struct StorageLimitReached : std::runtime_error {
  StorageLimitReached() : std::runtime_error("the account's storage bound is reached") {}
};

// A change record costs its texts and this much for its ids, numbers and index entries.
constexpr int64_t kChangeRecordBytes = 400;

// What a row counts, in columns of `section_versions` or `suggestions`, and of `section_changes`.
inline constexpr std::string_view kContentBytes = "LENGTH(encrypted_data) + LENGTH(nonce)";
inline const std::string kChangeBytes =
    "LENGTH(field_path) + LENGTH(editor_email) + LENGTH(editor_name) + " + std::to_string(kChangeRecordBytes);

// The changes one write makes to accounts' stored counts, applied together at its end.
class Ledger {
 public:
  // `owner`: the owner of the section written, who takes what a deleted account wrote there.
  explicit Ledger(std::string owner) : owner_(std::move(owner)) {}
  // `account` empty: the owner.
  void add(const std::optional<std::string>& account, int64_t bytes);
  // Gives back each row's (account or NULL, bytes), as a deletion returns them.
  void give_back(const Rows& rows);
  // Applies each account's change once, in the order of their ids, so that two writes never wait for each
  // other's accounts crosswise. Throws StorageLimitReached when an account that gains ends past `limit` (one
  // whose write frees as much as it adds is never refused), DbError::gone when the owner is gone.
  void settle(Sql& sql, int64_t limit);

 private:
  std::string owner_;
  std::map<std::string, int64_t> bytes_;
};

}  // namespace orvanel::backend
