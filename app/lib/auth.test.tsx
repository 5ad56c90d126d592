// The auth context and the sign-in pages against a fake shell and the real backend on loopback.
import { act, configure, fireEvent, render, renderHook, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ComponentType } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { Toaster } from "@/components/ui/sonner";
import { useTestBackend } from "@/test/account";
import { haveBackend } from "@/test/backend";
import { installFakeShell, storeEntry, type FakeShell } from "@/test/fake-shell";
import RegisterPage from "../auth/register/page";
import LoginPage from "../page/page";
import type { RoutePath } from "../routes";
import { ApiClient, SERVER_UNREACHABLE } from "./api-client";
import { AuthProvider, NO_PUBLIC_KEY, OFFLINE_SIGN_OUT, useAuth } from "./auth";
import { RouterView } from "../router-view";

// Pages load lazily and the backend runs beside other work: wait as a slow machine needs.
configure({ asyncUtilTimeout: 20_000 });
vi.setConfig({ testTimeout: 60_000 });

const nodeFetch = globalThis.fetch.bind(globalThis);
const PUBLIC_KEY = Buffer.alloc(32, 9).toString("base64");
let n = 0;
const freshEmail = () => `signin${++n}.${Date.now()}@example.test`;

function quiet() {
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
}

function openPage(path: RoutePath, page: ComponentType, client: ApiClient) {
  window.history.replaceState(null, "", path);
  return render(
    <AuthProvider client={client}>
      <RouterView initial={{ path, page }} />
      <Toaster />
    </AuthProvider>,
  );
}

it("useAuth outside AuthProvider fails", () => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  expect(() => renderHook(() => useAuth())).toThrow("useAuth must be used within AuthProvider");
});

describe("with an unreachable backend", () => {
  it("the login page shows Loading..., the note after 3 s and the login card after 5 s", async () => {
    vi.useFakeTimers();
    try {
      quiet();
      const shell = installFakeShell({ check_biometric_availability: () => false });
      shell.httpFetch = () => new Promise(() => {}); // never answers
      const pageFetch = (() => new Promise(() => {})) as unknown as typeof fetch;
      shell.credentials.set(storeEntry("ov_access_token"), "some-token");
      openPage("/", LoginPage, new ApiClient({ baseUrl: "http://127.0.0.1:9", pageFetch }));
      expect(screen.getByText("Loading...")).toBeInTheDocument();
      await act(() => vi.advanceTimersByTimeAsync(2900));
      expect(screen.queryByText(/taking longer than expected/)).toBeNull();
      await act(() => vi.advanceTimersByTimeAsync(200));
      expect(screen.getByText(/This is taking longer than expected\. If this continues/)).toBeInTheDocument();
      await act(() => vi.advanceTimersByTimeAsync(2000));
      expect(screen.getByText("Welcome back")).toBeInTheDocument();
    } finally {
      vi.useRealTimers();
    }
  });

  it("sign-in says the server could not be reached, not that the login failed", async () => {
    quiet();
    const shell = installFakeShell({ check_biometric_availability: () => false });
    shell.httpFetch = async () => {
      throw "error sending request for url (http://127.0.0.1:9/api/v1/auth/me)";
    };
    const pageFetch = (async () => {
      throw new TypeError("Load failed");
    }) as unknown as typeof fetch;
    openPage("/", LoginPage, new ApiClient({ baseUrl: "http://127.0.0.1:9", pageFetch }));
    const user = userEvent.setup({ delay: null });
    await user.click(await screen.findByRole("button", { name: "Login with Email" }));
    fireEvent.change(screen.getByLabelText("Email"), { target: { value: "ann@example.test" } });
    fireEvent.change(screen.getByLabelText("Password"), { target: { value: "a password" } });
    await user.click(screen.getByRole("button", { name: "Login" }));
    expect(await screen.findByText(SERVER_UNREACHABLE)).toBeInTheDocument();
    expect(screen.queryByText("Login failed")).toBeNull();
  });

  it("sign-out still ends the session on this device and says so", async () => {
    quiet();
    const shell = installFakeShell();
    shell.credentials.set(storeEntry("ov_access_token"), "a");
    shell.credentials.set(storeEntry("ov_refresh_token"), "r");
    shell.httpFetch = async () => new Response(JSON.stringify({ user: { id: "x-1", email: "x@example.test" } }), { status: 200 });
    const pageFetch = (async () => {
      throw new TypeError("Load failed");
    }) as unknown as typeof fetch;
    const client = new ApiClient({ baseUrl: "http://127.0.0.1:9", pageFetch });
    const { result } = renderHook(() => useAuth(), {
      wrapper: ({ children }) => (
        <AuthProvider client={client}>
          {children}
          <Toaster />
        </AuthProvider>
      ),
    });
    await waitFor(() => expect(result.current.user?.email).toBe("x@example.test"));
    await act(() => result.current.logout());
    expect(result.current.user).toBeNull();
    expect(shell.credentials.size).toBe(0);
    expect(await screen.findByText(OFFLINE_SIGN_OUT)).toBeInTheDocument();
  });
});

