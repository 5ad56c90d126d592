// The records the sharing screens show, as the backend sends them or as the tab builds them from its answers,
// apart from the screens so that each screen and the screens it opens import them from here.
import type { MySectionsAnswer, SharedWithMeAnswer } from "@/lib/api";

/** One of my own cloud sections. */
export type OwnSection = MySectionsAnswer["sections"][number];

/** A section someone shared with me, with its data key wrapped for me. */
export type SharedSection = SharedWithMeAnswer["sections"][number];

/** One of my shares, with the e-mail of the person who has it. */
export interface OutgoingShare {
  shareId: string;
  sectionName: string;
  role: string;
  revoked: boolean;
  recipientEmail: string;
}

/** An own section as the share dialog offers it, with the two parts of its kept key when this device has them. */
export interface ShareableSection {
  id: string;
  name: string;
  label: string;
  encryptedDek?: string;
  dekNonce?: string;
}

/** A registered user the share dialog's search found. */
export interface FoundUser {
  id: string;
  name: string;
  email: string;
  publicKey: string;
}

/** The person a share goes to: the chosen user's e-mail and public key. */
export interface Recipient {
  email: string;
  publicKey: string;
}

/** One change to a shared section, as its history lists it. */
export interface SectionChange {
  id: string;
  editorId: string;
  editorEmail: string;
  editorName: string;
  fieldPath: string;
  createdAt: string;
  reverted: boolean;
}

/** How an action ended, and the sentence shown for it; a screen shows it by its kind, never by its words. */
export interface Outcome {
  kind: "ok" | "error";
  text: string;
}
