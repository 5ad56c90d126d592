// The information profile's field names: one flat object whose member names are dotted field keys
// (`<prefix>.<field>`, list entries `<list>.<i>.<field>`, counts `<list>.count`), plus a few hyphenated
// radio-group names without a prefix. Every reader of the profile (editor, statement, dashboard, cloud
// sections) goes through these names, so they live in this one module.

/** A stored member: text for fields, a boolean for checkboxes. */
export type ProfileValue = string | boolean;

/** The stored profile: field key to value, plus `_lastModified` (ms since the epoch) as its last member. */
export type InformationProfile = Record<string, unknown>;

export const LAST_MODIFIED_KEY = "_lastModified";
/** Fields without a name are stored under this prefix and their position among the editor's fields. */
export const AUTO_KEY_PREFIX = "__auto__";

export type ProfileTabId =
  | "personal-info"
  | "family-members"
  | "insurance"
  | "business"
  | "advisors"
  | "assets"
  | "loans"
  | "estate-planning"
  | "digital-accounts"
  | "healthcare"
  | "final-wishes";

export type SidebarGroup = "PERSONAL" | "FINANCIAL" | "PROFESSIONAL" | "ESTATE & LEGACY";

export interface ProfileTab {
  id: ProfileTabId;
  group: SidebarGroup;
  /** The sidebar button's text. */
  title: string;
  /** The form card's heading. */
  heading: string;
  /** Key prefixes (with their dot) of the form's dotted keys. */
  prefixes: string[];
  /** Hyphenated radio-group keys of the form; `<i>` stands for a list index. */
  hyphenKeys: string[];
}

/**
 * The forms in document order. Positional keys count fields in this order, so it never changes; the
 * sidebar shows them in `SIDEBAR_ORDER`.
 */
export const PROFILE_TABS: readonly ProfileTab[] = [
  {
    id: "personal-info",
    group: "PERSONAL",
    title: "Personal Info",
    heading: "Personal Information",
    prefixes: ["personal.", "contact."],
    hyphenKeys: ["property-agreement", "will", "power-attorney", "marriage-certificate"],
  },
  {
    id: "family-members",
    group: "PERSONAL",
    title: "Family Members",
    heading: "Family Members",
    prefixes: ["family."],
    hyphenKeys: ["spouse-will"],
  },
  {
    id: "insurance",
    group: "FINANCIAL",
    title: "Insurance",
    heading: "Insurance Information",
    prefixes: ["insurance."],
    hyphenKeys: [],
  },
  {
    id: "business",
    group: "FINANCIAL",
    title: "Business",
    heading: "Business Information",
    prefixes: ["business."],
    hyphenKeys: [],
  },
  {
    id: "advisors",
    group: "PROFESSIONAL",
    title: "Advisors",
    heading: "Advisors",
    prefixes: ["advisors."],
    hyphenKeys: [],
  },
  {
    id: "assets",
    group: "FINANCIAL",
    title: "Assets",
    heading: "Assets & Investments",
    prefixes: ["assets."],
    hyphenKeys: ["owns-real-estate", "online-banking-<i>"],
  },
  {
    id: "loans",
    group: "FINANCIAL",
    title: "Loans & Liabilities",
    heading: "Loans & Liabilities",
    prefixes: ["loans."],
    hyphenKeys: [],
  },
  {
    id: "estate-planning",
    group: "ESTATE & LEGACY",
    title: "Estate Planning",
    heading: "Estate Planning",
    prefixes: ["estatePlanning."],
    hyphenKeys: [],
  },
  {
    id: "digital-accounts",
    group: "ESTATE & LEGACY",
    title: "Digital Accounts",
    heading: "Digital Accounts",
    prefixes: ["digital."],
    hyphenKeys: ["uses-password-manager"],
  },
  {
    id: "healthcare",
    group: "ESTATE & LEGACY",
    title: "Healthcare",
    heading: "Healthcare",
    prefixes: ["health.", "healthcare."],
    hyphenKeys: [
      "has-advance-care-directive",
      "has-medical-power-attorney",
      "is-organ-donor",
      "has-vaccination-records",
      "current-medication-<i>",
      "life-threatening-<i>",
    ],
  },
  {
    id: "final-wishes",
    group: "ESTATE & LEGACY",
    title: "Final Wishes",
    heading: "Final Wishes",
    prefixes: ["finalWishes."],
    hyphenKeys: ["body-disposition", "has-prepaid-funeral-plan", "flowers-donations"],
  },
];

