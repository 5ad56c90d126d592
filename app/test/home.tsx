// The home screen in a test: the real shell around stand-in tab pages, signed in as the test says.
import { render } from "@testing-library/react";
import { Toaster } from "@/components/ui/sonner";
import type { ApiClient } from "@/lib/api-client";
import { AuthProvider } from "@/lib/auth";
import { RouterView } from "@/router-view";
import HomeRoute from "../home/page";

export interface StubBackend {
  user: { email?: string } | null;
  verifyCalls: number;
  logout: () => Promise<void>;
}

/** A backend client that answers the current-user check with `user` and counts the checks. */
function stubClient(b: StubBackend): ApiClient {
  return {
    request: async () => {
      b.verifyCalls++;
      // Every account the backend answers has an id, which the claim of this computer's data needs.
      const user = b.user && { id: "u-1", ...b.user };
      return { status: b.user ? 200 : 401, text: async () => JSON.stringify({ user }) };
    },
    logout: () => b.logout(),
  } as unknown as ApiClient;
}

/** Opens /home + `search` inside the auth context and the router, with the toast area. */
export function openHome(search = "", backend: Partial<StubBackend> = {}): StubBackend {
  const b: StubBackend = { user: null, verifyCalls: 0, logout: async () => {}, ...backend };
  window.history.replaceState(null, "", "/home" + search);
  render(
    <AuthProvider client={stubClient(b)}>
      <RouterView initial={{ path: "/home", page: HomeRoute }} />
      <Toaster />
    </AuthProvider>,
  );
  return b;
}
