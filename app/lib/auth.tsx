// The auth context: who is signed in, and the operations that sign in and out. One per document, created by
// the root layout around every page.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { toast } from "sonner";
import { apiClient } from "./api";
import { apiPaths, type ApiClient } from "./api-client";
import { getPublicKey, initializeApp } from "./bridge";
import { failureText } from "./failure-text";
import { deleteLocalDataKeepingSession, foreignDataMessage, foreignOwnerOf, localDataOwner } from "./local-data";
import { loadDocument } from "./router";

export interface User {
  email?: string;
  [member: string]: unknown;
}

export interface AuthContextValue {
  user: User | null;
  loading: boolean;
  login(email: string, password: string): Promise<void>;
  register(email: string, password: string, firstName: string, lastName: string): Promise<void>;
  logout(): Promise<void>;
  refreshUser(): Promise<User | null>;
}

export const VERIFY_TIMEOUT_MS = 5000;
export const NO_PUBLIC_KEY = "Could not get the Ed25519 public key from the desktop app";
export const OFFLINE_SIGN_OUT = "Signed out on this device. The server could not be reached to end the session.";

/** Whether this computer's data is open to the signed-in account, and what the person may do while it is not. */
export interface DataClaim {
  /** The e-mail address of the account the data belongs to, while another one is signed in. */
  owner: string | null;
  /** The host's text while the claim for the signed-in account could not be made. */
  failure: string | null;
  signOut(): Promise<void>;
  /** Removes the data; fails with the text of the step that failed. */
  remove(): Promise<void>;
  retry(): Promise<void>;
}

const AuthContext = createContext<AuthContextValue | null>(null);
const DataClaimContext = createContext<DataClaim | null>(null);

export function useAuth(): AuthContextValue {
  const value = useContext(AuthContext);
  if (!value) throw new Error("useAuth must be used within AuthProvider");
  return value;
}

export function useDataClaim(): DataClaim {
  const value = useContext(DataClaimContext);
  if (!value) throw new Error("useDataClaim must be used within AuthProvider");
  return value;
}

/** The current-user check, ended after five seconds whatever the network does. */
async function verifyUser(client: ApiClient): Promise<User | null> {
  const controller = new AbortController();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      controller.abort();
      reject(new Error("The current-user check timed out"));
    }, VERIFY_TIMEOUT_MS);
  });
  try {
    const answer = await Promise.race([client.request(apiPaths.verify, { signal: controller.signal }), timeout]);
    if (answer.status < 200 || answer.status > 299) {
      console.warn("Current-user check refused:", answer.status);
      return null;
    }
    const body = JSON.parse(await Promise.race([answer.text(), timeout])) as { user?: User | null };
    return body?.user ?? null;
  } catch (e) {
    console.warn("Current-user check failed:", failureText(e));
    return null;
  } finally {
    clearTimeout(timer);
  }
}

export function AuthProvider({ children, client = apiClient }: { children: ReactNode; client?: ApiClient }) {
  const [user, setUser] = useState<User | null>(null);
  const [loading, setLoading] = useState(true);
  // The e-mail address of the account this computer's data belongs to, while another one is signed in.
  const [dataOwner, setDataOwner] = useState<string | null>(null);
  // The host's text while the claim for the signed-in account could not be made: the data stays closed.
  const [claimFailure, setClaimFailure] = useState<string | null>(null);
  const live = useRef(true);

  // Every sign-in, whichever way it came, opens this computer's data only for the account it belongs to.
  const admit = useCallback(async (account: User | null) => {
    let owner: string | null = null;
    let failure: string | null = null;
    if (account) {
      try {
        owner = await foreignOwnerOf(account);
      } catch (e) {
        failure = failureText(e);
        console.warn("The owner of this computer's data could not be checked:", failure);
      }
    }
    if (live.current) {
      setDataOwner(owner);
      setClaimFailure(failure);
    }
  }, []);

  const refreshUser = useCallback(async () => {
    const found = await verifyUser(client);
    await admit(found);
    if (live.current) setUser(found);
    return found;
  }, [client, admit]);

  useEffect(() => {
    live.current = true;
    refreshUser()
      .catch((e) => console.error("Auth initialization error:", e))
      .finally(() => {
        if (live.current) setLoading(false);
      });
    return () => {
      live.current = false;
    };
  }, [refreshUser]);

  const login = useCallback(
    async (email: string, password: string) => {
      const signedIn = (await client.login(email, password)) as User | null;
      await admit(signedIn ?? null);
      if (live.current) setUser(signedIn ?? null);
    },
    [client, admit],
  );

  const register = useCallback(
    async (email: string, password: string, firstName: string, lastName: string) => {
      // A new account never owns data another account claimed: neither its key pair nor its profile is read.
      const owner = await localDataOwner();
      if (owner !== null) {
        if (live.current) setDataOwner(owner);
        throw new Error(foreignDataMessage(owner));
      }
      // The key pair must exist before its public half is read.
      await initializeApp();
      const publicKey = await getPublicKey();
      if (!publicKey) throw new Error(NO_PUBLIC_KEY);
      const res = await client.pageRequest("/api/v1/auth/register", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ email, password, publicKey, firstName, lastName }),
      });
      if (!res.ok) throw new Error("Registration failed");
      await client.login(email, password);
      await refreshUser();
    },
    [client, refreshUser],
  );

  // The tokens are gone whatever the backend answers; when it cannot be reached, this device is signed out
  // all the same and the user is told that the server may still hold the session.
  const logout = useCallback(async () => {
    try {
      await client.logout();
    } catch (e) {
      console.warn("Sign-out could not reach the server:", failureText(e));
      toast.error(OFFLINE_SIGN_OUT);
    }
    if (live.current) {
      setUser(null);
      setDataOwner(null);
      setClaimFailure(null);
    }
  }, [client]);

  const value = useMemo(
    () => ({ user, loading, login, register, logout, refreshUser }),
    [user, loading, login, register, logout, refreshUser],
  );
  const signOutOfForeign = useCallback(async () => {
    await logout();
    loadDocument("/");
  }, [logout]);
  // Once the data is gone the signed-in account starts afresh with data of its own; at sign-up the form stays.
  const removeForeign = useCallback(async () => {
    await deleteLocalDataKeepingSession();
    if (live.current) setDataOwner(null);
    if (user) loadDocument("/home");
  }, [user]);

  const retryClaim = useCallback(() => admit(user), [admit, user]);
  const claim = useMemo(
    () => ({ owner: dataOwner, failure: claimFailure, signOut: signOutOfForeign, remove: removeForeign, retry: retryClaim }),
    [dataOwner, claimFailure, signOutOfForeign, removeForeign, retryClaim],
  );

  return (
    <AuthContext.Provider value={value}>
      <DataClaimContext.Provider value={claim}>{children}</DataClaimContext.Provider>
    </AuthContext.Provider>
  );
}
