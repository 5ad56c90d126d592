// The one renderer of the profile forms. Field values live in the page's own inputs (the autosave engine
// reads and fills them); the form keeps only what decides the layout: radio answers, selects that change
// headings, and the entries of each list. That state follows the stored profile each time the profile
// object changes (read from the store, or a shared section shown); what the editor stores it showed already.
import { createContext, useCallback, useContext, useEffect, useRef, useState } from "react";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { OWN_HYDRATION_ATTR, PROFILE_EDIT_EVENT, fieldsOf, fillEach, type FillEntry } from "./autosave";
import { renderNodes, type Ctx } from "./form-nodes";
import { sectionNodes, type FormDef, type ListNode } from "./form-model";
import { answerLists, initialState, moveEntryState, resized, restoreState, type FormState } from "./form-state";
import { fillKey, isCountKey, profileTab, type InformationProfile } from "./keys";

/** The profile the forms take their state from: the editor's snapshot, or a shared section in the viewer. */
export const ProfileSnapshotContext = createContext<InformationProfile>({});
/** True inside the shared-section viewer, where the snapshot is someone's section and not the own profile. */
export const SharedSectionContext = createContext(false);
/** Settles when the stored profile may be read: in the editor, once the host's start-up calls have run. */
export const ProfileReadyContext = createContext<() => Promise<void>>(() => Promise.resolve());
/**
 * Given by the editor: the form draws its lists' entries a few at a time, a turn apart, so that a long
 * profile never holds the window for one long draw, and calls this once every entry is drawn. Null (the
 * default): every entry at once.
 */
export const DrawnContext = createContext<(() => void) | null>(null);

/** Entries each list gains per step while a form is drawn in steps. */
const ENTRIES_PER_STEP = 10;

const EMPTY: InformationProfile = {};

/** What a form hands to the statement after each change: the fields it shows, as the engine would store them. */
export type FormWatcher = (root: HTMLElement) => void;

/**
 * Loads the profile a form opens with, once, instead of following `ProfileSnapshotContext`; its lists come
 * back compacted (`compactedProfile`). Null: nothing to show.
 */
export type FormOpening = () => Promise<InformationProfile | null>;

