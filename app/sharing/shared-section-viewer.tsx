// A section someone shared with me: decrypted by the host with the owner's public key and shown in its profile
// form; editors save and suggesters propose changes, both sent encrypted under the section's own data key.
// Console lines never carry the section's content.
import { HistoryIcon, XIcon } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import { Dialog, DialogClose, DialogContent, DialogDescription, DialogTitle } from "@/components/ui/dialog";
import { toast } from "@/components/ui/sonner";
import { Spinner } from "@/components/ui/spinner";
import { apiClient, apiPaths, handleApiResponse } from "@/lib/api";
import { getInvoke } from "@/lib/bridge";
import { cn } from "@/lib/utils";
import { failureText, timeMs } from "../cloud/cloud-sync";
import { KeyFingerprint, useKeyTrust } from "./key-trust";
import { applyEdits, collectEdits, SECTION_FORMS, SectionSnapshot, useSectionFill } from "./section-forms";
import { sectionLabel } from "./sharing-common";
import type { SectionChange, SharedSection } from "./sharing-types";

export interface SharedSectionViewerProps {
  section: SharedSection | null;
  open: boolean;
  onOpenChange(open: boolean): void;
  onSaved?(): void;
}

const isOk = (status: number) => status >= 200 && status <= 299;

/** The owner's public key, asked for without the client's session (the lookup needs none). */
async function ownerPublicKey(email: string): Promise<string> {
  const res = await apiClient.pageRequest(apiPaths.userPublicKey(email), { method: "GET" });
  if (!res.ok) throw new Error("Failed to fetch owner's public key");
  const { publicKey } = (await res.json()) as { publicKey?: string };
  if (typeof publicKey !== "string" || publicKey === "") throw new Error("Failed to fetch owner's public key");
  return publicKey;
}

async function postJson(path: string, body: unknown) {
  return apiClient.request(path, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });
}

/** What a share this computer cannot open says. */
export const unopenableText = (owner: string) =>
  `This section was shared with a key this computer does not have. Ask ${owner} to share it again.`;

