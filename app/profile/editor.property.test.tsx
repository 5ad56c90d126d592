// Property: whatever profile is stored, opening the editor, editing one field and letting the autosave run
// keeps every value the forms show and every member no form owns, and changes only the edited field; with
// one page opened, every member of the pages not opened stays as stored and positions land as with all open.
// Profiles are generated from the form tables with a seeded generator; a failing seed is in the test name.
import { fireEvent, render, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ProfileDataProvider } from "@/statement/statement-store";
import { installFakeShell } from "@/test/fake-shell";
import { fieldsOf } from "./editor-fields";
import { ProfileEditor } from "./editor";
import { sectionNodes, type FormDef, type ListNode, type Node } from "./form-model";
import { FORMS } from "./forms";
import { fillKey, profileTab, tabOfKey, type InformationProfile } from "@/lib/field-names";

/** mulberry32: small, seeded, good enough to spread cases. */
function random(seed: number) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (lo: number, hi: number) => lo + Math.floor(next() * (hi - lo + 1));
  return { next, int, pick: <T,>(xs: readonly T[]) => xs[int(0, xs.length - 1)] };
}
type Rand = ReturnType<typeof random>;

/** The one form whose lists come back compacted, from the stored entries. */
const COMPACTED = "assets";

/** Stored entry indexes of a list: 0 to 7 entries, with holes. */
function indexesFor(r: Rand): number[] {
  const n = r.int(0, 7);
  const all = Array.from({ length: 10 }, (_, i) => i).sort(() => r.next() - 0.5);
  return all.slice(0, n).sort((a, b) => a - b);
}

const TEXTS = ["Ann", "12 Main St, Wellington", "naïve ☃ café", "x".repeat(40), "0", "  spaced  "];

/** A stored profile that uses every key of the form: every list, every answer, every kind of value. */
function generate(def: FormDef, r: Rand, out: InformationProfile): void {
  const visit = (nodes: readonly Node[], indexes: number[]) => {
    for (const n of nodes) {
      const key = "key" in n ? fillKey(n.key, indexes) : "";
      switch (n.t) {
        case "radio":
          if (r.next() < 0.8) out[key] = r.pick(n.options)[0];
          n.branches.forEach((b) => visit(b.nodes, indexes));
          break;
        case "when":
        case "group":
        case "once":
          visit(n.nodes, indexes);
          break;
        case "list": {
          const stored = indexesFor(r).map((i) => i + (n.indexFrom ?? 0));
          // Counts that disagree with the entries; the compacted lists may have none at all.
          if (n.count && (def.id !== COMPACTED || r.next() < 0.7)) out[fillKey(n.count.key, indexes)] = String(r.int(0, 7));
          for (const i of stored) visit(n.fields, [...indexes, i]);
          break;
        }
        case "select":
          out[key] = r.pick(n.options)[0];
          break;
        case "date":
          out[key] = `${String(r.int(1, 28)).padStart(2, "0")}/${String(r.int(1, 12)).padStart(2, "0")}/${r.int(1950, 2020)}`;
          break;
        case "text":
          out[key] = `${r.pick(TEXTS)}·${key}`;
          break;
        case "area":
          out[key] = `${r.pick(TEXTS)}\nsecond line·${key}`;
          break;
        default:
          break;
      }
    }
  };
  visit(sectionNodes(def), []);
}

/** A field as the forms show it: its key and what it holds with nothing stored. */
interface Slot {
  key: string | null;
  empty: unknown;
  /** The stored member it shows (differs from `key` where a compacted list renumbers). */
  from?: string;
  radio?: boolean;
  file?: boolean;
  /** A field that takes any text (a text box or text area). */
  typed?: boolean;
}

