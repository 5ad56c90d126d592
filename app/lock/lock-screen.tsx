// Covers the whole window until the PIN is entered. It is a modal layer of its own, stacked above any dialog
// or the command palette that was open, so the keyboard and the pointer reach only it while the page beneath
// keeps its state.
import { LockIcon } from "lucide-react";
import { Dialog as DialogPrimitive } from "radix-ui";
import { useEffect, useState, type FormEvent } from "react";
import { Button } from "@/components/ui/button";
import { Card, CardContent } from "@/components/ui/card";
import { failureText } from "@/lib/failure-text";
import { lockPinFailures, lockPinWaitMs } from "@/lib/lock-pin";
import { PinError, PinField } from "./pin-field";

export const pinWaitText = (seconds: number) => `Too many wrong PINs. Try again in ${seconds} s`;

/** Whole seconds left of the pause after wrong PINs, counted down once a second; 0 when none runs. */
function usePinWait(): [number, () => void] {
  const [seconds, setSeconds] = useState(() => Math.ceil(lockPinWaitMs() / 1000));
  useEffect(() => {
    if (seconds <= 0) return;
    const timer = setTimeout(() => setSeconds(Math.ceil(lockPinWaitMs() / 1000)), 1000);
    return () => clearTimeout(timer);
  }, [seconds]);
  return [seconds, () => setSeconds(Math.ceil(lockPinWaitMs() / 1000))];
}

export interface LockScreenProps {
  /** Given the text as typed; answers whether it unlocks. */
  onUnlock: (pin: string) => Promise<boolean> | boolean;
  /** Signs out: the way back in without the PIN. */
  onForgotPin: () => void;
  userEmail?: string | null;
}

export function LockScreen({ onUnlock, onForgotPin, userEmail }: LockScreenProps) {
  const [pin, setPin] = useState("");
  const [error, setError] = useState("");
  const [attempts, setAttempts] = useState(0);
  const [checking, setChecking] = useState(false);
  const [waitSeconds, recheckWait] = usePinWait();

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (checking || waitSeconds > 0) return;
    if (pin.trim() === "") {
      setError("Please enter your PIN");
      return;
    }
    setChecking(true);
    let unlocked = false;
    try {
      unlocked = await onUnlock(pin);
    } catch (err) {
      console.error("PIN check failed:", failureText(err));
    }
    setChecking(false);
    if (unlocked) {
      setPin("");
      setError("");
      setAttempts(0);
      return;
    }
    // The kept count outlives a reload; the screen's own count stands in where none is kept.
    const next = Math.max(attempts + 1, lockPinFailures());
    setAttempts(next);
    setError(`Incorrect PIN. Attempt ${next}`);
    setPin("");
    recheckWait();
  };

  return (
    <DialogPrimitive.Root open modal>
      <DialogPrimitive.Portal>
        <DialogPrimitive.Content
          data-slot="lock-screen"
          className="fixed inset-0 z-[100] flex flex-col items-center justify-center gap-6 bg-white p-4 outline-none"
          // The dialog library gives pointer events only to the layer mounted last; a palette or dialog
          // that mounts after the lock would otherwise take the clicks meant for the PIN field.
          style={{ pointerEvents: "auto" }}
          onEscapeKeyDown={(e) => e.preventDefault()}
          onPointerDownOutside={(e) => e.preventDefault()}
          onInteractOutside={(e) => e.preventDefault()}
          aria-describedby={undefined}
        >
          <div className="flex flex-col items-center gap-3">
            <div className="flex size-16 items-center justify-center bg-muted">
              <LockIcon className="size-7 text-muted-foreground" />
            </div>
            <DialogPrimitive.Title className="text-2xl font-semibold">Locked</DialogPrimitive.Title>
            {userEmail ? <p className="text-sm text-muted-foreground">{userEmail}</p> : null}
          </div>
          <Card className="w-full max-w-sm">
            <CardContent>
              <form className="flex flex-col gap-4" onSubmit={submit}>
                <PinField
                  id="lock-pin"
                  label="Enter PIN"
                  value={pin}
                  onChange={(e) => setPin(e.target.value)}
                  className="h-12 text-center text-2xl tracking-[0.5em] md:text-2xl"
                />
                <PinError text={error} />
                {waitSeconds > 0 ? (
                  <p role="status" className="text-center text-sm text-muted-foreground">
                    {pinWaitText(waitSeconds)}
                  </p>
                ) : null}
                <Button type="submit" className="w-full" disabled={checking || waitSeconds > 0}>
                  Unlock
                </Button>
              </form>
            </CardContent>
          </Card>
          <Button variant="link" type="button" onClick={onForgotPin}>
            Forgot your PIN?
          </Button>
        </DialogPrimitive.Content>
      </DialogPrimitive.Portal>
    </DialogPrimitive.Root>
  );
}
