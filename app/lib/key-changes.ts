// The backend tells an account when someone it shares with replaces their public key. A device that has
// pinned no key for that person would otherwise take the new key on first sight; with this it asks first.
import { apiClient, apiPaths, handleApiResponse } from "@/lib/api";

interface ActivityEntry {
  eventType?: unknown;
  metadata?: { email?: unknown } | null;
}

/** The lowered addresses that the activity entries name as having replaced their key. */
export function keyChangesNamed(activities: unknown): Set<string> {
  const named = new Set<string>();
  if (!Array.isArray(activities)) return named;
  for (const entry of activities as ActivityEntry[]) {
    const email = entry?.eventType === "peer_key_change" ? entry.metadata?.email : undefined;
    if (typeof email === "string" && email !== "") named.add(email.trim().toLowerCase());
  }
  return named;
}

/** True when the account's activity says `email`'s key was replaced; a failure to read it is thrown. */
export async function keyChangeNamed(email: string): Promise<boolean> {
  const answer = await handleApiResponse<{ activities?: unknown }>(await apiClient.request(apiPaths.activity));
  return keyChangesNamed(answer?.activities).has(email.trim().toLowerCase());
}

export const KEY_CHANGED_TITLE = "Security key changed";
export const TRUST_NEW_KEY = "Trust the new key";

/** The question's text; `announced`: this device pinned no key, but the account was told of the change. */
export const keyChangedText = (email: string, announced: boolean) =>
  `The security key of ${email} has changed since ` +
  `${announced ? "you shared with them" : "this device last used it"}. ` +
  "Ask them whether they set up Orvanel again before you continue.";

/** Why a section shared with `email` was not uploaded: the new key was not accepted on this device. */
export const keyChangeUnconfirmed = (email: string) =>
  `The new security key of ${email} was not accepted, so the sections shared with them were not synced.`;
