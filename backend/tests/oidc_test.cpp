// Provider sign-in against a fake OpenID provider on loopback (discovery, authorize, token, keys).
#include "backend_fixture.h"
#include "crypto.h"
#include "fake_oidc_provider.h"
#include "jwt.h"
#include "oidc.h"
#include "service_internal.h"

namespace orvanel::backend::testing {
namespace {

std::string path_of(const std::string& url) {
  std::string origin, rest;
  split_url(url, origin, rest);
  return rest;
}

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
  std::string start_sign_in(const std::string& provider, const std::string& client_state,
                            FakeOidcProvider* at = nullptr) {
    FakeOidcProvider& p = at ? *at : fake;
    httplib::Client backend("127.0.0.1", port);
    std::string to_provider = location(
        backend.Get("/api/v1/auth/" + provider + "?source=desktop&clientState=" + client_state));
    EXPECT_EQ(to_provider.rfind(p.issuer() + "/authorize?", 0), 0u) << to_provider;
    httplib::Client provider_client("127.0.0.1", p.port());
    return location(provider_client.Get(path_of(to_provider)));
  }

  // Switches Apple sign-in on against `at`, with a team key of its own, and restarts the service.
  void enable_apple(FakeOidcProvider& at) {
    Pkey team_key = new_p256();
    at.apple_client_key = team_key;
    settings.apple.issuer = at.issuer();
    settings.apple.client_id = at.client_id;
    settings.apple.team_id = "TEAM123";
    settings.apple.key_id = "ak";
    settings.apple.private_key_pem = private_pem(team_key.get());
    start();
  }

  // Apple answers with a form POST of the code and state to the callback.
  std::string post_callback(const std::string& callback) {
    auto q = query_of(callback);
    httplib::Client backend("127.0.0.1", port);
    return location(backend.Post(path_of(callback).substr(0, path_of(callback).find('?')),
                                 "code=" + percent_encode(q["code"]) + "&state=" + percent_encode(q["state"]),
                                 "application/x-www-form-urlencoded"));
  }

  // The callback page's query at the end of a sign-in.
  std::map<std::string, std::string> finish(const std::string& callback) {
    httplib::Client backend("127.0.0.1", port);
    std::string end = location(backend.Get(path_of(callback)));
    EXPECT_EQ(end.rfind("https://app.example/auth/callback", 0), 0u) << end;
    return query_of(end);
  }

