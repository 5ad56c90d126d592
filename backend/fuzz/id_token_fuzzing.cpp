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

const std::vector<Jwk>& keys() {
  static const std::vector<Jwk> parsed = parse_jwks(nlohmann::json::parse(kKeySet));
  return parsed;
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