/** The sidebar's order of the forms (grouped), which differs from the document order. */
export const SIDEBAR_ORDER: readonly ProfileTabId[] = [
  "personal-info",
  "family-members",
  "assets",
  "loans",
  "insurance",
  "business",
  "advisors",
  "estate-planning",
  "digital-accounts",
  "healthcare",
  "final-wishes",
];

export function profileTab(id: ProfileTabId): ProfileTab {
  const tab = PROFILE_TABS.find((t) => t.id === id);
  if (!tab) throw new Error(`unknown profile tab ${id}`);
  return tab;
}

function hyphenPattern(template: string): RegExp {
  return new RegExp(`^${template.replace("<i>", "\\d+")}$`);
}

// Made once: the editor asks for the form of every stored member on each fill and store, the sync for each
// member of the profile.
let hyphenPatterns: RegExp[][] | undefined;
let tabOfWord: Map<string, ProfileTabId> | null | undefined;

/** The forms by their prefixes, when every prefix is one word and its dot and no hyphen key holds a dot (else null). */
function wordPrefixes(): Map<string, ProfileTabId> | null {
  const all = PROFILE_TABS.flatMap((tab) => tab.prefixes.map((p) => [p, tab.id] as const));
  const words = all.every(([p]) => p.indexOf(".") === p.length - 1);
  if (!words || PROFILE_TABS.some((tab) => tab.hyphenKeys.some((h) => h.includes(".")))) return null;
  // The first form of a prefix, as the scan below would find it.
  return new Map(all.reverse());
}

/** The form a stored key belongs to, or null (positional keys, `_lastModified`, keys of no form). */
export function tabOfKey(key: string): ProfileTabId | null {
  hyphenPatterns ??= PROFILE_TABS.map((tab) => tab.hyphenKeys.map(hyphenPattern));
  if (tabOfWord === undefined) tabOfWord = wordPrefixes();
  // A key with a dot then belongs where the word before its first dot says.
  const dot = key.indexOf(".");
  if (tabOfWord && dot !== -1) return tabOfWord.get(key.slice(0, dot + 1)) ?? null;
  for (const [i, tab] of PROFILE_TABS.entries()) {
    if (tab.prefixes.some((p) => key.startsWith(p))) return tab.id;
    if (hyphenPatterns[i].some((h) => h.test(key))) return tab.id;
  }
  return null;
}

export const isAutoKey = (key: string) => key.startsWith(AUTO_KEY_PREFIX);

/**
 * Most entries a list shows, well above what adding one at a time reaches; a list stored longer (outside
 * data) shows this many and keeps the rest as stored.
 */
export const MAX_LIST_ENTRIES = 100;

/**
 * Whether a key names an entry at or past the bound (`<list>.150.<field>`, `online-banking-150`, and the
 * fields numbered in their own names, `business.trusts.0.bank150`).
 */
export function pastListBound(key: string): boolean {
  for (const m of key.matchAll(/(\d+)(?=\.|$)/g)) if (Number(m[1]) >= MAX_LIST_ENTRIES) return true;
  return false;
}

/** `<list>.<i>.<field>`; `list` may itself be an entry key (`business.companies.0.directors`). */
export const entryKey = (list: string, index: number, field: string) => `${list}.${index}.${field}`;
export const countKey = (list: string) => `${list}.count`;
export const isCountKey = (key: string) => key.endsWith(".count");

/**
 * Fills a key template of the form tables: `<i>` is the entry index, `<j>` the index inside the entry.
 * `business.companies.<i>.directors.<j>.name` with [1, 0] gives `business.companies.1.directors.0.name`.
 */
export function fillKey(template: string, indexes: readonly number[]): string {
  return template.replace("<i>", String(indexes[0] ?? 0)).replace("<j>", String(indexes[1] ?? 0));
}

/**
 * A count read from the profile: a finite number as it is, text by its leading base-10 integer, anything
 * else converted to a number; whatever does not give a finite number gives `fallback`.
 */
