// The profile forms as data: each form is a list of sections, each section a tree of nodes, one node per
// field of the form tables. One renderer (form.tsx) draws them; the same tree says which keys a form can
// write and how its on-screen state comes back from a stored profile.
import type { DocumentCategory } from "@/documents/uploads";
import {
  MAX_LIST_ENTRIES,
  entryIndexes,
  fillKey,
  resizeList,
  toNonNegativeInt,
  type InformationProfile,
  type ProfileTabId,
} from "@/lib/field-names";

export type Opt = readonly [value: string, label: string];
/** Reads a state value (radio answer, state select) by its key. */
export type StateReader = (keyTemplate: string) => string;
export type Text = string | ((state: StateReader) => string);

export type Node =
  | { t: "text"; key: string; label: string; ph?: Text }
  | { t: "area"; key: string; label: string; rows: number; ph?: Text }
  | { t: "select"; key: string; label: string; options: readonly Opt[]; state?: boolean }
  | { t: "date"; key: string; label: string }
  | { t: "radio"; key: string; label: string; options: readonly Opt[]; branches: readonly Branch[]; hint?: string }
  | { t: "when"; key: string; is: readonly string[]; nodes: readonly Node[] }
  | { t: "upload"; label: string; chooser: string; category: DocumentCategory; multiple?: boolean; lines: ZoneLines }
  | { t: "note"; text: string }
  | { t: "group"; title?: string; tour?: string; nodes: readonly Node[] }
  /** Shown in the first entry of the list around it only (a question asked once for every entry). */
  | { t: "once"; nodes: readonly Node[] }
  | ListNode;

export type RadioNode = Extract<Node, { t: "radio" }>;

export interface Branch {
  when: readonly string[];
  nodes: readonly Node[];
}

export type ZoneLines = "click" | "choose" | "choose-many";

export interface ListNode {
  t: "list";
  /** The list's key template: entry `n` writes `<list>.<n>.<field>`. */
  list: string;
  /** Entry heading before its number ("Emergency Contact" gives "Emergency Contact 1"); "" for plain rows. */
  title: Text;
  /** Count select; without one the list comes back from the entry keys stored. */
  count?: { key: string; label: string; min?: 0 | 1 };
  /** Count to assume when the stored count is missing or unreadable; absent: keep the current count. */
  fallback?: number;
  /** Index of the first entry in its keys (`bank<j>` from 2: bank2, bank3, ...); 0 when absent. */
  indexFrom?: number;
  /** Fewest entries the list shows. */
  min?: number;
  add?: string;
  /** The add button stays when the list is empty (a counted list shows it only while the count is above 0). */
  addWhenEmpty?: boolean;
  /** The add button stands beside the heading instead of under the entries. */
  addBesideHeading?: boolean;
  /** In a radio's branch: the answer that opens it gives an empty list one entry, another answer empties it. */
  entryOnOpen?: boolean;
  /** Text of each entry's remove button; absent: entries come and go only through the count. */
  remove?: string;
  /** Heading of the list's part, above its entries. */
  heading?: string;
  fields: readonly Node[];
}

export interface Section {
  title?: string;
  line?: string;
  tour?: string;
  nodes: readonly Node[];
}

export interface FormDef {
  id: ProfileTabId;
  subtitle: string;
  sections: readonly Section[];
}

// Builders that keep each row of the form tables to one line.
export const text = (key: string, label: string, ph?: Text): Node => ({ t: "text", key, label, ph });
export const area = (key: string, label: string, rows: number, ph?: Text): Node => ({ t: "area", key, label, rows, ph });
export const date = (key: string, label: string): Node => ({ t: "date", key, label });
export const select = (key: string, label: string, options: readonly Opt[], state?: boolean): Node => ({
  t: "select",
  key,
  label,
  options,
  state,
});
export const note = (textLine: string): Node => ({ t: "note", text: textLine });
export const group = (title: string | undefined, nodes: readonly Node[], tour?: string): Node => ({
  t: "group",
  title,
  tour,
  nodes,
});
export const when = (key: string, is: readonly string[], nodes: readonly Node[]): Node => ({ t: "when", key, is, nodes });
export const upload = (
  label: string,
  chooser: string,
  category: DocumentCategory,
  lines: ZoneLines = "choose",
): Node => ({ t: "upload", label, chooser, category, lines, multiple: lines === "choose-many" });

