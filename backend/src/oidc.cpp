/*
 * Acts as an OpenID Connect client for one configured provider. OidcProvider reads the discovery
 * document and caches its endpoints. It builds the browser redirect carrying a PKCE challenge, and
 * in finish it exchanges the returned code at the token endpoint and checks the id token against
 * the provider's published keys. The endpoint cache, the key cache and the loaded signing key
 * share one mutex, which is released during fetches, so concurrent callers may fetch twice and the
 * later store wins.
 */
#include "oidc.h"

#include <httplib.h>

#include "clock.h"
#include "crypto.h"

namespace orvanel::backend {
namespace {

using Json = nlohmann::json;

constexpr int64_t kClockSkew = 60;  // seconds of leeway for the provider's clock
constexpr size_t kMaxSubject = 255;  // OpenID Connect's bound on `sub`

// Fetches url and returns its body as a JSON object: a GET asking for JSON when form_body is null,
// otherwise a form-encoded POST of *form_body. A transport failure, any status other than 200 (a
// redirect is not followed, so a 3xx lands here too) and a body that is not an object all become
// an error.
Result<Json> fetch_json(const std::string& url, const std::string* form_body) {
  std::string origin, rest;
  if (!split_url(url, origin, rest)) return fail("bad provider URL: " + url);
  httplib::Client client(origin);
  client.set_connection_timeout(5, 0);
  client.set_read_timeout(10, 0);
  client.set_write_timeout(10, 0);
  client.set_follow_location(false);
  httplib::Result res = form_body ? client.Post(rest, *form_body, "application/x-www-form-urlencoded")
                                  : client.Get(rest, {{"Accept", "application/json"}});
  if (!res) return fail("provider unreachable: " + httplib::to_string(res.error()));
  if (res->status != 200) return fail("provider answered " + std::to_string(res->status));
  auto body = Json::parse(res->body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return fail("provider answer is not a JSON object");
  return body;
}

// Gives the member's text, or an empty string when it is missing or not a string, so callers treat
// empty as absent.
std::string text_member(const Json& j, const char* name) {
  return j.contains(name) && j[name].is_string() ? j[name].get<std::string>() : std::string();
}

}  // namespace

bool split_url(const std::string& url, std::string& origin, std::string& rest) {
  size_t scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return false;
  size_t path = url.find_first_of("/?#", scheme_end + 3);
  origin = url.substr(0, path);
  rest = path == std::string::npos ? "/" : url.substr(path);
  if (rest.empty() || rest[0] != '/') rest = "/" + rest;
  return origin.size() > scheme_end + 3;
}

// Keeps letters, digits and - _ . ~ and writes every other byte as %XX in upper-case hex, so a
// space becomes %20, '/' becomes %2F and multi-byte UTF-8 is encoded byte by byte.
std::string percent_encode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [k, v] : pairs) {
    if (!out.empty()) out += '&';
    out += percent_encode(k) + "=" + percent_encode(v);
  }
  return out;
}

// Trailing slashes are dropped so the issuer compares equal to the discovery document's and the id
// token's, which are trimmed the same way.
OidcProvider::OidcProvider(ProviderSettings settings, std::string redirect_uri, Clock clock)
    : settings_(std::move(settings)), redirect_uri_(std::move(redirect_uri)), clock_(std::move(clock)) {
  while (!settings_.issuer.empty() && settings_.issuer.back() == '/') settings_.issuer.pop_back();
}

// Serves the cached endpoints after one discovery has succeeded; a failure is not cached, so the
// next call fetches again.
Result<OidcProvider::Endpoints> OidcProvider::endpoints() {
  {
    std::lock_guard lock(mutex_);
    if (endpoints_) return *endpoints_;
  }
  auto doc = fetch_json(settings_.issuer + "/.well-known/openid-configuration", nullptr);
  if (!doc) return fail("discovery failed: ", doc.error());
  std::string issuer = text_member(*doc, "issuer");
  while (!issuer.empty() && issuer.back() == '/') issuer.pop_back();
  if (issuer != settings_.issuer) return fail("discovery names another issuer");
  Endpoints e{text_member(*doc, "authorization_endpoint"), text_member(*doc, "token_endpoint"),
              text_member(*doc, "jwks_uri")};
  if (e.authorization.empty() || e.token.empty() || e.jwks.empty()) return fail("discovery lacks an endpoint");
  std::lock_guard lock(mutex_);
  endpoints_ = e;
  return e;
}

