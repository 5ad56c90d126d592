// Registration, sign-in with a password or a provider, and sessions.
#include <regex>

#include "clock.h"
#include "common/uuid.h"
#include "request_reading.h"
#include "service_internal.h"

namespace orvanel::backend {
namespace {

constexpr size_t kMaxToken = 1280;  // the credential store's limit on what the pages keep
constexpr size_t kMaxName = 100;
constexpr size_t kMinPassword = 8;  // code points; accounts made before the rule keep their shorter ones
// Once an account has had its share of failures, each wrong answer is held back this long, doubling with
// each further failure up to the longest, and the account's next check waits for it.
constexpr auto kFirstHoldBack = std::chrono::seconds(1);
constexpr auto kLongestHoldBack = std::chrono::seconds(30);
constexpr const char* kBusyRetrySeconds = "2";
constexpr size_t kKnownClientsKept = 100000;

const HttpError kBadCredentials{401, "invalid_credentials", "Invalid email or password"};
const HttpError kBusy{503, "busy", "The service is busy. Please try again shortly."};

// Refuses a login because the account has as many attempts waiting as it keeps, all ranked as well.
[[noreturn]] void too_many_waiting(Service::Call& call) {
  call.res.set_header("Retry-After", std::to_string(kLongestHoldBack.count()));
  throw HttpError{429, "rate_limited", "Too many attempts. Please try again later."};
}

std::chrono::milliseconds hold_back(int64_t failures, int64_t allowed) {
  if (failures <= allowed) return std::chrono::milliseconds::zero();
  int64_t doublings = std::min<int64_t>(failures - allowed - 1, 16);
  return std::min<std::chrono::milliseconds>(kFirstHoldBack * (int64_t{1} << doublings), kLongestHoldBack);
}

// What a new account's address may be: printable ASCII only, since addresses compare by folding ASCII case and
// "ALİCE@" must not stand beside "alice@". Existing accounts keep whatever address they have.
bool plausible_email(std::string_view e) {
  size_t at = e.find('@');
  if (at == std::string_view::npos || at == 0 || at + 1 >= e.size() || e.find('@', at + 1) != std::string_view::npos)
    return false;
  for (unsigned char c : e)
    if (c <= 0x20 || c >= 0x7f) return false;
  return e.size() <= kMaxEmail;
}

bool token_form(std::string_view t) { return !t.empty() && t.size() <= kMaxToken; }

// The scheme is matched without regard to case, as for every HTTP authentication scheme.
std::string bearer(const HttpRequest& req) {
  std::string h = req.get_header_value("Authorization");
  constexpr std::string_view kScheme = "bearer ";
  if (h.size() <= kScheme.size()) return "";
  for (size_t i = 0; i < kScheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(h[i])) != kScheme[i]) return "";
  size_t start = h.find_first_not_of(' ', kScheme.size());
  return start == std::string::npos ? "" : h.substr(start);
}

bool code_text(std::string_view v, size_t min, size_t max) {
  if (v.size() < min || v.size() > max) return false;
  for (unsigned char c : v)
    if (!std::isalnum(c) && c != '-' && c != '_') return false;
  return true;
}

}  // namespace

void busy(Service::Call& call) {
  call.res.set_header("Retry-After", kBusyRetrySeconds);
  throw kBusy;
}

std::string bucket_key(const std::string& bucket) { return sha256_hex(bucket); }

std::string login_failures(std::string_view email, const std::string& ip) {
  return "login-failures:" + email_key(email) + "\n" + ip;
}

std::string need_public_key(const Json& body) {
  std::string public_key = need_text(body, "publicKey", 100);
  auto key = decode_base64(public_key);
  if (!key || key->size() != 32)
    throw HttpError{400, "invalid_public_key", "publicKey must be the Base64 text of a 32-byte public key"};
  return public_key;
}

std::string access_hash(const HttpRequest& req) {
  std::string token = bearer(req);
  if (!token_form(token)) throw kUnauthorized;
  return token_hash(token);
}

const Principal& Service::require_user(Call& call) {
  if (call.principal) return *call.principal;
  call.principal = store_.sessions.authenticate(access_hash(call.req));
  if (!call.principal) throw kUnauthorized;
  return *call.principal;
}

int64_t Service::limit(Call& call, const RateLimit& rule, const std::string& bucket) {
  if (rule.max_hits <= 0) return 0;
  int64_t hits = store_.sessions.hit(bucket_key(bucket), rule.window_seconds * kSecond);
  if (hits > rule.max_hits) {
    call.res.set_header("Retry-After", std::to_string(rule.window_seconds));
    throw HttpError{429, "rate_limited", "Too many attempts. Please try again later."};
  }
  return hits;
}

