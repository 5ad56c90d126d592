// The user's side of key pinning: the "Security key changed" question, and a key's fingerprint to compare.
import { useCallback, useEffect, useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from "@/components/ui/dialog";
import { checkPeerKey, keyFingerprint, pinPeerKey } from "./peer-keys";

interface Question {
  email: string;
  publicKey: string;
  answer(trusted: boolean): void;
}

/**
 * `confirmKey` answers true for a pinned or first-seen key at once; for a changed one it asks, and answers
 * true only once the user trusts the new key (which pins it). Render `dialog` where the question may show.
 */
export function useKeyTrust() {
  const [question, setQuestion] = useState<Question | null>(null);
  const confirmKey = useCallback((email: string, publicKey: string): Promise<boolean> => {
    if (checkPeerKey(email, publicKey) === "trusted") return Promise.resolve(true);
    return new Promise((answer) => setQuestion({ email, publicKey, answer }));
  }, []);
  const settle = (trusted: boolean) => {
    if (!question) return;
    if (trusted) pinPeerKey(question.email, question.publicKey);
    setQuestion(null);
    question.answer(trusted);
  };
  const dialog = <KeyChangedDialog email={question?.email ?? null} onAnswer={settle} />;
  return { confirmKey, dialog };
}

function KeyChangedDialog({ email, onAnswer }: { email: string | null; onAnswer(trusted: boolean): void }) {
  return (
    <Dialog open={email !== null} onOpenChange={(open) => !open && onAnswer(false)}>
      <DialogContent showCloseButton={false}>
        <DialogHeader>
          <DialogTitle>Security key changed</DialogTitle>
          <DialogDescription>
            The security key of {email} has changed since this device last used it. Ask them whether they set up
            Orvanel again before you continue.
          </DialogDescription>
        </DialogHeader>
        <DialogFooter>
          <Button autoFocus variant="outline" onClick={() => onAnswer(false)}>
            Cancel
          </Button>
          <Button variant="destructive" onClick={() => onAnswer(true)}>
            Trust the new key
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

/** `label` followed by the key's fingerprint, once it is worked out; nothing without a key. */
export function KeyFingerprint({ label, publicKey }: { label: string; publicKey: string | null }) {
  const [shown, setShown] = useState<string | null>(null);
  const latest = useRef(publicKey);
  latest.current = publicKey;
  useEffect(() => {
    setShown(null);
    if (!publicKey) return;
    keyFingerprint(publicKey).then(
      (fp) => latest.current === publicKey && setShown(fp),
      (e) => console.warn("No fingerprint for the key:", e instanceof Error ? e.message : String(e)),
    );
  }, [publicKey]);
  if (!shown) return null;
  return (
    <p className="text-xs text-muted-foreground" data-testid="key-fingerprint">
      {label}
      <span className="font-mono">{shown}</span>
    </p>
  );
}
