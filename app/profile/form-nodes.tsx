// Draws a profile form's nodes from its state: each field, question and block of the form tables as
// controls, and each list with its entries, count and buttons. What the controls change goes back through
// the context the form gives (`Ctx`).
import { PlusIcon } from "lucide-react";
import { useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { Textarea } from "@/components/ui/textarea";
import { cn } from "@/lib/utils";
import { DayMonthYearInput } from "./date-input";
import { SUMMARY_ATTR } from "./editor-fields";
import { PageFilledContext, entryHeight, type DrawPlan, type Reach } from "./drawing";
import { summaryNodes, summaryValues } from "./form-summary";
import type { ListNode, Node, StateReader, Text } from "./form-model";
import { listBound, type FormState } from "./form-state";
import { MAX_LIST_ENTRIES, fillKey, textOf, type InformationProfile } from "@/lib/field-names";
import { UploadZone } from "./upload-zone";

/** The count select's choices; a count stored past the bound is one more, so the select keeps it. */
const countOptions = (min: number, current: number, stored: number | undefined) => {
  const out: number[] = [];
  for (let n = Math.min(min, current); n <= Math.max(5, current); n++) out.push(n);
  if (stored !== undefined && stored > current) out.push(stored);
  return out;
};

export interface Ctx {
  state: FormState;
  /** Which list entries are drawn yet, and how. */
  plan: DrawPlan;
  reach: Reach;
  /** What a summary held, for the real controls drawn in its place to start from. */
  carried?: ReadonlyMap<string, string>;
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

export function renderNodes(nodes: readonly Node[], ctx: Ctx, indexes: number[]): ReactNode[] {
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
  const initial = (key: string) => ctx.carried?.get(key) ?? (indexes.length === 0 ? textOf(ctx.snapshot, key) : "");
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
  const showAdd = node.add && (!counted || node.addWhenEmpty || ids.length > 0) && ids.length < listBound(node);
  const storedCount = ctx.state.storedCounts?.[inst];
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
            value={String(storedCount ?? ids.length)}
            onChange={(e) => {
              // A stored count no option holds leaves the select without a value: the list keeps its length.
              const n = Number.parseInt(e.currentTarget.value, 10);
              if (Number.isNaN(n)) e.currentTarget.value = String(storedCount ?? ids.length);
              else ctx.resize(node, parent, n);
            }}
          >
            {countOptions(min, ids.length, storedCount).map((n) => (
              <option key={n} value={String(n)}>
                {n}
              </option>
            ))}
          </select>
        </Field>
      )}
      {ids.map((id, i) => {
        const draw = ctx.plan.entries.get(id);
        return draw && <ListEntry key={id} node={node} ctx={ctx} parent={parent} i={i} draw={draw} removable={ids.length > (node.min ?? 0)} />;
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

function ListEntry({
  node,
  ctx,
  parent,
  i,
  draw,
  removable,
}: {
  node: ListNode;
  ctx: Ctx;
  parent: number[];
  i: number;
  draw: "real" | "summary";
  removable: boolean;
}) {
  const indexes = [...parent, i + (node.indexFrom ?? 0)];
  const read: StateReader = (t) => ctx.state.vals[fillKey(t, indexes)] ?? "";
  const box = useRef<HTMLDivElement>(null);
  // The page is filled: a summary reached becomes real, and an entry drawn from now on is real at once.
  const settled = useContext(PageFilledContext);
  const [reached, setReached] = useState(settled);
  // Once real, always real: a summary drawn in its place would start empty. A summary becomes real only when
  // reached, never because entries above it went: its fields would still bear the names it had.
  const wasReal = useRef(false);
  const drawnAsSummary = useRef(draw === "summary");
  const carried = useRef<ReadonlyMap<string, string> | undefined>(ctx.carried);
  const real = (draw === "real" && !drawnAsSummary.current) || reached || wasReal.current;
  if (real && !wasReal.current && box.current) carried.current = summaryValues(box.current);
  wasReal.current = real;
  const { reach } = ctx;
  useEffect(() => {
    const el = box.current;
    if (real || !settled || !el) return;
    return reach(el, () => setReached(true));
  }, [real, settled, reach]);
  // A summary draws the same elements while the form's state stays: each step of a long page then reconciles
  // only what it adds.
  const at = indexes.join(".");
  const [hidden, height] = useMemo(
    () => (real ? [null, 0] : [summaryNodes(node.fields, ctx.state, indexes, "s"), entryHeight(node.fields, ctx.state, indexes)]),
    // indexes is a function of `at`
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [real, node, ctx.state, at],
  );
  const title = textOfText(node.title, read);
  const heading = title ? <h5 className="font-medium">{`${title} ${i + 1}`}</h5> : <span />;
  if (!real) {
    return (
      <div ref={box} {...{ [SUMMARY_ATTR]: "" }} className="grid content-start gap-4 border p-4" style={{ minHeight: height }}>
        {heading}
        {/* Under one hidden box: the window then resolves no style for the members at all. */}
        <div hidden>{hidden}</div>
      </div>
    );
  }
  return (
    <div ref={box} className="grid gap-4 border p-4 md:grid-cols-2">
      <div className="col-span-full flex items-center justify-between">
        {heading}
        {node.remove && removable && (
          <Button type="button" variant="destructive" size="sm" onClick={() => ctx.removeEntry(node, parent, i)}>
            {node.remove}
          </Button>
        )}
      </div>
      {renderNodes(node.fields, carried.current ? { ...ctx, carried: carried.current } : ctx, indexes)}
    </div>
  );
}