// Serves the cached key set when it is non-empty and either refetch is false or the last fetch is
// younger than kMinute; otherwise it downloads the set from the jwks endpoint. So an unknown kid
// seen twice within a minute reuses the same keys.
Result<std::vector<Jwk>> OidcProvider::keys(bool refetch) {
  int64_t now = now_micros(clock_);
  {
    std::lock_guard lock(mutex_);
    // Keys are fetched again for an unknown `kid` (the provider rotated them), at most once a minute.
    bool fresh = !keys_.empty() && (!refetch || now - keys_fetched_ < kMinute);
    if (fresh) return keys_;
  }
  auto e = endpoints();
  if (!e) return std::unexpected(e.error());
  auto doc = fetch_json(e->jwks, nullptr);
  if (!doc) return fail("keys unavailable: ", doc.error());
  auto parsed = parse_jwks(*doc);
  // A set without any usable key is an error and leaves the earlier cache and its fetch time
  // untouched.
  if (parsed.empty()) return fail("the provider publishes no usable key");
  std::lock_guard lock(mutex_);
  keys_ = parsed;
  keys_fetched_ = now;
  return keys_;
}

// The challenge is the base64url SHA-256 of code_verifier, which finish later sends in full. With
// form_post the scope asks for name instead of profile, and the answer comes back as a form POST;
// the query is appended with '&' when the endpoint already has one.
Result<std::string> OidcProvider::authorization_url(const std::string& state, const std::string& nonce,
                                                    const std::string& code_verifier) {
  auto e = endpoints();
  if (!e) return std::unexpected(e.error());
  auto digest = sha256(code_verifier);
  std::vector<std::pair<std::string, std::string>> q = {
      {"response_type", "code"},
      {"client_id", settings_.client_id},
      {"redirect_uri", redirect_uri_},
      {"scope", settings_.form_post ? "openid email name" : "openid email profile"},
      {"state", state},
      {"nonce", nonce},
      {"code_challenge", encode_base64url(digest.data(), digest.size())},
      {"code_challenge_method", "S256"},
  };
  if (settings_.form_post) q.emplace_back("response_mode", "form_post");
  return e->authorization + (e->authorization.find('?') == std::string::npos ? "?" : "&") + form_encode(q);
}

// Without a configured private key the static client_secret is returned, possibly empty. Otherwise
// the PEM key is parsed on the first call and kept under the mutex, and each call signs a fresh
// token with iat now, exp five minutes on, the issuer as audience and the client id as subject.
Result<std::string> OidcProvider::client_secret() {
  if (settings_.private_key_pem.empty()) return settings_.client_secret;
  // Apple's client secret: a short-lived ES256 token signed with the team's sign-in key.
  {
    std::lock_guard lock(mutex_);
    if (!apple_key_) {
      auto key = load_private_key_pem(settings_.private_key_pem);
      if (!key) return fail("the provider sign-in key: ", key.error());
      apple_key_ = *key;
    }
  }
  int64_t now = clock_().seconds;
  Json claims = {{"iss", settings_.team_id}, {"iat", now},           {"exp", now + 300},
                 {"aud", settings_.issuer},  {"sub", settings_.client_id}};
  return sign_jws({{"kid", settings_.key_id}}, claims, apple_key_.get());
}