bool Service::known_client(const std::string& group) {
  std::lock_guard lock(clients_mutex_);
  return known_clients_.contains(group);
}

void Service::remember_client(const std::string& group) {
  std::lock_guard lock(clients_mutex_);
  if (known_clients_.size() >= kKnownClientsKept) known_clients_.clear();
  known_clients_.insert(group);
}

std::string Service::issue_session(const std::string& user_id, std::string& refresh_token) {
  std::string access = random_token();
  refresh_token = random_token();
  int64_t now = store_.now();
  store_.sessions.create_session(user_id, token_hash(access), now + settings_.access_token_seconds * kSecond,
                                 token_hash(refresh_token), now + settings_.refresh_token_seconds * kSecond);
  return access;
}

void Service::register_account(Call& call) {
  HashClient client{address_group(call.ip)};
  std::string per_address = "register-address:" + client.group;
  // Decided before any other work, and counted against the address like an attempt: a storm of registrations
  // costs little more than its refusals, and ends at the address's bound.
  if (hasher_.full(client)) {
    limit(call, settings_.register_per_address, per_address);
    busy(call);
  }
  limit(call, settings_.register_per_address, per_address);
  Json body = body_object(call.req);
  User user;
  user.email = need_text(body, "email", kMaxEmail);
  if (!plausible_email(user.email)) throw HttpError{400, "invalid_email", "A valid email address is required"};
  auto password = std::make_shared<PasswordText>(need_text(body, "password", kMaxPassword));
  if (char_count(password->view()) < kMinPassword)
    throw HttpError{400, "invalid_password", "Password must be at least 8 characters"};
  user.public_key = need_public_key(body);
  user.first_name = need_line(body, "firstName", kMaxName, true);
  user.last_name = need_line(body, "lastName", kMaxName, true);
  // Counted per address as well, and only once the request is sound: a stranger's requests for someone
  // else's address, good or bad, cannot keep its owner from registering.
  limit(call, settings_.login_per_email, "register-email:" + email_key(user.email) + "\n" + call.ip);
  auto later = defer(call);
  user.id = new_uuid_v4();
  bool queued = hasher_.hash(client, password, [this, later, user](std::string hash) mutable {
    resume(later, std::chrono::milliseconds::zero(), [this, user = std::move(user), hash](Call& done) mutable {
      user.password_hash = hash;
      auto created = store_.accounts.create_user(user, Actor{user.id, done.ip});
      if (!created) throw HttpError{409, "email_taken", "An account with this email already exists"};
      remember_client(address_group(done.ip));
      send_json(done, 201, {{"user", user_json(*created)}});
    });
  });
  if (!queued) busy(call);
}

// One login from its checks to its answer; what it holds (the account's turn, the password) goes with it.
struct Service::LoginAttempt {
  HashClient client;
  Password password;
  std::optional<User> user;
  std::string account, failures;
  std::shared_ptr<GuessGate::Hold> turn;
};

void Service::login(Call& call) {
  auto attempt = std::make_shared<LoginAttempt>();
  attempt->client.group = address_group(call.ip);
  std::string per_address = "login-address:" + attempt->client.group;
  // Decided before anything is read, and counted against the address like an attempt: a storm of logins costs
  // little more than its refusals, and ends at the address's bound. A client an account was used from has
  // places of its own; one not seen since the start is looked up below before it is refused.
  if (hasher_.full({attempt->client.group, known_client(attempt->client.group)})) {
    limit(call, settings_.login_per_address, per_address);
    busy(call);
  }
  Json body = body_object(call.req);
  std::string email = need_text(body, "email", kMaxEmail);
  attempt->password = std::make_shared<PasswordText>(need_text(body, "password", kMaxPassword));
  // deviceFingerprint and x-native-client are accepted and play no part.
  limit(call, settings_.login_per_address, per_address);
  // Failures count per e-mail address and client address, so that a stranger's guesses cannot lock the owner
  // out. The attempt is counted before the hash runs (attempts at once all count) and given back unless it fails.
  attempt->account = email_key(email);
  attempt->failures = login_failures(email, call.ip);
  int64_t tried = limit(call, settings_.login_per_email, attempt->failures);
  attempt->user = store_.accounts.user_by_email(email);
  // One check at a time per account, whatever the addresses. An address the account was used from goes
  // first, then the one with the fewest failures: the owner does not queue behind a stranger's many addresses,
  // and only a few wait at all.
  const auto& user = attempt->user;
  attempt->client.known = user && store_.activity.known_address(user->id, call.ip);
  int64_t rank = attempt->client.known ? 0 : tried;
  auto later = defer(call);
  auto refused = [this, later] {
    resume(later, std::chrono::milliseconds::zero(), [](Call& c) { too_many_waiting(c); });
  };
  bool entered = guesses_.enter(
      attempt->account,
      {rank, [later] { return later->reply->client_gone(); },
       [this, later, attempt](std::shared_ptr<GuessGate::Hold> turn) {
         attempt->turn = std::move(turn);
         resume(later, std::chrono::milliseconds::zero(), [this, attempt](Call& c) { check_login(c, attempt); });
       },
       refused});
  if (!entered) too_many_waiting(call);
}

