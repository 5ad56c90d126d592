// How the profile is cut into the named sections that the backend stores and the owner shares.
import type { ProfileData } from "@/lib/bridge";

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

/** Only present, non-empty values travel; a boolean false is a value. */
export const counts = (value: unknown): boolean => value !== undefined && value !== null && value !== "";

/** The members of the profile that fall into one section. */
export function sectionPart(rule: ProfileSectionRule, profile: ProfileData): ProfileData {
  const part: ProfileData = {};
  const members = Object.entries(profile).filter(([, v]) => counts(v));
  for (const word of rule.fields) {
    // A member named exactly after the word is all that word brings in.
    if (Object.hasOwn(profile, word) && counts(profile[word])) {
      part[word] = profile[word];
      continue;
    }
    const lowered = word.toLowerCase();
    for (const [key, value] of members) {
      if (key.startsWith(`${word}.`) || key.startsWith(`${word}[`) || key.toLowerCase().includes(lowered)) {
        part[key] = value;
      }
    }
  }
  return part;
}
