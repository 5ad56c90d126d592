// The lock PIN: its store, the two-step set-up dialog and the lock screen.
import { act, configure, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { Toaster } from "@/components/ui/sonner";
import {
  attemptLockPin,
  FIRST_PIN_DELAY_MS,
  hasLockPin,
  LOCK_PIN_FAILURES_KEY,
  LOCK_PIN_KEY,
  removeLockPin,
  storeLockPin,
  verifyLockPin,
} from "@/lib/lock-pin";
import { LockScreen, pinWaitText } from "./lock-screen";
import { BLANK_PIN, PinSetupDialog } from "./pin-setup-dialog";

configure({ asyncUtilTimeout: 10_000 });
vi.setConfig({ testTimeout: 30_000 });

beforeEach(() => {
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});

const stored = () => window.localStorage.getItem(LOCK_PIN_KEY);

describe("PIN store", () => {
  it("keeps a salted hash, never the PIN, and verifies exactly the text as typed", async () => {
    expect(hasLockPin()).toBe(false);
    expect(await verifyLockPin("1234")).toBe(false);
    expect(await storeLockPin("ab12 ")).toBe(true);
    const first = stored()!;
    expect(first).not.toContain("ab12");
    expect(hasLockPin()).toBe(true);
    expect(await verifyLockPin("ab12 ")).toBe(true);
    expect(await verifyLockPin("ab12")).toBe(false);
    expect(await verifyLockPin("AB12 ")).toBe(false);
    // A new record has a new salt.
    await storeLockPin("ab12 ");
    expect(stored()).not.toBe(first);
    removeLockPin();
    expect(hasLockPin()).toBe(false);
  });

  it("a PIN kept in clear by an earlier version unlocks once and is then replaced by its hash", async () => {
    window.localStorage.setItem(LOCK_PIN_KEY, "9876");
    expect(await verifyLockPin("9875")).toBe(false);
    expect(stored()).toBe("9876");
    expect(await verifyLockPin("9876")).toBe(true);
    expect(stored()).not.toContain("9876");
    expect(await verifyLockPin("9876")).toBe(true);
  });

  it("an empty record means no PIN", async () => {
    window.localStorage.setItem(LOCK_PIN_KEY, "");
    expect(hasLockPin()).toBe(false);
    expect(await verifyLockPin("")).toBe(false);
  });
});

function SetupHost({ onComplete = () => {}, onCancel = () => {} }: { onComplete?: () => void; onCancel?: () => void }) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button onClick={() => setOpen(true)}>reopen</button>
      <PinSetupDialog
        open={open}
        onComplete={() => {
          setOpen(false);
          onComplete();
        }}
        onCancel={() => {
          setOpen(false);
          onCancel();
        }}
      />
    </>
  );
}

