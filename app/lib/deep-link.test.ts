import { beforeEach, describe, expect, it, vi } from "vitest";
import {
  normalizeDeepLink,
  OAUTH_FAILED,
  OAUTH_MISSING_TOKENS,
  processSignInLink,
  resetSeenLinks,
  type SignInLinkDeps,
} from "./deep-link";
import { consumeClientState, createClientState, OAUTH_STATE_LIFETIME_MS, OAUTH_STATES_KEY } from "./oauth-state";

describe("normalizeDeepLink", () => {
  const whole = "orvanel://auth/callback?accessToken=a%2Bb&refreshToken=r%26s";
  it.each([
    ["auth/callback?x=1", "orvanel://auth/callback?x=1"],
    ["///auth/callback?x=1", "orvanel://auth/callback?x=1"],
    [encodeURIComponent(whole), whole],
    [encodeURIComponent(whole.replace("orvanel://", "")), whole],
    ["orvanel://auth/callback#accessToken=a&refreshToken=b", "orvanel://auth/callback?accessToken=a&refreshToken=b"],
    ["orvanel://auth/callback#accessToken=a#dropped", "orvanel://auth/callback?accessToken=a"],
    // A plain query is left alone: its values are decoded once, by the URL parser.
    [whole, whole],
    ["orvanel://auth/callback?accessToken=a%2", "orvanel://auth/callback?accessToken=a%2"],
    ["orvanel://auth/callback", "orvanel://auth/callback"],
    ["other%3A%2F%2Fx", "orvanel://other%3A%2F%2Fx"],
  ])("%s → %s", (raw, expected) => {
    expect(normalizeDeepLink(raw)).toBe(expected);
  });

  it("tokens with +, % and & arrive as they were sent", () => {
    const q = new URL(normalizeDeepLink(encodeURIComponent(whole))).searchParams;
    expect([q.get("accessToken"), q.get("refreshToken")]).toEqual(["a+b", "r&s"]);
    expect(new URL(normalizeDeepLink("auth/callback?accessToken=a%2Bb")).searchParams.get("accessToken")).toBe("a+b");
    expect(new URL(normalizeDeepLink("auth/callback?accessToken=50%2525")).searchParams.get("accessToken")).toBe("50%25");
  });
});

describe("client states", () => {
  it("are URL-safe, at least 16 characters, distinct, and accepted once within ten minutes", () => {
    const now = 1_000_000;
    const a = createClientState(now);
    const b = createClientState(now);
    expect(a).toMatch(/^[A-Za-z0-9_-]{16,}$/);
    expect(a).not.toBe(b);
    expect(consumeClientState(a, now + 1)).toBe(true);
    expect(consumeClientState(a, now + 2)).toBe(false);
    expect(consumeClientState(b, now + OAUTH_STATE_LIFETIME_MS)).toBe(false);
    expect(window.localStorage.getItem(OAUTH_STATES_KEY)).toBeNull();
  });

  it.each([null, "", "unknown-state-value-1234", "[]"])("%j is refused", (value) => {
    createClientState();
    expect(consumeClientState(value)).toBe(false);
  });

  it("survive a damaged list", () => {
    window.localStorage.setItem(OAUTH_STATES_KEY, "{not json");
    const s = createClientState();
    expect(consumeClientState(s)).toBe(true);
  });
});

function fakeDeps() {
  const log: string[] = [];
  const deps: SignInLinkDeps = {
    setTokens: vi.fn(async (a: string, r: string) => void log.push(`setTokens ${a} ${r}`)),
    storeRefreshToken: vi.fn(async (r: string) => void log.push(`store ${r}`)),
    refresh: vi.fn(async () => void log.push("refresh")),
    refreshUser: vi.fn(async () => {
      log.push("refreshUser");
      throw new Error("offline");
    }),
    biometricAvailable: vi.fn(async () => false),
    offerBiometric: vi.fn((t: string) => void log.push(`offer ${t}`)),
    navigate: vi.fn((p: string) => void log.push(`navigate ${p}`)),
    toastError: vi.fn((m: string) => void log.push(`toast ${m}`)),
  };
  return { deps, log };
}

