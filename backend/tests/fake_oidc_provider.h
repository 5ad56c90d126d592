#pragma once
// A fake OpenID provider on loopback (discovery, authorize, token, keys): the backend's provider sign-in is
// pointed at it by its issuer. It signs in whoever asks, as `email`, after checking what a real provider
// checks of the client (PKCE, client id and secret, redirect URI, single-use codes). The backend's tests
// drive it in-process; orvanel-fake-oidc serves it as a program of its own for the real-window tests.
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "jwt.h"

namespace orvanel::backend::testing {

Pkey new_rsa();
Pkey new_p256();
nlohmann::json public_jwk(EVP_PKEY* key, const std::string& kid);
std::string private_pem(EVP_PKEY* key);
// The query of a URL (or of a request target) as a map.
std::map<std::string, std::string> query_of(const std::string& url);

// What the fake provider puts in the next id token, and how it signs it.
struct Scenario {
  nlohmann::json claim_changes = nlohmann::json::object();
  std::string alg;           // "none" or "HS256" to forge; empty to sign properly
  bool tamper = false;       // flip a byte of the signature
  bool foreign_key = false;  // sign with a key the provider does not publish under that kid
  nlohmann::json key_changes = nlohmann::json::object();  // members replaced in the key it publishes
};

class FakeOidcProvider {
 public:
  // Listens on 127.0.0.1:`port` (0: a free port) on a thread of its own.
  explicit FakeOidcProvider(int port = 0);
  ~FakeOidcProvider();
  FakeOidcProvider(const FakeOidcProvider&) = delete;
  FakeOidcProvider& operator=(const FakeOidcProvider&) = delete;

  bool listening() const { return port_ > 0; }
  std::string issuer() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

  // Set these before the sign-in they are for.
  std::string client_id = "orvanel-client";
  std::string client_secret = "provider-secret";
  Pkey apple_client_key;  // when set, the client secret must be an ES256 token signed with it
  std::string email = "oidc.user@example.com";
  Scenario scenario;

  // The query of the last authorization request.
  std::map<std::string, std::string> last_authorize() const;

 private:
  void authorize(const httplib::Request& req, httplib::Response& res);
  void token(const httplib::Request& req, httplib::Response& res);
  std::string id_token(const nlohmann::json& claims);

  Pkey key_, foreign_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> last_authorize_;
  std::map<std::string, std::map<std::string, std::string>> codes_;
};

}  // namespace orvanel::backend::testing