export function SharedSectionViewer({ section, open, onOpenChange, onSaved }: SharedSectionViewerProps) {
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [data, setData] = useState<Record<string, unknown> | null>(null);
  const [working, setWorking] = useState<Record<string, unknown> | null>(null);
  const [ownerKey, setOwnerKey] = useState<string | null>(null);
  const [showHistory, setShowHistory] = useState(false);
  const [changes, setChanges] = useState<SectionChange[]>([]);
  const [saving, setSaving] = useState(false);
  const [reloads, setReloads] = useState(0);
  const formRef = useRef<HTMLDivElement>(null);
  const shown = useRef<Record<string, unknown>>({});
  useSectionFill(formRef, working, shown);
  const { confirmKey, dialog: keyQuestion } = useKeyTrust();

  // Each opening starts clean: nothing of the section shown before (its history panel included) carries over.
  const opening = open ? section : null;
  const [openedFor, setOpenedFor] = useState(opening);
  if (opening !== openedFor) {
    setOpenedFor(opening);
    setShowHistory(false);
    setChanges([]);
    setData(null);
    setWorking(null);
    setOwnerKey(null);
  }

  const loadHistory = async (id: string) => {
    try {
      const res = await apiClient.request(apiPaths.sectionChanges(id));
      if (!isOk(res.status)) throw new Error(`status ${res.status}`);
      const answer = await handleApiResponse<{ changes?: SectionChange[] }>(res);
      setChanges(answer?.changes ?? []);
    } catch (e) {
      console.warn("Failed to load the change history:", failureText(e));
    }
  };

  // Decrypted afresh on each opening and on each toggle of the history panel.
  useEffect(() => {
    if (!open) return;
    let live = true;
    if (!section) {
      setError("No section provided");
      return;
    }
    setLoading(true);
    setError(null);
    void (async () => {
      try {
        const key = await ownerPublicKey(section.ownerEmail);
        if (!(await confirmKey(section.ownerEmail, key))) {
          if (live) onOpenChange(false);
          return;
        }
        const { plaintext } = await getInvoke()<{ plaintext: string }>("decrypt_shared_section", {
          encryptedData: section.encryptedData,
          nonce: section.nonce,
          encryptedDek: section.encryptedDek,
          ownerPublicKey: key,
        }).catch((e: unknown) => {
          // The cipher's text tells a person nothing: most often the key was wrapped for another computer's.
          console.error("Failed to open the shared section:", failureText(e));
          throw new Error(unopenableText(section.ownerEmail));
        });
        const parsed = JSON.parse(plaintext) as Record<string, unknown>;
        if (!live) return;
        setOwnerKey(key);
        setData(parsed);
        setWorking(structuredClone(parsed));
      } catch (e) {
        console.error("Failed to decrypt the shared section:", failureText(e));
        if (live) setError(failureText(e) || "Failed to decrypt section");
      } finally {
        if (live) setLoading(false);
      }
    })();
    if (showHistory) void loadHistory(section.sectionId);
    return () => {
      live = false;
    };
  }, [open, section, showHistory, reloads]);

  const save = async () => {
    if (!section || !data || !working || !ownerKey) return;
    setSaving(true);
    setError(null);
    const editor = section.role === "editor";
    try {
      if (!editor && section.role !== "suggester") return;
      const { next, changed } = applyEdits(working, shown.current, collectEdits(formRef.current));
      // The backend keeps section content only encrypted: the edit is sealed under the owner's data key.
      const sealed = await getInvoke()<{ encrypted_data: string; nonce: string }>("encrypt_suggestion", {
        suggestionData: JSON.stringify(next),
        encryptedDek: section.encryptedDek,
        ownerPublicKey: ownerKey,
      });
      if (editor) {
        const res = await postJson(apiPaths.updateSection(section.sectionId), {
          encryptedData: sealed.encrypted_data,
          nonce: sealed.nonce,
          changedFields: changed,
          trackChanges: true,
        });
        if (!isOk(res.status)) throw new Error("Failed to save changes");
        toast.success("Changes saved successfully!");
      } else {
        const res = await postJson(apiPaths.suggestSection(section.sectionId), {
          encryptedData: sealed.encrypted_data,
          nonce: sealed.nonce,
        });
        if (!isOk(res.status)) throw new Error("Failed to submit suggestion");
        toast.success("Suggestion submitted! The owner will review it.");
      }
      onSaved?.();
      onOpenChange(false);
    } catch (e) {
      setError(failureText(e) || "Failed to save");
    } finally {
      setSaving(false);
    }
  };

  const revert = (editorId: string, email: string) => {
    if (!section) return;
    const id = section.sectionId;
    const run = async () => {
      try {
        const res = await postJson(apiPaths.revertEditor(id, editorId), {});
        if (!isOk(res.status)) throw new Error("Failed to revert changes");
        const { changesReverted } = (await handleApiResponse<{ changesReverted?: number }>(res)) ?? {};
        toast.success(`Successfully reverted ${changesReverted ?? 0} changes`);
        setReloads((n) => n + 1);
        if (!showHistory) void loadHistory(id);
      } catch (e) {
        toast.error(failureText(e) || "Failed to revert changes");
      }
    };
    toast("Revert all changes?", {
      description: `Revert all changes made by ${email}? This cannot be undone.`,
      action: { label: "Revert", onClick: () => void run() },
      cancel: { label: "Cancel", onClick: () => undefined },
    });
  };

  const name = section ? sectionLabel(section.sectionName) : "";
  const role = section?.role ?? "";
  const Form = section ? SECTION_FORMS.get(section.sectionName) : undefined;

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent
        showCloseButton={false}
        className="flex h-[95vh] w-[90vw] max-w-none flex-col gap-0 p-0 sm:max-w-none"
      >
        <div className="flex items-start justify-between gap-4 border-b p-4">
          <div>
            <DialogTitle>{name}</DialogTitle>
            <DialogDescription className="sr-only">
              Shared section by {section?.ownerEmail}. Your role: {role}
            </DialogDescription>
            <p className="text-sm text-muted-foreground" aria-hidden>
              Shared by {section?.ownerEmail} • Your role: {role}
            </p>
            <KeyFingerprint label="Security key: " publicKey={ownerKey} />
          </div>
          <div className="flex items-center gap-2">
            {section && role !== "viewer" && (
              <>
                <Button variant="outline" onClick={() => setShowHistory((v) => !v)}>
                  <HistoryIcon />
                  Change History
                </Button>
                <Button disabled={saving || !working} onClick={() => void save()}>
                  {saving ? "Saving..." : role === "editor" ? "Save Changes" : "Submit Suggestion"}
                </Button>
              </>
            )}
            <DialogClose asChild>
              <Button variant="ghost" size="icon" aria-label="Close">
                <XIcon />
              </Button>
            </DialogClose>
          </div>
        </div>
        <div className="flex min-h-0 flex-1">
          <div className="min-w-0 flex-1 overflow-auto p-4">
            {loading ? (
              <Spinner className="mx-auto size-8" />
            ) : error ? (
              <div role="alert" className="border border-destructive/50 bg-destructive/10 p-3 text-sm">
                <p className="font-semibold">Error</p>
                <p>{error}</p>
              </div>
            ) : !section || !working ? null : Form ? (
              <div className="flex flex-col gap-3">
                {role === "viewer" && (
                  <p className="border bg-muted p-3 text-sm">
                    <strong>View Only:</strong> You can view this section but cannot make changes.
                  </p>
                )}
                <div ref={formRef} className={cn(role === "viewer" && "pointer-events-none opacity-75")}>
                  {/* A viewer's fields are out of reach of the keyboard as well. */}
                  <fieldset disabled={role === "viewer"} className="min-w-0">
                    <SectionSnapshot value={working}>
                      <Form />
                    </SectionSnapshot>
                  </fieldset>
                </div>
              </div>
            ) : (
              <p className="text-sm text-muted-foreground">
                This section type ({section.sectionName}) doesn't have a dedicated view yet.
              </p>
            )}
          </div>
          {showHistory && section && <ChangeHistory changes={changes} onRevert={revert} />}
        </div>
        {keyQuestion}
      </DialogContent>
    </Dialog>
  );
}

