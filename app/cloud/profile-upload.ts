// The whole information profile as one backend section, encrypted in the web view with a key of its own that
// stays in the credential store. Nothing reads this copy back; every call is the next version of that section.
import { apiPaths, type ApiClient } from "@/lib/api-client";
import { readStoredProfile } from "@/lib/bridge";
import { createSectionsClient } from "@/lib/sections";
import { encryptTextAesGcm, getOrCreateAesKey } from "@/lib/web-crypto";
import { clearForUpload } from "./cloud-sync";
import { WHOLE_PROFILE_SECTION } from "./section-rules";

export const PROFILE_UPLOAD_KEY = "ov_dek_information_profile";
export const NO_LOCAL_PROFILE = "No local profile found to upload.";

export class NoLocalProfile extends Error {
  constructor() {
    super(NO_LOCAL_PROFILE);
    this.name = "NoLocalProfile";
  }
}

/** The upload did not go ahead: the server's copy was kept, or could not be checked; the message says which. */
export class UploadNotCleared extends Error {
  constructor(message: string) {
    super(message);
    this.name = "UploadNotCleared";
  }
}

export async function saveProfileToCloud(client: ApiClient): Promise<void> {
  const profile = await readStoredProfile();
  if (!profile) throw new NoLocalProfile();
  const cleared = await clearForUpload(createSectionsClient(client));
  if (!cleared.go) throw new UploadNotCleared(cleared.error);
  const key = await getOrCreateAesKey(PROFILE_UPLOAD_KEY);
  const { ciphertextB64, nonceB64 } = await encryptTextAesGcm(JSON.stringify(profile), key);
  const answer = await client.request(apiPaths.uploadSection, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ sectionName: WHOLE_PROFILE_SECTION, encryptedData: ciphertextB64, nonce: nonceB64 }),
  });
  if (answer.status < 200 || answer.status > 299) throw new Error("Upload failed");
}
