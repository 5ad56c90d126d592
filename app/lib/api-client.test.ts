import { beforeEach, describe, expect, it, vi } from "vitest";
import type { HttpAnswer, ShellHttpInit } from "./shell";
import { ApiClient, ApiError, apiPaths, handleApiResponse, SERVER_UNREACHABLE, type SecretStore } from "./api-client";
import { getApiErrorMessage } from "./failure-text";
import { createSectionsClient } from "./sections";

// A scripted backend: each test sets `route` to answer requests; every request is recorded with its road.
interface Sent {
  road: "bridge" | "page";
  method: string;
  url: string;
  headers: Record<string, string>;
  body?: string;
  credentials?: string;
  signal?: AbortSignal;
}
type Route = (req: Sent) => { status: number; body?: unknown; statusText?: string } | Promise<never>;

let sent: Sent[];
let route: Route;
let store: Map<string, string>;

const memoryStore = (): SecretStore => ({
  get: async (k) => store.get(k) ?? null,
  set: async (k, v) => void store.set(k, v),
  remove: async (k) => void store.delete(k),
});

function answer(req: Sent): Promise<{ status: number; statusText: string; text: string }> {
  sent.push(req);
  return Promise.resolve(route(req)).then((r) => ({
    status: r.status,
    statusText: r.statusText ?? (r.status < 300 ? "OK" : "Error"),
    text: r.body === undefined ? "" : typeof r.body === "string" ? r.body : JSON.stringify(r.body),
  }));
}

const bridgeFetch = async (url: string, init: ShellHttpInit): Promise<HttpAnswer> => {
  const r = await answer({ road: "bridge", method: init.method ?? "GET", url, headers: init.headers ?? {}, body: init.body, signal: init.signal });
  return { status: r.status, statusText: r.statusText, headers: new Headers(), text: async () => r.text };
};

const pageFetch = (async (url: string, init: RequestInit = {}) => {
  const r = await answer({
    road: "page",
    method: init.method ?? "GET",
    url,
    headers: (init.headers ?? {}) as Record<string, string>,
    body: init.body as string | undefined,
    credentials: init.credentials,
  });
  return new Response(r.text === "" ? null : r.text, { status: r.status, statusText: r.statusText });
}) as typeof fetch;

const BASE = "https://api.example.test";
const client = () => new ApiClient({ baseUrl: BASE, store: memoryStore(), bridgeFetch, pageFetch });

// The backend's token rules: "at-<n>" tokens, the live one is accepted.
let live: string;
let refreshes: number;
function backend(req: Sent) {
  const path = req.url.slice(BASE.length);
  if (path === "/api/v1/auth/refresh") {
    if (req.headers["x-refresh-token"] !== "rt-good") return { status: 401, body: { error: "invalid_token", message: "Invalid refresh token" } };
    refreshes++;
    live = `at-${refreshes + 1}`;
    return { status: 200, body: { accessToken: live } };
  }
  if (req.headers.Authorization !== `Bearer ${live}`) return { status: 401, body: { error: "unauthorized", message: "Invalid or expired token" } };
  return { status: 200, body: { ok: true, token: live } };
}

beforeEach(() => {
  sent = [];
  store = new Map();
  live = "at-1";
  refreshes = 0;
  route = backend;
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});

