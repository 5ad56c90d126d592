// The section and suggestion commands: their answers' form, round trips and the order their faults are told in.
#include <gtest/gtest.h>

#include "command_bodies_fixture.h"
#include "security/base64.h"
#include "security/cipher.h"
#include "security/keys.h"

namespace orvanel {
namespace {

// Empty section data still yields all four fields, in a fixed key order and with fixed base64
// lengths. Both are checked here because callers read the answer by these names and in this order.
TEST_F(CommandBodies, SectionsRoundTripAndReportFaultsInOrder) {
  ordered_json empty = ok("encrypt_section_for_storage", R"({"sectionData":""})");
  std::vector<size_t> lengths;
  std::vector<std::string> keys;
  for (auto it = empty.begin(); it != empty.end(); ++it) {
    keys.push_back(it.key());
    lengths.push_back(it.value().get<std::string>().size());
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"encrypted_data", "nonce", "encrypted_dek", "dek_nonce"}));
  EXPECT_EQ(lengths, (std::vector<size_t>{24, 16, 64, 16}));
  // This turns an encrypt answer's snake_case keys into the camelCase arguments that the decrypt
  // commands take. `data_key` renames only the ciphertext field, so the same seal can also feed
  // decrypt_suggestion.
  auto args = [](const ordered_json& s, const std::string& data_key = "encryptedData") {
    ordered_json a;
    a[data_key] = s["encrypted_data"];
    a["nonce"] = s["nonce"];
    a["encryptedDek"] = s["encrypted_dek"];
    a["dekNonce"] = s["dek_nonce"];
    return a;
  };
  EXPECT_EQ(ok("decrypt_section_from_storage", args(empty).dump())["plaintext"], "");

  ordered_json one = ok("encrypt_section_for_storage", R"({"sectionData":"same"})");
  ordered_json two = ok("encrypt_section_for_storage", R"({"sectionData":"same"})");
  // Sealing the same text twice gives a different wrapped data key, nonce and ciphertext. So each
  // call draws a fresh data key and nonce rather than deriving them from the input.
  EXPECT_NE(one["encrypted_dek"], two["encrypted_dek"]);
  EXPECT_NE(one["nonce"], two["nonce"]);
  EXPECT_NE(one["encrypted_data"], two["encrypted_data"]);
  // A section's seal opens as a suggestion once its ciphertext is passed as encryptedSuggestion,
  // so both commands read the same form.
  EXPECT_EQ(ok("decrypt_suggestion", args(two, "encryptedSuggestion").dump())["plaintext"], "same");

  ordered_json bad = args(one);
  // The nonce here is valid base64 but of a length the command refuses before it tries to decrypt.
  bad["nonce"] = base64_encode(Bytes(16, 0));
  EXPECT_EQ(error("decrypt_section_from_storage", bad.dump()), "Invalid nonce length");
  bad = args(one);
  // Both the data key and the data are bad, yet only the data key's fault is told, so the
  // encrypted DEK is decoded before the encrypted data.
  bad["encryptedDek"] = "abc";
  bad["encryptedData"] = "!!";
  EXPECT_EQ(error("decrypt_section_from_storage", bad.dump()), "Invalid base64 for encrypted DEK: Invalid padding");
  bad = args(one);
  bad["encryptedData"] = "!!";
  EXPECT_TRUE(error("decrypt_section_from_storage", bad.dump()).starts_with("Invalid base64 for encrypted data: "));
  bad = args(one);
  // Ciphertext sealed under another seal's data key fails at the cipher itself, and the message
  // carries the cipher's own failure text.
  bad["encryptedData"] = two["encrypted_data"];
  EXPECT_EQ(error("decrypt_section_from_storage", bad.dump()), "Decryption failed: " + std::string(kCipherFailure));
}

TEST_F(CommandBodies, ANextVersionIsSealedUnderTheKeptKeyThatRecipientsHold) {
  ordered_json first = ok("encrypt_section_for_storage", R"({"sectionData":"v1"})");
  ordered_json kept;
  kept["sectionData"] = "v2";
  kept["encryptedDek"] = first["encrypted_dek"];
  kept["dekNonce"] = first["dek_nonce"];
  // The kept wrapped key and its nonce are passed in unchanged. Only the content gets a new nonce,
  // so holders of the first wrapped key can open every later version.
  ordered_json next = ok("encrypt_section_with_key", kept.dump());
  EXPECT_EQ(next["encrypted_dek"], first["encrypted_dek"]);
  EXPECT_EQ(next["dek_nonce"], first["dek_nonce"]);
  EXPECT_NE(next["nonce"], first["nonce"]);
  ordered_json open;
  open["encryptedData"] = next["encrypted_data"];
  open["nonce"] = next["nonce"];
  open["encryptedDek"] = first["encrypted_dek"];
  open["dekNonce"] = first["dek_nonce"];
  EXPECT_EQ(ok("decrypt_section_from_storage", open.dump())["plaintext"], "v2");

  kept["encryptedDek"] = "abc";
  EXPECT_EQ(error("encrypt_section_with_key", kept.dump()), "Invalid base64 for encrypted DEK: Invalid padding");
  // `encryptedDek` is "x" and not valid base64, yet the missing `dekNonce` is what gets reported,
  // so arguments are checked for presence before any is decoded.
  EXPECT_EQ(error("encrypt_section_with_key", R"({"sectionData":"v2","encryptedDek":"x"})"),
            "invalid args `dekNonce` for command `encrypt_section_with_key`: command encrypt_section_with_key "
            "missing required key dekNonce");
}

TEST_F(CommandBodies, DecryptedBytesMustBeUtf8) {
  // Another client could seal bytes that are not text under a data key of ours.
  Key32 dek;
  random_bytes(dek.span());
  // The data key is wrapped with the device key so the command can unwrap it. The content is then
  // sealed directly with aes_gcm_encrypt, bypassing the encrypt command, so that bytes which are
  // not text reach the decrypt path.
  auto wrapped = wrap_dek(dek, device_key().value()).value();
  const std::pair<const char*, const char*> cases[] = {
      {"\xff", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"a\xe2\x82", "incomplete utf-8 byte sequence from index 1"},
      {"\xe2\x82\x41", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xf0\x9f\x98", "incomplete utf-8 byte sequence from index 0"},
  };
  for (const auto& [bytes, fault] : cases) {
    auto sealed = aes_gcm_encrypt(as_bytes(bytes), dek).value();
    ordered_json a;
    a["encryptedData"] = base64_encode(sealed.ciphertext);
    a["nonce"] = base64_encode(sealed.nonce);
    a["encryptedDek"] = wrapped.encrypted_dek;
    a["dekNonce"] = wrapped.dek_nonce;
    // Each fault text names the exact UTF-8 failure and its byte index, prefixed so the caller
    // knows that decryption itself succeeded.
    EXPECT_EQ(error("decrypt_section_from_storage", a.dump()), std::string("Invalid UTF-8 in decrypted data: ") + fault);
  }
}

}  // namespace
}  // namespace orvanel
