// The signed-in application: header, sidebar and the active tab's page, with the route guard and the session
// lock around them. Only the lock is stored: a visit to /home starts on its first tab, locked when the session
// was locked as it went.
import { useCallback, useEffect, useRef, useState } from "react";
import { ProductMark } from "@/components/auth/marks";
import { useAuth } from "@/lib/auth";
import { failureText } from "@/lib/failure-text";
import { attemptLockPin, hasLockPin, removeLockPin, startsLocked, storeLocked, TEST_LOCK_EVENT } from "@/lib/lock-pin";
import { useSessionTimeout } from "@/lib/app-settings";
import { useRouter, useSearchParams } from "@/lib/router";
import { secureStore } from "@/lib/secure-store";
import { AccountKeyNotice } from "../section-sharing/account-key";
import { LockScreen } from "@/lock/lock-screen";
import { PinSetupDialog } from "@/lock/pin-setup-dialog";
import { Sidebar } from "./sidebar";
import { isTabId, TAB_PAGES } from "./tabs";
import { useInactivityLock } from "@/lock/use-inactivity-lock";

export const NO_PIN_ALERT = "⚠️ Please set a lock PIN in Settings first";

/**
 * Sends a visitor without a session back to sign-in. A stored refresh token keeps the home screen: the local
 * data stay usable as "Guest" when the backend cannot confirm the session.
 */
function useRouteGuard() {
  const { user, loading, refreshUser } = useAuth();
  const { navigate } = useRouter();
  const refreshed = useRef(false);

  useEffect(() => {
    if (loading || user) return;
    let live = true;
    void (async () => {
      const token = await secureStore.get("ov_refresh_token");
      if (!live) return;
      if (token) {
        if (refreshed.current) return;
        refreshed.current = true;
        await refreshUser().catch(() => null);
        return;
      }
      navigate("/");
    })();
    return () => {
      live = false;
    };
  }, [loading, user, refreshUser, navigate]);
}

export function AppShell() {
  const { user, loading, logout } = useAuth();
  const { navigate } = useRouter();
  const params = useSearchParams();
  const [activeTab, setActiveTab] = useState<string>(() => {
    const tab = params.get("tab");
    return isTabId(tab) ? tab : "dashboard";
  });
  const [locked, setLockedState] = useState(startsLocked);
  const setLocked = useCallback((on: boolean) => {
    storeLocked(on);
    setLockedState(on);
  }, []);
  const [pinSetupOpen, setPinSetupOpen] = useState(false);
  const timeoutMinutes = useSessionTimeout();

  useRouteGuard();

  const onNavigate = useCallback((tab: string) => setActiveTab(tab), []);

  const onLock = useCallback(() => {
    if (hasLockPin()) setLocked(true);
    else setPinSetupOpen(true);
  }, [setLocked]);
  useInactivityLock({ timeoutMinutes, enabled: timeoutMinutes > 0, onLock });

  useEffect(() => {
    const onTestLock = () => {
      if (!hasLockPin()) {
        window.alert(NO_PIN_ALERT);
        return;
      }
      setLocked(true);
    };
    window.addEventListener(TEST_LOCK_EVENT, onTestLock);
    return () => window.removeEventListener(TEST_LOCK_EVENT, onTestLock);
  }, [setLocked]);

  const onUnlock = useCallback(
    async (pin: string) => {
      const { unlocked } = await attemptLockPin(pin);
      if (unlocked) setLocked(false);
      return unlocked;
    },
    [setLocked],
  );

  const signOut = useCallback(async () => {
    try {
      await logout();
    } catch (e) {
      console.warn("Sign-out failed:", failureText(e));
      return;
    }
    navigate("/");
  }, [logout, navigate]);

  // A forgotten PIN is replaced by the password: the PIN and the lock go, and the next sign-in starts
  // unlocked. The screen stays covered until sign-in shows, and goes there even when sign-out fails, as
  // the lock that guarded this window is gone.
  const forgotPin = useCallback(async () => {
    removeLockPin();
    storeLocked(false);
    try {
      await logout();
    } catch (e) {
      console.warn("Sign-out failed:", failureText(e));
    }
    navigate("/");
  }, [logout, navigate]);

  const Page = isTabId(activeTab) ? TAB_PAGES[activeTab] : null;

  return (
    <div data-slot="app-shell" className="flex h-screen flex-col overflow-hidden">
      <header className="flex h-[3.05rem] shrink-0 items-center gap-2 border-b px-3 text-sm">
        <ProductMark />
        <span className="text-muted-foreground">•</span>
        <span className="truncate text-muted-foreground">{user?.email ?? "Guest"}</span>
      </header>
      <div className="flex min-h-0 flex-1">
        <Sidebar
          activeTab={activeTab}
          onNavigate={onNavigate}
          email={user?.email}
          onSignOut={() => void signOut()}
          locked={locked}
        />
        <main data-slot="tab-content" className="min-w-0 flex-1 overflow-auto p-4">
          {!loading && <AccountKeyNotice user={user} />}
          {/* Not before the sign-in check: it decides whether this computer's data may be opened at all. */}
          {Page && !loading ? <Page key={activeTab} onNavigate={onNavigate} /> : null}
        </main>
      </div>
      <PinSetupDialog
        open={pinSetupOpen}
        onComplete={() => setPinSetupOpen(false)}
        onCancel={() => setPinSetupOpen(false)}
      />
      {locked ? (
        <LockScreen onUnlock={onUnlock} onForgotPin={() => void forgotPin()} userEmail={user?.email} />
      ) : null}
    </div>
  );
}
