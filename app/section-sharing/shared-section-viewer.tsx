// A section someone shared with me, shown in its profile form with the change history beside it. Decrypting,
// the history and sending edits back live in `useSharedSection`; this view shows them.
import { HistoryIcon, XIcon } from "lucide-react";
import { Button } from "@/components/ui/button";
import { Dialog, DialogClose, DialogContent, DialogDescription, DialogTitle } from "@/components/ui/dialog";
import { Spinner } from "@/components/ui/spinner";
import { cn } from "@/lib/utils";
import { ChangeHistory } from "./change-history";
import { KeyFingerprint } from "./key-trust";
import { SECTION_FORMS, SectionSnapshot } from "./section-forms";
import { sectionLabel } from "./sharing-common";
import type { SharedSection } from "./sharing-types";
import { useSharedSection } from "./use-shared-section";

export interface SharedSectionViewerProps {
  section: SharedSection | null;
  open: boolean;
  onOpenChange(open: boolean): void;
  onSaved?(): void;
}

export function SharedSectionViewer(props: SharedSectionViewerProps) {
  // Each opening starts clean: the panel lives only while the dialog is open, and anew for another section,
  // so nothing of the section shown before (its history panel included) carries over.
  return (
    <Dialog open={props.open} onOpenChange={props.onOpenChange}>
      <DialogContent
        showCloseButton={false}
        className="flex h-[95vh] w-[90vw] max-w-none flex-col gap-0 p-0 sm:max-w-none"
      >
        <SectionPanel key={props.section?.sectionId} {...props} />
      </DialogContent>
    </Dialog>
  );
}

function SectionPanel({ section, open, onOpenChange, onSaved }: SharedSectionViewerProps) {
  const viewer = useSharedSection({ section, open, onOpenChange, onSaved });
  const { loading, error, working, saving } = viewer;
  const name = section ? sectionLabel(section.sectionName) : "";
  const role = section?.role ?? "";
  const Form = section ? SECTION_FORMS.get(section.sectionName) : undefined;

  return (
    <>
      <div className="flex items-start justify-between gap-4 border-b p-4">
        <div>
          <DialogTitle>{name}</DialogTitle>
          <DialogDescription className="sr-only">
            Shared section by {section?.ownerEmail}. Your role: {role}
          </DialogDescription>
          <p className="text-sm text-muted-foreground" aria-hidden>
            Shared by {section?.ownerEmail} • Your role: {role}
          </p>
          <KeyFingerprint label="Security key: " publicKey={viewer.ownerKey} />
        </div>
        <div className="flex items-center gap-2">
          {section && role !== "viewer" && (
            <>
              <Button variant="outline" onClick={viewer.toggleHistory}>
                <HistoryIcon />
                Change History
              </Button>
              <Button disabled={saving || !working} onClick={() => void viewer.save()}>
                {saving ? "Saving..." : role === "editor" ? "Save Changes" : "Submit Suggestion"}
              </Button>
            </>
          )}
          <DialogClose asChild>
            <Button variant="ghost" size="icon" aria-label="Close">
              <XIcon />
            </Button>
          </DialogClose>
        </div>
      </div>
      {/* Out of the form's scrolling, so that it is in view wherever the person was typing. */}
      {viewer.saveError && <ErrorBox className="mx-4 mt-4" text={viewer.saveError} />}
      <div className="flex min-h-0 flex-1">
        <div className="min-w-0 flex-1 overflow-auto p-4">
          {loading ? (
            <Spinner className="mx-auto size-8" />
          ) : error ? (
            <ErrorBox text={error} />
          ) : !section || !working ? null : Form ? (
            <div className="flex flex-col gap-3">
              {role === "viewer" && (
                <p className="border bg-muted p-3 text-sm">
                  <strong>View Only:</strong> You can view this section but cannot make changes.
                </p>
              )}
              <div ref={viewer.formRef} className={cn(role === "viewer" && "pointer-events-none opacity-75")}>
                {/* A viewer's fields are out of reach of the keyboard as well. */}
                <fieldset disabled={role === "viewer"} className="min-w-0">
                  <SectionSnapshot value={working}>
                    <Form />
                  </SectionSnapshot>
                </fieldset>
              </div>
            </div>
          ) : (
            <p className="text-sm text-muted-foreground">
              This section type ({section.sectionName}) doesn't have a dedicated view yet.
            </p>
          )}
        </div>
        {viewer.showHistory && section && <ChangeHistory changes={viewer.changes} onRevert={viewer.revert} />}
      </div>
      {viewer.keyQuestion}
    </>
  );
}

function ErrorBox({ text, className }: { text: string; className?: string }) {
  return (
    <div role="alert" className={cn("border border-destructive/50 bg-destructive/10 p-3 text-sm", className)}>
      <p className="font-semibold">Error</p>
      <p>{text}</p>
    </div>
  );
}
