// The owner's review of one section's pending suggestions: both sides decrypted with the section's kept data
// key, compared member by member; accepting writes the section on the backend first and then the owner's
// stored profile. Console lines never carry section content.
import { useCallback, useEffect, useRef, useState } from "react";
import { toast } from "@/components/ui/sonner";
import { getApiErrorMessage, sectionsApi, type PendingSuggestion } from "@/lib/api";
import { getInvoke, loadProfileData, saveProfileData } from "@/lib/bridge";
import { failureText, getSectionDek, type WrappedDekEntry } from "../cloud/cloud-sync";
import type { InformationProfile } from "../profile/keys";
import { COUNT_PAST_BOUND_TEXT, changedFields, countPastBound, withAcceptedValues, type FieldChange } from "./suggestion-fields";

export const OUTDATED_TEXT = "The section has changed since this suggestion was made.";
export const NO_KEY_TEXT = "Encryption keys not available for this section";

export interface ReviewedSuggestion extends PendingSuggestion {
  /** What it changes; null when it could not be read. */
  changes: FieldChange[] | null;
  /** Why it could not be read. */
  problem: string | null;
  outdated: boolean;
}

export interface Review {
  loading: boolean;
  error: string | null;
  keyMissing: boolean;
  items: ReviewedSuggestion[];
}

const EMPTY: Review = { loading: true, error: null, keyMissing: false, items: [] };

const isObject = (v: unknown): v is InformationProfile => v !== null && typeof v === "object" && !Array.isArray(v);

function parseSection(plaintext: string): InformationProfile {
  const parsed: unknown = JSON.parse(plaintext);
  if (!isObject(parsed)) throw new Error("Section content is not an object");
  return parsed;
}

async function decrypt(command: string, args: Record<string, string>): Promise<InformationProfile> {
  const { plaintext } = await getInvoke()<{ plaintext: string }>(command, args);
  return parseSection(plaintext);
}

async function readAll(sectionId: string): Promise<Review> {
  const [{ suggestions }, section] = await Promise.all([
    sectionsApi.getSuggestions(sectionId),
    sectionsApi.getSection(sectionId),
  ]);
  const pending = suggestions ?? [];
  const dek = getSectionDek(sectionId);
  const unread = (s: PendingSuggestion, problem: string | null): ReviewedSuggestion => ({
    ...s,
    changes: null,
    problem,
    outdated: s.baseVersion !== section.version,
  });
  if (!dek) return { loading: false, error: null, keyMissing: true, items: pending.map((s) => unread(s, null)) };
  let current: InformationProfile;
  try {
    current = await decrypt("decrypt_section_from_storage", { encryptedData: section.encryptedData, nonce: section.nonce, ...dek });
  } catch (e) {
    console.error("Failed to decrypt the section under review:", failureText(e));
    return { loading: false, error: null, keyMissing: false, items: pending.map((s) => unread(s, failureText(e))) };
  }
  const items = await Promise.all(
    pending.map((s) =>
      readSuggestion(s, current, dek)
        .then((changes) => ({ ...unread(s, null), changes }))
        .catch((e: unknown) => unread(s, failureText(e))),
    ),
  );
  return { loading: false, error: null, keyMissing: false, items };
}

async function readSuggestion(s: PendingSuggestion, current: InformationProfile, dek: WrappedDekEntry) {
  const suggested = await decrypt("decrypt_suggestion", { encryptedSuggestion: s.encryptedData, nonce: s.nonce, ...dek });
  return changedFields(current, suggested);
}

/**
 * The review of `sectionId` while `open`; `onDecided` runs after each decision the backend took, and
 * `onEmpty` when nothing is left to review.
 */
export function useSuggestionReview(
  sectionId: string | null,
  open: boolean,
  onDecided: () => void,
  onEmpty: () => void,
) {
  const [review, setReview] = useState<Review>(EMPTY);
  const [working, setWorking] = useState(false);
  // The callers' functions change with every render of theirs; reading them here keeps the loading stable.
  const callbacks = useRef({ onDecided, onEmpty });
  callbacks.current = { onDecided, onEmpty };

  const load = useCallback(async () => {
    if (!sectionId) return;
    try {
      const next = await readAll(sectionId);
      setReview(next);
      if (next.items.length === 0) callbacks.current.onEmpty();
    } catch (e) {
      setReview({ ...EMPTY, loading: false, error: getApiErrorMessage(e) });
    }
  }, [sectionId]);

  useEffect(() => {
    if (!open) return;
    setReview(EMPTY);
    void load();
  }, [open, load]);

  const decide = async (s: ReviewedSuggestion, accept: boolean) => {
    if (accept && countPastBound(s.changes ?? [])) {
      toast.error(COUNT_PAST_BOUND_TEXT);
      return;
    }
    setWorking(true);
    try {
      try {
        await (accept ? sectionsApi.acceptSuggestion(s.id) : sectionsApi.dismissSuggestion(s.id));
      } catch (e) {
        toast.error(getApiErrorMessage(e));
        return;
      }
      callbacks.current.onDecided();
      if (accept) await writeLocally(s.changes ?? []);
      toast.success(accept ? "Suggestion accepted" : "Suggestion dismissed");
    } catch (e) {
      toast.error(failureText(e));
    } finally {
      setWorking(false);
      await load();
    }
  };

  return {
    review,
    working,
    accept: (s: ReviewedSuggestion) => decide(s, true),
    dismiss: (s: ReviewedSuggestion) => decide(s, false),
  };
}

/** The accepted values into the stored profile, as an edit in the editor would store them. */
async function writeLocally(changes: FieldChange[]) {
  const stored = await loadProfileData();
  // A profile that cannot be read is not replaced by the few accepted members.
  if (!isObject(stored)) throw new Error("The suggestion was accepted, but your local profile could not be read");
  await saveProfileData(withAcceptedValues(stored, changes, Date.now()));
}
