// The profile the editor held when it was left with a store refused: kept in the page, not thrown away, and
// tried again every `SAVE_RETRY_MS` until the host takes it; the editor opening again takes it back and shows
// it. Hand-overs, tries and the taking back run one after another, so an older profile never lands after a
// newer one.
import { saveProfileData } from "./bridge";
import { failureText } from "./failure-text";

/** How often a refused store is tried again while nothing newer comes. */
export const SAVE_RETRY_MS = 10_000;

type Profile = Record<string, unknown>;

/** The kept profile and the host's text of the last refusal. */
export interface UnsavedProfile {
  profile: Profile;
  error: string;
}

let kept: UnsavedProfile | null = null;
let queue: Promise<void> = Promise.resolve();
let retry: ReturnType<typeof setTimeout> | null = null;
// Counts the drops: a hand-over begun before one stores nothing.
let drops = 0;

const inTurn = (step: () => Promise<void>) => {
  queue = queue.then(step).catch((e: unknown) => console.error("Keeping the unsaved profile failed", e));
  return queue;
};

function stopRetry() {
  if (retry) clearTimeout(retry);
  retry = null;
}

/** Tries the kept profile once; a refusal keeps it and tries again later. Answers the refusal's text or null. */
async function attempt(): Promise<string | null> {
  const held = kept;
  if (!held) return null;
  try {
    await saveProfileData(held.profile, "editor");
  } catch (e) {
    if (kept !== held) return null;
    held.error = failureText(e);
    stopRetry();
    retry = setTimeout(() => {
      retry = null;
      void inTurn(async () => void (await attempt()));
    }, SAVE_RETRY_MS);
    return held.error;
  }
  if (kept === held) kept = null;
  return null;
}

/**
 * Takes the profile that `build` gives (null: nothing to store) and stores it now, keeping it when the host
 * refuses; `onRefused` hears that first refusal.
 */
export function handOverProfile(build: () => Promise<Profile | null>, onRefused?: (error: string) => void): void {
  const since = drops;
  void inTurn(async () => {
    const profile = await build();
    if (!profile || drops !== since) return;
    stopRetry();
    kept = { profile, error: "" };
    const error = await attempt();
    if (error !== null) onRefused?.(error);
  });
}

/** Takes back the kept profile, after every hand-over and try under way; null when none is kept. */
export async function takeUnsavedProfile(): Promise<UnsavedProfile | null> {
  let taken: UnsavedProfile | null = null;
  await inTurn(async () => {
    stopRetry();
    taken = kept;
    kept = null;
  });
  return taken;
}

/** Drops the kept profile: the data it would be stored over is being deleted. */
export function dropUnsavedProfile(): void {
  drops++;
  stopRetry();
  kept = null;
  // Nothing queued before the drop is waited for after it.
  queue = Promise.resolve();
}

// The window may close with a profile kept: one last try.
if (typeof window !== "undefined") {
  window.addEventListener("pagehide", () => {
    if (kept) void inTurn(async () => void (await attempt()));
  });
}
