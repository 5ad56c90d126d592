#pragma once
// The backend's fuzz targets as plain functions: the libFuzzer entry files call them, and the backend's test
// suite replays their corpora (corpus/<target>/) through them.
#include <cstddef>
#include <cstdint>

namespace orvanel::backend::fuzzing {

// One whole request to Service::handle, on a SQLite store with live accounts. The input is "METHOD TARGET",
// header lines, an empty line and the body; @TOKEN_A, @TOKEN_B, @SECTION and @SHARE stand for a live
// account's access token, the other's, A's section shared with B, and that share.
void service_request(const uint8_t* data, size_t size);

// An id token and a key set: "K" and a JWK set for parse_jwks, "V" and a token for verify_jws, "S" and a
// header and claims that the target signs itself for check_id_token, otherwise a token for check_id_token,
// each against fixed P-256 keys.
void id_token(const uint8_t* data, size_t size);

}  // namespace orvanel::backend::fuzzing
