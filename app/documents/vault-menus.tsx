// The vault's floating pieces: the right-click menu and the file share popup beside it.
import { useState, type ReactNode } from "react";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { toast } from "@/components/ui/sonner";
import type { FileRecord } from "@/lib/bridge";
import { cn } from "@/lib/utils";

/** Example recipients of the file share popup, which stores and sends nothing. */
export const EXAMPLE_SHARE_USERS = [
  "alice@example.com",
  "bob@example.com",
  "carol@example.com",
  "dave@example.com",
  "erin@example.com",
];

export interface Point {
  x: number;
  y: number;
}

export function MenuItem({
  children,
  onSelect,
  destructive,
}: {
  children: ReactNode;
  onSelect(): void;
  destructive?: boolean;
}) {
  return (
    <button
      type="button"
      role="menuitem"
      className={cn("block w-full px-3 py-1.5 text-left text-sm hover:bg-accent", destructive && "text-destructive")}
      onClick={onSelect}
    >
      {children}
    </button>
  );
}

export function ContextMenu({ at, children }: { at: Point; children: ReactNode }) {
  return (
    <div
      role="menu"
      className="fixed z-50 min-w-40 border bg-popover py-1 shadow-md"
      style={{ left: at.x, top: at.y }}
      onClick={(e) => e.stopPropagation()}
    >
      {children}
    </div>
  );
}

export function SharePopup({ at, file, onClose }: { at: Point; file: FileRecord; onClose(): void }) {
  const [search, setSearch] = useState("");
  const [chosen, setChosen] = useState<string[]>([]);
  const matches = EXAMPLE_SHARE_USERS.filter((u) => u.includes(search.trim().toLowerCase()));
  return (
    <div
      role="dialog"
      aria-label="Share"
      className="fixed z-50 flex w-64 flex-col gap-2 border bg-popover p-3 shadow-md"
      style={{ left: at.x, top: at.y }}
      onClick={(e) => e.stopPropagation()}
    >
      <h2 className="font-semibold">Share</h2>
      <p className="truncate text-sm text-muted-foreground">{file.original_name}</p>
      <Input placeholder="Search users" value={search} onChange={(e) => setSearch(e.target.value)} />
      <div className="flex flex-col">
        {matches.length === 0 ? (
          <p className="text-sm text-muted-foreground">No matches.</p>
        ) : (
          matches.map((u) => {
            const on = chosen.includes(u);
            return (
              <button
                key={u}
                type="button"
                aria-pressed={on}
                className={cn("px-2 py-1 text-left text-sm hover:bg-accent", on && "bg-accent font-medium")}
                onClick={() => setChosen(on ? chosen.filter((c) => c !== u) : [...chosen, u])}
              >
                {u}
              </button>
            );
          })
        )}
      </div>
      <div className="flex justify-end gap-2">
        <Button size="sm" variant="outline" onClick={onClose}>
          Cancel
        </Button>
        <Button
          size="sm"
          onClick={() => {
            const who = chosen.length > 0 ? chosen.join(", ") : "(no recipients selected)";
            toast.success(`Shared "${file.original_name}" with ${who}`);
            onClose();
          }}
        >
          Share
        </Button>
      </div>
    </div>
  );
}
