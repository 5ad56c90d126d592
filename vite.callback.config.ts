// The callback page for the system browser, where a provider sign-in ends: built from the program's own page
// source into a folder the backend serves at /auth/callback (its --callback-dir). It has no shell and hands the
// tokens to the program as an orvanel:// link.
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { defineConfig, type Plugin } from "vite";
import { documentHtml } from "./app/build/documents.ts";
import { ROUTES } from "./app/routes.ts";
import { pageBuildBase } from "./vite.config.ts";

const BASE = "/auth/callback/";

function callbackDocument(): Plugin {
  return {
    name: "orvanel-browser-callback-document",
    apply: "build",
    writeBundle(options, bundle) {
      const files = Object.values(bundle);
      const sheet = files.find((f) => f.type === "asset" && f.fileName.endsWith(".css"));
      const entry = files.find((f) => f.type === "chunk" && f.isEntry);
      if (!sheet || !entry || entry.type !== "chunk") throw new Error("the callback build made no script or stylesheet");
      const route = ROUTES.find((r) => r.path === "/auth/callback")!;
      const at = (f: string) => BASE.slice(1) + f;
      const html = documentHtml(route, at(sheet.fileName), at(entry.fileName), entry.imports.map(at));
      mkdirSync(options.dir!, { recursive: true });
      writeFileSync(join(options.dir!, "index.html"), html);
    },
  };
}

export default defineConfig({
  ...pageBuildBase,
  base: BASE,
  publicDir: false,
  plugins: [react(), tailwindcss(), callbackDocument()],
  build: {
    outDir: process.env.ORVANEL_CALLBACK_OUT_DIR || "build/auth-callback",
    emptyOutDir: true,
    cssCodeSplit: false,
    modulePreload: false,
    assetsInlineLimit: 0,
    rollupOptions: { input: { callback: "app/auth/callback/browser.tsx" } },
  },
});
