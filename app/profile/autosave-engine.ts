// The autosave engine: every field inside the editor is one member of the flat profile; any input or change
// (and every change of a form's layout: an entry added or removed) stores the whole profile half a second
// after the last one, or two seconds after the first unsaved one; opening the editor fills the fields back
// from the stored profile. A plain object: its timers, edit counts, fill gate, stores and retries need no
// React, and `useProfileAutosave` only wires it to the editor's mount.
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

/** How long after the last edit its store waits for more. */
const DEBOUNCE_MS = 600;
export const CLOUD_SYNC_DELAY_MS = 5000;
/** The longest an unsaved change waits for its store while typing goes on: at most this much typing is lost. */
export const LONGEST_WAIT_MS = 2000;
export { SAVE_RETRY_MS };

type Timer = ReturnType<typeof setTimeout>;

/** What the editor shows of the autosave. */
export interface AutosaveState {
  lastSavedAt: Date | null;
  /** The host's text while the last store failed; null once a store succeeds. */
  saveError: string | null;
  /** Set when the editor opened over edits kept from an earlier opening whose stores failed, until one succeeds. */
  keptUnsaved: boolean;
  /** The host's text once a read of the stored profile failed. */
  readError: string | null;
  /** The stored profile as last read: what the forms follow. */
  snapshot: InformationProfile;
  isLoading: boolean;
}

export class ProfileAutosave {
  /** Read at each use, so the editor's latest options take effect. */
  options: AutosaveOptions;
  private state: AutosaveState = {
    lastSavedAt: null,
    saveError: null,
    keptUnsaved: false,
    readError: null,
    snapshot: {},
    isLoading: true,
  };
  private readonly listeners = new Set<() => void>();
  private kept: UnsavedProfile | null = null;
  // The host's text once a read of the stored profile failed: from then on nothing is stored, since a store
  // built on what the editor shows would replace the profile it could not read.
  private unreadable: string | null = null;
  private lastKnown: InformationProfile = {};
  private debounce: Timer | null = null;
  private cloudTimer: Timer | null = null;
  private cloudDirty = false;
  private retry: Timer | null = null;
  // Edits counted as they come and as far as a successful store covers them: unsaved while they differ.
  private edits = 0;
  private savedEdits = 0;
  /** When the oldest edit not yet handed to a store came (ms), or null. */
  private firstUnsaved: number | null = null;
  // Set once the editor is left: the store made then is the last one tried.
  private left = false;
  // The pages filled from the stored profile so far, and the fill under way: a store waits for it, since
  // a page half filled must not be stored as it stands.
  private readonly filled = new Set<string>();
  private filling: Promise<void> = Promise.resolve();
  private loaded = false;
  // Settles once the start-up calls have run; every read of the stored profile waits for it.
  private prepared: Promise<void> | null = null;
  // The stored profile as read when the editor opens: the load and the first fill share the one read (a
  // large profile takes a while to read and parse).
  private opening: Promise<InformationProfile | null> | null = null;
  // What each unopened page counts, for the profile as read: a store keeps an unopened page's members as they
  // are, so its count holds until the profile is read again.
  private readonly counted = new Map<string, number>();

  /** `container` is the editor's element while it is drawn. */
  constructor(
    private readonly container: () => HTMLElement | null,
    options: AutosaveOptions = {},
  ) {
    this.options = options;
  }

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  /** The state as it stands; a new object after each change. */
  current = () => this.state;

  private set(change: Partial<AutosaveState>) {
    const next = { ...this.state, ...change };
    if ((Object.keys(change) as (keyof AutosaveState)[]).every((k) => next[k] === this.state[k])) return;
    this.state = next;
    for (const listener of this.listeners) listener();
  }

  readFailed = (error: unknown) => {
    this.unreadable ??= failureText(error);
    this.set({ readError: this.unreadable });
  };

  ready = () => {
    this.prepared ??= (this.options.prepare?.() ?? Promise.resolve()).catch(() => {});
    return this.prepared;
  };

  private readNow() {
    return this.ready()
      .then(loadStored)
      .catch((e: unknown) => {
        this.readFailed(e);
        throw e;
      });
  }