function ChangeHistory({ changes, onRevert }: { changes: SectionChange[]; onRevert(editorId: string, email: string): void }) {
  const byEditor = new Map<string, SectionChange[]>();
  for (const c of changes) {
    if (!byEditor.has(c.editorEmail)) byEditor.set(c.editorEmail, []);
    byEditor.get(c.editorEmail)!.push(c);
  }
  return (
    <aside className="flex w-[384px] shrink-0 flex-col gap-3 overflow-auto border-l p-4" aria-label="Change History">
      <div>
        <h3 className="font-semibold">Change History</h3>
        <p className="text-sm text-muted-foreground">See who made changes to this section</p>
      </div>
      {changes.length === 0 ? (
        <p className="text-sm text-muted-foreground">No changes recorded yet</p>
      ) : (
        [...byEditor].map(([email, list]) => {
          const open = list.filter((c) => !c.reverted).length;
          return (
            <div key={email} className="flex flex-col gap-2 border p-3" data-testid="editor-card">
              <div className="flex items-start justify-between gap-2">
                <div>
                  <p className="text-sm font-medium">{list[0].editorName}</p>
                  <p className="text-xs text-muted-foreground">{email}</p>
                </div>
                {open > 0 && (
                  <Button size="sm" variant="outline" onClick={() => onRevert(list[0].editorId, email)}>
                    Revert ({open})
                  </Button>
                )}
              </div>
              <ul className="flex flex-col gap-1">
                {list.slice(0, 5).map((c) => (
                  <li key={c.id} className={cn("text-xs", c.reverted && "text-muted-foreground line-through")}>
                    <span className="font-medium">{(c.fieldPath.split(".").pop() ?? "").replace(/_/g, " ")}</span>{" "}
                    <span>
                      {new Date(timeMs(c.createdAt)).toLocaleString()}
                      {c.reverted && " (Reverted)"}
                    </span>
                  </li>
                ))}
              </ul>
              {list.length > 5 && <p className="text-xs text-muted-foreground">+{list.length - 5} more changes</p>}
            </div>
          );
        })
      )}
    </aside>
  );
}
