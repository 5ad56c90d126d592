// The editor's fields in the document: which of them hold a stored value, their positions among the fields of
// every form, their keys, and reading them all into one flat profile or putting one stored value into one of
// them the way typing or clicking would. The markers the pages set for the engine are named here too.
import { AUTO_KEY_PREFIX, type InformationProfile } from "@/lib/field-names";

export type ProfileField = HTMLInputElement | HTMLTextAreaElement | HTMLSelectElement;

const SKIPPED_TYPES = new Set(["file", "button", "submit", "reset"]);

/** A field that holds a stored value: every field but the file choosers and buttons. */
const holdsValue = (field: ProfileField) => !(field instanceof HTMLInputElement && SKIPPED_TYPES.has(field.type));

/**
 * Marks a form that fills its own fields from the stored profile when it opens: the engine's load and
 * hydration leave the fields inside it alone (they still count for positions).
 */
export const OWN_HYDRATION_ATTR = "data-own-hydration";

/**
 * Sent (bubbling) by a form whose layout the user changed without an input or change event of a field, such
 * as an entry added or removed: an edit like any typed one.
 */
export const PROFILE_EDIT_EVENT = "orvanel-profile-edit";
/**
 * Marks an editor page (`data-page`) whose form has not been opened or not drawn whole yet: its fields in
 * the document count for nothing, its stored members stay as they are, and its positions are counted from
 * the form tables.
 */
export const UNOPENED_ATTR = "data-unopened";

/**
 * Marks a list entry drawn as a summary: its members are hidden fields, which nothing but the engine and the
 * statement reads.
 */
export const SUMMARY_ATTR = "data-summary";

/** How many fields an unopened page's form would show over a profile: the positions it takes. */
export type UnopenedFields = (page: string, profile: InformationProfile) => number;

export const hydratedByEngine = (field: ProfileField) => holdsValue(field) && !field.closest(`[${OWN_HYDRATION_ATTR}]`);

// While stored values are put into fields, their events are the filler's, not the user's: no autosave.
let quiet = 0;
/** Whether the events under way are a filler's (`quietly`), not the user's. */
export const fillingFields = () => quiet > 0;
/** Runs `fill` with the autosave deaf to the events it fires. */
export function quietly(fill: () => void): void {
  quiet++;
  try {
    fill();
  } finally {
    quiet--;
  }
}

/** The editor's fields in document order. */
export function fieldsOf(container: ParentNode): ProfileField[] {
  return Array.from(container.querySelectorAll<ProfileField>("input, textarea, select"));
}

/**
 * The fields in the document with their positions among the fields of every form in document order: the
 * positions of an unopened page are counted (`unopened`) and left out, so lazy mounting moves no position.
 * Without `unopened`, or outside the editor's pages, a position is the field's index in `container`.
 */
export function positionedFields(
  container: ParentNode,
  unopened?: { count: UnopenedFields; profile: InformationProfile },
): [ProfileField, number][] {
  const pages = unopened ? Array.from(container.querySelectorAll<HTMLElement>("[data-page]")) : [];
  if (!unopened || pages.length === 0) return fieldsOf(container).map((f, i) => [f, i]);
  const out: [ProfileField, number][] = [];
  let offset = 0;
  // Pages after the last opened one hold no field on screen: their positions move none that is.
  const lastOpen = pages.findLastIndex((p) => !p.hasAttribute(UNOPENED_ATTR));
  for (const page of pages.slice(0, lastOpen + 1)) {
    if (page.hasAttribute(UNOPENED_ATTR)) {
      offset += unopened.count(page.dataset.page ?? "", unopened.profile);
      continue;
    }
    const fields = fieldsOf(page);
    fields.forEach((f, i) => out.push([f, offset + i]));
    offset += fields.length;
  }
  return out;
}

