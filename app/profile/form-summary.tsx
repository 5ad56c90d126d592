// A list entry drawn as a summary: its members as hidden fields under the names, and in the order, of the
// controls the entry would draw, so that the engine collects, fills and counts positions as it would over
// the real ones; and their values, which the real controls start from when the entry is reached.
import type { ReactNode } from "react";
import { fieldsOf } from "./editor-fields";
import type { Node, Opt } from "./form-model";
import type { FormState } from "./form-state";
import { fillKey } from "@/lib/field-names";

/** What a select shows for `value`: the value itself when an option holds it, else the first option. */
const shownOption = (options: readonly Opt[], value: string) =>
  options.some(([v]) => v === value) ? value : (options[0]?.[0] ?? "");

// A hidden field's value is its default too, so React would put a changed default over what the engine
// filled: the fields take no default from React, and a select's shown option is set once, at mount.
const started = new WeakSet<HTMLInputElement>();
const startingAt = (value: string) => (el: HTMLInputElement | null) => {
  if (!el || started.has(el)) return;
  started.add(el);
  if (value) el.value = value;
};

export function summaryNodes(nodes: readonly Node[], state: FormState, indexes: number[], rk: string): ReactNode[] {
  return nodes.flatMap((node, n) => summaryNode(node, state, indexes, `${rk}.${n}`));
}

function summaryNode(node: Node, state: FormState, indexes: number[], rk: string): ReactNode[] {
  const key = "key" in node ? fillKey(node.key, indexes) : "";
  switch (node.t) {
    case "text":
    case "area":
    case "date":
      return [<input key={rk} type="hidden" name={key} />];
    case "select":
      return [<input key={rk} type="hidden" name={key} ref={startingAt(shownOption(node.options, state.vals[key] ?? ""))} />];
    case "upload":
      return [<input key={rk} type="file" hidden tabIndex={-1} />];
    case "radio": {
      const answer = state.vals[key] ?? "";
      return [
        ...node.options.map(([v]) => (
          <input key={`${rk}=${v}`} type="radio" hidden readOnly tabIndex={-1} name={key} value={v} checked={answer === v} />
        )),
        ...node.branches.flatMap((b, i) => (b.when.includes(answer) ? summaryNodes(b.nodes, state, indexes, `${rk}.${i}`) : [])),
      ];
    }
    case "when":
      return node.is.includes(state.vals[key] ?? "") ? summaryNodes(node.nodes, state, indexes, rk) : [];
    case "group":
      return summaryNodes(node.nodes, state, indexes, rk);
    case "once":
      return (indexes.at(-1) ?? 0) === 0 ? summaryNodes(node.nodes, state, indexes, rk) : [];
    case "list": {
      const inst = fillKey(node.list, indexes);
      const ids = state.lists[inst] ?? [];
      // As the count select shows it: a count stored past the bound stays.
      const shown = String(state.storedCounts?.[inst] ?? ids.length);
      const count = node.count
        ? [<input key={`${rk}#`} type="hidden" name={fillKey(node.count.key, indexes)} value={shown} readOnly />]
        : [];
      return [
        ...count,
        ...ids.flatMap((id, i) => summaryNodes(node.fields, state, [...indexes, i + (node.indexFrom ?? 0)], `${rk}:${id}`)),
      ];
    }
    default:
      return [];
  }
}

/** The values a summary holds, by name (radios are the form's state and follow it). */
export function summaryValues(box: ParentNode): Map<string, string> {
  const out = new Map<string, string>();
  for (const f of fieldsOf(box)) {
    const name = f.getAttribute("name");
    if (name && f.type === "hidden") out.set(name, f.value);
  }
  return out;
}