/** Highest stored entry index plus one. */
function storedLength(p: InformationProfile, inst: string): number {
  let n = 0;
  for (const k of Object.keys(p)) {
    const m = k.startsWith(`${inst}.`) ? /^(\d+)\./.exec(k.slice(inst.length + 1)) : null;
    if (m) n = Math.max(n, Number(m[1]) + 1);
  }
  return n;
}
function storedIndexes(p: InformationProfile, inst: string): number[] {
  const found = new Set<number>();
  for (const k of Object.keys(p)) {
    const m = k.startsWith(`${inst}.`) ? /^(\d+)\./.exec(k.slice(inst.length + 1)) : null;
    if (m) found.add(Number(m[1]));
  }
  return [...found].sort((a, b) => a - b);
}
/** Highest index stored in a list whose keys carry the index themselves (`bank<j>`); -1 when none. */
function highestIndex(p: InformationProfile, n: ListNode, stored: number[]): number {
  let high = -1;
  for (const f of n.fields) {
    if (!("key" in f)) continue;
    for (let i = 0; i < 20; i++) if (Object.hasOwn(p, fillKey(f.key, [...stored, i]))) high = Math.max(high, i);
  }
  return high;
}
/** A stored count; a missing one is the list's fallback (the compacted lists take 0). */
const storedCount = (p: InformationProfile, key: string, fallback = 0) => {
  const n = Number.parseInt(String(p[key] ?? ""), 10);
  return Number.isNaN(n) ? fallback : Math.max(0, n);
};

/**
 * What the form tables say the form shows for a stored profile, in document order: an answered question
 * opens its blocks; a count rules its list (never below the list's fewest); a list without a count shows up
 * to its last stored entry; the Assets lists show their stored entries compacted, as many as the larger of
 * count and entries.
 */
function shownSlots(def: FormDef, p: InformationProfile): Slot[] {
  const out: Slot[] = [];
  const compacted = def.id === COMPACTED;
  const visit = (nodes: readonly Node[], shown: number[], stored: number[]) => {
    for (const n of nodes) {
      const key = "key" in n ? fillKey(n.key, shown) : "";
      const from = "key" in n ? fillKey(n.key, stored) : "";
      switch (n.t) {
        case "radio": {
          n.options.forEach(() => out.push({ key, from, empty: undefined, radio: true }));
          const answer = p[from];
          n.branches.filter((b) => b.when.includes(String(answer ?? ""))).forEach((b) => visit(b.nodes, shown, stored));
          break;
        }
        case "when":
          if (n.is.includes(String(p[from] ?? ""))) visit(n.nodes, shown, stored);
          break;
        case "group":
          visit(n.nodes, shown, stored);
          break;
        case "once":
          if ((shown.at(-1) ?? 0) === 0) visit(n.nodes, shown, stored);
          break;
        case "upload":
          out.push({ key: null, empty: undefined, file: true });
          break;
        case "list":
          visitList(n, shown, stored);
          break;
        case "select":
          out.push({ key, from, empty: n.options[0][0] });
          break;
        case "text":
        case "area":
          out.push({ key, from, empty: "", typed: true });
          break;
        case "date":
          out.push({ key, from, empty: "" });
          break;
        default:
          break;
      }
    }
  };
  const visitList = (n: ListNode, shown: number[], stored: number[]) => {
    const inst = fillKey(n.list, stored);
    let from: number[];
    if (compacted) {
      const found = storedIndexes(p, inst);
      const count = n.count ? storedCount(p, fillKey(n.count.key, stored)) : 0;
      from = [...found, ...Array.from({ length: Math.max(0, count - found.length) }, () => -1)];
    } else {
      const base = n.indexFrom ?? 0;
      const length = n.count
        ? storedCount(p, fillKey(n.count.key, stored), n.fallback ?? 0)
        : base
          ? highestIndex(p, n, stored) + 1 - base
          : storedLength(p, inst);
      from = Array.from({ length: Math.max(length, n.min ?? 0) }, (_, i) => i + base);
    }
    if (n.count) out.push({ key: fillKey(n.count.key, shown), empty: String(from.length) });
    from.forEach((s, i) => visit(n.fields, [...shown, compacted ? i : s], [...stored, s]));
  };
  visit(sectionNodes(def), [], []);
  return out;
}

