// Provider sign-in against a fake OpenID provider on loopback (discovery, authorize, token, keys).
#include <openssl/core_names.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>

#include <mutex>

#include "backend_fixture.h"
#include "crypto.h"
#include "jwt.h"
#include "oidc.h"
#include "service_internal.h"

namespace orvanel::backend::testing {
namespace {

Pkey new_rsa() { return Pkey(EVP_RSA_gen(2048), PkeyFree{}); }
Pkey new_p256() { return Pkey(EVP_EC_gen("P-256"), PkeyFree{}); }

std::string bn_b64url(EVP_PKEY* k, const char* name) {
  BIGNUM* bn = nullptr;
  EVP_PKEY_get_bn_param(k, name, &bn);
  std::vector<uint8_t> bytes(BN_num_bytes(bn));
  BN_bn2bin(bn, bytes.data());
  BN_free(bn);
  return encode_base64url(bytes.data(), bytes.size());
}

Json public_jwk(EVP_PKEY* k, const std::string& kid) {
  if (EVP_PKEY_is_a(k, "RSA"))
    return {{"kty", "RSA"}, {"kid", kid}, {"use", "sig"}, {"n", bn_b64url(k, OSSL_PKEY_PARAM_RSA_N)},
            {"e", bn_b64url(k, OSSL_PKEY_PARAM_RSA_E)}};
  uint8_t point[65];
  size_t len = 0;
  EVP_PKEY_get_octet_string_param(k, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &len);
  return {{"kty", "EC"}, {"kid", kid}, {"crv", "P-256"}, {"x", encode_base64url(point + 1, 32)},
          {"y", encode_base64url(point + 33, 32)}};
}

std::string private_pem(EVP_PKEY* k) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, k, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string pem(data, n);
  BIO_free(bio);
  return pem;
}

std::map<std::string, std::string> query_of(const std::string& url) {
  size_t q = url.find('?');
  std::map<std::string, std::string> out;
  if (q == std::string::npos) return out;
  for (auto& [k, v] : parse_form(url.substr(q + 1))) out[k] = v;
  return out;
}

std::string path_of(const std::string& url) {
  std::string origin, rest;
  split_url(url, origin, rest);
  return rest;
}

// What the fake provider puts in the next id token, and how it signs it.
struct Scenario {
  Json claim_changes = Json::object();
  std::string alg;          // "none" or "HS256" to forge; empty to sign properly
  bool tamper = false;      // flip a byte of the signature
  bool foreign_key = false; // sign with a key the provider does not publish under that kid
};

Scenario with_claims(Json changes) {
  Scenario s;
  s.claim_changes = std::move(changes);
  return s;
}
Scenario signed_as(std::string alg, bool tamper, bool foreign_key) {
  Scenario s;
  s.alg = std::move(alg);
  s.tamper = tamper;
  s.foreign_key = foreign_key;
  return s;
}

class FakeProvider {
 public:
  FakeProvider() : key_(new_rsa()), foreign_(new_rsa()) {
    server_.Get("/.well-known/openid-configuration", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(Json{{"issuer", issuer()},
                           {"authorization_endpoint", issuer() + "/authorize"},
                           {"token_endpoint", issuer() + "/token"},
                           {"jwks_uri", issuer() + "/jwks"}}
                          .dump(),
                      "application/json");
    });
    server_.Get("/jwks", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(Json{{"keys", {public_jwk(key_.get(), "k1")}}}.dump(), "application/json");
    });
    server_.Get("/authorize", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      last_authorize = query_of(req.target);
      std::string code = "code-" + random_token(8);
      codes_[code] = last_authorize;
      res.status = 302;
      res.set_header("Location", last_authorize["redirect_uri"] + "?code=" + code + "&state=" +
                                     percent_encode(last_authorize["state"]));
    });
    server_.Post("/token", [this](const httplib::Request& req, httplib::Response& res) { token(req, res); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~FakeProvider() {
    server_.stop();
    thread_.join();
  }
  std::string issuer() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::string client_id = "orvanel-client";
  std::string client_secret = "provider-secret";
  Pkey apple_client_key;  // when set, the client secret must be an ES256 token signed with it
  std::string email = "oidc.user@example.com";
  Scenario scenario;
  std::map<std::string, std::string> last_authorize;
  int token_calls = 0;

 private:
  void token(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    ++token_calls;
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
    if (encode_base64url(digest.data(), digest.size()) != auth["code_challenge"] ||
        auth["code_challenge_method"] != "S256")
      return refuse("pkce");
    if (form["client_id"] != client_id || form["redirect_uri"] != auth["redirect_uri"]) return refuse("client");
    if (apple_client_key) {
      auto jws = verify_jws(form["client_secret"], parse_jwks(Json{{"keys", {public_jwk(apple_client_key.get(), "ak")}}}));
      if (!jws || jws->header["alg"] != "ES256" || jws->claims["sub"] != client_id) return refuse("client_secret");
    } else if (form["client_secret"] != client_secret) {
      return refuse("client_secret");
    }
    int64_t now = std::time(nullptr);
    Json claims = {{"iss", issuer()},       {"aud", client_id},       {"sub", "subject-1"},
                   {"iat", now},            {"exp", now + 600},       {"nonce", auth["nonce"]},
                   {"email", email},        {"email_verified", true}, {"given_name", "Ona"},
                   {"family_name", "Idc"}};
    for (auto& [k, v] : scenario.claim_changes.items()) claims[k] = v;
    res.set_content(Json{{"access_token", "at"}, {"token_type", "Bearer"}, {"id_token", id_token(claims)}}.dump(),
                    "application/json");
  }

  std::string id_token(const Json& claims) {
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
    auto token = sign_jws({{"kid", "k1"}}, claims, scenario.foreign_key ? foreign_.get() : key_.get());
    std::string t = *token;
    if (scenario.tamper) t[t.size() - 5] = t[t.size() - 5] == 'A' ? 'B' : 'A';
    return t;
  }

  Pkey key_, foreign_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::map<std::string, std::map<std::string, std::string>> codes_;
};

class ProviderSignIn : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    settings.google.issuer = fake.issuer();
    settings.google.client_id = fake.client_id;
    settings.google.client_secret = fake.client_secret;
    start();
  }

  std::string location(const httplib::Result& r) {
    EXPECT_TRUE(r);
    if (!r) return "";
    EXPECT_EQ(r->status, 302) << r->body;
    return r->get_header_value("Location");
  }

  // Runs the browser's part up to the provider's redirect back; answers the callback URL on the backend.
  std::string start_sign_in(const std::string& provider, const std::string& client_state) {
    httplib::Client backend("127.0.0.1", port);
    std::string to_provider = location(
        backend.Get("/api/v1/auth/" + provider + "?source=desktop&clientState=" + client_state));
    EXPECT_EQ(to_provider.rfind(fake.issuer() + "/authorize?", 0), 0u) << to_provider;
    httplib::Client provider_client("127.0.0.1", std::stoi(fake.issuer().substr(fake.issuer().rfind(':') + 1)));
    return location(provider_client.Get(path_of(to_provider)));
  }

  // The callback page's query at the end of a sign-in.
  std::map<std::string, std::string> finish(const std::string& callback) {
    httplib::Client backend("127.0.0.1", port);
    std::string end = location(backend.Get(path_of(callback)));
    EXPECT_EQ(end.rfind("https://app.example/auth/callback", 0), 0u) << end;
    return query_of(end);
  }

  FakeProvider fake;
};

