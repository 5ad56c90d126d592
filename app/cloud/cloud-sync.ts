// The end-to-end encrypted cloud copy of the profile: the host encrypts each section under its data key (kept
// from upload to upload, new after a revoke), only ciphertext and nonce go to the backend, and the data key,
// wrapped with this device's key, stays in local storage under the section's id. Console lines never carry
// section content or keys.
import { ApiError, getApiErrorMessage, sectionsApi } from "@/lib/api";
import { getInvoke, loadProfileData, type ProfileData } from "@/lib/bridge";
import { counts, PROFILE_SECTION_RULES, profileSections, sectionPart } from "./section-rules";
import { readSectionsNow, uploadSectionVersion, type SectionsNow } from "./section-upload";

export type StorageMode = "local" | "cloud";

export const STORAGE_MODE_KEY = "orv_storage_mode";
export const LAST_SYNC_KEY = "orv_last_sync_timestamp";
export const SECTION_DEK_PREFIX = "section_dek_";
/** The backend's answer to an upload whose keys no longer match the section's shares. */
const KEYS_OUTDATED = "section_keys_outdated";
/** A cloud copy newer than the local profile by more than this is a conflict. */
export const CONFLICT_GAP_MS = 3_600_000;

export interface WrappedDekEntry {
  encryptedDek: string;
  dekNonce: string;
}