describe("login, refresh, logout and the token rules", () => {
  it("login posts to the page road, stores both tokens and gives the user", async () => {
    route = () => ({ status: 200, body: { accessToken: "at-1", refreshToken: "rt-1", user: { email: "a@b.c" } } });
    const c = client();
    await expect(c.login("a@b.c", "pw")).resolves.toEqual({ email: "a@b.c" });
    expect(sent[0]).toMatchObject({
      road: "page",
      method: "POST",
      url: `${BASE}/api/v1/auth/login`,
      headers: { "Content-Type": "application/json", "x-native-client": "true" },
      body: '{"email":"a@b.c","password":"pw"}',
    });
    expect([c.accessToken, store.get("ov_access_token"), store.get("ov_refresh_token")]).toEqual(["at-1", "at-1", "rt-1"]);
  });

  it("a login answer without refreshToken keeps the stored one", async () => {
    store.set("ov_refresh_token", "rt-old");
    route = () => ({ status: 200, body: { accessToken: "at-9", user: {} } });
    await client().login("a@b.c", "pw", "fp");
    expect(JSON.parse(sent[0].body!)).toEqual({ email: "a@b.c", password: "pw", deviceFingerprint: "fp" });
    expect(store.get("ov_refresh_token")).toBe("rt-old");
  });

  it("a refused login fails with \"Login failed\", whatever the backend says", async () => {
    route = () => ({ status: 401, body: { error: "invalid_credentials", message: "Invalid email or password" } });
    await expect(client().login("a@b.c", "wrong")).rejects.toThrow(/^Login failed$/);
  });

  it.each([
    ["no stored refresh token", undefined, "No refresh token"],
    ["an empty stored refresh token", "", "No refresh token"],
    ["a refresh token the backend refuses", "rt-bad", "Refresh failed"],
  ])("refresh with %s fails with %s and keeps the tokens", async (_n, rt, message) => {
    if (rt !== undefined) store.set("ov_refresh_token", rt);
    store.set("ov_access_token", "at-old");
    await expect(client().refresh()).rejects.toThrow(message);
    expect(store.get("ov_access_token")).toBe("at-old");
    expect(sent.length).toBe(rt ? 1 : 0);
  });

  it("refresh sends the stored refresh token with cookies and stores the new access token", async () => {
    store.set("ov_refresh_token", "rt-good");
    const c = client();
    await c.refresh();
    expect(sent[0]).toMatchObject({
      road: "page",
      method: "POST",
      headers: { "x-native-client": "true", "x-refresh-token": "rt-good" },
      credentials: "include",
      body: undefined,
    });
    expect([c.accessToken, store.get("ov_access_token"), store.get("ov_refresh_token")]).toEqual(["at-2", "at-2", "rt-good"]);
  });

  it("setTokens stores both texts, also when empty", async () => {
    store.set("ov_refresh_token", "rt-old");
    const c = client();
    await c.setTokens("at-5", "");
    expect([c.accessToken, store.get("ov_access_token"), store.get("ov_refresh_token")]).toEqual(["at-5", "at-5", ""]);
  });

  it("a slow first token load does not overwrite tokens set meanwhile", async () => {
    store.set("ov_access_token", "at-stale");
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const slow: SecretStore = { ...memoryStore(), get: async (k) => (await gate, store.get(k) ?? null) };
    const c = new ApiClient({ baseUrl: BASE, store: slow, bridgeFetch, pageFetch });
    await c.setTokens("at-new", "rt-new");
    release();
    await c.ensureTokenLoaded();
    expect(c.accessToken).toBe("at-new");
  });

  it("logout posts with the token, then removes both tokens whatever the answer", async () => {
    store.set("ov_access_token", "at-1");
    store.set("ov_refresh_token", "rt-1");
    route = () => ({ status: 500 });
    const c = client();
    await c.logout();
    expect(sent[0]).toMatchObject({ road: "page", headers: { Authorization: "Bearer at-1" }, credentials: "include" });
    expect([c.accessToken, store.size]).toEqual([null, 0]);
  });

  it("logout without a connection still removes both tokens, then reports the failure", async () => {
    store.set("ov_access_token", "at-1");
    store.set("ov_refresh_token", "rt-1");
    route = () => Promise.reject(new TypeError("Load failed"));
    const c = client();
    await expect(c.logout()).rejects.toThrow(SERVER_UNREACHABLE);
    expect([c.accessToken, store.size]).toEqual([null, 0]);
  });
});