describe.skipIf(!haveBackend)("against the real backend", () => {
  const backend = useTestBackend();
  let shell: FakeShell;
  let client: ApiClient;
  let sent: string[];

  beforeEach(() => {
    quiet();
    shell = installFakeShell({
      initialize_app: () => ({ data_dir: "/tmp/x", public_key_b64: PUBLIC_KEY }),
      get_public_key: () => PUBLIC_KEY,
      check_biometric_availability: () => false,
    });
    sent = [];
    shell.httpFetch = (url, init) => nodeFetch(url, init);
    const pageFetch = ((url: string, init: RequestInit) => {
      sent.push(new URL(url).pathname);
      return nodeFetch(url, init);
    }) as typeof fetch;
    client = new ApiClient({ baseUrl: backend.baseUrl, pageFetch });
  });

  async function registerDirect(email: string, password: string) {
    const res = await new ApiClient({ baseUrl: backend.baseUrl, pageFetch: nodeFetch }).pageRequest(
      "/api/v1/auth/register",
      {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ email, password, publicKey: PUBLIC_KEY, firstName: "A", lastName: "B" }),
      },
    );
    expect(res.ok).toBe(true);
  }

  async function fillRegistration(email: string, password: string, confirm = password) {
    const user = userEvent.setup({ delay: null });
    await user.click(await screen.findByRole("button", { name: "Sign up with Email" }));
    fireEvent.change(screen.getByLabelText("First Name"), { target: { value: "Ada" } });
    fireEvent.change(screen.getByLabelText("Last Name"), { target: { value: "Lovelace" } });
    fireEvent.change(screen.getByLabelText("Email"), { target: { value: email } });
    fireEvent.change(screen.getByLabelText("Password"), { target: { value: password } });
    fireEvent.change(screen.getByLabelText("Confirm Password"), { target: { value: confirm } });
    await user.click(screen.getByRole("button", { name: "Create account" }));
  }

  it("registration sends the host's public key, signs in, keeps the tokens in the credential store only", async () => {
    const email = freshEmail();
    openPage("/auth/register", RegisterPage, client);
    await fillRegistration(email, "password-1");
    expect(await screen.findByText(email)).toBeInTheDocument();
    expect(window.location.pathname).toBe("/home");
    expect(shell.commands().indexOf("initialize_app")).toBeLessThan(shell.commands().indexOf("get_public_key"));
    const key = await (await nodeFetch(`${backend.baseUrl}/api/v1/users/public-key/${encodeURIComponent(email)}`)).json();
    expect(key.publicKey).toBe(PUBLIC_KEY);
    expect(PUBLIC_KEY).toHaveLength(44);
    expect(shell.credentials.get(storeEntry("ov_access_token"))).toBeTruthy();
    expect(shell.credentials.get(storeEntry("ov_refresh_token"))).toBeTruthy();
    expect(Object.keys(window.localStorage)).toEqual([]);
  });

  it("differing passwords send nothing", async () => {
    openPage("/auth/register", RegisterPage, client);
    // The registration page is the card alone, without the product mark above it.
    expect(screen.queryByText("Orvanel")).toBeNull();
    await fillRegistration(freshEmail(), "password-1", "password-2");
    expect(await screen.findByText("Passwords do not match")).toBeInTheDocument();
    expect(sent).toEqual([]);
    expect(shell.commands()).not.toContain("initialize_app");
  });

  it("a password of fewer than 8 characters is refused on the page and nothing is sent", async () => {
    openPage("/auth/register", RegisterPage, client);
    // Seven characters, fourteen bytes: the rule counts characters, as the backend's does.
    await fillRegistration(freshEmail(), "\u00e4".repeat(7));
    expect(await screen.findByText("Password must be at least 8 characters")).toBeInTheDocument();
    expect(sent).toEqual([]);
    expect(shell.commands()).not.toContain("initialize_app");
  });

  it("a refused registration says \"Registration failed\" and leaves the user signed out", async () => {
    const email = freshEmail();
    openPage("/auth/register", RegisterPage, client);
    await fillRegistration(email, "password-1");
    await screen.findByText(email);
    shell.credentials.clear();
    openPage("/auth/register", RegisterPage, client);
    await fillRegistration(email, "password-1");
    expect(await screen.findByText("Registration failed")).toBeInTheDocument();
    expect(shell.credentials.size).toBe(0);
  });

  it.each([
    ["a refusal, in the host's words", () => {
      throw "Failed to read public key: no such file";
    }, "Failed to read public key: no such file"],
    ["an empty key", () => "", NO_PUBLIC_KEY],
  ])("without a public key from the host nothing is registered: %s", async (_case, answer, shown) => {
    shell.handlers.get_public_key = answer;
    openPage("/auth/register", RegisterPage, client);
    await fillRegistration(freshEmail(), "password-1");
    expect(await screen.findByText(shown)).toBeInTheDocument();
    expect(sent).toEqual([]);
  });

  it("login: a wrong password shows \"Login failed\", the right one moves to /home; no biometric button", async () => {
    const email = freshEmail();
    await registerDirect(email, "right password");
    window.localStorage.setItem("biometric_enabled", "true"); // switched on once, but not available here
    openPage("/", LoginPage, client);
    const user = userEvent.setup({ delay: null });
    await user.click(await screen.findByRole("button", { name: "Login with Email" }));
    expect(screen.queryByText("Login with Touch ID / Windows Hello")).toBeNull();
    fireEvent.change(screen.getByLabelText("Email"), { target: { value: email } });
    fireEvent.change(screen.getByLabelText("Password"), { target: { value: "wrong" } });
    await user.click(screen.getByRole("button", { name: "Login" }));
    expect(await screen.findByText("Login failed")).toBeInTheDocument();
    fireEvent.change(screen.getByLabelText("Password"), { target: { value: "right password" } });
    await user.click(screen.getByRole("button", { name: "Login" }));
    expect(await screen.findByText(email)).toBeInTheDocument();
  });

  it("with a valid stored access token, / goes straight to /home", async () => {
    const email = freshEmail();
    await registerDirect(email, "password-1");
    await new ApiClient({ baseUrl: backend.baseUrl, pageFetch: nodeFetch }).login(email, "password-1");
    openPage("/", LoginPage, new ApiClient({ baseUrl: backend.baseUrl, pageFetch: nodeFetch }));
    expect(await screen.findByText(email)).toBeInTheDocument();
    expect(screen.queryByText("Welcome back")).toBeNull();
  });
});
