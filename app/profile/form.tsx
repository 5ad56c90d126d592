// The one renderer of the profile forms. Field values live in the page's own inputs (the autosave engine
// reads and fills them); the form keeps only what decides the layout: radio answers, selects that change
// headings, and the entries of each list. That state follows the stored profile each time the profile
// object changes (read from the store, or a shared section shown); what the editor stores it showed already.
import { PlusIcon } from "lucide-react";
import { createContext, useCallback, useContext, useEffect, useRef, useState, type ReactNode } from "react";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { Input } from "@/components/ui/input";
import { Textarea } from "@/components/ui/textarea";
import { cn } from "@/lib/utils";
import { OWN_HYDRATION_ATTR, PROFILE_EDIT_EVENT, fieldsOf, fillEach, type FillEntry } from "./autosave";
import { DayMonthYearInput } from "./date-input";
import { sectionNodes, type FormDef, type ListNode, type Node, type StateReader, type Text } from "./form-model";
import { answerLists, initialState, moveEntryState, resized, restoreState, type FormState } from "./form-state";
import { MAX_LIST_ENTRIES, fillKey, isCountKey, profileTab, textOf, type InformationProfile } from "./keys";
import { UploadZone } from "./upload-zone";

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

const countOptions = (min: number, current: number) => {
  const out: number[] = [];
  for (let n = Math.min(min, current); n <= Math.max(5, current); n++) out.push(n);
  return out;
};

const EMPTY: InformationProfile = {};

interface Ctx {
  state: FormState;
  /** How many entries of each list are drawn yet. */
  drawnEntries: number;
  snapshot: InformationProfile;
  setVal(key: string, value: string): void;
  resize(node: ListNode, parent: number[], n: number): void;
  removeEntry(node: ListNode, parent: number[], index: number): void;
}

const textOfText = (t: Text | undefined, read: StateReader) => (typeof t === "function" ? t(read) : t);

function Field({ label, children, wide }: { label: string; children: ReactNode; wide?: boolean }) {
  return (
    <label className={cn("grid content-start gap-2 text-sm", wide && "col-span-full")}>
      <span className="font-medium">{label}</span>
      {children}
    </label>
  );
}

const selectClass =
  "h-9 w-full border border-input bg-transparent px-3 text-sm shadow-xs outline-none focus-visible:border-ring focus-visible:ring-[3px] focus-visible:ring-ring/50";

function renderNodes(nodes: readonly Node[], ctx: Ctx, indexes: number[]): ReactNode[] {
  return nodes.map((node, n) => renderNode(node, ctx, indexes, `${n}`));
}

function renderNode(raw: Node, ctx: Ctx, indexes: number[], rk: string): ReactNode {
  // "Loan <n> Provider": the entry's number as the user counts.
  // "Bank <k>": the entry's index in its keys.
  const last = indexes[indexes.length - 1] ?? 0;
  const node =
    "label" in raw && /<[nk]>/.test(raw.label)
      ? { ...raw, label: raw.label.replace("<n>", String(last + 1)).replace("<k>", String(last)) }
      : raw;
  const read: StateReader = (t) => ctx.state.vals[fillKey(t, indexes)] ?? "";
  // Only fields outside lists start from the profile: a list entry's fields are filled by the engine, and
  // a fresh entry must not show what an entry removed a moment ago left in the profile.
  const initial = (key: string) => (indexes.length === 0 ? textOf(ctx.snapshot, key) : "");
  switch (node.t) {
    case "text": {
      const key = fillKey(node.key, indexes);
      return (
        <Field key={rk} label={node.label}>
          <Input
            name={key}
            type="text"
            placeholder={textOfText(node.ph, read)}
            defaultValue={initial(key)}
          />
        </Field>
      );
    }
    case "area": {
      const key = fillKey(node.key, indexes);
      return (
        <Field key={rk} label={node.label} wide>
          <Textarea name={key} rows={node.rows} placeholder={textOfText(node.ph, read)} defaultValue={initial(key)} />
        </Field>
      );
    }
    case "select": {
      const key = fillKey(node.key, indexes);
      const options = node.options.map(([v, l]) => (
        <option key={v} value={v}>
          {l}
        </option>
      ));
      return (
        <Field key={rk} label={node.label}>
          {node.state ? (
            <select
              name={key}
              className={selectClass}
              value={ctx.state.vals[key] ?? ""}
              onChange={(e) => ctx.setVal(key, e.currentTarget.value)}
            >
              {options}
            </select>
          ) : (
            <select name={key} className={selectClass} defaultValue={initial(key)}>
              {options}
            </select>
          )}
        </Field>
      );
    }
    case "date": {
      const key = fillKey(node.key, indexes);
      return (
        <Field key={rk} label={node.label}>
          <DayMonthYearInput name={key} defaultValue={initial(key)} />
        </Field>
      );
    }
    case "radio": {
      const key = fillKey(node.key, indexes);
      const answer = ctx.state.vals[key] ?? "";
      return [
        <div key={rk} role="radiogroup" aria-label={node.label} className="col-span-full grid gap-2 text-sm">
          <span className="font-medium">{node.label}</span>
          {node.hint && <span className="text-muted-foreground">{node.hint}</span>}
          <div className="flex flex-wrap gap-4">
            {node.options.map(([v, l]) => (
              <label key={v} className="flex items-center gap-2">
                <input
                  type="radio"
                  name={key}
                  value={v}
                  checked={answer === v}
                  onChange={(e) => e.currentTarget.checked && ctx.setVal(key, v)}
                />
                {l}
              </label>
            ))}
          </div>
        </div>,
        ...node.branches.flatMap((b, i) =>
          b.when.includes(answer) ? renderNodes(b.nodes, ctx, indexes).map((el, j) => <Keyed key={`${rk}.${i}.${j}`}>{el}</Keyed>) : [],
        ),
      ];
    }
    case "when":
      return node.is.includes(ctx.state.vals[fillKey(node.key, indexes)] ?? "")
        ? renderNodes(node.nodes, ctx, indexes).map((el, j) => <Keyed key={`${rk}.${j}`}>{el}</Keyed>)
        : null;
    case "upload":
      return (
        <UploadZone
          key={rk}
          label={node.label}
          chooser={indexes.length ? `${node.chooser}-${indexes.join("-")}` : node.chooser}
          category={node.category}
          lines={node.lines}
          multiple={node.multiple}
        />
      );
    case "note":
      return (
        <p key={rk} className="col-span-full text-sm text-muted-foreground">
          {node.text}
        </p>
      );
    case "once":
      return (indexes.at(-1) ?? 0) === 0 ? renderNodes(node.nodes, ctx, indexes).map((el, j) => <Keyed key={`${rk}.${j}`}>{el}</Keyed>) : null;
    case "group":
      return (
        <div key={rk} data-tour={node.tour} className="col-span-full grid gap-4 md:grid-cols-2">
          {node.title && <h4 className="col-span-full font-semibold">{node.title}</h4>}
          {renderNodes(node.nodes, ctx, indexes)}
        </div>
      );
    case "list":
      return <ListView key={rk} node={node} ctx={ctx} parent={indexes} />;
  }
}