  // Edits kept from an earlier opening come back before the stored profile, which they were made on.
  private readOnOpening() {
    return (this.opening ??= this.ready()
      .then(takeUnsavedProfile)
      .then((taken) => {
        if (!taken) return this.readNow();
        // Unsaved from here on: leaving stores it again (or keeps it again), even before it is shown.
        const profile = withMovedKeys(taken.profile);
        this.kept = taken;
        this.lastKnown = profile;
        this.edits = this.savedEdits + 1;
        if (this.left) handOverProfile(async () => profile);
        return profile;
      }));
  }

  private remember(profile: InformationProfile) {
    this.lastKnown = profile;
    this.set({ snapshot: profile });
  }

  private rememberRead(profile: InformationProfile) {
    this.counted.clear();
    this.remember(profile);
  }

  private scheduleCloud() {
    const { cloud, cloudDelayMs = CLOUD_SYNC_DELAY_MS } = this.options;
    if (!cloud?.isActive()) return;
    this.cloudDirty = true;
    if (this.cloudTimer) clearTimeout(this.cloudTimer);
    this.cloudTimer = setTimeout(async () => {
      this.cloudTimer = null;
      const now = this.options.cloud;
      if (!now?.isActive() || !this.cloudDirty) return;
      try {
        await now.sync();
        this.cloudDirty = false;
      } catch (e) {
        console.error("Cloud sync after autosave failed", e);
      }
    }, cloudDelayMs);
  }

  private unsaved() {
    return this.edits !== this.savedEdits;
  }

  /** The fields on screen with their positions among all the forms' fields. */
  private positions(container: ParentNode) {
    const count = this.options.unopenedFields;
    const once: UnopenedFields = (page, profile) => {
      let n = this.counted.get(page);
      if (n === undefined) this.counted.set(page, (n = count!(page, profile)));
      return n;
    };
    return positionedFields(container, count && { count: once, profile: this.lastKnown });
  }

  /**
   * The profile as the editor holds it, once a fill under way is over; null while the stored profile could
   * not be read, as a store built on it would replace the profile it could not read.
   */
  private async collect(container: HTMLElement): Promise<InformationProfile | null> {
    await this.filling;
    if (this.unreadable !== null) return null;
    // A page's members follow what it shows once its fill has begun (one under way is waited for above);
    // until then they stay as stored, since a page drawn and not filled yet shows empty fields.
    const unfilled = unfilledPages(container, this.filled);
    const shown = this.positions(container).filter(
      ([f]) => !unfilled.has(f.closest<HTMLElement>("[data-page]")?.dataset.page ?? ""),
    );
    const profile = withUnownedMembers(collectProfileFields(container, shown), this.lastKnown, unfilled);
    delete profile[LAST_MODIFIED_KEY];
    profile[LAST_MODIFIED_KEY] = Date.now();
    return profile;
  }

  /** Tries the unsaved edits again in a while, unless the editor was left (the kept profile is tried then). */
  private retryLater(container: HTMLElement) {
    if (this.left) return;
    this.retry ??= setTimeout(() => {
      this.retry = null;
      if (this.unsaved()) void this.saveNow(container);
    }, SAVE_RETRY_MS);
  }

  /** Collects and stores now: null when stored, else the host's text (then tried again in a while). */
  private async saveNow(container: HTMLElement): Promise<string | null> {
    const profile = await this.collect(container);
    if (profile === null) return this.unreadable;
    const covered = this.edits;
    this.firstUnsaved = null;
    try {
      await saveProfileData(profile, "editor");
    } catch (e) {
      // Shown in place of the time of the last store until a store succeeds; tried again on the next
      // change or after a while, whichever comes first.
      const text = failureText(e);
      this.set({ saveError: text });
      this.retryLater(container);
      return text;
    }
    this.savedEdits = Math.max(this.savedEdits, covered);
    if (this.retry) clearTimeout(this.retry);
    this.retry = null;
    // The forms showed what was stored, and may show more by now (an answer given while the store ran):
    // they keep following the profile as read, not this store.
    this.lastKnown = profile;
    const at = new Date();
    this.set({ saveError: null, keptUnsaved: false, lastSavedAt: at });
    this.options.onSaved?.(at);
    this.scheduleCloud();
    return null;
  }

