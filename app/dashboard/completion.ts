// How complete the profile and the checklist are. Percentages are whole numbers, halves rounded up; every
// division is done on whole numbers first so no float residue can tip a half.
import { profileTab, type InformationProfile, type ProfileTabId } from "@/lib/field-names";
import type { ChecklistTask } from "./checklist-store";

export interface CompletionRule {
  id: string;
  label: string;
  subtitle: string;
  group: "information-profile";
  /** The profile keys counted are those that begin with one of these. */
  prefixes: string[];
  /** How many filled keys make the category complete. */
  expected: number;
}

/** A rule counts the keys of one form, by that form's prefixes in the key scheme. */
const rule = (id: string, label: string, subtitle: string, form: ProfileTabId, expected: number): CompletionRule => ({
  id,
  label,
  subtitle,
  group: "information-profile",
  prefixes: [...profileTab(form).prefixes],
  expected,
});

export const completionRules: readonly CompletionRule[] = [
  rule("personal", "Personal Information", "Basic details", "personal-info", 8),
  rule("family", "Family Members", "Family contacts", "family-members", 3),
  rule("advisors", "Advisors", "Professional contacts", "advisors", 3),
  rule("assets", "Assets", "Properties & investments", "assets", 5),
  rule("loans", "Loans & Debts", "Financial obligations", "loans", 3),
  rule("digital", "Digital Accounts", "Online presence", "digital-accounts", 5),
  rule("healthcare", "Healthcare", "Medical information", "healthcare", 5),
  rule("final", "Final Wishes", "End of life preferences", "final-wishes", 5),
];

/** Whether a profile value counts as filled. */
export function hasContent(value: unknown): boolean {
  if (value === null || value === undefined) return false;
  if (typeof value === "string") return value.trim() !== "";
  if (typeof value === "boolean") return value;
  if (typeof value === "number") return value !== 0 && !Number.isNaN(value);
  if (Array.isArray(value)) return value.some(hasContent);
  if (typeof value === "object") return Object.values(value).some(hasContent);
  return false;
}

/** A whole-number percentage of n / d, halves up; 0 when d is 0. */
export const percentOf = (n: number, d: number) => (d === 0 ? 0 : Math.round((n * 100) / d));

export interface Measure {
  percent: number;
  weight: number;
}

/** The profile's completion over all rules, weighted by what each expects. */
export function profileCompletion(profile: InformationProfile): Measure {
  const filled = Object.keys(profile).filter((k) => hasContent(profile[k]));
  let weighted = 0;
  let weight = 0;
  for (const r of completionRules) {
    const found = filled.filter((k) => r.prefixes.some((p) => k.startsWith(p))).length;
    weighted += percentOf(Math.min(found, r.expected), r.expected) * r.expected;
    weight += r.expected;
  }
  return { percent: weight === 0 ? 0 : Math.round(weighted / weight), weight };
}

export interface ChecklistFigures {
  completed: number;
  total: number;
  percent: number;
  /** Completed tasks, most recently ticked first, at most five. */
  recent: ChecklistTask[];
}

export function checklistFigures(tasks: readonly ChecklistTask[]): ChecklistFigures {
  const done = tasks.filter((t) => t.completed === true);
  const recent = [...done].sort((a, b) => time(b.updatedAt) - time(a.updatedAt)).slice(0, 5);
  return { completed: done.length, total: tasks.length, percent: percentOf(done.length, tasks.length), recent };
}

const time = (iso: unknown) => {
  const t = typeof iso === "string" ? Date.parse(iso) : Number.NaN;
  return Number.isNaN(t) ? 0 : t;
};

/** The weighted mean of the measures that have a weight; 0 when none has. */
export function overallCompletion(measures: readonly Measure[]): number {
  const counted = measures.filter((m) => m.weight > 0);
  const weight = counted.reduce((s, m) => s + m.weight, 0);
  return weight === 0 ? 0 : Math.round(counted.reduce((s, m) => s + m.percent * m.weight, 0) / weight);
}
