// The routes of the program and the documents the build writes for them. Shared by the build (which writes
// one HTML document per entry) and by the in-document router.

export const PRODUCT_TITLE = "Orvanel";
export const NOT_FOUND_TITLE = "404: This page could not be found.";
export const DESCRIPTION = "Secure digital legacy management";

export type RoutePath = "/" | "/auth/register" | "/auth/callback" | "/home" | "/shared" | "/404";

export interface RouteDocument {
  path: RoutePath;
  /** Folder under app/ holding the route's page.tsx and main.tsx. */
  dir: string;
  /** Files under out/ that carry the route's first view (several when the page server knows two names). */
  documents: string[];
  title: string;
}

export const ROUTES: RouteDocument[] = [
  { path: "/", dir: "page", documents: ["index.html"], title: PRODUCT_TITLE },
  { path: "/auth/register", dir: "auth/register", documents: ["auth/register/index.html"], title: PRODUCT_TITLE },
  { path: "/auth/callback", dir: "auth/callback", documents: ["auth/callback/index.html"], title: PRODUCT_TITLE },
  { path: "/home", dir: "home", documents: ["home/index.html"], title: PRODUCT_TITLE },
  { path: "/shared", dir: "shared", documents: ["shared/index.html"], title: PRODUCT_TITLE },
  { path: "/404", dir: "not-found", documents: ["404.html", "404/index.html"], title: NOT_FOUND_TITLE },
];

/**
 * The route a URL path names, with the page server's spellings folded together ("/home/", "/home/index.html",
 * "/home.html"); null for a path that names no route.
 */
export function routeForPath(pathname: string): RouteDocument | null {
  let p = pathname;
  try {
    p = decodeURIComponent(p);
  } catch {
    // keep the raw text; it will not match a route
  }
  p = p.replace(/\/index\.html$/, "/").replace(/\.html$/, "");
  if (p.length > 1) p = p.replace(/\/+$/, "");
  if (p === "") p = "/";
  return ROUTES.find((r) => r.path === p) ?? null;
}
