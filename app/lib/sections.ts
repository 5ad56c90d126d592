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
  }[];
}
export interface SectionAnswer {
  version?: number;
  encryptedData: string;
  nonce: string;
}
/** A suggester's proposal: the whole section as they would have it, sealed under the section's data key. */
export interface PendingSuggestion {
  id: string;
  email: string;
  name: string;
  encryptedData: string;
  nonce: string;
  baseVersion: number;
  createdAt: string;
}
export interface UploadSectionAnswer {
  sectionId: string;
}
export interface SharedWithMeAnswer {
  sections: {
    sectionId: string;
    sectionName: string;
    ownerEmail: string;
    role: Role;
    version: number;
    encryptedData: string;
    nonce: string;
    encryptedDek: string;
  }[];
}
export interface OutgoingSharesAnswer {
  recipients: { email: string; shares: { shareId: string; sectionName: string; role: Role; revoked: boolean }[] }[];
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
  return {
    getMySections: () => get<MySectionsAnswer>(apiPaths.mySections),
    getSection: (id: string) => get<SectionAnswer>(apiPaths.section(id)),
    uploadSection: (sectionName: string, encryptedData: string, nonce: string) =>
      post<UploadSectionAnswer>(apiPaths.uploadSection, { sectionName, encryptedData, nonce }),
    shareSections: (payload: SharePayload) => post<unknown>(apiPaths.share, payload),
    getSharedWithMe: () => get<SharedWithMeAnswer>(apiPaths.sharedWithMe),
    getOutgoingShares: () => get<OutgoingSharesAnswer>(apiPaths.outgoingShares),
    revokeShare: (shareId: string, reason?: string) => post<unknown>(apiPaths.revokeShare(shareId), { reason }),
    getSuggestions: (sectionId: string) =>
      get<{ suggestions: PendingSuggestion[] }>(apiPaths.sectionSuggestions(sectionId)),
    // The decisions take no arguments; the empty object gives the request a length, which some servers wait for.
    acceptSuggestion: (id: string) => post<unknown>(apiPaths.acceptSuggestion(id), {}),
    dismissSuggestion: (id: string) => post<unknown>(apiPaths.dismissSuggestion(id), {}),
  };
}
