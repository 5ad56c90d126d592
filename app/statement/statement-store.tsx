// The statement's asset and liability items by source id, fed by the profile forms and by the statement's own
// manual entries. Lives as long as the document, beside the auth context; the statement keeps its manual
// entries in the profile and hands them back here once per document. The profile forms' sources start from
// the stored profile (when first asked for, and after each store made outside the editor), so the figures
// agree with what is stored before those forms were ever opened.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { toast } from "@/components/ui/sonner";
import { readStoredProfile } from "@/lib/bridge";
import { failureText } from "@/lib/failure-text";
import { onProfileStored, type ProfileData } from "@/lib/profile-stored";

export interface StatementItem {
  /** Unique within its source. */
  id: string;
  category: string;
  name: string;
  description?: string;
  /** Dollars: an asset's current value, a liability's balance. */
  value: number;
  /** Set by the provider. */
  source: string;
}

/** What a form hands over: the provider sets `source`. */
export type StatementItemInput = Omit<StatementItem, "source"> & { source?: string };
/** A manual entry may leave its id to the provider. */
export type ManualItemInput = Omit<StatementItemInput, "id"> & { id?: string };

export const SOURCES = {
  profileAssets: "information-profile:assets",
  profileLiabilities: "information-profile:liabilities",
  businessAssets: "business:assets",
  businessLiabilities: "business:liabilities",
  manualAsset: "manual:asset",
  manualLiability: "manual:liability",
} as const;

/** One source's items as a stored profile gives them. */
export interface SeededSource {
  side: "assets" | "liabilities";
  source: string;
  items: StatementItemInput[];
}
/** The sources a stored profile gives. */
export type ProfileSeed = (profile: ProfileData) => SeededSource[];

export interface ProfileDataValue {
  assets: StatementItem[];
  liabilities: StatementItem[];
  setAssetSource(source: string, items: StatementItemInput[]): void;
  setLiabilitySource(source: string, items: StatementItemInput[]): void;
  addManualAsset(item: ManualItemInput): void;
  removeManualAsset(id: string): void;
  addManualLiability(item: ManualItemInput): void;
  removeManualLiability(id: string): void;
  /** Whether the kept manual items have been handed back in this document. */
  manualRestored: boolean;
  /** The kept manual items, handed back once: they become the two manual sources. */
  restoreManualItems(assets: ManualItemInput[], liabilities: ManualItemInput[]): void;
  /** Reads the stored profile into the sources once per document, when a provider was given a seed. */
  seedFromStore(): void;
}

/** Source id to that source's items; insertion order is the order of the flattened list. */
export type SourceMap = ReadonlyMap<string, readonly StatementItem[]>;

const sameItem = (a: StatementItem, b: StatementItem) =>
  a.id === b.id &&
  a.category === b.category &&
  a.name === b.name &&
  a.description === b.description &&
  a.value === b.value &&
  a.source === b.source;

/**
 * The map with `source` holding `items`, or the very same map when nothing would change: forms hand over their
 * lists on every render of their own, and an unchanged map keeps every consumer from redrawing.
 */
export function replaceSource(map: SourceMap, source: string, items: readonly StatementItemInput[]): SourceMap {
  const next = items.map((item) => ({ ...item, source }));
  const current = map.get(source) ?? [];
  if (current.length === next.length && next.every((item, i) => sameItem(item, current[i]))) return map;
  return new Map(map).set(source, next);
}

export function appendToSource(map: SourceMap, source: string, item: ManualItemInput): SourceMap {
  const added: StatementItem = { ...item, id: item.id ?? randomId(), source };
  return new Map(map).set(source, [...(map.get(source) ?? []), added]);
}

/** Drops the items with `id`; a source left empty leaves the map, so a later entry goes to the end. */
export function removeFromSource(map: SourceMap, source: string, id: string): SourceMap {
  const current = map.get(source) ?? [];
  const kept = current.filter((item) => item.id !== id);
  if (kept.length === current.length) return map;
  const next = new Map(map);
  if (kept.length === 0) next.delete(source);
  else next.set(source, kept);
  return next;
}

const flatten = (map: SourceMap) => [...map.values()].flat();

function randomId(): string {
  return Math.random().toString(36).slice(2);
}

const ProfileDataContext = createContext<ProfileDataValue | null>(null);

