// Shown instead of any page while this computer's data stays closed to the signed-in account: it belongs to
// another account (the person may sign out or, after typing the confirmation, remove the data), or the claim
// could not be made (the person may try again or sign out).
import { useState, type ReactNode } from "react";
import { FormError, ProductMark } from "@/components/auth/marks";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { Input } from "@/components/ui/input";
import { Label } from "@/components/ui/label";
import { Spinner } from "@/components/ui/spinner";
import { failureText } from "@/lib/failure-text";
import {
  foreignDataMessage,
  REMOVE_CONFIRMATION,
  REMOVE_DATA_LABEL,
  SIGN_OUT_LABEL,
  TRY_AGAIN_LABEL,
} from "@/lib/local-data";

export interface ForeignDataViewProps {
  ownerEmail: string;
  onSignOut: () => Promise<void>;
  /** Removes the data; fails with the text of the step that failed. */
  onRemove: () => Promise<void>;
}

/** Runs `step`, showing that it works meanwhile and its failure's text afterwards. */
function useStep() {
  const [working, setWorking] = useState(false);
  const [error, setError] = useState("");
  const run = async (step: () => Promise<void>) => {
    setWorking(true);
    setError("");
    try {
      await step();
    } catch (e) {
      setError(failureText(e));
    } finally {
      setWorking(false);
    }
  };
  return { working, error, run };
}

function Frame({ title, text, children }: { title: string; text: string; children: ReactNode }) {
  return (
    <main data-slot="foreign-data" className="flex min-h-svh flex-col items-center justify-center gap-6 bg-muted p-6">
      <div className="flex w-full max-w-md flex-col gap-6">
        <ProductMark />
        <Card>
          <CardHeader>
            <CardTitle className="text-xl">{title}</CardTitle>
            <CardDescription className="text-base text-foreground">{text}</CardDescription>
          </CardHeader>
          <CardContent className="grid gap-4">{children}</CardContent>
        </Card>
      </div>
    </main>
  );
}

export interface ClaimFailedViewProps {
  /** The host's text of why the claim could not be made. */
  message: string;
  /** Makes the claim again; the view goes once it succeeded. */
  onRetry: () => Promise<void>;
  onSignOut: () => Promise<void>;
}

/** Shown instead of any page while the claim of this computer's data could not be made: the data stays closed. */
export function ClaimFailedView({ message, onRetry, onSignOut }: ClaimFailedViewProps) {
  const { working, error, run } = useStep();
  return (
    <Frame title="This computer's data could not be opened" text={message}>
      <Button type="button" disabled={working} onClick={() => void run(onRetry)}>
        {working ? <Spinner /> : null}
        {TRY_AGAIN_LABEL}
      </Button>
      <Button type="button" variant="outline" disabled={working} onClick={() => void run(onSignOut)}>
        {SIGN_OUT_LABEL}
      </Button>
      <FormError message={error} />
    </Frame>
  );
}

export function ForeignDataView({ ownerEmail, onSignOut, onRemove }: ForeignDataViewProps) {
  const [confirming, setConfirming] = useState(false);
  const [typed, setTyped] = useState("");
  const { working, error, run } = useStep();

  return (
    <Frame title="This computer's data belongs to another account" text={foreignDataMessage(ownerEmail)}>
      <Button type="button" disabled={working} onClick={() => void run(onSignOut)}>
        {SIGN_OUT_LABEL}
      </Button>
      {confirming ? (
        <div className="grid gap-2">
          <Label htmlFor="remove-confirmation" className="block font-normal">
            This deletes the profile, documents and keys of {ownerEmail} on this computer. Type{" "}
            <span className="font-mono font-bold">{REMOVE_CONFIRMATION}</span> to confirm:
          </Label>
          <Input
            id="remove-confirmation"
            className="font-mono"
            autoComplete="off"
            placeholder={REMOVE_CONFIRMATION}
            value={typed}
            disabled={working}
            onChange={(e) => setTyped(e.target.value)}
          />
          <Button
            type="button"
            variant="destructive"
            disabled={working || typed !== REMOVE_CONFIRMATION}
            onClick={() => void run(onRemove)}
          >
            {working ? <Spinner /> : null}
            {REMOVE_DATA_LABEL}
          </Button>
        </div>
      ) : (
        <Button type="button" variant="outline" disabled={working} onClick={() => setConfirming(true)}>
          {REMOVE_DATA_LABEL}
        </Button>
      )}
      <FormError message={error} />
    </Frame>
  );
}
