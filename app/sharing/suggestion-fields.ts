// What a suggestion changes: the members whose values differ from the section's current version, each with the
// label its form gives it, and how the accepted values are laid into the owner's stored profile.
import type { Node, Opt } from "../profile/form-model";
import { FORMS } from "../profile/forms";
import { LAST_MODIFIED_KEY, MAX_LIST_ENTRIES, isCountKey, toCount, type InformationProfile } from "../profile/keys";

export interface FieldChange {
  key: string;
  label: string;
  /** Absent when that side has no such member. */
  current?: unknown;
  suggested?: unknown;
}

interface Labelled {
  label: string;
  options?: readonly Opt[];
}

// List entries differ only in their indexes: `assets.bank.0.name` and `assets.bank.<i>.name` meet at one
// pattern, as do `online-banking-0` and `online-banking-<i>`.
const pattern = (key: string) => key.replace(/\.(?:<[a-z]>|\d+)(?=\.|$)/g, ".#").replace(/-(?:<[a-z]>|\d+)$/, "-#");

let index: Map<string, Labelled> | null = null;

function labelIndex(): Map<string, Labelled> {
  if (index) return index;
  const found = new Map<string, Labelled>();
  const add = (key: string, labelled: Labelled) => {
    if (!found.has(pattern(key))) found.set(pattern(key), labelled);
  };
  const visit = (nodes: readonly Node[]) => {
    for (const node of nodes) {
      switch (node.t) {
        case "text":
        case "area":
        case "date":
          add(node.key, { label: node.label });
          break;
        case "select":
          add(node.key, { label: node.label, options: node.options });
          break;
        case "radio":
          add(node.key, { label: node.label, options: node.options });
          node.branches.forEach((b) => visit(b.nodes));
          break;
        case "when":
        case "group":
          visit(node.nodes);
          break;
        case "list":
          if (node.count) add(node.count.key, { label: node.count.label });
          visit(node.fields);
          break;
        default:
          break;
      }
    }
  };
  for (const form of FORMS) form.sections.forEach((s) => visit(s.nodes));
  index = found;
  return found;
}

/** A member's label from the forms, or its own key when no form labels it. */
export function fieldLabel(key: string): string {
  return labelIndex().get(pattern(key))?.label ?? key;
}

/** A value as the form shows it: an option's label for a choice, "Yes"/"No" for a checkbox. */
export function shownValue(key: string, value: unknown): string {
  if (value === undefined || value === null) return "";
  if (typeof value === "boolean") return value ? "Yes" : "No";
  const text = typeof value === "string" ? value : JSON.stringify(value);
  const option = labelIndex().get(pattern(key))?.options?.find(([v]) => v === text);
  return option && option[0] !== "" ? option[1] : text;
}

const same = (a: unknown, b: unknown) => a === b || JSON.stringify(a) === JSON.stringify(b);

/** The members a suggestion changes, in the order the current version has them, then the new ones. */
export function changedFields(current: InformationProfile, suggested: InformationProfile): FieldChange[] {
  const keys = [...new Set([...Object.keys(current), ...Object.keys(suggested)])];
  return keys
    .filter((key) => key !== LAST_MODIFIED_KEY && !same(current[key], suggested[key]))
    .map((key) => ({
      key,
      label: fieldLabel(key),
      ...(key in current ? { current: current[key] } : {}),
      ...(key in suggested ? { suggested: suggested[key] } : {}),
    }));
}

/**
 * The stored profile with the accepted values in it, stamped as the autosave stamps a save (the time last), so
 * that the next conflict check finds this device as new as the section it just wrote.
 */
export function withAcceptedValues(profile: InformationProfile, changes: FieldChange[], now: number): InformationProfile {
  const next = { ...profile };
  for (const c of changes) {
    if ("suggested" in c) next[c.key] = c.suggested;
    else delete next[c.key];
  }
  delete next[LAST_MODIFIED_KEY];
  next[LAST_MODIFIED_KEY] = now;
  return next;
}

/** A change that sets a list's count past the lists' bound: such a suggestion is refused, not rendered. */
export const countPastBound = (changes: FieldChange[]) =>
  changes.find((c) => isCountKey(c.key) && "suggested" in c && toCount(c.suggested) > MAX_LIST_ENTRIES);

export const COUNT_PAST_BOUND_TEXT = `This suggestion makes a list longer than ${MAX_LIST_ENTRIES} entries and cannot be accepted.`;
