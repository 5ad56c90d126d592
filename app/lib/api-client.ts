// The client of the backend service. Authenticated calls go through the shell's HTTP bridge; login, refresh
// and logout use the web view's own fetch (cookies included where the backend keeps a session cookie).
// Tokens are never held anywhere but the secure store and the one access token in memory, and never logged.
import { backendBaseUrl, DESKTOP_MARKER } from "./config";
import { getApiErrorMessage } from "./failure-text";
import { secureStore } from "./secure-store";
import { requireShell, type HttpAnswer, type ShellHttpInit } from "./shell";

export interface SecretStore {
  get(key: string): Promise<string | null>;
  set(key: string, value: string): Promise<void>;
  remove(key: string): Promise<void>;
}

export interface RequestOptions {
  method?: string;
  headers?: Record<string, string>;
  body?: string;
  signal?: AbortSignal;
}

export interface ApiClientDeps {
  baseUrl?: string;
  store?: SecretStore;
  /** The shell's HTTP bridge. */
  bridgeFetch?: (url: string, init: ShellHttpInit) => Promise<HttpAnswer>;
  /** The web view's own fetch. */
  pageFetch?: typeof fetch;
}

export class ApiError extends Error {
  readonly status: number;
  readonly apiError: string;
  readonly details?: unknown;

  constructor(status: number, apiError: string, message: string, details?: unknown) {
    super(message);
    this.name = "ApiError";
    this.status = status;
    this.apiError = apiError;
    this.details = details;
  }
}

/** What a call says when no answer came: the backend is down, or this computer is offline. */
export const SERVER_UNREACHABLE = "The server could not be reached. Check your connection and try again.";

/** The failure of a request that got no answer at all (not one the server refused). */
export const isServerUnreachable = (e: unknown) => e instanceof ApiError && e.apiError === "server_unreachable";

/** A request that got no answer fails as SERVER_UNREACHABLE (status 0); one the caller aborted as it was. */
function noAnswer(e: unknown, method: string, path: string, signal: AbortSignal | null | undefined): never {
  if (signal?.aborted) throw e;
  console.warn(`[API] ${method} ${path.split("?")[0]} got no answer:`, getApiErrorMessage(e));
  throw new ApiError(0, "server_unreachable", SERVER_UNREACHABLE);
}

const isSuccess = (status: number) => status >= 200 && status <= 299;

/** The parsed JSON body of a success; an ApiError built from the backend's error body otherwise. */
export async function handleApiResponse<T = unknown>(answer: HttpAnswer): Promise<T> {
  const text = await answer.text();
  if (isSuccess(answer.status)) return (text === "" ? null : JSON.parse(text)) as T;
  let error: unknown;
  let message: unknown;
  let details: unknown;
  try {
    const body = JSON.parse(text);
    if (body && typeof body === "object") ({ error, message, details } = body as Record<string, unknown>);
  } catch {
    error = "Request failed";
    message = answer.statusText;
  }
  const apiError = typeof error === "string" && error !== "" ? error : "Unknown error";
  const text_ = typeof message === "string" && message !== "" ? message : apiError;
  throw new ApiError(answer.status, apiError, text_, details);
}

/**
 * Paths of the endpoints the pages call with `request`. Everything put into a path is encoded: e-mail addresses,
 * search texts, and the backend's own ids too, which are outside input and must not change which path is called.
 */
