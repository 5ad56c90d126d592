// An account without a password changes its key only right after a provider sign-in. The notice that asked
// for that sign-in marks it here before the browser opens, so that the sign-in, which comes back as a link
// and may reach a later document, carries the change out. Only for the same account, and only while the
// sign-in's own state lives.
import { OAUTH_STATE_LIFETIME_MS } from "@/lib/oauth-state";

const KEY_SIGN_IN_KEY = "ov_key_change_sign_in";

const addressKey = (email: string) => email.trim().toLowerCase();

export function expectKeySignIn(email: string, now = Date.now()): void {
  try {
    window.localStorage.setItem(
      KEY_SIGN_IN_KEY,
      JSON.stringify({ email: addressKey(email), until: now + OAUTH_STATE_LIFETIME_MS }),
    );
  } catch (e) {
    console.warn("Could not keep the key change for after the sign-in", e);
  }
}

/** True while a sign-in for `email`'s key change is expected. */
export function awaitingKeySignIn(email: string, now = Date.now()): boolean {
  try {
    const mark: unknown = JSON.parse(window.localStorage.getItem(KEY_SIGN_IN_KEY) ?? "null");
    if (!mark || typeof mark !== "object") return false;
    const { email: marked, until } = mark as { email?: unknown; until?: unknown };
    return marked === addressKey(email) && typeof until === "number" && until > now;
  } catch {
    return false;
  }
}

export function forgetKeySignIn(): void {
  try {
    window.localStorage.removeItem(KEY_SIGN_IN_KEY);
  } catch {
    // nothing kept
  }
}
