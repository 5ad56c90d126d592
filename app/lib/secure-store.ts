// The pages' secrets (sign-in tokens, the whole-profile upload key) live in the credential store through the
// host's credential commands. Values the store refuses stay in memory for this page load only: never in local
// storage, which is plain files on disk. Log lines name the key, never the value.
import { getInvoke } from "./bridge";

const SERVICE_PREFIX = "Orvanel:";
const ACCOUNT = "default_user";

/** The host's words for a credential store that cannot be reached or stays locked ("no access"). */
const NO_ACCESS = "Couldn't access platform secure storage";
export const KEYRING_UNAVAILABLE = "The keyring is locked or not running";

/** A read the keyring could not answer: the value may well exist, so it must not be taken as absent. */
export class KeyringUnavailableError extends Error {
  constructor() {
    super(KEYRING_UNAVAILABLE);
    this.name = "KeyringUnavailableError";
  }
}

const isNoAccess = (e: unknown) => String(e).includes(NO_ACCESS);

type AvailabilityListener = (available: boolean) => void;
const availabilityListeners = new Set<AvailabilityListener>();

/** Tells `listener` each time a call finds the keyring unreachable (false) or answering again (true). */
export function onKeyringAvailability(listener: AvailabilityListener): () => void {
  availabilityListeners.add(listener);
  return () => void availabilityListeners.delete(listener);
}

function reportAvailability(available: boolean): void {
  for (const listener of availabilityListeners) listener(available);
}

const fallback = new Map<string, string>();
/** Local-storage values being moved (or moved) on this page load; a read that overlaps one answers its value. */
const migrations = new Map<string, Promise<string>>();

/** The entry a keyring check reads: the sign-in token, which the pages read first anyway. */
const PROBE_KEY = "ov_refresh_token";

const entry = (key: string) => ({ service: SERVICE_PREFIX + key, account: ACCOUNT });

/** Stores the value; true when the credential store took it. */
async function storeInCredentialStore(key: string, value: string): Promise<boolean> {
  try {
    await getInvoke()("store_credential", { ...entry(key), password: value });
    fallback.delete(key);
    reportAvailability(true);
    return true;
  } catch (e) {
    if (isNoAccess(e)) reportAvailability(false);
    console.error(`secureStore: could not store ${key} in the credential store; kept in memory only`, e);
    fallback.set(key, value);
    return false;
  }
}

function localItem(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function removeLocalItem(key: string): void {
  try {
    window.localStorage.removeItem(key);
  } catch {
    // nothing to remove when local storage cannot be reached
  }
}

export const secureStore = {
  async get(key: string): Promise<string | null> {
    // A value held in memory was set on this page load after the credential store refused it, so it is newer
    // than whatever the store still has under the key.
    const held = fallback.get(key);
    if (held !== undefined) return held;
    try {
      const value = await getInvoke()<string>("get_credential", entry(key));
      reportAvailability(true);
      return value;
    } catch (e) {
      if (isNoAccess(e)) {
        console.warn(`secureStore: the keyring could not give ${key}`, e);
        reportAvailability(false);
        throw new KeyringUnavailableError();
      }
      console.warn(`secureStore: no credential for ${key}`, e);
    }
    const moving = migrations.get(key);
    if (moving) return moving;
    const legacy = localItem(key);
    if (legacy === null) return null;
    // A value an earlier version kept in local storage moves into the credential store, and leaves local
    // storage either way: when the store refuses it, it is kept in memory for this run rather than in clear.
    const move = (async () => {
      if (await storeInCredentialStore(key, legacy)) console.log(`secureStore: migrated ${key} from local storage`);
      removeLocalItem(key);
      return legacy;
    })();
    migrations.set(key, move);
    return move;
  },

  async set(key: string, value: string): Promise<void> {
    migrations.delete(key);
    await storeInCredentialStore(key, value);
  },

  /** Asks the keyring once more; true when it answers (with a value or without one). */
  async keyringAnswers(): Promise<boolean> {
    try {
      await getInvoke()("get_credential", entry(PROBE_KEY));
    } catch (e) {
      if (isNoAccess(e)) {
        reportAvailability(false);
        return false;
      }
    }
    reportAvailability(true);
    return true;
  },

  async remove(key: string): Promise<void> {
    try {
      await getInvoke()("delete_credential", entry(key));
    } catch (e) {
      console.warn(`secureStore: could not delete ${key}`, e);
    }
    fallback.delete(key);
    migrations.delete(key);
    removeLocalItem(key);
  },
};

/** Forgets the in-memory values, as a page reload does (for tests). */
export function resetSecureStoreMemory(): void {
  fallback.clear();
  migrations.clear();
}
