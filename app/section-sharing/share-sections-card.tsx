// The tab's "Share Sections" card: the missing-keys note, the first sync, the sync's outcome, the buttons that
// share and re-sync, the count of my sections and the rows of pending suggestions.
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { cn } from "@/lib/utils";
import { PendingSuggestions } from "./pending-suggestions";
import { sectionCount } from "./sharing-common";
import type { SharingTabState } from "./use-sharing-tab";

type Props = Pick<SharingTabState, "mine" | "loading" | "missingKeys" | "syncing" | "message" | "sync" | "load"> & {
  onShare(): void;
};

export function ShareSectionsCard({ mine, loading, missingKeys, syncing, message, sync, load, onShare }: Props) {
  const syncLabel = (idle: string) => (syncing ? "Syncing..." : idle);
  return (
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
          <Button disabled={mine.length === 0} onClick={onShare}>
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
  );
}