void Service::check_login(Call& call, const std::shared_ptr<LoginAttempt>& attempt) {
  auto later = defer(call);
  // An unknown address and an account without a password run the same hash as a wrong password.
  const auto& user = attempt->user;
  bool queued = hasher_.verify(attempt->client, attempt->password, user ? user->password_hash : std::nullopt,
                               [this, later, attempt](bool ok) {
                                 resume(later, std::chrono::milliseconds::zero(),
                                        [this, attempt, ok](Call& c) { conclude_login(c, attempt, ok); });
                               });
  if (!queued) {
    store_.sessions.unhit(bucket_key(attempt->failures));
    busy(call);
  }
}

void Service::conclude_login(Call& call, const std::shared_ptr<LoginAttempt>& attempt, bool ok) {
  const auto& user = attempt->user;
  if (!ok) {
    if (user) store_.activity.record(Actor{user->id, call.ip}, "login_failed", Json::object());
    const RateLimit& rule = settings_.guesses_per_account;
    int64_t against =
        store_.sessions.hit(bucket_key("login-guesses:" + attempt->account), rule.window_seconds * kSecond);
    auto delay = hold_back(against, rule.max_hits);
    if (delay == std::chrono::milliseconds::zero()) throw kBadCredentials;
    // The account's next check waits for this answer, and comes as soon as it is sent.
    resume(defer(call), delay, [attempt](Call&) {
      attempt->turn.reset();
      throw kBadCredentials;
    });
    return;
  }
  store_.sessions.unhit(bucket_key(attempt->failures));
  std::string refresh;
  std::string access = issue_session(user->id, refresh);
  store_.activity.record(Actor{user->id, call.ip}, "login", Json::object());
  remember_client(attempt->client.group);
  send_json(call, 200, {{"accessToken", access}, {"refreshToken", refresh}, {"user", user_json(*user)}});
}

void Service::refresh(Call& call) {
  std::string token = call.req.get_header_value("x-refresh-token");
  const HttpError refused{401, "invalid_refresh_token", "Invalid or expired refresh token"};
  if (!token_form(token)) throw refused;
  // Not rotated: the pages keep a second copy for unlocking that is never updated.
  std::string access = random_token();
  int64_t now = store_.now();
  if (!store_.sessions.refresh_session(token_hash(token), token_hash(access),
                                       now + settings_.access_token_seconds * kSecond,
                                       now + settings_.refresh_token_seconds * kSecond))
    throw refused;
  send_json(call, 200, {{"accessToken", access}});
}

void Service::verify(Call& call) {
  const Principal& p = require_user(call);
  send_json(call, 200, {{"user", user_json(p.user)}});
}

void Service::logout(Call& call) {
  // The access token names its session even once expired; a client holding no access token may send its
  // refresh token instead.
  std::vector<std::string> ended;
  if (std::string access = bearer(call.req); token_form(access)) {
    if (auto user = store_.sessions.end_session(token_hash(access))) ended.push_back(*user);
  }
  if (std::string refresh = call.req.get_header_value("x-refresh-token"); token_form(refresh)) {
    if (auto user = store_.sessions.end_session_by_refresh(token_hash(refresh))) ended.push_back(*user);
  }
  for (const std::string& user : ended) store_.activity.record(Actor{user, call.ip}, "logout", Json::object());
  send_json(call, 200, {{"success", true}});
}

OidcProvider* Service::provider(const std::string& name) {
  auto it = providers_.find(name);
  return it == providers_.end() ? nullptr : it->second.get();
}

void Service::sign_in_redirect(Call& call, const std::map<std::string, std::string>& query) {
  std::vector<std::pair<std::string, std::string>> pairs(query.begin(), query.end());
  std::string url = settings_.callback_url;
  if (!pairs.empty()) url += (url.find('?') == std::string::npos ? "?" : "&") + form_encode(pairs);
  call.res.status = 302;
  call.res.set_header("Location", url);
  call.res.set_header("Referrer-Policy", "no-referrer");
  send_json(call, 302, {{"redirect", true}});
}

