import type { ManualItemInput } from "./statement-store";
// What the statement's add forms accept: a manual item is only made from a category, a name with something
// besides blanks and a finite value above 0; anything else is ignored without a message.

export type ItemKind = "asset" | "liability";

export const ASSET_CATEGORIES = [
  "Bank Accounts",
  "Investments",
  "Real Property",
  "Vehicles",
  "Personal Property",
  "Business Assets",
  "Other",
] as const;

export const LIABILITY_CATEGORIES = [
  "Mortgage",
  "Personal Loan",
  "Credit Card",
  "Student Loan",
  "Auto Loan",
  "Business Loan",
  "Other",
] as const;

export interface ManualEntryFields {
  category: string;
  name: string;
  description: string;
  value: string;
}

/** The item the form hands to the provider, or null when the entry is not acceptable. */
export function manualEntryItem(kind: ItemKind, fields: ManualEntryFields, nowMs: number): ManualItemInput | null {
  if (fields.category === "" || fields.name === "" || fields.value === "") return null;
  const parsed = Number.parseFloat(fields.value);
  const value = Number.isNaN(parsed) ? 0 : parsed;
  const name = fields.name.trim();
  if (name === "" || !Number.isFinite(value) || value <= 0) return null;
  return {
    id: `manual:${kind}-${nowMs}`,
    category: fields.category,
    name,
    ...(fields.description !== "" && { description: fields.description }),
    value,
  };
}
