// The "Sync Conflict" dialog and what each choice does. The dialog stays until a version is chosen.
import { CloudIcon, HardDriveIcon } from "lucide-react";
import type { ReactNode } from "react";
import { Badge } from "@/components/ui/badge";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { toast } from "@/components/ui/sonner";
import { getInvoke, saveProfileData } from "@/lib/bridge";
import { cn } from "@/lib/utils";
import { downloadCloudProfile, syncEntireProfile } from "./cloud-sync";
import { failureText } from "@/lib/failure-text";
import { askCloudQuestion, unreadableText } from "./cloud-question";
import { sectionRuleLabel } from "./section-rules";

export type ConflictChoice = "local" | "cloud";

const UNITS: [number, string][] = [
  [86_400_000, "day"],
  [3_600_000, "hour"],
  [60_000, "minute"],
  [1_000, "second"],
];

/** The gap between two times in its largest whole unit: "2 hours ago". */
export function formatGap(ms: number): string {
  const gap = Math.abs(ms);
  const [size, name] = UNITS.find(([size]) => gap >= size) ?? UNITS[UNITS.length - 1];
  const n = Math.floor(gap / size);
  return `${n} ${name}${n > 1 ? "s" : ""} ago`;
}

export interface SyncConflictDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  localTimestamp: number | null;
  cloudTimestamp: number | null;
  localNewer: boolean;
  /** The names of the sections this computer cannot open, told above the choices. */
  unreadable?: readonly string[];
  onResolve(choice: ConflictChoice): void;
}

function Choice(props: {
  title: string;
  time: number;
  where: string;
  newer: boolean;
  icon: ReactNode;
  onClick(): void;
}) {
  return (
    <button
      type="button"
      onClick={props.onClick}
      data-emphasised={props.newer || undefined}
      className={cn(
        "flex flex-col gap-1 border-2 p-4 text-left",
        props.newer ? "border-primary bg-accent" : "border-border hover:bg-accent",
      )}
    >
      <span className="flex items-center gap-2 font-semibold">
        {props.icon}
        {props.title}
        {props.newer && <Badge>Newer</Badge>}
      </span>
      <span className="text-sm">{new Date(props.time).toLocaleString()}</span>
      <span className="text-xs text-muted-foreground">
        {props.where}
        {props.newer && " • Most recent"}
      </span>
    </button>
  );
}

export function SyncConflictDialog(props: SyncConflictDialogProps) {
  // Rendered afresh each time, so an absent time reads as "now".
  const now = Date.now();
  const local = props.localTimestamp ?? now;
  const cloud = props.cloudTimestamp ?? now;
  return (
    <Dialog open={props.open} onOpenChange={() => undefined}>
      <DialogContent showCloseButton={false}>
        <DialogHeader>
          <DialogTitle>Sync Conflict</DialogTitle>
          <DialogDescription>Your local and cloud data are out of sync. Choose which version to keep.</DialogDescription>
        </DialogHeader>
        {props.unreadable && props.unreadable.length > 0 && (
          <p className="text-sm" data-testid="unreadable-sections">
            {unreadableText(props.unreadable.map(sectionRuleLabel))}
          </p>
        )}
        <p className="text-sm text-muted-foreground">
          <strong>Note:</strong> The selected version will overwrite the other.
        </p>
        <div className="grid grid-cols-2 gap-3">
          <Choice
            title="Local Version"
            time={local}
            where="Stored on this device"
            newer={props.localNewer}
            icon={<HardDriveIcon className="size-4" />}
            onClick={() => props.onResolve("local")}
          />
          <Choice
            title="Cloud Version"
            time={cloud}
            where="Stored in the cloud"
            newer={!props.localNewer}
            icon={<CloudIcon className="size-4" />}
            onClick={() => props.onResolve("cloud")}
          />
        </div>
        <p className="text-sm">Difference: {formatGap(cloud - local)}</p>
      </DialogContent>
    </Dialog>
  );
}

/**
 * Carries out the choice. The local version is uploaded again, replacing the copies this computer cannot
 * open (`unreadable`: the user has just been told of them). The cloud version is merged into the stored
 * profile: when some section could not be read the user is told which and may keep the local version; a
 * snapshot of the stored profile is taken, then the merge is stored as it came (no `_lastModified` added) and
 * the page reloads so that the editor opens afresh.
 */
export async function resolveSyncConflict(
  choice: ConflictChoice,
  hooks: { setDownloading(on: boolean): void; reload?(): void },
  unreadable: readonly string[] = [],
): Promise<void> {
  if (choice === "local") {
    const result = await syncEntireProfile(unreadable);
    if (!result.success) toast.error(`Failed to upload local version: ${result.error}`);
    return;
  }
  hooks.setDownloading(true);
  try {
    const result = await downloadCloudProfile();
    if (!result.success || !result.profile) {
      hooks.setDownloading(false);
      toast.error(`Download failed: ${result.error || "Unknown error"}. Keeping local version.`);
      return;
    }
    if (result.unreadable?.length) {
      // The overlay gives way to the question while it is open.
      hooks.setDownloading(false);
      if (!(await partialMergeAccepted(result.unreadable))) {
        toast.info("Keeping local version.");
        return;
      }
      hooks.setDownloading(true);
    }
    await getInvoke()("maybe_snapshot_profile_cmd", { stableDays: 0 });
    await saveProfileData(result.profile);
    (hooks.reload ?? (() => window.location.reload()))();
  } catch (e) {
    hooks.setDownloading(false);
    toast.error(`Error: ${failureText(e, "Unknown error")}. Keeping local version.`);
  }
}

/** Asks before a merge that leaves some sections as they are locally; with nobody to ask, it is not taken. */
async function partialMergeAccepted(unreadable: readonly string[]): Promise<boolean> {
  const answer = await askCloudQuestion({
    title: "Some sections could not be read",
    text: `${unreadableText(unreadable.map(sectionRuleLabel))} They keep what this computer holds.`,
    keep: "Keep Local Version",
    go: "Use Cloud Version",
  });
  return answer === true;
}