  /**
   * Fills the pages opened and not filled yet (or the whole container, when it has no pages) from the stored
   * profile, read the first time, in two phases (`fillProfile`). Each call waits for the one before.
   */
  hydrate = async () => {
    await this.ready();
    const container = this.container();
    if (container && !container.querySelector("[data-page]")) {
      const profile = await this.readNow().catch(() => null);
      if (!profile) return;
      this.remember(profile);
      await fillProfile(container, profile);
      return;
    }
    this.filling = this.filling
      .then(async () => {
        // A page opened later is filled from the profile as last stored, which is what the engine knows.
        if (!this.loaded) {
          const profile = await this.readOnOpening();
          if (!this.loaded && profile) this.rememberRead(profile);
          this.loaded = true;
        }
        if (!container) return;
        const pages = Array.from(container.querySelectorAll<HTMLElement>("[data-page]"));
        const scopes = pages.filter((p) => !p.hasAttribute(UNOPENED_ATTR) && !this.filled.has(p.dataset.page ?? ""));
        if (scopes.length === 0) return;
        const ids = new Set(scopes.map((p) => p.dataset.page ?? ""));
        for (const id of ids) this.filled.add(id);
        // The page as drawn is painted first: its first frame would otherwise hold its fill too.
        await nextFrame();
        const inScope = ([f]: [ProfileField, number]) => scopes.some((s) => s.contains(f));
        const scoped = () => this.positions(container).filter(inScope);
        await fillProfile(container, ofPages(this.lastKnown, ids), undefined, scoped);
      })
      .catch((e) => console.error("Could not fill the profile", e instanceof Error ? e.name : ""));
    await this.filling;
  };

  /** The load on opening: fills what can be found at once (the hydration that follows does the rest). */
  open(): () => void {
    let alive = true;
    void (async () => {
      try {
        const profile = await this.readOnOpening();
        if (!alive || !profile) return;
        if (!this.loaded) this.rememberRead(profile);
        this.loaded = true;
        const container = this.container();
        if (!container) return;
        if (this.kept) {
          // Not stored yet: said so, and tried again as a refused store is.
          this.set({ saveError: this.kept.error, keptUnsaved: true });
          this.retryLater(container);
        }
        fillAtOnce(container, profile);
      } catch (e) {
        console.error("Could not read the stored profile", e instanceof Error ? e.name : "");
      } finally {
        if (alive) this.set({ isLoading: false });
      }
    })();
    return () => {
      alive = false;
    };
  }

  /** Watches the fields under `container`; the call it answers leaves the editor, storing what is unsaved. */
  watch(container: HTMLElement): () => void {
    this.left = false;
    const edited = () => {
      if (fillingFields()) return;
      this.edits++;
      const now = Date.now();
      this.firstUnsaved ??= now;
      const { debounceMs = DEBOUNCE_MS } = this.options;
      const wait = Math.min(debounceMs, Math.max(0, this.firstUnsaved + LONGEST_WAIT_MS - now));
      if (this.debounce) clearTimeout(this.debounce);
      this.debounce = setTimeout(() => {
        this.debounce = null;
        void this.saveNow(container);
      }, wait);
    };
    const onEvent = (e: Event) => {
      const t = e.target;
      if (t instanceof HTMLInputElement || t instanceof HTMLTextAreaElement || t instanceof HTMLSelectElement) edited();
    };
    const stopTimers = () => {
      if (this.debounce) clearTimeout(this.debounce);
      if (this.retry) clearTimeout(this.retry);
      this.debounce = this.retry = null;
    };
    // The window may close with edits not stored yet (waiting for their pause, or refused): store them now.
    const onPageHide = () => {
      if (!this.unsaved()) return;
      stopTimers();
      void this.saveNow(container);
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
      this.left = true;
      if (!this.unsaved()) return;
      // What the editor holds now, not the profile last known: that would undo a removed entry. The fields
      // are still under the container that was left. A refused store keeps it in the page, tried again
      // until the host takes it, and the editor opening again shows it.
      const told = this.options.onLeftUnsaved;
      handOverProfile(
        async () => {
          const profile = await this.collect(container);
          if (profile === null && this.unreadable !== null) told?.(this.unreadable, false);
          return profile;
        },
        (error) => {
          console.error("Failed to save on leaving the editor");
          told?.(error, true);
        },
      );
    };
  }
}

/**
 * Fills the fields drawn before the forms (the editor draws its forms only once the load is over), by name or
 * else by the first word of a positional key matching a placeholder.
 */
function fillAtOnce(container: HTMLElement, profile: InformationProfile) {
  const fields = fieldsOf(container).filter(hydratedByEngine);
  // Nothing to fill: a long profile would be walked key by key for nothing.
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
}
