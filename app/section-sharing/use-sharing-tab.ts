// The Sharing & Access tab's data: my cloud sections (and how the share dialog offers them), the sections shared
// with me and my shares, with the calls that change them. The three lists load together and fail as one; a
// sync's outcome shows for ten seconds.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { sectionsApi } from "@/lib/api";
import { syncEntireProfile } from "../cloud/cloud-sync";
import { failureText } from "@/lib/failure-text";
import { getSectionDek } from "../cloud/section-keys";
import { profileSections } from "../cloud/section-rules";
import { sectionLabel, useLoader } from "./sharing-common";
import type { Outcome, OutgoingShare, OwnSection, ShareableSection, SharedSection } from "./sharing-types";

/** How long a sync's outcome stays on screen. */
const MESSAGE_MS = 10_000;

const SYNCED_TEXT = "✅ Profile synced successfully! Your information is now available to share.";

export function useSharingTab() {
  const [mine, setMine] = useState<OwnSection[]>([]);
  const [shared, setShared] = useState<SharedSection[]>([]);
  const [outgoing, setOutgoing] = useState<OutgoingShare[]>([]);
  const [syncing, setSyncing] = useState(false);
  const [message, setMessage] = useState<Outcome | null>(null);
  const messageTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(messageTimer.current), []);

  const { loading, setLoading, error, setError, load } = useLoader(
    useCallback(async () => {
      const [m, s, o] = await Promise.all([
        sectionsApi.getMySections(),
        sectionsApi.getSharedWithMe(),
        sectionsApi.getOutgoingShares(),
      ]);
      setMine(profileSections(m.sections ?? []));
      setShared(s.sections ?? []);
      setOutgoing(
        (o.recipients ?? []).flatMap((r) => (r.shares ?? []).map((share) => ({ ...share, recipientEmail: r.email }))),
      );
    }, []),
  );

  const offered: ShareableSection[] = useMemo(
    () =>
      mine.map((s) => {
        const dek = getSectionDek(s.id);
        return { id: s.id, name: s.sectionName, label: sectionLabel(s.sectionName), ...(dek ?? {}) };
      }),
    [mine],
  );
  const missingKeys = offered.some((s) => !s.encryptedDek || !s.dekNonce);

  const sync = async () => {
    setMessage(null);
    clearTimeout(messageTimer.current);
    setSyncing(true);
    try {
      const result = await syncEntireProfile();
      if (result.success) setMessage({ kind: "ok", text: SYNCED_TEXT });
      else setMessage({ kind: "error", text: `❌ Sync failed: ${result.error || "Unknown error"}` });
      // A sync that failed for some sections may have uploaded others: the list shows what the server holds.
      void load();
    } catch (e) {
      setMessage({ kind: "error", text: `❌ Sync error: ${failureText(e)}` });
    } finally {
      setSyncing(false);
      messageTimer.current = setTimeout(() => setMessage(null), MESSAGE_MS);
    }
  };

  /** A failed revoke shows the tab's error view, as a failed load does. */
  const revoke = async (shareId: string) => {
    setLoading(true);
    try {
      await sectionsApi.revokeShare(shareId);
    } catch (e) {
      setError(failureText(e));
      setLoading(false);
      return;
    }
    await load();
  };

  return { mine, shared, outgoing, offered, missingKeys, loading, error, load, syncing, message, sync, revoke };
}

export type SharingTabState = ReturnType<typeof useSharingTab>;
