// The end-to-end encrypted cloud copy of the profile: the host encrypts each section under its data key (kept
// from upload to upload, new after a revoke), only ciphertext and nonce go to the backend, and the data key,
// wrapped with this device's key, stays in local storage under the section's id. Console lines never carry
// section content or keys.
import { ApiError, getApiErrorMessage, sectionsApi, type MySectionsAnswer, type UploadSectionAnswer } from "@/lib/api";
import { readStoredProfile } from "@/lib/bridge";
import { failureText } from "@/lib/failure-text";
import type { ProfileData } from "@/lib/profile-stored";
import { openOwnSection } from "@/lib/section-crypto";
import { askCloudQuestion, unreadableText } from "./cloud-question";
import {
  mergeReadSections,
  PROFILE_SECTION_RULES,
  profileSections,
  sectionParts,
  sectionRuleLabel,
} from "./section-rules";
import { getSectionDek, type WrappedDekEntry } from "./section-keys";
import { readSectionsNow, uploadSectionVersion, type SectionsNow } from "./section-upload";

export type StorageMode = "local" | "cloud";

export const STORAGE_MODE_KEY = "orv_storage_mode";
export const LAST_SYNC_KEY = "orv_last_sync_timestamp";
/** The backend's answer to an upload whose keys no longer match the section's shares. */
const KEYS_OUTDATED = "section_keys_outdated";
/** A cloud copy newer than the local profile by more than this is a conflict. */
export const CONFLICT_GAP_MS = 3_600_000;

