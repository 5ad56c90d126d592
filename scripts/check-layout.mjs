#!/usr/bin/env node
// Checks that our own code keeps the house layout: no include that climbs the layer order, no import loop
// among the pages' modules, no file over 500 lines, no page component function over 160 lines.
// Prints one `path:line: what` per fault and exits 1 if there is any; prints nothing when the tree is clean.
// Usage: node scripts/check-layout.mjs [root]   (root: the tree to check, the repository by default)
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

// Every file of our own code under root, as sorted posix paths relative to root.
function ownFiles(root) {
  const files = [];
  const walk = (relative) => {
    for (const entry of fs.readdirSync(path.join(root, relative), { withFileTypes: true })) {
      const child = relative ? `${relative}/${entry.name}` : entry.name;
      if (entry.isDirectory() && !SKIPPED_DIRS.some((skip) => skip.test(child))) walk(child);
      else if (entry.isFile() && isCode(root, child) && !EXEMPT.some((exempt) => exempt.test(child))) files.push(child);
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

// Faults of the tree's layer table itself: units of the tree that no row names.
function checkTable(root, tree) {
  const dir = path.join(root, tree.dir);
  if (!fs.existsSync(dir)) return [];
  const table = `${tree.table} at the top of scripts/check-layout.mjs`;
  return fs.readdirSync(dir, { withFileTypes: true })
    .filter((entry) => entry.isDirectory() || (CODE_FILE.test(entry.name) && entry.name !== "CMakeLists.txt"))
    .filter((entry) => rankOf(tree.layers, entry.name, entry.isDirectory()) === undefined)
    .map((entry) => entry.isDirectory()
      ? `${tree.dir}/${entry.name}/: folder not in ${table}; add it to the row it belongs to`
      : `${tree.dir}/${entry.name}: file not in ${table}; move it into a folder or add it to a row`)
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

// The import graph of app/: for each module, the modules of app/ it imports and the line of the first import.
function importGraph(ts, root, modules, sources) {
  const options = compilerOptions(ts, root);
  const cache = ts.createModuleResolutionCache(root, (name) => name, options);
  const known = new Set(modules);
  const graph = new Map();
  for (const file of modules) {
    const edges = new Map();
    for (const { specifier, line } of sources.get(file).found) {
      const absolute = path.join(root, file);
      const resolved = ts.resolveModuleName(specifier, absolute, options, ts.sys, cache).resolvedModule;
      const target = resolved && path.relative(root, resolved.resolvedFileName).split(path.sep).join("/");
      if (target && known.has(target) && !edges.has(target)) edges.set(target, line);
    }
    graph.set(file, edges);
  }
  return graph;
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

// Every fault of the tree under root, in file order.
export async function checkLayout(root) {
  const ts = await loadTypeScript();
  const faults = TREES.flatMap((tree) => checkTable(root, tree));
  const modules = [];
  const sources = new Map();
  for (const file of ownFiles(root)) {
    const text = fs.readFileSync(path.join(root, file), "utf8");
    faults.push(...checkSize(file, text));
    for (const tree of TREES) faults.push(...checkIncludes(root, tree, file, text));
    if (!file.startsWith("app/") || !MODULE_FILE.test(file)) continue;
    modules.push(file);
    sources.set(file, importsOf(ts, file, text));
    if (file.endsWith(".tsx")) faults.push(...checkComponents(ts, file, sources.get(file).source));
  }
  faults.push(...checkLoops(importGraph(ts, root, modules, sources)));
  return faults.sort(byPlace);
}

if (process.argv[1] && path.resolve(process.argv[1]) === scriptPath) {
  const root = path.resolve(process.argv[2] ?? path.join(path.dirname(scriptPath), ".."));
  try {
    const faults = await checkLayout(root);
    for (const fault of faults) console.log(fault);
    process.exitCode = faults.length ? 1 : 0;
  } catch (error) {
    console.error(error.message);
    process.exitCode = 2;
  }
}
