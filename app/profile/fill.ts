// Filling the editor's fields from a stored profile: each stored key finds its field (by name, by the key it
// was given, or by position), and the values go in as typing or clicking would put them, in slices that
// yield to the window, the answers that open blocks first.
import {
  SUMMARY_ATTR,
  applyValue,
  fieldKeyFor,
  fire,
  hydratedByEngine,
  positionedFields,
  putValue,
  quietly,
  radioGroups,
  type ProfileField,
} from "./editor-fields";
import { AUTO_KEY_PREFIX, LAST_MODIFIED_KEY, isCountKey, tabOfKey, type InformationProfile } from "@/lib/field-names";

const nextTurn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** Lookup of the editor's fields by name (the first of each) and by kept key; `fields` by position (with holes). */
interface FieldIndex {
  fields: (ProfileField | undefined)[];
  byName: Map<string, ProfileField>;
  byKept: Map<string, ProfileField>;
}

export function indexFields(positioned: [ProfileField, number][]): FieldIndex {
  const byName = new Map<string, ProfileField>();
  const byKept = new Map<string, ProfileField>();
  const fields: (ProfileField | undefined)[] = [];
  for (const [f, position] of positioned) {
    fields[position] = f;
    if (!hydratedByEngine(f)) continue;
    const name = f.getAttribute("name");
    if (name && !byName.has(name)) byName.set(name, f);
    const kept = f.getAttribute("data-field-key");
    if (kept && !byKept.has(kept)) byKept.set(kept, f);
  }
  return { fields, byName, byKept };
}

/**
 * The field for a stored key: by name, by kept key, by the position a positional key names, or (for an
 * unknown key ending in "-" and digits) by those digits as a position. Keys of the catalogue never fall
 * back to a position: a list entry that is not on screen must not land in some unrelated field.
 */
function findField(index: FieldIndex, key: string): ProfileField | undefined {
  const found = index.byName.get(key) ?? index.byKept.get(key);
  if (found) return found;
  let position: number | undefined;
  if (key.startsWith(AUTO_KEY_PREFIX)) position = Number(key.slice(AUTO_KEY_PREFIX.length));
  else if (tabOfKey(key) === null) position = Number(/-(\d+)$/.exec(key)?.[1]);
  if (position === undefined || !Number.isInteger(position)) return undefined;
  // A position on a file chooser or a button is a position with no field.
  const field = index.fields[position];
  return field && hydratedByEngine(field) ? field : undefined;
}

const firstPhase = (field: ProfileField, key: string) =>
  field instanceof HTMLSelectElement ||
  (field instanceof HTMLInputElement && (field.type === "radio" || field.type === "checkbox")) ||
  isCountKey(key);

/** A field, the value to put into it, and the stored key it came from. */
export type FillEntry = [field: ProfileField, value: unknown, key: string];
type Fill = (entries: FillEntry[]) => void;

/** Fills each field on its own: one that refuses its value is logged by key and the others still get theirs. */
export function fillEach(container: ParentNode, entries: FillEntry[]): void {
  quietly(() => {
    let summarized: ProfileField | null = null;
    const radios = radioGroups(container);
    for (const [field, value, key] of entries) {
      try {
        // A summary's hidden field has no one to tell: only the burst's end is told, below.
        if (field.type === "hidden" && field.closest(`[${SUMMARY_ATTR}]`)) {
          putValue(field, value);
          summarized = field;
        } else applyValue(container, field, value, radios);
      } catch (e) {
        console.error("Could not fill the profile field", key, e instanceof Error ? e.name : "");
      }
    }
    // Whoever looks at the fields after a change (the statement) looks once more.
    if (summarized) fire(summarized);
  });
}

/** Fields put in one go, and how long filling may hold the window before it yields a turn. */
const FILL_CHUNK = 100;
const FILL_SLICE_MS = 8;

/** Fills in chunks, yielding a turn whenever a slice has run FILL_SLICE_MS: the window paints and takes input. */
async function fillSliced(entries: FillEntry[], fill: Fill): Promise<void> {
  let start = performance.now();
  for (let i = 0; i < entries.length; i += FILL_CHUNK) {
    fill(entries.slice(i, i + FILL_CHUNK));
    if (i + FILL_CHUNK < entries.length && performance.now() - start > FILL_SLICE_MS) {
      await nextTurn();
      start = performance.now();
    }
  }
}

/**
 * Fills the fields under `container` from a profile: the selects, radios, checkboxes and counts first, then,
 * one turn later (when the blocks they open exist), everything else; keys still without a field get one
 * more try a turn after that. Each phase runs in slices that yield to the window. `positions` gives the
 * fields to fill with their positions (by default every field under `container`, by its index). The
 * shared-section viewer fills its forms the same way.
 */
export async function fillProfile(
  container: HTMLElement,
  profile: InformationProfile,
  fill: Fill = (entries) => fillEach(container, entries),
  positions: () => [ProfileField, number][] = () => positionedFields(container),
): Promise<void> {
  const place = (keys: string[]) => {
    const positioned = positions();
    positioned.forEach(([f, i]) => fieldKeyFor(f, i));
    const index = indexFields(positioned);
    const first: FillEntry[] = [];
    const second: FillEntry[] = [];
    const missing: string[] = [];
    for (const key of keys) {
      const field = findField(index, key);
      if (!field) missing.push(key);
      else (firstPhase(field, key) ? first : second).push([field, profile[key], key]);
    }
    return { first, second, missing };
  };
  const round = place(Object.keys(profile).filter((k) => k !== LAST_MODIFIED_KEY));
  await fillSliced(round.first, fill);
  await nextTurn();
  await fillSliced(round.second, fill);
  if (round.missing.length === 0) return;
  await nextTurn();
  const again = place(round.missing);
  await fillSliced(again.first, fill);
  if (again.first.length) await nextTurn();
  await fillSliced(again.second, fill);
}