describe("request", () => {
  it("sends through the bridge with the stored token over the caller's headers", async () => {
    store.set("ov_access_token", "at-1");
    const res = await client().request("/api/v1/sections/mine", { headers: { Authorization: "x", "X-A": "1" } });
    expect(res.status).toBe(200);
    expect(sent).toMatchObject([{ road: "bridge", method: "GET", url: `${BASE}/api/v1/sections/mine`, headers: { Authorization: "Bearer at-1", "X-A": "1" } }]);
  });

  it("without an access token but with a refresh token, refreshes first and sends the new token", async () => {
    store.set("ov_refresh_token", "rt-good");
    const c = client();
    await c.setTokens("", "rt-good");
    const res = await c.request("/x");
    expect(res.status).toBe(200);
    expect(sent.map((s) => [s.road, s.url.slice(BASE.length), s.headers.Authorization])).toEqual([
      ["page", "/api/v1/auth/refresh", undefined],
      ["bridge", "/x", "Bearer at-2"],
    ]);
  });

  it("with neither token sends the request without Authorization and gives the 401 to the caller", async () => {
    const res = await client().request("/x");
    expect(res.status).toBe(401);
    expect(sent.map((s) => s.road)).toEqual(["bridge"]);
    expect(sent[0].headers).not.toHaveProperty("Authorization");
  });

  it("an expired access token is renewed once and the call repeated as it was; the new token is stored", async () => {
    store.set("ov_access_token", "at-expired");
    store.set("ov_refresh_token", "rt-good");
    const signal = new AbortController().signal;
    const c = client();
    const res = await c.request("/api/v1/sections/upload", { method: "POST", headers: { "Content-Type": "application/json" }, body: '{"a":1}', signal });
    expect(res.status).toBe(200);
    expect(JSON.parse(await res.text()).token).toBe("at-2");
    const [first, renew, again] = sent;
    expect(renew.url).toBe(`${BASE}/api/v1/auth/refresh`);
    expect(again).toEqual({ ...first, headers: { ...first.headers, Authorization: "Bearer at-2" } });
    expect(again.signal).toBe(signal);
    expect(store.get("ov_access_token")).toBe("at-2");
  });

  it("concurrent 401s share one refresh", async () => {
    store.set("ov_access_token", "at-expired");
    store.set("ov_refresh_token", "rt-good");
    const c = client();
    const answers = await Promise.all([c.request("/a"), c.request("/b"), c.request("/c")]);
    expect(answers.map((a) => a.status)).toEqual([200, 200, 200]);
    expect(refreshes).toBe(1);
  });

  it("an explicit refresh after a new refresh token was stored does not join a renewal still under way", async () => {
    store.set("ov_access_token", "at-expired");
    store.set("ov_refresh_token", "rt-bad");
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    route = (async (req: Sent) => {
      if (req.headers["x-refresh-token"] === "rt-bad") await gate;
      return backend(req);
    }) as unknown as Route;
    const c = client();
    const stale = c.request("/a");
    await vi.waitFor(() => expect(sent.map((s) => s.headers["x-refresh-token"])).toContain("rt-bad"));
    store.set("ov_refresh_token", "rt-good");
    const fresh = c.refresh();
    release();
    await expect(fresh).resolves.toBeUndefined();
    expect(c.accessToken).toBe("at-2");
    await stale;
    // A renewal that starts now joins none of the finished ones.
    live = "at-9";
    expect((await c.request("/b")).status).toBe(200);
    expect(refreshes).toBe(2);
  });

  it("when the renewal fails, the original 401 reaches the caller", async () => {
    store.set("ov_access_token", "at-expired");
    store.set("ov_refresh_token", "rt-bad");
    const res = await client().request("/x");
    expect(res.status).toBe(401);
    await expect(handleApiResponse(res)).rejects.toMatchObject({ message: "Invalid or expired token" });
    expect(sent.length).toBe(2);
  });

  it("an aborted call and a lost connection are not repeated", async () => {
    store.set("ov_access_token", "at-expired");
    store.set("ov_refresh_token", "rt-good");
    const ac = new AbortController();
    route = (req) => {
      ac.abort();
      return backend(req);
    };
    const res = await client().request("/x", { signal: ac.signal });
    expect([res.status, sent.length]).toEqual([401, 1]);

    sent = [];
    // The bridge's own text says nothing a person can act on.
    for (const failure of [new TypeError("Load failed"), "error sending request for url (http://x/)"]) {
      sent = [];
      route = () => Promise.reject(failure);
      await expect(client().request("/x")).rejects.toMatchObject({ status: 0, message: SERVER_UNREACHABLE });
      expect(sent.length).toBe(1);
    }
  });

  it("never writes a token to the console", async () => {
    store.set("ov_access_token", "at-expired");
    store.set("ov_refresh_token", "rt-good");
    await client().request("/api/v1/users/autocomplete?q=ada");
    const logged = JSON.stringify([console.log, console.warn, console.error].flatMap((f) => vi.mocked(f).mock.calls));
    expect(logged).toContain("/api/v1/users/autocomplete");
    for (const secret of ["at-expired", "rt-good", "at-2", "ada"]) expect(logged).not.toContain(secret);
  });
});

