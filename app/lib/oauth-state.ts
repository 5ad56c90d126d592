// One-time states of the provider sign-ins this program started. A sign-in link is accepted only with a state
// from this list, so a web page the user visits cannot sign the program into an account of its choosing by
// opening an orvanel:// link. Local storage, since the link may arrive in a later document; a list, since the
// provider buttons can be pressed again.

export const OAUTH_STATES_KEY = "ov_oauth_states";
export const OAUTH_STATE_LIFETIME_MS = 10 * 60 * 1000;
/** Enough states for any number of presses within the lifetime; older ones drop off. */
const MAX_STATES = 20;

interface PendingState {
  value: string;
  expiresAt: number;
}

function readStates(now: number): PendingState[] {
  let list: unknown;
  try {
    list = JSON.parse(window.localStorage.getItem(OAUTH_STATES_KEY) ?? "[]");
  } catch {
    return [];
  }
  if (!Array.isArray(list)) return [];
  return list.filter(
    (s): s is PendingState =>
      !!s && typeof s.value === "string" && typeof s.expiresAt === "number" && s.expiresAt > now,
  );
}

function writeStates(list: PendingState[]): void {
  try {
    if (list.length === 0) window.localStorage.removeItem(OAUTH_STATES_KEY);
    else window.localStorage.setItem(OAUTH_STATES_KEY, JSON.stringify(list.slice(-MAX_STATES)));
  } catch (e) {
    console.warn("Could not keep the sign-in state", e);
  }
}

/** 32 URL-safe characters from the cryptographic random source. */
export function randomUrlSafe(bytes = 24): string {
  const raw = crypto.getRandomValues(new Uint8Array(bytes));
  return btoa(String.fromCharCode(...raw)).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

/** A new one-time state, remembered for ten minutes. */
export function createClientState(now = Date.now()): string {
  const value = randomUrlSafe();
  writeStates([...readStates(now), { value, expiresAt: now + OAUTH_STATE_LIFETIME_MS }]);
  return value;
}

/** True once for a state this program handed out within its lifetime; the state is used up by the answer. */
export function consumeClientState(value: string | null, now = Date.now()): boolean {
  const list = readStates(now);
  const found = value ? list.findIndex((s) => s.value === value) : -1;
  if (found >= 0) list.splice(found, 1);
  writeStates(list);
  return found >= 0;
}
