// The callback page as the system browser gets it from the backend: the same view, without the program's
// shell, backend client or secure store.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../../globals.css";
import { BrowserCallbackPage } from "./browser-page";

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <BrowserCallbackPage search={window.location.search} />
    </StrictMode>,
  );
}
