// The root layout's services against a fake shell: the update prompt and the sign-in link handler.
import { act, configure, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { resetSeenLinks } from "@/lib/deep-link";
import { createClientState } from "@/lib/oauth-state";
import { SHELL_GLOBAL, type ShellApi } from "@/lib/shell";
import { installFakeShell, storeEntry, type FakeShell } from "@/test/fake-shell";
import { RootLayout } from "./layout";

// Pages load lazily and the backend runs beside other work: wait as a slow machine needs.
configure({ asyncUtilTimeout: 10_000 });
vi.setConfig({ testTimeout: 30_000 });

type Listener = (e: { event: string; payload: unknown }) => void;

/** Adds the shell's event, deep-link and updater parts to the fake shell. */
function withShellParts(fake: FakeShell, opts: { current?: string[] | null; update?: unknown }) {
  const listeners: Listener[] = [];
  const api = window[SHELL_GLOBAL] as ShellApi & Record<string, unknown>;
  const listen = async (_name: string, fn: Listener) => {
    listeners.push(fn);
    return () => void listeners.splice(listeners.indexOf(fn), 1);
  };
  Object.assign(api, {
    event: { listen },
    deepLink: {
      getCurrent: async () => opts.current ?? null,
      onOpenUrl: (fn: (urls: unknown) => void) => listen("deep-link://new-url", (e) => fn(e.payload)),
      isRegistered: async () => {
        throw "Command plugin:deep-link|is_registered not allowed";
      },
    },
    updater: { check: async () => opts.update ?? null },
  });
  fake.httpFetch = async () => new Response("{}", { status: 401 });
  return { emit: (payload: unknown) => [...listeners].forEach((l) => l({ event: "deep-link://new-url", payload })) };
}

beforeEach(() => {
  resetSeenLinks();
  window.sessionStorage.clear();
  window.history.replaceState(null, "", "/");
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});

describe("UpdatePrompt", () => {
  it("offers the newer version; \"Remind me later\" hides it; a failed install enables \"Update Now\" again", async () => {
    const fake = installFakeShell({ check_biometric_availability: () => false });
    let finish: (v: unknown) => void = () => {};
    const downloadAndInstall = vi.fn(
      (onEvent: (e: unknown) => void) =>
        new Promise((_, reject) => {
          onEvent({ event: "Started", data: { contentLength: 10 } });
          finish = reject;
        }),
    );
    withShellParts(fake, { update: { version: "1.0.1", downloadAndInstall } });
    render(<RootLayout>page</RootLayout>);
    expect(await screen.findByText("Update Available!")).toBeInTheDocument();
    expect(screen.getByText("Version 1.0.1 is ready to install")).toBeInTheDocument();
    const user = userEvent.setup({ delay: null });
    await user.click(screen.getByRole("button", { name: "Update Now" }));
    expect(screen.getByRole("button", { name: "Downloading..." })).toBeDisabled();
    await act(async () => finish(new Error("signature mismatch")));
    expect(await screen.findByRole("button", { name: "Update Now" })).toBeEnabled();
    expect(console.error).toHaveBeenCalledWith("Update failed:", expect.any(Error));
    await user.click(screen.getByRole("button", { name: "Remind me later" }));
    expect(screen.queryByText("Update Available!")).toBeNull();
  });

  it("no update: no prompt", async () => {
    withShellParts(installFakeShell(), {});
    render(<RootLayout>page</RootLayout>);
    await waitFor(() => expect(console.log).toHaveBeenCalledWith("No updates available"));
    expect(screen.queryByText("Update Available!")).toBeNull();
  });
});

describe("DeepLinkHandler", () => {
  const link = (state: string | null) =>
    `orvanel://auth/callback?accessToken=acc&refreshToken=ref${state ? `&clientState=${state}` : ""}`;

  it("signs in with the start link once; repeats are dropped; a foreign or missing state gets the toast", async () => {
    const fake = installFakeShell({ check_biometric_availability: () => false });
    const state = createClientState();
    const { emit } = withShellParts(fake, { current: [link(state)] });
    render(<RootLayout>page</RootLayout>);
    await waitFor(() => expect(window.location.pathname).toBe("/home"));
    expect(fake.credentials.get(storeEntry("ov_access_token"))).toBe("acc");
    expect(fake.credentials.get(storeEntry("ov_refresh_token"))).toBe("ref");
    fake.credentials.clear(); // signed out since
    emit([link(state)]);
    emit(link(state));
    await act(async () => {});
    expect(fake.credentials.size).toBe(0);
    expect(screen.queryByText("OAuth login failed. Please try again.")).toBeNull();
    emit([link("foreign-state-0123456789abcdef")]);
    emit([link(null)]);
    expect(await screen.findAllByText("OAuth login failed. Please try again.")).toHaveLength(1);
    expect(fake.credentials.size).toBe(0);
  });

  it("a two-token link with biometric unlock available opens the offer; \"Not Now\" goes on to /home", async () => {
    const fake = installFakeShell({ check_biometric_availability: () => true });
    withShellParts(fake, { current: [link(createClientState())] });
    render(<RootLayout>page</RootLayout>);
    expect(await screen.findByText("Enable Biometric Authentication?")).toBeInTheDocument();
    expect(window.location.pathname).toBe("/");
    await userEvent.setup({ delay: null }).click(screen.getByRole("button", { name: "Not Now" }));
    await waitFor(() => expect(window.location.pathname).toBe("/home"));
  });

  it("with user verification not available the offer never appears", async () => {
    const fake = installFakeShell({ check_biometric_availability: () => false });
    withShellParts(fake, { current: [link(createClientState())] });
    render(<RootLayout>page</RootLayout>);
    await waitFor(() => expect(window.location.pathname).toBe("/home"));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
