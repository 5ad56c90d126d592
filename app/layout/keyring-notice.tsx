// A keyring that is locked or not running: said in words across the window, with "Try again". The screens
// read what they need again once the keyring answers, so the document is loaded afresh then.
import { useEffect, useState } from "react";
import { Button } from "@/components/ui/button";
import { KEYRING_UNAVAILABLE, onKeyringAvailability, secureStore } from "@/lib/secure-store";

export function KeyringNotice({ reload = () => window.location.reload() }: { reload?: () => void }) {
  const [unavailable, setUnavailable] = useState(false);
  const [checking, setChecking] = useState(false);

  useEffect(() => onKeyringAvailability((available) => setUnavailable(!available)), []);

  async function tryAgain() {
    setChecking(true);
    try {
      if (await secureStore.keyringAnswers()) reload();
    } finally {
      setChecking(false);
    }
  }

  if (!unavailable) return null;
  return (
    <div
      role="alert"
      className="fixed inset-x-0 top-0 z-50 flex items-center justify-center gap-3 bg-destructive px-4 py-2 text-sm text-white shadow-sm"
    >
      <span>{KEYRING_UNAVAILABLE}</span>
      <Button size="sm" variant="secondary" disabled={checking} onClick={tryAgain}>
        Try again
      </Button>
    </div>
  );
}
