// Users on the real backend for page tests: registered with a public key, signed in, and the page's one
// backend client pointed at the test backend through the fake shell's HTTP bridge.
import { apiClient } from "@/lib/api";
import { backendBaseUrl } from "@/lib/config";
import type { RunningBackend } from "./backend";
import type { FakeShell } from "./fake-shell";

export interface TestUser {
  email: string;
  publicKey: string;
  accessToken: string;
  refreshToken: string;
}

let n = 0;
const nodeFetch = globalThis.fetch.bind(globalThis);

export async function registerUser(backend: RunningBackend, publicKey: string, name = "user"): Promise<TestUser> {
  const email = `${name}${++n}.${Date.now()}@example.test`;
  const password = "correct horse battery";
  const post = (path: string, body: unknown) =>
    nodeFetch(backend.baseUrl + path, {
      method: "POST",
      headers: { "Content-Type": "application/json", "x-native-client": "true" },
      body: JSON.stringify(body),
    });
  const reg = await post("/api/v1/auth/register", { email, password, publicKey, firstName: name, lastName: "Test" });
  if (!reg.ok) throw new Error(`register failed: ${await reg.text()}`);
  const login = await post("/api/v1/auth/login", { email, password });
  if (!login.ok) throw new Error(`login failed: ${await login.text()}`);
  const { accessToken, refreshToken } = (await login.json()) as { accessToken: string; refreshToken: string };
  return { email, publicKey, accessToken, refreshToken };
}

/** Sends the page's backend requests (bridge and page fetch alike) to the test backend. */
export function routeToBackend(shell: FakeShell, backend: RunningBackend): void {
  const rewrite = (url: string) => url.replace(backendBaseUrl, backend.baseUrl);
  shell.httpFetch = (url, init) => nodeFetch(rewrite(url), init);
  window.fetch = ((input: RequestInfo | URL, init?: RequestInit) =>
    nodeFetch(rewrite(String(input)), init)) as typeof fetch;
}

/** Makes the page's client act as this user. */
export async function actAs(user: TestUser): Promise<void> {
  await apiClient.ensureTokenLoaded();
  await apiClient.setTokens(user.accessToken, user.refreshToken);
}
