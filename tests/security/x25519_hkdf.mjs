// An independent key agreement for the cross-check: node's X25519 and HKDF on an Ed25519 seed and the
// other party's Ed25519 public key, with the Edwards-to-Montgomery map in BigInt arithmetic.
//   node x25519_hkdf.mjs <own seed hex> <peer public key hex>  →  "<shared secret hex> <wrapping key hex>"
import crypto from 'node:crypto';

const [seedHex, peerHex] = process.argv.slice(2);
const p = (1n << 255n) - 19n;
const modpow = (b, e) => {
  let r = 1n;
  b %= p;
  for (; e > 0n; e >>= 1n, b = (b * b) % p) if (e & 1n) r = (r * b) % p;
  return r;
};
const le = (buf) => buf.reduce((acc, byte, i) => acc + (BigInt(byte) << (8n * BigInt(i))), 0n);
const toLe = (n) => Buffer.from(Array.from({ length: 32 }, (_, i) => Number((n >> (8n * BigInt(i))) & 255n)));

const peer = Buffer.from(peerHex, 'hex');
peer[31] &= 0x7f;
const y = le(peer);
const u = ((1n + y) * modpow((1n - y + p) % p, p - 2n)) % p;

const priv = crypto.createHash('sha512').update(Buffer.from(seedHex, 'hex')).digest().subarray(0, 32);
const b64url = (b) => b.toString('base64url');
// PKCS#8 wrapping of a raw X25519 private key.
const privateKey = crypto.createPrivateKey({
  key: Buffer.concat([Buffer.from('302e020100300506032b656e04220420', 'hex'), priv]),
  format: 'der',
  type: 'pkcs8',
});
const publicKey = crypto.createPublicKey({ key: { kty: 'OKP', crv: 'X25519', x: b64url(toLe(u)) }, format: 'jwk' });
const shared = crypto.diffieHellman({ privateKey, publicKey });
const key = Buffer.from(crypto.hkdfSync('sha256', shared, Buffer.alloc(0), 'dek-encryption-v1', 32));
process.stdout.write(`${shared.toString('hex')} ${key.toString('hex')}\n`);