/** The editor's pages whose fill has not begun (`filled` names those where it has): unopened, or drawn and empty. */
export function unfilledPages(container: ParentNode, filled: ReadonlySet<string>): Set<string> {
  const pages = Array.from(container.querySelectorAll<HTMLElement>("[data-page]"), (p) => p.dataset.page ?? "");
  return new Set(pages.filter((page) => !filled.has(page)));
}

/** A field's key: its name, else the key it was given before, else its position, kept from then on. */
export function fieldKeyFor(field: ProfileField, position: number): string {
  const name = field.getAttribute("name");
  if (name) return name;
  const kept = field.getAttribute("data-field-key");
  if (kept) return kept;
  const key = `${AUTO_KEY_PREFIX}${position}`;
  field.setAttribute("data-field-key", key);
  return key;
}

/** Every field as one flat object (checkboxes as booleans, the chosen radio of each group, text otherwise). */
export function collectProfileFields(container: ParentNode, positioned = positionedFields(container)): InformationProfile {
  const out: InformationProfile = {};
  positioned.forEach(([field, position]) => {
    if (field instanceof HTMLInputElement) {
      if (field.type === "checkbox") {
        out[fieldKeyFor(field, position)] = field.checked;
        return;
      }
      if (field.type === "radio") {
        if (field.checked) out[fieldKeyFor(field, position)] = field.value;
        return;
      }
      if (SKIPPED_TYPES.has(field.type)) return;
    }
    out[fieldKeyFor(field, position)] = field.value;
  });
  return out;
}

// The prototypes' setters: React keeps its own copy of what it last wrote into a field, and a value set
// past that copy is one React treats as the user's.
function setValue(field: ProfileField, value: string) {
  const proto = Object.getPrototypeOf(field) as object;
  const setter = Object.getOwnPropertyDescriptor(proto, "value")?.set;
  if (setter) setter.call(field, value);
  else field.value = value;
}
function setChecked(field: HTMLInputElement, checked: boolean) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "checked")?.set;
  if (setter) setter.call(field, checked);
  else field.checked = checked;
}

export function fire(field: Element) {
  field.dispatchEvent(new Event("input", { bubbles: true }));
  field.dispatchEvent(new Event("change", { bubbles: true }));
}

function asText(value: unknown): string {
  if (value === undefined || value === null) return "";
  return typeof value === "string" ? value : String(value);
}

/** Puts one stored value into a field without a word to anyone: for the hidden fields of a summary. */
export function putValue(field: ProfileField, value: unknown): void {
  setValue(field, asText(value));
}

/** The radios under a container by name. */
export type RadioGroups = (name: string) => readonly HTMLInputElement[];

/**
 * The radios under `container` by name, found once on the first question: a burst of fills looks each answer
 * up in them instead of walking every radio of the container for each.
 */
export function radioGroups(container: ParentNode): RadioGroups {
  let byName: Map<string, HTMLInputElement[]> | null = null;
  return (name) => {
    if (!byName) {
      byName = new Map();
      for (const f of container.querySelectorAll<HTMLInputElement>('input[type="radio"]')) {
        const group = byName.get(f.name);
        if (group) group.push(f);
        else byName.set(f.name, [f]);
      }
    }
    return byName.get(name) ?? [];
  };
}

/**
 * Puts one stored value into its field the way typing or clicking would, events included. `radios` finds a
 * radio's group; a burst of fills gives one for all (the container's radios do not change during it).
 */
export function applyValue(
  container: ParentNode,
  field: ProfileField,
  value: unknown,
  radios: RadioGroups = radioGroups(container),
): void {
  if (field instanceof HTMLInputElement && field.type === "checkbox") {
    setChecked(field, Boolean(value));
    fire(field);
    return;
  }
  if (field instanceof HTMLInputElement && field.type === "radio") {
    const want = asText(value);
    const match = radios(field.name).find((f) => f.value === want);
    if (match) setChecked(match, true);
    fire(match ?? field);
    return;
  }
  setValue(field, asText(value));
  fire(field);
}
