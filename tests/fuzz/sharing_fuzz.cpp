// Keys and sections that come from the backend: a recipient-wrapped data key, the owner's public key and a
// sealed section, all of them outside data. Whatever they hold, they fail with one of the documented texts;
// a key wrapped for us unwraps to itself and to nothing else once any bit of it changes; a suggestion sealed
// under a shared key opens with that key.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/utf8.h"
#include "fuzz_check.h"
#include "security/base64.h"
#include "security/recipient_wrap.h"
#include "security/sections.h"
#include "security/signing_key.h"

namespace {

using namespace orvanel;

bool starts_with_any(const std::string& text, std::initializer_list<std::string_view> prefixes) {
  for (std::string_view prefix : prefixes) {
    if (text.starts_with(prefix)) return true;
  }
  return false;
}

// The texts every refusal of outside keys and sections begins with.
bool is_documented_refusal(const std::string& text) {
  return starts_with_any(text, {"Invalid encrypted DEK base64: ", "Encrypted DEK too short",
                                "Invalid sender public key base64: ", "Invalid sender public key length",
                                "Failed to decompress Ed25519 public key",
                                "Invalid sender public key: small-order point", "Decryption failed: ",
                                "Invalid DEK length after decryption", "Invalid base64 for encrypted data: ",
                                "Invalid base64 for nonce: ", "Invalid nonce length",
                                "Invalid UTF-8 in decrypted data: "});
}

// Our own key pair in the process's slot, from key files in a folder that goes at exit.
const SigningKeyPair& own_pair() {
  static const SigningKeyPair pair = [] {
    static std::string dir = (std::filesystem::temp_directory_path() / "orvanel-fuzz.XXXXXX").string();
    if (!mkdtemp(dir.data())) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    });
    const AppPaths paths = app_paths_for(std::filesystem::path(dir) / "data");
    Key32 device;
    for (uint8_t i = 0; i < 32; ++i) device.data()[i] = static_cast<uint8_t>(0xa0 ^ i);
    const DeviceKeySource source = [device] { return Result<Key32>(device); };
    if (!ensure_app_dirs(paths) || !ensure_signing_keypair(paths, source) || !load_private_signing_key(paths, source)) {
      std::abort();
    }
    return get_private_signing_key().value();
  }();
  return pair;
}

// 32 bytes of the input from `at`, zeros past its end.
Key32 key_from(std::string_view bytes, size_t at) {
  Key32 key;
  for (size_t i = 0; i < key.size(); ++i) {
    key.data()[i] = at + i < bytes.size() ? static_cast<uint8_t>(bytes[at + i]) : 0;
  }
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const SigningKeyPair& own = own_pair();
  const std::string own_public = base64_encode(own.public_key);
  const std::string_view bytes = fuzz::as_text(data, size);

  // As outside data: wrapped key, owner's public key, sealed data and its nonce, NUL-separated.
  std::vector<std::string> fields(1);
  for (char c : bytes) {
    if (c == '\0' && fields.size() < 4) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  fields.resize(4);
  if (auto dek = unwrap_dek_from_sender(fields[0], fields[1], own); !dek) {
    FUZZ_CHECK(is_documented_refusal(dek.error().message));
  }
  if (auto section = decrypt_shared_section(fields[2], fields[3], fields[0], fields[1]); !section) {
    FUZZ_CHECK(is_documented_refusal(section.error().message));
  }

  // As an owner of its own: a data key wrapped for us, which then seals and opens a suggestion.
  auto owner = signing_keypair_from_seed(key_from(bytes, 0));
  FUZZ_CHECK(owner.has_value());
  const std::string owner_public = base64_encode(owner->public_key);
  const Key32 dek = key_from(bytes, 32);
  auto wrapped = wrap_dek_for_recipient(dek, own_public, *owner);
  FUZZ_CHECK(wrapped && wrapped->size() == 80);
  auto unwrapped = unwrap_dek_from_sender(*wrapped, owner_public, own);
  FUZZ_CHECK(unwrapped && *unwrapped == dek);

  auto raw = base64_decode(*wrapped);
  FUZZ_CHECK(raw && raw->size() == 60);
  const size_t bit = size == 0 ? 0 : (static_cast<size_t>(data[size - 1]) * 7 + size) % (60 * 8);
  (*raw)[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
  auto tampered = unwrap_dek_from_sender(base64_encode(*raw), owner_public, own);
  FUZZ_CHECK(!tampered && tampered.error().message.starts_with("Decryption failed: "));

  auto sealed = encrypt_suggestion(bytes, *wrapped, owner_public);
  FUZZ_CHECK(sealed && sealed->encrypted_dek == *wrapped && sealed->dek_nonce.empty());
  auto opened = decrypt_shared_section(sealed->encrypted_data, sealed->nonce, *wrapped, owner_public);
  if (utf8_error(as_bytes(bytes))) {
    FUZZ_CHECK(!opened && opened.error().message.starts_with("Invalid UTF-8 in decrypted data: "));
  } else {
    FUZZ_CHECK(opened && opened->plaintext == bytes);
  }
  return 0;
}
