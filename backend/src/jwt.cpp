/*
 * Checks and makes compact JWS tokens signed with RS256 or ES256, using OpenSSL for all key and
 * signature work. parse_jwks turns the RSA and P-256 signing entries of a JWK set into public
 * keys, built from parameter builders by rsa_key or ec_key and then make_key. verify_jws splits
 * the token and decodes its header and claims. It picks a key by `kid`, checks `alg` against both
 * the key's declared algorithm and its real type, then verifies a SHA-256 signature over the first
 * two segments. sign_jws picks the algorithm from the key type and signs the same kind of input;
 * ES256 signatures are 64 raw bytes in tokens and DER inside OpenSSL, converted at that boundary.
 */
#include "jwt.h"

#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include "crypto.h"

namespace orvanel::backend {
namespace {

using Json = nlohmann::json;

// Empty when the member is missing, is not a string, or fails to decode.
std::optional<std::vector<uint8_t>> b64url(const Json& j, const char* member) {
  if (!j.contains(member) || !j[member].is_string()) return std::nullopt;
  return decode_base64url(j[member].get<std::string>());
}

// Returns null if any step fails. The params and context are freed here; the builder stays the
// caller's to free.
Pkey make_key(const char* type, OSSL_PARAM_BLD* bld) {
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
  EVP_PKEY* key = nullptr;
  // Only the public parts are read from the params, so the result can verify but never sign.
  if (params && ctx && EVP_PKEY_fromdata_init(ctx) > 0) EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  return key ? Pkey(key, PkeyFree{}) : nullptr;
}

Pkey rsa_key(const std::vector<uint8_t>& n, const std::vector<uint8_t>& e) {
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  // BN_bin2bn reads unsigned big-endian bytes, as JWK `n` and `e` are written.
  BIGNUM* bn = BN_bin2bn(n.data(), static_cast<int>(n.size()), nullptr);
  BIGNUM* be = BN_bin2bn(e.data(), static_cast<int>(e.size()), nullptr);
  Pkey key;
  if (bld && bn && be && OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, bn) &&
      OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, be))
    key = make_key("RSA", bld);
  // The BIGNUMs are freed only after make_key has turned the builder into params, since the
  // builder refers to them until then.
  BN_free(bn);
  BN_free(be);
  OSSL_PARAM_BLD_free(bld);
  return key;
}

Pkey ec_key(const std::vector<uint8_t>& x, const std::vector<uint8_t>& y) {
  // P-256 coordinates must be exactly 32 bytes; shorter, unpadded ones are refused, not padded.
  if (x.size() != 32 || y.size() != 32) return nullptr;
  // 0x04 marks an uncompressed point: 1 + 32 + 32 = 65 bytes.
  std::vector<uint8_t> point{0x04};
  point.insert(point.end(), x.begin(), x.end());
  point.insert(point.end(), y.begin(), y.end());
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  Pkey key;
  if (bld && OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) &&
      OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()))
    key = make_key("EC", bld);
  OSSL_PARAM_BLD_free(bld);
  return key;
}

bool is_rsa(EVP_PKEY* k) { return EVP_PKEY_is_a(k, "RSA"); }
// Checks the curve by name, so an EC key on any other curve is not treated as P-256.
bool is_p256(EVP_PKEY* k) {
  if (!EVP_PKEY_is_a(k, "EC")) return false;
  char group[64] = {};
  size_t len = 0;
  return EVP_PKEY_get_utf8_string_param(k, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &len) &&
         std::string_view(group) == "prime256v1";
}

