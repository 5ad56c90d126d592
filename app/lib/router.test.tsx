import { act, render, screen, waitFor } from "@testing-library/react";
import { useEffect, type ComponentType } from "react";
import { describe, expect, it, vi } from "vitest";
import CallbackPage from "../auth/callback/page";
import HomePage from "../home/page";
import RegisterPage from "../auth/register/page";
import NotFoundPage from "../not-found/page";
import LoginPage from "../page/page";
import type { RoutePath } from "../routes";
import SharedPage from "../shared/page";
import type { ApiClient } from "./api-client";
import { AuthProvider } from "./auth";
import { useRouter } from "./router";
import { RouterView } from "../router-view";

function open(url: string, path: RoutePath, page: ComponentType, layout?: ComponentType<{ children: React.ReactNode }>) {
  window.history.replaceState(null, "", url);
  const Layout = layout ?? (({ children }: { children: React.ReactNode }) => <AuthProvider>{children}</AuthProvider>);
  return render(
    <Layout>
      <RouterView initial={{ path, page }} />
    </Layout>,
  );
}

describe("route documents", () => {
  it.each<[string, RoutePath, ComponentType, string[], string]>([
    ["/", "/", LoginPage, ["Loading..."], "Orvanel"],
    ["/auth/register", "/auth/register", RegisterPage, ["Create your account", "Sign up with Google"], "Orvanel"],
    ["/auth/callback", "/auth/callback", CallbackPage, ["Loading..."], "Orvanel"],
    ["/home", "/home", HomePage, ["Guest"], "Orvanel"],
    ["/shared", "/shared", SharedPage, ["Shared With Me"], "Orvanel"],
    ["/404", "/404", NotFoundPage, ["404", "This page could not be found."], "404: This page could not be found."],
  ])("%s renders its first view at once", (url, path, page, texts, title) => {
    open(url, path, page);
    for (const t of texts) expect(screen.getByText(t)).toBeInTheDocument();
    expect(document.title).toBe(title);
  });

  it("a path with no page shows the not-found view in whatever document served it", async () => {
    open("/settings/profile", "/", LoginPage);
    expect(await screen.findByText("This page could not be found.")).toBeInTheDocument();
    expect(document.title).toBe("404: This page could not be found.");
  });
});

describe("moving inside a document", () => {
  it("keeps the layout and its state, follows the history and restores the title", async () => {
    const mounted = vi.fn();
    let go: (to: string) => void = () => {};
    // The home screen needs the auth context; a current-user check that never ends keeps its route guard
    // out of this test.
    const pending = { request: () => new Promise(() => {}) } as unknown as ApiClient;
    function Layout({ children }: { children: React.ReactNode }) {
      useEffect(() => mounted(), []);
      return <AuthProvider client={pending}>{children}</AuthProvider>;
    }
    function Grab() {
      go = useRouter().navigate;
      return null;
    }
    function Login() {
      return (
        <>
          <Grab />
          <p>login view</p>
        </>
      );
    }
    open("/", "/", Login, Layout);
    act(() => go("/home?tab=checklist"));
    expect(await screen.findByText("Guest")).toBeInTheDocument();
    expect([window.location.pathname, window.location.search]).toEqual(["/home", "?tab=checklist"]);
    act(() => go("/nowhere"));
    await waitFor(() => expect(document.title).toBe("404: This page could not be found."));
    act(() => {
      window.history.go(-2);
    });
    await waitFor(() => expect(screen.getByText("login view")).toBeInTheDocument());
    expect(document.title).toBe("Orvanel");
    expect(mounted).toHaveBeenCalledTimes(1);
  });
});
