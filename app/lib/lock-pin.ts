// The session lock's PIN, kept in local storage as a salted, slow hash and never as the PIN itself: local
// storage is a plain file on disk. Record form: "pbkdf2-sha256$<iterations>$<salt b64>$<hash b64>". The
// iteration count travels in the record, so a later change of the cost still verifies older records.

export const LOCK_PIN_KEY = "app-lock-pin";

const SCHEME = "pbkdf2-sha256";
const ITERATIONS = 600_000;
const SALT_BYTES = 16;
const HASH_BITS = 256;

const toBase64 = (bytes: Uint8Array) => btoa(String.fromCharCode(...bytes));
const fromBase64 = (text: string) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));

async function derive(pin: string, salt: Uint8Array, iterations: number): Promise<Uint8Array> {
  const material = await crypto.subtle.importKey("raw", new TextEncoder().encode(pin), "PBKDF2", false, [
    "deriveBits",
  ]);
  const bits = await crypto.subtle.deriveBits(
    { name: "PBKDF2", hash: "SHA-256", salt: salt as BufferSource, iterations },
    material,
    HASH_BITS,
  );
  return new Uint8Array(bits);
}

interface HashedRecord {
  iterations: number;
  salt: Uint8Array;
  hash: Uint8Array;
}

function parseRecord(text: string): HashedRecord | null {
  const parts = text.split("$");
  if (parts.length !== 4 || parts[0] !== SCHEME) return null;
  const iterations = Number(parts[1]);
  if (!Number.isSafeInteger(iterations) || iterations < 1) return null;
  try {
    const salt = fromBase64(parts[2]);
    const hash = fromBase64(parts[3]);
    if (salt.length < SALT_BYTES || hash.length !== HASH_BITS / 8) return null;
    return { iterations, salt, hash };
  } catch {
    return null;
  }
}

/** Compares without stopping at the first difference, so the time taken tells nothing about the hash. */
function sameBytes(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== b.length) return false;
  let diff = 0;
  for (let i = 0; i < a.length; i++) diff |= a[i] ^ b[i];
  return diff === 0;
}

function storedRecord(): string | null {
  try {
    return window.localStorage.getItem(LOCK_PIN_KEY);
  } catch {
    return null;
  }
}

async function hashedRecord(pin: string): Promise<string> {
  const salt = crypto.getRandomValues(new Uint8Array(SALT_BYTES));
  const hash = await derive(pin, salt, ITERATIONS);
  return [SCHEME, String(ITERATIONS), toBase64(salt), toBase64(hash)].join("$");
}

export function hasLockPin(): boolean {
  return !!storedRecord();
}

/** Derives and stores a new record for `pin`, replacing any earlier one; false when it could not be stored. */
export async function storeLockPin(pin: string): Promise<boolean> {
  try {
    window.localStorage.setItem(LOCK_PIN_KEY, await hashedRecord(pin));
    return true;
  } catch (e) {
    console.error("Failed to store the lock PIN:", e instanceof Error ? e.message : String(e));
    return false;
  }
}

/** True when a PIN is stored and `entered` is that PIN, exactly as typed. */
export async function verifyLockPin(entered: string): Promise<boolean> {
  const stored = storedRecord();
  if (!stored) return false;
  const record = parseRecord(stored);
  if (record) return sameBytes(await derive(entered, record.salt, record.iterations), record.hash);
  // A record not in the hashed form is a PIN an earlier version kept in clear: it is compared as text and,
  // once it matches, replaced by its hash.
  if (entered !== stored) return false;
  await storeLockPin(entered);
  return true;
}

export function removeLockPin(): void {
  try {
    window.localStorage.removeItem(LOCK_PIN_KEY);
  } catch {
    // nothing to remove when local storage cannot be reached
  }
}

/** Set while the session is locked, so that a reload or a restart comes back locked. */
export const LOCKED_KEY = "app-locked";

export function storeLocked(locked: boolean): void {
  try {
    if (locked) window.localStorage.setItem(LOCKED_KEY, "true");
    else window.localStorage.removeItem(LOCKED_KEY);
  } catch (e) {
    console.error("Failed to keep the lock state:", e instanceof Error ? e.message : String(e));
  }
}

/** Whether a shell starting now starts locked: it was locked when it went, and a PIN can unlock it. */
export function startsLocked(): boolean {
  try {
    return window.localStorage.getItem(LOCKED_KEY) === "true" && hasLockPin();
  } catch {
    return false;
  }
}