export function ProfileForm({
  def,
  onFieldsChange,
  opening,
}: {
  def: FormDef;
  onFieldsChange?: FormWatcher;
  opening?: FormOpening;
}) {
  const context = useContext(ProfileSnapshotContext);
  const snapshot = opening ? EMPTY : context;
  const nodes = sectionNodes(def);
  const [state, setState] = useState<FormState>(() => restoreState(nodes, snapshot, initialState(nodes)));
  const root = useRef<HTMLDivElement>(null);
  const seen = useRef(snapshot);
  const byAnswer = useRef(answerLists(nodes));
  // Stored values of the opening whose fields are not on screen yet (a block behind an unanswered question).
  const unfilled = useRef<InformationProfile>({});

  useEffect(() => {
    if (seen.current === snapshot) return;
    seen.current = snapshot;
    setState((prev) => restoreState(nodes, snapshot, prev));
    // nodes is a function of def, which never changes for a mounted form
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [snapshot]);

  // Until its opening is in, the form is not drawn: what it shows then would be replaced.
  const [openingIn, setOpeningIn] = useState(!opening);
  useEffect(() => {
    if (!opening) return;
    let alive = true;
    void opening()
      .then((profile) => {
        if (!alive || !profile) return;
        const restored = restoreState(nodes, profile, initialState(nodes));
        // Answers and counts are the form's state; the fields get the rest once they are shown.
        unfilled.current = Object.fromEntries(
          Object.entries(profile).filter(([key]) => !(key in restored.vals) && !isCountKey(key)),
        );
        setState(restored);
      })
      .finally(() => alive && setOpeningIn(true));
    return () => {
      alive = false;
    };
    // Once, when the form opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    const el = root.current;
    const waiting = Object.keys(unfilled.current);
    if (!el || waiting.length === 0) return;
    const byName = new Map(fieldsOf(el).map((f) => [f.getAttribute("name") ?? "", f]));
    const entries: FillEntry[] = [];
    for (const key of waiting) {
      const field = byName.get(key);
      if (!field) continue;
      entries.push([field, unfilled.current[key], key]);
      delete unfilled.current[key];
    }
    fillEach(el, entries);
  });

  /** Drops what the opening still held for a list the user has changed: its entries are not those any more. */
  const forgetPending = (inst: string) => {
    for (const key of Object.keys(unfilled.current)) if (key.startsWith(`${inst}.`)) delete unfilled.current[key];
  };

  const setVal = useCallback((key: string, value: string) => {
    setState((s) => {
      if (s.vals[key] === value) return s;
      let next: FormState = { ...s, vals: { ...s.vals, [key]: value } };
      for (const { when, list } of byAnswer.current.get(key) ?? []) {
        const n = next.lists[list.list]?.length ?? 0;
        if (when.includes(value)) {
          if (n === 0) next = resized(next, list, [], 1);
        } else if (value !== "") {
          forgetPending(list.list);
          next = resized(next, list, [], 0);
        }
      }
      return next;
    });
  }, []);

  /** A change of layout by the user is an edit: the autosave around the form hears of it. */
  const edited = useCallback(() => root.current?.dispatchEvent(new Event(PROFILE_EDIT_EVENT, { bubbles: true })), []);

  const resize = useCallback((node: ListNode, parent: number[], n: number) => {
    edited();
    setState((s) => {
      const next = resized(s, node, parent, n);
      if (next !== s) forgetPending(fillKey(node.list, parent));
      return next;
    });
  }, [edited]);

  const removeEntry = useCallback((node: ListNode, parent: number[], index: number) => {
    edited();
    forgetPending(fillKey(node.list, parent));
    setState((s) => {
      const inst = fillKey(node.list, parent);
      const ids = s.lists[inst] ?? [];
      if (index >= ids.length) return s;
      const next: FormState = { ...s, vals: { ...s.vals }, lists: { ...s.lists } };
      moveEntryState(next, node, parent, index, null);
      for (let k = index + 1; k < ids.length; k++) moveEntryState(next, node, parent, k, k - 1);
      next.lists[inst] = ids.filter((_, i) => i !== index);
      return next;
    });
  }, [edited]);

  // The engine fills radios by ticking them and sending input/change events, which React's own radio
  // handling does not see; the answers follow those events here.
  useEffect(() => {
    const el = root.current;
    if (!el) return;
    const onEvent = (e: Event) => {
      const t = e.target;
      if (t instanceof HTMLInputElement && t.type === "radio" && t.name && t.checked) setVal(t.name, t.value);
    };
    el.addEventListener("input", onEvent);
    el.addEventListener("change", onEvent);
    return () => {
      el.removeEventListener("input", onEvent);
      el.removeEventListener("change", onEvent);
    };
  }, [setVal]);

  // Forms that feed the statement look at their fields after every change of layout or value.
  // A burst of events (the engine filling hundreds of fields) gives one look, once the burst is over.
  const watcher = useRef(onFieldsChange);
  watcher.current = onFieldsChange;
  const pending = useRef<ReturnType<typeof setTimeout> | null>(null);
  const look = useCallback(() => {
    if (pending.current || !watcher.current) return;
    pending.current = setTimeout(() => {
      pending.current = null;
      if (root.current) watcher.current?.(root.current);
    }, 0);
  }, []);
  useEffect(() => () => {
    if (pending.current) clearTimeout(pending.current);
  }, []);
  useEffect(() => look());
  useEffect(() => {
    const el = root.current;
    if (!el || !watcher.current) return;
    const onEvent = look;
    el.addEventListener("input", onEvent);
    el.addEventListener("change", onEvent);
    return () => {
      el.removeEventListener("input", onEvent);
      el.removeEventListener("change", onEvent);
    };
  }, [look]);

  // Drawing in steps: once every list is drawn whole the editor hears of it, and from then on the form draws
  // every entry at once.
  const onDrawn = useContext(DrawnContext);
  const [drawnEntries, setDrawnEntries] = useState(onDrawn ? ENTRIES_PER_STEP : Infinity);
  const longest = Math.max(0, ...Object.values(state.lists).map((ids) => ids.length));
  useEffect(() => {
    if (drawnEntries === Infinity || !openingIn) return;
    if (drawnEntries >= longest) {
      setDrawnEntries(Infinity);
      onDrawn?.();
      return;
    }
    const next = setTimeout(() => setDrawnEntries((n) => n + ENTRIES_PER_STEP), 0);
    return () => clearTimeout(next);
  }, [drawnEntries, longest, onDrawn, openingIn]);

  const ctx: Ctx = { state, drawnEntries, snapshot, setVal, resize, removeEntry };
  const tab = profileTab(def.id);
  return (
    <Card ref={root} data-form={def.id} {...(opening ? { [OWN_HYDRATION_ATTR]: "" } : {})}>
      <CardHeader>
        <CardTitle className="text-2xl">{tab.heading}</CardTitle>
        <CardDescription>{def.subtitle}</CardDescription>
      </CardHeader>
      <CardContent className="grid gap-8">
        {def.sections.map((section, s) => (
          <section key={s} data-tour={section.tour} className="grid gap-4">
            {section.title && <h3 className="text-lg font-semibold">{section.title}</h3>}
            {section.line && <p className="text-sm text-muted-foreground">{section.line}</p>}
            <div className="grid gap-4 md:grid-cols-2">{renderNodes(section.nodes, ctx, [])}</div>
          </section>
        ))}
      </CardContent>
    </Card>
  );
}
