// In-document routing, as the pages use it: moving between routes keeps the document (and the root layout with
// its providers); `loadDocument` is for the moves that must start a new document. The view that shows the
// route's page is `RouterView` (app/router-view.tsx, with the start-up code).
import { createContext, useContext, useMemo } from "react";

export interface Location {
  pathname: string;
  search: string;
}

export interface Router {
  location: Location;
  /** Moves to `to` (path, optionally with a query) inside this document. */
  navigate: (to: string, options?: { replace?: boolean }) => void;
}

export const RouterContext = createContext<Router | null>(null);

export function useRouter(): Router {
  const r = useContext(RouterContext);
  if (!r) throw new Error("useRouter outside the router");
  return r;
}

export function useSearchParams(): URLSearchParams {
  const { location } = useRouter();
  return useMemo(() => new URLSearchParams(location.search), [location.search]);
}

/** Starts a new document for `to`: a full page load, with a new root layout and new page state. */
export function loadDocument(to: string): void {
  window.location.assign(to);
}

/**
 * Moves to `to` inside this document from outside the router's tree (the root layout's services): the router
 * follows the history entry as it follows the back button.
 */
export function navigateInDocument(to: string): void {
  window.history.pushState(null, "", to);
  window.dispatchEvent(new PopStateEvent("popstate"));
}
