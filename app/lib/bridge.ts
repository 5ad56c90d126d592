// The pages' only road to the host's commands: one wrapper per command, each deciding what a failure becomes.
// Console lines name commands and sizes, never a token, key, password or profile value.
import { announceProfileStored, type ProfileData } from "./profile-stored";
import { requireShell, shellApi, type Invoke } from "./shell";

/** Largest file `saveUpload` hands to the host; the host refuses anything larger with the same text. */
export const MAX_UPLOAD_BYTES = 104_857_600;
export const FILE_TOO_LARGE = `File too large (limit ${MAX_UPLOAD_BYTES} bytes)`;

export interface FolderRecord {
  id: string;
  name: string;
  parent_id: string | null;
  category: string | null;
  created_at: string;
  updated_at: string;
}

export interface FileRecord {
  id: string;
  kind: string;
  original_name: string;
  stored_path: string;
  mime: string | null;
  size: number;
  created_at: string;
  folder_id: string | null;
}

export interface SharePrincipal {
  principal: string;
  permission: string;
}

export interface FolderShareRecord {
  folder_id: string;
  principal: string;
  permission: string;
  created_at: string;
}

export function isDesktopShell(): boolean {
  return typeof shellApi()?.core?.invoke === "function";
}

export function getInvoke(): Invoke {
  const core = requireShell().core;
  return core.invoke.bind(core) as Invoke;
}

const call = <T = unknown>(command: string, args: Record<string, unknown> = {}) => getInvoke()<T>(command, args);

export async function initializeApp(): Promise<void> {
  try {
    await call("initialize_app");
  } catch (e) {
    console.error("initialize_app failed", e);
  }
}

/**
 * Stores the whole profile. A store from anywhere but the editor is announced (`onProfileStored`): the
 * editor's forms hand their figures over themselves, as they change.
 */
export async function saveProfileData(profile?: ProfileData, origin: "editor" | "elsewhere" = "elsewhere"): Promise<void> {
  const profileJson = JSON.stringify(profile ?? {});
  console.log("[SAVE] Saving profile, data length:", profileJson.length);
  try {
    await call("save_profile_data", { profileJson });
  } catch (e) {
    console.error("[SAVE] save_profile_data failed", e);
    throw e;
  }
  console.log("[SAVE] Profile saved successfully");
  if (origin === "elsewhere") announceProfileStored(profile ?? {});
}

/** The text of a stored profile that is no profile (not JSON, or not an object). */
export const UNREADABLE_PROFILE = "The stored profile could not be read";

/**
 * The stored profile, null when there is none; a refused load or a stored text that is no profile throws: no
 * caller may take a failure for an empty profile (one that stores a profile built on it least of all).
 */
export async function readStoredProfile(): Promise<ProfileData | null> {
  let text: unknown;
  try {
    text = await call("load_profile_data");
  } catch (e) {
    console.error("[LOAD] load_profile_data failed", e);
    throw e;
  }
  if (typeof text !== "string" || text === "") {
    console.log("[LOAD] No profile data found");
    return null;
  }
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch (e) {
    console.error("[LOAD] Stored profile is not valid JSON", e);
    throw new Error(UNREADABLE_PROFILE);
  }
  if (parsed === null) {
    console.log("[LOAD] No profile data found");
    return null;
  }
  // Only an object is a profile; anything else would break every reader of it.
  if (typeof parsed !== "object" || Array.isArray(parsed)) {
    console.error("[LOAD] Stored profile is not an object");
    throw new Error(UNREADABLE_PROFILE);
  }
  console.log("[LOAD] Profile loaded successfully, field count:", Object.keys(parsed).length);
  return parsed as ProfileData;
}

export async function maybeSnapshotProfile(stableDays = 3): Promise<void> {
  try {
    await call("maybe_snapshot_profile_cmd", { stableDays });
  } catch (e) {
    console.warn("maybe_snapshot_profile_cmd failed", e);
  }
}

export async function openProfilePdf(): Promise<void> {
  await call("open_profile_pdf_cmd");
}

export async function openProfileCsv(): Promise<void> {
  await call("open_profile_csv_cmd");
}

async function textOrNull(command: string): Promise<string | null> {
  try {
    return await call<string>(command);
  } catch (e) {
    console.error(`${command} failed`, e);
    return null;
  }
}

export const getDataDir = () => textOrNull("get_data_dir_cmd");
export const openDataDir = () => textOrNull("open_data_dir_cmd");

/** This computer's public key. The host has no answer for "no key": its refusal reaches the caller. */
export async function getPublicKey(): Promise<string> {
  try {
    return await call<string>("get_public_key");
  } catch (e) {
    console.error("get_public_key failed", e);
    throw e;
  }
}

export function ensureCategoryFolder(category: string, defaultName: string): Promise<FolderRecord> {
  return call<FolderRecord>("ensure_category_folder_cmd", { category, defaultName });
}

/**
 * Stores a file in the vault. The file itself goes to the host, which reads and seals it as it arrives;
 * `onTaken` hears how many of its bytes the host has taken so far.
 */
export async function saveUpload(
  file: File,
  kind = "document",
  folderId?: string | null,
  onTaken?: (taken: number) => void,
): Promise<void> {
  // Checked before anything is sent: the host would only refuse it after reading the limit's worth.
  if (file.size > MAX_UPLOAD_BYTES) throw FILE_TOO_LARGE;
  const record = { fileName: file.name, kind, mime: file.type || null, folderId: folderId ?? null };
  const upload = requireShell().core.upload;
  if (upload) {
    await upload("save_upload", { args: record }, file, onTaken);
    return;
  }
  // A shell without the upload request takes the bytes inside the call.
  const bytes = new Uint8Array(await file.arrayBuffer());
  await call("save_upload", { args: { fileBytes: Array.from(bytes), ...record } });
}

export function listFiles(folderId?: string | null, limit = 50): Promise<FileRecord[]> {
  return call<FileRecord[]>("list_files_cmd", { folderId: folderId ?? null, limit });
}

/** How many documents the vault holds, in every folder and none. */
export function countFiles(): Promise<number> {
  return call<number>("count_files_cmd");
}

export function listFolders(): Promise<FolderRecord[]> {
  return call<FolderRecord[]>("list_folders_cmd");
}

export function createFolder(name: string, parentId?: string | null): Promise<FolderRecord> {
  return call<FolderRecord>("create_folder_cmd", { name, parentId: parentId ?? null, category: null });
}

export function renameFolder(folderId: string, name: string): Promise<FolderRecord> {
  return call<FolderRecord>("rename_folder_cmd", { folderId, name });
}

export async function deleteFolder(folderId: string): Promise<void> {
  await call("delete_folder_cmd", { folderId });
}

export async function moveFile(fileId: string, folderId?: string | null): Promise<void> {
  await call("move_file_cmd", { fileId, folderId: folderId ?? null });
}

export async function deleteFile(fileId: string): Promise<void> {
  await call("delete_file_cmd", { fileId });
}

export function setFolderShares(folderId: string, shares: SharePrincipal[]): Promise<FolderShareRecord[]> {
  return call<FolderShareRecord[]>("set_folder_shares_cmd", { folderId, shares });
}

export function listFolderShares(folderId: string): Promise<FolderShareRecord[]> {
  return call<FolderShareRecord[]>("list_folder_shares_cmd", { folderId });
}

/** Opens a URL in the system browser through the shell (the shell checks it against its open pattern). */
export async function openInSystemBrowser(url: string): Promise<void> {
  const opener = requireShell().shell;
  if (!opener) throw new Error("The shell cannot open URLs");
  await opener.open(url);
}
