// The router's view: shows the page of the current route, loading it from the route-page table when first
// shown, and follows the history entries.
import { useCallback, useEffect, useMemo, useState, type ComponentType } from "react";
import { ROUTE_PAGES } from "./route-pages";
import { NOT_FOUND_TITLE, PRODUCT_TITLE, routeForPath, type RoutePath } from "./routes";
import { loadDocument, RouterContext, type Location } from "./lib/router";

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
    ROUTE_PAGES[path]().then(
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
