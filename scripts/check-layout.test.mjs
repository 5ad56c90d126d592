// The layout checker on small trees: each case writes its files and names the faults it must print.
import { after, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { appFolderGraph, checkLayout } from "./check-layout.mjs";

const script = fileURLToPath(new URL("./check-layout.mjs", import.meta.url));

// A text of exactly n lines.
const lines = (n, line = "x = 1") => `${Array(n).fill(line).join("\n")}\n`;
// A component of exactly n lines from its first line to its closing one.
const component = (opening, n, closing = "}") => `${opening}\n${lines(n - 3, "  const a = 1;")}  return null;\n${closing}\n`;

const tsconfig = JSON.stringify({
  compilerOptions: { moduleResolution: "bundler", allowImportingTsExtensions: true, noEmit: true, jsx: "react-jsx",
                     baseUrl: ".", paths: { "@/*": ["app/*"] } },
});

const trees = fs.mkdtempSync(path.join(os.tmpdir(), "check-layout-"));
after(() => fs.rmSync(trees, { recursive: true, force: true }));

function tree(files) {
  const root = fs.mkdtempSync(path.join(trees, "tree-"));
  for (const [file, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(root, file)), { recursive: true });
    fs.writeFileSync(path.join(root, file), text);
  }
  return root;
}

// A route's document: its entry script mounts the start-up code, which loads the route's page lazily.
const startUp = {
  "tsconfig.json": tsconfig,
  "app/lib/bridge.ts": "",
  "app/components/button.tsx": 'import { invoke } from "@/lib/bridge";\n',
  "app/home/page.tsx": 'import { Button } from "../components/button";\nimport type { invoke } from "@/lib/bridge";\n',
  "app/home/main.tsx": 'import { mountDocument } from "../mount";\nimport Page from "./page";\n',
  "app/mount.tsx": 'import { RouterView } from "./router-view";\n',
  "app/router-view.tsx": 'import { ROUTE_PAGES } from "./route-pages";\n',
  "app/route-pages.ts": 'export const ROUTE_PAGES = { "/home": () => import("./home/page") };\n',
};

