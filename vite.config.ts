import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";
import { routeDocuments, routeDocumentsInDevelopment } from "./app/build/documents.ts";
import { TEST_MS } from "./app/test/deadlines.ts";

// Build settings shared with the host's build (CMake passes them in the environment).
const backendBaseUrl = process.env.ORVANEL_BACKEND_BASE_URL || "http://localhost:4001";
const desktopMarker = process.env.ORVANEL_DESKTOP_MARKER || "desktop";

/** What every build of the pages shares (the program's pages and the browser's copy of the callback page). */
export const pageBuildBase = {
  root: ".",
  resolve: { alias: { "@": fileURLToPath(new URL("./app", import.meta.url)) } },
  define: {
    __ORVANEL_BACKEND_BASE_URL__: JSON.stringify(backendBaseUrl.replace(/\/+$/, "")),
    __ORVANEL_DESKTOP_MARKER__: JSON.stringify(desktopMarker),
    // The real-window tests' hooks, only in the automation build.
    __ORVANEL_E2E__: JSON.stringify(process.env.ORVANEL_E2E_HOOKS === "1"),
  },
};

export default defineConfig({
  ...pageBuildBase,
  publicDir: "app/public",
  plugins: [react(), tailwindcss(), routeDocuments(), routeDocumentsInDevelopment()],
  // The development page server of a build with -DORVANEL_DEV_PAGES=ON: that port or none.
  server: { port: 3000, strictPort: true },
  build: {
    // The build system gives each build folder its own copy; a build by hand writes out/.
    outDir: process.env.ORVANEL_PAGES_OUT_DIR || "out",
    emptyOutDir: true,
    cssCodeSplit: false,
    // The documents are written by routeDocuments(); no HTML entry, so no preload polyfill either.
    modulePreload: false,
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 2048,
  },
  test: {
    include: ["app/**/*.test.{ts,tsx}"],
    environment: "jsdom",
    setupFiles: ["app/test/setup.ts"],
    restoreMocks: true,
    // Rendering a whole form in jsdom takes seconds on a busy two-core runner; 5 s fails it for no fault.
    testTimeout: TEST_MS,
  },
});
