// The Sharing & Access tab: the own cloud sections and who has them, and the sections others share with me.
// The lists and the calls that change them live in `useSharingTab`; this view holds only what is open: the
// share dialog and the viewer.
import { RefreshCwIcon } from "lucide-react";
import { useState } from "react";
import { Button } from "@/components/ui/button";
import { Card, CardContent } from "@/components/ui/card";
import { cn } from "@/lib/utils";
import { PeopleWithAccess } from "./people-with-access";
import { ShareSectionsCard } from "./share-sections-card";
import { ShareSectionsDialog } from "./share-sections-dialog";
import { SharedSectionViewer } from "./shared-section-viewer";
import { SharedWithMeList } from "./shared-with-me-list";
import type { SharedSection } from "./sharing-types";
import { useSharingTab } from "./use-sharing-tab";

export function SharingTab() {
  const tab = useSharingTab();
  const { loading, error, load } = tab;
  const [dialogOpen, setDialogOpen] = useState(false);
  const [viewing, setViewing] = useState<SharedSection | null>(null);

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

  return (
    <div className="flex flex-col gap-6">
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
      <ShareSectionsCard {...tab} onShare={() => setDialogOpen(true)} />
      <PeopleWithAccess
        outgoing={tab.outgoing}
        loading={loading}
        onShare={() => setDialogOpen(true)}
        onRevoke={(shareId) => void tab.revoke(shareId)}
      />
      <SharedWithMeList shared={tab.shared} loading={loading} onView={setViewing} />
      <ShareSectionsDialog
        open={dialogOpen}
        onOpenChange={setDialogOpen}
        onShareSuccess={() => void load()}
        sections={tab.offered}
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
