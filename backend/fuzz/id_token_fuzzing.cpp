// Id tokens and key sets come from a provider over the network: whatever they hold, checking them ends in a
// verdict, and a token is taken only with a subject and a vouched-for address from the expected issuer.
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "fuzzing.h"
#include "jwt.h"
#include "oidc.h"

namespace orvanel::backend::fuzzing {
namespace {

// The public half of the key the corpus's tokens were signed with.
constexpr const char* kKeySet =
    R"({"keys":[{"kty":"EC","crv":"P-256","kid":"fuzz-1","alg":"ES256","use":"sig",)"
    R"("x":"mzBMLP-lumJNHWXKOo6pzLqHzO34WCEh2__gNtck6fU","y":"Qd8G5WwsLg-ZH8B7in7iGtRJJ3Nd0D2h6kYS91YF8CU"}]})";
const IdTokenExpectation kExpected{"https://issuer.example", "orvanel-client", "nonce-1", 1700000000};

// A key the target holds both halves of, published beside the corpus's under its own id, so that headers and
// claims the input chooses arrive signed and meet the claim rules rather than stopping at the signature.
constexpr const char* kHeldKeyPem =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgLh3nLj4U/DLFd7xN\n"
    "5J6gGkQM55DMAGEqypNf4TJbWiahRANCAAQQObUKJWxtnumhoXDckCokz5CDKZ+t\n"
    "vw+x97axUwRqh4f1W7rb7zlz3wQ7Xl3uvRn80hBGHAkKI6ieRHCQ3EQ5\n"
    "-----END PRIVATE KEY-----\n";
constexpr const char* kHeldKey =
    R"({"kty":"EC","crv":"P-256","kid":"fuzz-held","alg":"ES256","use":"sig",)"
    R"("x":"EDm1CiVsbZ7poaFw3JAqJM-Qgymfrb8Psfe2sVMEaoc","y":"h_VbutvvOXPfBDteXe69GfzSEEYcCQojqJ5EcJDcRDk"})";

const std::vector<Jwk>& keys() {
  static const std::vector<Jwk> parsed = parse_jwks(nlohmann::json::parse(kKeySet));
  return parsed;
}

// The corpus's key and the held one.
const std::vector<Jwk>& both_keys() {
  static const std::vector<Jwk> parsed = [] {
    auto set = nlohmann::json::parse(kKeySet);
    set["keys"].push_back(nlohmann::json::parse(kHeldKey));
    return parse_jwks(set);
  }();
  return parsed;
}

bool is_text(const nlohmann::json& j, const char* name, const std::string& value) {
  return j.contains(name) && j[name].is_string() && j[name] == value;
}

// The claim rules, written apart from the check: whether a token signed by the held key with this header and
// these claims is to be taken.
bool to_be_taken(const nlohmann::json& header, const nlohmann::json& c) {
  if (!is_text(header, "kid", "fuzz-held") || header.contains("crit")) return false;
  std::string iss = c.contains("iss") && c["iss"].is_string() ? c["iss"].get<std::string>() : "";
  while (!iss.empty() && iss.back() == '/') iss.pop_back();
  if (iss != kExpected.issuer) return false;
  bool audience = is_text(c, "aud", kExpected.client_id);
  if (c.contains("aud") && c["aud"].is_array()) {
    for (const auto& a : c["aud"]) audience = audience || a == kExpected.client_id;
    if (c["aud"].size() > 1 && !is_text(c, "azp", kExpected.client_id)) audience = false;
  }
  if (!audience || !c.contains("exp") || !c["exp"].is_number()) return false;
  double now = static_cast<double>(kExpected.now_seconds);
  if (c["exp"].get<double>() + 60 < now) return false;
  if (c.contains("iat") && c["iat"].is_number() && c["iat"].get<double>() > now + 60) return false;
  if (!is_text(c, "nonce", kExpected.nonce)) return false;
  bool verified = c.contains("email_verified") && (c["email_verified"] == true || c["email_verified"] == "true");
  if (!c.contains("email") || !c["email"].is_string() || c["email"] == "" || !verified) return false;
  return c.contains("sub") && c["sub"].is_string() && !c["sub"].get<std::string>().empty() &&
         c["sub"].get<std::string>().size() <= 255;
}

// "S" and {"header": {...}, "claims": {...}}: signed with the held key and checked, the verdict must be the
// rules' verdict.
void signed_claims(std::string_view input) {
  static const Pkey held = *load_private_key_pem(kHeldKeyPem);
  auto doc = nlohmann::json::parse(input, nullptr, false);
  if (!doc.is_object() || !doc.contains("header") || !doc["header"].is_object() || !doc.contains("claims") ||
      !doc["claims"].is_object())
    return;
  auto token = sign_jws(doc["header"], doc["claims"], held.get());
  FUZZ_CHECK(token.has_value());
  auto identity = check_id_token(*token, both_keys(), kExpected);
  FUZZ_CHECK(identity.has_value() == to_be_taken(doc["header"], doc["claims"]));
  if (identity) FUZZ_CHECK(identity->subject == doc["claims"]["sub"] && identity->email == doc["claims"]["email"]);
}

}  // namespace

void id_token(const uint8_t* data, size_t size) {
  std::string_view input = orvanel::fuzz::as_text(data, size);
  FUZZ_CHECK(keys().size() == 1);
  if (!input.empty() && input[0] == 'K') {
    auto doc = nlohmann::json::parse(input.substr(1), nullptr, false);
    if (doc.is_discarded()) return;
    for (const Jwk& k : parse_jwks(doc)) FUZZ_CHECK(k.key && (k.kty == "RSA" || k.kty == "EC"));
    return;
  }
  if (!input.empty() && input[0] == 'S') return signed_claims(input.substr(1));
  if (!input.empty() && input[0] == 'V') {
    auto jws = verify_jws(std::string(input.substr(1)), keys());
    if (jws) FUZZ_CHECK(jws->header["alg"] == "ES256" && jws->claims.is_object());
    return;
  }
  auto identity = check_id_token(std::string(input), keys(), kExpected);
  if (!identity) return;
  FUZZ_CHECK(identity->issuer == kExpected.issuer);
  FUZZ_CHECK(!identity->subject.empty() && identity->subject.size() <= 255);
  FUZZ_CHECK(!identity->email.empty());
}

}  // namespace orvanel::backend::fuzzing
