// Trust in other people's public keys: the first key used for an e-mail address is kept on this device, and
// a later, different key for that address needs the user's word before anything is shared or opened with it.
// The backend hands out these keys, so this is what stops a server that swaps one from reading new shares.
import { failureText } from "@/lib/failure-text";
import { base64ToBytes } from "@/lib/web-crypto";

export const PEER_KEYS_KEY = "orv_peer_keys";

/** Bytes of the key's SHA-256 shown to people comparing keys. */
const FINGERPRINT_BYTES = 10;
const FINGERPRINT_GROUP_CHARS = 4;

type PinnedKeys = Record<string, string>;

const addressKey = (email: string) => email.trim().toLowerCase();

function readPinned(): PinnedKeys {
  try {
    const parsed: unknown = JSON.parse(window.localStorage.getItem(PEER_KEYS_KEY) ?? "{}");
    return parsed && typeof parsed === "object" && !Array.isArray(parsed) ? (parsed as PinnedKeys) : {};
  } catch {
    return {};
  }
}

/** The key this device uses for the address, or null when it has used none yet. */
export function pinnedPeerKey(email: string): string | null {
  const key = readPinned()[addressKey(email)];
  return typeof key === "string" ? key : null;
}

/** Makes `publicKey` the one this device uses for the address from now on. */
export function pinPeerKey(email: string, publicKey: string): void {
  const pinned = readPinned();
  pinned[addressKey(email)] = publicKey;
  try {
    window.localStorage.setItem(PEER_KEYS_KEY, JSON.stringify(pinned));
  } catch (e) {
    console.error("Could not keep the peer's key:", failureText(e));
  }
}

/**
 * "trusted" when the key is the pinned one, or is the first one seen for the address (it is pinned then);
 * "changed" when another key is pinned.
 */
export function checkPeerKey(email: string, publicKey: string): "trusted" | "changed" {
  const pinned = pinnedPeerKey(email);
  if (pinned === null) pinPeerKey(email, publicKey);
  return pinned === null || pinned === publicKey ? "trusted" : "changed";
}

/** The first bytes of the SHA-256 of the decoded key, as groups of four uppercase hex digits. */
export async function keyFingerprint(publicKeyBase64: string): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", base64ToBytes(publicKeyBase64)));
  const hex = Array.from(digest.subarray(0, FINGERPRINT_BYTES), (b) => b.toString(16).padStart(2, "0"))
    .join("")
    .toUpperCase();
  return hex.match(new RegExp(`.{${FINGERPRINT_GROUP_CHARS}}`, "g"))!.join(" ");
}
