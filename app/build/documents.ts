// Build step that writes one HTML document per route document, all from one head, each loading the single
// stylesheet, the route's entry script and the chunks that entry imports statically.
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import type { Plugin } from "vite";
import { DESCRIPTION, ROUTES, type RouteDocument } from "../routes.ts";

interface Chunk {
  type: "chunk";
  isEntry: boolean;
  name: string;
  fileName: string;
  imports: string[];
}
type Output = Chunk | { type: "asset"; fileName: string };

const escapeHtml = (s: string) =>
  s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");

export const entryName = (route: RouteDocument) => route.dir.replace(/\//g, "-");

export function documentHtml(route: RouteDocument, stylesheet: string | null, entry: string, preloads: string[]): string {
  const lines = [
    "<!DOCTYPE html>",
    '<html lang="en">',
    "<head>",
    '<meta charset="utf-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1">',
    `<title>${escapeHtml(route.title)}</title>`,
    `<meta name="description" content="${escapeHtml(DESCRIPTION)}">`,
    '<link rel="icon" href="/favicon.ico" type="image/x-icon" sizes="16x16">',
    ...(stylesheet ? [`<link rel="stylesheet" href="/${stylesheet}">`] : []),
    ...preloads.map((p) => `<link rel="modulepreload" href="/${p}">`),
    `<script type="module" src="/${entry}"></script>`,
    "</head>",
    "<body>",
    '<div id="root"></div>',
    "</body>",
    "</html>",
    "",
  ];
  return lines.join("\n");
}

function staticImports(bundle: Record<string, Output>, start: Chunk): string[] {
  const seen = new Set<string>();
  const walk = (c: Chunk) => {
    for (const f of c.imports) {
      if (seen.has(f)) continue;
      seen.add(f);
      const next = bundle[f];
      if (next?.type === "chunk") walk(next);
    }
  };
  walk(start);
  return [...seen];
}

export function routeDocuments(): Plugin {
  return {
    name: "orvanel-route-documents",
    apply: "build",
    config() {
      const input: Record<string, string> = {};
      for (const r of ROUTES) input[entryName(r)] = `app/${r.dir}/main.tsx`;
      return { build: { rollupOptions: { input } } };
    },
    writeBundle(options, bundle) {
      const out = options.dir!;
      const outputs = bundle as unknown as Record<string, Output>;
      const sheets = Object.values(outputs).filter((o) => o.type === "asset" && o.fileName.endsWith(".css"));
      if (sheets.length !== 1) throw new Error(`expected one stylesheet, the build made ${sheets.length}`);
      for (const route of ROUTES) {
        const entry = Object.values(outputs).find(
          (o): o is Chunk => o.type === "chunk" && o.isEntry && o.name === entryName(route),
        );
        if (!entry) throw new Error(`no entry script for ${route.path}`);
        const html = documentHtml(route, sheets[0].fileName, entry.fileName, staticImports(outputs, entry));
        for (const doc of route.documents) {
          mkdirSync(dirname(join(out, doc)), { recursive: true });
          writeFileSync(join(out, doc), html);
        }
      }
    },
  };
}

/** The development server's documents: the same head, the route's source entry, styles through its imports. */
export function routeDocumentsInDevelopment(): Plugin {
  return {
    name: "orvanel-route-documents-dev",
    apply: "serve",
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const path = (req.url ?? "/").split(/[?#]/)[0];
        const route = ROUTES.find((r) => r.path === path || r.documents.some((d) => `/${d}` === path));
        if (!route || req.method !== "GET") return next();
        server
          .transformIndexHtml(path, documentHtml(route, null, `app/${route.dir}/main.tsx`, []))
          .then((html) => {
            res.setHeader("Content-Type", "text/html");
            res.end(html);
          }, next);
      });
    },
  };
}