const std::string kClientState = "client-State_0123456789";

TEST_F(ProviderSignIn, EndsAtTheCallbackPageWithTokensAndTheClientState) {
  auto q = finish(start_sign_in("google", kClientState));
  ASSERT_TRUE(q.count("accessToken")) << "no tokens";
  EXPECT_FALSE(q["refreshToken"].empty());
  EXPECT_EQ(q["source"], "desktop");
  EXPECT_EQ(q["clientState"], kClientState);
  // What the provider was asked for: PKCE, state and nonce, our own callback.
  EXPECT_EQ(fake.last_authorize["code_challenge_method"], "S256");
  EXPECT_FALSE(fake.last_authorize["nonce"].empty());
  EXPECT_NE(fake.last_authorize["state"], fake.last_authorize["nonce"]);
  EXPECT_EQ(fake.last_authorize["redirect_uri"], "http://127.0.0.1:0/api/v1/auth/google/callback");

  auto me = send("GET", "/api/v1/auth/verify", std::nullopt, q["accessToken"]);
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(me.body["user"]["email"], fake.email);
  auto log = send("GET", "/api/v1/activity", std::nullopt, q["accessToken"]);
  EXPECT_EQ(log.body["activities"][0]["eventType"], "oauth_login");
  EXPECT_EQ(log.body["activities"][0]["metadata"]["provider"], "google");
  // An account made by a provider has no public key: nobody can find it to share with.
  EXPECT_EQ(send("GET", "/api/v1/users/public-key/" + percent_encode(fake.email)).status, 404);
  Account other = sign_up("searcher@example.com");
  EXPECT_TRUE(send("GET", "/api/v1/users/autocomplete?q=oidc", std::nullopt, other.access).body["users"].empty());
  EXPECT_EQ(send("POST", "/api/v1/auth/refresh", std::nullopt, "", {{"x-refresh-token", q["refreshToken"]}}).status,
            200);
}

TEST_F(ProviderSignIn, AVerifiedAddressSignsIntoTheExistingAccount) {
  Account a = sign_up("Existing@Example.com");
  fake.email = "existing@example.com";
  auto q = finish(start_sign_in("google", kClientState));
  ASSERT_TRUE(q.count("accessToken"));
  EXPECT_EQ(send("GET", "/api/v1/auth/verify", std::nullopt, q["accessToken"]).body["user"]["id"], a.id);
}

