// "Share Profile Sections": find a registered user, pick a role and the sections; the host re-wraps each
// section's data key for the user's public key and only those wrapped keys go to the backend.
import { CheckCircle2Icon } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import { Checkbox } from "@/components/ui/checkbox";
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from "@/components/ui/dialog";
import { Input } from "@/components/ui/input";
import { Label } from "@/components/ui/label";
import { RadioGroup, RadioGroupItem } from "@/components/ui/radio-group";
import { Spinner } from "@/components/ui/spinner";
import { ApiError, apiClient, apiPaths, getApiErrorMessage, handleApiResponse, sectionsApi } from "@/lib/api";
import { KeyFingerprint, useKeyTrust } from "./key-trust";
import { wrapDeksForRecipient } from "./sharing-common";
import type { ShareableSection } from "./sharing-types";

interface FoundUser {
  id: string;
  name: string;
  email: string;
  publicKey: string;
}

export interface ShareSectionsDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  onShareSuccess?(): void;
  sections: ShareableSection[];
}

const hasKeys = (s: ShareableSection) => Boolean(s.encryptedDek && s.dekNonce);

export function ShareSectionsDialog({ open, onOpenChange, onShareSuccess, sections }: ShareSectionsDialogProps) {
  const [text, setText] = useState("");
  const [results, setResults] = useState<FoundUser[]>([]);
  const [showList, setShowList] = useState(false);
  const [searching, setSearching] = useState(false);
  const [recipient, setRecipient] = useState<{ email: string; publicKey: string } | null>(null);
  const [role, setRole] = useState<"viewer" | "suggester">("viewer");
  const [chosen, setChosen] = useState<Set<string>>(new Set());
  const [error, setError] = useState<string | null>(null);
  const [sharing, setSharing] = useState(false);
  const [success, setSuccess] = useState(false);
  // Only the answer to the latest text may fill the list; an older one arriving late would show other users.
  const searchSeq = useRef(0);
  const hideTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  // The dialog closes itself a moment after a share; neither timer may fire once it is gone.
  const closeTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(
    () => () => {
      clearTimeout(hideTimer.current);
      clearTimeout(closeTimer.current);
    },
    [],
  );
  const { confirmKey, dialog: keyQuestion } = useKeyTrust();

  const search = async (q: string) => {
    const seq = ++searchSeq.current;
    setSearching(true);
    let users: FoundUser[] = [];
    try {
      const answer = await handleApiResponse<{ users?: FoundUser[] }>(
        await apiClient.request(apiPaths.usersAutocomplete(q)),
      );
      users = answer?.users ?? [];
    } catch (e) {
      console.warn("User search failed:", getApiErrorMessage(e));
    }
    if (seq !== searchSeq.current) return;
    setResults(users);
    setShowList(users.length > 0);
    setSearching(false);
  };

  const onText = (value: string) => {
    setText(value);
    setRecipient(null);
    setError(null);
    if (value.length < 2) {
      searchSeq.current++;
      setSearching(false);
      setResults([]);
      setShowList(false);
      return;
    }
    void search(value);
  };

  const choose = (user: FoundUser) => {
    setText(user.email);
    setRecipient({ email: user.email, publicKey: user.publicKey });
    setShowList(false);
  };

  const allChosen = sections.length > 0 && chosen.size === sections.length;

  const toggle = (id: string, on: boolean) =>
    setChosen((c) => {
      const next = new Set(c);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });

  const share = async () => {
    if (!recipient || chosen.size === 0) {
      setError("Please search for a user and select sections");
      return;
    }
    setSharing(true);
    setError(null);
    try {
      const keyed = sections.filter((s) => chosen.has(s.id) && hasKeys(s));
      if (keyed.length === 0) {
        setError("Selected sections are missing encryption data");
        return;
      }
      if (!(await confirmKey(recipient.email, recipient.publicKey))) return;
      const encryptedDeksForRecipient = await wrapDeksForRecipient(
        keyed.map((s) => ({ sectionId: s.id, encryptedDek: s.encryptedDek!, dekNonce: s.dekNonce! })),
        recipient.publicKey,
      );
      await sectionsApi.shareSections({
        recipientEmail: recipient.email,
        sectionIds: keyed.map((s) => s.id),
        role,
        encryptedDeksForRecipient,
      });
      setSuccess(true);
      onShareSuccess?.();
      closeTimer.current = setTimeout(() => {
        setText("");
        setChosen(new Set());
        setRecipient(null);
        setSuccess(false);
        setRole("viewer");
        onOpenChange(false);
      }, 1500);
    } catch (e) {
      setError(e instanceof ApiError ? e.message || "Failed to share sections" : getApiErrorMessage(e));
    } finally {
      setSharing(false);
    }
  };

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="sm:max-w-xl">
        <DialogHeader>
          <DialogTitle>Share Profile Sections</DialogTitle>
          <DialogDescription>
            Share specific sections of your information profile with another user. They'll be able to view or suggest
            edits based on the role you assign.
          </DialogDescription>
        </DialogHeader>
        {success ? (
          <div className="flex flex-col items-center gap-2 py-6 text-center">
            <CheckCircle2Icon className="size-10 text-green-600" />
            <p className="font-semibold">Sections Shared Successfully!</p>
            <p className="text-sm text-muted-foreground">{recipient?.email} can now access the selected sections</p>
          </div>
        ) : (
          <>
            <div className="relative flex flex-col gap-2">
              <Label htmlFor="recipient-email">Recipient Email</Label>
              <div className="relative">
                <Input
                  id="recipient-email"
                  type="email"
                  autoComplete="off"
                  placeholder="Start typing to search users..."
                  value={text}
                  disabled={sharing}
                  onChange={(e) => onText(e.target.value)}
                  onFocus={() => {
                    clearTimeout(hideTimer.current);
                    if (text.length >= 2 && results.length > 0) setShowList(true);
                  }}
                  onBlur={() => {
                    hideTimer.current = setTimeout(() => setShowList(false), 200);
                  }}
                />
                {searching && <Spinner className="absolute top-2.5 right-3" />}
              </div>
              {showList && (
                <ul role="listbox" className="absolute top-full z-10 mt-1 w-full border bg-popover shadow-md">
                  {results.map((u) => (
                    <li key={u.id} role="option" aria-selected={recipient?.email === u.email}>
                      <button
                        type="button"
                        className="flex w-full flex-col px-3 py-2 text-left hover:bg-accent"
                        onClick={() => choose(u)}
                      >
                        <span className="text-sm font-medium">{u.name}</span>
                        <span className="text-xs text-muted-foreground">{u.email}</span>
                      </button>
                    </li>
                  ))}
                </ul>
              )}
              {recipient && <p className="text-sm text-green-700">User selected: {recipient.email}</p>}
              {recipient && <KeyFingerprint label="Security key: " publicKey={recipient.publicKey} />}
              {text.length >= 2 && !searching && results.length === 0 && !recipient && (
                <p className="text-sm text-muted-foreground">No users found</p>
              )}
            </div>

            <div className="flex flex-col gap-2">
              <Label>Access Role</Label>
              <RadioGroup
                value={role}
                onValueChange={(v) => setRole(v as "viewer" | "suggester")}
                disabled={sharing}
                aria-label="Access Role"
              >
                <label className="flex items-center gap-2 text-sm">
                  <RadioGroupItem value="viewer" />
                  Viewer (Read-only)
                </label>
                <label className="flex items-center gap-2 text-sm">
                  <RadioGroupItem value="suggester" />
                  Suggester (Can propose edits)
                </label>
              </RadioGroup>
              <p className="text-xs text-muted-foreground">
                {role === "viewer"
                  ? "Viewers can only view the shared sections."
                  : "Suggesters can propose edits for you to review and approve."}
              </p>
            </div>

            <div className="flex flex-col gap-2">
              <div className="flex items-center justify-between">
                <Label>Sections to Share</Label>
                <Button
                  size="sm"
                  variant="ghost"
                  disabled={sharing || sections.length === 0}
                  onClick={() => setChosen(allChosen ? new Set() : new Set(sections.map((s) => s.id)))}
                >
                  {allChosen ? "Deselect All" : "Select All"}
                </Button>
              </div>
              {sections.length === 0 ? (
                <div className="text-sm text-muted-foreground">
                  <p>No sections available to share.</p>
                  <p>Create profile sections first in the Information Profile tab.</p>
                </div>
              ) : (
                <>
                  <div className="flex max-h-56 flex-col gap-2 overflow-auto">
                    {sections.map((s) => {
                      const usable = hasKeys(s);
                      return (
                        <label
                          key={s.id}
                          className={`flex items-center gap-2 text-sm ${usable ? "" : "opacity-50"}`}
                          title={usable ? undefined : "Encryption keys not available for this section"}
                        >
                          <Checkbox
                            checked={chosen.has(s.id)}
                            disabled={!usable || sharing}
                            onCheckedChange={(on) => toggle(s.id, on === true)}
                            aria-label={s.label}
                          />
                          {s.label}
                          {!usable && <span className="text-xs">(No keys)</span>}
                        </label>
                      );
                    })}
                  </div>
                  <p className="text-xs text-muted-foreground">
                    {chosen.size} of {sections.length} sections selected
                  </p>
                </>
              )}
            </div>

            {error && (
              <div role="alert" className="border border-destructive/50 bg-destructive/10 p-3 text-sm text-destructive">
                {error}
              </div>
            )}

            <DialogFooter>
              <Button variant="outline" disabled={sharing} onClick={() => onOpenChange(false)}>
                Cancel
              </Button>
              <Button disabled={sharing || !recipient || chosen.size === 0} onClick={() => void share()}>
                {sharing ? "Sharing..." : "Share Sections"}
              </Button>
            </DialogFooter>
          </>
        )}
        {keyQuestion}
      </DialogContent>
    </Dialog>
  );
}