export const apiPaths = {
  verify: "/api/v1/auth/verify",
  usersAutocomplete: (q: string) => `/api/v1/users/autocomplete?q=${encodeURIComponent(q)}`,
  userPublicKey: (email: string) => `/api/v1/users/public-key/${encodeURIComponent(email)}`,
  publishPublicKey: "/api/v1/users/public-key",
  account: "/api/v1/users/account",
  activity: "/api/v1/activity",
  mySections: "/api/v1/sections/mine",
  section: (id: string) => `/api/v1/sections/${encodeURIComponent(id)}`,
  uploadSection: "/api/v1/sections/upload",
  share: "/api/v1/sections/share",
  sharedWithMe: "/api/v1/sections/shared",
  outgoingShares: "/api/v1/sections/shares/outgoing",
  revokeShare: (shareId: string) => `/api/v1/sections/shares/${encodeURIComponent(shareId)}/revoke`,
  sectionChanges: (id: string) => `/api/v1/sections/${encodeURIComponent(id)}/changes`,
  revertEditor: (id: string, editorId: string) =>
    `/api/v1/sections/${encodeURIComponent(id)}/revert/${encodeURIComponent(editorId)}`,
  updateSection: (id: string) => `/api/v1/sections/${encodeURIComponent(id)}/update`,
  suggestSection: (id: string) => `/api/v1/sections/${encodeURIComponent(id)}/suggest`,
  sectionSuggestions: (id: string) => `/api/v1/sections/${encodeURIComponent(id)}/suggestions`,
  acceptSuggestion: (id: string) => `/api/v1/suggestions/${encodeURIComponent(id)}/accept`,
  dismissSuggestion: (id: string) => `/api/v1/suggestions/${encodeURIComponent(id)}/dismiss`,
};

export interface TokenAnswer {
  accessToken: string;
  refreshToken?: string;
}

export class ApiClient {
  accessToken: string | null = null;
  readonly accessKey = "ov_access_token";
  readonly refreshKey = "ov_refresh_token";
  tokenLoadPromise: Promise<void> | null;

  private readonly baseUrl: string;
  private readonly store: SecretStore;
  private readonly bridgeFetch: (url: string, init: ShellHttpInit) => Promise<HttpAnswer>;
  private readonly pageFetch: typeof fetch;
  /** Advances whenever the tokens are set, so that a slow first load cannot overwrite newer tokens. */
  private tokenGeneration = 0;
  private refreshing: Promise<void> | null = null;

  constructor(deps: ApiClientDeps = {}) {
    this.baseUrl = (deps.baseUrl ?? backendBaseUrl).replace(/\/+$/, "");
    this.store = deps.store ?? secureStore;
    this.bridgeFetch =
      deps.bridgeFetch ??
      ((url, init) => {
        const http = requireShell().http;
        if (!http) throw new Error("The shell has no HTTP bridge");
        return http.fetch(url, init);
      });
    this.pageFetch = deps.pageFetch ?? ((input, init) => window.fetch(input, init));
    this.tokenLoadPromise = this.loadAccessToken();
  }

  async loadAccessToken(): Promise<void> {
    const generation = this.tokenGeneration;
    const token = await this.store.get(this.accessKey);
    if (generation !== this.tokenGeneration) return;
    this.accessToken = token;
    console.log(token ? "[API] Access token found in secure storage" : "[API] No access token in secure storage");
  }

  async ensureTokenLoaded(): Promise<void> {
    const pending = this.tokenLoadPromise;
    if (!pending) return;
    await pending;
    this.tokenLoadPromise = null;
  }

  authHeaders(): Record<string, string> {
    return this.accessToken ? { Authorization: `Bearer ${this.accessToken}` } : {};
  }

  url(path: string): string {
    return this.baseUrl + path;
  }

  /** A request through the web view's own HTTP stack (the backend's cross-origin rules apply). */
  pageRequest(path: string, init: RequestInit): Promise<Response> {
    return this.pageFetch(this.url(path), init).catch((e: unknown) => noAnswer(e, init.method ?? "GET", path, init.signal));
  }

  /** The address that starts a provider sign-in in the system browser. */
  providerSignInUrl(provider: "apple" | "google"): string {
    return `${this.url(`/api/v1/auth/${provider}`)}?source=${encodeURIComponent(DESKTOP_MARKER)}`;
  }

  private async storeTokens(accessToken: string, refreshToken: string | undefined): Promise<void> {
    this.tokenGeneration++;
    this.accessToken = accessToken;
    await this.store.set(this.accessKey, accessToken);
    if (refreshToken) await this.store.set(this.refreshKey, refreshToken);
  }

