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
import { failureText } from "@/lib/failure-text";
import { KEY_CHANGED_TITLE, keyChangedText, TRUST_NEW_KEY } from "@/lib/key-changes";
import { checkPeerKey, keyFingerprint, pinPeerKey } from "@/lib/peer-keys";

/** Why the question is asked: another key is pinned here, or none is and the account was told of a change. */
type Reason = "pinned" | "announced";

interface Question {
  email: string;
  publicKey: string;
  reason: Reason;
  answer(trusted: boolean): void;
}

/**
 * `confirmKey` answers true for a pinned or first-seen key at once; for a changed one it asks, and answers
 * true only once the user trusts the new key (which pins it). `announced` says that this device pinned no key
 * for the address and the backend told the account of a change of it: the key is then asked about, not taken on
 * sight.
 * Render `dialog` where the question may show.
 */
export function useKeyTrust() {
  const [question, setQuestion] = useState<Question | null>(null);
  const confirmKey = useCallback((email: string, publicKey: string, announced = false): Promise<boolean> => {
    const reason: Reason = announced ? "announced" : "pinned";
    if (reason === "pinned" && checkPeerKey(email, publicKey) === "trusted") return Promise.resolve(true);
    return new Promise((answer) => setQuestion({ email, publicKey, reason, answer }));
  }, []);
  const settle = (trusted: boolean) => {
    if (!question) return;
    if (trusted) pinPeerKey(question.email, question.publicKey);
    setQuestion(null);
    question.answer(trusted);
  };
  const dialog = <KeyChangedDialog question={question} onAnswer={settle} />;
  return { confirmKey, dialog };
}

function KeyChangedDialog({ question, onAnswer }: { question: Question | null; onAnswer(trusted: boolean): void }) {
  return (
    <Dialog open={question !== null} onOpenChange={(open) => !open && onAnswer(false)}>
      <DialogContent showCloseButton={false}>
        <DialogHeader>
          <DialogTitle>{KEY_CHANGED_TITLE}</DialogTitle>
          <DialogDescription>
            {question && keyChangedText(question.email, question.reason === "announced")}
          </DialogDescription>
        </DialogHeader>
        <DialogFooter>
          <Button autoFocus variant="outline" onClick={() => onAnswer(false)}>
            Cancel
          </Button>
          <Button variant="destructive" onClick={() => onAnswer(true)}>
            {TRUST_NEW_KEY}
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
      (e) => console.warn("No fingerprint for the key:", failureText(e)),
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
