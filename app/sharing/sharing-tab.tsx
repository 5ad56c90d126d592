// The Sharing & Access tab: the own cloud sections and who has them, and the sections others share with me.
import { ChevronDownIcon, ChevronRightIcon, RefreshCwIcon } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { getApiErrorMessage, sectionsApi } from "@/lib/api";
import { cn } from "@/lib/utils";
import { failureText, getSectionDek, syncEntireProfile } from "../cloud/cloud-sync";
import { profileSections } from "../cloud/section-rules";
import { PendingSuggestions } from "./pending-suggestions";
import { ShareSectionsDialog } from "./share-sections-dialog";
import { SharedSectionViewer } from "./shared-section-viewer";
import { RoleBadge, sectionCount, sectionLabel, useLoader } from "./sharing-common";
import type { Outcome, OutgoingShare, OwnSection, ShareableSection, SharedSection } from "./sharing-types";

const MESSAGE_MS = 10_000;

/** Items grouped by a key, groups in order of first appearance. */
function groupBy<T>(items: T[], key: (t: T) => string): [string, T[]][] {
  const groups = new Map<string, T[]>();
  for (const item of items) {
    const k = key(item);
    if (!groups.has(k)) groups.set(k, []);
    groups.get(k)!.push(item);
  }
  return [...groups];
}

function ListSection({ title, loading, children }: { title: string; loading: boolean; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-3">
      <h2 className="text-lg font-semibold">{title}</h2>
      {loading ? <p className="text-sm text-muted-foreground">Loading...</p> : children}
    </section>
  );
}

