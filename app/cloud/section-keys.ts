// The data keys this device keeps for one section. A section keeps its key from version to version until a
// revoke retires it; the key before stays known for as long as versions sealed under it are kept, because the
// suggestions made on those versions are sealed under it too.
import { failureText } from "@/lib/failure-text";
import type { WrappedDekEntry } from "@/lib/section-crypto";

/** Local storage key of a section's kept keys: the prefix and the section's id. */
export const SECTION_DEK_PREFIX = "section_dek_";

export type { WrappedDekEntry };

/** Older keys of a section kept beside the current one: no more than the backend keeps older versions. */
export const KEPT_OLDER_KEYS = 20;

export interface KeptKey extends WrappedDekEntry {
  /** The first version sealed under this key. */
  since: number;
}

interface StoredEntry extends WrappedDekEntry {
  since?: number;
  earlier?: KeptKey[];
}

const isWrapped = (v: unknown): v is WrappedDekEntry =>
  v !== null &&
  typeof v === "object" &&
  typeof (v as WrappedDekEntry).encryptedDek === "string" &&
  typeof (v as WrappedDekEntry).dekNonce === "string";

const since = (v: unknown) => (Number.isSafeInteger(v) && (v as number) > 0 ? (v as number) : 1);

/** The section's kept keys, the current one first; none when this device keeps none. */
export function keptKeys(sectionId: string): KeptKey[] {
  let entry: unknown;
  try {
    entry = JSON.parse(window.localStorage.getItem(SECTION_DEK_PREFIX + sectionId) ?? "null");
  } catch {
    return [];
  }
  if (!isWrapped(entry)) return [];
  const stored = entry as StoredEntry;
  const earlier = Array.isArray(stored.earlier) ? stored.earlier.filter(isWrapped) : [];
  return [stored, ...earlier].map((k) => ({
    encryptedDek: k.encryptedDek,
    dekNonce: k.dekNonce,
    since: since(k.since),
  }));
}

/** The section's current kept key, or null when this device keeps none. */
export function getSectionDek(sectionId: string): WrappedDekEntry | null {
  const [current] = keptKeys(sectionId);
  return current ? { encryptedDek: current.encryptedDek, dekNonce: current.dekNonce } : null;
}

/** The key that sealed `version` of the section, or null when this device does not keep it. */
export function keyForVersion(sectionId: string, version: number): WrappedDekEntry | null {
  const key = keptKeys(sectionId).find((k) => k.since <= version);
  return key ? { encryptedDek: key.encryptedDek, dekNonce: key.dekNonce } : null;
}

/** Makes `key` the section's current key from `firstVersion` on; the one before is kept among the earlier. */
export function keepNewKey(sectionId: string, key: WrappedDekEntry, firstVersion: number): void {
  const earlier = keptKeys(sectionId)
    .filter((k) => k.since < firstVersion)
    .slice(0, KEPT_OLDER_KEYS);
  const entry: StoredEntry = { encryptedDek: key.encryptedDek, dekNonce: key.dekNonce, since: firstVersion };
  if (earlier.length > 0) entry.earlier = earlier;
  try {
    window.localStorage.setItem(SECTION_DEK_PREFIX + sectionId, JSON.stringify(entry));
  } catch (e) {
    // Without its key this computer can neither open nor update the copy it just sent: a failed sync, not a quiet one.
    throw new Error(`This computer could not keep the section's key: ${failureText(e)}`);
  }
}
