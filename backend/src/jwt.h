#pragma once
// Compact JWS tokens as OpenID Connect uses them: RS256 and ES256 only ("none" and shared-secret HMAC are
// never accepted), keys from a JWK set or a PEM file.
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <memory>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"

namespace orvanel::backend {

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::shared_ptr<EVP_PKEY>;

struct Jwk {
  std::string kid, kty, alg;
  Pkey key;
};

// The usable signing keys of a JWK set (RSA and P-256 keys; others are skipped).
std::vector<Jwk> parse_jwks(const nlohmann::json& jwks);
Result<Pkey> load_private_key_pem(const std::string& pem);

struct Jws {
  nlohmann::json header, claims;
};

// Why a token was refused, where the caller acts on it: `unknown_key` when the set holds no key the token
// names, which may mean the issuer rotated its keys since the set was fetched.
enum class TokenErrorKind { refused, unknown_key };

struct TokenError : Error {
  // Any failure not told apart is a refusal.
  TokenError(Error error, TokenErrorKind kind = TokenErrorKind::refused) : Error(std::move(error)), kind(kind) {}
  TokenErrorKind kind;
};

template <typename T>
using TokenResult = std::expected<T, TokenError>;

// Checks the form, the algorithm (RS256 or ES256, matching the key's type) and the signature against the key
// named by `kid` (or the only key when there is one and no `kid`). Claims are the caller's to check.
TokenResult<Jws> verify_jws(const std::string& token, const std::vector<Jwk>& keys);

// Signs with RS256 (RSA key) or ES256 (P-256 key). `header` gets `alg` (and `typ` "JWT") added.
Result<std::string> sign_jws(nlohmann::json header, const nlohmann::json& claims, EVP_PKEY* key);

}  // namespace orvanel::backend
