// A profile form's state as data: the answers and list entries that decide its layout, restored from a stored
// profile and changed by entries added, removed or moved. No React here: the form component holds one of these
// and the renderer draws from it.
import { walk, type ListNode, type Node } from "./form-model";
import { MAX_LIST_ENTRIES, fillKey, textOf, toCount, type InformationProfile } from "@/lib/field-names";

export interface FormState {
  /** Radio answers and state selects by key. */
  vals: Record<string, string>;
  /** Entry ids (React keys) of each list instance by its key (`business.companies.0.directors`). */
  lists: Record<string, string[]>;
  /** Lists stored longer than they are shown (by count or by entries past the bound). */
  beyond?: Record<string, true>;
  /** Counts stored past the bound, by list instance. */
  storedCounts?: Record<string, number>;
}

let nextId = 0;
const newId = () => `e${++nextId}`;

/** The pattern of a filled key whose entry index is -1, capturing the index. */
const keyPattern = (filled: string) =>
  new RegExp(`^${filled.replace(/[.*+?^${}()|[\]\\]/g, "\\$&").replace("-1", "(\\d+)")}$`);

/** Entries stored under a list: the highest index under the bound plus one, and whether any lies past it. */
interface StoredEntries {
  length: number;
  past: boolean;
}

const NONE: StoredEntries = { length: 0, past: false };

/** Adds a stored entry index to what a list holds. */
function counting(held: StoredEntries | undefined, index: number): StoredEntries {
  const out = held ? { ...held } : { ...NONE };
  if (index >= MAX_LIST_ENTRIES) out.past = true;
  else out.length = Math.max(out.length, index + 1);
  return out;
}

/**
 * The entries stored under `<list>.<n>.`, or under the fields' own keys past `indexFrom` (`bank2`, `bank3`):
 * an index at or past the bound is never shown, so it makes the list no longer.
 */
function storedEntries(profile: InformationProfile, node: ListNode, list: string, indexes: number[]): StoredEntries {
  if (node.indexFrom) {
    const from = node.indexFrom;
    const patterns = node.fields.flatMap((f) => ("key" in f ? [keyPattern(fillKey(f.key, [...indexes, -1]))] : []));
    let held = NONE;
    for (const key of Object.keys(profile)) {
      for (const p of patterns) {
        const m = p.exec(key);
        if (m && Number(m[1]) >= from) held = counting(held, Number(m[1]));
      }
    }
    return { length: Math.max(0, held.length - from), past: held.past };
  }
  return entryCounts(profile).get(list) ?? NONE;
}

// Entries of every list a profile holds, worked out once per profile object: a form asks for each of its
// list instances, and scanning all members each time was the bulk of opening a large profile.
const entryCountsOf = new WeakMap<InformationProfile, Map<string, StoredEntries>>();

const DIGITS = /^\d+$/;

/** What every `<list>.<n>.` the profile's keys hold comes to, by list. */
function entryCounts(profile: InformationProfile): Map<string, StoredEntries> {
  let counts = entryCountsOf.get(profile);
  if (counts) return counts;
  counts = new Map();
  for (const key of Object.keys(profile)) {
    // Each part between two dots that is all digits (neither the first part nor the last).
    for (let dot = key.indexOf("."), next = key.indexOf(".", dot + 1); next !== -1; dot = next, next = key.indexOf(".", dot + 1)) {
      const part = key.slice(dot + 1, next);
      if (!DIGITS.test(part)) continue;
      const list = key.slice(0, dot);
      counts.set(list, counting(counts.get(list), Number(part)));
    }
  }
  entryCountsOf.set(profile, counts);
  return counts;
}

function listLength(node: ListNode, profile: InformationProfile, entries: StoredEntries, indexes: number[], current: number) {
  let n: number;
  if (node.count) {
    n = toCount(profile[fillKey(node.count.key, indexes)], node.fallback ?? current);
  } else {
    n = entries.length > 0 ? entries.length : current;
  }
  n = Number.isFinite(n) ? Math.floor(n) : current;
  return Math.max(n, node.min ?? 0, 0);
}

