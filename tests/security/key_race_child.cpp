// One of the programs that start at once on an empty account (key_race_test): sets up the keys as the
// program does and tells the test what it ended with. Keys are reported only as SHA-256 fingerprints.
#include <openssl/evp.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "keychain/keychain.h"
#include "paths/app_paths.h"
#include "security/keys.h"
#include "security/signing_key.h"
#include "test_support/hex.h"

namespace {

std::string fingerprint(const orvanel::Key32& key) {
  unsigned char digest[32];
  unsigned int length = 0;
  EVP_Digest(key.data(), key.size(), digest, &length, EVP_sha256(), nullptr);
  return orvanel::to_hex(std::span<const unsigned char>(digest, length));
}

int give_up(const std::string& what) {
  std::cout << "error " << what << std::endl;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orvanel;
  if (argc != 2) return 2;
  const AppPaths paths = app_paths_for(argv[1]);
  if (!ensure_app_dirs(paths)) return give_up("folders");
  // Connect to the bus before the start signal, so that the race is on the keys and not on the start-up.
  auto warm = keychain::open_entry("OrvanelRace", "warm-up");
  (void)keychain::process_store()->read(*warm, [](std::string_view) {});
  std::cout << "ready" << std::endl;
  char go;
  if (!std::cin.get(go)) return give_up("no start signal");

  auto outcome = ensure_signing_keypair(paths);
  if (!outcome) return give_up(outcome.error().message);
  auto db = db_key();
  if (!db) return give_up(db.error().message);
  auto device = device_key();
  if (!device) return give_up(device.error().message);
  if (auto loaded = load_private_signing_key(paths); !loaded) return give_up(loaded.error().message);
  auto pair = get_private_signing_key();
  if (!pair) return give_up(pair.error().message);
  const char* names[] = {"existed", "public_key_rewritten", "created"};
  std::cout << names[static_cast<int>(*outcome)] << " " << fingerprint(*device) << " " << fingerprint(*db) << " "
            << to_hex(pair->public_key) << std::endl;
  return 0;
}
