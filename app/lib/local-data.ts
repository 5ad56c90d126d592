// This computer's copy of an account: which account it belongs to, and its deletion. The host claims the data
// for the first account that signs in and refuses it to every other; the deletion runs in the host first
// (database, files, keyring items, the keys it holds), then here (the pages' local storage).
import { getInvoke, isDesktopShell } from "./bridge";
import { failureText } from "./failure-text";
import { secureStore } from "./secure-store";
import { dropUnsavedProfile } from "./unsaved-profile";

export const foreignDataMessage = (email: string) =>
  `This computer's Orvanel data belongs to ${email}. Sign in with that account to use it.`;
export const SIGN_OUT_LABEL = "Sign out";
export const TRY_AGAIN_LABEL = "Try again";
export const REMOVE_DATA_LABEL = "Remove this computer's Orvanel data";
export const REMOVE_CONFIRMATION = "REMOVE ORVANEL DATA";

interface Claim {
  ours: boolean;
  owner_email: string;
}

export interface Account {
  id?: unknown;
  email?: string;
}

/**
 * Opens this computer's data for `account`: claims it when no account has yet, and answers null when it is
 * the account's own; answers the owner's e-mail address when it belongs to another account, and the host
 * then refuses the data until the owner signs in. Fails when the claim could not be checked.
 */
export async function foreignOwnerOf(account: Account): Promise<string | null> {
  if (!isDesktopShell()) return null;
  const id = account.id;
  if ((typeof id !== "string" || id === "") && typeof id !== "number") throw new Error("The account has no id");
  const claim = await getInvoke()<Claim>("claim_local_data_cmd", { accountId: String(id), email: account.email ?? "" });
  return claim.ours ? null : claim.owner_email;
}

/** The e-mail address of the account this computer's data belongs to; null when no account has claimed it. */
export async function localDataOwner(): Promise<string | null> {
  if (!isDesktopShell()) return null;
  return (await getInvoke()<string | null>("local_data_owner_cmd")) ?? null;
}

/**
 * Deletes this computer's data: the host's part, then the pages' local storage (kept section keys, pinned
 * peer keys, the PIN, the lock state, the settings). Fails with the text of the step that failed; calling it
 * again goes on from there.
 */
export async function deleteLocalData(): Promise<void> {
  // A profile kept for a later store would come back over the deleted data.
  dropUnsavedProfile();
  await getInvoke()("delete_local_data_cmd");
  try {
    window.localStorage.clear();
    window.sessionStorage.clear();
  } catch (e) {
    throw new Error(`Could not clear the pages' storage: ${failureText(e)}`);
  }
}

/**
 * The same deletion for an account that is signed in and stays so: its sign-in tokens, which the keyring's
 * clearing takes too, are put back afterwards.
 */
export async function deleteLocalDataKeepingSession(): Promise<void> {
  const kept: [string, string][] = [];
  for (const key of ["ov_access_token", "ov_refresh_token"]) {
    const value = await secureStore.get(key).catch(() => null);
    if (value) kept.push([key, value]);
  }
  await deleteLocalData();
  for (const [key, value] of kept) await secureStore.set(key, value);
}
