// Creates the lock PIN in two steps: enter, then confirm. Only the buttons act (no form, so Enter does
// nothing); every ending, finished or abandoned, resets the dialog so the next opening starts afresh.
import { CheckCircle2Icon, ShieldIcon } from "lucide-react";
import { useState } from "react";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { storeLockPin } from "@/lib/lock-pin";
import { PinError, PinField } from "./pin-field";

export const MIN_PIN_LENGTH = 4;
export const BLANK_PIN = "PIN cannot be only spaces";

export interface PinSetupDialogProps {
  open: boolean;
  /** Called after the PIN was stored. */
  onComplete: () => void;
  /** Called when the user gives up. */
  onCancel: () => void;
}

export function PinSetupDialog({ open, onComplete, onCancel }: PinSetupDialogProps) {
  const [step, setStep] = useState<"enter" | "confirm">("enter");
  const [pin, setPin] = useState("");
  const [confirm, setConfirm] = useState("");
  const [error, setError] = useState("");
  const [saving, setSaving] = useState(false);

  const reset = () => {
    setStep("enter");
    setPin("");
    setConfirm("");
    setError("");
  };

  const cancel = () => {
    reset();
    onCancel();
  };

  const next = () => {
    if (pin.length < MIN_PIN_LENGTH) {
      setError("PIN must be at least 4 characters");
      return;
    }
    // The lock screen refuses an entry of blanks, so such a PIN could never unlock.
    if (pin.trim() === "") {
      setError(BLANK_PIN);
      return;
    }
    setError("");
    setStep("confirm");
  };

  const back = () => {
    setConfirm("");
    setError("");
    setStep("enter");
  };

  const save = async () => {
    if (saving) return;
    if (confirm !== pin) {
      setError("PINs do not match");
      return;
    }
    setSaving(true);
    const stored = await storeLockPin(pin);
    setSaving(false);
    if (!stored) {
      setError("Failed to save PIN");
      return;
    }
    reset();
    onComplete();
  };

  const matches = !error && confirm !== "" && confirm === pin;

  return (
    <Dialog open={open} onOpenChange={(o) => !o && cancel()}>
      <DialogContent className="sm:max-w-md">
        <DialogHeader className="items-center text-center sm:text-center">
          <ShieldIcon className="size-10 text-muted-foreground" />
          <DialogTitle>{step === "enter" ? "Set Up Lock PIN" : "Confirm Your PIN"}</DialogTitle>
          <DialogDescription>
            {step === "enter"
              ? "Create a PIN to unlock the app after inactivity. Must be at least 4 characters."
              : "Re-enter your PIN to confirm."}
          </DialogDescription>
        </DialogHeader>
        {step === "enter" ? (
          <PinField id="setup-pin" key="enter" label="Enter PIN" placeholder="••••••" value={pin} onChange={(e) => setPin(e.target.value)} />
        ) : (
          <PinField
            id="setup-pin-confirm"
            key="confirm"
            label="Confirm PIN"
            placeholder="••••••"
            value={confirm}
            onChange={(e) => setConfirm(e.target.value)}
          />
        )}
        <PinError text={error} />
        {step === "confirm" && matches ? (
          <p className="flex items-center gap-2 text-sm text-green-600">
            <CheckCircle2Icon className="size-4" />
            PINs match!
          </p>
        ) : null}
        <DialogFooter>
          {step === "enter" ? (
            <>
              <Button variant="outline" onClick={cancel}>
                Cancel
              </Button>
              <Button onClick={next}>Next</Button>
            </>
          ) : (
            <>
              <Button variant="outline" onClick={back} disabled={saving}>
                Back
              </Button>
              <Button onClick={save} disabled={saving}>
                Confirm
              </Button>
            </>
          )}
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
