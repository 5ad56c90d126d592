import { createDecipheriv } from "node:crypto";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, storeEntry, type FakeShell } from "@/test/fake-shell";
import { base64ToBytes, bytesToBase64, encryptTextAesGcm, getOrCreateAesKey } from "./web-crypto";

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

// Node's own AES-GCM as the independent reader of what the page produced.
function nodeDecrypt(key: Uint8Array, ciphertextB64: string, nonceB64: string): string {
  const all = Buffer.from(ciphertextB64, "base64");
  const d = createDecipheriv("aes-256-gcm", key, Buffer.from(nonceB64, "base64"));
  d.setAuthTag(all.subarray(all.length - 16));
  return Buffer.concat([d.update(all.subarray(0, all.length - 16)), d.final()]).toString("utf8");
}

describe("whole-profile upload crypto", () => {
  it("creates a 32-byte key once, keeps it in the secure store and reuses it", async () => {
    const key = await getOrCreateAesKey("ov_dek_information_profile");
    expect(key.extractable).toBe(false);
    expect(key.usages.sort()).toEqual(["decrypt", "encrypt"]);
    const stored = shell.credentials.get(storeEntry("ov_dek_information_profile"))!;
    expect(base64ToBytes(stored)).toHaveLength(32);
    const sealed = await encryptTextAesGcm("Grüße, naïve ☃", await getOrCreateAesKey("ov_dek_information_profile"));
    expect(shell.credentials.get(storeEntry("ov_dek_information_profile"))).toBe(stored);
    expect(base64ToBytes(sealed.nonceB64)).toHaveLength(12);
    expect(nodeDecrypt(base64ToBytes(stored), sealed.ciphertextB64, sealed.nonceB64)).toBe("Grüße, naïve ☃");
  });

  it("draws a fresh nonce for every encryption", async () => {
    const key = await getOrCreateAesKey("k");
    const a = await encryptTextAesGcm("same", key);
    const b = await encryptTextAesGcm("same", key);
    expect(a.nonceB64).not.toBe(b.nonceB64);
    expect(a.ciphertextB64).not.toBe(b.ciphertextB64);
  });

  it("refuses a stored key that is not 32 bytes instead of using it", async () => {
    shell.credentials.set(storeEntry("k"), bytesToBase64(new Uint8Array(16)));
    await expect(getOrCreateAesKey("k")).rejects.toThrow("not a 32-byte key");
  });

  it("Base64 round-trips every byte value and long inputs", () => {
    const bytes = new Uint8Array(100_000).map((_, i) => i % 256);
    const text = bytesToBase64(bytes);
    expect(text).toBe(Buffer.from(bytes).toString("base64"));
    expect(Buffer.from(base64ToBytes(text)).equals(Buffer.from(bytes))).toBe(true);
  });
});
