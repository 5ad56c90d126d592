// The /shared route: the sections others share with me, as cards. This page decrypts nothing.
import { RefreshCwIcon } from "lucide-react";
import { useCallback, useState } from "react";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { sectionsApi } from "@/lib/api";
import { RoleBadge, useLoader } from "../section-sharing/sharing-common";
import type { SharedSection } from "../section-sharing/sharing-types";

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
            <Card key={s.sectionId}>
              <CardHeader>
                <CardTitle>{s.sectionName}</CardTitle>
                <CardDescription>From: {s.ownerEmail}</CardDescription>
              </CardHeader>
              <CardContent className="flex flex-col items-start gap-2">
                <RoleBadge role={s.role} />
                <p className="text-sm">Version: {s.version}</p>
                <Button size="sm" onClick={() => setOpen(s)}>
                  {s.role === "viewer" ? "View Section" : "View & Suggest"}
                </Button>
              </CardContent>
            </Card>
          ))}
        </div>
      )}
      <Dialog open={open !== null} onOpenChange={(o) => !o && setOpen(null)}>
        {open && (
          <DialogContent>
            <DialogHeader>
              <DialogTitle>{open.sectionName}</DialogTitle>
              <DialogDescription asChild>
                <div className="flex items-center gap-1">
                  Shared by {open.ownerEmail} · <RoleBadge role={open.role} />
                </div>
              </DialogDescription>
            </DialogHeader>
            <p className="text-sm">Section viewer will decrypt and display the content here.</p>
            <div className="text-sm text-muted-foreground">
              <p>Section ID: {open.sectionId}</p>
              <p>Version: {open.version}</p>
              <p>Role: {open.role}</p>
            </div>
            <DialogFooter>
              <Button onClick={() => setOpen(null)}>Close</Button>
            </DialogFooter>
          </DialogContent>
        )}
      </Dialog>
    </main>
  );
}

export default SharedWithMePage;