const link = (state: string | null, tokens = "accessToken=a%2Bb&refreshToken=r%25") =>
  `orvanel://auth/callback?${tokens}${state === null ? "" : `&clientState=${state}`}`;

describe("processing a sign-in link", () => {
  beforeEach(() => {
    resetSeenLinks();
    window.sessionStorage.clear();
    vi.spyOn(console, "log").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
  });

  it.each([
    ["both tokens", "accessToken=a%2Bb&refreshToken=r%25", ["setTokens a+b r%", "refreshUser", "navigate /home"]],
    ["a refresh token only", "refreshToken=r", ["store r", "refresh", "refreshUser", "navigate /home"]],
    ["an access token only", "accessToken=a&refreshToken=", ["setTokens a ", "refreshUser", "navigate /home"]],
    ["no tokens", "accessToken=", [`toast ${OAUTH_MISSING_TOKENS}`]],
  ])("%s", async (_name, tokens, expected) => {
    const { deps, log } = fakeDeps();
    await processSignInLink(link(createClientState(), tokens), deps);
    expect(log).toEqual(expected);
  });

  it("offers biometric unlock when it is available and not yet on, and not when it is on", async () => {
    const { deps, log } = fakeDeps();
    deps.biometricAvailable = async () => true;
    await processSignInLink(link(createClientState()), deps);
    expect(log.slice(-1)).toEqual(["offer r%"]);
    window.localStorage.setItem("biometric_enabled", "true");
    await processSignInLink(link(createClientState()), deps);
    expect(log.slice(-1)).toEqual(["navigate /home"]);
  });

  it.each([
    ["missing", () => null],
    ["foreign", () => "someone-elses-state-0123456789"],
    ["expired", () => {
      const s = createClientState(Date.now() - OAUTH_STATE_LIFETIME_MS - 1);
      return s;
    }],
  ])("a %s clientState is refused with the toast and no tokens are touched", async (_n, state) => {
    const { deps, log } = fakeDeps();
    await processSignInLink(link(state()), deps);
    expect(log).toEqual([`toast ${OAUTH_FAILED}`]);
  });

  it("a link is applied once however often and in whatever form it arrives, also in a later document", async () => {
    const { deps, log } = fakeDeps();
    const state = createClientState();
    const forms = [
      link(state),
      encodeURIComponent(link(state)),
      link(state).replace("?", "#"),
      link(state).replace("orvanel://", ""),
    ];
    await Promise.all(forms.map((f) => processSignInLink(f, deps)));
    expect(log).toEqual(["setTokens a+b r%", "refreshUser", "navigate /home"]);
    resetSeenLinks(); // a new document asks get_current again
    await processSignInLink(link(state), deps);
    expect(log).toHaveLength(3);
    expect(JSON.stringify(window.sessionStorage)).not.toContain(state);
  });

  it("a state already used in an earlier run is refused", async () => {
    const { deps, log } = fakeDeps();
    const state = createClientState();
    await processSignInLink(link(state), deps);
    resetSeenLinks();
    window.sessionStorage.clear(); // a new run of the program
    await processSignInLink(link(state), deps);
    expect(log.slice(-1)).toEqual([`toast ${OAUTH_FAILED}`]);
  });

  it("a link that is no URL shows the toast, and the log never shows a token", async () => {
    const { deps, log } = fakeDeps();
    await processSignInLink("orvanel://[bad?accessToken=secret-a", deps);
    expect(log).toEqual([`toast ${OAUTH_FAILED}`]);
    await processSignInLink(link(null, "accessToken=secret-a&refreshToken=secret-r"), deps);
    const logged = JSON.stringify([
      vi.mocked(console.log).mock.calls,
      vi.mocked(console.error).mock.calls,
      vi.mocked(console.warn).mock.calls,
    ]);
    expect(logged).not.toContain("secret-");
  });
});