export function SharingTab() {
  const [mine, setMine] = useState<OwnSection[]>([]);
  const [shared, setShared] = useState<SharedSection[]>([]);
  const [outgoing, setOutgoing] = useState<OutgoingShare[]>([]);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [syncing, setSyncing] = useState(false);
  const [message, setMessage] = useState<Outcome | null>(null);
  const [openOwners, setOpenOwners] = useState<Set<string>>(new Set());
  const [viewing, setViewing] = useState<SharedSection | null>(null);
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
      if (result.success) {
        setMessage({ kind: "ok", text: "✅ Profile synced successfully! Your information is now available to share." });
        void load();
      } else {
        setMessage({ kind: "error", text: `❌ Sync failed: ${result.error || "Unknown error"}` });
      }
    } catch (e) {
      setMessage({ kind: "error", text: `❌ Sync error: ${failureText(e)}` });
    } finally {
      setSyncing(false);
      messageTimer.current = setTimeout(() => setMessage(null), MESSAGE_MS);
    }
  };

  const revoke = async (shareId: string) => {
    setLoading(true);
    try {
      await sectionsApi.revokeShare(shareId);
    } catch (e) {
      setError(getApiErrorMessage(e));
      setLoading(false);
      return;
    }
    await load();
  };

  const header = (
    <div className="flex items-start justify-between gap-4">
      <div>
        <h1 className="text-2xl font-semibold">Share Your Information Profile</h1>
        <p className="text-sm text-muted-foreground">
          Give trusted people access to view or suggest changes to specific sections of your Information Profile.
        </p>
      </div>
      <Button variant="outline" disabled={loading} onClick={() => void load()}>
        <RefreshCwIcon className={cn(loading && "animate-spin")} />
        Refresh
      </Button>
    </div>
  );

  if (error && !loading) {
    return (
      <Card>
        <CardContent className="flex flex-col items-start gap-3">
          <p className="text-destructive">Failed to load sharing data: {error}</p>
          <Button onClick={() => void load()}>Try Again</Button>
        </CardContent>
      </Card>
    );
  }

  const syncLabel = (idle: string) => (syncing ? "Syncing..." : idle);

  return (
    <div className="flex flex-col gap-6">
      {header}

      <Card>
        <CardHeader>
          <CardTitle>Share Sections</CardTitle>
          <CardDescription>Share your profile sections with family members, advisors, or trusted contacts.</CardDescription>
        </CardHeader>
        <CardContent className="flex flex-col gap-3">
          {missingKeys && (
            <div className="border border-amber-300 bg-amber-50 p-3 text-sm">
              <p>Some sections are missing encryption keys locally.</p>
              <p>
                Click <strong>"Re-sync Profile"</strong> to re-encrypt those sections before sharing.
              </p>
            </div>
          )}
          {mine.length === 0 && !loading && (
            <div className="flex flex-col items-start gap-2">
              <p className="font-medium">No sections available yet</p>
              <p className="text-sm text-muted-foreground">
                Click the button below to sync your Information Profile data to create shareable sections.
              </p>
              <Button disabled={syncing} onClick={() => void sync()}>
                {syncLabel("Sync Profile to Sections")}
              </Button>
            </div>
          )}
          {message && (
            <p className={cn("text-sm", message.kind === "ok" ? "text-green-700" : "text-destructive")}>{message.text}</p>
          )}
          <div className="flex gap-2">
            <Button disabled={mine.length === 0} onClick={() => setDialogOpen(true)}>
              Share Profile Sections
            </Button>
            {mine.length > 0 && (
              <Button variant="outline" disabled={syncing} onClick={() => void sync()}>
                {syncLabel("Re-sync Profile")}
              </Button>
            )}
          </div>
          <p className="text-sm text-muted-foreground">{sectionCount(mine.length)} available to share</p>
          <PendingSuggestions sections={mine} onDecided={() => void load()} />
        </CardContent>
      </Card>

      <ListSection title="People With Access" loading={loading}>
        {outgoing.length === 0 ? (
          <Card>
            <CardContent className="flex flex-col items-start gap-2">
              <p className="font-medium">No Shares Yet</p>
              <p className="text-sm text-muted-foreground">You haven't shared any sections with anyone yet.</p>
              <Button variant="outline" onClick={() => setDialogOpen(true)}>
                Share Your First Section
              </Button>
            </CardContent>
          </Card>
        ) : (
          groupBy(outgoing, (s) => s.recipientEmail).map(([email, shares]) => (
            <Card key={email} data-testid="recipient-card">
              <CardHeader>
                <CardTitle>{email}</CardTitle>
                <CardDescription>{sectionCount(shares.length)} shared</CardDescription>
              </CardHeader>
              <CardContent className="flex flex-col gap-2">
                {shares.map((share) => (
                  <div key={share.shareId} className="flex items-center gap-2 text-sm" data-testid="share-row">
                    <span className="flex-1">{share.sectionName}</span>
                    <RoleBadge role={share.role} />
                    {share.revoked ? (
                      <Badge variant="destructive">Revoked</Badge>
                    ) : (
                      <Button size="sm" variant="outline" onClick={() => void revoke(share.shareId)}>
                        Revoke
                      </Button>
                    )}
                  </div>
                ))}
              </CardContent>
            </Card>
          ))
        )}
      </ListSection>

      <ListSection title="Shared With Me" loading={loading}>
        {shared.length === 0 ? (
          <p className="text-sm text-muted-foreground">No sections have been shared with you yet.</p>
        ) : (
          groupBy(shared, (s) => s.ownerEmail).map(([owner, sections]) => {
            const isOpen = openOwners.has(owner);
            return (
              <Card key={owner} data-testid="owner-card">
                <CardHeader>
                  <button
                    type="button"
                    aria-expanded={isOpen}
                    className="flex items-center gap-2 text-left"
                    onClick={() =>
                      setOpenOwners((o) => {
                        const next = new Set(o);
                        if (isOpen) next.delete(owner);
                        else next.add(owner);
                        return next;
                      })
                    }
                  >
                    {isOpen ? <ChevronDownIcon className="size-4" /> : <ChevronRightIcon className="size-4" />}
                    <span className="flex flex-col">
                      <CardTitle>{owner}'s Information Profile</CardTitle>
                      <CardDescription>{sectionCount(sections.length)} shared with you</CardDescription>
                    </span>
                  </button>
                </CardHeader>
                {isOpen && (
                  <CardContent className="flex flex-col gap-2">
                    {sections.map((s) => (
                      <div key={s.sectionId} className="flex items-center gap-2 text-sm">
                        <span className="flex-1">{s.sectionName}</span>
                        <RoleBadge role={s.role} />
                        <Button size="sm" variant="outline" onClick={() => setViewing(s)}>
                          View
                        </Button>
                      </div>
                    ))}
                  </CardContent>
                )}
              </Card>
            );
          })
        )}
      </ListSection>

      <ShareSectionsDialog
        open={dialogOpen}
        onOpenChange={setDialogOpen}
        onShareSuccess={() => void load()}
        sections={offered}
      />
      <SharedSectionViewer
        section={viewing}
        open={viewing !== null}
        onOpenChange={(open) => !open && setViewing(null)}
        onSaved={() => void load()}
      />
    </div>
  );
}

export default SharingTab;
