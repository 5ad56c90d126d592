// The account's key is the one the backend holds: sections are shared to it, so they open only on the
// computer whose key it is. After a sign-in this checks this computer's key against it: an account without one
// gets this computer's at once; a different one is said, with the offer to make this computer the one.
import { useCallback, useEffect, useState } from "react";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { ApiError, getApiErrorMessage, sectionsApi } from "@/lib/api";
import { NO_PUBLIC_KEY } from "@/lib/auth";
import { getPublicKey, initializeApp } from "@/lib/bridge";

export const OTHER_COMPUTER_TEXT = "Sections shared with you open on the computer whose key your account uses.";
export const USE_THIS_COMPUTER = "Use this computer for shared sections";
/** A change of the account's key is confirmed with its password; an account without one signs in again first. */
export const KEY_PASSWORD_LABEL = "Your account's password";

export type KeyState = "checking" | "same" | "different";

/** Compares this computer's key with the account's for `email`, publishing this one where the account has none. */
export async function checkAccountKey(email: string): Promise<KeyState> {
  // A computer whose key files are gone makes its new pair here, before its public half is read.
  await initializeApp();
  const mine = await getPublicKey();
  if (!mine) return "same";  // no key pair here yet: nothing to compare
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

export function useAccountKey(email: string | undefined) {
  const [state, setState] = useState<KeyState>("checking");
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    if (!email) return;
    let live = true;
    checkAccountKey(email).then(
      (s) => live && setState(s),
      (e) => console.warn("The account's key could not be checked:", getApiErrorMessage(e)),
    );
    return () => {
      live = false;
    };
  }, [email]);
  const useThisComputer = useCallback(async (password: string) => {
    setError(null);
    try {
      const mine = await getPublicKey();
      if (!mine) throw new Error(NO_PUBLIC_KEY);
      await sectionsApi.publishPublicKey(mine, password);
      setState("same");
    } catch (e) {
      setError(getApiErrorMessage(e));
    }
  }, []);
  return { state, error, useThisComputer };
}

/** Shown on the home screen while this computer's key is not the account's. */
export function AccountKeyNotice({ email }: { email: string | undefined }) {
  const { state, error, useThisComputer } = useAccountKey(email);
  const [working, setWorking] = useState(false);
  const [password, setPassword] = useState("");
  if (state !== "different") return null;
  return (
    <div
      role="status"
      data-testid="account-key-notice"
      className="flex flex-wrap items-center gap-3 border border-amber-300 bg-amber-50 p-3 text-sm"
    >
      <p className="flex-1">{OTHER_COMPUTER_TEXT}</p>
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
      <Button
        size="sm"
        disabled={working}
        onClick={() => {
          setWorking(true);
          void useThisComputer(password).finally(() => setWorking(false));
        }}
      >
        {USE_THIS_COMPUTER}
      </Button>
      {error && (
        <p role="alert" className="w-full text-destructive">
          {error}
        </p>
      )}
    </div>
  );
}