// Posts the authorization_code grant with the PKCE verifier to the token endpoint, leaving out an
// empty secret. Only the answer's id_token is read and checked.
Result<Identity> OidcProvider::finish(const std::string& code, const std::string& code_verifier,
                                      const std::string& nonce) {
  auto e = endpoints();
  if (!e) return std::unexpected(e.error());
  auto secret = client_secret();
  if (!secret) return std::unexpected(secret.error());
  std::vector<std::pair<std::string, std::string>> form = {
      {"grant_type", "authorization_code"}, {"code", code},         {"redirect_uri", redirect_uri_},
      {"client_id", settings_.client_id},   {"code_verifier", code_verifier},
  };
  if (!secret->empty()) form.emplace_back("client_secret", *secret);
  std::string body = form_encode(form);
  auto answer = fetch_json(e->token, &body);
  if (!answer) return fail("code exchange failed: ", answer.error());
  std::string id_token = text_member(*answer, "id_token");
  if (id_token.empty()) return fail("the provider sent no id token");
  return check_id_token(id_token, nonce);
}

// Checks against the cached keys first. Only a refusal of kind unknown_key leads to one more try
// with keys(true), which downloads again only when the cache is at least a minute old; any other
// refusal, or a second unknown_key, is returned as is.
Result<Identity> OidcProvider::check_id_token(const std::string& id_token, const std::string& nonce) {
  auto keyset = keys(false);
  if (!keyset) return std::unexpected(keyset.error());
  IdTokenExpectation expected{settings_.issuer, settings_.client_id, nonce, clock_().seconds};
  auto identity = orvanel::backend::check_id_token(id_token, *keyset, expected);
  if (!identity && identity.error().kind == TokenErrorKind::unknown_key) {
    keyset = keys(true);
    if (!keyset) return std::unexpected(keyset.error());
    identity = orvanel::backend::check_id_token(id_token, *keyset, expected);
  }
  return identity;
}

TokenResult<Identity> check_id_token(const std::string& id_token, const std::vector<Jwk>& keys,
                                     const IdTokenExpectation& expected) {
  auto jws = verify_jws(id_token, keys);
  if (!jws) return std::unexpected(TokenError(Error{"id token refused: " + jws.error().message}, jws.error().kind));
  const Json& c = jws->claims;

  std::string iss = text_member(c, "iss");
  while (!iss.empty() && iss.back() == '/') iss.pop_back();
  if (iss != expected.issuer) return fail("id token from another issuer");
  bool audience = false;
  // A string aud must equal the client id; an array must contain it, and when it holds more than
  // one entry azp must equal the client id too. Any other aud type, or none, is refused.
  if (c.contains("aud") && c["aud"].is_string()) audience = c["aud"] == expected.client_id;
  if (c.contains("aud") && c["aud"].is_array()) {
    for (const Json& a : c["aud"]) audience = audience || a == expected.client_id;
    if (c["aud"].size() > 1 && text_member(c, "azp") != expected.client_id) audience = false;
  }
  if (!audience) return fail("id token for another audience");
  int64_t now = expected.now_seconds;
  if (!c.contains("exp") || !c["exp"].is_number()) return fail("id token without expiry");
  // With kClockSkew at 60, exp 1000 is accepted at now 1060 and refused at 1061.
  if (c["exp"].get<double>() + kClockSkew < static_cast<double>(now)) return fail("id token expired");
  if (c.contains("iat") && c["iat"].is_number() && c["iat"].get<double>() > static_cast<double>(now + kClockSkew))
    return fail("id token issued in the future");
  if (!constant_time_equal(text_member(c, "nonce"), expected.nonce)) return fail("id token nonce mismatch");
  std::string email = text_member(c, "email");
  // Providers send the flag as a boolean or, like Apple, as the text "true".
  bool verified = c.contains("email_verified") &&
                  (c["email_verified"] == true || (c["email_verified"].is_string() && c["email_verified"] == "true"));
  if (email.empty() || !verified) return fail("the provider did not vouch for the e-mail address");
  // The subject names the provider's account for good; the e-mail address may later belong to someone else.
  std::string subject = text_member(c, "sub");
  // The subject must be 1 to kMaxSubject bytes. The identity carries the trimmed issuer, and its
  // given and family names are empty when absent.
  if (subject.empty() || subject.size() > kMaxSubject) return fail("id token without a subject");
  return Identity{iss, subject, email, text_member(c, "given_name"), text_member(c, "family_name")};
}

}  // namespace orvanel::backend
