// What a suggestion changes: the members the suggester changed from the copy they saw, each with the label its
// form gives it and the owner's value now, which members may be taken, and how the taken values are laid into
// the owner's stored profile.
import { sectionOfKey } from "../cloud/section-rules";
import type { Node, Opt } from "../profile/form-model";
import { FORMS } from "../profile/forms";
import { LAST_MODIFIED_KEY, MAX_LIST_ENTRIES, isCountKey, toCount, type InformationProfile } from "../lib/field-names";

export interface FieldChange {
  key: string;
  label: string;
  /** The owner's value now; absent when that side has no such member. */
  current?: unknown;
  suggested?: unknown;
  /** The owner changed it since the copy the suggestion was made on, or that copy is no longer known. */
  ownerChanged: boolean;
  /** Why it can never be taken ("not part of <label>"); null when it may be. */
  refused: string | null;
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

const COUNT_TEXT = /^(0|[1-9]\d{0,2})$/;

/** A value the section's forms could have stored for the member: text or yes/no, a count within its bound. */
function fitsMember(key: string, value: unknown): boolean {
  if (value === undefined) return true;  // the suggester emptied it
  if (isCountKey(key)) {
    return typeof value === "string" && COUNT_TEXT.test(value) && Number(value) <= MAX_LIST_ENTRIES;
  }
  return typeof value === "string" || typeof value === "boolean";
}

/**
 * The members a suggestion on section `sectionName` changes against `base`, the copy it was made on (null when
 * that copy is no longer known: then against the owner's `current` values, each counted as changed by the owner).
 * Members whose suggested value is already the owner's are left out: a suggestion taken before changes nothing.
 */
export function changedFields(
  sectionName: string,
  sectionLabel: string,
  base: InformationProfile | null,
  current: InformationProfile,
  suggested: InformationProfile,
): FieldChange[] {
  const from = base ?? current;
  const keys = [...new Set([...Object.keys(from), ...Object.keys(suggested)])];
  const has = (o: InformationProfile, key: string) => Object.prototype.hasOwnProperty.call(o, key);
  const value = (o: InformationProfile, key: string) => (has(o, key) ? o[key] : undefined);
  return keys
    .filter((key) => key !== LAST_MODIFIED_KEY && !same(value(from, key), value(suggested, key)))
    .filter((key) => !same(value(current, key), value(suggested, key)))
    .map((key) => {
      const fits = sectionOfKey(key) === sectionName && fitsMember(key, value(suggested, key));
      return {
        key,
        // Another form's label would pass a refused member off as one of this section's.
        label: fits ? fieldLabel(key) : key,
        ...(has(current, key) ? { current: current[key] } : {}),
        ...(has(suggested, key) ? { suggested: suggested[key] } : {}),
        ownerChanged: base === null || !same(value(base, key), value(current, key)),
        refused: fits ? null : `not part of ${sectionLabel}`,
      };
    });
}

/**
 * The stored profile with the accepted values in it (never a refused one), stamped as the autosave stamps a save (the time last), so
 * that the next conflict check finds this device as new as the section it just wrote.
 */
export function withAcceptedValues(profile: InformationProfile, changes: FieldChange[], now: number): InformationProfile {
  const next = { ...profile };
  for (const c of changes) {
    if (c.refused !== null) continue;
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