TEST_F(ProviderSignIn, BadIdTokensEndWithoutTokens) {
  int64_t now = std::time(nullptr);
  struct Case {
    const char* what;
    Scenario scenario;
  } cases[] = {
      {"wrong audience", with_claims({{"aud", "someone-else"}})},
      {"wrong issuer", with_claims({{"iss", "https://issuer.example"}})},
      {"expired", with_claims({{"exp", now - 3600}})},
      {"nonce mismatch", with_claims({{"nonce", "not-the-nonce"}})},
      {"unverified e-mail", with_claims({{"email_verified", false}})},
      {"no e-mail", with_claims({{"email", nullptr}})},
      {"alg none", signed_as("none", false, false)},
      {"HS256", signed_as("HS256", false, false)},
      {"bad signature", signed_as("", true, false)},
      {"unpublished key", signed_as("", false, true)},
  };
  for (const Case& c : cases) {
    fake.scenario = c.scenario;
    auto q = finish(start_sign_in("google", kClientState));
    EXPECT_FALSE(q.count("accessToken")) << c.what;
    EXPECT_FALSE(q.count("refreshToken")) << c.what;
  }
  database->db().transact(Access::read, [&](Sql& sql) {
    EXPECT_EQ(sql.query("SELECT COUNT(*) FROM users").at(0).integer(0), 0);
  });
}

TEST_F(ProviderSignIn, StatesAreSingleUseAndShortLived) {
  std::string callback = start_sign_in("google", kClientState);
  EXPECT_TRUE(finish(callback).count("accessToken"));
  EXPECT_FALSE(finish(callback).count("accessToken"));  // replayed

  std::string forged = path_of(callback);
  forged = forged.substr(0, forged.find("state=")) + "state=unknown-state";
  EXPECT_FALSE(finish("http://x" + forged).count("accessToken"));

  std::string stale = start_sign_in("google", kClientState);
  clock_offset = 11 * 60;  // past the ten minutes
  EXPECT_FALSE(finish(stale).count("accessToken"));
}

TEST_F(ProviderSignIn, ClientStateMustHaveItsForm) {
  httplib::Client backend("127.0.0.1", port);
  for (const std::string& bad : {std::string("short"), std::string(129, 'a'), std::string("has%20space-and-more"),
                                 std::string("semi;colon_0123456789")}) {
    auto r = backend.Get("/api/v1/auth/google?source=desktop&clientState=" + bad);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << bad;
  }
  auto unknown = backend.Get("/api/v1/auth/apple?source=desktop");  // not configured here
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
  EXPECT_EQ(Json::parse(unknown->body)["error"], "provider_not_configured");
}

TEST_F(ProviderSignIn, AppleAnswersWithAFormPostAndASignedClientSecret) {
  Pkey team_key = new_p256();
  fake.apple_client_key = team_key;
  settings.apple.issuer = fake.issuer();
  settings.apple.client_id = fake.client_id;
  settings.apple.team_id = "TEAM123";
  settings.apple.key_id = "ak";
  settings.apple.private_key_pem = private_pem(team_key.get());
  start();

  std::string callback = start_sign_in("apple", kClientState);
  EXPECT_EQ(fake.last_authorize["response_mode"], "form_post");
  auto q = query_of(callback);
  httplib::Client backend("127.0.0.1", port);
  std::string end = location(backend.Post(path_of(callback).substr(0, path_of(callback).find('?')),
                                          "code=" + percent_encode(q["code"]) + "&state=" + percent_encode(q["state"]),
                                          "application/x-www-form-urlencoded"));
  auto done = query_of(end);
  ASSERT_TRUE(done.count("accessToken")) << end;
  EXPECT_EQ(done["clientState"], kClientState);
  auto log = send("GET", "/api/v1/activity", std::nullopt, done["accessToken"]);
  EXPECT_EQ(log.body["activities"][0]["metadata"]["provider"], "apple");
}

TEST(IdTokenSignatures, Es256TokensVerifyAndTamperingIsCaught) {
  Pkey key = new_p256();
  auto keys = parse_jwks(Json{{"keys", {public_jwk(key.get(), "e1")}}});
  ASSERT_EQ(keys.size(), 1u);
  auto token = sign_jws({{"kid", "e1"}}, {{"sub", "x"}}, key.get());
  ASSERT_TRUE(token);
  auto ok = verify_jws(*token, keys);
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->claims["sub"], "x");
  std::string changed = *token;
  changed[changed.find('.') + 2] ^= 1;  // a claim byte
  EXPECT_FALSE(verify_jws(changed, keys));
  // An RSA key published under the same kid does not accept an ES256 header.
  auto rsa = parse_jwks(Json{{"keys", {public_jwk(new_rsa().get(), "e1")}}});
  EXPECT_FALSE(verify_jws(*token, rsa));
}

}  // namespace
}  // namespace orvanel::backend::testing