/** Lets a fragment of rendered nodes carry a stable key. */
function Keyed({ children }: { children: ReactNode }) {
  return <>{children}</>;
}

function ListView({ node, ctx, parent }: { node: ListNode; ctx: Ctx; parent: number[] }) {
  const inst = fillKey(node.list, parent);
  const ids = ctx.state.lists[inst] ?? [];
  const min = node.count?.min ?? 0;
  const counted = Boolean(node.count);
  const showAdd = node.add && (!counted || node.addWhenEmpty || ids.length > 0) && ids.length < MAX_LIST_ENTRIES;
  const more = ctx.state.beyond?.[inst] === true;
  const addButton = showAdd && (
    <div>
      <Button type="button" variant="outline" size="sm" onClick={() => ctx.resize(node, parent, ids.length + 1)}>
        <PlusIcon aria-hidden />
        {node.add}
      </Button>
    </div>
  );
  return (
    <div className="col-span-full grid gap-4">
      {node.heading && node.addBesideHeading ? (
        <div className="flex items-center justify-between gap-2">
          <h4 className="font-semibold">{node.heading}</h4>
          {addButton}
        </div>
      ) : (
        node.heading && <h4 className="font-semibold">{node.heading}</h4>
      )}
      {node.count && (
        <Field label={node.count.label}>
          <select
            name={fillKey(node.count.key, parent)}
            className={selectClass}
            value={String(ids.length)}
            onChange={(e) => {
              // A stored count no option holds (past the bound) leaves the select without a value: the list
              // keeps its length.
              const n = Number.parseInt(e.currentTarget.value, 10);
              if (Number.isNaN(n)) e.currentTarget.value = String(ids.length);
              else ctx.resize(node, parent, n);
            }}
          >
            {countOptions(min, ids.length).map((n) => (
              <option key={n} value={String(n)}>
                {n}
              </option>
            ))}
          </select>
        </Field>
      )}
      {ids.slice(0, ctx.drawnEntries).map((id, i) => {
        const indexes = [...parent, i + (node.indexFrom ?? 0)];
        const read: StateReader = (t) => ctx.state.vals[fillKey(t, indexes)] ?? "";
        return (
          <div key={id} className="grid gap-4 border p-4 md:grid-cols-2">
            <div className="col-span-full flex items-center justify-between">
              {textOfText(node.title, read) ? <h5 className="font-medium">{`${textOfText(node.title, read)} ${i + 1}`}</h5> : <span />}
              {node.remove && ids.length > (node.min ?? 0) && (
                <Button type="button" variant="destructive" size="sm" onClick={() => ctx.removeEntry(node, parent, i)}>
                  {node.remove}
                </Button>
              )}
            </div>
            {renderNodes(node.fields, ctx, indexes)}
          </div>
        );
      })}
      {more && (
        <p className="text-sm text-muted-foreground">
          {`More entries are stored than the ${MAX_LIST_ENTRIES} shown here; the others stay stored as they are.`}
        </p>
      )}
      {!node.addBesideHeading && addButton}
    </div>
  );
}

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