/**
 * Most entries a list shows: its keys' indexes stay under MAX_LIST_ENTRIES (a list whose keys start at 2
 * shows two fewer). Past that it says the rest are stored.
 */
export const listBound = (node: ListNode) => MAX_LIST_ENTRIES - (node.indexFrom ?? 0);

/** Adds to `out` the state of `nodes` at `indexes` as the profile gives it, keeping entry ids of `prev`. */
function restoreInto(out: FormState, nodes: readonly Node[], profile: InformationProfile, prev: FormState, indexes: number[]) {
  for (const node of nodes) {
    switch (node.t) {
      case "radio":
        out.vals[fillKey(node.key, indexes)] = textOf(profile, fillKey(node.key, indexes));
        for (const b of node.branches) restoreInto(out, b.nodes, profile, prev, indexes);
        break;
      case "select":
        if (node.state) out.vals[fillKey(node.key, indexes)] = textOf(profile, fillKey(node.key, indexes));
        break;
      case "when":
      case "group":
      case "once":
        restoreInto(out, node.nodes, profile, prev, indexes);
        break;
      case "list": {
        const inst = fillKey(node.list, indexes);
        const ids = prev.lists[inst] ?? [];
        const entries = storedEntries(profile, node, inst, indexes);
        const stored = listLength(node, profile, entries, indexes, ids.length);
        const n = Math.min(stored, listBound(node));
        if (stored > n || entries.past || entries.length > n) out.beyond = { ...out.beyond, [inst]: true };
        // The count select keeps a count past the bound as stored, until the person picks another.
        if (node.count && stored > n) out.storedCounts = { ...out.storedCounts, [inst]: stored };
        const next = ids.slice(0, n);
        while (next.length < n) next.push(newId());
        out.lists[inst] = next;
        for (let i = 0; i < n; i++) restoreInto(out, node.fields, profile, prev, [...indexes, i + (node.indexFrom ?? 0)]);
        break;
      }
      default:
        break;
    }
  }
}

/** The form's state as the profile gives it, keeping entry ids where lists keep their entries. */
export function restoreState(nodes: readonly Node[], profile: InformationProfile, prev: FormState): FormState {
  const out: FormState = { vals: {}, lists: {} };
  restoreInto(out, nodes, profile, prev, []);
  return out;
}

/**
 * The members of `profile` that the form shows when it opens over it: answers that open their blocks, each
 * list as long as the form makes it, nothing of a closed block or of an entry past a list's length. What a
 * form would hand to the statement, known without drawing it.
 */
export function shownProfile(nodes: readonly Node[], profile: InformationProfile): InformationProfile {
  const state = restoreState(nodes, profile, { vals: {}, lists: {} });
  const lengths = Object.fromEntries(Object.entries(state.lists).map(([list, ids]) => [list, ids.length]));
  const out: InformationProfile = {};
  const visible = (key: string) => state.vals[key] ?? textOf(profile, key);
  walk(
    nodes,
    lengths,
    ({ node, key }) => {
      if (key !== undefined && node.t !== "when" && Object.hasOwn(profile, key)) out[key] = profile[key];
    },
    visible,
  );
  return out;
}

/**
 * How many fields (inputs, selects, text areas) the form draws when it opens over `profile`: the positions
 * it takes among the editor's fields, known without drawing it.
 */
export function shownFieldCount(nodes: readonly Node[], profile: InformationProfile): number {
  const state = restoreState(nodes, profile, { vals: {}, lists: {} });
  const lengths = Object.fromEntries(Object.entries(state.lists).map(([list, ids]) => [list, ids.length]));
  let n = 0;
  walk(nodes, lengths, ({ node }) => (n += fieldsOfNode(node)), (key) => state.vals[key] ?? "");
  return n;
}

/** The fields a node draws itself: a radio one per option, a list its count select (its entries are nodes of their own). */
export function fieldsOfNode(node: Node): number {
  switch (node.t) {
    case "text":
    case "area":
    case "select":
    case "date":
    case "upload":
      return 1;
    case "radio":
      return node.options.length;
    case "list":
      return node.count ? 1 : 0;
    default:
      return 0;
  }
}