  async login(email: string, password: string, deviceFingerprint?: string): Promise<unknown> {
    const body: Record<string, string> = { email, password };
    if (deviceFingerprint !== undefined) body.deviceFingerprint = deviceFingerprint;
    const res = await this.pageRequest("/api/v1/auth/login", {
      method: "POST",
      headers: { "Content-Type": "application/json", "x-native-client": "true" },
      body: JSON.stringify(body),
    });
    if (!res.ok) throw new Error("Login failed");
    const data = (await res.json()) as TokenAnswer & { user?: unknown };
    if (typeof data?.accessToken !== "string" || data.accessToken === "") throw new Error("Login failed");
    await this.storeTokens(data.accessToken, data.refreshToken);
    return data.user;
  }

  async setTokens(accessToken: string, refreshToken: string): Promise<void> {
    this.tokenGeneration++;
    this.accessToken = accessToken;
    await this.store.set(this.accessKey, accessToken);
    await this.store.set(this.refreshKey, refreshToken);
  }

  /**
   * Trades the stored refresh token for a new access token, always with a request of its own: the caller may
   * just have stored a new refresh token, which a renewal already under way would not use. Renewals of an
   * expired token started afterwards join this one.
   */
  refresh(): Promise<void> {
    const started = this.refreshOnce().finally(() => {
      if (this.refreshing === started) this.refreshing = null;
    });
    this.refreshing = started;
    return started;
  }

  /** Renews an expired access token; renewals that overlap share one request. */
  private renew(): Promise<void> {
    return this.refreshing ?? this.refresh();
  }

  private async refreshOnce(): Promise<void> {
    const refreshToken = await this.store.get(this.refreshKey);
    if (!refreshToken) throw new Error("No refresh token");
    const res = await this.pageRequest("/api/v1/auth/refresh", {
      method: "POST",
      headers: { "x-native-client": "true", "x-refresh-token": refreshToken },
      credentials: "include",
    });
    if (!res.ok) throw new Error("Refresh failed");
    const data = (await res.json()) as TokenAnswer;
    if (typeof data?.accessToken !== "string" || data.accessToken === "") throw new Error("Refresh failed");
    await this.storeTokens(data.accessToken, data.refreshToken);
  }

  async logout(): Promise<void> {
    await this.ensureTokenLoaded();
    let failure: { error: unknown } | null = null;
    try {
      await this.pageRequest("/api/v1/auth/logout", {
        method: "POST",
        headers: this.authHeaders(),
        credentials: "include",
      });
    } catch (error) {
      failure = { error };
    }
    this.tokenGeneration++;
    this.accessToken = null;
    await this.store.remove(this.accessKey);
    await this.store.remove(this.refreshKey);
    if (failure) throw failure.error;
  }

  private send(path: string, options: RequestOptions): { token: string | null; answer: Promise<HttpAnswer> } {
    const token = this.accessToken || null;
    const method = options.method ?? "GET";
    console.log(`[API] ${method} ${path.split("?")[0]} (token attached: ${token ? "yes" : "no"})`);
    const init: ShellHttpInit = { method, headers: { ...options.headers, ...this.authHeaders() } };
    if (options.body !== undefined) init.body = options.body;
    if (options.signal) init.signal = options.signal;
    const answer = Promise.resolve()
      .then(() => this.bridgeFetch(this.url(path), init))
      .catch((e: unknown) => noAnswer(e, method, path, options.signal));
    return { token, answer };
  }

  /**
   * An authenticated request. An expired access token is renewed once and the call repeated once with the
   * same method, headers, body and signal; otherwise the answer reaches the caller whatever its status.
   */
  async request(path: string, options: RequestOptions = {}): Promise<HttpAnswer> {
    await this.ensureTokenLoaded();
    if (!this.accessToken) {
      try {
        await this.renew();
      } catch (e) {
        console.warn("[API] No session could be restored before the request:", getApiErrorMessage(e));
      }
    }
    const first = this.send(path, options);
    const answer = await first.answer;
    if (answer.status !== 401 || !first.token || options.signal?.aborted) return answer;
    // Another call may have renewed the token meanwhile; otherwise renew it (shared with concurrent calls).
    if (this.accessToken === first.token) {
      try {
        await this.renew();
      } catch (e) {
        console.warn("[API] Renewing the expired access token failed:", getApiErrorMessage(e));
        return answer;
      }
    }
    if (!this.accessToken || this.accessToken === first.token || options.signal?.aborted) return answer;
    return this.send(path, options).answer;
  }
}
