// Calls `onLock` after `timeoutMinutes` without input. Pointer movement fires many events, so the countdown
// restarts at most once a second: the first event schedules a restart one second later and the events until
// then are absorbed. Listeners capture, so scrolling inside the content area (which scrolls by itself, not the
// window) counts as activity too.
import { useEffect, useRef } from "react";

export const ACTIVITY_EVENTS = ["mousedown", "mousemove", "keypress", "scroll", "touchstart", "click"] as const;
const RESTART_DELAY_MS = 1000;

export function useInactivityLock({
  timeoutMinutes,
  enabled,
  onLock,
}: {
  timeoutMinutes: number;
  enabled: boolean;
  onLock: () => void;
}): void {
  const lockRef = useRef(onLock);
  lockRef.current = onLock;

  useEffect(() => {
    if (!enabled) return;
    const timeoutMs = timeoutMinutes * 60_000;
    let countdown: ReturnType<typeof setTimeout> | undefined;
    let restart: ReturnType<typeof setTimeout> | undefined;

    const start = () => {
      clearTimeout(countdown);
      countdown = setTimeout(() => {
        console.log(`No activity for ${timeoutMinutes} minute(s): locking the session`);
        lockRef.current();
      }, timeoutMs);
    };
    const onActivity = () => {
      if (restart !== undefined) return;
      restart = setTimeout(() => {
        restart = undefined;
        start();
      }, RESTART_DELAY_MS);
    };

    for (const name of ACTIVITY_EVENTS) window.addEventListener(name, onActivity, { capture: true, passive: true });
    start();
    return () => {
      for (const name of ACTIVITY_EVENTS) window.removeEventListener(name, onActivity, { capture: true });
      clearTimeout(countdown);
      clearTimeout(restart);
    };
  }, [enabled, timeoutMinutes]);
}