const cases = [
  {
    name: "includes that stay in their folder or go down are fine",
    files: {
      "src/common/result.h": "#pragma once\n",
      "src/storage/store.h": '#include "common/result.h"\n#include "store_row.h"\n#include <vector>\n',
      "src/storage/store_row.h": '#include "../common/result.h"\n',
      "src/host/commands.cpp": '#include "storage/store.h"\n#include "context/build_settings.h"\n',
      "src/shell/window.cpp": '#include "host/commands.h"\n',
      "src/main.cpp": '#include "shell/window.h"\n',
      "backend/src/service.cpp": '#include "store.h"\n#include "common/result.h"\n',
      "backend/src/store.h": "#pragma once\n",
    },
    want: [],
  },
  {
    name: "an include that climbs to a folder above",
    files: { "src/storage/folders.h": '#include "common/result.h"\n#include "host/app_paths.h"\n', "src/host/app_paths.h": "", "src/common/result.h": "" },
    want: ["src/storage/folders.h:2: storage/ includes host/ (host/app_paths.h), which sits above it"],
  },
  {
    name: "an include between folders of the same row",
    files: {
      "src/keychain/store.cpp": '#include "platform/files.h"\n#include "paths/app_paths.h"\n',
      "src/platform/files.h": "", "src/paths/app_paths.h": "",
    },
    want: ["src/keychain/store.cpp:2: keychain/ includes paths/ (paths/app_paths.h), which sits on the same row"],
  },
  {
    name: "a folder or a loose file the layer tables do not name",
    files: {
      "src/updater/updater.cpp": '#include "common/result.h"\n', "src/common/result.h": "", "src/helpers.h": "",
      "backend/src/db/pool.cpp": "",
    },
    want: [
      "backend/src/db/: folder not in BACKEND_LAYERS at the top of scripts/check-layout.mjs; add it to the row it belongs to",
      "src/helpers.h: file not in LAYERS at the top of scripts/check-layout.mjs; move it into a folder or add it to a row",
      "src/updater/: folder not in LAYERS at the top of scripts/check-layout.mjs; add it to the row it belongs to",
    ],
  },
  {
    name: "a loop through a type-only import",
    files: {
      "app/section-sharing/tab.tsx": 'import { Viewer } from "./viewer";\nexport type Section = { id: string };\n',
      "app/section-sharing/viewer.tsx": 'import { useState } from "react";\nimport type { Section } from "./tab";\n',
    },
    want: ["app/section-sharing/tab.tsx:1: import loop: app/section-sharing/tab.tsx → app/section-sharing/viewer.tsx → app/section-sharing/tab.tsx"],
  },
  {
    name: "a loop through a lazy import, over the @/ alias and a re-export",
    files: {
      "tsconfig.json": tsconfig,
      "app/lib/router.tsx": 'const pages = {\n  "/home": () => import("@/home/page"),\n};\n',
      "app/home/page.tsx": 'export { usePath } from "./hooks";\n',
      "app/home/hooks.ts": 'import { useRoute } from "../lib/router.tsx";\n',
    },
    want: [
      "app/home/hooks.ts:1: import loop: app/home/hooks.ts → app/lib/router.tsx → app/home/page.tsx → app/home/hooks.ts",
      "app/lib/router.tsx:2: lib/ imports home/ (@/home/page), which sits above it",
    ],
  },
  {
    name: "app/'s imports that go down its rows are fine, and a route's main.tsx may import the start-up code",
    files: startUp,
    want: [],
  },
  {
    name: "app/'s imports that climb to a folder above or go across a row, the UI kit's included",
    files: {
      "tsconfig.json": tsconfig,
      "app/lib/auth.tsx": 'import { toast } from "@/components/ui/sonner";\n',
      "app/components/ui/sonner.tsx": 'import { cn } from "../../lib/utils";\n',
      "app/lib/utils.ts": "",
      "app/statement/kept.ts": 'import type { Profile } from "../profile/names";\nimport { fold } from "../cloud/rules";\n',
      "app/profile/names.ts": "",
      "app/cloud/rules.ts": "",
    },
    want: [
      "app/lib/auth.tsx:1: lib/ imports components/ (@/components/ui/sonner), which sits above it",
      "app/statement/kept.ts:1: statement/ imports profile/ (../profile/names), which sits above it",
      "app/statement/kept.ts:2: statement/ imports cloud/ (../cloud/rules), which sits on the same row",
    ],
  },
  {
    name: "only a route's main.tsx may import the start-up code, and only that",
    files: {
      ...startUp,
      "app/home/tabs.tsx": 'import { mountDocument } from "../mount";\n',
      "app/page/main.tsx": 'import { mountDocument } from "../mount";\nimport { Tabs } from "../home/tabs";\n',
    },
    want: [
      "app/home/tabs.tsx:1: home/ imports mount.tsx (../mount), which sits above it",
      "app/page/main.tsx:2: page/ imports home/ (../home/tabs), which sits on the same row",
    ],
  },
  {
    name: "a folder or a module of app/ that APP_LAYERS does not name; tests' helpers and static files need none",
    files: {
      "app/vault/view.tsx": "", "app/helpers.ts": "", "app/test/fake-shell.ts": "", "app/public/favicon.ico": "",
      "app/layout/layout.test.tsx": "",
    },
    want: [
      "app/helpers.ts: file not in APP_LAYERS at the top of scripts/check-layout.mjs; move it into a folder or add it to a row",
      "app/vault/: folder not in APP_LAYERS at the top of scripts/check-layout.mjs; add it to the row it belongs to",
    ],
  },
  {
    name: "a file of 501 lines, one of 500 passes",
    files: { "scripts/long": `#!/bin/sh\n${lines(500)}`, "bench/fits.cpp": lines(500) },
    want: ["scripts/long:501: 501 lines, over the 500 a file may have"],
  },
  {
    name: "a component of 161 lines, through memo and forwardRef; one of 160 and a long lower-case helper pass",
    files: {
      "app/documents/view.tsx": component("export const VaultView = React.memo(forwardRef(function VaultView() {", 161, "}));"),
      "app/documents/tile.tsx": component("export function VaultTile() {", 160) + component("function layout() {", 200),
    },
    want: ["app/documents/view.tsx:1: VaultView is 161 lines, over the 160 a component may have"],
  },
  {
    name: "tests, form tables, migrations, the UI kit and tool output are left aside",
    files: {
      "tests/storage/store_test.cpp": `#include "host/app_paths.h"\n${lines(600)}`,
      "backend/tests/api_test.cpp": lines(600),
      "backend/src/migrations.cpp": lines(600),
      "app/test/account.ts": lines(600),
      "app/documents/view.test.tsx": component("function Big() {", 300),
      "app/profile/forms/assets.ts": lines(600),
      "app/components/ui/select.tsx": component("export function Select() {", 300),
      "node_modules/pkg/index.js": lines(600),
      "build-asan/generated.cpp": lines(600),
      "backend/fuzz/corpus/seed-1": lines(600),
      "README.md": lines(600),
    },
    want: [],
  },
];

for (const { name, files, want } of cases) {
  test(name, async () => {
    assert.deepEqual(await checkLayout(tree(files)), want);
  });
}

test("the folder graph of app/, top row first, with its loops through the entry scripts", async () => {
  const root = tree(startUp);
  const want = [
    "app/ folder graph, top row first: each unit → the units it imports (⇢: only its main.tsx does)",
    "  mount.tsx → router-view.tsx",
    "  router-view.tsx → route-pages.ts",
    "  route-pages.ts → home/",
    "  home/ → components/, lib/, ⇢mount.tsx",
    "  components/ → lib/",
    "  lib/",
    "loops:",
    "  home/ → mount.tsx → router-view.tsx → route-pages.ts → home/ (through its main.tsx)",
  ];
  assert.deepEqual(await appFolderGraph(root), want);
  assert.equal(execFileSync(process.execPath, [script, "--graph", root], { encoding: "utf8" }), `${want.join("\n")}\n`);
  assert.deepEqual((await appFolderGraph(tree({ ...startUp, "app/home/main.tsx": "" }))).slice(-1), ["loops: none"]);
});

test("the command prints the faults and fails, and is quiet on a clean tree", () => {
  const faulty = tree({ "src/security/keys.cpp": '#include "storage/db.h"\n', "src/storage/db.h": "" });
  const run = spawnSync(process.execPath, [script, faulty], { encoding: "utf8" });
  assert.equal(run.status, 1);
  assert.equal(run.stdout, "src/security/keys.cpp:1: security/ includes storage/ (storage/db.h), which sits above it\n");
  assert.equal(execFileSync(process.execPath, [script, tree({ "src/common/result.h": "" })], { encoding: "utf8" }), "");
});
