// The state a profile form holds (answers and list entries, `FormState`) and the changes to it: it follows
// the profile the form is shown over, or loads its own opening once; the user's answers, added and removed
// entries change it; and the engine's ticks of radios reach it. Each change of layout by the user is
// announced to the autosave as an edit.
import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import { PROFILE_EDIT_EVENT, fieldsOf } from "./editor-fields";
import { fillEach, type FillEntry } from "./fill";
import type { ListNode, Node } from "./form-model";
import { answerLists, initialState, moveEntryState, resized, restoreState, type FormState } from "./form-state";
import { fillKey, isCountKey, type InformationProfile } from "@/lib/field-names";

/**
 * Loads the profile a form opens with, once, instead of following `ProfileSnapshotContext`; its lists come
 * back compacted (`compactedProfile`). Null: nothing to show.
 */
export type FormOpening = () => Promise<InformationProfile | null>;

/**
 * The state of the form of `nodes` under `root`, over `snapshot` or, given `opening`, over what that loads.
 * `openingIn` is false until the opening is in.
 */
export function useFormState(
  nodes: readonly Node[],
  snapshot: InformationProfile,
  opening: FormOpening | undefined,
  root: RefObject<HTMLElement | null>,
) {
  const [state, setState] = useState<FormState>(() => restoreState(nodes, snapshot, initialState(nodes)));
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

  return { state, openingIn, setVal, resize, removeEntry };
}
