// The sections client: the section endpoints over an ApiClient's authenticated requests, each answer read
// by handleApiResponse.
import { apiPaths, handleApiResponse, type ApiClient } from "./api-client";

export interface SharePayload {
  recipientEmail: string;
  sectionIds: string[];
  role: Role;
  encryptedDeksForRecipient: { sectionId: string; encryptedDek: string }[];
}

export type Role = "viewer" | "suggester" | "editor";

export interface MySectionsAnswer {
  sections: {
    id: string;
    sectionName: string;
    version: number;
    createdAt: string;
    updatedAt: string;
    pendingSuggestions?: number;
    /** A revoke retired the section's data key: the next upload brings a new one. */
    newKeyNeeded?: boolean;
    /** The first version sealed under the section's current data key. */
    keyVersion?: number;
  }[];
}
export interface SectionAnswer {
  version?: number;
  encryptedData: string;
  nonce: string;
}
/**
 * A suggester's proposal: the whole section as they would have it, sealed under the data key of the version it
 * was made on (`baseVersion` of the copy `sectionId`).
 */
export interface PendingSuggestion {
  id: string;
  email: string;
  name: string;
  encryptedData: string;
  nonce: string;
  baseVersion: number;
  sectionId?: string;
  createdAt: string;
}
/** A version suggestions were made on, while the backend still keeps it: sent once for all made on it. */
export interface SuggestionBase {
  sectionId: string;
  version: number;
  encryptedData: string;
  nonce: string;
}
export interface SuggestionsAnswer {
  suggestions: PendingSuggestion[];
  bases: SuggestionBase[];
}
/** The section the upload became a version of, and that version. */
export interface UploadSectionAnswer {
  sectionId: string;
  version?: number;
}
/**
 * An upload of a name: `newKey` when it is sealed under a new data key; `shareKeys` the new key or the kept
 * one wrapped for each open share that needs it (all of the name's with a new key, else those on older copies).
 */
export interface UploadOptions {
  /** The section the upload is the next version of; refused when that is no longer the name's. */
  sectionId?: string;
  /** With the kept key: its first version, refused when another computer has brought a newer key since. */
  keyVersion?: number;
  newKey?: boolean;
  shareKeys?: { shareId: string; encryptedDek: string }[];
}
/** The sections shared with me, without their content: each is fetched with `getSection` when it is opened. */
export interface SharedWithMeAnswer {
  sections: {
    shareId: string;
    sectionId: string;
    sectionName: string;
    ownerEmail: string;
    role: Role;
    version: number;
    encryptedDek: string;
  }[];
}
/** One page of a paged listing: `nextCursor` asks for the next, null after the last. */
type Page<T> = T & { nextCursor?: string | null };
export interface OutgoingSharesAnswer {
  recipients: {
    email: string;
    shares: { shareId: string; sectionId?: string; sectionName: string; role: Role; revoked: boolean }[];
  }[];
}

export function createSectionsClient(client: ApiClient) {
  const get = async <T>(path: string) => handleApiResponse<T>(await client.request(path));
  const post = async <T>(path: string, body: unknown) =>
    handleApiResponse<T>(
      await client.request(path, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(body),
      }),
    );
  /** Every page of a listing, in order, each handed to `take`. */
  const eachPage = async <T>(path: string, take: (page: T) => void) => {
    let cursor: string | null | undefined;
    do {
      const page = await get<Page<T>>(cursor ? `${path}?cursor=${encodeURIComponent(cursor)}` : path);
      take(page);
      cursor = page.nextCursor;
    } while (cursor);
  };
  return {
    getMySections: () => get<MySectionsAnswer>(apiPaths.mySections),
    getSection: (id: string) => get<SectionAnswer>(apiPaths.section(id)),
    uploadSection: (sectionName: string, encryptedData: string, nonce: string, options: UploadOptions = {}) =>
      post<UploadSectionAnswer>(apiPaths.uploadSection, { sectionName, encryptedData, nonce, ...options }),
    shareSections: (payload: SharePayload) => post<unknown>(apiPaths.share, payload),
    getSharedWithMe: async (): Promise<SharedWithMeAnswer> => {
      const sections: SharedWithMeAnswer["sections"] = [];
      await eachPage<SharedWithMeAnswer>(apiPaths.sharedWithMe, (page) => sections.push(...(page.sections ?? [])));
      return { sections };
    },
    getOutgoingShares: () => get<OutgoingSharesAnswer>(apiPaths.outgoingShares),
    revokeShare: (shareId: string, reason?: string) => post<unknown>(apiPaths.revokeShare(shareId), { reason }),
    getSuggestions: async (sectionId: string): Promise<SuggestionsAnswer> => {
      const all: SuggestionsAnswer = { suggestions: [], bases: [] };
      await eachPage<Partial<SuggestionsAnswer>>(apiPaths.sectionSuggestions(sectionId), (page) => {
        all.suggestions.push(...(page.suggestions ?? []));
        all.bases.push(...(page.bases ?? []));
      });
      return all;
    },
    // The decisions take no arguments; the empty object gives the request a length, which some servers wait for.
    acceptSuggestion: (id: string) => post<unknown>(apiPaths.acceptSuggestion(id), {}),
    dismissSuggestion: (id: string) => post<unknown>(apiPaths.dismissSuggestion(id), {}),
    /** A registered user's public key as the backend holds it. */
    getUserPublicKey: (email: string) => get<{ publicKey: string }>(apiPaths.userPublicKey(email)),
    /** Makes this computer's public key the signed-in account's: sections are then shared to this computer. */
    /** Replacing a key the account has needs its password (an account without one: a sign-in just made). */
    publishPublicKey: (publicKey: string, password?: string) =>
      post<{ success: boolean; changed: boolean }>(apiPaths.publishPublicKey, {
        publicKey,
        ...(password ? { password } : {}),
      }),
  };
}