function readLocal(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

/** The text of any failure: an error's message, a thrown text itself, else the JSON text of the value. */
export function failureText(e: unknown): string {
  if (e instanceof Error) return e.message;
  if (typeof e === "string") return e;
  try {
    return JSON.stringify(e) ?? String(e);
  } catch {
    return String(e);
  }
}

export function getStorageMode(): StorageMode {
  return readLocal(STORAGE_MODE_KEY) === "cloud" ? "cloud" : "local";
}

export function setStorageMode(mode: StorageMode): void {
  try {
    window.localStorage.setItem(STORAGE_MODE_KEY, mode);
  } catch (e) {
    console.error("Failed to set storage mode:", e);
  }
}

export function getSyncStatus(): { mode: StorageMode; lastSyncTimestamp: number | null; cloudEnabled: boolean } {
  const mode = getStorageMode();
  const text = readLocal(LAST_SYNC_KEY);
  const last = text !== null && /^\d+$/.test(text.trim()) ? Number.parseInt(text, 10) : null;
  return { mode, lastSyncTimestamp: last, cloudEnabled: mode === "cloud" };
}

/** The kept wrapped data key of a section, or null when this device keeps none. */
export function getSectionDek(sectionId: string): WrappedDekEntry | null {
  const text = readLocal(SECTION_DEK_PREFIX + sectionId);
  if (!text) return null;
  try {
    const entry = JSON.parse(text) as Partial<WrappedDekEntry> | null;
    if (typeof entry?.encryptedDek === "string" && typeof entry.dekNonce === "string") {
      return { encryptedDek: entry.encryptedDek, dekNonce: entry.dekNonce };
    }
  } catch {
    // a damaged entry is no key
  }
  return null;
}

/**
 * Uploads one section as the next version of the owner's section of that name (see section-upload.ts), against
 * what `read` answers the backend holds. A change of shares or keys meanwhile is read afresh and the upload
 * tried once more.
 */
export async function createAndUploadSection(
  sectionName: string,
  sectionData: string,
  read: () => Promise<SectionsNow> = readSectionsNow,
): Promise<{ sectionId: string }> {
  try {
    try {
      return await uploadSectionVersion(sectionName, sectionData, await read());
    } catch (e) {
      if (!(e instanceof ApiError && e.apiError === KEYS_OUTDATED)) throw e;
      return await uploadSectionVersion(sectionName, sectionData, await readSectionsNow());
    }
  } catch (e) {
    throw new Error(`Failed to create section: ${failureText(e)}`);
  }
}

export interface UploadResult {
  success: boolean;
  uploadedSections: string[];
  errors: string[];
}

const isProfile = (p: unknown): p is ProfileData => p !== null && typeof p === "object" && !Array.isArray(p);

/** Uploads every non-empty section of the stored profile (or of the one given), one after another. */
export async function uploadProfileSections(given?: ProfileData | null): Promise<UploadResult> {
  const profile = given === undefined ? await loadProfileData() : given;
  if (!isProfile(profile)) return { success: false, uploadedSections: [], errors: ["No profile data found"] };
  if (!Object.values(profile).some(counts)) return { success: false, uploadedSections: [], errors: ["Profile is empty"] };
  const result: UploadResult = { success: true, uploadedSections: [], errors: [] };
  // Read once for all sections, on the first that is uploaded; a failed read is tried again by the next.
  let now: SectionsNow | null = null;
  const read = async () => (now ??= await readSectionsNow());
  for (const rule of PROFILE_SECTION_RULES) {
    const part = sectionPart(rule, profile);
    if (Object.keys(part).length === 0) continue;
    try {
      await createAndUploadSection(rule.sectionName, JSON.stringify(part), read);
      result.uploadedSections.push(rule.label);
    } catch (e) {
      result.errors.push(`Failed to upload ${rule.label}: ${failureText(e)}`);
    }
  }
  if (result.uploadedSections.length === 0) {
    result.success = false;
    result.errors.push("No sections were uploaded");
  }
  return result;
}

export async function syncEntireProfile(): Promise<{ success: boolean; error?: string }> {
  try {
    const profile = await loadProfileData();
    if (!isProfile(profile)) {
      return { success: false, error: "No profile data found. Please fill out your Information Profile first." };
    }
    const result = await uploadProfileSections(profile);
    const failed = result.errors.filter((e) => e.startsWith("Failed to upload "));
    // Nothing to upload is the profile's fault; uploads that all failed are not, and say why.
    if (result.uploadedSections.length === 0 && failed.length === 0) {
      return { success: false, error: "No sections found to upload. Please fill out your Information Profile first." };
    }
    if (failed.length > 0) {
      return {
        success: false,
        error: `Uploaded ${result.uploadedSections.length} sections, but ${failed.length} failed: ${failed[0]}`,
      };
    }
    try {
      window.localStorage.setItem(LAST_SYNC_KEY, String(Date.now()));
    } catch (e) {
      console.warn("Failed to record the sync time:", e);
    }
    return { success: true };
  } catch (e) {
    return { success: false, error: e === undefined || e === null ? "Unknown error" : failureText(e) };
  }
}

export async function downloadCloudProfile(): Promise<{ success: boolean; profile?: ProfileData; error?: string }> {
  let sections;
  try {
    sections = profileSections((await sectionsApi.getMySections()).sections ?? []);
  } catch (e) {
    return { success: false, error: getApiErrorMessage(e) || "Unknown error" };
  }
  if (sections.length === 0) return { success: false, error: "No cloud data found" };
  const merged: ProfileData = {};
  let mergedAny = false;
  let failed = 0;
  for (const section of sections) {
    try {
      const { encryptedData, nonce } = await sectionsApi.getSection(section.id);
      const dek = getSectionDek(section.id);
      if (!dek) {
        failed++;
        continue;
      }
      const { plaintext } = await getInvoke()<{ plaintext: string }>("decrypt_section_from_storage", {
        encryptedData,
        nonce,
        encryptedDek: dek.encryptedDek,
        dekNonce: dek.dekNonce,
      });
      const part: unknown = JSON.parse(plaintext);
      if (!isProfile(part)) throw new Error("Section content is not an object");
      Object.assign(merged, part);
      mergedAny = true;
    } catch (e) {
      console.warn("Failed to read a cloud section:", section.sectionName, failureText(e));
      failed++;
    }
  }
  if (!mergedAny) {
    return {
      success: false,
      error: `Failed to download any sections. ${failed} sections failed. Make sure you have the decryption keys.`,
    };
  }
  return { success: true, profile: merged };
}

/** Milliseconds of an RFC 3339 time; the fraction is cut to milliseconds, which every engine reads. */
export function timeMs(text: string): number {
  return Date.parse(text.replace(/(\.\d{3})\d+/, "$1"));
}

export interface ConflictResult {
  hasConflict: boolean;
  localTimestamp: number | null;
  cloudTimestamp: number | null;
  localNewer: boolean;
  cloudNewer: boolean;
  localData?: ProfileData | null;
}

export async function detectSyncConflict(): Promise<ConflictResult> {
  try {
    const localData = await loadProfileData();
    const stamp = Number(localData?._lastModified);
    const local = Number.isFinite(stamp) && stamp !== 0 ? stamp : null;
    const { sections } = await sectionsApi.getMySections();
    const times = profileSections(sections ?? []).map((s) => timeMs(s.updatedAt)).filter(Number.isFinite);
    const cloud = times.length > 0 ? Math.max(...times) : null;
    if (local === null || cloud === null) {
      return { hasConflict: false, localTimestamp: local, cloudTimestamp: cloud, localNewer: false, cloudNewer: false, localData };
    }
    const cloudNewer = cloud > local;
    return {
      hasConflict: cloudNewer && cloud - local > CONFLICT_GAP_MS,
      localTimestamp: local,
      cloudTimestamp: cloud,
      localNewer: local > cloud,
      cloudNewer,
      localData,
    };
  } catch (e) {
    console.error("Failed to detect sync conflicts:", failureText(e));
    return { hasConflict: false, localTimestamp: null, cloudTimestamp: null, localNewer: false, cloudNewer: false };
  }
}
