// The share dialog's state: the recipient search and its results, the chosen recipient, role and sections, and
// the share itself. The host re-wraps each chosen section's data key for the recipient's public key and only
// those wrapped keys go to the backend. The dialog keeps its state while closed and resets only after a share.
import { useEffect, useReducer, useRef, useState } from "react";
import { apiClient, apiPaths, handleApiResponse, sectionsApi } from "@/lib/api";
import { failureText } from "@/lib/failure-text";
import { keyChangeNamed } from "@/lib/key-changes";
import { useKeyTrust } from "./key-trust";
import { pinnedPeerKey } from "@/lib/peer-keys";
import { withMember, wrapDeksForRecipient } from "./sharing-common";
import type { FoundUser, Recipient, ShareableSection } from "./sharing-types";

export type ShareRole = "viewer" | "suggester";

/** Fewer characters than this search for nobody. */
const MIN_SEARCH_CHARS = 2;
/** Leaving the box hides the list this much later, so that a click on an entry still counts. */
const HIDE_LIST_MS = 200;
/** The success view shows this long before the dialog resets and closes. */
const CLOSE_AFTER_SHARE_MS = 1500;

export const hasKeys = (s: ShareableSection) => Boolean(s.encryptedDek && s.dekNonce);

/** How far the share has come; a failed one says why until the recipient's text changes or a share starts. */
export type ShareProgress =
  | { step: "idle" }
  | { step: "sharing" }
  | { step: "shared" }
  | { step: "failed"; error: string };

export type ShareEvent =
  | { type: "start" }
  | { type: "shared" }
  | { type: "failed"; error: string }
  /** Nothing came of it (the recipient's key was not trusted), or the dialog was reset after a share. */
  | { type: "idle" }
  /** The recipient's text changed: a failure's text goes, whatever else is under way stays. */
  | { type: "edited" };

export function shareProgress(progress: ShareProgress, event: ShareEvent): ShareProgress {
  switch (event.type) {
    case "start":
      return { step: "sharing" };
    case "shared":
      return { step: "shared" };
    case "failed":
      return { step: "failed", error: event.error };
    case "idle":
      return { step: "idle" };
    case "edited":
      return progress.step === "failed" ? { step: "idle" } : progress;
  }
}

interface Options {
  sections: ShareableSection[];
  onOpenChange(open: boolean): void;
  onShareSuccess?(): void;
}

export function useShareSections({ sections, onOpenChange, onShareSuccess }: Options) {
  const [text, setText] = useState("");
  const [results, setResults] = useState<FoundUser[]>([]);
  const [showList, setShowList] = useState(false);
  const [searching, setSearching] = useState(false);
  // Why the latest search has no answer (the server unreachable or refusing); never read as "nobody found".
  const [searchError, setSearchError] = useState<string | null>(null);
  const [recipient, setRecipient] = useState<Recipient | null>(null);
  const [role, setRole] = useState<ShareRole>("viewer");
  const [chosen, setChosen] = useState<Set<string>>(new Set());
  const [progress, dispatch] = useReducer(shareProgress, { step: "idle" });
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
    let failure: string | null = null;
    try {
      const answer = await handleApiResponse<{ users?: FoundUser[] }>(
        await apiClient.request(apiPaths.usersAutocomplete(q)),
      );
      users = answer?.users ?? [];
    } catch (e) {
      failure = failureText(e);
      console.warn("User search failed:", failure);
    }
    if (seq !== searchSeq.current) return;
    setSearchError(failure);
    setResults(users);
    setShowList(users.length > 0);
    setSearching(false);
  };

  const onText = (value: string) => {
    setText(value);
    setRecipient(null);
    dispatch({ type: "edited" });
    if (value.length < MIN_SEARCH_CHARS) {
      searchSeq.current++;
      setSearching(false);
      setSearchError(null);
      setResults([]);
      setShowList(false);
      return;
    }
    void search(value);
  };

  const onFocus = () => {
    clearTimeout(hideTimer.current);
    if (text.length >= MIN_SEARCH_CHARS && results.length > 0) setShowList(true);
  };

  const onBlur = () => {
    hideTimer.current = setTimeout(() => setShowList(false), HIDE_LIST_MS);
  };

  const choose = (user: FoundUser) => {
    setText(user.email);
    setRecipient({ email: user.email, publicKey: user.publicKey });
    setShowList(false);
  };

  /** A finished search for the text found nobody, and nobody is chosen. */
  const noneFound =
    text.length >= MIN_SEARCH_CHARS && !searching && results.length === 0 && !recipient && searchError === null;

  const allChosen = sections.length > 0 && chosen.size === sections.length;

  const toggle = (id: string, on: boolean) => setChosen((c) => withMember(c, id, on));

  /** "Select All" chooses every section, those without kept keys included; "Deselect All" clears the choice. */
  const toggleAll = () => setChosen(allChosen ? new Set() : new Set(sections.map((s) => s.id)));

  const reset = () => {
    setText("");
    setChosen(new Set());
    setRecipient(null);
    dispatch({ type: "idle" });
    setRole("viewer");
  };

  const share = async () => {
    const failed = (error: string) => dispatch({ type: "failed", error });
    if (!recipient || chosen.size === 0) {
      failed("Please search for a user and select sections");
      return;
    }
    dispatch({ type: "start" });
    try {
      const keyed = sections.filter((s) => chosen.has(s.id) && hasKeys(s));
      if (keyed.length === 0) {
        failed("Selected sections are missing encryption data");
        return;
      }
      // Nothing is wrapped for a key the person has not accepted: read first whether the account was told
      // that this recipient's key changed.
      const announced = pinnedPeerKey(recipient.email) === null && (await keyChangeNamed(recipient.email));
      if (!(await confirmKey(recipient.email, recipient.publicKey, announced))) {
        dispatch({ type: "idle" });
        return;
      }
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
      dispatch({ type: "shared" });
      onShareSuccess?.();
      closeTimer.current = setTimeout(() => {
        reset();
        onOpenChange(false);
      }, CLOSE_AFTER_SHARE_MS);
    } catch (e) {
      failed(failureText(e, "Failed to share sections"));
    }
  };

  return {
    text,
    results,
    showList,
    searching,
    noneFound,
    searchError,
    recipient,
    role,
    setRole,
    chosen,
    allChosen,
    error: progress.step === "failed" ? progress.error : null,
    sharing: progress.step === "sharing",
    success: progress.step === "shared",
    onText,
    onFocus,
    onBlur,
    choose,
    toggle,
    toggleAll,
    share,
    keyQuestion,
  };
}

export type ShareSectionsState = ReturnType<typeof useShareSections>;