describe("PIN set-up", () => {
  it("refuses blanks only and fewer than 4 characters, confirms, and stores a hash of a PIN with letters", async () => {
    const user = userEvent.setup();
    const onComplete = vi.fn();
    render(<SetupHost onComplete={onComplete} />);
    expect(screen.getByText("Set Up Lock PIN")).toBeInTheDocument();
    const first = screen.getByLabelText("Enter PIN");
    expect(first).toHaveFocus();
    expect(first).toHaveAttribute("placeholder", "••••••");
    await user.type(first, "    ");
    await user.click(screen.getByRole("button", { name: "Next" }));
    expect(screen.getByText(BLANK_PIN)).toBeInTheDocument();
    await user.clear(first);
    await user.type(first, "ab1");
    await user.click(screen.getByRole("button", { name: "Next" }));
    expect(screen.getByText("PIN must be at least 4 characters")).toBeInTheDocument();
    await user.type(first, "c");
    await user.click(screen.getByRole("button", { name: "Next" }));
    expect(screen.getByText("Confirm Your PIN")).toBeInTheDocument();
    expect(screen.queryByText("PIN must be at least 4 characters")).toBeNull();
    const confirm = screen.getByLabelText("Confirm PIN");
    expect(confirm).toHaveFocus();
    await user.type(confirm, "ab1c");
    expect(screen.getByText("PINs match!")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Confirm" }));
    await waitFor(() => expect(onComplete).toHaveBeenCalledOnce());
    expect(stored()).not.toContain("ab1c");
    expect(await verifyLockPin("ab1c")).toBe(true);
  });

  it("a differing confirmation stores nothing; Back keeps the first PIN and clears the rest; Enter does nothing", async () => {
    const user = userEvent.setup();
    render(<SetupHost />);
    await user.type(screen.getByLabelText("Enter PIN"), "1234{Enter}");
    expect(screen.getByText("Set Up Lock PIN")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Next" }));
    await user.type(screen.getByLabelText("Confirm PIN"), "1235");
    expect(screen.queryByText("PINs match!")).toBeNull();
    await user.click(screen.getByRole("button", { name: "Confirm" }));
    expect(screen.getByText("PINs do not match")).toBeInTheDocument();
    expect(stored()).toBeNull();
    await user.click(screen.getByRole("button", { name: "Back" }));
    expect(screen.getByLabelText("Enter PIN")).toHaveValue("1234");
    expect(screen.queryByText("PINs do not match")).toBeNull();
    await user.click(screen.getByRole("button", { name: "Next" }));
    expect(screen.getByLabelText("Confirm PIN")).toHaveValue("");
  });

  it("cancelling resets the dialog, so it opens again at the first step with empty fields", async () => {
    const user = userEvent.setup();
    const onCancel = vi.fn();
    render(<SetupHost onCancel={onCancel} />);
    await user.type(screen.getByLabelText("Enter PIN"), "5678");
    await user.click(screen.getByRole("button", { name: "Next" }));
    await user.keyboard("{Escape}");
    expect(onCancel).toHaveBeenCalledOnce();
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    await user.click(screen.getByRole("button", { name: "reopen" }));
    expect(await screen.findByText("Set Up Lock PIN")).toBeInTheDocument();
    expect(screen.getByLabelText("Enter PIN")).toHaveValue("");
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onCancel).toHaveBeenCalledTimes(2);
    expect(stored()).toBeNull();
  });

  it("storage that refuses the write shows \"Failed to save PIN\" and stays on the confirmation", async () => {
    const user = userEvent.setup();
    const onComplete = vi.fn();
    render(<SetupHost onComplete={onComplete} />);
    await user.type(screen.getByLabelText("Enter PIN"), "4444");
    await user.click(screen.getByRole("button", { name: "Next" }));
    await user.type(screen.getByLabelText("Confirm PIN"), "4444");
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    });
    await user.click(screen.getByRole("button", { name: "Confirm" }));
    expect(await screen.findByText("Failed to save PIN")).toBeInTheDocument();
    expect(screen.getByText("Confirm Your PIN")).toBeInTheDocument();
    expect(onComplete).not.toHaveBeenCalled();
    expect(stored()).toBeNull();
  });
});

function LockHost({ pin }: { pin: string }) {
  const [locked, setLocked] = useState(true);
  return (
    <>
      <button onClick={() => setLocked(true)}>lock</button>
      {locked ? (
        <LockScreen
          userEmail="kim@example.test"
          onForgotPin={() => {}}
          onUnlock={async (entered) => {
            const ok = entered === pin;
            if (ok) setLocked(false);
            return ok;
          }}
        />
      ) : null}
      <Toaster />
    </>
  );
}