export function toCount(value: unknown, fallback = 0): number {
  if (value === undefined || value === null) return fallback;
  if (typeof value === "number") return Number.isFinite(value) ? value : fallback;
  if (typeof value === "string") {
    const n = Number.parseInt(value, 10);
    return Number.isNaN(n) ? fallback : n;
  }
  const n = Number(value);
  return Number.isFinite(n) ? n : fallback;
}

/** Like `toCount` with 0 for anything unreadable, and never below 0. */
export function toNonNegativeInt(value: unknown): number {
  if (typeof value === "string") {
    const n = Number.parseInt(value, 10);
    return Number.isNaN(n) || n < 0 ? 0 : n;
  }
  if (typeof value === "number" && Number.isFinite(value)) return value < 0 ? 0 : value;
  return 0;
}

/** An amount as typed ("$500,000", "25k", "N/A"): digits, "." and "-" only, read as a decimal; else 0. */
export function parseMoney(text: unknown): number {
  if (typeof text !== "string" || text === "") return 0;
  const kept = text.replace(/[^0-9.-]/g, "");
  if (kept === "") return 0;
  const n = Number.parseFloat(kept);
  return Number.isFinite(n) ? n : 0;
}

/** The list brought to `length`: cut from the end or padded with fresh entries; the same list when it fits. */
export function resizeList<T>(list: T[], length: number, makeEmpty: () => T): T[] {
  if (list.length === length) return list;
  if (list.length > length) return list.slice(0, Math.max(0, length));
  const out = list.slice();
  while (out.length < length) out.push(makeEmpty());
  return out;
}

/** The distinct entry indexes `n` for which some key starts with `<prefix>.<n>.`, ascending. */
export function entryIndexes(profile: InformationProfile, prefix: string): number[] {
  const found = new Set<number>();
  const head = `${prefix}.`;
  for (const key of Object.keys(profile)) {
    if (!key.startsWith(head)) continue;
    const m = /^(\d+)\./.exec(key.slice(head.length));
    if (m) found.add(Number(m[1]));
  }
  return [...found].sort((a, b) => a - b);
}

/**
 * The entries stored under `<prefix>.<n>.<field>`, one per index found, in ascending order and without
 * gaps (entries 0 and 2 come back as entries 0 and 1); a missing field or a null value is empty text.
 */
export function rebuildListFromKeys<T extends Record<string, unknown>>(
  profile: InformationProfile,
  prefix: string,
  makeEmpty: () => T,
  fields: readonly (keyof T & string)[],
): T[] {
  return entryIndexes(profile, prefix).map((n) => {
    const entry = makeEmpty();
    for (const field of fields) {
      const key = entryKey(prefix, n, field);
      if (key in profile) {
        const v = profile[key];
        (entry as Record<string, unknown>)[field] = v === null || v === undefined ? "" : String(v);
      }
    }
    return entry;
  });
}

/** A member's text, or "" when the profile holds no text under the key. */
export function textOf(profile: InformationProfile, key: string): string {
  const v = profile[key];
  return typeof v === "string" ? v : "";
}

/** Keys of earlier versions of the forms and where their values live now. */
const MOVED_KEYS: readonly [from: RegExp, to: string][] = [
  // The business trusts' loans, GST and advisors were once asked for all trusts together: the first trust's now.
  [/^business\.trustLoans\.(\d+)\.(provider|currentBalance)$/, "business.trusts.0.loans.$1.$2"],
  [/^business\.trustGst\.(filingBasis|filingFrequency)$/, "business.trusts.0.gst.$1"],
  [/^business\.advisors\.(\d+)\.(type|name|contactInfo)$/, "business.trusts.0.advisors.$1.$2"],
];

/** The profile with each moved key's value also under its present key, unless that key holds one already. */
export function withMovedKeys(profile: InformationProfile): InformationProfile {
  const out: InformationProfile = { ...profile };
  for (const [key, value] of Object.entries(profile)) {
    const move = MOVED_KEYS.find(([from]) => from.test(key));
    const to = move && key.replace(move[0], move[1]);
    if (to && !Object.hasOwn(profile, to)) out[to] = value;
  }
  return out;
}
