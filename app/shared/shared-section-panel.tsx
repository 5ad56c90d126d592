// The Shared With Me page's panel for one section: what the share is, without its content (this page
// decrypts nothing).
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { RoleBadge } from "../section-sharing/sharing-common";
import type { SharedSection } from "../section-sharing/sharing-types";

export function SharedSectionPanel({ section, onClose }: { section: SharedSection | null; onClose(): void }) {
  return (
    <Dialog open={section !== null} onOpenChange={(o) => !o && onClose()}>
      {section && (
        <DialogContent>
          <DialogHeader>
            <DialogTitle>{section.sectionName}</DialogTitle>
            <DialogDescription asChild>
              <div className="flex items-center gap-1">
                Shared by {section.ownerEmail} · <RoleBadge role={section.role} />
              </div>
            </DialogDescription>
          </DialogHeader>
          <p className="text-sm">Section viewer will decrypt and display the content here.</p>
          <div className="text-sm text-muted-foreground">
            <p>Section ID: {section.sectionId}</p>
            <p>Version: {section.version}</p>
            <p>Role: {section.role}</p>
          </div>
          <DialogFooter>
            <Button onClick={onClose}>Close</Button>
          </DialogFooter>
        </DialogContent>
      )}
    </Dialog>
  );
}
