import { parseMoney } from "@/lib/field-names";
import type { ManualItemInput } from "./statement-store";
// What the statement's add forms accept: a manual item is only made from a category, a name with something
// besides blanks and an amount above 0, read as the profile's money fields read it ("1,234" is 1234); for
// anything else the form says which field is wrong.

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

export type ManualEntryErrors = Partial<Record<"category" | "name" | "value", string>>;

export const ENTRY_ERRORS = {
  category: "Select a category.",
  name: "Enter a name.",
  value: "Enter an amount above 0.",
} as const;

/** The item the form hands to the provider, or what is wrong with the entry, field by field. */
export function manualEntryItem(
  kind: ItemKind,
  fields: ManualEntryFields,
  nowMs: number,
): { item: ManualItemInput } | { errors: ManualEntryErrors } {
  const name = fields.name.trim();
  const value = parseMoney(fields.value);
  const errors: ManualEntryErrors = {
    ...(fields.category === "" && { category: ENTRY_ERRORS.category }),
    ...(name === "" && { name: ENTRY_ERRORS.name }),
    ...(!(value > 0) && { value: ENTRY_ERRORS.value }),
  };
  if (Object.keys(errors).length > 0) return { errors };
  return {
    item: {
      id: `manual:${kind}-${nowMs}`,
      category: fields.category,
      name,
      ...(fields.description !== "" && { description: fields.description }),
      value,
    },
  };
}