describe("lock screen", () => {
  it("counts wrong entries, refuses blanks without counting them, unlocks, and starts again at 1 next time", async () => {
    const user = userEvent.setup();
    render(<LockHost pin="1357" />);
    expect(screen.getByText("kim@example.test")).toBeInTheDocument();
    const field = () => screen.getByLabelText("Enter PIN");
    await user.type(field(), "  {Enter}");
    expect(screen.getByText("Please enter your PIN")).toBeInTheDocument();
    for (const n of [1, 2, 3]) {
      await user.type(field(), "0000");
      await user.click(screen.getByRole("button", { name: "Unlock" }));
      expect(await screen.findByText(`Incorrect PIN. Attempt ${n}`)).toBeInTheDocument();
      expect(field()).toHaveValue("");
    }
    await user.type(field(), "1357{Enter}");
    await waitFor(() => expect(screen.queryByText("Locked")).toBeNull());
    await user.click(screen.getByRole("button", { name: "lock" }));
    expect(field()).toHaveValue("");
    expect(screen.queryByRole("alert")).toBeNull();
    await user.type(field(), "1{Enter}");
    expect(await screen.findByText("Incorrect PIN. Attempt 1")).toBeInTheDocument();
  });

});

describe("wrong-PIN pause", () => {
  it("five wrong PINs are free, the sixth waits 30 s, the wait outlives a reload and doubles; the right PIN clears it", async () => {
    await storeLockPin("2468");
    let now = 1_000_000;
    const clock = () => now;
    for (let n = 1; n <= 5; n++) {
      const attempt = await attemptLockPin("0000", clock);
      expect(attempt).toEqual({ unlocked: false, failures: n, waitMs: n === 5 ? FIRST_PIN_DELAY_MS : 0 });
    }
    // During the pause even the right PIN is not looked at, and the attempt does not count.
    now += 10_000;
    expect(await attemptLockPin("2468", clock)).toEqual({ unlocked: false, failures: 5, waitMs: 20_000 });

    // A reload: the module starts afresh and finds the count and the pause's end beside the PIN.
    vi.resetModules();
    const reloaded = await import("@/lib/lock-pin");
    expect(reloaded.lockPinWaitMs(now)).toBe(20_000);
    expect(reloaded.lockPinFailures()).toBe(5);

    now += 20_000;
    expect(await reloaded.attemptLockPin("1111", clock)).toEqual({ unlocked: false, failures: 6, waitMs: 60_000 });
    now += 60_000;
    expect(await reloaded.attemptLockPin("2468", clock)).toEqual({ unlocked: true });
    expect(window.localStorage.getItem(LOCK_PIN_FAILURES_KEY)).toBeNull();
    expect(await reloaded.attemptLockPin("0000", clock)).toEqual({ unlocked: false, failures: 1, waitMs: 0 });
  });

  it("removing the PIN clears the count", async () => {
    await storeLockPin("2468");
    await attemptLockPin("0000");
    expect(window.localStorage.getItem(LOCK_PIN_FAILURES_KEY)).not.toBeNull();
    removeLockPin();
    expect(window.localStorage.getItem(LOCK_PIN_FAILURES_KEY)).toBeNull();
  });

  it("the lock screen counts the kept pause down and takes no PIN until it has run out", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    try {
      window.localStorage.setItem(LOCK_PIN_FAILURES_KEY, JSON.stringify({ count: 5, until: Date.now() + 30_000 }));
      const onUnlock = vi.fn(async () => false);
      render(<LockScreen userEmail="kim@example.test" onForgotPin={() => {}} onUnlock={onUnlock} />);
      expect(screen.getByRole("status")).toHaveTextContent(pinWaitText(30));
      expect(screen.getByRole("button", { name: "Unlock" })).toBeDisabled();
      await act(async () => vi.advanceTimersByTime(1_000));
      expect(screen.getByRole("status")).toHaveTextContent(pinWaitText(29));
      for (let second = 0; second < 29; second++) await act(async () => vi.advanceTimersByTime(1_000));
      expect(screen.queryByRole("status")).toBeNull();
      expect(screen.getByRole("button", { name: "Unlock" })).toBeEnabled();
      expect(onUnlock).not.toHaveBeenCalled();
    } finally {
      vi.useRealTimers();
    }
  });
});
