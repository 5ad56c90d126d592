/*
 * Turns a peer's Base64 Ed25519 public key into its X25519 Montgomery u-coordinate. It then agrees
 * a shared secret with the caller's own seed, stretches that with HKDF-SHA256 into a wrapping key,
 * and seals or opens a 32-byte data key with AES-GCM under it. The point work is done by hand on
 * OpenSSL big numbers: decode_point recovers x from y, has_small_order refuses points of order
 * dividing 8, and u_from_public_key maps Edwards y to Montgomery u. All arithmetic reads the one
 * lazily built Curve, and each key conversion makes its own BN_CTX. Wrap and unwrap reach the same
 * key because X25519 is symmetric: sender seed with recipient u equals recipient seed with sender
 * u.
 */
#include "security/recipient_wrap.h"

#include <memory>

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include "security/base64.h"
#include "security/cipher.h"

namespace orvanel {

namespace {

// Shared by peer_u_from_base64 and montgomery_u_from_ed25519, so both report a
// bytes-that-are-no-point failure with the same text.
constexpr std::string_view kDecompressFailed = "Failed to decompress Ed25519 public key";
// The HKDF info string is an input to every wrapping key, so changing it would stop data keys
// wrapped with the old string from opening.
constexpr std::string_view kHkdfInfo = "dek-encryption-v1";

// These deleters let unique_ptr free the OpenSSL objects on every return path, including when
// std::bad_alloc is thrown midway.
struct BnDeleter {
  void operator()(BIGNUM* bn) const { BN_free(bn); }
};
struct BnCtxDeleter {
  void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
};
struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxDeleter {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;
using BnCtx = std::unique_ptr<BN_CTX, BnCtxDeleter>;
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter>;

// Returns a zero-valued BIGNUM; allocation failure throws instead of returning null, so callers
// never check the handle.
Bn bn() {
  Bn value(BN_new());
  if (!value) throw std::bad_alloc();
  return value;
}

Bn bn_word(BN_ULONG w) {
  Bn value = bn();
  BN_set_word(value.get(), w);
  return value;
}

// The field and curve constants of edwards25519, made once.
struct Curve {
  Bn p, d, sqrt_m1, exp_p58, one;

  // The constants are computed at start-up from p rather than written out as literals.
  Curve() : p(bn()), d(bn()), sqrt_m1(bn()), exp_p58(bn()), one(bn_word(1)) {
    BnCtx ctx(BN_CTX_new());
    if (!ctx) throw std::bad_alloc();
    // p = 2^255 - 19
    BN_set_bit(p.get(), 255);
    BN_sub_word(p.get(), 19);
    // d = -121665 / 121666 mod p
    Bn num = bn_word(121665), den = bn_word(121666), inv = bn();
    // p is prime and 121666 < p, so the inverse exists; the product followed by p minus it
    // realises the minus sign.
    BN_mod_inverse(inv.get(), den.get(), p.get(), ctx.get());
    BN_mod_mul(d.get(), num.get(), inv.get(), p.get(), ctx.get());
    BN_mod_sub(d.get(), p.get(), d.get(), p.get(), ctx.get());
    // sqrt(-1) = 2^((p-1)/4) mod p
    Bn exp = bn(), two = bn_word(2);
    BN_copy(exp.get(), p.get());
    BN_sub_word(exp.get(), 1);
    // p - 1 = 2^255 - 20 is divisible by 4, and since p ≡ 5 mod 8, 2 is a non-residue, so
    // 2^((p-1)/4) squares to -1.
    BN_rshift(exp.get(), exp.get(), 2);
    BN_mod_exp(sqrt_m1.get(), two.get(), exp.get(), p.get(), ctx.get());
    // (p-5)/8
    BN_copy(exp_p58.get(), p.get());
    // p - 5 = 2^255 - 24, so the shift by 3 divides exactly and leaves 2^252 - 3, the exponent
    // decode_point uses for its square-root candidate.
    BN_sub_word(exp_p58.get(), 5);
    BN_rshift(exp_p58.get(), exp_p58.get(), 3);
  }
};

// Built on first use; the function-local static is initialised once even when several threads call
// at the same time.
const Curve& curve() {
  static const Curve instance;
  return instance;
}

// small_order is kept apart from not_a_point so callers can word that refusal separately.
enum class PointError { not_a_point, small_order };

struct Point {
  Bn x, y;
};

// RFC 8032 section 5.1.3; non-canonical encodings (y >= p, or x = 0 with the sign bit set) are refused.
std::expected<Point, PointError> decode_point(std::span<const uint8_t, 32> encoded, BN_CTX* ctx) {
  const Curve& c = curve();
  std::array<uint8_t, 32> bytes;
  std::copy(encoded.begin(), encoded.end(), bytes.begin());
  // Bit 255 carries the parity of x; masking it off leaves y as a 255-bit little-endian number.
  const int x_0 = bytes[31] >> 7;
  bytes[31] &= 0x7f;
  Bn y = bn();
  if (!BN_lebin2bn(bytes.data(), 32, y.get())) throw std::bad_alloc();
  if (BN_cmp(y.get(), c.p.get()) >= 0) return std::unexpected(PointError::not_a_point);

  // x^2 = (y^2 - 1) / (d y^2 + 1)
  Bn y2 = bn(), u = bn(), v = bn(), v3 = bn(), v7 = bn(), t = bn(), x = bn(), vx2 = bn(), neg_u = bn();
  BN_mod_sqr(y2.get(), y.get(), c.p.get(), ctx);
  BN_mod_sub(u.get(), y2.get(), c.one.get(), c.p.get(), ctx);
  BN_mod_mul(v.get(), c.d.get(), y2.get(), c.p.get(), ctx);
  BN_mod_add(v.get(), v.get(), c.one.get(), c.p.get(), ctx);
  // x = u v^3 (u v^7)^((p-5)/8)
  BN_mod_sqr(t.get(), v.get(), c.p.get(), ctx);
  BN_mod_mul(v3.get(), t.get(), v.get(), c.p.get(), ctx);
  BN_mod_sqr(t.get(), v3.get(), c.p.get(), ctx);
  BN_mod_mul(v7.get(), t.get(), v.get(), c.p.get(), ctx);
  BN_mod_mul(t.get(), u.get(), v7.get(), c.p.get(), ctx);
  // One exponentiation yields a candidate whose square times v is u or -u, avoiding a separate
  // division and square root.
  BN_mod_exp(t.get(), t.get(), c.exp_p58.get(), c.p.get(), ctx);
  BN_mod_mul(x.get(), u.get(), v3.get(), c.p.get(), ctx);
  BN_mod_mul(x.get(), x.get(), t.get(), c.p.get(), ctx);

  // Checks the candidate: v x^2 = u means it is a root, v x^2 = -u means multiplying by sqrt(-1)
  // fixes it, and anything else means no x exists, so the bytes are no point.
  BN_mod_sqr(vx2.get(), x.get(), c.p.get(), ctx);
  BN_mod_mul(vx2.get(), vx2.get(), v.get(), c.p.get(), ctx);
  BN_mod_sub(neg_u.get(), c.p.get(), u.get(), c.p.get(), ctx);
  if (BN_cmp(vx2.get(), u.get()) == 0) {
    // x is a root
  } else if (BN_cmp(vx2.get(), neg_u.get()) == 0) {
    BN_mod_mul(x.get(), x.get(), c.sqrt_m1.get(), c.p.get(), ctx);
  } else {
    return std::unexpected(PointError::not_a_point);
  }
  // x = 0 has no negative, so a set sign bit there is a non-canonical encoding.
  if (BN_is_zero(x.get()) && x_0 == 1) return std::unexpected(PointError::not_a_point);
  // Picks the root with the parity the sign bit asks for; p - x flips parity because p is odd, and
  // x = 0 with x_0 = 0 passes untouched.
  if (BN_is_odd(x.get()) != x_0) BN_sub(x.get(), c.p.get(), x.get());
  return Point{std::move(x), std::move(y)};
}

// 2P on edwards25519 (a = -1). The formulas are complete, so no denominator is ever zero.
void double_point(Point& point, BN_CTX* ctx) {
  const Curve& c = curve();
  // Affine doubling with one modular inverse per coordinate. It is slow, but it runs only three
  // times per key.
  Bn xy = bn(), x2 = bn(), y2 = bn(), dxy2 = bn(), den = bn(), num = bn(), nx = bn(), ny = bn();
  BN_mod_mul(xy.get(), point.x.get(), point.y.get(), c.p.get(), ctx);
  BN_mod_sqr(x2.get(), point.x.get(), c.p.get(), ctx);
  BN_mod_sqr(y2.get(), point.y.get(), c.p.get(), ctx);
  BN_mod_sqr(dxy2.get(), xy.get(), c.p.get(), ctx);
  BN_mod_mul(dxy2.get(), dxy2.get(), c.d.get(), c.p.get(), ctx);
  // x' = 2xy / (1 + d x^2 y^2)
  BN_mod_add(num.get(), xy.get(), xy.get(), c.p.get(), ctx);
  BN_mod_add(den.get(), c.one.get(), dxy2.get(), c.p.get(), ctx);
  BN_mod_inverse(den.get(), den.get(), c.p.get(), ctx);
  BN_mod_mul(nx.get(), num.get(), den.get(), c.p.get(), ctx);
  // y' = (y^2 + x^2) / (1 - d x^2 y^2)
  BN_mod_add(num.get(), y2.get(), x2.get(), c.p.get(), ctx);
  BN_mod_sub(den.get(), c.one.get(), dxy2.get(), c.p.get(), ctx);
  BN_mod_inverse(den.get(), den.get(), c.p.get(), ctx);
  BN_mod_mul(ny.get(), num.get(), den.get(), c.p.get(), ctx);
  point.x = std::move(nx);
  point.y = std::move(ny);
}

// A point whose order divides 8 (the identity and the seven other low-order points) gives a shared secret
// that anyone can compute.
bool has_small_order(const Point& point, BN_CTX* ctx) {
  Point p8{bn(), bn()};
  BN_copy(p8.x.get(), point.x.get());
  BN_copy(p8.y.get(), point.y.get());
  // Three doublings give 8P, which is the identity (0, 1) exactly when P's order divides 8. For
  // example, (0, -1) of order 2 reaches (0, 1) after the first doubling.
  for (int i = 0; i < 3; ++i) double_point(p8, ctx);
  return BN_is_zero(p8.x.get()) && BN_is_one(p8.y.get());
}

// Returns u little-endian and zero-padded to 32 bytes, the layout EVP_PKEY_new_raw_public_key
// expects for X25519.
std::expected<std::array<uint8_t, 32>, PointError> u_from_public_key(std::span<const uint8_t, 32> public_key) {
  const Curve& c = curve();
  BnCtx ctx(BN_CTX_new());
  if (!ctx) throw std::bad_alloc();
  auto point = decode_point(public_key, ctx.get());
  if (!point) return std::unexpected(point.error());
  if (has_small_order(*point, ctx.get())) return std::unexpected(PointError::small_order);
  // u = (1 + y) / (1 - y); y = 1 only for the identity, refused above.
  Bn num = bn(), den = bn(), u = bn();
  BN_mod_add(num.get(), c.one.get(), point->y.get(), c.p.get(), ctx.get());
  BN_mod_sub(den.get(), c.one.get(), point->y.get(), c.p.get(), ctx.get());
  // A missing inverse would mean y = 1 and is reported with the identity's small_order error.
  if (!BN_mod_inverse(den.get(), den.get(), c.p.get(), ctx.get())) return std::unexpected(PointError::small_order);
  BN_mod_mul(u.get(), num.get(), den.get(), c.p.get(), ctx.get());
  std::array<uint8_t, 32> out{};
  BN_bn2lebinpad(u.get(), out.data(), 32);
  return out;
}

std::string openssl_error_text() {
  // Takes the earliest queued error, then empties this thread's queue so a later call does not
  // report stale entries.
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// Public key bytes from Base64; `who` is "recipient" or "sender".
Result<std::array<uint8_t, 32>> peer_u_from_base64(std::string_view public_key_b64, std::string_view who) {
  auto decoded = base64_decode(public_key_b64);
  if (!decoded) return fail("Invalid " + std::string(who) + " public key base64: ", decoded.error());
  // Ed25519 public keys are exactly 32 bytes; any other length fails before curve work begins.
  if (decoded->size() != 32) return fail("Invalid " + std::string(who) + " public key length");
  auto u = u_from_public_key(std::span<const uint8_t, 32>(decoded->data(), 32));
  if (!u) {
    if (u.error() == PointError::small_order) {
      return fail("Invalid " + std::string(who) + " public key: small-order point");
    }
    // A bytes-that-are-no-point failure uses the generic text without naming who.
    return fail(std::string(kDecompressFailed));
  }
  return *u;
}

// The wrapping key for one side: X25519 of its own seed with the peer's u, then HKDF; the raw
// shared secret stays in a Key32 that wipes itself.
Result<Key32> agree(const Key32& own_seed, const std::array<uint8_t, 32>& peer_u) {
  auto shared = sharing::x25519_shared_secret(own_seed, peer_u);
  if (!shared) return shared;
  return sharing::wrapping_key_from_shared_secret(*shared);
}

}  // namespace

namespace sharing {

Result<std::array<uint8_t, 32>> montgomery_u_from_ed25519(std::span<const uint8_t, 32> public_key) {
  auto u = u_from_public_key(public_key);
  if (!u) return fail(u.error() == PointError::small_order ? "small-order point" : std::string(kDecompressFailed));
  return *u;
}

Result<Key32> x25519_shared_secret(const Key32& own_seed, const std::array<uint8_t, 32>& peer_u) {
  // The X25519 private value is the first half of SHA-512 of the seed, the bytes the Ed25519 scalar is
  // pruned from; X25519 clamps them the same way.
  SecretBytes<64> digest;
  unsigned int digest_size = 0;
  if (!EVP_Digest(own_seed.data(), own_seed.size(), digest.data(), &digest_size, EVP_sha512(), nullptr)) {
    return fail("Failed to derive shared secret: " + openssl_error_text());
  }
  // Only the digest's first 32 bytes become the X25519 private value; the rest is wiped with the
  // SecretBytes.
  Pkey own(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, digest.data(), 32));
  Pkey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer_u.data(), peer_u.size()));
  if (!own || !peer) return fail("Failed to derive shared secret: " + openssl_error_text());
  PkeyCtx ctx(EVP_PKEY_CTX_new(own.get(), nullptr));
  Key32 shared;
  size_t shared_size = shared.size();
  // A derive that writes anything other than 32 bytes counts as a failure.
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) <= 0 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) <= 0 ||
      EVP_PKEY_derive(ctx.get(), shared.data(), &shared_size) <= 0 || shared_size != shared.size()) {
    return fail("Failed to derive shared secret: " + openssl_error_text());
  }
  return shared;
}

