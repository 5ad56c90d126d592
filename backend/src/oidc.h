#pragma once
// An OpenID Connect relying party for one provider: authorization-code flow with PKCE, `state` and `nonce`,
// the id token checked against the provider's published keys.
#include <mutex>
#include <string>

#include "common/result.h"
#include "common/time.h"
#include "jwt.h"
#include "settings.h"

namespace orvanel::backend {

struct Identity {
  std::string issuer, subject, email, first_name, last_name;
};

// What an id token must say to be taken, and the time it is checked at.
struct IdTokenExpectation {
  std::string issuer, client_id, nonce;
  int64_t now_seconds = 0;
};

// Checks an id token's signature against `keys` and its claims: issuer, audience, expiry, nonce, a verified
// e-mail address and a subject. The refusal keeps the kind verify_jws gave it.
TokenResult<Identity> check_id_token(const std::string& id_token, const std::vector<Jwk>& keys,
                                     const IdTokenExpectation& expected);

class OidcProvider {
 public:
  OidcProvider(ProviderSettings settings, std::string redirect_uri, Clock clock);

  const ProviderSettings& settings() const { return settings_; }
  // Where to send the browser: the provider's authorization endpoint with the flow's parameters.
  Result<std::string> authorization_url(const std::string& state, const std::string& nonce,
                                        const std::string& code_verifier);
  // Exchanges the code and checks the id token: signature, issuer, audience, expiry, nonce, verified e-mail.
  Result<Identity> finish(const std::string& code, const std::string& code_verifier, const std::string& nonce);

 private:
  struct Endpoints {
    std::string authorization, token, jwks;
  };
  Result<Endpoints> endpoints();
  Result<std::vector<Jwk>> keys(bool refetch);
  Result<std::string> client_secret();
  Result<Identity> check_id_token(const std::string& id_token, const std::string& nonce);

  ProviderSettings settings_;
  std::string redirect_uri_;
  Clock clock_;
  std::mutex mutex_;
  std::optional<Endpoints> endpoints_;
  std::vector<Jwk> keys_;
  int64_t keys_fetched_ = 0;
  Pkey apple_key_;
};

// Splits "scheme://host[:port]/path?query" into the origin and the rest ("/" when empty).
bool split_url(const std::string& url, std::string& origin, std::string& rest);
std::string percent_encode(std::string_view text);
// application/x-www-form-urlencoded body from pairs.
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace orvanel::backend
