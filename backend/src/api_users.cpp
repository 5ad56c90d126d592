// The users' endpoints: finding others and their public keys, the account's own key, and its deletion.
#include "clock.h"
#include "request_reading.h"
#include "service_internal.h"

namespace orvanel::backend {
namespace {

// How long after a provider sign-in an account without a password may replace its public key.
constexpr int64_t kFreshSignInSeconds = 300;
const char* kConfirmation = "DELETE MY ACCOUNT";

}  // namespace

void Service::autocomplete(Call& call) {
  const Principal& me = require_user(call);
  limit(call, settings_.search_per_user, "search-user:" + me.user.id);
  std::string q = query_value(call.req, "q");
  Json users = Json::array();
  if (char_count(q) >= 2 && q.size() <= kMaxEmail) {
    for (const User& u : store_.accounts.search_users(q, me.user.id, 10))
      users.push_back({{"id", u.id}, {"name", user_json_name(u)}, {"email", u.email}, {"publicKey", *u.public_key}});
  }
  send_json(call, 200, {{"users", users}});
}

void Service::public_key(Call& call) {
  limit(call, settings_.public_key_per_address, "public-key-address:" + call.ip);
  const std::string& email = call.params.at(0);
  auto user = email.size() <= kMaxEmail ? store_.accounts.user_by_email(email) : std::nullopt;
  if (!user || !user->public_key) throw HttpError{404, "not_found", "User not found"};
  send_json(call, 200, {{"publicKey", *user->public_key}});
}

void Service::delete_account(Call& call) {
  const Principal& me = require_user(call);
  Json body = body_object(call.req, true);
  if (!body.contains("confirmationText") || body["confirmationText"] != kConfirmation)
    throw HttpError{400, "invalid_confirmation", "You must type \"DELETE MY ACCOUNT\" exactly"};
  store_.accounts.delete_user(me.user.id);
  send_json(call, 200, {{"success", true}});
}

// The first key is published on the session alone. Replacing one needs more than a token someone may have
// taken: the account's password in the same request, or for an account without one, a sign-in made moments ago.
void Service::publish_key(Call& call) {
  const Principal& me = require_user(call);
  Json body = body_object(call.req);
  std::string public_key = need_public_key(body);
  const Actor actor{me.user.id, call.ip};
  auto publish = [this, actor, public_key](Call& c) {
    bool changed = store_.accounts.set_public_key(actor, public_key);
    send_json(c, 200, {{"success", true}, {"changed", changed}});
  };
  if (!me.user.public_key || *me.user.public_key == public_key) return publish(call);
  auto account = store_.accounts.user_by_email(me.user.email);
  if (!account) throw kUnauthorized;
  if (!account->password_hash) {
    if (store_.now() - me.signed_in_at > kFreshSignInSeconds * kSecond)
      throw HttpError{403, "fresh_sign_in_required",
                      "Sign in again with your provider, then change the account's key within five minutes."};
    return publish(call);
  }
  if (!body.contains("password"))
    throw HttpError{403, "password_required", "Enter your account's password to change its key."};
  auto password = std::make_shared<PasswordText>(need_text(body, "password", kMaxPassword));
  // The session's holder has signed in from somewhere: it takes the places of a known client.
  const HashClient client{address_group(call.ip), true};
  if (hasher_.full(client)) busy(call);
  // Wrong passwords count with the sign-in's failures, so that a taken token gives no second way to guess.
  const std::string failures = login_failures(me.user.email, call.ip);
  limit(call, settings_.login_per_email, failures);
  auto later = defer(call);
  bool queued = hasher_.verify(client, password, account->password_hash, [this, later, failures, publish](bool ok) {
    resume(later, std::chrono::milliseconds::zero(), [this, ok, failures, publish](Call& c) {
      if (!ok) throw HttpError{403, "invalid_password", "The password is not the account's."};
      store_.sessions.unhit(bucket_key(failures));
      publish(c);
    });
  });
  if (!queued) {
    store_.sessions.unhit(bucket_key(failures));
    busy(call);
  }
}

}  // namespace orvanel::backend
