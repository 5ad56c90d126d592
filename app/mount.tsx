import { StrictMode, type ComponentType } from "react";
import { createRoot } from "react-dom/client";
import "./globals.css";
import { RootLayout } from "./layout/layout";
import type { RoutePath } from "./routes";
import { RouterView } from "./router-view";

declare const __ORVANEL_E2E__: boolean;

/** Renders a route document's first view at once, inside the root layout. */
export function mountDocument(path: RoutePath, page: ComponentType): void {
  const root = document.getElementById("root");
  if (!root) throw new Error("document has no #root");
  if (__ORVANEL_E2E__) void import("./lib/e2e-hooks").then((m) => m.installE2eHooks());
  createRoot(root).render(
    <StrictMode>
      <RootLayout>
        <RouterView initial={{ path, page }} />
      </RootLayout>
    </StrictMode>,
  );
}
