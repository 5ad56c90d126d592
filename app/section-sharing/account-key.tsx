// The account's key is the one the backend holds: sections are shared to it, so they open only on the
// computer whose key it is. After a sign-in this checks this computer's key against it: an account without one
// gets this computer's at once; a different one is said, with the offer to make this computer the one.
import { useCallback, useEffect, useState } from "react";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { ApiError, sectionsApi } from "@/lib/api";
import { NO_PUBLIC_KEY, type User } from "@/lib/auth";
import { failureText } from "@/lib/failure-text";
import { getPublicKey, initializeApp } from "@/lib/bridge";
import { startProviderSignIn, type Provider } from "@/lib/provider-sign-in";
import { awaitingKeySignIn, expectKeySignIn, forgetKeySignIn } from "./key-sign-in";

export const OTHER_COMPUTER_TEXT = "Sections shared with you open on the computer whose key your account uses.";
export const USE_THIS_COMPUTER = "Use this computer for shared sections";
/** A change of the account's key is confirmed with its password; an account without one signs in again first. */
export const KEY_PASSWORD_LABEL = "Your account's password";

/** The sign-in card's own labels: the same providers, for the sign-in that confirms a key change. */
const PROVIDERS: { provider: Provider; label: string }[] = [
  { provider: "apple", label: "Login with Apple" },
  { provider: "google", label: "Login with Google" },
];

export type KeyState = "checking" | "same" | "different";

/** Compares this computer's key with the account's for `email`, publishing this one where the account has none. */
export async function checkAccountKey(email: string): Promise<KeyState> {
  // A computer whose key files are gone makes its new pair here, before its public half is read.
  await initializeApp();
  // A key that cannot be read throws the host's words: an unchecked key never passes for the same one.
  const mine = await getPublicKey();
  if (!mine) throw new Error(NO_PUBLIC_KEY);
  let theirs: string | null;
  try {
    theirs = (await sectionsApi.getUserPublicKey(email)).publicKey;
  } catch (e) {
    if (!(e instanceof ApiError && e.status === 404)) throw e;
    theirs = null;
  }
  if (theirs === null) {
    await sectionsApi.publishPublicKey(mine);
    return "same";
  }
  return theirs === mine ? "same" : "different";
}

/** The backend's refusal of a key change from an account without a password whose sign-in is not recent. */
export const FRESH_SIGN_IN_REQUIRED = "fresh_sign_in_required";

export function useAccountKey(user: User | null) {
  const email = user?.email;
  const [state, setState] = useState<KeyState>("checking");
  const [error, setError] = useState<string | null>(null);
  const [working, setWorking] = useState(false);
  // Set by the backend's answer: this account changes its key only right after a provider sign-in.
  const [signInNeeded, setSignInNeeded] = useState(false);
  useEffect(() => {
    if (!email) return;
    let live = true;
    setError(null);
    checkAccountKey(email).then(
      (s) => live && setState(s),
      (e) => {
        console.warn("The account's key could not be checked:", failureText(e));
        // This computer's own key unread is said; a backend that cannot be reached is asked at the next sign-in.
        if (live && !(e instanceof ApiError)) setError(failureText(e));
      },
    );
    return () => {
      live = false;
    };
  }, [email]);
  const useThisComputer = useCallback(async (password: string) => {
    setError(null);
    setWorking(true);
    try {
      const mine = await getPublicKey();
      if (!mine) throw new Error(NO_PUBLIC_KEY);
      await sectionsApi.publishPublicKey(mine, password);
      forgetKeySignIn();
      setSignInNeeded(false);
      setState("same");
    } catch (e) {
      const again = e instanceof ApiError && e.apiError === FRESH_SIGN_IN_REQUIRED;
      if (!again) forgetKeySignIn();
      setSignInNeeded(again);
      setError(failureText(e));
    } finally {
      setWorking(false);
    }
  }, []);
  // A sign-in made for the change (this document's or, after the link opened a new one, an earlier one's)
  // carries it out: each new sign-in gives a new user object.
  useEffect(() => {
    if (state === "different" && email && awaitingKeySignIn(email)) void useThisComputer("");
  }, [state, user, email, useThisComputer]);
  const signInAgain = useCallback(
    (provider: Provider) => {
      if (!email) return;
      expectKeySignIn(email);
      void startProviderSignIn(provider);
    },
    [email],
  );
  return { state, error, working, signInNeeded, useThisComputer, signInAgain };
}

/** Shown on the home screen while this computer's key is not the account's. */
export function AccountKeyNotice({ user }: { user: User | null }) {
  const { state, error, working, signInNeeded, useThisComputer, signInAgain } = useAccountKey(user);
  const [password, setPassword] = useState("");
  if (state !== "different") {
    return error ? (
      <p role="alert" data-testid="account-key-notice" className="border border-amber-300 bg-amber-50 p-3 text-sm text-destructive">
        {error}
      </p>
    ) : null;
  }
  return (
    <div
      role="status"
      data-testid="account-key-notice"
      className="flex flex-wrap items-center gap-3 border border-amber-300 bg-amber-50 p-3 text-sm"
    >
      <p className="flex-1">{OTHER_COMPUTER_TEXT}</p>
      {signInNeeded ? (
        PROVIDERS.map(({ provider, label }) => (
          <Button key={provider} size="sm" variant="outline" disabled={working} onClick={() => signInAgain(provider)}>
            {label}
          </Button>
        ))
      ) : (
        <>
          <Input
            type="password"
            aria-label={KEY_PASSWORD_LABEL}
            placeholder={KEY_PASSWORD_LABEL}
            autoComplete="current-password"
            className="h-8 w-56 bg-background"
            value={password}
            disabled={working}
            onChange={(e) => setPassword(e.target.value)}
          />
          <Button size="sm" disabled={working} onClick={() => void useThisComputer(password)}>
            {USE_THIS_COMPUTER}
          </Button>
        </>
      )}
      {error && (
        <p role="alert" className="w-full text-destructive">
          {error}
        </p>
      )}
    </div>
  );
}