/** What the autosave must store: every shown field with its stored value (or its empty one), the edit, and the members of no form. */
function expected(stored: InformationProfile, slots: Slot[], owned: Set<string>, edit: [string, string]) {
  const out: InformationProfile = {};
  for (const [k, v] of Object.entries(stored)) if (!owned.has(k) && k !== "_lastModified") out[k] = v;
  for (const s of slots) {
    if (!s.key) continue;
    const has = s.from !== undefined && Object.hasOwn(stored, s.from);
    if (s.radio) {
      if (has) out[s.key] = stored[s.from!];
    } else if (s.from === undefined) out[s.key] = s.empty; // a count
    else out[s.key] = has ? stored[s.from] : s.empty;
  }
  out[edit[0]] = edit[1];
  return out;
}

/** Every key the stored profile holds that some form writes (by the tables, any index). */
function ownedKeys(stored: InformationProfile): Set<string> {
  const patterns: RegExp[] = [];
  const visit = (nodes: readonly Node[]) => {
    for (const n of nodes) {
      if ("key" in n && n.t !== "when") patterns.push(templatePattern(n.key));
      if (n.t === "radio") n.branches.forEach((b) => visit(b.nodes));
      if (n.t === "when" || n.t === "group" || n.t === "once") visit(n.nodes);
      if (n.t === "list") {
        if (n.count) patterns.push(templatePattern(n.count.key));
        visit(n.fields);
      }
    }
  };
  FORMS.forEach((f) => visit(sectionNodes(f)));
  return new Set(Object.keys(stored).filter((k) => patterns.some((p) => p.test(k))));
}
function templatePattern(t: string): RegExp {
  const escaped = t.replace(/[.*+?^${}()|[\]\\]/g, "\\$&").replace(/<i>|<j>/g, "\\d+");
  return new RegExp(`^${escaped}$`);
}

afterEach(() => {
  vi.restoreAllMocks();
  window.localStorage.clear();
});

/** Renders the editor over `stored` and waits for its first fill; `saves` collects what it stores. */
async function openEditor(stored: InformationProfile) {
  const saves: InformationProfile[] = [];
  installFakeShell({
    load_profile_data: () => JSON.stringify(stored),
    save_profile_data: (a) => {
      saves.push(JSON.parse(String(a.profileJson)));
      return null;
    },
    initialize_app: () => ({ data_dir: "/d", public_key_b64: "" }),
    maybe_snapshot_profile_cmd: () => null,
  });
  vi.spyOn(console, "log").mockImplementation(() => {});
  window.localStorage.setItem("profile-tour-completed", "true");
  const view = render(
    <ProfileDataProvider>
      <ProfileEditor />
    </ProfileDataProvider>,
  );
  await waitFor(() => expect(view.queryByText("Loading your profile")).toBeNull());
  await takingInput(view.container);
  return { view, saves };
}

/** Waits until every page opened takes input: drawn whole and filled, as a user finds it. */
const takingInput = (container: HTMLElement) =>
  waitFor(() => expect(container.querySelectorAll("[data-page][inert]")).toHaveLength(0));

const SEEDS = (process.env.PROFILE_PROPERTY_SEEDS ?? "1,2,3").split(",").map(Number);

