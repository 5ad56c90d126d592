// The offer to switch on biometric unlock after a provider sign-in.
import { FingerprintIcon, ShieldCheckIcon } from "lucide-react";
import { useState } from "react";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Spinner } from "@/components/ui/spinner";
import { enableBiometric } from "@/lib/biometric";

export function biometricMethodName(userAgent = navigator.userAgent): string {
  const ua = userAgent.toLowerCase();
  if (ua.includes("win")) return "Windows Hello";
  if (ua.includes("mac")) return "Touch ID / Face ID";
  return "Biometric Authentication";
}

export interface BiometricSetupDialogProps {
  open: boolean;
  refreshToken: string | null;
  /** The offer is over (enabled, declined or dismissed). */
  onDone(): void;
}

export function BiometricSetupDialog({ open, refreshToken, onDone }: BiometricSetupDialogProps) {
  const method = biometricMethodName();
  const [working, setWorking] = useState(false);
  const [error, setError] = useState("");

  async function enable() {
    setError("");
    setWorking(true);
    try {
      const ok = refreshToken ? await enableBiometric(refreshToken) : false;
      if (ok) onDone();
      else setError("Failed to enable biometric authentication. Please try again.");
    } catch {
      setError("An error occurred while setting up biometric authentication.");
    } finally {
      setWorking(false);
    }
  }

  return (
    <Dialog open={open} onOpenChange={(o) => !o && !working && onDone()}>
      <DialogContent>
        <DialogHeader>
          <FingerprintIcon className="mx-auto size-10 text-primary" aria-hidden />
          <DialogTitle>Enable {method}?</DialogTitle>
          <DialogDescription>
            Sign in faster and more securely using {method} instead of entering your password each time.
          </DialogDescription>
        </DialogHeader>
        <div className="flex items-start gap-3 border p-3 text-sm">
          <ShieldCheckIcon className="size-5 shrink-0 text-primary" aria-hidden />
          <div>
            <div className="font-medium">Secure &amp; Private</div>
            <div className="text-muted-foreground">
              Your credentials are encrypted and stored in your device&apos;s secure keychain.
            </div>
          </div>
        </div>
        {error && <p className="text-sm text-destructive">{error}</p>}
        <DialogFooter>
          <Button variant="outline" disabled={working} onClick={onDone}>
            Not Now
          </Button>
          <Button disabled={working} onClick={enable}>
            {working ? (
              <>
                <Spinner />
                Setting up...
              </>
            ) : (
              `Enable ${method}`
            )}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
