// AES-256-GCM in the web view for the whole-profile upload; the key lives in the secure store as Base64.
import { secureStore } from "./secure-store";

export function bytesToBase64(bytes: Uint8Array): string {
  let s = "";
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(s);
}

export function base64ToBytes(text: string): Uint8Array<ArrayBuffer> {
  const s = atob(text);
  const out = new Uint8Array(s.length);
  for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
  return out;
}

export async function getOrCreateAesKey(keyName: string): Promise<CryptoKey> {
  const stored = await secureStore.get(keyName);
  let raw: Uint8Array<ArrayBuffer>;
  if (stored) {
    raw = base64ToBytes(stored);
    // A damaged entry must not quietly become a different (shorter) key.
    if (raw.length !== 32) throw new Error(`Stored key ${keyName} is not a 32-byte key`);
  } else {
    raw = crypto.getRandomValues(new Uint8Array(32));
    await secureStore.set(keyName, bytesToBase64(raw));
  }
  return crypto.subtle.importKey("raw", raw, { name: "AES-GCM" }, false, ["encrypt", "decrypt"]);
}

export async function encryptTextAesGcm(
  text: string,
  key: CryptoKey,
): Promise<{ ciphertextB64: string; nonceB64: string }> {
  const iv = crypto.getRandomValues(new Uint8Array(12));
  const ciphertext = await crypto.subtle.encrypt(
    { name: "AES-GCM", iv, tagLength: 128 },
    key,
    new TextEncoder().encode(text),
  );
  return { ciphertextB64: bytesToBase64(new Uint8Array(ciphertext)), nonceB64: bytesToBase64(iv) };
}
