// What the profile editor needs from the cloud copy: the full sync that follows the autosave in cloud mode,
// and the one conflict check per opening with its dialog and resolution.
import { useEffect, useState } from "react";
import { detectSyncConflict, getStorageMode, syncEntireProfile, type ConflictResult } from "./cloud-sync";
import { resolveSyncConflict, SyncConflictDialog, type ConflictChoice } from "./sync-conflict-dialog";

/** The conflict check runs this long after the editor opens: hydration starts at 50 ms, the check 2 s later. */
export const CONFLICT_CHECK_DELAY_MS = 2_050;

// While the "Sync Conflict" dialog waits for a choice, an upload would make that choice unasked.
let conflictOpen = false;

/**
 * The autosave's cloud half: active while the storage mode is cloud (asked afresh each time), and a full sync
 * that fails loudly, so that the autosave keeps the profile marked for the next try.
 */
export const cloudAutosave = {
  isActive: () => getStorageMode() === "cloud",
  async sync(): Promise<void> {
    if (conflictOpen) throw new Error("Waiting for a choice in the Sync Conflict dialog");
    const result = await syncEntireProfile();
    if (!result.success) throw new Error(result.error ?? "Unknown error");
  },
};

/**
 * Mounted once by the editor: in cloud mode, checks for a conflict once, after the delay, and shows the
 * "Sync Conflict" dialog when the cloud copy is more than an hour newer or holds copies this computer
 * cannot open. `onDownloading` drives the editor's
 * "Downloading from cloud" overlay.
 */
export function SyncConflictGuard({
  onDownloading,
  delayMs = CONFLICT_CHECK_DELAY_MS,
}: {
  onDownloading(on: boolean): void;
  delayMs?: number;
}) {
  const [conflict, setConflict] = useState<ConflictResult | null>(null);
  useEffect(() => {
    conflictOpen = conflict !== null;
    return () => {
      conflictOpen = false;
    };
  }, [conflict]);
  useEffect(() => {
    if (getStorageMode() !== "cloud") return;
    let live = true;
    const t = setTimeout(() => {
      void detectSyncConflict().then((result) => {
        if (live && result.hasConflict) setConflict(result);
      });
    }, delayMs);
    return () => {
      live = false;
      clearTimeout(t);
    };
  }, [delayMs]);

  if (!conflict) return null;
  return (
    <SyncConflictDialog
      open
      onOpenChange={() => undefined}
      localTimestamp={conflict.localTimestamp}
      cloudTimestamp={conflict.cloudTimestamp}
      localNewer={conflict.localNewer}
      unreadable={conflict.unreadable}
      onResolve={(choice: ConflictChoice) => {
        setConflict(null);
        void resolveSyncConflict(choice, { setDownloading: onDownloading }, conflict.unreadable);
      }}
    />
  );
}