Result<Key32> wrapping_key_from_shared_secret(const Key32& shared_secret) {
  // Without a mode set, OpenSSL's HKDF context extracts under the zero salt and then expands with
  // kHkdfInfo to key_size bytes.
  PkeyCtx ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
  Key32 key;
  size_t key_size = key.size();
  // No salt: HKDF then uses a block of zeros of the hash's length.
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) <= 0 ||
      EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), shared_secret.data(), static_cast<int>(shared_secret.size())) <= 0 ||
      EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), reinterpret_cast<const unsigned char*>(kHkdfInfo.data()),
                                  static_cast<int>(kHkdfInfo.size())) <= 0 ||
      EVP_PKEY_derive(ctx.get(), key.data(), &key_size) <= 0 || key_size != key.size()) {
    return fail("HKDF expand failed: " + openssl_error_text());
  }
  return key;
}

}  // namespace sharing

Result<std::string> wrap_dek_for_recipient(const Key32& dek, std::string_view recipient_public_key_b64,
                                           const SigningKeyPair& sender) {
  auto peer_u = peer_u_from_base64(recipient_public_key_b64, "recipient");
  if (!peer_u) return std::unexpected(peer_u.error());
  auto key = agree(sender.seed, *peer_u);
  if (!key) return std::unexpected(key.error());
  auto sealed = aes_gcm_encrypt(dek.span(), *key);
  if (!sealed) return std::unexpected(sealed.error());
  // Wire layout is nonce then ciphertext with tag: for a 32-byte key, 12 + 32 + 16 = 60 bytes,
  // which Base64 turns into 80 characters.
  Bytes joined;
  joined.reserve(kNonceSize + sealed->ciphertext.size());
  joined.insert(joined.end(), sealed->nonce.begin(), sealed->nonce.end());
  joined.insert(joined.end(), sealed->ciphertext.begin(), sealed->ciphertext.end());
  return base64_encode(joined);
}

