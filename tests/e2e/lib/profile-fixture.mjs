// Profiles made from the form tables for the real-window tests and benches: every list of every page gets the
// same number of entries, as few as make N fields, and answers open their blocks.
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { rolldown } from "rolldown";

const here = path.dirname(fileURLToPath(import.meta.url));
const forms = path.resolve(here, "../../../app/profile/forms");

/** The form tables and the key helpers, bundled from the pages' own sources. */
export async function loadTables(dir) {
  const bundle = await rolldown({
    input: { forms: path.join(forms, "tables.bench-entry.ts") },
    plugins: [
      {
        name: "entry",
        resolveId: (id) => (id.endsWith("tables.bench-entry.ts") ? id : null),
        load: (id) =>
          id.endsWith("tables.bench-entry.ts")
            ? ["personal", "business", "assets", "estate", "health"].map((f) => `export * from "./${f}";`).join("\n") +
              '\nexport { PROFILE_TABS, fillKey } from "../../lib/field-names";'
            : null,
      },
    ],
  });
  await bundle.write({ dir, format: "esm" });
  const mod = await import(pathToFileURL(path.join(dir, "forms.js")).href);
  const defs = Object.values(mod).filter((v) => v && typeof v === "object" && "sections" in v && "id" in v);
  return {
    forms: mod.PROFILE_TABS.map((t) => defs.find((d) => d.id === t.id)),
    fillKey: mod.fillKey,
    prefixes: mod.PROFILE_TABS.flatMap((t) => t.prefixes.map((p) => [p, t.id])),
    titles: new Map(mod.PROFILE_TABS.map((t) => [t.id, t.title])),
  };
}

/** A profile with up to `budget` fields, `k` entries in every list, in document order. */
function generate({ forms: defs, fillKey }, k, budget) {
  const out = {};
  let n = 0;
  const visit = (nodes, indexes) => {
    for (const node of nodes) {
      if (n >= budget) return;
      const key = "key" in node ? fillKey(node.key, indexes) : "";
      switch (node.t) {
        case "radio": {
          const open = node.branches[0];
          out[key] = open ? open.when[0] : node.options[0][0];
          n++;
          if (open) visit(open.nodes, indexes);
          break;
        }
        case "when":
          if (node.is.includes(String(out[key] ?? ""))) visit(node.nodes, indexes);
          break;
        case "group":
        case "once":
          visit(node.nodes, indexes);
          break;
        case "list": {
          let e = 0;
          for (; e < k && n < budget; e++) visit(node.fields, [...indexes, e + (node.indexFrom ?? 0)]);
          if (node.count) out[fillKey(node.count.key, indexes)] = String(e);
          break;
        }
        case "select":
          out[key] = node.options.at(-1)[0];
          n++;
          break;
        case "date":
          out[key] = "01/02/1990";
          n++;
          break;
        case "text":
        case "area":
          out[key] = `${key} value`;
          n++;
          break;
        default:
          break;
      }
    }
  };
  for (const def of defs) visit(def.sections.flatMap((s) => s.nodes), []);
  return { profile: out, fields: n };
}

export function profileOf(tables, fields) {
  for (let k = 1; k <= 100; k++) {
    if (generate(tables, k, Infinity).fields >= fields || k === 100) return generate(tables, k, fields);
  }
  throw new Error("unreachable");
}

export const pageOf = (tables, key) => tables.prefixes.find(([prefix]) => key.startsWith(prefix))?.[1];

/** The last text member of a page (the last entry of its last list, as it is made in document order). */
export function lastShownOf(tables, profile, page) {
  return Object.keys(profile).filter((k) => pageOf(tables, k) === page && / value$/.test(String(profile[k]))).at(-1);
}

/** The page with the most stored members, and how many it holds. */
export function biggestPage(tables, profile) {
  const counts = new Map();
  for (const key of Object.keys(profile)) {
    const page = pageOf(tables, key);
    if (page) counts.set(page, (counts.get(page) ?? 0) + 1);
  }
  return [...counts].sort((a, b) => b[1] - a[1])[0];
}
