// In-document routing: moving between routes keeps the document (and the root layout with its providers);
// `loadDocument` is for the moves that must start a new document.
import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ComponentType } from "react";
import { NOT_FOUND_TITLE, PRODUCT_TITLE, routeForPath, type RoutePath } from "../routes";

type PageModule = { default: ComponentType };

const loaders: Record<RoutePath, () => Promise<PageModule>> = {
  "/": () => import("../page/page"),
  "/auth/register": () => import("../auth/register/page"),
  "/auth/callback": () => import("../auth/callback/page"),
  "/home": () => import("../home/page"),
  "/shared": () => import("../shared/page"),
  "/404": () => import("../not-found/page"),
};

export interface Location {
  pathname: string;
  search: string;
}

export interface Router {
  location: Location;
  /** Moves to `to` (path, optionally with a query) inside this document. */
  navigate: (to: string, options?: { replace?: boolean }) => void;
}

const RouterContext = createContext<Router | null>(null);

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

const currentLocation = (): Location => ({ pathname: window.location.pathname, search: window.location.search });

function resolvedPath(pathname: string): RoutePath {
  return routeForPath(pathname)?.path ?? "/404";
}

export function RouterView({ initial }: { initial: { path: RoutePath; page: ComponentType } }) {
  const [location, setLocation] = useState<Location>(currentLocation);
  const [pages, setPages] = useState<Partial<Record<RoutePath, ComponentType>>>({ [initial.path]: initial.page });
  const path = resolvedPath(location.pathname);
  const Page = pages[path];

  useEffect(() => {
    if (Page) return;
    let live = true;
    loaders[path]().then(
      (m) => live && setPages((p) => ({ ...p, [path]: m.default })),
      (e) => console.error("Failed to load page", path, e),
    );
    return () => {
      live = false;
    };
  }, [Page, path]);

  useEffect(() => {
    document.title = path === "/404" ? NOT_FOUND_TITLE : PRODUCT_TITLE;
  }, [path]);

  useEffect(() => {
    const onPop = () => setLocation(currentLocation());
    window.addEventListener("popstate", onPop);
    return () => window.removeEventListener("popstate", onPop);
  }, []);

  const navigate = useCallback((to: string, options?: { replace?: boolean }) => {
    const url = new URL(to, window.location.href);
    if (url.origin !== window.location.origin) {
      loadDocument(url.href);
      return;
    }
    const target = url.pathname + url.search + url.hash;
    if (options?.replace) window.history.replaceState(null, "", target);
    else window.history.pushState(null, "", target);
    setLocation({ pathname: url.pathname, search: url.search });
  }, []);

  const router = useMemo(() => ({ location, navigate }), [location, navigate]);
  return <RouterContext.Provider value={router}>{Page ? <Page /> : null}</RouterContext.Provider>;
}
