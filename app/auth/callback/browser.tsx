// The callback page as the system browser gets it from the backend: the same view, without the program's
// shell, backend client or secure store.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../../globals.css";
import { CallbackView } from "./callback-view";

const go = (to: string) => window.location.assign(to);

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <CallbackView search={window.location.search} navigate={go} openLink={go} />
    </StrictMode>,
  );
}
