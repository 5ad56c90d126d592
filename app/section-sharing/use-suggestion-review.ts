// The owner's review of one section's pending suggestions, made on any copy of it: each suggestion and the copy
// it was made on are opened with the data key that sealed that copy, and compared member by member with the
// owner's stored profile. Accepting writes the ticked members into the stored profile first and only then tells
// the backend, so that a lost answer leaves the suggestion to review again rather than the two sides apart.
// Console lines never carry section content.
import { useCallback, useEffect, useRef, useState } from "react";
import { toast } from "@/components/ui/sonner";
import { sectionsApi, type PendingSuggestion, type SuggestionBase } from "@/lib/api";
import { readStoredProfile, saveProfileData } from "@/lib/bridge";
import { failureText } from "@/lib/failure-text";
import { openOwnSection, openSuggestion, type WrappedDekEntry } from "@/lib/section-crypto";
import { createAndUploadSection } from "../cloud/cloud-sync";
import { keyForVersion } from "../cloud/section-keys";
import { PROFILE_SECTION_RULES, sectionPart } from "../cloud/section-rules";
import type { InformationProfile } from "../lib/field-names";
import { COUNT_PAST_BOUND_TEXT, changedFields, countPastBound, withAcceptedValues, type FieldChange } from "./suggestion-fields";

export const NO_KEY_TEXT = "Encryption keys not available for this section";
export const NO_BASE_TEXT =
  "The copy this suggestion was made on is no longer kept: compare each field with your own before you tick it.";

export interface ReviewedSuggestion extends PendingSuggestion {
  /** What it changes; null when it could not be read. */
  changes: FieldChange[] | null;
  /** Why it could not be read. */
  problem: string | null;
  /** Whether the copy it was made on could be compared. */
  baseKnown: boolean;
}

export interface Review {
  loading: boolean;
  error: string | null;
  items: ReviewedSuggestion[];
}

/** The section under review: its id, backend name and label. */
export interface ReviewedSection {
  id: string;
  name: string;
  label: string;
}

const EMPTY: Review = { loading: true, error: null, items: [] };

const isObject = (v: unknown): v is InformationProfile => v !== null && typeof v === "object" && !Array.isArray(v);

/** The fields of an opened section or suggestion. */
async function fieldsOf(opened: Promise<string>): Promise<InformationProfile> {
  const parsed: unknown = JSON.parse(await opened);
  if (!isObject(parsed)) throw new Error("Section content is not an object");
  return parsed;
}

/** The versions suggestions were made on, each opened once however many suggestions were made on it. */
function baseReader(bases: SuggestionBase[]) {
  const sent = new Map(bases.map((b) => [`${b.version}:${b.sectionId}`, b]));
  const opened = new Map<string, Promise<InformationProfile>>();
  return (copy: string, version: number, key: WrappedDekEntry): Promise<InformationProfile> | null => {
    const id = `${version}:${copy}`;
    const base = sent.get(id);
    if (!base) return null;
    if (!opened.has(id))
      opened.set(id, fieldsOf(openOwnSection(base, key)));
    return opened.get(id)!;
  };
}

async function readOne(
  section: ReviewedSection,
  s: PendingSuggestion,
  current: InformationProfile,
  baseOf: ReturnType<typeof baseReader>,
): Promise<ReviewedSuggestion> {
  const unread = (problem: string): ReviewedSuggestion => ({ ...s, changes: null, problem, baseKnown: false });
  const copy = s.sectionId ?? section.id;
  const key: WrappedDekEntry | null = keyForVersion(copy, s.baseVersion);
  if (!key) return unread(NO_KEY_TEXT);
  try {
    const suggested = await fieldsOf(openSuggestion(s, key));
    const base = (await baseOf(copy, s.baseVersion, key)) ?? null;
    const changes = changedFields(section.name, section.label, base, current, suggested);
    return { ...s, changes, problem: null, baseKnown: base !== null };
  } catch (e) {
    console.error("Failed to decrypt a suggestion under review:", failureText(e));
    return unread(failureText(e));
  }
}

