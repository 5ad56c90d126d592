#pragma once
// Accounts: who they are (e-mail address, name, public key, password hash) and the provider identities linked
// to them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "activity_log.h"
#include "outcome.h"
#include "store_part.h"

namespace orvanel::backend {

struct User {
  std::string id, email, first_name, last_name;
  std::optional<std::string> public_key;
  std::optional<std::string> password_hash;
};

struct ProviderIdentity {
  std::string provider, issuer, subject, email, first_name, last_name;
};

// Lower-cases ASCII letters: e-mail addresses compare without regard to case.
std::string email_key(std::string_view email);

// "First Last", or whichever of the two there is.
std::string full_name(const std::string& first, const std::string& last);

// The columns of a user's row as `user_from` reads them, for a table named `u`.
inline constexpr const char* kUserColumns = "u.id, u.email, u.first_name, u.last_name, u.public_key";
// Reads the columns of kUserColumns, starting at `at`.
User user_from(const Row& r, size_t at = 0);

class AccountStore : StorePart {
 public:
  AccountStore(Database& db, Clock clock) : StorePart(db, std::move(clock)) {}

  // Answers nothing when the e-mail address is taken.
  std::optional<User> create_user(const User& user, const Actor& actor);
  std::optional<User> user_by_email(std::string_view email);
  // A provider sign-in: the account linked to the provider's (issuer, subject); else the account of that
  // e-mail if it has neither a password nor a linked identity (made by a provider sign-in before identities
  // were linked), linked now; else a new account, where `may_create`. `conflict` when the e-mail belongs to
  // an account with a password or another identity, `invalid` when a new account would be needed and may not
  // be made.
  Outcomes<User> provider_user(const ProviderIdentity& identity, bool may_create, const std::string& ip);
  void delete_user(const std::string& user_id);
  std::vector<User> search_users(std::string_view text, const std::string& caller_id, int limit);
  // Makes `public_key` the account's key; recorded as `public_key_change`, and where it replaced a key, as
  // `peer_key_change` naming the account for every account that shares a section with it. False when it
  // already was.
  bool set_public_key(const Actor& actor, const std::string& public_key);
};

}  // namespace orvanel::backend
