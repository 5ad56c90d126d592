import { StrictMode, type ComponentType } from "react";
import { createRoot } from "react-dom/client";
import "../globals.css";
import { RootLayout } from "../layout/layout";
import type { RoutePath } from "../routes";
import { RouterView } from "./router";

/** Renders a route document's first view at once, inside the root layout. */
export function mountDocument(path: RoutePath, page: ComponentType): void {
  const root = document.getElementById("root");
  if (!root) throw new Error("document has no #root");
  createRoot(root).render(
    <StrictMode>
      <RootLayout>
        <RouterView initial={{ path, page }} />
      </RootLayout>
    </StrictMode>,
  );
}