async function readAll(section: ReviewedSection): Promise<Review> {
  // A refused read fails the review: compared with an empty profile, the owner's own values would be offered
  // as absent, and ticked to be overwritten.
  const [{ suggestions, bases }, stored] = await Promise.all([sectionsApi.getSuggestions(section.id), readStoredProfile()]);
  const current = stored ?? {};
  const baseOf = baseReader(bases ?? []);
  const items = await Promise.all((suggestions ?? []).map((s) => readOne(section, s, current, baseOf)));
  return { loading: false, error: null, items };
}

/** The members ticked at first: those that may be taken and that the owner has not changed since. */
export const initiallyTicked = (changes: FieldChange[]) =>
  new Set(changes.filter((c) => c.refused === null && !c.ownerChanged).map((c) => c.key));

/**
 * The review of `section` while `open`; `onDecided` runs after each decision the backend took, and `onEmpty`
 * when nothing is left to review.
 */
export function useSuggestionReview(
  section: ReviewedSection | null,
  open: boolean,
  onDecided: () => void,
  onEmpty: () => void,
) {
  const [review, setReview] = useState<Review>(EMPTY);
  const [working, setWorking] = useState(false);
  // The callers' functions change with every render of theirs; reading them here keeps the loading stable.
  const callbacks = useRef({ onDecided, onEmpty });
  callbacks.current = { onDecided, onEmpty };
  const id = section?.id ?? null;
  const shown = useRef(section);
  shown.current = section;

  const load = useCallback(async () => {
    const reviewed = shown.current;
    if (!id || !reviewed) return;
    try {
      const next = await readAll(reviewed);
      setReview(next);
      if (next.items.length === 0) callbacks.current.onEmpty();
    } catch (e) {
      setReview({ ...EMPTY, loading: false, error: failureText(e) });
    }
  }, [id]);

  useEffect(() => {
    if (!open) return;
    setReview(EMPTY);
    void load();
  }, [open, load]);

  const decide = async (s: ReviewedSuggestion, accept: boolean, ticked: ReadonlySet<string>) => {
    if (accept && countPastBound(s.changes ?? [])) {
      toast.error(COUNT_PAST_BOUND_TEXT);
      return;
    }
    setWorking(true);
    try {
      if (accept) {
        const taken = (s.changes ?? []).filter((c) => c.refused === null && ticked.has(c.key));
        await writeLocally(taken, shown.current?.name ?? null);
      }
      try {
        await (accept ? sectionsApi.acceptSuggestion(s.id) : sectionsApi.dismissSuggestion(s.id));
      } catch (e) {
        toast.error(failureText(e));
        return;
      }
      callbacks.current.onDecided();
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
    accept: (s: ReviewedSuggestion, ticked: ReadonlySet<string>) => decide(s, true, ticked),
    dismiss: (s: ReviewedSuggestion) => decide(s, false, new Set()),
  };
}

/**
 * The taken values into the stored profile, as an edit in the editor would store them; then the section's
 * next version, so that its recipients see them. That upload failing is no failure of the accept: the next
 * sync carries the values.
 */
async function writeLocally(changes: FieldChange[], sectionName: string | null) {
  // A refused read throws the host's words; a profile not stored at all is not made of the few accepted members.
  const stored = await readStoredProfile();
  if (!isObject(stored)) throw new Error("Your local profile could not be read; nothing was accepted");
  const next = withAcceptedValues(stored, changes, Date.now());
  await saveProfileData(next);
  const rule = PROFILE_SECTION_RULES.find((r) => r.sectionName === sectionName);
  const part = rule ? sectionPart(rule, next) : {};
  if (!rule || Object.keys(part).length === 0) return;
  try {
    await createAndUploadSection(rule.sectionName, JSON.stringify(part));
  } catch (e) {
    console.warn("The accepted values wait for the next sync:", failureText(e));
  }
}
