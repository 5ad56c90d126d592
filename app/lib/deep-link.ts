// Sign-in links of the orvanel scheme: their normal form, and the once-per-run processing that turns one into
// a session. The links carry tokens: they are never logged with their query and never kept.
import { failureText } from "./failure-text";
import { consumeClientState } from "./oauth-state";

export const OAUTH_FAILED = "OAuth login failed. Please try again.";
export const OAUTH_MISSING_TOKENS = "OAuth login failed: Missing tokens. Please try again.";

const SCHEME = "orvanel://";

const withScheme = (text: string) => (text.includes("://") ? text : SCHEME + text.replace(/^\/+/, ""));

/**
 * The link in the form its query can be read from: completed with the scheme, decoded when it arrived
 * encoded as a whole, and with parameters after a "#" moved into the query. A link with a plain query is not
 * decoded here, so each of its values is decoded exactly once, by the URL parser.
 */
export function normalizeDeepLink(raw: string): string {
  let text = withScheme(raw);
  if (!raw.includes("?") && !raw.includes("#")) {
    try {
      const decoded = withScheme(decodeURIComponent(raw));
      if (decoded.startsWith(SCHEME)) text = decoded;
    } catch {
      // not percent-encoded text: keep it as it is
    }
  }
  if (!text.includes("?") && text.includes("#")) {
    const parts = text.split("#");
    text = `${parts[0]}?${parts[1]}`;
  }
  return text;
}

/** What a link's text may be shown as in the console: no query, no fragment. */
export const linkForLog = (text: string) => text.split(/[?#]/)[0];

const PROCESSED_KEY = "ov_oauth_processed";
const MAX_PROCESSED = 20;

async function stateDigest(state: string): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(state));
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("");
}

function processedDigests(): string[] {
  try {
    const list = JSON.parse(window.sessionStorage.getItem(PROCESSED_KEY) ?? "[]");
    return Array.isArray(list) ? list.filter((d): d is string => typeof d === "string") : [];
  } catch {
    return [];
  }
}

function rememberDigest(digest: string): void {
  try {
    window.sessionStorage.setItem(PROCESSED_KEY, JSON.stringify([...processedDigests(), digest].slice(-MAX_PROCESSED)));
  } catch (e) {
    console.warn("Could not remember the processed sign-in link", e);
  }
}

// States seen by this document, checked before the first await so that copies arriving together drop too.
const seenInDocument = new Set<string>();

/** Forgets what this document has seen, as a new document does (for tests). */
export function resetSeenLinks(): void {
  seenInDocument.clear();
}

/**
 * True the first time a link with this state reaches this program run. The session storage outlives the
 * document, so a later document does not apply the start link (from get_current) again; only a hash is
 * kept, never the link.
 */
export async function firstSightOf(state: string): Promise<boolean> {
  if (seenInDocument.has(state)) return false;
  seenInDocument.add(state);
  const digest = await stateDigest(state);
  if (processedDigests().includes(digest)) return false;
  rememberDigest(digest);
  return true;
}

export interface SignInLinkDeps {
  setTokens(accessToken: string, refreshToken: string): Promise<void>;
  storeRefreshToken(refreshToken: string): Promise<void>;
  refresh(): Promise<void>;
  refreshUser(): Promise<unknown>;
  biometricAvailable(): Promise<boolean>;
  /** Opens the offer to switch on biometric unlock; the offer navigates on. */
  offerBiometric(refreshToken: string): void;
  navigate(path: string): void;
  toastError(message: string): void;
}

const ignoreFailure = async (step: () => Promise<unknown>) => {
  try {
    await step();
  } catch {
    // the signed-in shell shows the outcome
  }
};

/** Turns one sign-in link into a session, once per link and only for a sign-in this program started. */
export async function processSignInLink(raw: string, deps: SignInLinkDeps): Promise<void> {
  let params: URLSearchParams;
  let shown = "";
  try {
    const text = normalizeDeepLink(raw);
    shown = linkForLog(text);
    params = new URL(text).searchParams;
  } catch (e) {
    console.error("Failed to process OAuth callback:", e instanceof Error ? e.name : "invalid link");
    deps.toastError(OAUTH_FAILED);
    return;
  }
  const state = params.get("clientState");
  if (state && !(await firstSightOf(state))) return;
  if (!consumeClientState(state)) {
    console.error("Failed to process OAuth callback: the link belongs to no sign-in of this program", shown);
    deps.toastError(OAUTH_FAILED);
    return;
  }
  console.log("Processing OAuth callback", shown);
  const accessToken = params.get("accessToken") || "";
  const refreshToken = params.get("refreshToken") || "";
  try {
    if (accessToken && refreshToken) {
      await deps.setTokens(accessToken, refreshToken);
      await ignoreFailure(deps.refreshUser);
      try {
        if (window.localStorage.getItem("biometric_enabled") !== "true" && (await deps.biometricAvailable())) {
          deps.offerBiometric(refreshToken);
          return;
        }
      } catch (e) {
        console.warn("Biometric setup skipped:", e);
      }
      deps.navigate("/home");
    } else if (refreshToken) {
      await deps.storeRefreshToken(refreshToken);
      await ignoreFailure(deps.refresh);
      await ignoreFailure(deps.refreshUser);
      deps.navigate("/home");
    } else if (accessToken) {
      await deps.setTokens(accessToken, "");
      await ignoreFailure(deps.refreshUser);
      deps.navigate("/home");
    } else {
      deps.toastError(OAUTH_MISSING_TOKENS);
    }
  } catch (e) {
    console.error("Failed to process OAuth callback:", failureText(e));
    deps.toastError(OAUTH_FAILED);
  }
}
