// The statement's manual items kept in the encrypted profile, one entry per item under `statement.manual.<i>.*`,
// so that they survive a restart. No form owns these members, so the editor's autosave keeps them as they are.
import { getInvoke, saveProfileData } from "@/lib/bridge";
import type { ProfileData } from "@/lib/profile-stored";
import { LAST_MODIFIED_KEY, entryIndexes, entryKey, textOf } from "../lib/field-names";
import type { ItemKind } from "./manual-entry";
import type { ManualItemInput } from "./statement-store";

export const KEPT_LIST = "statement.manual";
/** Manual items count in the personal statement, whatever scope was shown when they were added. */
const KEPT_SCOPE = "personal";

export interface KeptItems {
  assets: ManualItemInput[];
  liabilities: ManualItemInput[];
}

/** The kept items of a profile, in their stored order; an entry that is no acceptable item is skipped. */
export function keptItemsOf(profile: ProfileData): KeptItems {
  const out: KeptItems = { assets: [], liabilities: [] };
  for (const i of entryIndexes(profile, KEPT_LIST)) {
    const read = (field: string) => textOf(profile, entryKey(KEPT_LIST, i, field));
    const kind = read("kind");
    const value = Number.parseFloat(read("value"));
    const name = read("name").trim();
    if ((kind !== "asset" && kind !== "liability") || !read("category") || !name || !(value > 0)) continue;
    const description = read("description");
    const item: ManualItemInput = {
      id: `manual:${kind}-kept-${i}`,
      category: read("category"),
      name,
      ...(description !== "" && { description }),
      value,
    };
    (kind === "asset" ? out.assets : out.liabilities).push(item);
  }
  return out;
}

/** The profile with its kept items replaced by `items` (assets first) and a fresh `_lastModified` last. */
export function withKeptItems(profile: ProfileData, items: KeptItems, nowMs: number): ProfileData {
  const out: ProfileData = {};
  for (const [key, value] of Object.entries(profile)) {
    if (key !== LAST_MODIFIED_KEY && !key.startsWith(`${KEPT_LIST}.`)) out[key] = value;
  }
  const entries: [ItemKind, ManualItemInput][] = [
    ...items.assets.map((item) => ["asset", item] as [ItemKind, ManualItemInput]),
    ...items.liabilities.map((item) => ["liability", item] as [ItemKind, ManualItemInput]),
  ];
  entries.forEach(([kind, item], i) => {
    out[entryKey(KEPT_LIST, i, "kind")] = kind;
    out[entryKey(KEPT_LIST, i, "category")] = item.category;
    out[entryKey(KEPT_LIST, i, "name")] = item.name;
    out[entryKey(KEPT_LIST, i, "description")] = item.description ?? "";
    out[entryKey(KEPT_LIST, i, "value")] = String(item.value);
    out[entryKey(KEPT_LIST, i, "scope")] = KEPT_SCOPE;
  });
  out[LAST_MODIFIED_KEY] = nowMs;
  return out;
}

/** The stored profile, {} when there is none; a failure to read it is thrown, never taken for "none". */
async function readStoredProfile(): Promise<ProfileData> {
  const text = await getInvoke()<unknown>("load_profile_data");
  if (text === null || text === undefined || text === "") return {};
  if (typeof text !== "string") throw new Error("the stored profile is unreadable");
  const parsed: unknown = JSON.parse(text);
  if (parsed === null || typeof parsed !== "object" || Array.isArray(parsed)) throw new Error("the stored profile is not an object");
  return parsed as ProfileData;
}

export async function loadKeptItems(): Promise<KeptItems> {
  return keptItemsOf(await readStoredProfile());
}

/**
 * Writes the kept items into the stored profile, read afresh: a profile that cannot be read is never
 * overwritten with one that holds only the statement's items.
 */
export async function storeKeptItems(items: KeptItems): Promise<void> {
  await saveProfileData(withKeptItems(await readStoredProfile(), items, Date.now()));
}
