// A section someone shared with me: decrypted by the host with the owner's public key, its history, and the
// edits sent back, both sealed under the section's own data key (editors save, suggesters propose). Console
// lines never carry the section's content.
import { useEffect, useRef, useState } from "react";
import { toast } from "@/components/ui/sonner";
import { ApiError, apiClient, apiPaths, handleApiResponse, sectionsApi } from "@/lib/api";
import { failureText } from "@/lib/failure-text";
import { openSharedSection, sealSuggestion } from "@/lib/section-crypto";
import { useKeyTrust } from "./key-trust";
import { applyEdits, collectEdits, useSectionFill } from "./section-forms";
import type { SectionChange, SharedSection } from "./sharing-types";

type SectionData = Record<string, unknown>;

interface Options {
  section: SharedSection | null;
  open: boolean;
  onOpenChange(open: boolean): void;
  onSaved?(): void;
}

const isOk = (status: number) => status >= 200 && status <= 299;
/** The backend's answer to a save under a section key that a revoke retired. */
const KEYS_OUTDATED = "section_keys_outdated";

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

/** What an editor's save says while a revoke has retired the section's key and the owner has not synced since. */
export const ownerMustSyncText = (owner: string) =>
  `${owner} must sync this section before changes can be saved: someone's access to it was revoked, and it ` +
  "needs a new key first.";

/** What a share this computer cannot open says. */
export const unopenableText = (owner: string) =>
  `This section was shared with a key this computer does not have. Ask ${owner} to share it again.`;

export function useSharedSection({ section, open, onOpenChange, onSaved }: Options) {
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // A failed save is shown beside the form, which keeps what was typed for the next try.
  const [saveError, setSaveError] = useState<string | null>(null);
  const [data, setData] = useState<SectionData | null>(null);
  const [working, setWorking] = useState<SectionData | null>(null);
  const [ownerKey, setOwnerKey] = useState<string | null>(null);
  const [showHistory, setShowHistory] = useState(false);
  const [changes, setChanges] = useState<SectionChange[]>([]);
  const [saving, setSaving] = useState(false);
  const [reloads, setReloads] = useState(0);
  const formRef = useRef<HTMLDivElement>(null);
  // What the form shows once filled; a save waits for it, as a form half filled is no edit.
  const shown = useRef<Promise<SectionData>>(Promise.resolve({}));
  useSectionFill(formRef, working, shown);
  const { confirmKey, dialog: keyQuestion } = useKeyTrust();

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

  // Decrypted afresh on each opening and after a revert; showing the history leaves what was typed alone.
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
        // The listing names the section; its content comes on opening.
        const content = await sectionsApi.getSection(section.sectionId);
        const plaintext = await openSharedSection(content, section.encryptedDek, key).catch((e: unknown) => {
          // The cipher's text tells a person nothing: most often the key was wrapped for another computer's.
          console.error("Failed to open the shared section:", failureText(e));
          throw new Error(unopenableText(section.ownerEmail));
        });
        const parsed = JSON.parse(plaintext) as SectionData;
        if (!live) return;
        setOwnerKey(key);
        setData(parsed);
        setWorking(structuredClone(parsed));
      } catch (e) {
        console.error("Failed to decrypt the shared section:", failureText(e));
        if (live) setError(failureText(e, "Failed to decrypt section"));
      } finally {
        if (live) setLoading(false);
      }
    })();
    return () => {
      live = false;
    };
  }, [open, section, reloads]);

  useEffect(() => {
    if (open && section && showHistory) void loadHistory(section.sectionId);
  }, [open, section, showHistory, reloads]);

  const save = async () => {
    if (!section || !data || !working || !ownerKey) return;
    setSaving(true);
    setSaveError(null);
    const editor = section.role === "editor";
    try {
      if (!editor && section.role !== "suggester") return;
      const { next, changed } = applyEdits(working, await shown.current, collectEdits(formRef.current));
      // The backend keeps section content only encrypted: the edit is sealed under the owner's data key.
      const sealed = await sealSuggestion(JSON.stringify(next), section.encryptedDek, ownerKey);
      if (editor) {
        const res = await postJson(apiPaths.updateSection(section.sectionId), {
          encryptedData: sealed.encrypted_data,
          nonce: sealed.nonce,
          changedFields: changed,
          trackChanges: true,
        });
        if (res.status === 409) {
          const outdated = await handleApiResponse(res).catch((e: unknown) => e);
          if (outdated instanceof ApiError && outdated.apiError === KEYS_OUTDATED) {
            throw new Error(ownerMustSyncText(section.ownerEmail));
          }
        }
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
      setSaveError(failureText(e, "Failed to save"));
    } finally {
      setSaving(false);
    }
  };

  /** Asks first; on "Revert" undoes every change of that editor, then decrypts the section and its history again. */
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
      } catch (e) {
        toast.error(failureText(e, "Failed to revert changes"));
      }
    };
    toast("Revert all changes?", {
      description: `Revert all changes made by ${email}? This cannot be undone.`,
      action: { label: "Revert", onClick: () => void run() },
      cancel: { label: "Cancel", onClick: () => undefined },
    });
  };

  const toggleHistory = () => setShowHistory((v) => !v);

  return {
    loading,
    error,
    saveError,
    working,
    ownerKey,
    showHistory,
    toggleHistory,
    changes,
    saving,
    save,
    revert,
    formRef,
    keyQuestion,
  };
}
