// "Choose Your Storage Mode": records the choice only; nothing is uploaded, downloaded or deleted here.
import { AlertTriangleIcon, CheckIcon, CloudIcon, HardDriveIcon } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { Button } from "@/components/ui/button";
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from "@/components/ui/dialog";
import { cn } from "@/lib/utils";
import { setStorageMode, type StorageMode } from "./cloud-sync";

export interface StorageModeDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  onModeSelected(mode: StorageMode): void;
  currentMode?: StorageMode;
}

function Point({ good, children }: { good: boolean; children: ReactNode }) {
  return (
    <li className="flex items-center gap-2 text-sm" data-point={good ? "benefit" : "warning"}>
      {good ? <CheckIcon className="size-4 text-green-600" /> : <AlertTriangleIcon className="size-4 text-amber-600" />}
      {children}
    </li>
  );
}

function ModeCard(props: {
  chosen: boolean;
  onChoose(): void;
  icon: ReactNode;
  title: string;
  text: string;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      aria-pressed={props.chosen}
      onClick={props.onChoose}
      className={cn("flex flex-col gap-2 border-2 p-4 text-left", props.chosen ? "border-primary bg-accent" : "border-border")}
    >
      <span className="flex items-center gap-2 font-semibold">
        {props.icon}
        {props.title}
      </span>
      <span className="text-sm text-muted-foreground">{props.text}</span>
      <ul className="flex flex-col gap-1">{props.children}</ul>
    </button>
  );
}

export function StorageModeDialog({ open, onOpenChange, onModeSelected, currentMode }: StorageModeDialogProps) {
  const [choice, setChoice] = useState<StorageMode>(currentMode ?? "local");
  useEffect(() => {
    if (open) setChoice(currentMode ?? "local");
  }, [open, currentMode]);

  const confirm = () => {
    setStorageMode(choice);
    onModeSelected(choice);
    onOpenChange(false);
  };

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="sm:max-w-2xl">
        <DialogHeader>
          <DialogTitle>Choose Your Storage Mode</DialogTitle>
          <DialogDescription>Select how you want to store your information profile data</DialogDescription>
        </DialogHeader>
        <div className="grid gap-3 sm:grid-cols-2">
          <ModeCard
            chosen={choice === "local"}
            onChoose={() => setChoice("local")}
            icon={<HardDriveIcon className="size-5" />}
            title="Local Storage Only"
            text="Your data stays on your computer and never leaves your device"
          >
            <Point good>Maximum privacy - data never uploaded</Point>
            <Point good>No account required</Point>
            <Point good={false}>Cannot share with others</Point>
            <Point good={false}>No copy on the server</Point>
          </ModeCard>
          <ModeCard
            chosen={choice === "cloud"}
            onChoose={() => setChoice("cloud")}
            icon={<CloudIcon className="size-5" />}
            title="Cloud Storage (Recommended)"
            text="Encrypted storage on our secure servers with sharing capabilities"
          >
            <Point good>End-to-end encrypted - we cannot read your data</Point>
            <Point good>Share sections with family &amp; advisors</Point>
            <Point good>Encrypted copy on the server, opened with this computer&apos;s keys</Point>
            <Point good>Version history &amp; change tracking</Point>
          </ModeCard>
        </div>
        <p className="text-sm text-muted-foreground">
          <strong>Note:</strong> You can switch between modes at any time. When switching to cloud storage, you'll have
          the option to upload your existing local data.
        </p>
        <DialogFooter>
          <Button variant="outline" onClick={() => onOpenChange(false)}>
            Cancel
          </Button>
          <Button onClick={confirm}>{choice === "cloud" ? "Enable Cloud Storage" : "Use Local Storage"}</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