  FakeOidcProvider fake;
};

const std::string kClientState = "client-State_0123456789";

TEST_F(ProviderSignIn, EndsAtTheCallbackPageWithTokensAndTheClientState) {
  auto q = finish(start_sign_in("google", kClientState));
  ASSERT_TRUE(q.count("accessToken")) << "no tokens";
  EXPECT_FALSE(q["refreshToken"].empty());
  EXPECT_EQ(q["source"], "desktop");
  EXPECT_EQ(q["clientState"], kClientState);
  // What the provider was asked for: PKCE, state and nonce, our own callback.
  EXPECT_EQ(fake.last_authorize()["code_challenge_method"], "S256");
  EXPECT_FALSE(fake.last_authorize()["nonce"].empty());
  EXPECT_NE(fake.last_authorize()["state"], fake.last_authorize()["nonce"]);
  EXPECT_EQ(fake.last_authorize()["redirect_uri"], "http://127.0.0.1:0/api/v1/auth/google/callback");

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

TEST_F(ProviderSignIn, APasswordAccountsAddressIsRefusedNotMerged) {
  // Whoever registered the address first holds that account's password; the provider's user must not land in it.
  Account a = sign_up("Existing@Example.com");
  fake.email = "existing@example.com";
  auto q = finish(start_sign_in("google", kClientState));
  EXPECT_FALSE(q.count("accessToken"));
  EXPECT_FALSE(q.count("refreshToken"));
  EXPECT_EQ(q["error"], "account_exists");
  database->db().transact(Access::read, [&](Sql& sql) {
    EXPECT_EQ(sql.query("SELECT COUNT(*) FROM provider_identities").at(0).integer(0), 0);
    EXPECT_EQ(sql.query("SELECT COUNT(*) FROM sessions WHERE user_id = $1", {a.id}).at(0).integer(0), 1);
  });
}

// The subject names a provider's account for good; its address may later belong to someone else there, or
// elsewhere. A new identity with the address of an account some identity already holds ends like the password
// case, and the victim's account keeps its one identity.
TEST_F(ProviderSignIn, ANewIdentityNeverEntersAnAccountAnIdentityHolds) {
  FakeOidcProvider other;
  enable_apple(other);
  auto victim = finish(start_sign_in("google", kClientState));
  ASSERT_TRUE(victim.count("accessToken"));
  std::string victim_id = send("GET", "/api/v1/auth/verify", std::nullopt, victim["accessToken"]).body["user"]["id"];

  std::string upper = fake.email;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  other.email = fake.email;
  other.scenario = with_claims({{"sub", "subject-1"}});  // the same subject, at another issuer
  struct Case {
    const char* what;
    std::string provider;
    Scenario scenario;
  } cases[] = {
      {"same issuer, new subject", "google", with_claims({{"sub", "subject-9"}})},
      {"same issuer, address in upper case", "google", with_claims({{"sub", "subject-8"}, {"email", upper}})},
      {"other issuer", "apple", {}},
  };
  for (const Case& c : cases) {
    fake.scenario = c.scenario;
    auto q = c.provider == "apple" ? query_of(post_callback(start_sign_in("apple", kClientState, &other)))
                                   : finish(start_sign_in("google", kClientState));
    EXPECT_FALSE(q.count("accessToken")) << c.what;
    EXPECT_EQ(q["error"], "account_exists") << c.what;
  }
  database->db().transact(Access::read, [&](Sql& sql) {
    EXPECT_EQ(sql.query("SELECT COUNT(*) FROM provider_identities").at(0).integer(0), 1);
    EXPECT_EQ(sql.query("SELECT COUNT(*) FROM sessions WHERE user_id = $1", {victim_id}).at(0).integer(0), 1);
  });
  // The victim's own identity still signs in to the account.
  fake.scenario = {};
  auto again = finish(start_sign_in("google", kClientState));
  EXPECT_EQ(send("GET", "/api/v1/auth/verify", std::nullopt, again["accessToken"]).body["user"]["id"], victim_id);
}

TEST_F(ProviderSignIn, IdentitiesAreLinkedByIssuerAndSubject) {
  auto sign_in = [&] {
    auto q = finish(start_sign_in("google", kClientState));
    auto me = send("GET", "/api/v1/auth/verify", std::nullopt, q["accessToken"]);
    EXPECT_EQ(me.status, 200) << q["error"];
    return me.body["user"].value("id", "");
  };
  // An account a provider sign-in made before identities were linked: no password, no link.
  std::string legacy = "legacy-account-id";
  database->db().transact(Access::write, [&](Sql& sql) {
    sql.query("INSERT INTO users (id, email, email_key, first_name, last_name, created_at) "
              "VALUES ($1, 'oidc.user@example.com', 'oidc.user@example.com', 'Ona', 'Old', 1)",
              {legacy});
  });
  EXPECT_EQ(sign_in(), legacy);
  database->db().transact(Access::read, [&](Sql& sql) {
    auto rows = sql.query("SELECT issuer, subject FROM provider_identities WHERE user_id = $1", {legacy});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text(0), fake.issuer());
    EXPECT_EQ(rows[0].text(1), "subject-1");
  });
  // The provider's account keeps its account here when its e-mail changes.
  fake.email = "renamed@example.com";
  EXPECT_EQ(sign_in(), legacy);
  // A new subject with a new address is a new account; an address outside printable ASCII makes none.
  fake.scenario = with_claims({{"sub", "subject-2"}, {"email", "second@example.com"}});
  std::string second = sign_in();
  EXPECT_FALSE(second.empty());
  EXPECT_NE(second, legacy);
  fake.scenario = with_claims({{"sub", "subject-3"}, {"email", "\u00e4lice@example.com"}});
  auto refused = finish(start_sign_in("google", kClientState));
  EXPECT_FALSE(refused.count("accessToken"));
  EXPECT_EQ(refused["error"], "invalid_email");
  fake.scenario = with_claims({{"sub", nullptr}});
  EXPECT_FALSE(finish(start_sign_in("google", kClientState)).count("accessToken"));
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

// A key whose id, algorithm or curve is not text is no key: the sign-in it was to check fails as any other.
TEST_F(ProviderSignIn, AKeySetWithMembersOfTheWrongTypeEndsTheSignInAsFailed) {
  for (Json changes : {Json{{"kid", 1}}, Json{{"alg", {"RS256"}}}, Json{{"crv", 256}}}) {
    start();  // a service that has not fetched the provider's keys yet
    fake.scenario.key_changes = changes;
    auto q = finish(start_sign_in("google", kClientState));
    EXPECT_EQ(q["error"], "sign_in_failed") << changes.dump();
    EXPECT_FALSE(q.count("accessToken")) << changes.dump();
  }
  // An id token whose header names its key by a number is refused, not a failure of the check itself.
  Pkey key = new_p256();
  auto keys = parse_jwks(Json{{"keys", {public_jwk(key.get(), "e1")}}});
  auto token = sign_jws({{"kid", 1}}, {{"sub", "x"}}, key.get());
  ASSERT_TRUE(token);
  EXPECT_FALSE(verify_jws(*token, keys));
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
  enable_apple(fake);
  std::string callback = start_sign_in("apple", kClientState);
  EXPECT_EQ(fake.last_authorize()["response_mode"], "form_post");
  std::string end = post_callback(callback);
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

// A token under a key id the set lacks is told apart from a bad one: only the first makes the provider's keys
// worth fetching again.
TEST(IdTokenSignatures, AnUnknownKeyIsToldApartFromABadToken) {
  Pkey key = new_p256();
  auto keys = parse_jwks(Json{{"keys", {public_jwk(key.get(), "e1")}}});
  auto rotated = sign_jws({{"kid", "e2"}}, {{"sub", "x"}}, key.get());
  auto tampered = sign_jws({{"kid", "e1"}}, {{"sub", "x"}}, key.get());
  ASSERT_TRUE(rotated && tampered);
  (*tampered)[tampered->find('.') + 2] ^= 1;
  IdTokenExpectation expected{"https://issuer.example", "client", "nonce", 0};
  struct Case {
    const char* what;
    std::string token;
    TokenErrorKind kind;
  } cases[] = {{"unknown key id", *rotated, TokenErrorKind::unknown_key},
               {"tampered claims", *tampered, TokenErrorKind::refused}};
  for (const Case& c : cases) {
    auto jws = verify_jws(c.token, keys);
    ASSERT_FALSE(jws) << c.what;
    EXPECT_EQ(jws.error().kind, c.kind) << c.what;
    auto identity = check_id_token(c.token, keys, expected);
    ASSERT_FALSE(identity) << c.what;
    EXPECT_EQ(identity.error().kind, c.kind) << c.what;
  }
  EXPECT_EQ(check_id_token(*rotated, keys, expected).error().message, "id token refused: no key for the token");
}

}  // namespace
}  // namespace orvanel::backend::testing
