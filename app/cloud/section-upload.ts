// An owner's upload of one section as the next version of what the backend holds under its name, so that
// every share of it keeps reading the latest copy. It is sealed under the kept data key, which the recipients
// already hold; under a new one when this device keeps none or a revoke retired it, and then the new key is
// wrapped for every remaining recipient in the same call. Shares still on a copy from before uploads were
// versions get the key too and move onto the current section.
import { sectionsApi, type UploadSectionAnswer } from "@/lib/api";
import { failureText } from "@/lib/failure-text";
import {
  rewrapDekForRecipient,
  sealSectionUnderKey,
  sealSectionUnderNewKey,
  type SealedSection,
} from "@/lib/section-crypto";
import {
  KEY_CHANGED_TITLE,
  keyChangedText,
  keyChangeNamed,
  keyChangeUnconfirmed,
  TRUST_NEW_KEY,
} from "../lib/key-changes";
import { checkPeerKey, pinnedPeerKey } from "../lib/peer-keys";
import { askCloudQuestion } from "./cloud-question";
import { getSectionDek, keepNewKey, keptKeys, type WrappedDekEntry } from "./section-keys";

interface OpenShare {
  shareId: string;
  sectionId: string;
  sectionName: string;
  email: string;
}

/**
 * What the backend holds now: the owner's current section of each name, and the open shares. `recipientKeys`
 * holds the key found for each recipient while this is read, so that one sync asks about a recipient once.
 */
export interface SectionsNow {
  sections: Map<string, { id: string; newKeyNeeded: boolean; keyVersion: number }>;
  shares: OpenShare[];
  recipientKeys: Map<string, Promise<string>>;
}

export async function readSectionsNow(): Promise<SectionsNow> {
  const [mine, outgoing] = await Promise.all([sectionsApi.getMySections(), sectionsApi.getOutgoingShares()]);
  const sections: SectionsNow["sections"] = new Map();
  for (const s of mine?.sections ?? []) {
    sections.set(s.sectionName, { id: s.id, newKeyNeeded: s.newKeyNeeded === true, keyVersion: s.keyVersion ?? 1 });
  }
  const shares: OpenShare[] = [];
  for (const r of outgoing?.recipients ?? []) {
    for (const s of r.shares ?? []) {
      if (s.revoked || !s.sectionId) continue;
      shares.push({ shareId: s.shareId, sectionId: s.sectionId, sectionName: s.sectionName, email: r.email });
    }
  }
  return { sections, shares, recipientKeys: new Map() };
}

/**
 * The key a re-keyed share is wrapped for: the one this device trusts for the address, else the backend's (kept
 * from now on). A key that changed since is not taken here: the "Security key changed" question belongs to the
 * next share the owner makes. Without a pinned key there is no old one to keep to: when the account was told
 * that the address's key changed, the new one is taken only once the owner trusts it.
 */
async function recipientKey(email: string): Promise<string> {
  const pinned = pinnedPeerKey(email);
  if (pinned !== null) return pinned;
  const { publicKey } = await sectionsApi.getUserPublicKey(email);
  if (await keyChangeNamed(email)) {
    const trusted = await askCloudQuestion({
      title: KEY_CHANGED_TITLE,
      text: keyChangedText(email, true),
      keep: "Cancel",
      go: TRUST_NEW_KEY,
    });
    if (trusted !== true) throw new Error(keyChangeUnconfirmed(email));
  }
  checkPeerKey(email, publicKey);
  return publicKey;
}

async function seal(sectionData: string, kept: WrappedDekEntry | null): Promise<SealedSection> {
  const sealed = kept ? await sealSectionUnderKey(sectionData, kept) : await sealSectionUnderNewKey(sectionData);
  if (!sealed?.encrypted_data) throw new Error("Encryption failed - no encrypted data returned");
  return sealed;
}

/** Uploads `sectionData` as the next version of the section `sectionName`; answers the backend's answer (the section's id and version). */
export async function uploadSectionVersion(
  sectionName: string,
  sectionData: string,
  now: SectionsNow,
): Promise<UploadSectionAnswer> {
  const current = now.sections.get(sectionName);
  // The kept key serves while it is the section's current one: a revoke retires it, and another computer of the
  // owner may have brought a newer one.
  let kept =
    current && !current.newKeyNeeded && keptKeys(current.id)[0]?.since === current.keyVersion
      ? getSectionDek(current.id)
      : null;
  let sealed: SealedSection;
  try {
    sealed = await seal(sectionData, kept);
  } catch (e) {
    // A kept key this device can no longer open (its key pair was made anew) gives way to a new one.
    if (kept === null) throw e;
    console.warn("The kept section key could not be used; sealing under a new one:", failureText(e));
    kept = null;
    sealed = await seal(sectionData, null);
  }
  const needing = current
    ? now.shares.filter((s) => s.sectionName === sectionName && (kept === null || s.sectionId !== current.id))
    : [];
  const shareKeys: { shareId: string; encryptedDek: string }[] = [];
  const key = { encryptedDek: sealed.encrypted_dek, dekNonce: sealed.dek_nonce };
  for (const share of needing) {
    let recipient = now.recipientKeys.get(share.email);
    if (!recipient) now.recipientKeys.set(share.email, (recipient = recipientKey(share.email)));
    const encryptedDek = await rewrapDekForRecipient(key, await recipient);
    shareKeys.push({ shareId: share.shareId, encryptedDek });
  }
  const answer = await sectionsApi.uploadSection(sectionName, sealed.encrypted_data, sealed.nonce, {
    ...(current ? { sectionId: current.id } : {}),
    ...(current && kept ? { keyVersion: current.keyVersion } : {}),
    newKey: kept === null,
    shareKeys,
  });
  if (kept === null) keepNewKey(answer.sectionId, key, answer.version ?? 1);
  return answer;
}
