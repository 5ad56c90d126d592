// The /shared route, the Shared With Me page: the sections others share with me, as cards, each opening a panel
// that says what the share is. This page decrypts nothing.
import { RefreshCwIcon } from "lucide-react";
import { useCallback, useState } from "react";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { sectionsApi } from "@/lib/api";
import { useLoader } from "../section-sharing/sharing-common";
import type { SharedSection } from "../section-sharing/sharing-types";
import { SharedSectionCard } from "./shared-section-card";
import { SharedSectionPanel } from "./shared-section-panel";

export function SharedWithMePage() {
  const [sections, setSections] = useState<SharedSection[]>([]);
  const [open, setOpen] = useState<SharedSection | null>(null);
  const { loading, error, load } = useLoader(
    useCallback(async () => setSections((await sectionsApi.getSharedWithMe()).sections ?? []), []),
  );

  if (error && !loading) {
    return (
      <main className="p-6">
        <p className="text-destructive">Failed to load shared sections: {error}</p>
        <Button className="mt-3" onClick={() => void load()}>
          Try Again
        </Button>
      </main>
    );
  }

  return (
    <main className="flex flex-col gap-6 p-6">
      <div className="flex items-start justify-between">
        <div>
          <h1 className="text-2xl font-semibold">Shared With Me</h1>
          <p className="text-sm text-muted-foreground">Sections that others have shared with you</p>
        </div>
        <Button variant="outline" disabled={loading} onClick={() => void load()}>
          <RefreshCwIcon />
          Refresh
        </Button>
      </div>
      {loading ? (
        <div className="grid gap-4 md:grid-cols-3">
          {[0, 1, 2].map((i) => (
            <Card key={i} data-testid="placeholder-card" className="h-40 animate-pulse bg-muted" />
          ))}
        </div>
      ) : sections.length === 0 ? (
        <div className="py-16 text-center">
          <p className="font-semibold">No Shared Sections</p>
          <p className="text-sm text-muted-foreground">
            When others share profile sections with you, they'll appear here.
          </p>
        </div>
      ) : (
        <div className="grid gap-4 md:grid-cols-3">
          {sections.map((s) => (
            <SharedSectionCard key={s.sectionId} section={s} onOpen={() => setOpen(s)} />
          ))}
        </div>
      )}
      <SharedSectionPanel section={open} onClose={() => setOpen(null)} />
    </main>
  );
}

export default SharedWithMePage;
