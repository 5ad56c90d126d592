import { describe, expect, it } from "vitest";
import { routeForPath } from "./routes";

describe("routeForPath", () => {
  it.each([
    ["/", "/"],
    ["", "/"],
    ["/index.html", "/"],
    ["/home", "/home"],
    ["/home/", "/home"],
    ["/home/index.html", "/home"],
    ["/auth/%72egister", "/auth/register"],
    ["/auth/callback/", "/auth/callback"],
    ["/404", "/404"],
    ["/404.html", "/404"],
    ["/shared", "/shared"],
  ])("%s is the route %s", (path, route) => {
    expect(routeForPath(path)?.path).toBe(route);
  });

  it.each(["/settings/profile", "/home/x", "/%E0%A4%A", "/Home"])("%s names no route", (path) => {
    expect(routeForPath(path)).toBeNull();
  });
});
