// Completes a provider sign-in that the system browser hands back to the program as an orvanel:// link.
import { useEffect, useRef, useState } from "react";
import { toast } from "@/components/ui/sonner";
import { apiClient } from "@/lib/api";
import { useAuth } from "@/lib/auth";
import { getInvoke } from "@/lib/bridge";
import { processSignInLink, type SignInLinkDeps } from "@/lib/deep-link";
import { navigateInDocument } from "@/lib/router";
import { secureStore } from "@/lib/secure-store";
import { shellApi } from "@/lib/shell";
import { BiometricSetupDialog } from "./biometric-setup-dialog";

const SIGN_IN_EVENT = "deep-link://new-url";

const firstUrl = (payload: unknown): string | null => {
  const list = Array.isArray(payload) ? payload : [payload];
  return list.length > 0 && typeof list[0] === "string" ? list[0] : null;
};

export function DeepLinkHandler() {
  const { refreshUser } = useAuth();
  const [offerOpen, setOfferOpen] = useState(false);
  const [pendingToken, setPendingToken] = useState<string | null>(null);
  // The handlers outlive renders; they reach the newest context through this.
  const refreshUserRef = useRef(refreshUser);
  refreshUserRef.current = refreshUser;

  useEffect(() => {
    const deps: SignInLinkDeps = {
      setTokens: (a, r) => apiClient.setTokens(a, r),
      storeRefreshToken: (r) => secureStore.set(apiClient.refreshKey, r),
      refresh: () => apiClient.refresh(),
      refreshUser: () => refreshUserRef.current(),
      biometricAvailable: async () => (await getInvoke()<boolean>("check_biometric_availability", {})) === true,
      offerBiometric: (token) => {
        setPendingToken(token);
        setOfferOpen(true);
      },
      navigate: navigateInDocument,
      // One toast per kind of failure, however often the same link arrives.
      toastError: (message) => toast.error(message, { id: message }),
    };
    const handle = (payload: unknown) => {
      const url = firstUrl(payload);
      if (url) void processSignInLink(url, deps);
    };
    let disposed = false;
    const unlisteners: (() => void)[] = [];
    const keep = (unlisten: () => unknown) => {
      if (disposed) void unlisten();
      else unlisteners.push(() => void unlisten());
    };
    void (async () => {
      const shell = shellApi();
      const deepLink = shell?.deepLink;
      // The host registers the scheme at start; the shell refuses these two requests from the pages.
      try {
        if ((await deepLink?.isRegistered?.("orvanel")) !== true) await deepLink?.register?.("orvanel");
      } catch {
        // ignored
      }
      try {
        if (!deepLink || !shell?.event) throw new Error("the shell has no deep-link support");
        const current = await deepLink.getCurrent();
        if (disposed) return;
        if (Array.isArray(current) && current.length > 0) {
          console.log("The program was given a sign-in link");
          handle(current);
        }
        keep(await deepLink.onOpenUrl(handle));
        keep(await shell.event.listen(SIGN_IN_EVENT, (e) => handle(e.payload)));
        console.log("OAuth deep link listener registered");
      } catch (e) {
        console.error("Failed to setup OAuth listener:", e);
      }
    })();
    return () => {
      disposed = true;
      for (const u of unlisteners) u();
    };
  }, []);

  return (
    <BiometricSetupDialog
      open={offerOpen}
      refreshToken={pendingToken}
      onDone={() => {
        setOfferOpen(false);
        setPendingToken(null);
        navigateInDocument("/home");
      }}
    />
  );
}
