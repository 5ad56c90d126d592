#!/usr/bin/env node
// Checks that our own code keeps the house layout: no include or import that climbs the layer order, no import
// loop among the pages' modules, no file over 500 lines, no page component function over 160 lines.
// Prints one `path:line: what` per fault and exits 1 if there is any; prints nothing when the tree is clean.
// Usage: node scripts/check-layout.mjs [--graph] [root]   (root: the tree to check, the repository by default;
// --graph: print the folder graph of app/ as well, and its loops)
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

// The host's folders in src/, bottom to top: a folder includes itself and the rows below its own, never a
// folder of its own row or above. A folder of src/ missing here is itself a fault. The platform seam sits
// below its peers because the data paths are found through it.
const LAYERS = [
  ["common"],
  ["platform"],
  ["keychain", "context", "paths"],
  ["security"],
  ["storage"],
  ["export"],
  ["host"],
  ["shell"],
  ["main.cpp"],
];

// backend/ is a program of its own: its files sit flat in backend/src/, above any folder it grows
// (such a folder joins this table, lowest first). Its includes of src/common/ are outside this tree.
const BACKEND_LAYERS = [["*"]];

// app/'s folders and the modules directly in it, bottom to top, on the same terms. The start-up code sits at
// the top: mount.tsx renders a document in the root layout, the router view loads each route's page through
// the route-page table. A route's main.tsx, its document's entry script, alone may import that start-up code
// (and so closes the only loops of the folder graph). A folder or module of app/ missing here is a fault; the
// tests' helpers in app/test/ and the static files in app/public/ are no layer.
const APP_LAYERS = [
  ["routes.ts"],
  ["lib"],
  ["components", "build"],
  ["activity", "cloud", "dashboard", "documents", "error", "lock", "statement"],
  ["profile"],
  ["section-sharing"],
  ["settings"],
  ["auth", "home", "layout", "not-found", "page", "shared"],
  ["route-pages.ts"],
  ["router-view.tsx"],
  ["mount.tsx"],
];
const ENTRY_SCRIPT = "main.tsx";

const TREES = [
  { dir: "src", layers: LAYERS, table: "LAYERS" },
  { dir: "backend/src", layers: BACKEND_LAYERS, table: "BACKEND_LAYERS" },
];

const MAX_FILE_LINES = 500;
const MAX_COMPONENT_LINES = 160;

// What is not ours to keep small: tests, the form tables, the migrations, the vendored UI kit, and what
// the tools write (dependencies, build folders; generated sources only ever land in a build folder).
const EXEMPT = [
  /^tests\//,
  /^backend\/tests\//,
  /^app\/test\//,
  /\.test\.[^/]+$/,
  /^app\/profile\/forms\//,
  /^backend\/src\/migrations?(\/|[^/]*\.(cpp|h)$)/,
  /^app\/components\/ui\//,
];
const SKIPPED_DIRS = [/(^|\/)node_modules$/, /(^|\/)\./, /^build[^/]*$/, /^out$/];

// Files that are code (data, documents, images and fuzz corpora are not), and those the pages' checks read.
const CODE_FILE = /(\.(c|cc|cpp|h|hpp|inl|ts|tsx|js|mjs|cjs|jsx|py|sh|cmake|css|html)|(^|\/)CMakeLists\.txt)$/;
const MODULE_FILE = /\.(ts|tsx|mts|js|mjs|jsx)$/;
const INCLUDE = /^\s*#\s*include\s+"([^"]+)"/;

const scriptPath = fileURLToPath(import.meta.url);