Result<Key32> unwrap_dek_from_sender(std::string_view wrapped_b64, std::string_view sender_public_key_b64,
                                     const SigningKeyPair& recipient) {
  auto wrapped = base64_decode(wrapped_b64);
  if (!wrapped) return fail("Invalid encrypted DEK base64: ", wrapped.error());
  // Only the nonce's length is checked here; a short ciphertext or a bad tag is left to
  // aes_gcm_decrypt.
  if (wrapped->size() < kNonceSize) return fail("Encrypted DEK too short");
  auto peer_u = peer_u_from_base64(sender_public_key_b64, "sender");
  if (!peer_u) return std::unexpected(peer_u.error());
  // The recipient's seed with the sender's u reproduces the key the sender derived from its seed
  // and the recipient's u.
  auto key = agree(recipient.seed, *peer_u);
  if (!key) return std::unexpected(key.error());
  ByteView all(*wrapped);
  auto plain = aes_gcm_decrypt(all.subspan(kNonceSize), *key, all.first<kNonceSize>());
  if (!plain) return std::unexpected(plain.error());
  // A plaintext of the wrong length is wiped before failing, so no decrypted bytes outlive the
  // call.
  if (plain->size() != Key32::size()) {
    wipe(plain->data(), plain->size());
    return fail("Invalid DEK length after decryption");
  }
  Key32 dek(std::span<const uint8_t, 32>(plain->data(), 32));
  // The Key32 constructor copied the bytes, so the decrypted buffer can be wiped before it goes
  // out of scope.
  wipe(plain->data(), plain->size());
  return dek;
}

}  // namespace orvanel
