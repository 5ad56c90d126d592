// The viewer's "Change History" panel: one card per editor, their latest changes, and the button that reverts
// the ones still in place.
import { Button } from "@/components/ui/button";
import { cn } from "@/lib/utils";
import { timeMs } from "../cloud/cloud-sync";
import { groupBy } from "./sharing-common";
import type { SectionChange } from "./sharing-types";

/** Changes listed under each editor; the rest are counted. */
const SHOWN_CHANGES = 5;

interface Props {
  changes: SectionChange[];
  onRevert(editorId: string, email: string): void;
}

export function ChangeHistory({ changes, onRevert }: Props) {
  return (
    <aside className="flex w-[384px] shrink-0 flex-col gap-3 overflow-auto border-l p-4" aria-label="Change History">
      <div>
        <h3 className="font-semibold">Change History</h3>
        <p className="text-sm text-muted-foreground">See who made changes to this section</p>
      </div>
      {changes.length === 0 ? (
        <p className="text-sm text-muted-foreground">No changes recorded yet</p>
      ) : (
        groupBy(changes, (c) => c.editorEmail).map(([email, list]) => {
          const open = list.filter((c) => !c.reverted).length;
          return (
            <div key={email} className="flex flex-col gap-2 border p-3" data-testid="editor-card">
              <div className="flex items-start justify-between gap-2">
                <div>
                  <p className="text-sm font-medium">{list[0].editorName}</p>
                  <p className="text-xs text-muted-foreground">{email}</p>
                </div>
                {open > 0 && (
                  <Button size="sm" variant="outline" onClick={() => onRevert(list[0].editorId, email)}>
                    Revert ({open})
                  </Button>
                )}
              </div>
              <ul className="flex flex-col gap-1">
                {list.slice(0, SHOWN_CHANGES).map((c) => (
                  <li key={c.id} className={cn("text-xs", c.reverted && "text-muted-foreground line-through")}>
                    <span className="font-medium">{(c.fieldPath.split(".").pop() ?? "").replace(/_/g, " ")}</span>{" "}
                    <span>
                      {new Date(timeMs(c.createdAt)).toLocaleString()}
                      {c.reverted && " (Reverted)"}
                    </span>
                  </li>
                ))}
              </ul>
              {list.length > SHOWN_CHANGES && (
                <p className="text-xs text-muted-foreground">+{list.length - SHOWN_CHANGES} more changes</p>
              )}
            </div>
          );
        })
      )}
    </aside>
  );
}