// JWS carries an ECDSA signature as r || s (32 bytes each); OpenSSL speaks DER.
std::optional<std::vector<uint8_t>> raw_to_der(const std::vector<uint8_t>& raw) {
  // r is the first 32 bytes and s the last 32.
  if (raw.size() != 64) return std::nullopt;
  ECDSA_SIG* sig = ECDSA_SIG_new();
  BIGNUM* r = BN_bin2bn(raw.data(), 32, nullptr);
  BIGNUM* s = BN_bin2bn(raw.data() + 32, 32, nullptr);
  // ECDSA_SIG_set0 takes r and s only when it succeeds, so on failure they are freed one by one;
  // after success, freeing sig frees them too.
  if (!sig || !r || !s || !ECDSA_SIG_set0(sig, r, s)) {
    BN_free(r);
    BN_free(s);
    ECDSA_SIG_free(sig);
    return std::nullopt;
  }
  unsigned char* der = nullptr;
  int len = i2d_ECDSA_SIG(sig, &der);
  ECDSA_SIG_free(sig);
  if (len <= 0) return std::nullopt;
  std::vector<uint8_t> out(der, der + len);
  OPENSSL_free(der);
  return out;
}

// BN_bn2binpad left-pads each value to 32 bytes (a 31-byte r gets one leading zero) and fails on a
// value longer than 32, which refuses the signature.
std::optional<std::vector<uint8_t>> der_to_raw(const std::vector<uint8_t>& der) {
  const unsigned char* p = der.data();
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
  if (!sig) return std::nullopt;
  std::vector<uint8_t> out(64);
  const BIGNUM* r = ECDSA_SIG_get0_r(sig);
  const BIGNUM* s = ECDSA_SIG_get0_s(sig);
  bool ok = BN_bn2binpad(r, out.data(), 32) == 32 && BN_bn2binpad(s, out.data() + 32, 32) == 32;
  ECDSA_SIG_free(sig);
  return ok ? std::optional(out) : std::nullopt;
}

// A member that must be text where present: false when it is something else, which refuses the key or token.
bool text_or_absent(const Json& object, const char* name, std::string& out) {
  // Cleared first, so an absent member leaves an empty string, which verify_jws reads as no `kid`.
  out.clear();
  if (!object.contains(name)) return true;
  if (!object[name].is_string()) return false;
  out = object[name].get<std::string>();
  return true;
}

}  // namespace

// Malformed entries are skipped one by one, never failing the whole set; a non-object or a set
// without a `keys` array gives an empty list.
std::vector<Jwk> parse_jwks(const Json& jwks) {
  std::vector<Jwk> out;
  if (!jwks.is_object() || !jwks.contains("keys") || !jwks["keys"].is_array()) return out;
  for (const Json& k : jwks["keys"]) {
    if (!k.is_object() || !k.contains("kty") || !k["kty"].is_string()) continue;
    // A `use` that is not the string "sig", including a non-string, skips the key.
    if (k.contains("use") && k["use"] != "sig") continue;
    Jwk jwk;
    jwk.kty = k["kty"];
    std::string crv;
    if (!text_or_absent(k, "kid", jwk.kid) || !text_or_absent(k, "alg", jwk.alg) || !text_or_absent(k, "crv", crv))
      continue;
    if (jwk.kty == "RSA") {
      auto n = b64url(k, "n"), e = b64url(k, "e");
      if (n && e) jwk.key = rsa_key(*n, *e);
    } else if (jwk.kty == "EC" && crv == "P-256") {
      auto x = b64url(k, "x"), y = b64url(k, "y");
      if (x && y) jwk.key = ec_key(*x, *y);
    }
    // An entry of another `kty`, an EC curve other than P-256, or key bytes OpenSSL refuses leaves
    // `key` null and is dropped.
    if (jwk.key) out.push_back(std::move(jwk));
  }
  return out;
}

Result<Pkey> load_private_key_pem(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(bio);
  if (!key) return fail("not a PEM private key");
  return Pkey(key, PkeyFree{});
}

