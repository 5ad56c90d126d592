// A stand-in for the host's section and sharing commands, with node's AES-256-GCM and the host's formats
// (a device-wrapped data key of 64 + 16 Base64 characters, a recipient-wrapped key of 80). Keys shared between
// two installations come from their two public keys: enough for the pages, which never look inside.
import { createCipheriv, createDecipheriv, createHash, randomBytes } from "node:crypto";
import type { Handler } from "./fake-shell";

const b64 = (b: Buffer) => b.toString("base64");
const unb64 = (t: unknown) => Buffer.from(String(t), "base64");

function seal(key: Buffer, plain: Buffer, nonce = randomBytes(12)) {
  const c = createCipheriv("aes-256-gcm", key, nonce);
  const body = Buffer.concat([c.update(plain), c.final(), c.getAuthTag()]);
  return { nonce, body };
}

function open(key: Buffer, nonce: Buffer, body: Buffer): Buffer {
  const d = createDecipheriv("aes-256-gcm", key, nonce);
  d.setAuthTag(body.subarray(body.length - 16));
  try {
    return Buffer.concat([d.update(body.subarray(0, body.length - 16)), d.final()]);
  } catch {
    throw "Decryption failed: aead::Error";
  }
}

export interface Installation {
  publicKey: string;
  handlers: Record<string, Handler>;
}

export function newInstallation(): Installation {
  const deviceKey = randomBytes(32);
  const publicKey = b64(randomBytes(32));
  const pairKey = (other: unknown) =>
    createHash("sha256").update([publicKey, String(other)].sort().join("|")).digest();
  const unwrapDevice = (a: Record<string, unknown>) => open(deviceKey, unb64(a.dekNonce), unb64(a.encryptedDek));
  const unwrapShared = (a: Record<string, unknown>, peer: unknown) => {
    const raw = unb64(a.encryptedDek);
    return open(pairKey(peer), raw.subarray(0, 12), raw.subarray(12));
  };
  const decrypt = (dek: Buffer, a: Record<string, unknown>) => ({
    plaintext: open(dek, unb64(a.nonce), unb64(a.encryptedData)).toString("utf8"),
  });
  const encrypt = (dek: Buffer, text: unknown) => {
    const s = seal(dek, Buffer.from(String(text), "utf8"));
    return { encrypted_data: b64(s.body), nonce: b64(s.nonce) };
  };
  return {
    publicKey,
    handlers: {
      encrypt_section_for_storage: (a) => {
        const dek = randomBytes(32);
        const wrapped = seal(deviceKey, dek);
        return { ...encrypt(dek, a.sectionData), encrypted_dek: b64(wrapped.body), dek_nonce: b64(wrapped.nonce) };
      },
      encrypt_section_with_key: (a) => ({
        ...encrypt(unwrapDevice(a), a.sectionData),
        encrypted_dek: a.encryptedDek,
        dek_nonce: a.dekNonce,
      }),
      decrypt_section_from_storage: (a) => decrypt(unwrapDevice(a), a),
      decrypt_suggestion: (a) => decrypt(unwrapDevice(a), { ...a, encryptedData: a.encryptedSuggestion }),
      encrypt_dek_for_sharing: (a) => {
        const s = seal(pairKey(a.recipientPublicKey), unwrapDevice(a));
        return { encrypted_dek: b64(Buffer.concat([s.nonce, s.body])) };
      },
      decrypt_shared_section: (a) => decrypt(unwrapShared(a, a.ownerPublicKey), a),
      encrypt_suggestion: (a) => ({
        ...encrypt(unwrapShared(a, a.ownerPublicKey), a.suggestionData),
        encrypted_dek: a.encryptedDek,
        dek_nonce: "",
      }),
    },
  };
}