// The tests of the pages: no layer, and not what the pages' layers are measured on.
const PAGE_TESTS = [/^app\/test\//, /\.test\.[^/]+$/];

// Every file of our own code under root, as sorted posix paths relative to root, but those `exempt` names.
function ownFiles(root, exempt = EXEMPT) {
  const files = [];
  const walk = (relative) => {
    for (const entry of fs.readdirSync(path.join(root, relative), { withFileTypes: true })) {
      const child = relative ? `${relative}/${entry.name}` : entry.name;
      if (entry.isDirectory() && !SKIPPED_DIRS.some((skip) => skip.test(child))) walk(child);
      else if (entry.isFile() && isCode(root, child) && !exempt.some((skip) => skip.test(child))) files.push(child);
    }
  };
  walk("");
  return files.sort();
}

function isCode(root, file) {
  if (CODE_FILE.test(file)) return true;
  if (path.basename(file).includes(".")) return false;
  // Scripts without an extension say what runs them on their first line.
  const head = Buffer.alloc(2);
  const fd = fs.openSync(path.join(root, file), "r");
  try {
    return fs.readSync(fd, head, 0, 2, 0) === 2 && head.toString() === "#!";
  } finally {
    fs.closeSync(fd);
  }
}

function lineCount(text) {
  if (text === "") return 0;
  return text.split("\n").length - (text.endsWith("\n") ? 1 : 0);
}

function checkSize(file, text) {
  const lines = lineCount(text);
  if (lines <= MAX_FILE_LINES) return [];
  return [`${file}:${MAX_FILE_LINES + 1}: ${lines} lines, over the ${MAX_FILE_LINES} a file may have`];
}

// The unit (folder, or file directly in the tree) a path relative to the tree belongs to.
const unitOf = (inTree) => inTree.split("/")[0];

function rankOf(layers, unit, isFolder) {
  const row = layers.findIndex((names) => names.includes(unit) || (!isFolder && names.includes("*")));
  return row < 0 ? undefined : row;
}

// The fault of a unit of the tree that no row of its table names.
function tableFault(dir, tableName, unit, isFolder) {
  const table = `${tableName} at the top of scripts/check-layout.mjs`;
  return isFolder
    ? `${dir}/${unit}/: folder not in ${table}; add it to the row it belongs to`
    : `${dir}/${unit}: file not in ${table}; move it into a folder or add it to a row`;
}

// Faults of the tree's layer table itself: units of the tree that no row names.
function checkTable(root, tree) {
  const dir = path.join(root, tree.dir);
  if (!fs.existsSync(dir)) return [];
  return fs.readdirSync(dir, { withFileTypes: true })
    .filter((entry) => entry.isDirectory() || (CODE_FILE.test(entry.name) && entry.name !== "CMakeLists.txt"))
    .filter((entry) => rankOf(tree.layers, entry.name, entry.isDirectory()) === undefined)
    .map((entry) => tableFault(tree.dir, tree.table, entry.name, entry.isDirectory()))
    .sort();
}

// The include's unit in the tree: resolved beside the including file first, as the compiler does, else
// from the tree's root; undefined when it lies outside the tree (another program's or a library's header).
function includedUnit(root, tree, file, include) {
  const beside = path.posix.normalize(path.posix.join(path.posix.dirname(file), include));
  const target = fs.existsSync(path.join(root, beside)) ? beside : `${tree.dir}/${path.posix.normalize(include)}`;
  if (!target.startsWith(`${tree.dir}/`)) return undefined;
  const inTree = target.slice(tree.dir.length + 1);
  const isFolder = inTree.includes("/");
  const unit = unitOf(inTree);
  const found = fs.statSync(path.join(root, tree.dir, unit), { throwIfNoEntry: false });
  return found && found.isDirectory() === isFolder ? { unit, isFolder } : undefined;
}

function checkIncludes(root, tree, file, text) {
  if (!file.startsWith(`${tree.dir}/`)) return [];
  const inTree = file.slice(tree.dir.length + 1);
  const own = inTree.includes("/") ? { unit: unitOf(inTree), isFolder: true } : { unit: inTree, isFolder: false };
  const ownRank = rankOf(tree.layers, own.unit, own.isFolder);
  if (ownRank === undefined) return []; // the table fault says it once
  const faults = [];
  text.split("\n").forEach((line, index) => {
    const include = INCLUDE.exec(line)?.[1];
    const target = include && includedUnit(root, tree, file, include);
    // A folder includes itself freely, and so do the files directly in the tree.
    if (!target || (target.isFolder === own.isFolder && (!own.isFolder || target.unit === own.unit))) return;
    const rank = rankOf(tree.layers, target.unit, target.isFolder);
    if (rank === undefined || rank < ownRank) return;
    const where = rank === ownRank ? "on the same row" : "above it";
    const name = (unit) => (unit.isFolder ? `${unit.unit}/` : unit.unit);
    faults.push(`${file}:${index + 1}: ${name(own)} includes ${name(target)} (${include}), which sits ${where}`);
  });
  return faults;
}

// The modules a page module imports: static, type-only, re-exports, lazy import() and import types alike.
function importsOf(ts, file, text) {
  const source = ts.createSourceFile(file, text, ts.ScriptTarget.Latest, true, scriptKind(ts, file));
  const found = [];
  const add = (specifier) => {
    if (specifier && ts.isStringLiteralLike(specifier)) {
      found.push({ specifier: specifier.text, line: source.getLineAndCharacterOfPosition(specifier.getStart()).line + 1 });
    }
  };
  const visit = (node) => {
    if (ts.isImportDeclaration(node) || ts.isExportDeclaration(node)) add(node.moduleSpecifier);
    else if (ts.isImportEqualsDeclaration(node) && ts.isExternalModuleReference(node.moduleReference)) add(node.moduleReference.expression);
    else if (ts.isCallExpression(node) && node.expression.kind === ts.SyntaxKind.ImportKeyword) add(node.arguments[0]);
    else if (ts.isImportTypeNode(node) && ts.isLiteralTypeNode(node.argument)) add(node.argument.literal);
    ts.forEachChild(node, visit);
  };
  visit(source);
  return { source, found };
}

function scriptKind(ts, file) {
  if (file.endsWith(".tsx")) return ts.ScriptKind.TSX;
  if (file.endsWith(".jsx")) return ts.ScriptKind.JSX;
  return /\.m?js$/.test(file) ? ts.ScriptKind.JS : ts.ScriptKind.TS;
}

// The pages' compiler options (for the "@/" alias and the resolution mode), or the bundler defaults.
function compilerOptions(ts, root) {
  const configPath = path.join(root, "tsconfig.json");
  const defaults = { moduleResolution: ts.ModuleResolutionKind.Bundler, allowImportingTsExtensions: true, noEmit: true };
  if (!fs.existsSync(configPath)) return defaults;
  const config = ts.readConfigFile(configPath, ts.sys.readFile);
  if (config.error) throw new Error(`${configPath}: ${ts.flattenDiagnosticMessageText(config.error.messageText, "\n")}`);
  return ts.parseJsonConfigFileContent(config.config, ts.sys, root).options;
}

// For each module of app/, its imports of other modules of app/: the specifier, its line and the module.
function resolveImports(ts, root, modules, sources) {
  const options = compilerOptions(ts, root);
  const cache = ts.createModuleResolutionCache(root, (name) => name, options);
  const known = new Set(modules);
  const imports = new Map();
  for (const file of modules) {
    const absolute = path.join(root, file);
    imports.set(file, sources.get(file).found.flatMap(({ specifier, line }) => {
      const resolved = ts.resolveModuleName(specifier, absolute, options, ts.sys, cache).resolvedModule;
      const target = resolved && path.relative(root, resolved.resolvedFileName).split(path.sep).join("/");
      return target && known.has(target) ? [{ specifier, line, target }] : [];
    }));
  }
  return imports;
}

// The import graph of app/: for each module, the modules of app/ it imports and the line of the first import.
function importGraph(imports) {
  const graph = new Map();
  for (const [file, found] of imports) {
    const edges = new Map();
    for (const { line, target } of found) if (!edges.has(target)) edges.set(target, line);
    graph.set(file, edges);
  }
  return graph;
}

// A module's unit of app/ (its folder, or itself when it sits directly in app/) and the unit's name.
function appUnit(file) {
  const inApp = file.slice("app/".length);
  const isFolder = inApp.includes("/");
  const unit = unitOf(inApp);
  return { unit, isFolder, name: isFolder ? `${unit}/` : unit };
}

// A route's entry script importing the start-up code, the one import that may climb.
const isEntryImport = (file, target) =>
  path.posix.basename(file) === ENTRY_SCRIPT && appUnit(file).isFolder && !appUnit(target).isFolder;

// Faults of APP_LAYERS itself: units holding a module of app/ that no row names.
function checkAppTable(modules) {
  const units = new Map(modules.map((file) => [appUnit(file).name, appUnit(file)]));
  return [...units.values()]
    .filter(({ unit, isFolder }) => rankOf(APP_LAYERS, unit, isFolder) === undefined)
    .map(({ unit, isFolder }) => tableFault("app", "APP_LAYERS", unit, isFolder))
    .sort();
}

// Imports between units of app/ that do not go down APP_LAYERS.
function checkAppImports(imports) {
  const faults = [];
  for (const [file, found] of imports) {
    const own = appUnit(file);
    const ownRank = rankOf(APP_LAYERS, own.unit, own.isFolder);
    if (ownRank === undefined) continue; // the table fault says it once
    for (const { specifier, line, target } of found) {
      const to = appUnit(target);
      const rank = rankOf(APP_LAYERS, to.unit, to.isFolder);
      if (to.name === own.name || rank === undefined || rank < ownRank || isEntryImport(file, target)) continue;
      const where = rank === ownRank ? "on the same row" : "above it";
      faults.push(`${file}:${line}: ${own.name} imports ${to.name} (${specifier}), which sits ${where}`);
    }
  }
  return faults;
}

// The folder graph of app/: for each unit, the units it imports, each marked when only entry scripts import it.
function folderGraph(imports) {
  const graph = new Map();
  const edgesOf = (name) => graph.get(name) ?? graph.set(name, new Map()).get(name);
  for (const [file, found] of imports) {
    const own = appUnit(file).name;
    const edges = edgesOf(own);
    for (const { target } of found) {
      const to = appUnit(target).name;
      if (to === own) continue;
      edgesOf(to);
      edges.set(to, (edges.get(to) ?? true) && isEntryImport(file, target));
    }
  }
  return graph;
}

// The folder graph in words, top row first, and every loop it holds.
function describeFolderGraph(graph) {
  const rankOfName = (name) => rankOf(APP_LAYERS, name.replace(/\/$/, ""), name.endsWith("/")) ?? APP_LAYERS.length;
  const order = [...graph.keys()].sort((a, b) => rankOfName(b) - rankOfName(a) || (a < b ? -1 : 1));
  const lines = ["app/ folder graph, top row first: each unit → the units it imports (⇢: only its main.tsx does)"];
  for (const name of order) {
    const edges = [...graph.get(name)].sort(([a], [b]) => (a < b ? -1 : 1));
    const targets = edges.map(([to, entry]) => `${entry ? "⇢" : ""}${to}`).join(", ");
    lines.push(`  ${name}${targets ? ` → ${targets}` : ""}`);
  }
  // Each loop once, from its entry script's folder when it goes through one, else from its first name.
  const loops = new Map();
  for (const part of stronglyConnected(graph)) {
    if (part.length === 1) continue;
    for (const start of part.sort()) {
      const ring = shortestLoop(graph, part, start).slice(0, -1);
      const entry = ring.findIndex((from, i) => graph.get(from).get(ring[(i + 1) % ring.length]));
      const first = entry >= 0 ? entry : ring.indexOf([...ring].sort()[0]);
      const turned = [...ring.slice(first), ...ring.slice(0, first), ring[first]];
      loops.set(turned.join(" "), `  ${turned.join(" → ")}${entry >= 0 ? " (through its main.tsx)" : ""}`);
    }
  }
  lines.push(loops.size ? "loops:" : "loops: none", ...[...loops.values()].sort());
  return lines;
}

// Strongly connected parts of the graph (Tarjan's algorithm), the loops' homes.
function stronglyConnected(graph) {
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const parts = [];
  const connect = (node) => {
    index.set(node, index.size);
    low.set(node, index.get(node));
    stack.push(node);
    onStack.add(node);
    for (const next of graph.get(node).keys()) {
      if (!index.has(next)) connect(next);
      if (onStack.has(next)) low.set(node, Math.min(low.get(node), low.get(next)));
    }
    if (low.get(node) !== index.get(node)) return;
    const part = [];
    let member;
    do {
      member = stack.pop();
      onStack.delete(member);
      part.push(member);
    } while (member !== node);
    parts.push(part);
  };
  for (const node of graph.keys()) if (!index.has(node)) connect(node);
  return parts;
}

// The shortest way from start back to start inside one strongly connected part.
function shortestLoop(graph, part, start) {
  const inside = new Set(part);
  const cameFrom = new Map();
  const queue = [start];
  while (queue.length) {
    const node = queue.shift();
    for (const next of [...graph.get(node).keys()].sort()) {
      if (!inside.has(next) || cameFrom.has(next)) continue;
      cameFrom.set(next, node);
      if (next === start) {
        const way = [];
        for (let at = node; at !== start; at = cameFrom.get(at)) way.unshift(at);
        return [start, ...way, start];
      }
      queue.push(next);
    }
  }
  return undefined;
}

// One fault per distinct loop: the shortest loop through each module of a loop-holding part.
function checkLoops(graph) {
  const faults = new Map();
  for (const part of stronglyConnected(graph)) {
    if (part.length === 1 && !graph.get(part[0]).has(part[0])) continue;
    for (const start of part.sort()) {
      const loop = shortestLoop(graph, part, start);
      const ring = loop.slice(0, -1);
      const first = ring.indexOf([...ring].sort()[0]);
      const turned = [...ring.slice(first), ...ring.slice(0, first)];
      const key = turned.join("\n");
      const line = graph.get(turned[0]).get(turned[1] ?? turned[0]);
      faults.set(key, `${turned[0]}:${line}: import loop: ${[...turned, turned[0]].join(" → ")}`);
    }
  }
  return [...faults.values()];
}

const COMPONENT_WRAPPERS = ["forwardRef", "memo"];

// Component functions (capitalised: declarations, and consts bound to a function, also through forwardRef
// and memo) longer than a page component may be.
function checkComponents(ts, file, source) {
  const faults = [];
  const lineOf = (position) => source.getLineAndCharacterOfPosition(position).line + 1;
  const isWrapper = (call) => {
    const callee = ts.isPropertyAccessExpression(call.expression) ? call.expression.name : call.expression;
    return ts.isIdentifier(callee) && COMPONENT_WRAPPERS.includes(callee.text);
  };
  const isFunction = (node) => {
    while (node && ((ts.isCallExpression(node) && isWrapper(node)) || ts.isParenthesizedExpression(node) ||
                    ts.isAsExpression(node) || ts.isSatisfiesExpression(node))) {
      node = ts.isCallExpression(node) ? node.arguments[0] : node.expression;
    }
    return Boolean(node && (ts.isArrowFunction(node) || ts.isFunctionExpression(node)));
  };
  const measure = (name, node) => {
    if (!/^[A-Z]/.test(name)) return;
    const first = lineOf(node.getStart());
    const lines = lineOf(node.getEnd()) - first + 1;
    if (lines > MAX_COMPONENT_LINES) {
      faults.push(`${file}:${first}: ${name} is ${lines} lines, over the ${MAX_COMPONENT_LINES} a component may have`);
    }
  };
  const visit = (node) => {
    if (ts.isFunctionDeclaration(node) && node.name) measure(node.name.text, node);
    else if (ts.isVariableDeclaration(node) && ts.isIdentifier(node.name) && isFunction(node.initializer)) {
      measure(node.name.text, node);
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return faults;
}

async function loadTypeScript() {
  try {
    return (await import("typescript")).default;
  } catch {
    throw new Error("check-layout: the TypeScript compiler is not installed (node_modules/typescript); run scripts/setup");
  }
}

// Faults in order of file, then line.
function byPlace(a, b) {
  const [fileA, lineA] = a.split(":");
  const [fileB, lineB] = b.split(":");
  return fileA === fileB ? Number(lineA) - Number(lineB) : fileA < fileB ? -1 : 1;
}

// The pages' modules (the UI kit and the form tables too, for they are layered like the rest; not the tests),
// each with its imports resolved.
function pageImports(ts, root) {
  const modules = ownFiles(root, PAGE_TESTS).filter((file) => file.startsWith("app/") && MODULE_FILE.test(file));
  const sources = new Map(modules.map((file) => [file, importsOf(ts, file, fs.readFileSync(path.join(root, file), "utf8"))]));
  return { modules, sources, imports: resolveImports(ts, root, modules, sources) };
}

// Every fault of the tree under root, in file order.
export async function checkLayout(root) {
  const ts = await loadTypeScript();
  const faults = TREES.flatMap((tree) => checkTable(root, tree));
  const { modules, sources, imports } = pageImports(ts, root);
  for (const file of ownFiles(root)) {
    const text = fs.readFileSync(path.join(root, file), "utf8");
    faults.push(...checkSize(file, text));
    for (const tree of TREES) faults.push(...checkIncludes(root, tree, file, text));
    if (file.endsWith(".tsx") && sources.has(file)) faults.push(...checkComponents(ts, file, sources.get(file).source));
  }
  faults.push(...checkLoops(importGraph(imports)), ...checkAppTable(modules), ...checkAppImports(imports));
  return faults.sort(byPlace);
}

// The folder graph of app/ under root and its loops, as lines of text.
export async function appFolderGraph(root) {
  return describeFolderGraph(folderGraph(pageImports(await loadTypeScript(), root).imports));
}

if (process.argv[1] && path.resolve(process.argv[1]) === scriptPath) {
  const args = process.argv.slice(2);
  const graph = args[0] === "--graph";
  const root = path.resolve(args[graph ? 1 : 0] ?? path.join(path.dirname(scriptPath), ".."));
  try {
    const faults = await checkLayout(root);
    for (const fault of faults) console.log(fault);
    if (graph) for (const line of await appFolderGraph(root)) console.log(line);
    process.exitCode = faults.length ? 1 : 0;
  } catch (error) {
    console.error(error.message);
    process.exitCode = 2;
  }
}
