// The layout checker on small trees: each case writes its files and names the faults it must print.
import { after, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { checkLayout } from "./check-layout.mjs";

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
      "app/sharing/tab.tsx": 'import { Viewer } from "./viewer";\nexport type Section = { id: string };\n',
      "app/sharing/viewer.tsx": 'import { useState } from "react";\nimport type { Section } from "./tab";\n',
    },
    want: ["app/sharing/tab.tsx:1: import loop: app/sharing/tab.tsx → app/sharing/viewer.tsx → app/sharing/tab.tsx"],
  },
  {
    name: "a loop through a lazy import, over the @/ alias and a re-export",
    files: {
      "tsconfig.json": tsconfig,
      "app/lib/router.tsx": 'const pages = {\n  "/home": () => import("@/home/page"),\n};\n',
      "app/home/page.tsx": 'export { usePath } from "./hooks";\n',
      "app/home/hooks.ts": 'import { useRoute } from "../lib/router.tsx";\n',
    },
    want: ["app/home/hooks.ts:1: import loop: app/home/hooks.ts → app/lib/router.tsx → app/home/page.tsx → app/home/hooks.ts"],
  },
  {
    name: "a file of 501 lines, one of 500 passes",
    files: { "scripts/long": `#!/bin/sh\n${lines(500)}`, "bench/fits.cpp": lines(500) },
    want: ["scripts/long:501: 501 lines, over the 500 a file may have"],
  },
  {
    name: "a component of 161 lines, through memo and forwardRef; one of 160 and a long lower-case helper pass",
    files: {
      "app/vault/view.tsx": component("export const VaultView = React.memo(forwardRef(function VaultView() {", 161, "}));"),
      "app/vault/tile.tsx": component("export function VaultTile() {", 160) + component("function layout() {", 200),
    },
    want: ["app/vault/view.tsx:1: VaultView is 161 lines, over the 160 a component may have"],
  },
  {
    name: "tests, form tables, migrations, the UI kit and tool output are left aside",
    files: {
      "tests/storage/store_test.cpp": `#include "host/app_paths.h"\n${lines(600)}`,
      "backend/tests/api_test.cpp": lines(600),
      "backend/src/migrations.cpp": lines(600),
      "app/test/account.ts": lines(600),
      "app/vault/view.test.tsx": component("function Big() {", 300),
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

test("the command prints the faults and fails, and is quiet on a clean tree", () => {
  const faulty = tree({ "src/security/keys.cpp": '#include "storage/db.h"\n', "src/storage/db.h": "" });
  const run = spawnSync(process.execPath, [script, faulty], { encoding: "utf8" });
  assert.equal(run.status, 1);
  assert.equal(run.stdout, "src/security/keys.cpp:1: security/ includes storage/ (storage/db.h), which sits above it\n");
  assert.equal(execFileSync(process.execPath, [script, tree({ "src/common/result.h": "" })], { encoding: "utf8" }), "");
});
