// The session lock's PIN, kept in local storage as a salted, slow hash and never as the PIN itself: local
// storage is a plain file on disk. Record form: "pbkdf2-sha256$<iterations>$<salt b64>$<hash b64>". The
// iteration count travels in the record, so a later change of the cost still verifies older records.
import { failureText } from "./failure-text";

export const LOCK_PIN_KEY = "app-lock-pin";
/** The shell locks at once when this window event arrives (the settings page's "Test Lock" sends it). */
export const TEST_LOCK_EVENT = "test-lock-screen";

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
    console.error("Failed to store the lock PIN:", failureText(e));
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
    window.localStorage.removeItem(LOCK_PIN_FAILURES_KEY);
  } catch {
    // nothing to remove when local storage cannot be reached
  }
}

/**
 * Wrong PINs in a row and the time before which no further PIN is tried, kept beside the PIN so that a
 * reload or a restart does not reset them. Record form: {"count": n, "until": epoch ms}.
 */
export const LOCK_PIN_FAILURES_KEY = "app-lock-pin-failures";
/** Wrong PINs allowed without a pause; after them each attempt waits FIRST_PIN_DELAY_MS, doubling. */
export const FREE_PIN_ATTEMPTS = 5;
export const FIRST_PIN_DELAY_MS = 30_000;
// Past this the delay stops doubling (about a year), so the arithmetic stays exact.
const MAX_DOUBLINGS = 20;

interface PinFailures {
  count: number;
  until: number;
}

function storedFailures(): PinFailures {
  try {
    const parsed = JSON.parse(window.localStorage.getItem(LOCK_PIN_FAILURES_KEY) ?? "null") as Partial<PinFailures> | null;
    const count = Number(parsed?.count);
    const until = Number(parsed?.until);
    if (!Number.isSafeInteger(count) || count < 0 || !Number.isSafeInteger(until)) return { count: 0, until: 0 };
    return { count, until };
  } catch {
    return { count: 0, until: 0 };
  }
}

function storeFailures(failures: PinFailures | null): void {
  try {
    if (failures) window.localStorage.setItem(LOCK_PIN_FAILURES_KEY, JSON.stringify(failures));
    else window.localStorage.removeItem(LOCK_PIN_FAILURES_KEY);
  } catch (e) {
    console.error("Failed to keep the wrong-PIN count:", failureText(e));
  }
}

/** The pause before the attempt after `count` wrong PINs in a row. */
export function pinDelayMs(count: number): number {
  if (count < FREE_PIN_ATTEMPTS) return 0;
  return FIRST_PIN_DELAY_MS * 2 ** Math.min(count - FREE_PIN_ATTEMPTS, MAX_DOUBLINGS);
}

/** Milliseconds until a PIN may be tried again; 0 when it may be tried now. */
export function lockPinWaitMs(now = Date.now()): number {
  return Math.max(0, storedFailures().until - now);
}

/** Wrong PINs in a row so far. */
export function lockPinFailures(): number {
  return storedFailures().count;
}

export type PinAttempt = { unlocked: true } | { unlocked: false; failures: number; waitMs: number };

/**
 * Tries `entered`, unless a pause is running: then the PIN is not looked at and the attempt does not count.
 * The right PIN clears the count; a wrong one adds to it and, past the free attempts, starts the next pause.
 */
export async function attemptLockPin(entered: string, now: () => number = Date.now): Promise<PinAttempt> {
  const waitMs = lockPinWaitMs(now());
  if (waitMs > 0) return { unlocked: false, failures: storedFailures().count, waitMs };
  if (await verifyLockPin(entered)) {
    storeFailures(null);
    return { unlocked: true };
  }
  const count = storedFailures().count + 1;
  const delay = pinDelayMs(count);
  const at = now();
  storeFailures({ count, until: delay > 0 ? at + delay : 0 });
  return { unlocked: false, failures: count, waitMs: delay };
}

/** Set while the session is locked, so that a reload or a restart comes back locked. */
export const LOCKED_KEY = "app-locked";

export function storeLocked(locked: boolean): void {
  try {
    if (locked) window.localStorage.setItem(LOCKED_KEY, "true");
    else window.localStorage.removeItem(LOCKED_KEY);
  } catch (e) {
    console.error("Failed to keep the lock state:", failureText(e));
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
