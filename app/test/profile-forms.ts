// Walks over the form tables for tests: every key template a form can write.
import { sectionNodes, type FormDef, type Node } from "../profile/form-model";

/** Every key a form can write, as templates (lists once, every branch open, counts included). */
export function keyTemplates(def: FormDef): Set<string> {
  const out = new Set<string>();
  const visit = (nodes: readonly Node[]) => {
    for (const n of nodes) {
      if ("key" in n && n.t !== "when") out.add(n.key);
      if (n.t === "radio") n.branches.forEach((b) => visit(b.nodes));
      if (n.t === "when" || n.t === "group" || n.t === "once") visit(n.nodes);
      if (n.t === "list") {
        if (n.count) out.add(n.count.key);
        visit(n.fields);
      }
    }
  };
  visit(sectionNodes(def));
  return out;
}
