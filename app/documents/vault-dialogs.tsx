// The vault's two dialog shapes: one asking for a name, one confirming a deletion; each says why its action
// last failed.
import type { ReactNode } from "react";
import { Button } from "@/components/ui/button";
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from "@/components/ui/dialog";
import { Input } from "@/components/ui/input";

/** Why the dialog's action failed, in the host's words. */
function FailureLine({ failure }: { failure?: string | null }) {
  if (!failure) return null;
  return (
    <p role="alert" className="text-sm text-destructive">
      {failure}
    </p>
  );
}

export function NameDialog(props: {
  open: boolean;
  onOpenChange(open: boolean): void;
  title: string;
  description: string;
  placeholder: string;
  action: string;
  value: string;
  onValueChange(v: string): void;
  onSubmit(): void;
  /** When false the action runs also for an empty name. */
  needsName?: boolean;
  /** False while what was typed gives the action nothing to do. */
  canSubmit?: boolean;
  failure?: string | null;
  children?: ReactNode;
}) {
  const needsName = props.needsName ?? true;
  const disabled = (needsName && props.value.trim() === "") || props.canSubmit === false;
  return (
    <Dialog open={props.open} onOpenChange={props.onOpenChange}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>{props.title}</DialogTitle>
          <DialogDescription>{props.description}</DialogDescription>
        </DialogHeader>
        <Input
          autoFocus
          placeholder={props.placeholder}
          value={props.value}
          onChange={(e) => props.onValueChange(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && !disabled) props.onSubmit();
          }}
        />
        {props.children}
        <FailureLine failure={props.failure} />
        <DialogFooter>
          <Button variant="outline" onClick={() => props.onOpenChange(false)}>
            Cancel
          </Button>
          <Button disabled={disabled} onClick={props.onSubmit}>
            {props.action}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

export function ConfirmDialog(props: {
  open: boolean;
  onOpenChange(open: boolean): void;
  title: string;
  description: string;
  onConfirm(): void;
  failure?: string | null;
}) {
  return (
    <Dialog open={props.open} onOpenChange={props.onOpenChange}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>{props.title}</DialogTitle>
          <DialogDescription>{props.description}</DialogDescription>
        </DialogHeader>
        <FailureLine failure={props.failure} />
        <DialogFooter>
          <Button variant="outline" onClick={() => props.onOpenChange(false)}>
            Cancel
          </Button>
          <Button variant="destructive" onClick={props.onConfirm}>
            Delete
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
