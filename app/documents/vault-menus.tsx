// The vault's floating pieces: the right-click menu and the file share popup beside it.
import { useEffect, useRef, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { toast } from "@/components/ui/sonner";
import type { FileRecord } from "@/lib/bridge";
import { cn } from "@/lib/utils";

/** Example recipients of the file share popup, which stores and sends nothing (and says so). */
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

/** Where a menu opens, and the event that asked for it. */
export interface MenuOpening extends Point {
  event: { preventDefault(): void; stopPropagation(): void };
}

/** A right click opens the menu at the pointer. */
export const pointerOpening = (e: MouseEvent): MenuOpening => ({ x: e.clientX, y: e.clientY, event: e });

/** The keys that open the focused element's menu, as a right click does. */
export const opensMenu = (e: KeyboardEvent) => e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey);

/** A key opens it over the middle of the focused element. */
export function keyOpening(e: KeyboardEvent<HTMLElement>): MenuOpening {
  const box = e.currentTarget.getBoundingClientRect();
  return { x: box.left + box.width / 2, y: box.top + box.height / 2, event: e };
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

/** Items in the menu, from the one that has the focus by `step` (wrapping round). */
function moveFocus(menu: HTMLElement, step: number) {
  const items = [...menu.querySelectorAll<HTMLElement>('[role="menuitem"]')];
  const at = items.indexOf(document.activeElement as HTMLElement);
  items[(at + step + items.length) % items.length]?.focus();
}

/** Takes the focus to its first item, arrows move it, and it goes back where it was when the menu closes. */
export function ContextMenu({ at, children }: { at: Point; children: ReactNode }) {
  const menu = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    menu.current?.querySelector<HTMLElement>('[role="menuitem"]')?.focus();
    return () => {
      const focus = document.activeElement;
      if (before?.isConnected && (focus === null || focus === document.body || menu.current?.contains(focus))) {
        before.focus();
      }
    };
  }, []);
  return (
    <div
      ref={menu}
      role="menu"
      className="fixed z-50 min-w-40 border bg-popover py-1 shadow-md"
      style={{ left: at.x, top: at.y }}
      onClick={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
        e.preventDefault();
        moveFocus(e.currentTarget, e.key === "ArrowDown" ? 1 : -1);
      }}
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
            toast.info(`Share "${file.original_name}" (coming soon)`);
            onClose();
          }}
        >
          Share
        </Button>
      </div>
    </div>
  );
}
