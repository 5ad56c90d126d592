// The page's one backend client (a new document makes a new one, which loads the access token again) and the
// sections client over it.
import { ApiClient, apiPaths, handleApiResponse } from "./api-client";

export { ApiError, apiPaths, getApiErrorMessage, handleApiResponse } from "./api-client";

export const apiClient = new ApiClient();

export interface SharePayload {
  recipientEmail: string;
  sectionIds: string[];
  role: "viewer" | "suggester" | "editor";
  encryptedDeksForRecipient: { sectionId: string; encryptedDek: string }[];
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
    getMySections: () => get(apiPaths.mySections),
    getSection: (id: string) => get(apiPaths.section(id)),
    uploadSection: (sectionName: string, encryptedData: string, nonce: string) =>
      post(apiPaths.uploadSection, { sectionName, encryptedData, nonce }),
    shareSections: (payload: SharePayload) => post(apiPaths.share, payload),
    getSharedWithMe: () => get(apiPaths.sharedWithMe),
    getOutgoingShares: () => get(apiPaths.outgoingShares),
    revokeShare: (shareId: string, reason?: string) => post(apiPaths.revokeShare(shareId), { reason }),
  };
}

export const sectionsApi = createSectionsClient(apiClient);
