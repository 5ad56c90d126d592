// How much of a long form is drawn, and when: the editor draws a page's list entries in steps bounded by the
// controls they mount, each step a frame of its own; past the first few screens' worth an entry is drawn as a
// summary (its heading, and its members in hidden fields that the engine reads and fills like the real ones),
// and becomes its real controls once it comes near the screen.
import { useCallback, useContext, useEffect, useRef, useState, createContext, type RefObject } from "react";
import { afterNextFrame } from "@/lib/frames";
import type { Node } from "./form-model";
import { fieldsOfNode, type FormState } from "./form-state";
import { fillKey } from "@/lib/field-names";

/**
 * Given by the editor: the form draws its lists' entries in steps and calls this once every entry is drawn.
 * Null (the default): every entry at once, each with its real controls.
 */
export const DrawnContext = createContext<(() => void) | null>(null);
/** True once the editor has filled the page from the stored profile: only then does a summary become real. */
export const PageFilledContext = createContext(true);

/** Controls a step may mount: a summary's box counts as one, each member it hides as SUMMARY_SHARE of one. */
const STEP_CONTROLS = 150;
/** Controls of entries drawn real from the start: about two screens of a page. */
const REAL_CONTROLS = 60;
const SUMMARY_SHARE = 0.05;

export type EntryDraw = "real" | "summary";

export interface DrawPlan {
  /** How each drawn entry (by id) is drawn; entries not in it are not drawn yet. */
  entries: Map<string, EntryDraw>;
  /** Every entry is drawn. */
  complete: boolean;
}

/** The controls an entry's own fields mount (entries of lists inside it are entries of their own). */
export function ownControls(nodes: readonly Node[], state: FormState, indexes: number[]): number {
  let n = 0;
  walkOwn(nodes, state, indexes, (node) => (n += fieldsOfNode(node)));
  return n;
}

// Rough heights of what an entry draws, in pixels: a row of fields (two to a row, or one wide field) with its
// gap, an entry's heading, border and padding, and a list's heading and buttons.
const ROW_PX = 76;
const ENTRY_PX = 72;
const LIST_PX = 52;

/**
 * About the room an entry's real controls take, its own entries' included, so that a summary in its place
 * moves nothing when it becomes real.
 */
export function entryHeight(nodes: readonly Node[], state: FormState, indexes: number[]): number {
  let px = ENTRY_PX;
  let halves = 0;
  walkOwn(nodes, state, indexes, (node) => {
    if (node.t === "radio" || node.t === "area") px += ROW_PX;
    else if (node.t === "list") {
      px += LIST_PX + (node.count ? ROW_PX : 0);
      (state.lists[fillKey(node.list, indexes)] ?? []).forEach((_, i) => {
        px += ROW_PX / 4 + entryHeight(node.fields, state, [...indexes, i + (node.indexFrom ?? 0)]);
      });
    } else halves += fieldsOfNode(node);
  });
  return px + Math.ceil(halves / 2) * ROW_PX;
}

/** Visits the nodes shown for `state` at `indexes`, short of the entries of their lists. */
function walkOwn(nodes: readonly Node[], state: FormState, indexes: number[], visit: (node: Node) => void): void {
  const answer = (key: string) => state.vals[fillKey(key, indexes)] ?? "";
  for (const node of nodes) {
    visit(node);
    if (node.t === "radio") {
      for (const b of node.branches) if (b.when.includes(answer(node.key))) walkOwn(b.nodes, state, indexes, visit);
    } else if (node.t === "when") {
      if (node.is.includes(answer(node.key))) walkOwn(node.nodes, state, indexes, visit);
    } else if (node.t === "group" || (node.t === "once" && (indexes.at(-1) ?? 0) === 0)) {
      walkOwn(node.nodes, state, indexes, visit);
    }
  }
}

/**
 * Which entries are drawn with `budget` controls, in document order: real while the real ones mount fewer
 * than `realLimit` controls, summaries after (and every entry inside a summary).
 */
export function planDrawing(nodes: readonly Node[], state: FormState, budget: number, realLimit: number): DrawPlan {
  const entries = new Map<string, EntryDraw>();
  let spent = 0;
  let real = 0;
  let complete = true;
  const visit = (list: readonly Node[], indexes: number[], summary: boolean) =>
    walkOwn(list, state, indexes, (node) => {
      if (node.t !== "list") return;
      (state.lists[fillKey(node.list, indexes)] ?? []).forEach((id, i) => {
        if (spent >= budget) {
          complete = false;
          return;
        }
        const at = [...indexes, i + (node.indexFrom ?? 0)];
        const cost = ownControls(node.fields, state, at);
        const asReal = !summary && real < realLimit;
        if (asReal) real += cost;
        // A summary's box counts as a control; an entry inside a summary draws no box of its own.
        spent += asReal ? cost : (summary ? 0 : 1) + cost * SUMMARY_SHARE;
        entries.set(id, asReal ? "real" : "summary");
        visit(node.fields, at, !asReal);
      });
    });
  visit(nodes, [], false);
  return { entries, complete };
}

/**
 * Drawing in steps: the plan of what the form draws yet. Each step adds STEP_CONTROLS after the frame that
 * shows the one before; once every entry is drawn the editor hears of it. Without the editor's DrawnContext
 * everything is drawn real at once.
 */
export function useDrawnInSteps(nodes: readonly Node[], state: FormState, openingIn: boolean): DrawPlan {
  const onDrawn = useContext(DrawnContext);
  const [budget, setBudget] = useState(onDrawn ? STEP_CONTROLS : Infinity);
  // Where the window cannot tell what comes near the screen, every entry is drawn real.
  const summaries = onDrawn && typeof IntersectionObserver !== "undefined";
  const plan = planDrawing(nodes, state, budget, summaries ? REAL_CONTROLS : Infinity);
  const { complete } = plan;
  useEffect(() => {
    if (budget === Infinity || !openingIn) return;
    if (complete) {
      setBudget(Infinity);
      onDrawn?.();
      return;
    }
    // The next step comes after the frame that shows this one, so that no frame holds two steps.
    return afterNextFrame(() => setBudget((n) => n + STEP_CONTROLS));
  }, [budget, complete, onDrawn, openingIn]);
  return plan;
}

/** Calls an element's callback once it comes within a screen of the visible part of the form's scroller. */
export type Reach = (el: Element, reached: () => void) => () => void;

function scrollerOf(el: Element | null): Element | null {
  for (let at = el?.parentElement ?? null; at; at = at.parentElement) {
    const { overflowY } = getComputedStyle(at);
    if (overflowY === "auto" || overflowY === "scroll") return at;
  }
  return null;
}

/** One observer for every summary of the form under `root`. */
export function useReach(root: RefObject<HTMLElement | null>): Reach {
  const observer = useRef<IntersectionObserver | null>(null);
  const waiting = useRef(new Map<Element, () => void>());
  useEffect(() => () => observer.current?.disconnect(), []);
  return useCallback(
    (el, reached) => {
      observer.current ??= new IntersectionObserver(
        (seen) => {
          for (const e of seen) {
            if (!e.isIntersecting) continue;
            const then = waiting.current.get(e.target);
            waiting.current.delete(e.target);
            observer.current?.unobserve(e.target);
            then?.();
          }
        },
        { root: scrollerOf(root.current), rootMargin: "50% 0px 100% 0px" },
      );
      waiting.current.set(el, reached);
      observer.current.observe(el);
      return () => {
        waiting.current.delete(el);
        observer.current?.unobserve(el);
      };
    },
    [root],
  );
}
