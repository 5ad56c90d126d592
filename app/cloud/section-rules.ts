// How the profile is cut into the named sections that the backend stores and the owner shares.
import type { ProfileData } from "@/lib/profile-stored";
import { LAST_MODIFIED_KEY, isAutoKey, tabOfKey, type ProfileTabId } from "../lib/field-names";

export interface ProfileSectionRule {
  sectionName: string;
  label: string;
  fields: string[];
}

export const PROFILE_SECTION_RULES: readonly ProfileSectionRule[] = [
  {
    sectionName: "personal_information",
    label: "Personal Information",
    fields: ["personal", "intro", "name", "email", "phone", "address", "birth", "ssn"],
  },
  {
    sectionName: "family_members",
    label: "Family Members",
    fields: ["family", "spouse", "children", "parent", "sibling", "relative"],
  },
  { sectionName: "insurance", label: "Insurance", fields: ["insurance", "policy", "coverage", "premium"] },
  { sectionName: "business", label: "Business", fields: ["business", "company", "llc", "corporation", "partnership"] },
  { sectionName: "advisors", label: "Advisors", fields: ["advisor", "attorney", "accountant", "financial", "lawyer"] },
  {
    sectionName: "assets",
    label: "Assets",
    fields: ["asset", "property", "real estate", "vehicle", "investment", "stock", "bond", "bank"],
  },
  { sectionName: "loans", label: "Loans & Liabilities", fields: ["loan", "mortgage", "debt", "liability", "credit"] },
  {
    sectionName: "estate_planning",
    label: "Estate Planning",
    fields: ["estate", "will", "trust", "beneficiary", "executor", "power"],
  },
  {
    sectionName: "digital_accounts",
    label: "Digital Accounts",
    fields: ["digital", "account", "password", "login", "username", "social", "online"],
  },
  {
    sectionName: "healthcare",
    label: "Healthcare",
    fields: ["health", "medical", "doctor", "medication", "allergy", "condition", "hospital"],
  },
  {
    sectionName: "final_wishes",
    label: "Final Wishes",
    fields: ["final", "funeral", "burial", "cremation", "memorial", "wish"],
  },
];

/** The Settings page's whole-profile copy: sealed with a key of its own, never a section to read or share. */
export const WHOLE_PROFILE_SECTION = "information_profile";

/** The sections that are cuts of the profile: every listed section but the whole-profile copy. */
export const profileSections = <T extends { sectionName: string }>(sections: readonly T[]): T[] =>
  sections.filter((s) => s.sectionName !== WHOLE_PROFILE_SECTION);

/** The section each form's members go into. */
const SECTION_OF_TAB: Readonly<Record<ProfileTabId, string>> = {
  "personal-info": "personal_information",
  "family-members": "family_members",
  insurance: "insurance",
  business: "business",
  advisors: "advisors",
  assets: "assets",
  loans: "loans",
  "estate-planning": "estate_planning",
  "digital-accounts": "digital_accounts",
  healthcare: "healthcare",
  "final-wishes": "final_wishes",
};

/** Members the statement keeps for itself (its manual items): no form's, so no section's either. */
const STATEMENT_PREFIX = "statement.";

function wordMatches(word: string, key: string): boolean {
  return key === word || key.startsWith(`${word}.`) || key.startsWith(`${word}[`) || key.toLowerCase().includes(word.toLowerCase());
}

/**
 * The one section a member goes into: its form's; a member of no form goes where the first rule with a
 * matching word puts it. Null for members of no section (positional keys, `_lastModified`, the
 * statement's own items, keys no word matches).
 */
export function sectionOfKey(key: string): string | null {
  const tab = tabOfKey(key);
  if (tab) return SECTION_OF_TAB[tab];
  if (key === LAST_MODIFIED_KEY || isAutoKey(key) || key.startsWith(STATEMENT_PREFIX)) return null;
  return PROFILE_SECTION_RULES.find((rule) => rule.fields.some((word) => wordMatches(word, key)))?.sectionName ?? null;
}

/** Only present, non-empty values travel; a boolean false is a value. */
export const counts = (value: unknown): boolean => value !== undefined && value !== null && value !== "";

/** The members of the profile that fall into one section. */
export function sectionPart(rule: ProfileSectionRule, profile: ProfileData): ProfileData {
  return sectionParts(profile).get(rule.sectionName) ?? {};
}

/** Every rule's part of `profile` (empty ones too), by section name, in one pass over its members. */
export function sectionParts(profile: ProfileData): Map<string, ProfileData> {
  const parts = new Map<string, ProfileData>(PROFILE_SECTION_RULES.map((rule) => [rule.sectionName, {}]));
  for (const [key, value] of Object.entries(profile)) {
    if (!counts(value)) continue;
    const part = parts.get(sectionOfKey(key) ?? "");
    if (part) part[key] = value;
  }
  return parts;
}

/** The label of a section name of the table, else the name itself. */
export const sectionRuleLabel = (name: string): string =>
  PROFILE_SECTION_RULES.find((rule) => rule.sectionName === name)?.label ?? name;

/**
 * The local profile with the sections that were read laid over it. A read section replaces exactly the
 * members that `sectionOfKey` gives it (members of other sections inside it are ignored); members of
 * sections that were not read, and members of no section, stay as they are. `_lastModified` is left out,
 * so that the next conflict check does not take the merge for an old local edit.
 */
export function mergeReadSections(local: ProfileData, read: ReadonlyMap<string, ProfileData>): ProfileData {
  const merged: ProfileData = {};
  for (const [key, value] of Object.entries(local)) {
    const section = sectionOfKey(key);
    if (key !== LAST_MODIFIED_KEY && (section === null || !read.has(section))) merged[key] = value;
  }
  for (const [name, part] of read) {
    for (const [key, value] of Object.entries(part)) if (sectionOfKey(key) === name) merged[key] = value;
  }
  return merged;
}
