// The auth context: who is signed in, and the operations that sign in and out. One per document, created by
// the root layout around every page.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { toast } from "@/components/ui/sonner";
import { apiClient } from "./api";
import { apiPaths, type ApiClient } from "./api-client";
import { getPublicKey, initializeApp } from "./bridge";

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

const AuthContext = createContext<AuthContextValue | null>(null);

export function useAuth(): AuthContextValue {
  const value = useContext(AuthContext);
  if (!value) throw new Error("useAuth must be used within AuthProvider");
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
    console.warn("Current-user check failed:", e instanceof Error ? e.message : String(e));
    return null;
  } finally {
    clearTimeout(timer);
  }
}

export function AuthProvider({ children, client = apiClient }: { children: ReactNode; client?: ApiClient }) {
  const [user, setUser] = useState<User | null>(null);
  const [loading, setLoading] = useState(true);
  const live = useRef(true);

  const refreshUser = useCallback(async () => {
    const found = await verifyUser(client);
    if (live.current) setUser(found);
    return found;
  }, [client]);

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
      if (live.current) setUser(signedIn ?? null);
    },
    [client],
  );

  const register = useCallback(
    async (email: string, password: string, firstName: string, lastName: string) => {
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
      console.warn("Sign-out could not reach the server:", e instanceof Error ? e.message : String(e));
      toast.error(OFFLINE_SIGN_OUT);
    }
    if (live.current) setUser(null);
  }, [client]);

  const value = useMemo(
    () => ({ user, loading, login, register, logout, refreshUser }),
    [user, loading, login, register, logout, refreshUser],
  );
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}
