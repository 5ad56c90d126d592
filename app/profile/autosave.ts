// The autosave engine: every field inside the editor is one member of the flat profile; any input or change
// (and every change of a form's layout: an entry added or removed) stores the whole profile half a second
// after the last one, or two seconds after the first unsaved one; opening the editor fills the fields back
// from the stored profile.
import { useCallback, useEffect, useRef, useState } from "react";
import { readStoredProfile, saveProfileData } from "@/lib/bridge";
import { failureText } from "@/lib/failure-text";
import { SAVE_RETRY_MS, handOverProfile, takeUnsavedProfile, type UnsavedProfile } from "@/lib/unsaved-profile";
import { nextFrame } from "@/lib/frames";
import {
  PROFILE_EDIT_EVENT,
  UNOPENED_ATTR,
  collectProfileFields,
  fieldsOf,
  fillingFields,
  hydratedByEngine,
  positionedFields,
  unfilledPages,
  type ProfileField,
  type UnopenedFields,
} from "./editor-fields";
import { fillEach, fillProfile, indexFields, type FillEntry } from "./fill";
import { LAST_MODIFIED_KEY, pastListBound, tabOfKey, withMovedKeys, type InformationProfile } from "@/lib/field-names";

/**
 * The collected fields with every stored member that no form on screen owns laid in (members of other
 * versions or other pages, the statement's own items, positions with no field, entries past the lists'
 * bound, every member of a page not opened yet), each as it was stored. A shown form's members follow what
 * the form shows, so a closed answer's fields and entries past a count still go.
 */
export function withUnownedMembers(
  collected: InformationProfile,
  stored: InformationProfile,
  unopened: ReadonlySet<string> = new Set(),
): InformationProfile {
  const out: InformationProfile = {};
  for (const [key, value] of Object.entries(stored)) {
    if (key === LAST_MODIFIED_KEY || key in collected) continue;
    const tab = tabOfKey(key);
    // Entries past the lists' bound are never shown, so never removed either.
    if (tab === null || pastListBound(key) || unopened.has(tab)) out[key] = value;
  }
  return Object.assign(out, collected);
}

/**
 * The stored profile as the forms read it (moved keys under their present names), or null when there is none;
 * a failed read throws.
 */
async function loadStored(): Promise<InformationProfile | null> {
  const profile = await readStoredProfile();
  return profile ? withMovedKeys(profile) : null;
}

/**
 * The members a fill of `pages` can place: their own and those of no page (positional keys). A field's name
 * is a key of its own page, so another page's members never find a field there.
 */
function ofPages(profile: InformationProfile, pages: ReadonlySet<string>): InformationProfile {
  const out: InformationProfile = {};
  for (const [key, value] of Object.entries(profile)) {
    const tab = tabOfKey(key);
    if (tab === null || pages.has(tab)) out[key] = value;
  }
  return out;
}

export interface AutosaveOptions {
  debounceMs?: number;
  onSaved?: (at: Date) => void;
  /** Cloud copy of the profile; `isActive` is asked each time, so a change of storage mode takes effect. */
  cloud?: { isActive(): boolean; sync(): Promise<unknown> };
  cloudDelayMs?: number;
  /** Runs to its end before the stored profile is first read (the host's start-up calls). */
  prepare?: () => Promise<void>;
  /**
   * Told the host's text when the store made on leaving the editor failed (`kept`: the edits are kept, tried
   * again, and come back when the editor opens), or why nothing could be stored.
   */
  onLeftUnsaved?: (error: string, kept: boolean) => void;
  /** Counts the positions of the editor's unopened pages (`UNOPENED_ATTR`); without it they take none. */
  unopenedFields?: UnopenedFields;
}

export const CLOUD_SYNC_DELAY_MS = 5000;
/** The longest an unsaved change waits for its store while typing goes on: at most this much typing is lost. */
export const LONGEST_WAIT_MS = 2000;
export { SAVE_RETRY_MS };

