#pragma once
// Test-only entry points of the cipher: a caller-chosen nonce (known answers) and a caller-chosen chunk
// size (the feeding of long inputs to EVP in int-sized pieces). Production code never includes this.
#include "security/cipher.h"

namespace orvanel::cipher_testing {

// The largest piece handed to one EVP update call in production.
extern const size_t kDefaultChunkSize;

// Ciphertext with tag.
Result<CipherBytes> seal_with_nonce(ByteView plaintext, const Key32& key, std::span<const uint8_t, kNonceSize> nonce,
                              size_t chunk_size);
Result<CipherBytes> open_with_chunks(ByteView ciphertext, const Key32& key, std::span<const uint8_t, kNonceSize> nonce,
                               size_t chunk_size);

}  // namespace orvanel::cipher_testing
