// "Share Profile Sections": find a registered user, pick a role and the sections. The search, the choice and
// the share live in `useShareSections`; this view shows them.
import { CheckCircle2Icon } from "lucide-react";
import { Button } from "@/components/ui/button";
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from "@/components/ui/dialog";
import { RecipientSearch } from "./recipient-search";
import { RoleChoice, SectionChoice } from "./share-choices";
import type { ShareableSection } from "./sharing-types";
import { useShareSections } from "./use-share-sections";

export interface ShareSectionsDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  onShareSuccess?(): void;
  sections: ShareableSection[];
}

export function ShareSectionsDialog({ open, onOpenChange, onShareSuccess, sections }: ShareSectionsDialogProps) {
  const state = useShareSections({ sections, onOpenChange, onShareSuccess });
  const { recipient, chosen, error, sharing } = state;
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="sm:max-w-xl">
        <DialogHeader>
          <DialogTitle>Share Profile Sections</DialogTitle>
          <DialogDescription>
            Share specific sections of your information profile with another user. They'll be able to view or suggest
            edits based on the role you assign.
          </DialogDescription>
        </DialogHeader>
        {state.success ? (
          <div className="flex flex-col items-center gap-2 py-6 text-center">
            <CheckCircle2Icon className="size-10 text-green-600" />
            <p className="font-semibold">Sections Shared Successfully!</p>
            <p className="text-sm text-muted-foreground">{recipient?.email} can now access the selected sections</p>
          </div>
        ) : (
          <>
            <RecipientSearch {...state} />
            <RoleChoice {...state} />
            <SectionChoice {...state} sections={sections} />
            {error && (
              <div role="alert" className="border border-destructive/50 bg-destructive/10 p-3 text-sm text-destructive">
                {error}
              </div>
            )}
            <DialogFooter>
              <Button variant="outline" disabled={sharing} onClick={() => onOpenChange(false)}>
                Cancel
              </Button>
              <Button disabled={sharing || !recipient || chosen.size === 0} onClick={() => void state.share()}>
                {sharing ? "Sharing..." : "Share Sections"}
              </Button>
            </DialogFooter>
          </>
        )}
        {state.keyQuestion}
      </DialogContent>
    </Dialog>
  );
}