export function useProfileAutosave({
  debounceMs = 600,
  onSaved,
  cloud,
  cloudDelayMs = CLOUD_SYNC_DELAY_MS,
  prepare,
  onLeftUnsaved,
  unopenedFields,
}: AutosaveOptions = {}) {
  const containerRef = useRef<HTMLDivElement>(null);
  const [lastSavedAt, setLastSavedAt] = useState<Date | null>(null);
  /** The host's text while the last store failed; null once a store succeeds. */
  const [saveError, setSaveError] = useState<string | null>(null);
  // Set when the editor opened over edits kept from an earlier opening whose stores failed, until one succeeds.
  const [keptUnsaved, setKeptUnsaved] = useState(false);
  const kept = useRef<UnsavedProfile | null>(null);
  // The host's text once a read of the stored profile failed: from then on nothing is stored, since a store
  // built on what the editor shows would replace the profile it could not read.
  const [readError, setReadError] = useState<string | null>(null);
  const unreadable = useRef<string | null>(null);
  const readFailed = useCallback((error: unknown) => {
    unreadable.current ??= failureText(error);
    setReadError(unreadable.current);
  }, []);
  const [snapshot, setSnapshot] = useState<InformationProfile>({});
  const [isLoading, setIsLoading] = useState(true);
  const lastKnown = useRef<InformationProfile>({});
  const debounce = useRef<ReturnType<typeof setTimeout> | null>(null);
  const cloudTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const cloudDirty = useRef(false);
  const retry = useRef<ReturnType<typeof setTimeout> | null>(null);
  // Edits counted as they come and as far as a successful store covers them: unsaved while they differ.
  const edits = useRef(0);
  const savedEdits = useRef(0);
  /** When the oldest edit not yet handed to a store came (ms), or null. */
  const firstUnsaved = useRef<number | null>(null);
  // Set once the editor is left: the store made then is the last one tried.
  const left = useRef(false);
  const options = useRef({ onSaved, cloud, cloudDelayMs, debounceMs, prepare, onLeftUnsaved, unopenedFields });
  options.current = { onSaved, cloud, cloudDelayMs, debounceMs, prepare, onLeftUnsaved, unopenedFields };
  // The pages filled from the stored profile so far, and the fill under way: a store waits for it, since
  // a page half filled must not be stored as it stands.
  const filled = useRef(new Set<string>());
  const filling = useRef<Promise<void>>(Promise.resolve());
  const loaded = useRef(false);
  // Settles once the start-up calls have run; every read of the stored profile waits for it.
  const prepared = useRef<Promise<void> | null>(null);
  const ready = useCallback(() => {
    prepared.current ??= (options.current.prepare?.() ?? Promise.resolve()).catch(() => {});
    return prepared.current;
  }, []);
  // The stored profile as read when the editor opens: the load and the first fill share the one read (a
  // large profile takes a while to read and parse).
  const opening = useRef<Promise<InformationProfile | null> | null>(null);
  const readNow = useCallback(
    () =>
      ready()
        .then(loadStored)
        .catch((e: unknown) => {
          readFailed(e);
          throw e;
        }),
    [readFailed, ready],
  );
  // Edits kept from an earlier opening come back before the stored profile, which they were made on.
  const readOnOpening = useCallback(
    () =>
      (opening.current ??= ready()
        .then(takeUnsavedProfile)
        .then((taken) => {
          if (!taken) return readNow();
          // Unsaved from here on: leaving stores it again (or keeps it again), even before it is shown.
          const profile = withMovedKeys(taken.profile);
          kept.current = taken;
          lastKnown.current = profile;
          edits.current = savedEdits.current + 1;
          if (left.current) handOverProfile(async () => profile);
          return profile;
        })),
    [readNow, ready],
  );

  const remember = useCallback((profile: InformationProfile) => {
    lastKnown.current = profile;
    setSnapshot(profile);
  }, []);

  const scheduleCloud = useCallback(() => {
    const { cloud: c, cloudDelayMs: delay } = options.current;
    if (!c?.isActive()) return;
    cloudDirty.current = true;
    if (cloudTimer.current) clearTimeout(cloudTimer.current);
    cloudTimer.current = setTimeout(async () => {
      cloudTimer.current = null;
      const now = options.current.cloud;
      if (!now?.isActive() || !cloudDirty.current) return;
      try {
        await now.sync();
        cloudDirty.current = false;
      } catch (e) {
        console.error("Cloud sync after autosave failed", e);
      }
    }, delay);
  }, []);

  const unsaved = useCallback(() => edits.current !== savedEdits.current, []);

  // What each unopened page counts, for the profile as read: a store keeps an unopened page's members as they
  // are, so its count holds until the profile is read again.
  const counted = useRef(new Map<string, number>());
  const rememberRead = useCallback((profile: InformationProfile) => {
    counted.current.clear();
    remember(profile);
  }, [remember]);

  /** The fields on screen with their positions among all the forms' fields. */
  const positions = useCallback((container: ParentNode) => {
    const count = options.current.unopenedFields;
    const once: UnopenedFields = (page, profile) => {
      let n = counted.current.get(page);
      if (n === undefined) counted.current.set(page, (n = count!(page, profile)));
      return n;
    };
    return positionedFields(container, count && { count: once, profile: lastKnown.current });
  }, []);

  /**
   * The profile as the editor holds it, once a fill under way is over; null while the stored profile could
   * not be read, as a store built on it would replace the profile it could not read.
   */
  const collect = useCallback(async (container: HTMLElement): Promise<InformationProfile | null> => {
    await filling.current;
    if (unreadable.current !== null) return null;
    // A page's members follow what it shows once its fill has begun (one under way is waited for above);
    // until then they stay as stored, since a page drawn and not filled yet shows empty fields.
    const unfilled = unfilledPages(container, filled.current);
    const shown = positions(container).filter(([f]) => !unfilled.has(f.closest<HTMLElement>("[data-page]")?.dataset.page ?? ""));
    const profile = withUnownedMembers(collectProfileFields(container, shown), lastKnown.current, unfilled);
    delete profile[LAST_MODIFIED_KEY];
    profile[LAST_MODIFIED_KEY] = Date.now();
    return profile;
  }, [positions]);

  // The store a retry makes: saveNow, made below.
  const retryStore = useRef<(container: HTMLElement) => void>(() => {});
  /** Tries the unsaved edits again in a while, unless the editor was left (the kept profile is tried then). */
  const retryLater = useCallback((container: HTMLElement) => {
    if (left.current) return;
    retry.current ??= setTimeout(() => {
      retry.current = null;
      if (unsaved()) retryStore.current(container);
    }, SAVE_RETRY_MS);
  }, [unsaved]);

  /** Collects and stores now: null when stored, else the host's text (then tried again in a while). */
  const saveNow = useCallback(async (container: HTMLElement): Promise<string | null> => {
    const profile = await collect(container);
    if (profile === null) return unreadable.current;
    const covered = edits.current;
    firstUnsaved.current = null;
    try {
      await saveProfileData(profile, "editor");
    } catch (e) {
      // Shown in place of the time of the last store until a store succeeds; tried again on the next
      // change or after a while, whichever comes first.
      const text = failureText(e);
      setSaveError(text);
      retryLater(container);
      return text;
    }
    savedEdits.current = Math.max(savedEdits.current, covered);
    if (retry.current) clearTimeout(retry.current);
    retry.current = null;
    // The forms showed what was stored, and may show more by now (an answer given while the store ran):
    // they keep following the profile as read, not this store.
    lastKnown.current = profile;
    const at = new Date();
    setSaveError(null);
    setKeptUnsaved(false);
    setLastSavedAt(at);
    options.current.onSaved?.(at);
    scheduleCloud();
    return null;
  }, [collect, retryLater, scheduleCloud]);
  retryStore.current = (container) => void saveNow(container);

  /**
   * Fills the pages opened and not filled yet (or the whole container, when it has no pages) from the stored
   * profile, read the first time, in two phases (`fillProfile`). Each call waits for the one before.
   */
  const hydrate = useCallback(async () => {
    await ready();
    const container = containerRef.current;
    if (container && !container.querySelector("[data-page]")) {
      const profile = await readNow().catch(() => null);
      if (!profile) return;
      remember(profile);
      await fillProfile(container, profile);
      return;
    }
    filling.current = filling.current
      .then(async () => {
        // A page opened later is filled from the profile as last stored, which is what the engine knows.
        if (!loaded.current) {
          const profile = await readOnOpening();
          if (!loaded.current && profile) rememberRead(profile);
          loaded.current = true;
        }
        if (!container) return;
        const pages = Array.from(container.querySelectorAll<HTMLElement>("[data-page]"));
        const scopes = pages.filter((p) => !p.hasAttribute(UNOPENED_ATTR) && !filled.current.has(p.dataset.page ?? ""));
        if (scopes.length === 0) return;
        const ids = new Set(scopes.map((p) => p.dataset.page ?? ""));
        for (const id of ids) filled.current.add(id);
        // The page as drawn is painted first: its first frame would otherwise hold its fill too.
        await nextFrame();
        const inScope = ([f]: [ProfileField, number]) => scopes.some((s) => s.contains(f));
        await fillProfile(container, ofPages(lastKnown.current, ids), undefined, () => positions(container).filter(inScope));
      })
      .catch((e) => console.error("Could not fill the profile", e instanceof Error ? e.name : ""));
    await filling.current;
  }, [positions, readNow, readOnOpening, ready, remember, rememberRead]);

  // Load on opening: fill what can be found at once; the hydration that follows does the rest.
  useEffect(() => {
    let alive = true;
    void (async () => {
      try {
        const profile = await readOnOpening();
        if (!alive || !profile) return;
        if (!loaded.current) rememberRead(profile);
        loaded.current = true;
        const container = containerRef.current;
        if (!container) return;
        if (kept.current) {
          // Not stored yet: said so, and tried again as a refused store is.
          setSaveError(kept.current.error);
          setKeptUnsaved(true);
          retryLater(container);
        }
        const fields = fieldsOf(container).filter(hydratedByEngine);
        // The editor draws its forms only once this load is over: nothing to fill, and a long profile
        // would be walked key by key for nothing.
        if (fields.length === 0) return;
        const { byName } = indexFields(fields.map((f, i) => [f, i]));
        const byPlaceholder = new Map<string, ProfileField>();
        for (const f of fields) {
          const word = f.getAttribute("placeholder");
          if (word && !byPlaceholder.has(word)) byPlaceholder.set(word, f);
        }
        const entries: FillEntry[] = [];
        for (const [key, value] of Object.entries(profile)) {
          if (key === LAST_MODIFIED_KEY) continue;
          let field = byName.get(key);
          if (!field) {
            const word = key.split("-")[0];
            if (word) field = byPlaceholder.get(word);
          }
          if (field) entries.push([field, value, key]);
        }
        fillEach(container, entries);
      } catch (e) {
        console.error("Could not read the stored profile", e instanceof Error ? e.name : "");
      } finally {
        if (alive) setIsLoading(false);
      }
    })();
    return () => {
      alive = false;
    };
  }, [readOnOpening, rememberRead, retryLater]);

  // Watching the fields, and the last store on leaving.
  useEffect(() => {
    const container = containerRef.current;
    if (!container) return;
    left.current = false;
    const edited = () => {
      if (fillingFields()) return;
      edits.current++;
      const now = Date.now();
      firstUnsaved.current ??= now;
      const wait = Math.min(options.current.debounceMs, Math.max(0, firstUnsaved.current + LONGEST_WAIT_MS - now));
      if (debounce.current) clearTimeout(debounce.current);
      debounce.current = setTimeout(() => {
        debounce.current = null;
        void saveNow(container);
      }, wait);
    };
    const onEvent = (e: Event) => {
      const t = e.target;
      if (t instanceof HTMLInputElement || t instanceof HTMLTextAreaElement || t instanceof HTMLSelectElement) edited();
    };
    const stopTimers = () => {
      for (const timer of [debounce, retry]) {
        if (timer.current) clearTimeout(timer.current);
        timer.current = null;
      }
    };
    // The window may close with edits not stored yet (waiting for their pause, or refused): store them now.
    const onPageHide = () => {
      if (!unsaved()) return;
      stopTimers();
      void saveNow(container);
    };
    container.addEventListener("input", onEvent);
    container.addEventListener("change", onEvent);
    container.addEventListener(PROFILE_EDIT_EVENT, edited);
    window.addEventListener("pagehide", onPageHide);
    return () => {
      container.removeEventListener("input", onEvent);
      container.removeEventListener("change", onEvent);
      container.removeEventListener(PROFILE_EDIT_EVENT, edited);
      window.removeEventListener("pagehide", onPageHide);
      stopTimers();
      left.current = true;
      if (!unsaved()) return;
      // What the editor holds now, not the profile last known: that would undo a removed entry. The ref is
      // gone by now; the fields are still under the container that was left. A refused store keeps it in
      // the page, tried again until the host takes it, and the editor opening again shows it.
      const told = options.current.onLeftUnsaved;
      handOverProfile(
        async () => {
          const profile = await collect(container);
          if (profile === null && unreadable.current !== null) told?.(unreadable.current, false);
          return profile;
        },
        (error) => {
          console.error("Failed to save on leaving the editor");
          told?.(error, true);
        },
      );
    };
  }, [collect, saveNow, unsaved]);

  return { containerRef, lastSavedAt, saveError, keptUnsaved, readError, readFailed, hydrate, snapshot, isLoading, ready };
}
