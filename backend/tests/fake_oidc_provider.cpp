/*
 * Serves an OpenID provider for tests on a loopback port: discovery, a JWKS, an authorization
 * endpoint that redirects straight back with a code, and a token endpoint that checks PKCE and the
 * client before returning a signed ID token. authorize stores each request's parameters under a
 * fresh code; token takes that code once, checks the form against them and builds the claims. The
 * scenario fields change the published key, the claims and how the token is signed. Handlers run
 * on the server's threads, so the code table and the last request sit behind a mutex.
 */
#include "fake_oidc_provider.h"

#include <openssl/core_names.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>

#include <ctime>

#include "crypto.h"
#include "oidc.h"
#include "request_reading.h"

namespace orvanel::backend::testing {

using Json = nlohmann::json;

namespace {

// Reads a key parameter as a big-endian integer of minimal length and encodes it Base64url, the
// form JWK "n" and "e" use.
std::string bn_b64url(EVP_PKEY* k, const char* name) {
  BIGNUM* bn = nullptr;
  EVP_PKEY_get_bn_param(k, name, &bn);
  std::vector<uint8_t> bytes(BN_num_bytes(bn));
  BN_bn2bin(bn, bytes.data());
  BN_free(bn);
  return encode_base64url(bytes.data(), bytes.size());
}

}  // namespace

Pkey new_rsa() { return Pkey(EVP_RSA_gen(2048), PkeyFree{}); }
Pkey new_p256() { return Pkey(EVP_EC_gen("P-256"), PkeyFree{}); }

Json public_jwk(EVP_PKEY* k, const std::string& kid) {
  if (EVP_PKEY_is_a(k, "RSA"))
    return {{"kty", "RSA"}, {"kid", kid}, {"use", "sig"}, {"n", bn_b64url(k, OSSL_PKEY_PARAM_RSA_N)},
            {"e", bn_b64url(k, OSSL_PKEY_PARAM_RSA_E)}};
  // Otherwise the key is taken as P-256, whose uncompressed public point is a 0x04 byte, then 32
  // bytes of x and 32 of y, 65 in all. So x starts at offset 1 and y at 33.
  uint8_t point[65];
  size_t len = 0;
  EVP_PKEY_get_octet_string_param(k, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &len);
  return {{"kty", "EC"}, {"kid", kid}, {"crv", "P-256"}, {"x", encode_base64url(point + 1, 32)},
          {"y", encode_base64url(point + 33, 32)}};
}

// Writes the key unencrypted as PEM into a memory buffer and copies it out before the buffer is
// freed.
std::string private_pem(EVP_PKEY* k) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, k, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string pem(data, n);
  BIO_free(bio);
  return pem;
}

// Parameters after '?', decoded by parse_form; when a name repeats, the last value wins.
std::map<std::string, std::string> query_of(const std::string& url) {
  size_t q = url.find('?');
  std::map<std::string, std::string> out;
  if (q == std::string::npos) return out;
  for (auto& [k, v] : parse_form(url.substr(q + 1))) out[k] = v;
  return out;
}

// Both keys are RSA 2048. Only key_ is published, so tokens signed with foreign_ do not verify
// against the JWKS.
FakeOidcProvider::FakeOidcProvider(int port) : key_(new_rsa()), foreign_(new_rsa()) {
  server_.Get("/.well-known/openid-configuration", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(Json{{"issuer", issuer()},
                         {"authorization_endpoint", issuer() + "/authorize"},
                         {"token_endpoint", issuer() + "/token"},
                         {"jwks_uri", issuer() + "/jwks"}}
                        .dump(),
                    "application/json");
  });
  server_.Get("/jwks", [this](const httplib::Request&, httplib::Response& res) {
    Json key = public_jwk(key_.get(), "k1");
    // key_changes overwrite or add fields of the published key after it is built.
    for (auto& [k, v] : scenario.key_changes.items()) key[k] = v;
    res.set_content(Json{{"keys", {key}}}.dump(), "application/json");
  });
  server_.Get("/authorize", [this](const httplib::Request& req, httplib::Response& res) { authorize(req, res); });
  server_.Post("/token", [this](const httplib::Request& req, httplib::Response& res) { token(req, res); });
  // Port 0 binds any free port. A given port is used only if binding succeeds, and the listening
  // thread starts only when port_ is above 0.
  if (port == 0) {
    port_ = server_.bind_to_any_port("127.0.0.1");
  } else if (server_.bind_to_port("127.0.0.1", port)) {
    port_ = port;
  }
  if (port_ > 0) thread_ = std::thread([this] { server_.listen_after_bind(); });
}

