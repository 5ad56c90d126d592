import { act, configure, fireEvent, render, screen } from "@testing-library/react";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { useTestBackend } from "@/test/account";
import { browserCallbackDir, haveBackend } from "@/test/backend";
import { BrowserCallbackPage, RETURN_TEXT } from "./browser-page";
import {
  ACCOUNT_EXISTS,
  APP_DID_NOT_OPEN,
  CallbackView,
  MISSING_TOKENS,
  NOT_VERIFIED,
  SOMETHING_WRONG,
} from "./callback-view";

// Pages load lazily and the backend runs beside other work: wait as a slow machine needs.
configure({ asyncUtilTimeout: 10_000 });
vi.setConfig({ testTimeout: 30_000 });

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

function show(search: string, complete?: (a: string, r: string) => Promise<boolean>) {
  window.history.replaceState(null, "", `/auth/callback${search}`);
  const navigate = vi.fn();
  const openLink = vi.fn();
  render(<CallbackView search={search} complete={complete} navigate={navigate} openLink={openLink} />);
  return { navigate, openLink };
}

describe("the callback page", () => {
  it("with the desktop marker: the query leaves the address, then the program's link opens with every value encoded", async () => {
    vi.useFakeTimers();
    try {
      const { openLink } = show("?accessToken=a%2Bb%26c&refreshToken=r%25&source=desktop&clientState=S-1_x");
      await act(() => vi.advanceTimersByTimeAsync(0));
      expect(openLink).toHaveBeenCalledWith(
        "orvanel://auth/callback?accessToken=a%2Bb%26c&refreshToken=r%25&clientState=S-1_x",
      );
      expect(window.location.search).toBe("");
      expect(screen.getByText("Signing you in...")).toBeInTheDocument();
      await act(() => vi.advanceTimersByTimeAsync(2000));
      expect(screen.getByText(APP_DID_NOT_OPEN)).toBeInTheDocument();
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ["only an access token", "?accessToken=a&source=desktop", MISSING_TOKENS],
    ["a provider e-mail of a password account", "?error=account_exists", ACCOUNT_EXISTS],
    ["another refusal", "?error=sign_in_failed", MISSING_TOKENS],
    ["no query", "", MISSING_TOKENS],
    ["the browser copy without the marker", "?accessToken=a&refreshToken=r&source=web", SOMETHING_WRONG],
    ["the browser copy without a source", "?accessToken=a&refreshToken=r", SOMETHING_WRONG],
  ])("%s: %s", async (_n, search, message) => {
    expect(screen.queryByText("Authentication Failed")).toBeNull();
    const { openLink } = show(search);
    expect(await screen.findByText(message)).toBeInTheDocument();
    expect(screen.getByText("Authentication Failed")).toBeInTheDocument();
    expect(openLink).not.toHaveBeenCalled();
  });

  it("in the program: tokens the backend accepts lead to /home after 500 ms; refused ones show the error", async () => {
    vi.useFakeTimers();
    try {
      const complete = vi.fn(async () => true);
      const { navigate } = show("?accessToken=a&refreshToken=r", complete);
      await act(() => vi.advanceTimersByTimeAsync(400));
      expect(complete).toHaveBeenCalledWith("a", "r");
      expect(navigate).not.toHaveBeenCalled();
      await act(() => vi.advanceTimersByTimeAsync(100));
      expect(navigate).toHaveBeenCalledWith("/home");
    } finally {
      vi.useRealTimers();
    }
    show("?accessToken=a&refreshToken=r", async () => false);
    expect(await screen.findByText(NOT_VERIFIED)).toBeInTheDocument();
  });
  it("the browser copy's Return to Login stays on the page and says that the login is in the program", async () => {
    window.history.replaceState(null, "", "/auth/callback?accessToken=a&refreshToken=r&source=web");
    render(<BrowserCallbackPage search={window.location.search} />);
    fireEvent.click(await screen.findByRole("button", { name: "Return to Login" }));
    expect(await screen.findByText(RETURN_TEXT)).toBeInTheDocument();
    expect(window.location.pathname).toBe("/auth/callback");
  });
});

const built = existsSync(join(browserCallbackDir, "index.html"));

describe.skipIf(!haveBackend || !built)("the browser copy served by the backend", () => {
  const backend = useTestBackend(["--callback-dir", browserCallbackDir]);

  it("is served at /auth/callback with its script, which holds none of the program's shell code", async () => {
    const page = await fetch(`${backend.baseUrl}/auth/callback?accessToken=a&refreshToken=r&source=desktop`);
    expect(page.status).toBe(200);
    const html = await page.text();
    const script = /<script type="module" src="([^"]+)"/.exec(html)?.[1];
    expect(script).toMatch(/^\/auth\/callback\//);
    const js = await fetch(backend.baseUrl + script!);
    expect(js.status).toBe(200);
    const code = await js.text();
    expect(code).toContain("orvanel://auth/callback?accessToken=");
    for (const shellOnly of ["get_credential", "plugin:http", "__ORVANEL__"]) expect(code).not.toContain(shellOnly);
  });
});
