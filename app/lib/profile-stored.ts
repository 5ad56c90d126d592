// The stored profile's shape, and the stores of it made outside the editor (an accepted suggestion, a cloud
// version, the statement's own items): whoever shows figures read from the stored profile hears of each one
// and reads it again.

/** The whole information profile as the host stores it. */
export type ProfileData = Record<string, unknown>;

type Listener = (profile: ProfileData) => void;
const listeners = new Set<Listener>();

/** Calls `listener` with each profile stored outside the editor, until the answer is called. */
export function onProfileStored(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function announceProfileStored(profile: ProfileData): void {
  for (const listener of [...listeners]) listener(profile);
}
