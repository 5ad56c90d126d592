// What the settings page needs of the storage-mode module: the status and the dialog that changes the mode.
// Until that module is part of the pages, the page shows local mode and offers no change.
import type { ComponentType } from "react";

export type StorageMode = "local" | "cloud";

export interface SyncStatus {
  mode: StorageMode;
  /** Milliseconds since the epoch of the last full sync, when one is known. */
  lastSyncTimestamp: number | null;
  cloudEnabled: boolean;
}

export interface StorageModeDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onModeSelected: (mode: StorageMode) => void;
  currentMode: StorageMode;
}

export interface StorageModeApi {
  getSyncStatus(): SyncStatus;
  StorageModeDialog: ComponentType<StorageModeDialogProps> | null;
}

export const storageModeApi: StorageModeApi = {
  getSyncStatus: () => ({ mode: "local", lastSyncTimestamp: null, cloudEnabled: false }),
  StorageModeDialog: null,
};