function readLocal(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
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

/**
 * Uploads one section as the next version of the owner's section of that name (see section-upload.ts), against
 * what `read` answers the backend holds. A change of shares or keys meanwhile is read afresh and the upload
 * tried once more.
 */
export async function createAndUploadSection(
  sectionName: string,
  sectionData: string,
  read: () => Promise<SectionsNow> = readSectionsNow,
): Promise<UploadSectionAnswer> {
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

const isProfile = (p: unknown): p is ProfileData => p !== null && typeof p === "object" && !Array.isArray(p);

/** Sections read, or sealed and uploaded, at once: each waits mostly on the host's pool and the backend. */
const SECTIONS_AT_ONCE = 3;

/** `work` over `items`, at most `limit` at a time, each begun in a task of its own; answers in the items' order. */
export async function atMost<T, R>(items: readonly T[], limit: number, work: (item: T) => Promise<R>): Promise<R[]> {
  const out: R[] = new Array(items.length);
  let next = 0;
  const lane = async () => {
    for (let i = next++; i < items.length; i = next++) {
      // A task apart, so that one section's preparing never shares the window's turn with another's.
      await new Promise((r) => setTimeout(r, 0));
      out[i] = await work(items[i]);
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, lane));
  return out;
}

/**
 * Each rule's part goes up, a few at a time, reported in table order; a failure is kept as its text and the
 * others go on. An empty part goes up too when the server holds a copy of its section, so that every
 * recipient reads it emptied.
 */
async function uploadParts(
  profile: ProfileData,
  replacing: readonly string[],
): Promise<{ uploaded: string[]; failed: string[] }> {
  // Read once for all sections, by the first that needs it; a failed read is tried again by the next.
  let now: Promise<SectionsNow> | null = null;
  const read = () =>
    (now ??= readSectionsNow().catch((e: unknown) => {
      now = null;
      throw e;
    }));
  const parts = sectionParts(profile);
  const results = await atMost(PROFILE_SECTION_RULES, SECTIONS_AT_ONCE, async (rule) => {
    const part = parts.get(rule.sectionName) ?? {};
    try {
      const empty = Object.keys(part).length === 0 && !replacing.includes(rule.sectionName);
      if (empty && !(await read()).sections.has(rule.sectionName)) return null;
      const answer = await createAndUploadSection(rule.sectionName, JSON.stringify(part), read);
      // Sealed here under the key kept now: the next check needs no read of it.
      if (answer.version !== undefined) openable.add(copyKey({ id: answer.sectionId, version: answer.version }, getSectionDek(answer.sectionId)));
      return { ok: true, text: rule.label };
    } catch (e) {
      return { ok: false, text: `Failed to upload ${rule.label}: ${failureText(e)}` };
    }
  });
  const done = results.filter((r) => r !== null);
  return { uploaded: done.filter((r) => r.ok).map((r) => r.text), failed: done.filter((r) => !r.ok).map((r) => r.text) };
}

const NOTHING_TO_UPLOAD = "No sections found to upload. Please fill out your Information Profile first.";

/**
 * `replacing`: the sections the user already chose to replace with this computer's profile (the conflict
 * dialog's "Local Version"); any other copy this computer cannot open is asked about before the upload.
 */
export async function syncEntireProfile(replacing?: readonly string[]): Promise<{ success: boolean; error?: string }> {
  try {
    // A read the host refused is said in its words: only a profile that is not there asks to be filled out.
    const profile = await readStoredProfile();
    if (!isProfile(profile)) {
      return { success: false, error: "No profile data found. Please fill out your Information Profile first." };
    }
    // The check runs whatever the profile holds: an emptied profile still goes up over the server's copies.
    const cleared = await clearForUpload(sectionsApi, replacing);
    if (!cleared.go) return { success: false, error: cleared.error };
    const { uploaded, failed } = await uploadParts(profile, cleared.replacing);
    // Nothing to upload is the profile's fault; uploads that all failed are not, and say why.
    if (uploaded.length === 0 && failed.length === 0) {
      return { success: false, error: NOTHING_TO_UPLOAD };
    }
    if (failed.length > 0) {
      return {
        success: false,
        error: `Uploaded ${uploaded.length} sections, but ${failed.length} failed: ${failed[0]}`,
      };
    }
    try {
      window.localStorage.setItem(LAST_SYNC_KEY, String(Date.now()));
    } catch (e) {
      console.warn("Failed to record the sync time:", e);
    }
    return { success: true };
  } catch (e) {
    return { success: false, error: failureText(e, "Unknown error") };
  }
}

type SectionsClient = Pick<typeof sectionsApi, "getMySections" | "getSection">;
type SectionMeta = MySectionsAnswer["sections"][number];

/** The newest copies of the profile's sections: the listing's, for the names of the table. */
async function newestCopies(sections: SectionsClient): Promise<SectionMeta[]> {
  const listed = profileSections((await sections.getMySections()).sections ?? []);
  return listed.filter((s) => PROFILE_SECTION_RULES.some((rule) => rule.sectionName === s.sectionName));
}

// Copies found to open here, or sealed here, by id, version (every change of a copy is a version of its own)
// and the kept key that opens them, so that the check before each upload needs only the listing for them.
const openable = new Set<string>();
const copyKey = (s: Pick<SectionMeta, "id" | "version">, dek: WrappedDekEntry | null) =>
  `${s.id}|${s.version}|${dek?.encryptedDek ?? ""}`;

/**
 * One copy's members, or null when no kept key on this device opens it (none kept, or the kept one does not
 * fit). A failure to fetch it is no answer about the keys and is thrown.
 */
async function openCopy(sections: SectionsClient, section: SectionMeta): Promise<ProfileData | null> {
  const dek = getSectionDek(section.id);
  if (!dek) return null;
  const { encryptedData, nonce } = await sections.getSection(section.id);
  try {
    const plaintext = await openOwnSection({ encryptedData, nonce }, dek);
    const part: unknown = JSON.parse(plaintext);
    if (!isProfile(part)) throw new Error("Section content is not an object");
    openable.add(copyKey(section, dek));
    return part;
  } catch (e) {
    console.warn("Failed to read a cloud section:", section.sectionName, failureText(e));
    return null;
  }
}

/** The names of the sections whose newest copy this device cannot open. */
export async function unreadableSections(sections: SectionsClient = sectionsApi): Promise<string[]> {
  const unknown = (await newestCopies(sections)).filter((copy) => !openable.has(copyKey(copy, getSectionDek(copy.id))));
  const opened = await atMost(unknown, SECTIONS_AT_ONCE, (copy) => openCopy(sections, copy));
  return unknown.filter((_, i) => opened[i] === null).map((copy) => copy.sectionName);
}

export const KEPT_SERVER_COPY =
  "The server's copy was kept: nothing was uploaded, and this computer is back to local storage.";

/**
 * Whether an upload may go ahead. When the newest copy of a section cannot be opened here, the user is asked
 * first (unless every such section is in `replacing`): keeping the server's copy uploads nothing and turns
 * the mode back to local; replacing sends those sections too, even empty, so that afterwards every newest
 * copy opens here. The answer's `replacing` lists them.
 */
export async function clearForUpload(
  sections: SectionsClient,
  replacing: readonly string[] = [],
): Promise<{ go: true; replacing: string[] } | { go: false; error: string }> {
  let names: string[];
  try {
    names = await unreadableSections(sections);
  } catch (e) {
    return { go: false, error: `Could not check the server's copy: ${getApiErrorMessage(e)}` };
  }
  if (names.every((name) => replacing.includes(name))) return { go: true, replacing: names };
  const answer = await askCloudQuestion({
    title: "Replace the server's copy?",
    text: unreadableText(names.map(sectionRuleLabel)),
    keep: "Keep the server's copy",
    go: "Replace with this computer's profile",
  });
  if (answer === null) return { go: false, error: unreadableText(names.map(sectionRuleLabel)) };
  if (!answer) {
    setStorageMode("local");
    return { go: false, error: KEPT_SERVER_COPY };
  }
  return { go: true, replacing: names };
}

export interface CloudDownload {
  success: boolean;
  /** The stored profile with every section that was read laid over it. */
  profile?: ProfileData;
  /** The names of the sections whose newest copy could not be opened here: their local members stay. */
  unreadable?: string[];
  error?: string;
}

/** Reads every newest copy this device can open and merges them into the stored profile. */
export async function downloadCloudProfile(): Promise<CloudDownload> {
  const read = new Map<string, ProfileData>();
  const unreadable: string[] = [];
  try {
    const copies = await newestCopies(sectionsApi);
    if (copies.length === 0) return { success: false, error: "No cloud data found" };
    const parts = await atMost(copies, SECTIONS_AT_ONCE, (copy) => openCopy(sectionsApi, copy));
    copies.forEach((copy, i) => {
      const part = parts[i];
      if (part === null) unreadable.push(copy.sectionName);
      else read.set(copy.sectionName, part);
    });
  } catch (e) {
    return { success: false, error: getApiErrorMessage(e) || "Unknown error" };
  }
  if (read.size === 0) {
    return {
      success: false,
      unreadable,
      error: `Failed to download any sections. ${unreadable.length} sections failed. Make sure you have the decryption keys.`,
    };
  }
  // A failed load throws: a merge onto nothing would store the cloud sections alone.
  const local = (await readStoredProfile()) ?? {};
  return { success: true, profile: mergeReadSections(local, read), unreadable };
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
  /** The names of the sections whose newest copy this device cannot open: a conflict whatever the times. */
  unreadable: string[];
}

export async function detectSyncConflict(): Promise<ConflictResult> {
  try {
    const localData = await readStoredProfile();
    const stamp = Number(localData?._lastModified);
    const local = Number.isFinite(stamp) && stamp !== 0 ? stamp : null;
    const { sections } = await sectionsApi.getMySections();
    const times = profileSections(sections ?? []).map((s) => timeMs(s.updatedAt)).filter(Number.isFinite);
    const cloud = times.length > 0 ? Math.max(...times) : null;
    if (local === null || cloud === null) {
      return {
        hasConflict: false,
        localTimestamp: local,
        cloudTimestamp: cloud,
        localNewer: false,
        cloudNewer: false,
        localData,
        unreadable: [],
      };
    }
    const cloudNewer = cloud > local;
    const unreadable = await unreadableSections();
    return {
      hasConflict: (cloudNewer && cloud - local > CONFLICT_GAP_MS) || unreadable.length > 0,
      localTimestamp: local,
      cloudTimestamp: cloud,
      localNewer: local > cloud,
      cloudNewer,
      localData,
      unreadable,
    };
  } catch (e) {
    console.error("Failed to detect sync conflicts:", failureText(e));
    return {
      hasConflict: false,
      localTimestamp: null,
      cloudTimestamp: null,
      localNewer: false,
      cloudNewer: false,
      unreadable: [],
    };
  }
}
