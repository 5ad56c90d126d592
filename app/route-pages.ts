// The page of each route, loaded when the router first shows it. A table of its own, apart from the router's
// hooks, so that no page imports the module that lists it.
import type { ComponentType } from "react";
import type { RoutePath } from "./routes";

export type PageModule = { default: ComponentType };

export const ROUTE_PAGES: Record<RoutePath, () => Promise<PageModule>> = {
  "/": () => import("./page/page"),
  "/auth/register": () => import("./auth/register/page"),
  "/auth/callback": () => import("./auth/callback/page"),
  "/home": () => import("./home/page"),
  "/shared": () => import("./shared/page"),
  "/404": () => import("./not-found/page"),
};