TokenResult<Jws> verify_jws(const std::string& token, const std::vector<Jwk>& keys) {
  size_t a = token.find('.');
  size_t b = a == std::string::npos ? a : token.find('.', a + 1);
  // Exactly two dots, three segments: for "h.c.s", a is 1 and b is 3.
  if (b == std::string::npos || token.find('.', b + 1) != std::string::npos) return fail("not a compact JWS");
  auto header_bytes = decode_base64url(std::string_view(token).substr(0, a));
  auto claim_bytes = decode_base64url(std::string_view(token).substr(a + 1, b - a - 1));
  auto signature = decode_base64url(std::string_view(token).substr(b + 1));
  if (!header_bytes || !claim_bytes || !signature) return fail("bad Base64 in the token");
  Jws jws;
  // With exceptions off, bad JSON parses to a discarded value, which is not an object and fails
  // the next check.
  jws.header = Json::parse(header_bytes->begin(), header_bytes->end(), nullptr, false);
  jws.claims = Json::parse(claim_bytes->begin(), claim_bytes->end(), nullptr, false);
  if (!jws.header.is_object() || !jws.claims.is_object()) return fail("token parts are not JSON objects");
  if (!jws.header.contains("alg") || !jws.header["alg"].is_string()) return fail("no algorithm");
  std::string alg = jws.header["alg"];
  if (alg != "RS256" && alg != "ES256") return fail("algorithm not accepted: " + alg);
  // Any `crit` member is refused, whatever it lists.
  if (jws.header.contains("crit")) return fail("critical header extensions are not supported");
  std::string kid;
  if (!text_or_absent(jws.header, "kid", kid)) return fail("the key id is not text");

  const Jwk* key = nullptr;
  for (const Jwk& k : keys) {
    // With a `kid`, the last key with that id wins; without one, a key is chosen only when the set
    // holds exactly one.
    if (!kid.empty() ? k.kid == kid : keys.size() == 1) key = &k;
  }
  // Marked unknown_key, not refused, so the caller can tell a missing key from a bad token.
  if (!key) return std::unexpected(TokenError(Error{"no key for the token"}, TokenErrorKind::unknown_key));
  if (!key->alg.empty() && key->alg != alg) return fail("algorithm does not match the key");
  // The type check runs even when the JWK names no algorithm, so an RS256 header is never verified
  // with an EC key.
  if (alg == "RS256" ? !is_rsa(key->key.get()) : !is_p256(key->key.get())) return fail("algorithm does not match the key");

  std::vector<uint8_t> sig = *signature;
  if (alg == "ES256") {
    auto der = raw_to_der(sig);
    if (!der) return fail("bad ES256 signature");
    sig = *der;
  }
  // The signed input is the first two segments exactly as sent, not re-encoded from the parsed
  // JSON.
  std::string_view signed_part = std::string_view(token).substr(0, b);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key->key.get()) == 1 &&
            EVP_DigestVerify(ctx, sig.data(), sig.size(), reinterpret_cast<const unsigned char*>(signed_part.data()),
                             signed_part.size()) == 1;
  EVP_MD_CTX_free(ctx);
  if (!ok) return fail("bad signature");
  return jws;
}

// Any `alg` in the given header is overwritten; a `typ` the caller set is kept.
Result<std::string> sign_jws(Json header, const Json& claims, EVP_PKEY* key) {
  std::string alg;
  if (is_rsa(key)) alg = "RS256";
  else if (is_p256(key)) alg = "ES256";
  else return fail("unsupported signing key");
  header["alg"] = alg;
  if (!header.contains("typ")) header["typ"] = "JWT";
  std::string input = encode_base64url(header.dump()) + "." + encode_base64url(claims.dump());
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  size_t len = 0;
  std::vector<uint8_t> sig;
  bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
            EVP_DigestSign(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
  if (ok) {
    sig.resize(len);
    ok = EVP_DigestSign(ctx, sig.data(), &len, reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
    sig.resize(len);
  }
  EVP_MD_CTX_free(ctx);
  if (!ok) return fail("signing failed");
  if (alg == "ES256") {
    auto raw = der_to_raw(sig);
    if (!raw) return fail("signing failed");
    sig = *raw;
  }
  return input + "." + encode_base64url(sig.data(), sig.size());
}

}  // namespace orvanel::backend