/** Initial state: every list at its fewest entries, nothing answered. */
export function initialState(nodes: readonly Node[]): FormState {
  return restoreState(nodes, {}, { vals: {}, lists: {} });
}

/** Key templates of state values and nested lists inside a list's entries (to renumber or drop them). */
function entryTemplates(node: ListNode): string[] {
  const out: string[] = [];
  const visit = (list: readonly Node[]) => {
    for (const n of list) {
      if (n.t === "radio") {
        out.push(n.key);
        for (const b of n.branches) visit(b.nodes);
      } else if (n.t === "select" && n.state) out.push(n.key);
      else if (n.t === "when" || n.t === "group" || n.t === "once") visit(n.nodes);
      else if (n.t === "list") out.push(n.list);
    }
  };
  visit(node.fields);
  return out;
}

/** Whether a key template names something of each entry (its filled key moves with the entry's index). */
const perEntry = (template: string, parent: number[]) => fillKey(template, [...parent, 0]) !== fillKey(template, [...parent, 1]);

/**
 * Moves the per-entry state of entry `from` to entry `to` (or drops it when `to` is null). A question asked
 * once for every entry is no entry's: it stays.
 */
export function moveEntryState(state: FormState, node: ListNode, parent: number[], from: number, to: number | null) {
  for (const t of entryTemplates(node)) {
    if (!perEntry(t, parent)) continue;
    const src = fillKey(t, [...parent, from]);
    const dst = to === null ? null : fillKey(t, [...parent, to]);
    for (const map of [state.vals, state.lists] as Record<string, unknown>[]) {
      if (dst !== null) {
        if (src in map) map[dst] = map[src];
        else delete map[dst];
      }
      delete map[src];
    }
  }
}

/** The state with the list instance at `parent` brought to `n` entries (never below its fewest). */
export function resized(s: FormState, node: ListNode, parent: number[], n: number): FormState {
  const inst = fillKey(node.list, parent);
  const ids = s.lists[inst] ?? [];
  const length = Math.min(Math.max(n, node.min ?? 0, 0), listBound(node));
  const keepsCount = s.storedCounts?.[inst] === n;
  if (length === ids.length && (keepsCount || s.storedCounts?.[inst] === undefined)) return s;
  const next: FormState = { ...s, vals: { ...s.vals }, lists: { ...s.lists } };
  if (!keepsCount && next.storedCounts) {
    next.storedCounts = { ...next.storedCounts };
    delete next.storedCounts[inst];
  }
  for (let k = length; k < ids.length; k++) moveEntryState(next, node, parent, k, null);
  const kept = ids.slice(0, length);
  while (kept.length < length) {
    // A fresh entry starts with its inner lists at their starting length (a new trust has one trustee); what
    // the state holds already (an answer for every entry) is not the fresh entry's to reset.
    const fresh: FormState = { vals: {}, lists: {} };
    restoreInto(fresh, node.fields, {}, fresh, [...parent, kept.length + (node.indexFrom ?? 0)]);
    next.vals = { ...fresh.vals, ...next.vals };
    next.lists = { ...fresh.lists, ...next.lists };
    kept.push(newId());
  }
  next.lists[inst] = kept;
  return next;
}

/** Lists in the branches of top-level radios that take or lose their entries with the answer. */
export function answerLists(nodes: readonly Node[]): Map<string, { when: readonly string[]; list: ListNode }[]> {
  const out = new Map<string, { when: readonly string[]; list: ListNode }[]>();
  for (const node of nodes) {
    if (node.t === "group" || node.t === "once") {
      for (const [k, v] of answerLists(node.nodes)) out.set(k, [...(out.get(k) ?? []), ...v]);
    }
    if (node.t !== "radio") continue;
    for (const b of node.branches) {
      for (const list of b.nodes) {
        if (list.t === "list" && list.entryOnOpen) out.set(node.key, [...(out.get(node.key) ?? []), { when: b.when, list }]);
      }
    }
  }
  return out;
}