describe("the editor over generated profiles", () => {
  it.each(SEEDS)("seed %i: opening, one edit and the autosave keep all but the edit as it was", async (seed) => {
    const r = random(seed);
    const stored: InformationProfile = {};
    FORMS.forEach((def) => generate(def, r, stored));
    // Members no form owns: another version's, another page's, positions with no field.
    stored["legacy.note"] = "from an older version";
    stored["otherPage.flag"] = true;
    stored.__auto__90000 = "past the last field";
    stored["stray-90001"] = "past the last field too";
    const slots = FORMS.flatMap((def) => shownSlots(def, stored));
    // A position that holds a file chooser, before any form whose layout waits for its own load.
    const filePos = slots.findIndex((s) => s.file);
    stored[`legacy-${filePos}`] = "aimed at a file chooser";
    stored[`__auto__${filePos}`] = "aimed at a file chooser too";
    stored._lastModified = 1;

    const { view, saves } = await openEditor(stored);
    // Every page opened: the editor as it was when it drew all of them at once.
    for (const def of FORMS) fireEvent.click(view.getByRole("button", { name: profileTab(def.id).title }));
    await takingInput(view.container);
    // The model of the tables matches the page: the aimed-at position is the file chooser.
    const fields = fieldsOf(view.container.querySelector("[data-page]")!.parentElement!);
    expect(fields.length).toBe(slots.length);
    expect((fields[filePos] as HTMLInputElement).type).toBe("file");

    const editable = slots.filter((s) => s.key && !s.radio && s.empty === "" && !/Date|date|\.dob|birth/i.test(s.key));
    const target = r.pick(editable).key!;
    const field = view.container.querySelector<HTMLInputElement>(`[name="${target}"]`)!;
    const edited = `${field.value}!`;
    fireEvent.input(field, { target: { value: edited } });
    await waitFor(() => expect(saves.length).toBeGreaterThan(0));
    const saved = { ...saves[saves.length - 1] };
    expect(typeof saved._lastModified).toBe("number");
    delete saved._lastModified;
    expect(saved).toEqual(expected(stored, slots, ownedKeys(stored), [target, edited]));
  });

  it.each(FORMS.map((def, i) => [def.id, i + 1] as const))(
    "only %s opened (seed %i): the other pages keep every member, positions land as with every page open",
    async (id, seed) => {
      const page = FORMS.findIndex((def) => def.id === id);
      const isText = (s: Slot) => s.typed === true && !/Date|date|\.dob|birth/i.test(s.key ?? "");
      // The first profile from the seed on whose page has two free-text fields: one to aim at, one to edit.
      let r: Rand;
      let stored: InformationProfile;
      let slotsOf: Slot[][];
      for (let s = seed; ; s += FORMS.length) {
        r = random(s);
        stored = {};
        for (const def of FORMS) generate(def, r, stored);
        slotsOf = FORMS.map((def) => shownSlots(def, stored));
        if (slotsOf[page].filter(isText).length >= 2) break;
      }
      // Positions of all pages as drawn with every page open: the chosen page's first free-text field is
      // aimed at by position, and so is a field of the last page, which stays unopened.
      const start = (i: number) => slotsOf.slice(0, i).reduce((n, s) => n + s.length, 0);
      const aimed = slotsOf[page].findIndex(isText);
      const aimedKey = slotsOf[page][aimed].key!;
      stored[`legacy-${start(page) + aimed}`] = "by position";
      const lastPage = FORMS.length - 1 === page ? 0 : FORMS.length - 1;
      stored[`__auto__${start(lastPage) + slotsOf[lastPage].findIndex(isText)}`] = "by position, unopened";
      stored._lastModified = 1;

      const { view, saves } = await openEditor(stored);
      fireEvent.click(view.getByRole("button", { name: profileTab(id).title }));
      await takingInput(view.container);
      const open = new Set([FORMS[0].id, id]);
      expect(view.container.querySelectorAll("[data-form]").length).toBe(open.size);
      const field = (key: string) => view.container.querySelector<HTMLInputElement>(`[name="${key}"]`)!;
      // The Assets form fills itself: the engine aims no position into it, with every page open or not.
      const engineFilled = id !== "assets";
      if (engineFilled) expect(field(aimedKey).value).toBe("by position");

      const target = slotsOf[page].filter((s, i) => isText(s) && i !== aimed).map((s) => s.key!);
      const edit = r.pick(target);
      const edited = `${field(edit).value}!`;
      fireEvent.input(field(edit), { target: { value: edited } });
      await waitFor(() => expect(saves.length).toBeGreaterThan(0));
      const saved = saves[saves.length - 1];
      expect(saved[edit]).toBe(edited);
      if (engineFilled) expect(saved[aimedKey]).toBe("by position");
      // Byte for byte: every member of an unopened page and every member of no page, and nothing new there.
      const kept = (key: string) => {
        const tab = tabOfKey(key);
        return key !== "_lastModified" && (tab === null || !open.has(tab));
      };
      const text = (p: InformationProfile) =>
        JSON.stringify(Object.fromEntries(Object.entries(p).filter(([k]) => kept(k)).sort(([a], [b]) => (a < b ? -1 : 1))));
      expect(text(saved)).toBe(text(stored));
    },
    60_000,
  );
});