void Service::provider_start(Call& call) {
  const std::string& name = call.params.at(0);
  OidcProvider* p = provider(name);
  if (!p) {
    if (name == "google" || name == "apple")
      throw HttpError{404, "provider_not_configured", "This sign-in provider is not configured"};
    throw HttpError{404, "not_found", "Not found"};
  }
  std::string source = query_value(call.req, "source");
  std::string client_state = query_value(call.req, "clientState");
  if (!source.empty() && !code_text(source, 1, 32)) throw HttpError{400, "invalid_source", "Invalid source"};
  if (!client_state.empty() && !code_text(client_state, 16, 128))
    throw HttpError{400, "invalid_client_state", "clientState must be 16 to 128 letters, digits, '-' or '_'"};
  limit(call, settings_.login_per_address, "login-address:" + address_group(call.ip));

  std::string state = random_token(), nonce = random_token(), verifier = random_token(48);
  auto url = p->authorization_url(state, nonce, verifier);
  if (!url) {
    std::fprintf(stderr, "orvanel-backend: %s sign-in unavailable: %s\n", name.c_str(), url.error().message.c_str());
    sign_in_redirect(call, {{"error", "sign_in_failed"}});
    return;
  }
  OAuthState s{name, nonce, verifier, source.empty() ? std::nullopt : std::optional(source),
               client_state.empty() ? std::nullopt : std::optional(client_state), store_.now() + 10 * kMinute};
  store_.sessions.put_oauth_state(token_hash(state), s);
  call.res.status = 302;
  call.res.set_header("Location", *url);
  send_json(call, 302, {{"redirect", true}});
}

void Service::provider_callback(Call& call) {
  const std::string& name = call.params.at(0);
  OidcProvider* p = provider(name);
  if (!p) throw HttpError{404, "not_found", "Not found"};
  // Google answers with a query, Apple with a form POST.
  std::multimap<std::string, std::string> fields;
  if (call.req.method == "POST") {
    fields = parse_form(call.req.body);
  } else {
    std::string_view t = call.req.target;
    size_t q = t.find('?');
    if (q != std::string_view::npos) fields = parse_form(t.substr(q + 1));
  }
  auto field = [&](const char* k) {
    auto it = fields.find(k);
    return it == fields.end() ? std::string() : it->second;
  };
  auto failed = [&](const std::string& why) {
    std::fprintf(stderr, "orvanel-backend: %s sign-in failed: %s\n", name.c_str(), why.c_str());
    sign_in_redirect(call, {{"error", "sign_in_failed"}});
  };
  std::string state = field("state"), code = field("code");
  if (state.empty() || !token_form(state)) return failed("no state");
  auto saved = store_.sessions.take_oauth_state(token_hash(state));
  if (!saved) return failed("unknown or used state");
  if (saved->provider != name) return failed("state of another provider");
  if (saved->expires_at <= store_.now()) return failed("state expired");
  if (!field("error").empty() || code.empty()) return failed("the provider refused");
  auto identity = p->finish(code, saved->code_verifier, saved->nonce);
  if (!identity) return failed(identity.error().message);
  for (const std::string* claim : {&identity->issuer, &identity->subject, &identity->email, &identity->first_name,
                                   &identity->last_name})
    if (claim->find('\0') != std::string::npos) return failed("a claim holds a NUL character");
  auto signed_in = store_.accounts.provider_user({name, identity->issuer, identity->subject, identity->email,
                                                  identity->first_name, identity->last_name},
                                                 plausible_email(identity->email), call.ip);
  if (signed_in.outcome == Outcome::conflict) {
    // The address belongs to an account with a password or another identity, never linked to this one.
    std::fprintf(stderr, "orvanel-backend: %s sign-in refused: the e-mail belongs to another account\n",
                 name.c_str());
    sign_in_redirect(call, {{"error", "account_exists"}});
    return;
  }
  if (signed_in.outcome != Outcome::ok) {
    std::fprintf(stderr, "orvanel-backend: %s sign-in refused: no new account for that e-mail address\n",
                 name.c_str());
    sign_in_redirect(call, {{"error", "invalid_email"}});
    return;
  }
  std::string refresh;
  std::string access = issue_session(signed_in.value.id, refresh);
  std::map<std::string, std::string> q = {{"accessToken", access}, {"refreshToken", refresh}};
  if (saved->source) q["source"] = *saved->source;
  if (saved->client_state) q["clientState"] = *saved->client_state;
  sign_in_redirect(call, q);
}

}  // namespace orvanel::backend