// stop makes listen_after_bind return so the join does not block.
FakeOidcProvider::~FakeOidcProvider() {
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

std::map<std::string, std::string> FakeOidcProvider::last_authorize() const {
  std::lock_guard lock(mutex_);
  return last_authorize_;
}

void FakeOidcProvider::authorize(const httplib::Request& req, httplib::Response& res) {
  // The lock guards codes_ and last_authorize_, which the server's threads and the test both
  // reach.
  std::lock_guard lock(mutex_);
  last_authorize_ = query_of(req.target);
  // Each code maps to the parameters of its own request, so several logins can be in flight at
  // once.
  std::string code = "code-" + random_token(8);
  codes_[code] = last_authorize_;
  res.status = 302;
  res.set_header("Location", last_authorize_["redirect_uri"] + "?code=" + code + "&state=" +
                                 percent_encode(last_authorize_["state"]));
}

// The code is erased before any check, so a failed exchange also uses it up; a second try with it
// gets invalid_grant.
void FakeOidcProvider::token(const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(mutex_);
  std::map<std::string, std::string> form;
  for (auto& [k, v] : parse_form(req.body)) form[k] = v;
  auto it = codes_.find(form["code"]);
  auto refuse = [&](const char* why) {
    res.status = 400;
    res.set_content(Json{{"error", why}}.dump(), "application/json");
  };
  if (it == codes_.end()) return refuse("invalid_grant");
  auto auth = it->second;
  codes_.erase(it);
  auto digest = sha256(form["code_verifier"]);
  // S256: the Base64url SHA-256 of code_verifier must equal the code_challenge sent to authorize.
  if (encode_base64url(digest.data(), digest.size()) != auth["code_challenge"] ||
      auth["code_challenge_method"] != "S256")
    return refuse("pkce");
  if (form["client_id"] != client_id || form["redirect_uri"] != auth["redirect_uri"]) return refuse("client");
  // With apple_client_key set, the client secret must be an ES256 JWS that this key verifies and
  // whose sub is client_id; otherwise it is compared as plain text.
  if (apple_client_key) {
    auto jws = verify_jws(form["client_secret"], parse_jwks(Json{{"keys", {public_jwk(apple_client_key.get(), "ak")}}}));
    if (!jws || jws->header["alg"] != "ES256" || jws->claims["sub"] != client_id) return refuse("client_secret");
  } else if (form["client_secret"] != client_secret) {
    return refuse("client_secret");
  }
  int64_t now = std::time(nullptr);
  // The token lives 600 seconds and echoes the nonce from authorize; claim_changes then override
  // or add claims.
  Json claims = {{"iss", issuer()},       {"aud", client_id},       {"sub", "subject-1"},
                 {"iat", now},            {"exp", now + 600},       {"nonce", auth["nonce"]},
                 {"email", email},        {"email_verified", true}, {"given_name", "Ona"},
                 {"family_name", "Idc"}};
  for (auto& [k, v] : scenario.claim_changes.items()) claims[k] = v;
  res.set_content(Json{{"access_token", "at"}, {"token_type", "Bearer"}, {"id_token", id_token(claims)}}.dump(),
                  "application/json");
}

std::string FakeOidcProvider::id_token(const Json& claims) {
  // "none" gives a header and claims with an empty signature part, hence the trailing dot.
  if (scenario.alg == "none") {
    return encode_base64url(Json{{"alg", "none"}, {"kid", "k1"}}.dump()) + "." + encode_base64url(claims.dump()) + ".";
  }
  if (scenario.alg == "HS256") {
    // Signed with a secret anyone knows (the client secret), as in key-confusion attacks.
    std::string input =
        encode_base64url(Json{{"alg", "HS256"}, {"kid", "k1"}}.dump()) + "." + encode_base64url(claims.dump());
    unsigned char mac[32];
    unsigned int len = 0;
    HMAC(EVP_sha256(), client_secret.data(), static_cast<int>(client_secret.size()),
         reinterpret_cast<const unsigned char*>(input.data()), input.size(), mac, &len);
    return input + "." + encode_base64url(mac, len);
  }
  // Signed under kid "k1", matching the JWKS, with key_, or with foreign_ when the scenario asks.
  auto token = sign_jws({{"kid", "k1"}}, claims, scenario.foreign_key ? foreign_.get() : key_.get());
  std::string t = *token;
  // tamper swaps the character 5 from the end, inside the signature, between 'A' and 'B', so it
  // always changes.
  if (scenario.tamper) t[t.size() - 5] = t[t.size() - 5] == 'A' ? 'B' : 'A';
  return t;
}

}  // namespace orvanel::backend::testing