describe("ApiError and error messages", () => {
  const errorOf = async (status: number, body: string, statusText = "Forbidden") => {
    try {
      await handleApiResponse({ status, statusText, headers: new Headers(), text: async () => body });
    } catch (e) {
      return e as ApiError;
    }
    throw new Error("no error");
  };

  it.each([
    ["error and message", '{"error":"forbidden","message":"Not yours","details":{"a":1}}', "forbidden", "Not yours", { a: 1 }],
    ["error alone", '{"error":"forbidden"}', "forbidden", "forbidden", undefined],
    ["neither", "{}", "Unknown error", "Unknown error", undefined],
    ["a body that is not JSON", "<html>", "Request failed", "Forbidden", undefined],
  ])("a 403 with %s", async (_n, body, apiError, message, details) => {
    const e = await errorOf(403, body);
    expect(e).toBeInstanceOf(ApiError);
    expect({ name: e.name, status: e.status, apiError: e.apiError, message: e.message, details: e.details }).toEqual({
      name: "ApiError",
      status: 403,
      apiError,
      message,
      details,
    });
  });

  it("a success gives the parsed body", async () => {
    await expect(handleApiResponse({ status: 201, statusText: "Created", headers: new Headers(), text: async () => '{"sectionId":"s1"}' })).resolves.toEqual({ sectionId: "s1" });
  });

  it.each([
    [new ApiError(404, "not_found", "Section not found"), "Section not found"],
    [new Error("boom"), "boom"],
    [{ message: "plain" }, "plain"],
    ["text", "An unexpected error occurred"],
    [null, "An unexpected error occurred"],
  ])("getApiErrorMessage(%o) is %s", (e, text) => {
    expect(getApiErrorMessage(e)).toBe(text);
  });
});

describe("sections client and paths", () => {
  it("sends each call to its endpoint with its body; revoke without a reason sends {}", async () => {
    store.set("ov_access_token", "at-1");
    const sections = createSectionsClient(client());
    await sections.getMySections();
    await sections.getSection("s/1");
    await sections.uploadSection("personal", "Y3Q=", "bm9uY2U=");
    await sections.shareSections({ recipientEmail: "b@c.d", sectionIds: ["s1"], role: "viewer", encryptedDeksForRecipient: [] });
    await sections.getSharedWithMe();
    await sections.getOutgoingShares();
    await sections.revokeShare("sh1");
    expect(sent.map((s) => [s.method, s.url.slice(BASE.length), s.body])).toEqual([
      ["GET", "/api/v1/sections/mine", undefined],
      ["GET", "/api/v1/sections/s%2F1", undefined],
      ["POST", "/api/v1/sections/upload", '{"sectionName":"personal","encryptedData":"Y3Q=","nonce":"bm9uY2U="}'],
      ["POST", "/api/v1/sections/share", '{"recipientEmail":"b@c.d","sectionIds":["s1"],"role":"viewer","encryptedDeksForRecipient":[]}'],
      ["GET", "/api/v1/sections/shared", undefined],
      ["GET", "/api/v1/sections/shares/outgoing", undefined],
      ["POST", "/api/v1/sections/shares/sh1/revoke", "{}"],
    ]);
    expect(sent[2].headers["Content-Type"]).toBe("application/json");
  });

  it("an error answer becomes an ApiError with the backend's status and message", async () => {
    store.set("ov_access_token", "at-1");
    route = () => ({ status: 404, body: { error: "not_found", message: "Section not found" } });
    await expect(createSectionsClient(client()).getSection("nope")).rejects.toMatchObject({ status: 404, message: "Section not found" });
  });

  it("percent-encodes e-mail addresses, search texts and the backend's ids, which cannot change the path", () => {
    expect(apiPaths.userPublicKey("a+b@c.d")).toBe("/api/v1/users/public-key/a%2Bb%40c.d");
    expect(apiPaths.usersAutocomplete("Ada L&x=1")).toBe("/api/v1/users/autocomplete?q=Ada%20L%26x%3D1");
    expect(apiPaths.revertEditor("s1", "e-2")).toBe("/api/v1/sections/s1/revert/e-2");
    expect([
      apiPaths.section("../shares/x?y"),
      apiPaths.revokeShare("sh/1"),
      apiPaths.sectionChanges("s#1"),
      apiPaths.revertEditor("s 1", "../../auth/logout"),
      apiPaths.updateSection("s?1"),
      apiPaths.suggestSection("%2e%2e"),
    ]).toEqual([
      "/api/v1/sections/..%2Fshares%2Fx%3Fy",
      "/api/v1/sections/shares/sh%2F1/revoke",
      "/api/v1/sections/s%231/changes",
      "/api/v1/sections/s%201/revert/..%2F..%2Fauth%2Flogout",
      "/api/v1/sections/s%3F1/update",
      "/api/v1/sections/%252e%252e/suggest",
    ]);
  });

  it("the provider sign-in starts with the desktop marker", () => {
    expect(client().providerSignInUrl("google")).toBe(`${BASE}/api/v1/auth/google?source=desktop`);
  });
});