export const YES_NO: readonly Opt[] = [
  ["yes", "Yes"],
  ["no", "No"],
];
/** A yes/no question whose "yes" opens `nodes`. */
export const yesNo = (key: string, label: string, nodes: readonly Node[] = []): RadioNode => ({
  t: "radio",
  key,
  label,
  options: YES_NO,
  branches: nodes.length ? [{ when: ["yes"], nodes }] : [],
});
export const radio = (
  key: string,
  label: string,
  options: readonly Opt[],
  branches: readonly Branch[] = [],
): RadioNode => ({
  t: "radio",
  key,
  label,
  options,
  branches,
});

/** A select's options: the empty value with its prompt first. */
export const opts = (empty: string, ...rest: Opt[]): readonly Opt[] => [["", empty], ...rest];
/** Options whose values are their texts. */
export const textOpts = (empty: string, ...labels: string[]): readonly Opt[] => [["", empty], ...labels.map((l) => [l, l] as const)];

// ---- walking a form's tree ----

/** List lengths by list instance key (`business.companies.0.directors`). */
export type ListLengths = Record<string, number>;

export interface WalkVisit {
  node: Node;
  /** The node's key with the current indexes filled in (for keyed nodes). */
  key?: string;
  indexes: number[];
}

/**
 * Visits every node reachable with the given list lengths. With `visible`, only the nodes shown for the
 * given state (closed branches are skipped); without it, every branch.
 */
export function walk(
  nodes: readonly Node[],
  lengths: ListLengths,
  visit: (v: WalkVisit) => void,
  visible?: StateReader,
  indexes: number[] = [],
): void {
  for (const node of nodes) {
    const key = "key" in node ? fillKey(node.key, indexes) : undefined;
    visit({ node, key, indexes });
    switch (node.t) {
      case "radio":
        for (const b of node.branches) {
          if (!visible || b.when.includes(visible(key ?? ""))) walk(b.nodes, lengths, visit, visible, indexes);
        }
        break;
      case "when":
        if (!visible || node.is.includes(visible(key ?? ""))) walk(node.nodes, lengths, visit, visible, indexes);
        break;
      case "group":
        walk(node.nodes, lengths, visit, visible, indexes);
        break;
      case "once":
        if (!visible || (indexes.at(-1) ?? 0) === 0) walk(node.nodes, lengths, visit, visible, indexes);
        break;
      case "list": {
        const n = lengths[fillKey(node.list, indexes)] ?? 0;
        for (let i = 0; i < n; i++) walk(node.fields, lengths, visit, visible, [...indexes, i + (node.indexFrom ?? 0)]);
        break;
      }
      default:
        break;
    }
  }
}

export const sectionNodes = (form: FormDef): Node[] => form.sections.flatMap((s) => s.nodes);

/**
 * The members of `profile` that `nodes` write, as the form shows them when it opens: every list rebuilt
 * from the entries stored (entries 0 and 2 come back as 0 and 1, each inner list likewise), a counted
 * list as long as the larger of its count and its entries (at most MAX_LIST_ENTRIES), the count set to that
 * length; entries at or past the bound stay as they are.
 */
export function compactedProfile(nodes: readonly Node[], profile: InformationProfile): InformationProfile {
  const out: InformationProfile = {};
  const visit = (list: readonly Node[], stored: number[], shown: number[]) => {
    for (const node of list) {
      if ("key" in node && node.t !== "when") {
        const from = fillKey(node.key, stored);
        if (Object.hasOwn(profile, from)) out[fillKey(node.key, shown)] = profile[from];
      }
      switch (node.t) {
        case "radio":
          for (const b of node.branches) visit(b.nodes, stored, shown);
          break;
        case "when":
        case "group":
        case "once":
          visit(node.nodes, stored, shown);
          break;
        case "list": {
          const all = entryIndexes(profile, fillKey(node.list, stored));
          const found = all.filter((n) => n < MAX_LIST_ENTRIES);
          const counted = node.count ? toNonNegativeInt(profile[fillKey(node.count.key, stored)]) : 0;
          // Entries beyond the stored ones are fresh: -1 reads nothing.
          const from = resizeList(found, Math.min(MAX_LIST_ENTRIES, Math.max(counted, found.length)), () => -1);
          // A count past the bound stays, so that the form says more are stored.
          if (node.count) out[fillKey(node.count.key, shown)] = String(counted > MAX_LIST_ENTRIES ? counted : from.length);
          from.forEach((n, k) => visit(node.fields, [...stored, n], [...shown, k]));
          // Entries past the bound are never shown: they stay under their own keys, as they are.
          for (const n of all.slice(found.length)) visit(node.fields, [...stored, n], [...shown, n]);
          break;
        }
        default:
          break;
      }
    }
  };
  visit(nodes, [], []);
  return out;
}
