// The host's section and sharing crypto, one typed call per command. Keys and contents cross as Base64 texts;
// a refusal rejects with the host's own text, which each caller words as it needs.
import { getInvoke } from "./bridge";

/** A section's data key, wrapped with this device's key. */
export interface WrappedDekEntry {
  encryptedDek: string;
  dekNonce: string;
}

/** Content sealed under a data key, as the backend holds it. */
export interface SealedContent {
  encryptedData: string;
  nonce: string;
}

/** A section sealed for storage: its content, and its data key wrapped with this device's key. */
export interface SealedSection {
  encrypted_data: string;
  nonce: string;
  encrypted_dek: string;
  dek_nonce: string;
}

// The kept key as the commands take it: its two fields, nothing else the caller's entry carries.
const keyArgs = (key: WrappedDekEntry) => ({ encryptedDek: key.encryptedDek, dekNonce: key.dekNonce });

async function opened(command: string, args: Record<string, string>): Promise<string> {
  return (await getInvoke()<{ plaintext: string }>(command, args)).plaintext;
}

/** Seals a section's content under a new data key. */
export function sealSectionUnderNewKey(sectionData: string): Promise<SealedSection> {
  return getInvoke()<SealedSection>("encrypt_section_for_storage", { sectionData });
}

/** Seals a section's content under the kept data key `key`. */
export function sealSectionUnderKey(sectionData: string, key: WrappedDekEntry): Promise<SealedSection> {
  return getInvoke()<SealedSection>("encrypt_section_with_key", { sectionData, ...keyArgs(key) });
}

/** The text of an own section sealed under the kept data key `key`. */
export function openOwnSection(content: SealedContent, key: WrappedDekEntry): Promise<string> {
  const { encryptedData, nonce } = content;
  return opened("decrypt_section_from_storage", { encryptedData, nonce, ...keyArgs(key) });
}

/** The text of a suggestion made on an own section, sealed under the kept data key `key`. */
export function openSuggestion(content: SealedContent, key: WrappedDekEntry): Promise<string> {
  const { encryptedData: encryptedSuggestion, nonce } = content;
  return opened("decrypt_suggestion", { encryptedSuggestion, nonce, ...keyArgs(key) });
}

/** The data key `key` wrapped again, for the holder of `recipientPublicKey`: what a share hands them. */
export async function rewrapDekForRecipient(key: WrappedDekEntry, recipientPublicKey: string): Promise<string> {
  const args = { ...keyArgs(key), recipientPublicKey };
  return (await getInvoke()<{ encrypted_dek: string }>("encrypt_dek_for_sharing", args)).encrypted_dek;
}

/** The text of a section shared with this account, under the data key its owner wrapped for it. */
export function openSharedSection(content: SealedContent, sharedDek: string, ownerPublicKey: string): Promise<string> {
  const { encryptedData, nonce } = content;
  return opened("decrypt_shared_section", { encryptedData, nonce, encryptedDek: sharedDek, ownerPublicKey });
}

/** A recipient's edit of a shared section, sealed under the owner's data key it was shared with. */
export function sealSuggestion(
  suggestionData: string,
  sharedDek: string,
  ownerPublicKey: string,
): Promise<Pick<SealedSection, "encrypted_data" | "nonce">> {
  return getInvoke()<SealedSection>("encrypt_suggestion", { suggestionData, encryptedDek: sharedDek, ownerPublicKey });
}