export function useProfileData(): ProfileDataValue {
  const value = useContext(ProfileDataContext);
  if (!value) throw new Error("useProfileData must be used within a ProfileDataProvider");
  const seed = value.seedFromStore;
  useEffect(() => seed(), [seed]);
  return value;
}

/**
 * `seed`: how a stored profile gives the profile forms' sources; without it (a shared section's own
 * provider) the sources come from the forms only.
 */
export function ProfileDataProvider({ children, seed }: { children: ReactNode; seed?: ProfileSeed }) {
  const [assetMap, setAssetMap] = useState<SourceMap>(() => new Map());
  const [liabilityMap, setLiabilityMap] = useState<SourceMap>(() => new Map());
  // A form's items are newer than a stored profile read before they came: each hand-over is numbered.
  const handOvers = useRef(0);
  const handedAt = useRef(new Map<string, number>());

  const setAssetSource = useCallback((source: string, items: StatementItemInput[]) => {
    handedAt.current.set(source, ++handOvers.current);
    setAssetMap((m) => replaceSource(m, source, items));
  }, []);
  const setLiabilitySource = useCallback((source: string, items: StatementItemInput[]) => {
    handedAt.current.set(source, ++handOvers.current);
    setLiabilityMap((m) => replaceSource(m, source, items));
  }, []);

  /** The sources as `profile` gives them, except those a form handed over after `readAt`. */
  const seedWith = useCallback(
    (profile: ProfileData, readAt: number) => {
      for (const { side, source, items } of seed?.(profile) ?? []) {
        if ((handedAt.current.get(source) ?? 0) > readAt) continue;
        (side === "assets" ? setAssetMap : setLiabilityMap)((m) => replaceSource(m, source, items));
      }
    },
    [seed],
  );
  const seeded = useRef(false);
  const seedFromStore = useCallback(() => {
    if (!seed || seeded.current) return;
    seeded.current = true;
    const readAt = handOvers.current;
    readStoredProfile().then(
      (profile) => profile && seedWith(profile, readAt),
      (e) => {
        // Unseeded, the statement would show the profile's figures as none: the next page to open reads again.
        seeded.current = false;
        console.error("The statement could not read the profile:", failureText(e));
        toast.error(failureText(e));
      },
    );
  }, [seed, seedWith]);
  useEffect(() => (seed ? onProfileStored((profile) => seedWith(profile, handOvers.current)) : undefined), [seed, seedWith]);
  const addManualAsset = useCallback(
    (item: ManualItemInput) => setAssetMap((m) => appendToSource(m, SOURCES.manualAsset, item)),
    [],
  );
  const removeManualAsset = useCallback(
    (id: string) => setAssetMap((m) => removeFromSource(m, SOURCES.manualAsset, id)),
    [],
  );
  const addManualLiability = useCallback(
    (item: ManualItemInput) => setLiabilityMap((m) => appendToSource(m, SOURCES.manualLiability, item)),
    [],
  );
  const removeManualLiability = useCallback(
    (id: string) => setLiabilityMap((m) => removeFromSource(m, SOURCES.manualLiability, id)),
    [],
  );

  const [manualRestored, setManualRestored] = useState(false);
  const restoreManualItems = useCallback((kept: ManualItemInput[], owed: ManualItemInput[]) => {
    const withIds = (items: ManualItemInput[]) => items.map((item) => ({ ...item, id: item.id ?? randomId() }));
    setAssetMap((m) => replaceSource(m, SOURCES.manualAsset, withIds(kept)));
    setLiabilityMap((m) => replaceSource(m, SOURCES.manualLiability, withIds(owed)));
    setManualRestored(true);
  }, []);

  const assets = useMemo(() => flatten(assetMap), [assetMap]);
  const liabilities = useMemo(() => flatten(liabilityMap), [liabilityMap]);
  const value = useMemo(
    () => ({
      assets,
      liabilities,
      setAssetSource,
      setLiabilitySource,
      addManualAsset,
      removeManualAsset,
      addManualLiability,
      removeManualLiability,
      manualRestored,
      restoreManualItems,
      seedFromStore,
    }),
    // prettier-ignore
    [assets, liabilities, setAssetSource, setLiabilitySource, addManualAsset, removeManualAsset, addManualLiability, removeManualLiability, manualRestored, restoreManualItems, seedFromStore],
  );
  return <ProfileDataContext.Provider value={value}>{children}</ProfileDataContext.Provider>;
}
