// Deletes the account at the backend after the user has typed the confirmation phrase, then signs out, deletes
// this computer's data of the account and starts afresh at the sign-in page. A local step that fails is shown
// with its text, and trying again repeats only the local deletion.
import { AlertTriangleIcon } from "lucide-react";
import { useState } from "react";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Input } from "@/components/ui/input";
import { Label } from "@/components/ui/label";
import { Spinner } from "@/components/ui/spinner";
import { apiClient } from "@/lib/api";
import { apiPaths, type ApiClient } from "@/lib/api-client";
import { failureText } from "@/lib/failure-text";
import { deleteLocalData } from "@/lib/local-data";
import { loadDocument } from "@/lib/router";

export const CONFIRMATION_TEXT = "DELETE MY ACCOUNT";
export const WRONG_CONFIRMATION = 'You must type "DELETE MY ACCOUNT" exactly';
export const DELETE_FAILED = "Failed to delete account";
export const LOCAL_DELETE_FAILED = (cause: string) =>
  `Your account was deleted, but this computer's data of it was not: ${cause}`;
export const TRY_AGAIN = "Try Again";

/** Asks the backend to delete the account; fails with the backend's message, or the generic text. */
export async function deleteAccount(client: ApiClient, confirmationText: string): Promise<void> {
  const answer = await client.request(apiPaths.account, {
    method: "DELETE",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ confirmationText }),
  });
  if (answer.status >= 200 && answer.status <= 299) return;
  let message: unknown;
  try {
    message = (JSON.parse(await answer.text()) as { message?: unknown } | null)?.message;
  } catch {
    // an answer that is not JSON carries no message
  }
  throw new Error(typeof message === "string" && message !== "" ? message : DELETE_FAILED);
}

const DELETED_DATA = [
  "Your profile and all sections",
  "All sections you've shared with others",
  "All sections shared with you",
  "All suggestions and notifications",
  "Your account credentials",
];

export interface DeleteAccountDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  client?: ApiClient;
}

export function DeleteAccountDialog({ open, onOpenChange, client = apiClient }: DeleteAccountDialogProps) {
  const [confirmation, setConfirmation] = useState("");
  const [error, setError] = useState("");
  const [working, setWorking] = useState(false);
  // Once the backend has deleted the account, only the local deletion is left to do.
  const [accountGone, setAccountGone] = useState(false);

  const deleteHere = async () => {
    try {
      await deleteLocalData();
    } catch (e) {
      setError(LOCAL_DELETE_FAILED(failureText(e)));
      setWorking(false);
      return;
    }
    loadDocument("/");
  };

  const requestOpenChange = (next: boolean) => {
    if (next) {
      onOpenChange(true);
      return;
    }
    if (working || accountGone) return;
    setConfirmation("");
    setError("");
    onOpenChange(false);
  };

  const confirm = async () => {
    if (accountGone) {
      setWorking(true);
      setError("");
      await deleteHere();
      return;
    }
    if (confirmation !== CONFIRMATION_TEXT) {
      setError(WRONG_CONFIRMATION);
      return;
    }
    setWorking(true);
    setError("");
    try {
      await deleteAccount(client, confirmation);
    } catch (e) {
      setError(failureText(e, DELETE_FAILED));
      setWorking(false);
      return;
    }
    setAccountGone(true);
    try {
      await client.logout();
    } catch (e) {
      console.error("Logout after delete failed:", failureText(e));
    }
    await deleteHere();
  };

  return (
    <Dialog open={open} onOpenChange={requestOpenChange}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle className="flex items-center gap-2 text-destructive">
            <AlertTriangleIcon className="size-5" aria-hidden />
            Delete Account
          </DialogTitle>
          <DialogDescription>
            This action cannot be undone. This will permanently delete your account and all associated data.
          </DialogDescription>
        </DialogHeader>
        <div className="space-y-4">
          <div className="border border-destructive/30 bg-destructive/5 p-3 text-sm">
            <p className="font-medium text-destructive">The following data will be permanently deleted:</p>
            <ul className="mt-2 list-disc space-y-1 pl-5 text-destructive/90">
              {DELETED_DATA.map((item) => (
                <li key={item}>{item}</li>
              ))}
            </ul>
          </div>
          <div className="space-y-2">
            <Label htmlFor="confirmation" className="block font-normal">
              Type <span className="font-mono font-bold">{CONFIRMATION_TEXT}</span> to confirm:
            </Label>
            <Input
              id="confirmation"
              name="confirmation"
              className="font-mono"
              placeholder={CONFIRMATION_TEXT}
              autoComplete="off"
              value={confirmation}
              disabled={working}
              onChange={(e) => setConfirmation(e.target.value)}
            />
          </div>
          {error && (
            <div role="alert" className="border border-destructive/30 bg-destructive/5 p-3 text-sm text-destructive">
              {error}
            </div>
          )}
        </div>
        <DialogFooter>
          <Button variant="outline" disabled={working || accountGone} onClick={() => requestOpenChange(false)}>
            Cancel
          </Button>
          <Button variant="destructive" disabled={working || confirmation !== CONFIRMATION_TEXT} onClick={confirm}>
            {working ? (
              <>
                <Spinner />
                Deleting...
              </>
            ) : accountGone ? (
              TRY_AGAIN
            ) : (
              "Delete Account Permanently"
            )}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
